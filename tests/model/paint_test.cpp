/*
 * Checks what a paint puts on the canvas: geometry at each zoom, frames and handles, text,
 * colours, visibility, refresh timing and the reuse of earlier work. Controls are added to a
 * renderer that loads nothing, then painted onto an image for pixel checks, onto a recording
 * graphics object for text and pictures, or onto a recording device for the area of each shape.
 * Content is filled in beforehand so that few paints need a fetch, and the clock is stopped or
 * scripted wherever time matters. Paint counts matter too, since refreshes are counted in paints
 * and a second paint may reuse what the first one kept.
 */
#include "canvas.h"
#include "clock.h"
#include "datetimeformat.h"
#include "deadline.h"
#include "graphics.h"
#include "quorvelpaint.h"
#include "recordingdevice.h"
#include "recordinggraphics.h"
#include "testrenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

// Both are opaque. A pixel that nothing has painted is 0, which differs from black, so the tests
// can tell a black background from an untouched canvas.
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;

// A renderer on a black background; add() makes controls of no kind unless given one.
struct Renderer : TestRenderer {
    // An empty colour would leave the canvas transparent, and the comparisons with kBlack would
    // fail.
    explicit Renderer(bool display = false) : TestRenderer(display)
    {
        backcolor = QStringLiteral("&h00000000");
    }
    QVControl& add(
        qint64 left, qint64 top, qint64 width, qint64 height, const QString& type = QStringLiteral("0"))
    {
        return TestRenderer::add(type, left, top, width, height);
    }
};

// Counts reloads instead of asking the server.
struct CountingRenderer : Renderer {
    using Renderer::Renderer;
    // Due reloads call this virtual method from inside the paint. Overriding it keeps the controls
    // of the test in place, since a real reload would replace the list.
    void Update() override { ++updates; }
    int updates = 0;
};

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// A control of every kind that the renderer draws, with its content at hand so that no paint
// asks a server; hovered and active, so that both frames and the squares are drawn as well.
void addEveryKind(Renderer& r, qint64 left, qint64 top, qint64 width, qint64 height)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    const char* kinds[] = { "label", "datetime", "jsondata", "weathercondition", "pictureurl", "picturefile",
        "webcam", "weatherforecast", "0" };
    // The last entry, "0", matches no kind, so that control draws only its frames and squares.
    for (const char* kind : kinds) {
        QVControl& c = r.add(left, top, width, height, QString::fromLatin1(kind));
        // A date/time control reads its value as a date style and a time style joined by a hyphen;
        // for the others it is ordinary text.
        c.value = c.type == "datetime" ? QStringLiteral("short-short") : QStringLiteral("Departures");
        c.fontsize = 12;
        c.fontcolor = QStringLiteral("&h00ffffff");
        c.fontalign = 1;
        c.jsonvalue = QStringLiteral("21.5");
        // The check flags mark the content as already asked for. Without them the paint would
        // start fetches for the JSON, weather and picture kinds.
        c.json_check = true;
        c.prefix = QStringLiteral("T ");
        if (c.type.startsWith("picture") || c.type == "webcam" || c.type == "weatherforecast")
            c.image = photo;
        c.image_check = true;
        // On for one picture kind and off for the others, so both ways of fitting a picture are
        // drawn.
        c.resize = c.type == "picturefile";
        c.selected = true;
        c.active = true;
    }
}

} // namespace

// Positions and sizes are 64-bit and may come near the limits, where adding left and width or
// multiplying by the zoom would overflow. Each case must finish quickly, draw the background
// first, and pass on only shapes that have been cut to the neighbourhood of the canvas. Controls
// that lie wholly outside must add no shape at all.
TEST(PaintTest, HugeControlsFinishAndDrawOnlyWithinTheCanvas)
{
    const Clock clock = Clock::stoppedAt(at(2026, 12, 14, 17, 5, 9));
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 k62 = qint64(1) << 62;
    constexpr qint64 k9e18 = 9'000'000'000'000'000'000;
    struct Case {
        const char* what;
        qint64 left, top, width, height;
        bool showsOnCanvas; // some part of the controls lies on the canvas
    };
    const Case cases[] = {
        { "canvas-sized, for comparison", 10, 10, 300, 200, true },
        { "height typed as 9000000000000000000", 10, 10, 100, k9e18, true },
        { "2^62 square", 0, 0, k62, k62, true },
        { "9e18 square", 5, 5, k9e18, k9e18, true },
        { "a thousand million", 10, 10, 1'000'000'000, 1'000'000'000, true },
        { "reaching the canvas from far left and above", -k62, -k62, k62 + 200, k62 + 150, true },
        { "reaching the canvas from the lowest position", kMin, kMin, kMax, kMax, true },
        { "from the highest position", kMax, kMax, kMax, kMax, false },
        { "far right and below", k62, k62, 100, 100, false },
        { "far left and above", -k9e18, -k9e18, 100, 100, false },
        { "negative huge size: the move square shows", 10, 10, -k9e18, -k9e18, true },
        { "wide and flat across the canvas", -k9e18, 50, kMax, 40, true },
    };
    // For this canvas the bounds below come to -400 to 800 across and -300 to 600 down.
    const QRectF canvas(0, 0, 400, 300);
    // A shape that lies partly on the canvas may reach out of it, but never farther than the
    // canvas's own size: nothing huge is left for the painter to cut away.
    const QRectF nearby = canvas.adjusted(-canvas.width(), -canvas.height(), canvas.width(), canvas.height());
    // Each size also runs at a zoom that shrinks it with a remainder and one that enlarges it,
    // because the product with the zoom can overflow where the size alone does not.
    for (qint64 zoom : { 100, 33, 150 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at zoom " << zoom);
            Renderer r;
            r.clock = clock;
            r.zoom = zoom;
            addEveryKind(r, c.left, c.top, c.width, c.height);
            RecordingDevice device(int(canvas.width()), int(canvas.height()));
            QElapsedTimer timer;
            {
                // Declared before the painter and so destroyed after it, which keeps the end of
                // painting under the time limit as well. The limit catches a paint that never
                // returns, which the elapsed time below could not report.
                Deadline deadline(std::chrono::seconds(60), c.what);
                timer.start();
                QPainter painter(&device);
                Graphics g(painter);
                g.setCautionIcon(Canvas::cautionIcon());
                r.Paint(g);
            }
            // A paint of the canvas-sized controls takes a few milliseconds (the benchmark
            // PaintOneControl measures it); the shapes checked below show that nothing huge is
            // left to the painter, which would take minutes or never end.
            EXPECT_LT(timer.elapsed(), 5000);
            ASSERT_FALSE(device.drawn().isEmpty());
            EXPECT_EQ(device.drawn().first(), canvas) << "the background";
            // The background is the first shape, so a count of 1 means that nine controls drew
            // nothing, frames and squares included.
            if (c.showsOnCanvas)
                EXPECT_GT(device.drawn().size(), 1);
            else
                EXPECT_EQ(device.drawn().size(), 1) << "nothing but the background";
            for (const QRectF& area : device.drawn()) {
                SCOPED_TRACE(testing::Message()
                    << area.x() << ", " << area.y() << " size " << area.width() << " x " << area.height());
                // A shape must touch the canvas. One that lies wholly beside it should have been
                // dropped before it reached the device.
                EXPECT_TRUE(area.right() >= canvas.left() && area.left() <= canvas.right()
                    && area.bottom() >= canvas.top() && area.top() <= canvas.bottom());
                // Touching is not enough: a shape from 10 to 9e18 touches the canvas too, but
                // reaches far past the 800 allowed here.
                EXPECT_TRUE(area.left() >= nearby.left() && area.right() <= nearby.right()
                    && area.top() >= nearby.top() && area.bottom() <= nearby.bottom());
            }
        }
    }
}

// Cutting a frame to the canvas must not shift what remains of it. Dashes are the sensitive part,
// since their pattern runs on along the outline and a changed starting point would move each dash.
TEST(PaintTest, HugeFramesShowTheirPartOnTheCanvasAsASmallOneWould)
{
    constexpr qint64 k9e18 = 9'000'000'000'000'000'000;
    // The top edge and the right edge of a hovered frame start their dashes where a frame of
    // the same width starts them, whatever its height.
    Renderer tall;
    tall.add(10, 10, 101, k9e18).selected = true;
    Renderer small;
    // At 1000 high the bottom edge is already below the image, so both frames show the same two
    // sides and top. Width 101 from column 10 puts the right side in column 110.
    small.add(10, 10, 101, 1000).selected = true;
    QImage huge;
    {
        Deadline deadline(std::chrono::seconds(60), "a hovered frame 9000000000000000000 high");
        huge = tall.render();
    }
    const QImage reference = small.render();
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(huge.pixel(x, 10), reference.pixel(x, 10)) << "top edge at " << x;
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(huge.pixel(110, y), reference.pixel(110, y)) << "right edge at " << y;
    EXPECT_EQ(huge.pixel(10, 10), kWhite);
    EXPECT_EQ(huge.pixel(60, 100), kBlack) << "nothing inside";

    // An active frame coming from far above the canvas shows its sides and its resize square
    // (at a height whose zoomed product is still exact).
    constexpr qint64 k45 = qint64(1) << 45;
    Renderer above;
    // The bottom edge falls at -2^45 + 2^45 + 150 - 1 = 149 and the right side at 20 + 120 - 1 =
    // 139. Times the zoom of 100 the height is about 3.5e15, below 2^53, up to which a double
    // holds whole numbers exactly.
    above.add(20, -k45, 120, k45 + 150).active = true;
    const QImage image = above.render();
    for (int y = 0; y < 150; ++y) {
        ASSERT_EQ(image.pixel(20, y), kWhite) << "left side at " << y;
        ASSERT_EQ(image.pixel(139, y), kWhite) << "right side at " << y;
    }
    EXPECT_EQ(image.pixel(80, 149), kWhite) << "the bottom edge";
    EXPECT_EQ(image.pixel(80, 150), kBlack);
    // The square is 12 wide and ends at the frame's right side, so it starts in column 139 - 11 =
    // 128.
    EXPECT_EQ(image.pixel(128, 142), kWhite) << "the resize square's left side";
    EXPECT_EQ(image.pixel(127, 142), kBlack);
    EXPECT_EQ(image.pixel(80, 0), kBlack) << "the top edge lies far above";
}

// The result is value times zoom over 100 with the fraction dropped: 25 at 75 is 18.75 and gives
// 18. For negative values this differs from rounding down: -5 at 50 is -2.5 and gives -2, not -3.
TEST(PaintTest, ScaledLengthsTruncateTowardZero)
{
    struct Case {
        qint64 value, zoom, scaled;
    };
    const Case cases[] = { { 25, 75, 18 }, { 33, 75, 24 }, { 33, 150, 49 }, { -5, 50, -2 }, { 15, 50, 7 },
        { 123, 100, 123 }, { 0, 33, 0 }, { 7, 0, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(QuorvelPaint::scaled(c.value, c.zoom), c.scaled) << c.value << " at " << c.zoom;
    // A product beyond the 64-bit range saturates instead of wrapping to the other sign.
    EXPECT_GT(QuorvelPaint::scaled(std::numeric_limits<qint64>::max() / 2, 400), 0);
    EXPECT_LT(QuorvelPaint::scaled(std::numeric_limits<qint64>::min() / 2, 400), 0);
}

// Left and width are scaled and truncated separately, and the right column follows from the two
// results. At zoom 75, left 25 gives 18 and width 33 gives 24, so the frame ends in column 18 + 24
// - 1 = 41. Scaling the far edge instead, 58 at 75, would give 43 and end the frame in column 42.
TEST(PaintTest, ActiveFrameOutlinesTheZoomedRectangle)
{
    // Width 33, top 20 and height 100: the outline's left and right columns.
    struct Case {
        qint64 zoom, left;
        int leftColumn, rightColumn, middleRow;
    };
    // The middle row is the scaled top plus half the scaled height, for example 15 + 37 at zoom
    // 75. It keeps the samples clear of the squares in the corners.
    const Case cases[] = {
        { 75, 25, 18, 18 + 24 - 1, 15 + 37 },
        { 150, 25, 37, 37 + 49 - 1, 30 + 75 },
        { 50, -5, -2, -2 + 16 - 1, 10 + 25 },
        { 100, 25, 25, 25 + 33 - 1, 20 + 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Renderer r;
        r.zoom = c.zoom;
        r.add(c.left, 20, 33, 100).active = true;
        const QImage image = r.render();
        // At zoom 50 the left side lies in column -2, outside the image, where no pixel can be
        // read. The right side at column 13 is still checked.
        if (c.leftColumn >= 0) {
            EXPECT_EQ(image.pixel(c.leftColumn, c.middleRow), kWhite);
            EXPECT_EQ(image.pixel(c.leftColumn - 1, c.middleRow), kBlack);
        }
        EXPECT_EQ(image.pixel(c.rightColumn, c.middleRow), kWhite);
        EXPECT_EQ(image.pixel(c.rightColumn + 1, c.middleRow), kBlack);
        EXPECT_EQ(image.pixel(c.rightColumn - 1, c.middleRow), kBlack);
    }
}

// Only the frame follows the zoom. The squares are handles for the pointer and keep a fixed number
// of pixels, measured from the frame's scaled corners.
TEST(PaintTest, MoveAndResizeSquaresKeepTheirSizeAtEveryZoom)
{
    for (qint64 zoom : { 100, 200 }) {
        SCOPED_TRACE(zoom);
        Renderer r;
        r.zoom = zoom;
        r.add(40, 30, 100, 80).active = true;
        // Large enough for zoom 200, where the frame ends at column 279 and row 219.
        const QImage image = r.render(320, 260);
        const int L = int(40 * zoom / 100), T = int(30 * zoom / 100);
        // The last column and row that belong to the frame. At zoom 100 they are 139 and 109.
        const int R = L + int(100 * zoom / 100) - 1, B = T + int(80 * zoom / 100) - 1;

        // Move square: 13 x 13 from the top-left corner, with a cross through its middle.
        EXPECT_EQ(image.pixel(L + 12, T + 3), kWhite); // its right side
        EXPECT_EQ(image.pixel(L + 13, T + 3), kBlack);
        EXPECT_EQ(image.pixel(L + 3, T + 12), kWhite); // its bottom side
        EXPECT_EQ(image.pixel(L + 3, T + 13), kBlack);
        // The middle of 13 pixels is offset 6. Row offset 5, checked below, has to stay empty
        // beside the cross, or the square would be filled.
        EXPECT_EQ(image.pixel(L + 3, T + 6), kWhite); // the cross
        EXPECT_EQ(image.pixel(L + 6, T + 3), kWhite);
        EXPECT_EQ(image.pixel(L + 3, T + 5), kBlack);

        // Resize square: 12 x 12 inside the bottom-right corner.
        EXPECT_EQ(image.pixel(R - 11, B - 4), kWhite); // its left side
        EXPECT_EQ(image.pixel(R - 12, B - 4), kBlack);
        EXPECT_EQ(image.pixel(R - 4, B - 11), kWhite); // its top side
        EXPECT_EQ(image.pixel(R - 4, B - 12), kBlack);
        EXPECT_EQ(image.pixel(R - 5, B - 5), kBlack); // hollow
    }
}

TEST(PaintTest, HoverFrameIsDashedThreeOnThreeOff)
{
    Renderer r;
    r.add(10, 10, 61, 31).selected = true;
    const QImage image = r.render();
    QString row;
    // Any colour other than pure black or white becomes "?", so a blurred or blended dash fails as
    // well as a misplaced one. Thirty pixels are five full periods, starting at the corner.
    for (int x = 10; x < 40; ++x)
        row += image.pixel(x, 10) == kWhite ? '#' : (image.pixel(x, 10) == kBlack ? '.' : '?');
    EXPECT_EQ(row, "###...###...###...###...###...");
    // Nothing inside the frame.
    EXPECT_EQ(image.pixel(30, 25), kBlack);
}

TEST(PaintTest, SelectedAndActiveDrawsSolidOverDashed)
{
    Renderer r;
    QVControl& c = r.add(10, 10, 61, 31);
    c.selected = true;
    c.active = true;
    const QImage image = r.render();
    // The range starts at 24 because the move square covers columns 10 to 22. Columns 25 to 27 are
    // a gap in the dashed frame, so white there has to come from the solid one.
    for (int x = 24; x < 60; ++x)
        ASSERT_EQ(image.pixel(x, 10), kWhite) << x;
}

// The fill covers the canvas and not the project's 50 by 40. An empty colour fills nothing and
// leaves the pixels at 0, where black would have given opaque pixels.
TEST(PaintTest, BackgroundColourFillsTheWholeArea)
{
    Renderer r;
    r.width = 50;
    r.height = 40;
    r.backcolor = QStringLiteral("&h00ffffff");
    const QImage white = r.render(120, 90);
    EXPECT_EQ(white.pixel(0, 0), kWhite);
    EXPECT_EQ(white.pixel(119, 89), kWhite); // beyond the project's own size

    r.backcolor.clear();
    const QImage none = r.render(120, 90);
    EXPECT_EQ(none.pixel(60, 45), 0u); // left as handed over
}

// A colour that cannot be read acts like an empty one for the background and does not end the
// paint: the control's left side in column 10 is still drawn.
TEST(PaintTest, BadBackgroundColourFillsNothingAndControlsAreDrawn)
{
    Renderer r;
    r.backcolor = QStringLiteral("red");
    r.add(10, 10, 50, 50).active = true;
    const QImage image = r.render();
    EXPECT_EQ(image.pixel(100, 100), 0u);
    EXPECT_EQ(image.pixel(10, 30), kWhite);
}

// In display mode a control is hidden by its flags only if both are off. If it has a time window,
// the day must be marked in a mask of exactly seven characters that starts with Sunday, and the
// minute of the day must lie strictly between start and stop. The editor ignores all of this.
TEST(PaintTest, DisplayModeVisibility)
{
    // 14 December 2026 is a Monday, 13 December a Sunday.
    struct Case {
        const char* what;
        QDateTime now;
        bool visible, enabled, windowed;
        const char* mask;
        qint64 start, stop;
        bool shown;
    };
    // Start and stop are minutes since midnight: 480 is 08:00 and 1020 is 17:00. Both ends are
    // excluded, and seconds do not count, so 16:59:59 is minute 1019 and inside. A window does not
    // run past midnight: 1320 to 120 shows nothing at 23:00, though 23:00 is minute 1380.
    const Case cases[] = {
        { "no window", at(2026, 12, 14, 3, 0), true, true, false, "", 0, 0, true },
        { "visible off, enabled on", at(2026, 12, 14, 3, 0), false, true, false, "", 0, 0, true },
        { "enabled off, visible on", at(2026, 12, 14, 3, 0), true, false, false, "", 0, 0, true },
        { "both off", at(2026, 12, 14, 3, 0), false, false, false, "", 0, 0, false },
        { "08:00 is before the window", at(2026, 12, 14, 8, 0), true, true, true, "1111111", 480, 1020,
            false },
        { "08:01 is inside", at(2026, 12, 14, 8, 1), true, true, true, "1111111", 480, 1020, true },
        { "16:59 is inside", at(2026, 12, 14, 16, 59, 59), true, true, true, "1111111", 480, 1020, true },
        { "17:00 is after", at(2026, 12, 14, 17, 0), true, true, true, "1111111", 480, 1020, false },
        { "start equals stop", at(2026, 12, 14, 0, 0), true, true, true, "1111111", 0, 0, false },
        { "start after stop", at(2026, 12, 14, 23, 0), true, true, true, "1111111", 1320, 120, false },
        { "empty mask", at(2026, 12, 14, 12, 0), true, true, true, "", 0, 1439, false },
        { "six characters", at(2026, 12, 14, 12, 0), true, true, true, "111111", 0, 1439, false },
        { "eight characters", at(2026, 12, 14, 12, 0), true, true, true, "11111111", 0, 1439, false },
        { "Sunday counts the first character", at(2026, 12, 13, 12, 0), true, true, true, "1000000", 0, 1439,
            true },
        { "Sunday ignores the others", at(2026, 12, 13, 12, 0), true, true, true, "0111111", 0, 1439, false },
        { "Monday is the second", at(2026, 12, 14, 12, 0), true, true, true, "0100000", 0, 1439, true },
        { "weekdays only, on Saturday", at(2026, 12, 19, 12, 0), true, true, true, "0111110", 0, 1439,
            false },
        { "weekdays only, on Friday", at(2026, 12, 18, 12, 0), true, true, true, "0111110", 0, 1439, true },
        { "hidden by both flags despite window", at(2026, 12, 14, 12, 0), false, false, true, "1111111", 0,
            1439, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool display : { true, false }) {
            CountingRenderer r(display);
            r.clock = Clock::stoppedAt(c.now);
            // The next minute, wrapping from 59 to 0, can't match the current one. With a match at
            // second zero the paint would call Update().
            r.random_15 = (c.now.time().minute() + 1) % 60; // no reload in this paint
            QVControl& control = r.add(10, 10, 50, 50);
            // The hover frame begins with a dash at its corner, so the single pixel at 10, 10
            // tells whether the control was drawn.
            control.selected = true;
            control.visible = c.visible;
            control.enabled = c.enabled;
            control.datetime_visible = c.windowed;
            control.datetime_day = QString::fromLatin1(c.mask);
            control.datetime_timestart = c.start;
            control.datetime_timestop = c.stop;
            const QImage image = r.render();
            // The editor draws every control.
            EXPECT_EQ(image.pixel(10, 10) == kWhite, display ? c.shown : true)
                << (display ? "display" : "editor");
        }
    }
}

// Refreshes are counted in paints, not in seconds: the clock stands still here and they still fall
// due. With a delay of 1 the count has to go past 60, so the 61st paint is due and the count
// starts again from 0.
TEST(PaintTest, RefreshFallsDueAfterDelayTimesSixtyPaints)
{
    const Clock clock = Clock::stoppedAt(at(2026, 12, 14, 10, 5, 30));
    CountingRenderer r(true);
    r.clock = clock;
    r.random_15 = 59;
    QVControl& one = r.add(0, 0, 10, 10);
    one.autorefresh = true;
    one.delay = 1;
    QVControl& every = r.add(0, 0, 10, 10);
    every.autorefresh = true;
    // With a delay of 0 the first count is already past the limit, so each paint is due.
    every.delay = 0;
    QVControl& hidden = r.add(0, 0, 10, 10);
    hidden.autorefresh = true;
    hidden.delay = 1;
    hidden.visible = false;
    hidden.enabled = false;
    // Without autorefresh a delay of 0 has no effect, so this control shows that the flag is
    // decisive.
    QVControl& off = r.add(0, 0, 10, 10);
    off.delay = 0;

    QList<int> due;
    for (int paint = 1; paint <= 125; ++paint) {
        r.render(20, 20);
        // The flag describes the paint just made and has to be read before the next one sets it
        // anew.
        if (one.do_refresh)
            due << paint;
        EXPECT_TRUE(every.do_refresh);
        EXPECT_EQ(hidden.do_refresh, one.do_refresh); // a hidden control counts too
        EXPECT_FALSE(off.do_refresh);
    }
    // The second cycle is 61 paints long as well, giving 122. The three paints from 123 to 125
    // leave the count at 3.
    EXPECT_EQ(due, QList<int>({ 61, 122 }));
    EXPECT_EQ(one.delay_refresh, 3);

    // The editor does not even count, so its counter stays at 0 and no refresh can build up there.
    CountingRenderer editor(false);
    editor.clock = clock;
    QVControl& e = editor.add(0, 0, 10, 10);
    e.autorefresh = true;
    for (int paint = 0; paint < 3; ++paint) {
        editor.render(20, 20);
        EXPECT_FALSE(e.do_refresh);
    }
    EXPECT_EQ(e.delay_refresh, 0);
}

// The hour plays no part, which is why 10:17:00 and 23:17:00 both reload. The rule keeps no memory
// of an earlier reload, so the number of reloads depends on how often a paint falls into that
// second.
TEST(PaintTest, HourlyReloadOnlyAtSecondZeroOfItsMinute)
{
    struct Case {
        QDateTime now;
        bool display;
        int reloads;
    };
    const Case cases[] = {
        { at(2026, 12, 14, 10, 17, 0), true, 1 },
        { at(2026, 12, 14, 23, 17, 0), true, 1 },
        { at(2026, 12, 14, 10, 17, 1), true, 0 },
        { at(2026, 12, 14, 10, 18, 0), true, 0 },
        { at(2026, 12, 14, 10, 17, 0), false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString() + (c.display ? " display" : " editor"));
        CountingRenderer r(c.display);
        r.clock = Clock::stoppedAt(c.now);
        r.random_15 = 17;
        r.render(20, 20);
        EXPECT_EQ(r.updates, c.reloads);
        r.render(20, 20); // a second paint within that second reloads again
        EXPECT_EQ(r.updates, 2 * c.reloads);
    }
}

// The minute is drawn at random for each renderer, so this samples 200 of them. A value outside 0
// to 59 would match no clock minute, and that display would never reload on its own.
TEST(PaintTest, RandomMinuteIsWithinTheHour)
{
    for (int i = 0; i < 200; ++i) {
        QuorvelPaint r(0, true, QuorvelPaint::Loading::None);
        ASSERT_GE(r.random_15, 0);
        ASSERT_LE(r.random_15, 59);
        EXPECT_EQ(r.zoom, 100);
        EXPECT_EQ(r.box_size, 12);
    }
}

// The text's width is fixed by the recorder, which makes the positions independent of the
// installed fonts. Centring takes the control's middle less half the text width, right alignment
// its right edge less the whole width, and the result is truncated to whole pixels. A text that is
// too wide is not pulled back: 10 + 100 - 130 gives -20.
TEST(PaintTest, TextIsPlacedByItsAlignment)
{
    // Scaled left 10, top 20, width 100; the text is 31 (or 130) pixels wide.
    struct Case {
        qint64 align;
        double textWidth;
        double x;
    };
    const Case cases[] = {
        { 0, 31, 10 }, // left
        { 1, 31, 44 }, // 10 + 50 - 15.5 = 44.5, truncated
        { 2, 31, 79 }, // 10 + 100 - 31
        { 2, 130, -20 }, // wider than the control: starts left of it
        { 3, 31, 0 }, // any other value: the canvas's left edge
        { -1, 31, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        Renderer r;
        QVControl& label = r.add(10, 20, 100, 30, QStringLiteral("label"));
        label.value = QStringLiteral("Hello");
        label.fontalign = c.align;
        label.fontsize = 12;
        label.fontcolor = QStringLiteral("&h00ffffff");
        RecordingGraphics g;
        g.fixedTextWidth = c.textWidth;
        r.Paint(g);
        ASSERT_EQ(g.texts.size(), 1);
        EXPECT_EQ(g.texts[0].text, "Hello");
        EXPECT_EQ(g.texts[0].x, c.x);
        EXPECT_EQ(g.texts[0].wrap, 100);
        // The baseline lies the whole block's height below the top.
        EXPECT_EQ(g.texts[0].y, 20 + std::trunc(g.TextHeight("Hello", 100)));
        EXPECT_EQ(g.texts[0].colour, QColor(Qt::white));
    }
}

// The size keeps the fraction that lengths lose: 15 at zoom 50 is 7.5 points, while the left
// position 15 becomes 7. The upper-case "LABEL" also shows that the kind is matched without regard
// to case.
TEST(PaintTest, FontSizeFollowsTheZoomWithItsFraction)
{
    struct Case {
        qint64 size, zoom;
        double points;
    };
    // 13 at 33 is 4.29, which has no exact binary form. The expected value goes through float
    // because the size is held in that precision, and a plain double would differ in the last
    // digits.
    const Case cases[]
        = { { 15, 50, 7.5 }, { 13, 33, double(float(4.29)) }, { 20, 100, 20 }, { 12, 200, 24 } };
    for (const Case& c : cases) {
        Renderer r;
        r.zoom = c.zoom;
        QVControl& label = r.add(15, 0, 100, 30, QStringLiteral("LABEL"));
        label.value = QStringLiteral("x");
        label.fontsize = c.size;
        RecordingGraphics g;
        r.Paint(g);
        ASSERT_EQ(g.texts.size(), 1);
        EXPECT_EQ(g.texts[0].fontSize, c.points) << c.size << " at " << c.zoom;
        if (c.zoom == 50) {
            EXPECT_EQ(g.texts[0].x, 7); // the rectangle is truncated, the font size is not
        }
    }
}

TEST(PaintTest, TextOfEachKind)
{
    const Clock clock = Clock::stoppedAt(at(2026, 12, 14, 17, 5, 9));
    struct Case {
        const char* type;
        const char* value;
        const char* name;
        const char* prefix;
        const char* sufix;
        const char* drawn; // nullptr: nothing drawn
    };
    // No document is expected from this address. The text is recorded in the very paint that
    // starts the request, so the cases show a control that is still without its value.
    const QString nowhere = QStringLiteral("http://127.0.0.1:1/document.json");
    const Case cases[] = {
        { "label", "Welcome", "Label1", "", "", "Welcome" },
        { "label", "", "Label1", "", "", "Label1" },
        { "label", "", "", "", "", nullptr },
        { "datetime", "none-short", "", "", "", "5:05\u202fPM" },
        { "datetime", "none-none", "", "", "", nullptr },
        { "DateTime", "short-none", "", "", "", "12/14/26" },
        { "jsondata", "", "", "", "", "jsondata" },
        { "jsondata", "", "", "T: ", "", "T: " },
        { "jsondata", "", "", "", " C", " C" },
        { "weathercondition", "", "", "", "", nullptr },
        { "weathercondition", "", "", "(", ")", "()" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        Renderer r;
        r.clock = clock;
        QVControl& control = r.add(0, 0, 150, 30, QString::fromUtf8(c.type));
        control.value = QString::fromUtf8(c.value);
        if (control.type == "jsondata")
            control.value = nowhere;
        control.name = QString::fromUtf8(c.name);
        control.prefix = QString::fromUtf8(c.prefix);
        control.sufix = QString::fromUtf8(c.sufix);
        RecordingGraphics g;
        r.Paint(g);
        // An empty result must not reach the graphics object at all, not even as an empty text.
        if (!c.drawn) {
            EXPECT_TRUE(g.texts.isEmpty());
            continue;
        }
        ASSERT_EQ(g.texts.size(), 1);
        EXPECT_EQ(g.texts[0].text, QString::fromUtf8(c.drawn));
    }
}

// The date/time controls of one paint show one moment, however the clock moves while the paint
// goes on; the next paint shows the clock's new reading.
TEST(PaintTest, TheDateTimeControlsOfAPaintShowOneMoment)
{
    Renderer r;
    // A clock that moves on a second every time it is read.
    auto reads = std::make_shared<int>(0);
    // The counter is shared, so copies of the clock go on from the same reading. Each further read
    // within a paint would show up as a later second.
    r.clock = Clock([reads] { return at(2026, 12, 14, 17, 5, 9).addSecs((*reads)++); });
    for (int i = 0; i < 4; ++i)
        r.add(0, 40 * i, 150, 30, QStringLiteral("datetime")).value = QStringLiteral("none-medium");
    // This one shows a date as well. Only its beginning is compared, which needs no exact form of
    // the time after it.
    r.add(0, 200, 150, 30, QStringLiteral("datetime")).value = QStringLiteral("short-medium");
    RecordingGraphics first;
    r.Paint(first);
    ASSERT_EQ(first.texts.size(), 5);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(first.texts[i].text, first.texts[0].text) << "control " << i;
    EXPECT_TRUE(first.texts[4].text.startsWith(QStringLiteral("12/14/26 ")));
    RecordingGraphics second;
    // The first reading must not be kept beyond its paint, or the displayed time would stand
    // still.
    r.Paint(second);
    ASSERT_EQ(second.texts.size(), 5);
    EXPECT_NE(second.texts[0].text, first.texts[0].text);
}

// The drawing colour stays in force from one control to the next. A font colour that is empty or
// lacks the "&h" form does not change it, so both controls after the red one come out red, until
// the fourth sets green.
TEST(PaintTest, BadFontColourDrawsInTheCurrentColourAndGoesOn)
{
    Renderer r;
    QVControl& red = r.add(0, 0, 100, 20, QStringLiteral("label"));
    red.value = QStringLiteral("red");
    red.fontcolor = QStringLiteral("&h00ff0000");
    QVControl& bad = r.add(0, 30, 100, 20, QStringLiteral("label"));
    bad.value = QStringLiteral("bad");
    bad.fontcolor = QStringLiteral("ff0000");
    QVControl& empty = r.add(0, 60, 100, 20, QStringLiteral("label"));
    empty.value = QStringLiteral("empty");
    QVControl& after = r.add(0, 90, 100, 20, QStringLiteral("label"));
    after.value = QStringLiteral("after");
    after.fontcolor = QStringLiteral("&h0000ff00");
    r.add(120, 0, 40, 40).active = true;

    RecordingGraphics g;
    r.Paint(g);
    ASSERT_EQ(g.texts.size(), 4);
    EXPECT_EQ(g.texts[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(g.texts[1].colour, QColor(255, 0, 0));
    EXPECT_EQ(g.texts[2].colour, QColor(255, 0, 0));
    EXPECT_EQ(g.texts[3].colour, QColor(0, 255, 0));
    EXPECT_EQ(g.image().pixel(120, 20), kWhite); // the last control's frame
}

// Controls are painted in list order. The sampled pixel belongs to the first control's left side,
// and the later picture covers it. It lies at row 30, outside the picture's own 10 by 10, so the
// picture has been scaled to its control.
TEST(PaintTest, LaterControlsCoverEarlierOnes)
{
    Renderer r;
    r.add(10, 10, 40, 40).active = true;
    QVControl& cover = r.add(0, 0, 100, 100, QStringLiteral("picturefile"));
    QImage blue(10, 10, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    cover.image = blue;
    const QImage image = r.render();
    EXPECT_EQ(image.pixel(10, 30), QColor(0, 0, 255).rgba());
}

namespace {

// A paint onto an image in the form a window's canvas is painted in.
QImage onCanvas(QuorvelPaint& r, int width = 200, int height = 200)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Graphics g(painter);
    g.setCautionIcon(Canvas::cautionIcon());
    r.Paint(g);
    // Painting has to end before the image is returned, while the graphics object still refers to
    // the painter.
    painter.end();
    return image;
}

// A canvas of every kind at two zooms: texts in three alignments, pictures stretched and fitted.
Renderer& everyKindTwice(Renderer& r)
{
    addEveryKind(r, 10, 10, 90, 60);
    addEveryKind(r, 120, 80, 70, 45);
    // Nine kinds are added twice, so a kind's two controls have an even and an odd index and
    // exactly one of them is hovered. The period of 5 gives some controls both frames and some
    // only the solid one.
    for (qsizetype i = 0; i < r.liste.size(); ++i) {
        r.liste[i]->fontalign = i % 3;
        r.liste[i]->selected = i % 2 == 0;
        r.liste[i]->active = i % 5 == 0;
    }
    return r;
}

} // namespace

// The first paint keeps its text layouts, scaled pictures and zone data, and the second has to
// give the same pixels from them. The clock must stand still for this, as a new minute would
// change the date/time text and call for a new layout.
TEST(PaintTest, ASecondPaintDrawsTheFirstOneAgainFromWhatItKept)
{
    for (const qint64 zoom : { 100, 150, 75 }) {
        SCOPED_TRACE(zoom);
        Renderer r;
        r.clock = Clock::stoppedAt(at(2026, 12, 14, 17, 5, 9));
        everyKindTwice(r).zoom = zoom;
        // At zoom 150 the second group reaches column 285 and row 187, so this size holds all
        // controls at each zoom.
        const QImage first = onCanvas(r, 300, 250);

        // These counters belong to the classes and not to one renderer, and earlier paints have
        // raised them already. Only the difference across the second paint has a meaning.
        const quint64 layouts = Graphics::layoutsMade();
        const quint64 pictures = Graphics::picturesScaled();
        const quint64 zones = DateTimeFormat::zoneLookups();
        const QImage second = onCanvas(r, 300, 250);
        EXPECT_EQ(second, first);
        EXPECT_EQ(Graphics::layoutsMade(), layouts) << "no text laid out again";
        EXPECT_EQ(Graphics::picturesScaled(), pictures) << "no picture scaled again";
        // Its name once, and once the offset of the paint's moment.
        EXPECT_EQ(DateTimeFormat::zoneLookups(), zones + 2) << "the time zone looked up once a paint";
    }
}

// Each change must throw away what it makes stale and nothing more: new pixels or a new picture
// size call for scaling, new text, font or wrap width for a layout, and the zoom for both. Keeping
// too much would show old content, and dropping too much would repeat work with each paint.
TEST(PaintTest, AChangedPictureSizeOrTextIsDrawnAnew)
{
    Renderer r;
    r.clock = Clock::stoppedAt(at(2026, 12, 14, 17, 5, 9));
    QVControl& picture = r.add(10, 10, 60, 40, QStringLiteral("picturefile"));
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    picture.image = blue;
    QVControl& label = r.add(10, 100, 120, 50, QStringLiteral("label"));
    label.value = QStringLiteral("Platform 9");
    label.fontsize = 14;
    label.fontcolor = QStringLiteral("&h00ffffff");
    QImage last = onCanvas(r);

    // The changes add up, so the order of the cases matters: green stays from the second case to
    // the end. Column 85 lies outside the first width of 60, which ends at 69, and inside after
    // widening to 90. At zoom 50 the picture covers columns 5 to 49 and rows 5 to 24, so the
    // sample moves to 40, 20.
    const struct {
        const char* what;
        std::function<void()> change;
        bool scales, laysOut;
        QPoint at;
        QRgb colour;
    } cases[] = {
        // A picture never changes once made: its pixels are changed in a copy that replaces it.
        { "picture's pixels changed",
            [&] {
                QImage changed = picture.image.toImage();
                changed.fill(QColor(255, 0, 0));
                picture.image = changed;
            },
            true, false, { 40, 30 }, QColor(255, 0, 0).rgba() },
        { "picture replaced",
            [&] {
                QImage green(64, 48, QImage::Format_RGB32);
                green.fill(QColor(0, 255, 0));
                picture.image = green;
            },
            true, false, { 40, 30 }, QColor(0, 255, 0).rgba() },
        { "control widened", [&] { picture.width = 90; }, true, false, { 85, 30 }, QColor(0, 255, 0).rgba() },
        { "zoom changed", [&] { r.zoom = 50; }, true, true, { 40, 20 }, QColor(0, 255, 0).rgba() },
        { "text changed", [&] { label.value = QStringLiteral("Platform 10"); }, false, true, { 40, 20 },
            QColor(0, 255, 0).rgba() },
        { "font changed", [&] { label.fontbold = true; }, false, true, { 40, 20 }, QColor(0, 255, 0).rgba() },
        { "wrap width changed", [&] { label.width = 30; }, false, true, { 40, 20 },
            QColor(0, 255, 0).rgba() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const quint64 layouts = Graphics::layoutsMade();
        const quint64 pictures = Graphics::picturesScaled();
        c.change();
        const QImage drawn = onCanvas(r);
        // Each drawing is compared with the one before it and not with the first, because a change
        // that had no visible effect would otherwise hide behind the earlier ones.
        EXPECT_NE(drawn, last);
        EXPECT_EQ(drawn.pixel(c.at), c.colour);
        EXPECT_EQ(Graphics::picturesScaled() > pictures, c.scales);
        EXPECT_EQ(Graphics::layoutsMade() > layouts, c.laysOut);
        last = drawn;
    }
}

// The extent is the area a control's last paint reported for itself. If it were too small, pixels
// outside it would be missed by whoever redraws just that area. The controls are chosen to go
// beyond their rectangles with overflowing text, an icon and squares.
TEST(PaintTest, EachControlsExtentHoldsEverythingItDrew)
{
    const Clock clock = Clock::stoppedAt(at(2026, 12, 14, 17, 5, 9));
    Renderer all;
    all.clock = clock;
    everyKindTwice(all);
    // A long text in a narrow control runs below it, and past its left edge when right-aligned.
    for (const qint64 align : { 0, 1, 2 }) {
        QVControl& overflowing = all.add(150, 20, 30, 10, QStringLiteral("label"));
        overflowing.value = QStringLiteral("A departure board that does not fit");
        overflowing.fontsize = 18;
        overflowing.fontitalic = true;
        overflowing.fontunderline = true;
        overflowing.fontcolor = QStringLiteral("&h00ffffff");
        overflowing.fontalign = align;
    }
    // Marked as asked for but without a picture, this control draws the caution icon. At 5 by 5 it
    // is also smaller than its own move square.
    all.add(200, 200, 5, 5, QStringLiteral("pictureurl")).image_check = true; // the caution icon
    all.liste.last()->active = true;

    for (const QVControlRef& record : all.liste) {
        SCOPED_TRACE(record->type.toStdString() + " align " + std::to_string(record->fontalign));
        // Each record is painted alone, so that a pixel can belong to nothing else. This has to be
        // the plain TestRenderer: the black background of the Renderer above would make each pixel
        // opaque and defeat the alpha test below.
        TestRenderer alone;
        alone.clock = clock;
        alone.liste.append(record);
        // A zoom other than 100 shows whether the extent is given in canvas pixels and not in the
        // control's own units.
        alone.zoom = 120;
        const QImage drawn = alone.render(320, 300);
        // Empty for a control of no kind that is neither hovered nor active: it draws nothing.
        const QRect extent = alone.lastExtent(*record).toAlignedRect();
        // Even a faint pixel at the edge of a smoothed letter counts, since anything with an alpha
        // above 0 was drawn. The extent was widened to whole pixels above so that such partly
        // covered ones lie inside.
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) != 0) {
                    ASSERT_TRUE(extent.contains(x, y)) << "drawn at " << x << ", " << y;
                }
            }
        }
        // Measuring without painting has to agree exactly with what the paint reported, for the
        // empty extent as well.
        EXPECT_EQ(alone.extentNow(*record, drawn), alone.lastExtent(*record)) << "measured as painted";
    }
}
