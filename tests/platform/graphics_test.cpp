// The drawing context: shapes that reach beyond the drawing area keep what shows of them, and
// shapes of any size cost no more than the area they show on.

#include "canvas.h"
#include "deadline.h"
#include "graphics.h"
#include "heldfile.h"
#include "waitforpicturereads.h"
#include "recordingdevice.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// One drawing, placed with its origin at (x, y).
using Drawing = std::function<void(Graphics& g, double x, double y)>;

QImage draw(const Drawing& drawing, QSize size, double x, double y)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Graphics g(painter);
    g.SetDrawingColor(Qt::white);
    drawing(g, x, y);
    painter.end();
    return image;
}

QImage picture()
{
    QImage image(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(30 * x, 50 * y, 255 - 30 * x));
    }
    return image;
}

} // namespace

TEST(GraphicsTest, ShapesReachingBeyondTheAreaKeepWhatShowsOfThem)
{
    const QImage photo = picture();
    struct Case {
        const char* what;
        Drawing drawing;
    };
    const auto dashed = [](QList<double> dash, int pen, double width, double height) {
        return [dash, pen, width, height](Graphics& g, double x, double y) {
            g.SetLineDash(dash);
            g.SetPenSize(pen);
            g.DrawRectangle(x, y, width, height);
        };
    };
    const Case cases[] = {
        { "dashes of 3", dashed({ 3 }, 1, 97, 71) },
        { "dashes of 1 and 2", dashed({ 1, 2 }, 1, 103, 64) },
        { "a pattern of four", dashed({ 5, 2, 1, 2 }, 1, 88, 77) },
        { "a pattern of three", dashed({ 4, 1, 2 }, 1, 91, 59) },
        { "a thick pen", dashed({ 3 }, 3, 95, 70) },
        { "solid", dashed({}, 2, 95, 70) },
        // (Dashed lines are left out: the painter itself starts their pattern again where it cuts
        // them at the edge of its device.)
        { "solid line",
            [](Graphics& g, double x, double y) {
                g.SetPenSize(2);
                g.DrawLine(x + 90, y + 10, x, y + 60);
            } },
        { "fill", [](Graphics& g, double x, double y) { g.FillRectangle(x + 3, y + 4, 85, 66); } },
        { "stretched picture",
            [&photo](Graphics& g, double x, double y) { g.DrawPicture(photo, x, y, 90, 70, 0, 0, 7, 5); } },
        { "part of a picture",
            [&photo](Graphics& g, double x, double y) { g.DrawPicture(photo, x, y, 80, 60, 2, 1, 4, 3); } },
        { "picture at its size",
            [&photo](Graphics& g, double x, double y) { g.DrawPicture(photo, x + 40, y + 30); } },
        { "text",
            [](Graphics& g, double x, double y) {
                g.SetFontName(QStringLiteral("DejaVu Sans"));
                g.SetFontSize(14);
                g.DrawText(QStringLiteral("Departures to the north and east"), x, y + 20, 80);
            } },
    };
    // A scaled picture's colours may round one step apart on devices of different sizes.
    const auto close = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
            && std::abs(qBlue(a) - qBlue(b)) <= 1 && qAlpha(a) == qAlpha(b);
    };
    // Drawn on a 60 x 50 area at places where the shape straddles its edges, and on an area large
    // enough for the whole shape: the small area shows the same pixels as the large one there.
    const QPoint places[] = { { -20, -15 }, { 10, 8 }, { -40, 20 }, { 25, -30 }, { -50, -40 } };
    constexpr int kShift = 150;
    for (const Case& c : cases) {
        for (const QPoint& at : places) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << at.x() << ", " << at.y());
            const QImage small = draw(c.drawing, { 60, 50 }, at.x(), at.y());
            const QImage whole = draw(c.drawing, { 400, 400 }, at.x() + kShift, at.y() + kShift);
            int differences = 0;
            for (int y = 0; y < small.height(); ++y) {
                for (int x = 0; x < small.width(); ++x) {
                    if (!close(small.pixel(x, y), whole.pixel(x + kShift, y + kShift)) && ++differences <= 3)
                        ADD_FAILURE() << "differs at " << x << ", " << y;
                }
            }
            EXPECT_EQ(differences, 0);
        }
    }
}

TEST(GraphicsTest, ShapesOfAnySizeFinishAndPassOnlyWhatShows)
{
    const QImage photo = picture();
    struct Case {
        const char* what;
        std::function<void(Graphics&)> drawing;
        bool shows;
    };
    const auto frame = [](QList<double> dash, double x, double y, double width, double height) {
        return [=](Graphics& g) {
            g.SetLineDash(dash);
            g.DrawRectangle(x, y, width, height);
        };
    };
    const Case cases[] = {
        { "dashed frame 9e18 high", frame({ 3 }, 10, 10, 100, 9e18), true },
        { "dashed frame 2^62 square", frame({ 3 }, 0, 0, 0x1p62, 0x1p62), true },
        { "dashed frame of 1e300 across the area", frame({ 1, 2 }, -1e300, 5, 2e300, 30), true },
        { "dashed frame from far left and above", frame({ 3 }, -0x1p62, -0x1p62, 0x1p62 + 200, 0x1p62 + 150),
            true },
        { "dashed frame far away", frame({ 3 }, 9e18, 9e18, 100, 100), false },
        { "solid frame of 1e300", frame({}, -1e300, -1e300, 2e300, 2e300), false },
        { "solid frame 9e18 high", frame({}, 10, 10, 100, 9e18), true },
        { "fill of 2^62", [](Graphics& g) { g.FillRectangle(-0x1p62, -0x1p62, 0x1p63, 0x1p63); }, true },
        { "dashed line of 2^62",
            [](Graphics& g) {
                g.SetLineDash({ 1, 2 });
                g.DrawLine(-0x1p62, 30, 0x1p62, 30);
            },
            true },
        { "line far away", [](Graphics& g) { g.DrawLine(9e18, 9e18, 9e18 + 50, 9e18); }, false },
        { "picture stretched to 2^62",
            [&photo](Graphics& g) { g.DrawPicture(photo, -0x1p61, -0x1p61, 0x1p62, 0x1p62, 0, 0, 7, 5); },
            true },
        { "picture far away", [&photo](Graphics& g) { g.DrawPicture(photo, 9e18, 9e18); }, false },
        { "text far away", [](Graphics& g) { g.DrawText(QStringLiteral("Departures"), 9e18, -9e18, 0x1p62); },
            false },
        { "text wrapped at 2^62",
            [](Graphics& g) { g.DrawText(QStringLiteral("Departures"), 5, 30, 0x1p62); }, true },
        { "icon far away",
            [](Graphics& g) {
                g.setCautionIcon(Canvas::cautionIcon());
                g.DrawCautionIcon(-9e18, 4e18);
            },
            false },
    };
    const QRectF area(0, 0, 300, 200);
    const QRectF nearby = area.adjusted(-area.width(), -area.height(), area.width(), area.height());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDevice device(int(area.width()), int(area.height()));
        QElapsedTimer timer;
        {
            Deadline deadline(std::chrono::seconds(60), c.what);
            timer.start();
            QPainter painter(&device);
            Graphics g(painter);
            c.drawing(g);
        }
        // Milliseconds; a walk of the whole outline would take minutes or never end.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(!device.drawn().isEmpty(), c.shows);
        for (const QRectF& drawn : device.drawn()) {
            SCOPED_TRACE(testing::Message()
                << drawn.x() << ", " << drawn.y() << " size " << drawn.width() << " x " << drawn.height());
            EXPECT_TRUE(drawn.right() >= area.left() && drawn.left() <= area.right()
                && drawn.bottom() >= area.top() && drawn.top() <= area.bottom());
            EXPECT_TRUE(drawn.left() >= nearby.left() && drawn.right() <= nearby.right()
                && drawn.top() >= nearby.top() && drawn.bottom() <= nearby.bottom());
        }
    }
}

TEST(GraphicsTest, FontSizesBeyondTheLargestDrawAtTheLargest)
{
    // The left stem of an "H" at the largest size covers the area's lower part.
    const auto letter = [](double size) {
        return draw(
            [size](Graphics& g, double x, double y) {
                g.SetFontName(QStringLiteral("DejaVu Sans"));
                g.SetFontSize(size);
                EXPECT_EQ(g.FontSize(), size);
                g.DrawText(QStringLiteral("H"), x, y);
            },
            { 200, 150 }, -2000, 12000);
    };
    const QImage largest = letter(Graphics::kMaximumFontSize);
    EXPECT_EQ(largest.pixel(100, 140), qRgb(255, 255, 255));
    EXPECT_EQ(largest.pixel(100, 5), qRgb(0, 0, 0));
    for (double size : { 1e5, 1e9, 9e18 }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(letter(size), largest);
    }
}

namespace {

// A widget on a screen of twice the pixel density, that notes the size its painter offers.
class DenseWidget : public QWidget {
public:
    QSize drawable;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDevicePixelRatio)
            return 2;
        if (metric == PdmDevicePixelRatioScaled)
            return int(2 * devicePixelRatioFScale());
        return QWidget::metric(metric);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Graphics g(painter);
        drawable = QSize(g.Width(), g.Height());
    }
};

} // namespace

TEST(GraphicsTest, AWidgetOffersItsWholeSizeAtAnyPixelDensity)
{
    DenseWidget widget;
    widget.resize(120, 80);
    ASSERT_EQ(widget.devicePixelRatioF(), 2);
    widget.grab();
    EXPECT_EQ(widget.drawable, QSize(120, 80));

    // An image counts device pixels: its painter works in half as many at that density.
    QImage image(120, 80, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    Graphics g(painter);
    EXPECT_EQ(QSize(g.Width(), g.Height()), QSize(60, 40));
}

namespace {

// A picture with a gradient in colour and, when asked, in alpha, so that any difference in how it
// is scaled shows.
QImage gradient(QSize size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(
                x, y, QColor((x * 37) % 256, (y * 53) % 256, ((x + y) * 19) % 256, 40 + (x * y) % 216));
    }
    return image;
}

} // namespace

// A picture drawn scaled is drawn from a copy kept at its target size: it lays down exactly what
// the painter laid down when it scaled the picture itself, in the first paint and in every later
// one, on every kind of image the canvas is painted on.
TEST(GraphicsTest, KeptScaledPicturesDrawWhatThePainterDraws)
{
    const struct {
        const char* what;
        QImage picture;
        QRectF target;
        QRectF source;
    } cases[] = {
        { "opaque, shrunk", gradient({ 640, 480 }, QImage::Format_RGB32), { 10, 12, 90, 100 },
            { 0, 0, 640, 480 } },
        { "translucent, shrunk", gradient({ 300, 200 }, QImage::Format_ARGB32), { 3, 4, 77, 51 },
            { 0, 0, 300, 200 } },
        { "opaque, grown", gradient({ 7, 5 }, QImage::Format_RGB32), { 20, 30, 150, 90 }, { 0, 0, 7, 5 } },
        { "part of the picture", gradient({ 64, 48 }, QImage::Format_ARGB32_Premultiplied), { 0, 0, 120, 70 },
            { 8, 4, 40, 30 } },
        { "partly beyond the canvas", gradient({ 64, 48 }, QImage::Format_RGB32), { 150, 100, 90, 80 },
            { 0, 0, 64, 48 } },
        // At its own size on whole pixels a picture is copied, whatever its form.
        { "own size, translucent", gradient({ 90, 100 }, QImage::Format_ARGB32), { 10, 12, 90, 100 },
            { 0, 0, 90, 100 } },
        { "own size, premultiplied", gradient({ 90, 100 }, QImage::Format_ARGB32_Premultiplied),
            { 50, 20, 90, 100 }, { 0, 0, 90, 100 } },
        { "own size, part of it, beyond the canvas", gradient({ 90, 100 }, QImage::Format_RGB32),
            { 160, 120, 40, 60 }, { 20, 10, 40, 60 } },
        { "own size on half pixels", gradient({ 90, 100 }, QImage::Format_ARGB32), { 10.5, 12.5, 90, 100 },
            { 0, 0, 90, 100 } },
    };
    const struct {
        QImage::Format format;
        double ratio;
    } canvases[] = { { QImage::Format_ARGB32, 1 }, { QImage::Format_ARGB32_Premultiplied, 1 },
        { QImage::Format_RGB32, 1 } };
    for (const auto& canvas : canvases) {
        const auto blank = [&canvas] {
            QImage image(QSize(200, 150) * canvas.ratio, canvas.format);
            image.setDevicePixelRatio(canvas.ratio);
            image.fill(QColor(10, 90, 30));
            return image;
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", canvas format " + std::to_string(int(canvas.format))
                + ", pixel ratio " + std::to_string(canvas.ratio));
            QImage direct = blank();
            {
                QPainter painter(&direct);
                Graphics g(painter); // the context's render hints
                painter.drawImage(c.target, c.picture, c.source);
            }
            quint64 scaled = 0;
            for (int paint = 0; paint < 2; ++paint) {
                QImage kept = blank();
                QPainter painter(&kept);
                Graphics g(painter);
                g.DrawPicture(c.picture, c.target.x(), c.target.y(), c.target.width(), c.target.height(),
                    c.source.x(), c.source.y(), c.source.width(), c.source.height());
                painter.end();
                EXPECT_EQ(kept, direct) << "paint " << paint;
                if (paint == 1) {
                    EXPECT_EQ(Graphics::picturesScaled(), scaled) << "the second paint scales nothing";
                }
                scaled = Graphics::picturesScaled();
            }
        }
    }
    // Pictures painted on the canvas's own form are scaled once and kept.
    EXPECT_GT(Graphics::picturesScaled(), 0u);
}

// Pictures scaled beforehand, side by side, are the very copies that drawing them one after the
// other makes: the paint then draws them from what was kept, scaling nothing itself.
TEST(GraphicsTest, PicturesScaledSideBySideDrawWhatThePainterDraws)
{
    QList<Graphics::PictureDraw> draws;
    for (int i = 0; i < 24; ++i) {
        const QImage::Format format = i % 3 == 0 ? QImage::Format_ARGB32
            : i % 3 == 1                          ? QImage::Format_RGB32
                                                  : QImage::Format_ARGB32_Premultiplied;
        const QImage picture = gradient(QSize(40 + 13 * i, 30 + 7 * i), format);
        // Shrunk, grown, a part of it, partly beyond the canvas, once at its own size.
        const QRectF target(double((i * 37) % 260) - 20, double((i * 23) % 180), 30 + 5 * (i % 7), 20 + 9 * (i % 5));
        const QRectF source = i % 4 == 3 ? QRectF(3, 2, picture.width() / 2, picture.height() / 2)
            : i == 5                      ? QRectF(0, 0, target.width(), target.height())
                                          : QRectF(picture.rect());
        draws.append({ picture, target, source });
    }
    // The same picture at the same size twice is scaled once.
    draws.append(draws.at(1));

    const auto blank = [] {
        QImage image(300, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(10, 90, 30));
        return image;
    };
    QImage direct = blank();
    {
        QPainter painter(&direct);
        Graphics g(painter);
        for (const Graphics::PictureDraw& d : std::as_const(draws))
            painter.drawImage(d.target, d.picture.toImage(), d.source);
    }
    QImage prepared = blank();
    QPainter painter(&prepared);
    Graphics g(painter);
    const quint64 before = Graphics::picturesScaled();
    g.prepareScaledPictures(draws);
    const quint64 made = Graphics::picturesScaled() - before;
    for (const Graphics::PictureDraw& d : std::as_const(draws)) {
        g.DrawPicture(d.picture, d.target.x(), d.target.y(), d.target.width(), d.target.height(), d.source.x(),
            d.source.y(), d.source.width(), d.source.height());
    }
    painter.end();
    EXPECT_EQ(prepared, direct);
    // All but the one at its own size and the one drawn twice.
    EXPECT_EQ(made, quint64(draws.size() - 2));
    EXPECT_EQ(Graphics::picturesScaled() - before, made) << "the draws found every copy kept";
}

namespace {

// A full-HD screen of 75 pictures of their own, laid out 15 a row.
struct PictureScreen {
    enum class PainterEnds { BeforeItsContext, AfterItsContext };

    PictureScreen()
    {
        for (int i = 0; i < 75; ++i)
            pictures.append(gradient(QSize(64 + i, 48), QImage::Format_RGB32));
    }

    // Paints the first `count` pictures at `shown`, within `clip` when it is given; the number
    // of copies scaled for it.
    quint64 paint(int count, QSize shown, const QRect& clip, PainterEnds ends)
    {
        QPainter painter(&canvas);
        if (!clip.isNull())
            painter.setClipRect(clip);
        Graphics g(painter);
        const quint64 before = Graphics::picturesScaled();
        for (int i = 0; i < count; ++i) {
            const QImage& p = pictures.at(i);
            g.DrawPicture(
                p, (i % 15) * 80, (i / 15) * 90, shown.width(), shown.height(), 0, 0, p.width(), p.height());
        }
        if (ends == PainterEnds::BeforeItsContext)
            painter.end();
        return Graphics::picturesScaled() - before;
    }

    QList<QImage> pictures;
    QImage canvas { 1920, 1080, QImage::Format_ARGB32_Premultiplied };
};

} // namespace

// However large the copies of one screen's pictures are together, a screen repainted unchanged
// scales none of them again; once a smaller screen has replaced it, the store comes back within
// its budget.
TEST(GraphicsTest, AScreenOfPicturesBeyondTheBudgetIsScaledOnce)
{
    Graphics::forgetKept();
    // 75 pictures of their own at 640 x 360: about 67 MB of copies, beyond the 64 MiB budget.
    PictureScreen screen;
    const auto paint = [&](int count, QSize shown, const QRect& clip = {}) {
        return screen.paint(count, shown, clip, PictureScreen::PainterEnds::AfterItsContext);
    };
    EXPECT_EQ(paint(75, { 640, 360 }), 75u);
    const QImage first = screen.canvas.copy();
    EXPECT_EQ(paint(75, { 640, 360 }), 0u) << "the whole screen was kept";
    EXPECT_EQ(screen.canvas, first);
    // A resize step repaints one picture at a new size: the screen's copies stay.
    EXPECT_EQ(paint(1, { 600, 300 }, QRect(0, 0, 700, 400)), 1u);
    EXPECT_EQ(paint(75, { 640, 360 }), 0u);
    // A screen of one small picture replaces it; the next copy made lets the others go.
    EXPECT_EQ(paint(1, { 30, 20 }), 1u);
    EXPECT_EQ(paint(2, { 31, 21 }), 2u);
    EXPECT_GT(paint(75, { 640, 360 }), 0u) << "what lay beyond the budget was let go";
    Graphics::forgetKept();
}

namespace {

QStringList qtWarnings;

void noteQtWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        qtWarnings.append(text);
}

} // namespace

// Whoever paints may end the painter before the drawing context over it goes: the context asks
// the ended painter nothing, and a paint of a part that ended so is still no paint of the whole
// screen (taken for one, it would let the next copy made push the screen's copies out).
TEST(GraphicsTest, APainterEndedBeforeItsContextIsAskedNothingAndAPartStaysAPart)
{
    Graphics::forgetKept();
    PictureScreen screen;
    const auto paint = [&](int count, QSize shown, const QRect& clip = {}) {
        return screen.paint(count, shown, clip, PictureScreen::PainterEnds::BeforeItsContext);
    };
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(noteQtWarning);
    EXPECT_EQ(paint(75, { 640, 360 }), 75u);
    EXPECT_EQ(paint(1, { 640, 360 }, QRect(0, 0, 700, 400)), 0u) << "a part, drawn from its kept copy";
    // A resize step then repaints one picture at a new size: the screen's copies stay.
    EXPECT_EQ(paint(1, { 600, 300 }, QRect(0, 0, 700, 400)), 1u);
    EXPECT_EQ(paint(75, { 640, 360 }), 0u) << "the whole screen was kept";
    qInstallMessageHandler(previous);
    EXPECT_TRUE(qtWarnings.isEmpty()) << qtWarnings.join(QLatin1Char('\n')).toStdString();
    Graphics::forgetKept();
}

namespace {

// Files are read on the threads beside the paint.
std::atomic<int> filesRead { 0 };

} // namespace

// A picture held as its file and drawn at its own size keeps its pixels with the screen's copies:
// repainting the screen reads no file again, even once the pictures' own kept pixels are gone.
TEST(GraphicsTest, PicturesHeldAsFilesAndDrawnAsTheyAreAreReadOnceForTheScreen)
{
    Graphics::forgetKept();
    QList<Picture> pictures;
    for (int i = 0; i < 6; ++i) {
        const QImage pixels = gradient(QSize(60 + i, 40), QImage::Format_ARGB32);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pixels.save(&buffer, "PNG"));
        pictures.append(heldFile(png));
        ASSERT_TRUE(pictures.last().heldAsFile());
    }
    const auto paint = [&pictures] {
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        Graphics g(painter);
        for (int i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures.at(i);
            g.DrawPicture(p, 10 + 60 * i, 20 + 30 * i, p.width(), p.height(), 0, 0, p.width(), p.height());
        }
        painter.end();
        return canvas;
    };
    Picture::forgetKeptPixels();
    filesRead = 0;
    PictureMemory::setGate([](qint64, const QSize& size) {
        if (size.isValid())
            ++filesRead;
    });
    paint();
    ASSERT_TRUE(waitForPictureReads());
    const QImage first = paint();
    EXPECT_EQ(filesRead, 6);
    Picture::forgetKeptPixels();
    EXPECT_EQ(paint(), first);
    EXPECT_EQ(filesRead, 6) << "the second paint read no file";
    PictureMemory::setGate({});
    Graphics::forgetKept();
}

// Layouts are kept by text, font, wrap width and resolution: the same text measured and drawn
// again lays nothing out, and a change in any of them lays the text out anew.
TEST(GraphicsTest, TextLayoutsAreKeptUntilTextFontWrapOrResolutionChange)
{
    QImage canvas(300, 200, QImage::Format_ARGB32);
    const auto paint = [](QImage& image, const QString& text, int bold, double wrap) {
        image.fill(Qt::black);
        QPainter painter(&image);
        Graphics g(painter);
        g.SetFontName(QStringLiteral("DejaVu Sans"));
        g.SetFontSize(14);
        g.SetBold(bold);
        g.SetDrawingColor(Qt::white);
        g.TextHeight(text, wrap);
        g.TextWidth(text);
        g.DrawText(text, 5, 30, wrap);
    };
    const QString text = QStringLiteral("Kept layouts %1").arg(QDateTime::currentMSecsSinceEpoch());
    paint(canvas, text, false, 120);
    const QImage first = canvas.copy();

    quint64 before = Graphics::layoutsMade();
    paint(canvas, text, false, 120);
    EXPECT_EQ(Graphics::layoutsMade(), before) << "nothing laid out again";
    EXPECT_EQ(canvas, first);

    QImage denser(300, 200, QImage::Format_ARGB32);
    denser.setDotsPerMeterX(2 * canvas.dotsPerMeterX());
    denser.setDotsPerMeterY(2 * canvas.dotsPerMeterY());
    const struct {
        const char* what;
        QImage* image;
        QString text;
        bool bold;
        double wrap;
    } changes[] = {
        { "text", &canvas, text + QStringLiteral("!"), false, 120 },
        { "font", &canvas, text, true, 120 },
        { "wrap width", &canvas, text, false, 60 },
        { "resolution", &denser, text, false, 120 },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        before = Graphics::layoutsMade();
        paint(*change.image, change.text, change.bold, change.wrap);
        EXPECT_GT(Graphics::layoutsMade(), before);
        if (change.image == &canvas) {
            EXPECT_NE(canvas, first);
        }
    }
}

// A wrapped text is shaped once for its lines and for its unwrapped width: what it measures and
// draws is what separate layouts of it give, whichever is asked first.
TEST(GraphicsTest, ATextShapedOnceMeasuresAndDrawsAsSeparateLayoutsDo)
{
    const QString texts[] = {
        QStringLiteral("Departures 12 platform 3"),
        QStringLiteral("trailing spaces   "),
        QStringLiteral("   leading and\r\ntwo lines\rthree\nfour"),
        QStringLiteral("Averyveryverylongwordwithoutanyplacetobreak"),
        QStringLiteral("Mixed \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 directions"),
        QStringLiteral("tab\tseparated\tfields and \u00e9\u00e8 accents"),
    };
    const struct {
        const char* family;
        double size;
        bool bold;
        bool italic;
    } fonts[] = { { "DejaVu Sans", 14, false, false }, { "DejaVu Serif", 9, true, true } };
    const double wraps[] = { 30, 90, 500 };
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    for (const auto& font : fonts) {
        for (const QString& text : texts) {
            for (double wrap : wraps) {
                SCOPED_TRACE(text.toStdString() + " at " + std::to_string(wrap) + " in " + font.family);
                const auto setUp = [&](Graphics& g) {
                    g.SetFontName(QString::fromLatin1(font.family));
                    g.SetFontSize(font.size);
                    g.SetBold(font.bold);
                    g.SetItalic(font.italic);
                    g.SetDrawingColor(Qt::white);
                };
                // Separate layouts, as a context that keeps nothing makes them.
                canvas.fill(Qt::black);
                QPainter reference(&canvas);
                Graphics r(reference);
                setUp(r);
                QString lines = text;
                lines.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
                lines.replace(QLatin1Char('\r'), QChar::LineSeparator).replace(QLatin1Char('\n'), QChar::LineSeparator);
                QTextLayout unwrapped(lines, r.font(), &canvas);
                QTextOption noWrap;
                noWrap.setWrapMode(QTextOption::NoWrap);
                unwrapped.setTextOption(noWrap);
                unwrapped.beginLayout();
                for (QTextLine line = unwrapped.createLine(); line.isValid(); line = unwrapped.createLine()) {
                }
                unwrapped.endLayout();
                double widest = 0;
                for (int i = 0; i < unwrapped.lineCount(); ++i)
                    widest = std::max(widest, unwrapped.lineAt(i).naturalTextWidth());
                QTextLayout wrapped(lines, r.font(), &canvas);
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                wrapped.setTextOption(option);
                wrapped.beginLayout();
                double height = 0;
                for (QTextLine line = wrapped.createLine(); line.isValid(); line = wrapped.createLine()) {
                    line.setLineWidth(wrap);
                    line.setPosition(QPointF(0, height));
                    height += line.height();
                }
                wrapped.endLayout();
                reference.setPen(Qt::white);
                wrapped.draw(&reference, QPointF(20, 40 - wrapped.lineAt(0).ascent()));
                reference.end();
                const QImage expected = canvas.copy();

                for (bool widthFirst : { false, true }) {
                    Graphics::forgetKept();
                    canvas.fill(Qt::black);
                    QPainter painter(&canvas);
                    Graphics g(painter);
                    setUp(g);
                    double width = 0;
                    if (widthFirst)
                        width = g.TextWidth(text);
                    EXPECT_EQ(g.TextHeight(text, wrap), height);
                    if (!widthFirst)
                        width = g.TextWidth(text);
                    EXPECT_EQ(width, widest) << (widthFirst ? "width first" : "height first");
                    g.DrawText(text, 20, 40, wrap);
                    painter.end();
                    EXPECT_EQ(canvas, expected) << (widthFirst ? "width first" : "height first");
                }
            }
        }
    }
}

// The caution icon is the picture the context was given, drawn kCautionIconSize square from its
// corner; its place counts in the extent whether or not a picture was given or anything drawn.
TEST(GraphicsTest, TheCautionIconDrawsThePictureGivenAndCountsItsPlaceWithoutOne)
{
    QImage small(8, 8, QImage::Format_ARGB32);
    small.fill(QColor(0, 200, 0));
    QImage full(Graphics::kCautionIconSize, Graphics::kCautionIconSize, QImage::Format_ARGB32);
    full.fill(QColor(0, 0, 220));
    struct Case {
        const char* what;
        QImage icon;
        bool measuring;
        QColor shown; // invalid: nothing drawn
    };
    const Case cases[] = {
        { "no picture given", QImage(), false, QColor() },
        { "a picture of the icon's size", full, false, QColor(0, 0, 220) },
        { "a smaller picture, scaled up", small, false, QColor(0, 200, 0) },
        { "measuring", full, true, QColor() },
    };
    const QRect place(10, 6, Graphics::kCautionIconSize, Graphics::kCautionIconSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(60, 50, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Graphics g(painter);
        g.setCautionIcon(c.icon);
        g.setMeasuring(c.measuring);
        g.DrawCautionIcon(place.x(), place.y());
        painter.end();
        EXPECT_EQ(g.extent(), QRectF(place));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor expected = c.shown.isValid() && place.contains(x, y) ? c.shown : QColor(Qt::transparent);
                ASSERT_EQ(image.pixelColor(x, y), expected) << x << ", " << y;
            }
        }
    }
}
