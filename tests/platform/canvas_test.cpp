#include "canvas.h"

#include "graphics.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A canvas whose mouse handlers write what they get into one log, and whose press handler
// answers `follow`.
class RecordingCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas.resize(200, 150);
        canvas.onMouseDown = [this](int x, int y) {
            log << QStringLiteral("down %1,%2").arg(x).arg(y);
            return follow;
        };
        canvas.onMouseMove = [this](int x, int y) { log << QStringLiteral("move %1,%2").arg(x).arg(y); };
        canvas.onMouseDrag = [this](int x, int y) { log << QStringLiteral("drag %1,%2").arg(x).arg(y); };
        canvas.onMouseUp = [this](int x, int y) { log << QStringLiteral("up %1,%2").arg(x).arg(y); };
        canvas.onDoubleClick = [this](int x, int y) { log << QStringLiteral("double %1,%2").arg(x).arg(y); };
    }

    // Delivers one mouse event as the window system hands it to a widget.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), canvas.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void doubleClick(QPoint at) { send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void moveHeld(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void moveFree(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }

    Canvas canvas;
    bool follow = true;
    QStringList log;
};

TEST_F(RecordingCanvas, PressFollowedByDragsAndReleaseOnlyWhenTheHandlerSaysSo)
{
    struct Case {
        bool follow;
        QStringList expected;
    };
    const Case cases[] = {
        { true, { "down 10,20", "drag 15,25", "drag 30,40", "up 31,41", "move 50,60" } },
        // Not followed: neither the drags nor the release arrive, nor are the held moves plain moves.
        { false, { "down 10,20", "move 50,60" } },
    };
    for (const Case& c : cases) {
        follow = c.follow;
        log.clear();
        press({ 10, 20 });
        moveHeld({ 15, 25 });
        moveHeld({ 30, 40 });
        release({ 31, 41 });
        moveFree({ 50, 60 });
        EXPECT_EQ(log, c.expected) << "press answered " << c.follow;
    }
}

TEST_F(RecordingCanvas, MovesWithoutAButtonGoToMouseMoveOnly)
{
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_TRUE(canvas.hasMouseTracking()) << "moves without a button must reach the canvas";
    moveFree({ 1, 2 });
    moveFree({ 199, 149 });
    EXPECT_EQ(log, QStringList({ "move 1,2", "move 199,149" }));
}

TEST_F(RecordingCanvas, DoubleClickComesAfterTheReleaseOfItsSecondPress)
{
    struct Case {
        bool follow;
        QStringList expected;
    };
    const Case cases[] = {
        { true, { "down 5,6", "up 5,6", "down 5,6", "up 7,8", "double 5,6" } },
        { false, { "down 5,6", "down 5,6", "double 5,6" } },
    };
    for (const Case& c : cases) {
        follow = c.follow;
        log.clear();
        press({ 5, 6 });
        release({ 5, 6 });
        doubleClick({ 5, 6 });
        release({ 7, 8 });
        EXPECT_EQ(log, c.expected) << "press answered " << c.follow;
    }
    // The double click is over: the next press starts afresh.
    follow = true;
    log.clear();
    press({ 1, 1 });
    release({ 1, 1 });
    EXPECT_EQ(log, QStringList({ "down 1,1", "up 1,1" }));
}

TEST_F(RecordingCanvas, AReleaseTakenByAnotherWindowEndsThePress)
{
    // The press handler opened a modal window that took the release: the next move has no
    // button held, and is a plain move again; the next press starts a new drag.
    press({ 10, 10 });
    moveFree({ 12, 12 });
    press({ 20, 20 });
    moveHeld({ 22, 22 });
    release({ 22, 22 });
    EXPECT_EQ(log, QStringList({ "down 10,10", "move 12,12", "down 20,20", "drag 22,22", "up 22,22" }));
}

TEST_F(RecordingCanvas, ASecondButtonDuringAPressBelongsToThatPress)
{
    press({ 10, 10 });
    send(QEvent::MouseButtonPress, { 11, 11 }, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseButtonRelease, { 12, 12 }, Qt::RightButton, Qt::LeftButton);
    moveHeld({ 13, 13 });
    release({ 14, 14 });
    EXPECT_EQ(log, QStringList({ "down 10,10", "drag 13,13", "up 14,14" }));
}

TEST_F(RecordingCanvas, HandlersMayBeUnsetAndTheCanvasMayGoInOne)
{
    Canvas bare;
    QMouseEvent pressEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bare, &pressEvent);
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bare, &releaseEvent);

    // A release handler that destroys the canvas: the double click handler is not reached.
    auto* doomed = new Canvas;
    int doubles = 0;
    doomed->onMouseDown = [](int, int) { return true; };
    doomed->onMouseUp = [&doomed](int, int) {
        delete doomed;
        doomed = nullptr;
    };
    doomed->onDoubleClick = [&doubles](int, int) { ++doubles; };
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(doomed, &dbl);
    QApplication::sendEvent(doomed, &releaseEvent);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(doubles, 0);
}

TEST(Canvas, TakesNoFocusHasNoCursorAndNoBackground)
{
    QWidget window;
    auto* field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    auto* canvas = new Canvas(&window);
    canvas->setGeometry(0, 0, 50, 50);
    window.setCursor(Qt::PointingHandCursor);
    EXPECT_EQ(canvas->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor) << "the window's cursor shows through";
    EXPECT_FALSE(canvas->autoFillBackground());
}

TEST(Canvas, PaintsThroughTheHandlerPixelExactOverWhatLiesBehind)
{
    QWidget back;
    back.resize(40, 30);
    back.setAutoFillBackground(true);
    QPalette palette = back.palette();
    palette.setColor(QPalette::Window, Qt::red);
    back.setPalette(palette);
    auto* canvas = new Canvas(&back);
    canvas->setGeometry(0, 0, 40, 30);

    int paints = 0;
    canvas->onPaint = [&paints](Graphics& g) {
        ++paints;
        EXPECT_EQ(g.Width(), 40);
        EXPECT_EQ(g.Height(), 30);
        g.SetDrawingColor(Qt::blue);
        g.DrawRectangle(2, 2, 10, 8);
        g.DrawLine(20, 0, 39, 19);
    };
    const QImage image = back.grab().toImage();
    EXPECT_GE(paints, 1);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red)) << "nothing drawn there: the parent shows";
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red)) << "inside the frame";
    // The frame covers exactly 10 x 8 pixels, without blending into its neighbours.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(11, 9), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(12, 9), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(11, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(1, 2), QColor(Qt::red));
    // A diagonal line is drawn without antialiasing: every pixel is either blue or red.
    for (int x = 20; x < 40; ++x) {
        for (int y = 0; y < 21; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            EXPECT_TRUE(pixel == QColor(Qt::blue) || pixel == QColor(Qt::red)) << x << "," << y;
        }
    }
    EXPECT_EQ(image.pixelColor(30, 10), QColor(Qt::blue));

    // Refresh asks for a new paint.
    back.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&back));
    const int before = paints;
    canvas->Refresh();
    for (int wait = 0; wait < 200 && paints == before; ++wait)
        QTest::qWait(10);
    EXPECT_GT(paints, before);
}

// The drawing context of a canvas's paint has the style's warning icon to draw: the one picture
// of the icon that every canvas and preview shows.
TEST(Canvas, ItsPaintsDrawTheStylesCautionIcon)
{
    const QImage& icon = Canvas::cautionIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(Graphics::kCautionIconSize, Graphics::kCautionIconSize));
    EXPECT_EQ(&Canvas::cautionIcon(), &icon) << "made once";

    QWidget back;
    back.resize(60, 50);
    back.setAutoFillBackground(true);
    QPalette palette = back.palette();
    palette.setColor(QPalette::Window, Qt::red);
    back.setPalette(palette);
    auto* canvas = new Canvas(&back);
    canvas->setGeometry(0, 0, 60, 50);
    canvas->onPaint = [](Graphics& g) { g.DrawCautionIcon(10, 6); };
    const QImage shown = back.grab().toImage();

    QImage expected(shown.size(), shown.format());
    expected.fill(Qt::red);
    {
        QPainter painter(&expected);
        painter.drawImage(QPointF(10, 6), icon);
    }
    EXPECT_EQ(shown, expected);
    QImage blank(shown.size(), shown.format());
    blank.fill(Qt::red);
    EXPECT_NE(shown, blank) << "the icon shows";
}

// A refresh of a part repaints that part alone, through a painter clipped to it, so that the
// drawing can pass over what lies outside; an empty part repaints nothing.
TEST(Canvas, ARefreshOfAPartPaintsThatPartThroughAClippedPainter)
{
    Canvas canvas;
    canvas.resize(200, 150);
    int paints = 0;
    QRectF clip;
    canvas.onPaint = [&](Graphics& g) {
        ++paints;
        clip = g.painter().hasClipping() ? g.painter().clipBoundingRect() : QRectF(canvas.rect());
    };
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    const auto settle = [&paints] {
        const int before = paints;
        for (int wait = 0; wait < 20; ++wait)
            QTest::qWait(10);
        return paints > before;
    };
    settle();

    canvas.Refresh(QRegion());
    EXPECT_TRUE(canvas.pendingRefresh().isEmpty());
    EXPECT_FALSE(settle()) << "an empty part repaints nothing";

    canvas.Refresh(QRegion(30, 40, 20, 10));
    canvas.Refresh(QRegion(180, 140, 50, 50)); // reaches past the canvas
    EXPECT_EQ(canvas.pendingRefresh(), QRegion(30, 40, 20, 10) + QRegion(180, 140, 20, 10));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(canvas.pendingRefresh().isEmpty());
    EXPECT_EQ(clip, QRectF(30, 40, 170, 110)) << "the painter keeps to the parts asked for";

    canvas.Refresh();
    EXPECT_EQ(canvas.pendingRefresh(), QRegion(canvas.rect()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(clip, QRectF(canvas.rect()));
}

} // namespace
