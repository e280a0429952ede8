#include "fitpreviewpicture.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "graphics.h"
#include "picture.h"

#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// a x b / c: the product exact in 64 bits, the quotient a real number truncated toward zero, so
// that every dialog and the dispatch land on the same whole pixel.
qint64 scaledSide(qint64 a, qint64 b, qint64 c)
{
    return static_cast<qint64>(static_cast<double>(a * b) / static_cast<double>(c));
}

} // namespace

QSize fittedSize(const QSize& canvas, const QSize& picture)
{
    const qint64 cw = canvas.width(), ch = canvas.height();
    const qint64 pw = picture.width(), ph = picture.height();
    // Nothing to divide by: a picture whose size is not known draws nothing, as does a canvas of
    // no size.
    if (cw <= 0 || ch <= 0 || pw <= 0 || ph <= 0)
        return QSize(0, 0);
    qint64 w = cw;
    qint64 h = scaledSide(ph, cw, pw);
    if (h >= ch) {
        h = ch;
        w = scaledSide(pw, ch, ph);
    }
    return QSize(int(w), int(h));
}

QImage fittedPreview(const QSize& canvasSize, const QImage& picture, const QImage& cautionIcon)
{
    const int cw = std::max(0, canvasSize.width());
    const int ch = std::max(0, canvasSize.height());
    QImage backdrop(cw, ch, QImage::Format_ARGB32_Premultiplied);
    // A canvas of no size gets a backdrop of no size: nothing to draw on, nothing to show.
    if (!backdrop.isNull()) {
        backdrop.fill(Qt::transparent);
        QPainter painter(&backdrop);
        Graphics g(painter);
        g.setCautionIcon(cautionIcon);
        if (picture.isNull()) {
            g.DrawCautionIcon(cw / 2.0, ch / 2.0);
        } else {
            const QSize shown = fittedSize(QSize(cw, ch), picture.size());
            // A side truncated to 0 draws nothing: the picture is too thin to show at this size.
            g.DrawPicture(
                picture, 0, 0, shown.width(), shown.height(), 0, 0, picture.width(), picture.height());
        }
    }
    return backdrop;
}

void showFittedPreview(Canvas& canvas, const QImage& backdrop)
{
    // The backdrop is all the canvas shows; a repaint draws it again without scaling anything.
    canvas.onPaint = [backdrop](Graphics& g) { g.DrawPicture(backdrop, 0, 0); };
    canvas.Refresh();
}

void FitPreviewPicture(Canvas& canvas, const QImage& picture)
{
    showFittedPreview(canvas, fittedPreview(canvas.size(), picture, Canvas::cautionIcon()));
}

void FitPreviewPicture(Canvas& canvas, const Picture& picture, DialogFetch& reading)
{
    // What shows is what was asked for last: a read under way for an earlier picture is dropped.
    reading.cancel();
    if (!picture.heldAsFile()) {
        FitPreviewPicture(canvas, picture.toImage());
        return;
    }
    // Until it is read, the canvas shows nothing: neither an earlier picture nor the caution
    // icon, which would say there is none.
    canvas.onPaint = nullptr;
    canvas.Refresh();
    const QSize canvasSize = canvas.size();
    const QImage cautionIcon = Canvas::cautionIcon();
    const QPointer<Canvas> target(&canvas);
    reading.run([picture, canvasSize, cautionIcon, target] {
        // A stored picture that no paint has drawn yet has no size until its header is read: fitted
        // before, it would be read whole, past the decoding limit for a large photograph that the
        // canvas shows well enough at its own sizes. Stopped, it shows nothing.
        if (!picture.readHeader() && !picture.isNull())
            return DialogFetch::Apply();
        // Read at exactly its fitted size, it is laid on the backdrop as it was read.
        const QSize shown = fittedSize(canvasSize, picture.size());
        QImage pixels;
        if (!picture.isNull())
            pixels = picture.readsSmallerAt(shown) ? picture.toImage(shown) : picture.toImage();
        // A picture read whole is scaled here too, not on the window's thread.
        const QImage backdrop = fittedPreview(canvasSize, pixels, cautionIcon);
        return DialogFetch::Apply([target, backdrop] {
            if (target)
                showFittedPreview(*target, backdrop);
        });
    });
}
