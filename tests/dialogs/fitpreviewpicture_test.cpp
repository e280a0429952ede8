#include "canvas.h"
#include "canvaspixels.h"
#include "fitpreviewpicture.h"
#include "graphics.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

namespace {

const QColor kTopLeft(220, 40, 40);
const QColor kTopRight(40, 160, 40);
const QColor kBottomLeft(40, 40, 220);
const QColor kBottomRight(230, 200, 30);

// An opaque picture whose four quarters have their own colours, so that a corner of the drawn
// rectangle tells which part of the picture landed there; one colour when a side is 1 pixel.
QImage quarteredPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(kTopLeft);
    if (width < 2 || height < 2)
        return picture;
    QPainter painter(&picture);
    const int halfWidth = width / 2, halfHeight = height / 2;
    painter.fillRect(QRect(halfWidth, 0, width - halfWidth, halfHeight), kTopRight);
    painter.fillRect(QRect(0, halfHeight, halfWidth, height - halfHeight), kBottomLeft);
    painter.fillRect(QRect(halfWidth, halfHeight, width - halfWidth, height - halfHeight), kBottomRight);
    return picture;
}

// What the canvas paints, on a transparent surface with a margin beyond its right and bottom
// edges, so that anything painted outside the canvas's own size shows up too.
constexpr int kMargin = 8;

QImage shown(Canvas& canvas)
{
    return shownOn(canvas, kMargin);
}

// Every pixel within `drawn` opaque, every one outside it untouched; the first wrong pixel is
// reported.
void expectOpaqueExactlyIn(const QImage& image, const QRect& drawn)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = image.pixelColor(x, y).alpha();
            const int expected = drawn.contains(x, y) ? 255 : 0;
            if (alpha != expected) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") has alpha " << alpha << ", expected "
                              << expected;
                return;
            }
        }
    }
}

} // namespace

TEST(FitPreviewPictureTest, PictureFillsTheWidthOrTheHeightFromTheTopLeftCorner)
{
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight;
        int canvasWidth, canvasHeight;
        int drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        { "wide, limited by the width (102.5 truncated)", 800, 200, 410, 155, 410, 102 },
        { "limited by the height", 1000, 500, 410, 155, 310, 155 },
        { "width 258.075 truncated", 333, 200, 410, 155, 258, 155 },
        { "full-width height equal to the canvas's takes the height branch", 820, 310, 410, 155, 410, 155 },
        { "the canvas's own size", 410, 155, 410, 155, 410, 155 },
        // 136.67 truncated ties with the canvas: the height branch gives 408, the width one 410.
        { "a tie after truncation takes the height branch", 3, 1, 410, 136, 408, 136 },
        { "smaller than the canvas, enlarged", 100, 50, 410, 155, 310, 155 },
        { "smaller and wide, enlarged to the width", 200, 50, 410, 155, 410, 102 },
        { "one pixel", 1, 1, 410, 155, 155, 155 },
        { "one pixel in the picture-file canvas", 1, 1, 410, 181, 181, 181 },
        { "picture-file canvas (307.5 truncated)", 640, 480, 410, 181, 241, 181 },
        { "square", 300, 300, 410, 155, 155, 155 },
        { "square into a square canvas", 300, 300, 200, 200, 200, 200 },
        { "tall (58.6 truncated)", 155, 410, 410, 155, 58, 155 },
        { "larger than the canvas both ways", 4096, 4096, 410, 181, 181, 181 },
        { "one row at the full width", 410, 1, 410, 155, 410, 1 },
        { "one column at the full height", 1, 155, 410, 155, 1, 155 },
        { "too wide to show: height 0.3075 truncated", 4000, 3, 410, 155, 410, 0 },
        { "too wide to show: height 0.205 truncated", 2000, 1, 410, 155, 410, 0 },
        { "too tall to show: width 0.116 truncated", 3, 4000, 410, 155, 0, 155 },
        { "a canvas of no size", 800, 200, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.pictureWidth << "x" << c.pictureHeight
                                        << " in " << c.canvasWidth << "x" << c.canvasHeight);
        Canvas canvas;
        canvas.resize(c.canvasWidth, c.canvasHeight);
        const QImage picture = quarteredPicture(c.pictureWidth, c.pictureHeight);
        FitPreviewPicture(canvas, picture);
        ASSERT_TRUE(canvas.onPaint);
        // The picture is only read: the canvas holds a backdrop of its own, not the picture.
        EXPECT_TRUE(picture.isDetached());

        const QImage image = shown(canvas);
        const QRect drawn(0, 0, c.drawnWidth, c.drawnHeight);
        expectOpaqueExactlyIn(image, drawn);
        if (c.drawnWidth < 2 || c.drawnHeight < 2)
            continue;
        // The whole picture, upright, not a part of it.
        const bool quartered = c.pictureWidth >= 2 && c.pictureHeight >= 2;
        EXPECT_EQ(image.pixelColor(drawn.topLeft()), kTopLeft);
        EXPECT_EQ(image.pixelColor(drawn.topRight()), quartered ? kTopRight : kTopLeft);
        EXPECT_EQ(image.pixelColor(drawn.bottomLeft()), quartered ? kBottomLeft : kTopLeft);
        EXPECT_EQ(image.pixelColor(drawn.bottomRight()), quartered ? kBottomRight : kTopLeft);
    }
}

// A picture whose size is not known yet (a stored picture whose header no one has read) has no
// side to divide by: it is shown at no size, never at one made of 0 divided by 0. So is any
// picture in a canvas of no size. The rule's own figures stand beside them.
TEST(FitPreviewPictureTest, APictureOrACanvasWithoutPixelsIsShownAtNoSize)
{
    struct Case {
        const char* what;
        QSize canvas;
        QSize picture;
        QSize fitted;
    };
    const Case cases[] = {
        { "a picture not known yet", { 410, 181 }, { 0, 0 }, { 0, 0 } },
        { "a picture of no width", { 410, 181 }, { 0, 50 }, { 0, 0 } },
        { "a picture of no height", { 410, 181 }, { 100, 0 }, { 0, 0 } },
        { "an invalid size", { 410, 181 }, QSize(), { 0, 0 } },
        { "a canvas of no size", { 0, 0 }, { 800, 200 }, { 0, 0 } },
        { "a canvas of no height", { 410, 0 }, { 800, 200 }, { 0, 0 } },
        { "a canvas of no width", { 0, 181 }, { 800, 200 }, { 0, 0 } },
        { "1920 x 1080", { 410, 181 }, { 1920, 1080 }, { 321, 181 } },
        { "800 x 600", { 410, 181 }, { 800, 600 }, { 241, 181 } },
        { "4000 x 500", { 410, 181 }, { 4000, 500 }, { 410, 51 } },
        { "100 x 50, enlarged", { 410, 181 }, { 100, 50 }, { 362, 181 } },
        { "the canvas's own size", { 410, 181 }, { 410, 181 }, { 410, 181 } },
        { "too wide to show", { 410, 155 }, { 4000, 3 }, { 410, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fittedSize(c.canvas, c.picture), c.fitted);
    }
}

TEST(FitPreviewPictureTest, NoPictureShowsTheCautionIconFromTheCentre)
{
    struct Case {
        const char* what;
        int canvasWidth, canvasHeight;
        QImage picture;
        QPointF corner;
    };
    const Case cases[] = {
        { "picture-URL and webcam canvas", 410, 155, QImage(), { 205, 77.5 } },
        { "picture-file canvas", 410, 181, QImage(), { 205, 90.5 } },
        { "odd width", 411, 155, QImage(), { 205.5, 77.5 } },
        { "a picture of no size is none", 410, 155, QImage(0, 5, QImage::Format_ARGB32), { 205, 77.5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas;
        canvas.resize(c.canvasWidth, c.canvasHeight);
        FitPreviewPicture(canvas, c.picture);
        const QImage image = shown(canvas);

        // The icon starts at the centre and extends right and down: it is not centred on it.
        const QRect bounds = paintedBounds(image);
        ASSERT_FALSE(bounds.isEmpty()) << "no icon drawn";
        EXPECT_GE(bounds.left(), std::floor(c.corner.x()));
        EXPECT_GE(bounds.top(), std::floor(c.corner.y()));
        EXPECT_LE(bounds.right(), std::ceil(c.corner.x()) + Graphics::kCautionIconSize);
        EXPECT_LE(bounds.bottom(), std::ceil(c.corner.y()) + Graphics::kCautionIconSize);

        // Pixel for pixel the platform's icon at that corner, and nothing else.
        QImage expected(image.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            Graphics g(painter);
            g.setCautionIcon(Canvas::cautionIcon());
            g.DrawCautionIcon(c.corner.x(), c.corner.y());
        }
        EXPECT_EQ(image, expected);
    }
}

TEST(FitPreviewPictureTest, EachApplicationReplacesWhatTheCanvasShowed)
{
    Canvas canvas;
    canvas.resize(410, 155);

    FitPreviewPicture(canvas, QImage());
    const QRect icon = paintedBounds(shown(canvas));
    ASSERT_FALSE(icon.isEmpty());
    // The icon reaches below the fitted picture's 102 rows, so a left-over icon would show there.
    ASSERT_GT(icon.bottom(), 101);

    FitPreviewPicture(canvas, quarteredPicture(800, 200));
    expectOpaqueExactlyIn(shown(canvas), QRect(0, 0, 410, 102));

    // A picture that shows nothing leaves nothing of the one before.
    FitPreviewPicture(canvas, quarteredPicture(4000, 3));
    expectOpaqueExactlyIn(shown(canvas), QRect());

    // The new backdrop takes the canvas's size at the time of the application.
    canvas.resize(410, 181);
    FitPreviewPicture(canvas, quarteredPicture(1, 1));
    expectOpaqueExactlyIn(shown(canvas), QRect(0, 0, 181, 181));
}

TEST(FitPreviewPictureTest, TheCanvasShowsItsBackdropOverWhatLiesBehind)
{
    // A dialog behind the canvas shows through where the picture does not reach.
    const QColor behind(250, 250, 250);
    QWidget dialog;
    dialog.resize(460, 220);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, behind);
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    Canvas canvas(&dialog);
    canvas.setGeometry(20, 30, 410, 155);

    FitPreviewPicture(canvas, quarteredPicture(800, 200));
    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 30), kTopLeft);
    EXPECT_EQ(image.pixelColor(20 + 409, 30 + 101), kBottomRight);
    EXPECT_EQ(image.pixelColor(20 + 100, 30 + 102), behind);
    EXPECT_EQ(image.pixelColor(20 + 409, 30 + 154), behind);
    EXPECT_EQ(image.pixelColor(19, 30), behind);
}
