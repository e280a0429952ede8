#include "fitpreviewpicture.h"

#include "canvas.h"
#include "graphics.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// a x b / c: the product exact in 64 bits, the quotient a real number truncated toward zero, so
// that every dialog and the dispatch land on the same whole pixel.
qint64 scaledSide(qint64 a, qint64 b, qint64 c)
{
    return static_cast<qint64>(static_cast<double>(a * b) / static_cast<double>(c));
}

} // namespace

void FitPreviewPicture(Canvas& canvas, const QImage& picture)
{
    const int cw = std::max(0, canvas.width());
    const int ch = std::max(0, canvas.height());
    QImage backdrop(cw, ch, QImage::Format_ARGB32_Premultiplied);
    // A canvas of no size gets a backdrop of no size: nothing to draw on, nothing to show.
    if (!backdrop.isNull()) {
        backdrop.fill(Qt::transparent);
        QPainter painter(&backdrop);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        if (picture.isNull()) {
            g.DrawCautionIcon(cw / 2.0, ch / 2.0);
        } else {
            const qint64 pw = picture.width(), ph = picture.height();
            qint64 w = cw;
            qint64 h = scaledSide(ph, cw, pw);
            if (h >= ch) {
                h = ch;
                w = scaledSide(pw, ch, ph);
            }
            // A side truncated to 0 draws nothing: the picture is too thin to show at this size.
            g.DrawPicture(picture, 0, 0, w, h, 0, 0, pw, ph);
        }
    }
    // The backdrop is all the canvas shows; a repaint draws it again without scaling anything.
    canvas.onPaint = [backdrop](Graphics& g) { g.DrawPicture(backdrop, 0, 0); };
    canvas.Refresh();
}
