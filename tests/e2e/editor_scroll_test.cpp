// The editor on a 1600 x 900 screen: a zoomed or enlarged project never takes the window past the
// screen's available area; the canvas scrolls instead, and the mouse edits the project at every
// scroll position as it does without scrolling.

#include "dialogdriver.h"
#include "editorwindowfixture.h"
#include "marloxlistbox.h"
#include "projects.h"
#include "w_updatescreen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

using standin::Projects;

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class EditorScrollTest : public EditorWindowFixture {
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1600, 900))
            << "these tests run on the 1600 x 900 test screen (under CTest)";
        addProject(QStringLiteral("Hall"), 1024, 768, QStringLiteral("&h00000000"));
        auto& store = server().store();
        // One control near the project's top-left corner, one near its bottom-right corner.
        Projects::addControl(store, id,
            { { "name", "Near" }, { "type", "label" }, { "left", 100 }, { "top", 100 }, { "width", 200 },
                { "height", 100 } });
        Projects::addControl(store, id,
            { { "name", "Far" }, { "type", "label" }, { "left", 1500 }, { "top", 850 }, { "width", 300 },
                { "height", 150 } });
        Projects::addScreen(store, QStringLiteral("WALL-1"), QStringLiteral("Wall"), id, 1920, 1080);
        openWindow();
        ASSERT_NE(window->qv, nullptr);
        ASSERT_EQ(window->qv->liste.size(), 2);
    }

    void TearDown() override
    {
        if (window && window->qv)
            window->qv->modified = false;
        EditorWindowFixture::TearDown();
    }

    // What scrolls the canvas; none in a window that cannot scroll it.
    QScrollArea* canvasArea() const { return window->findChild<QScrollArea*>(QStringLiteral("canvasArea")); }

    // "Set width & height to project" in the screen-options dialog of the project's screen.
    void setSizeFromScreen()
    {
        window->lb_screen()->RowTag = QStringLiteral("WALL-1");
        DialogDriver driver([](QDialog* dialog) {
            auto* options = qobject_cast<W_UpdateScreen*>(dialog);
            ASSERT_NE(options, nullptr);
            options->pb_close1()->click();
            options->pb_ok()->click();
        });
        window->lb_screen_DoubleClick();
        ASSERT_EQ(driver.shown, QStringList { "W_UpdateScreen" });
    }

    void expectWithinTheScreen()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().size() != window->size(), 30000);
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(QRect(0, 0, 1600, 900).contains(frame)) << "frame " << text(frame);
    }

    // Sends a mouse event to the widget that the user sees at `inWindow`, the canvas, as the
    // window system would; `at` is then where the canvas got it.
    void send(QEvent::Type type, QPoint inWindow, Qt::MouseButtons held)
    {
        QWidget* under = window->childAt(inWindow);
        ASSERT_EQ(under, window->c_visu()) << "not on the canvas at " << inWindow.x() << "," << inWindow.y();
        const QPoint at = under->mapFrom(window.get(), inWindow);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), under->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(under, &event);
    }

    // Where the user sees canvas point `p` in the window at the present scroll position.
    QPoint inWindow(QPoint p) const
    {
        QScrollArea* area = canvasArea();
        const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        return area->viewport()->mapTo(window.get(), p - scrolled);
    }

    // Presses at canvas point `from`, drags to `to` in two steps, and releases, after the pointer
    // has come to `from` with no button held.
    void dragOnCanvas(QPoint from, QPoint to)
    {
        send(QEvent::MouseMove, inWindow(from), Qt::NoButton);
        send(QEvent::MouseButtonPress, inWindow(from), Qt::LeftButton);
        send(QEvent::MouseMove, inWindow(from + QPoint(1, 1)), Qt::LeftButton);
        send(QEvent::MouseMove, inWindow(to), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, inWindow(to), Qt::NoButton);
    }
};

} // namespace

TEST_F(EditorScrollTest, TheWindowStaysWithinTheScreenAndTheCanvasScrolls)
{
    struct Case {
        const char* name;
        std::function<void()> step;
        QSize canvas; // the zoomed project
    };
    const Case cases[] = {
        { "the screen's size set to the project", [this] { setSizeFromScreen(); },
            { int(1920 * window->qv->zoom / 100), int(1080 * window->qv->zoom / 100) } },
        { "at zoom 100", [this] { window->s_zoom()->setValue(100); }, { 1920, 1080 } },
        { "at zoom 150", [this] { window->s_zoom()->setValue(150); }, { 2880, 1620 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        EXPECT_EQ(window->c_visu()->size(), c.canvas) << "the canvas keeps the zoomed project's size";
        EXPECT_EQ(window->Width(), c.canvas.width() + 260);
        expectWithinTheScreen();
        QScrollArea* area = canvasArea();
        ASSERT_NE(area, nullptr);
        // The area shows or hides its scroll bars from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(area->horizontalScrollBar()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(area->verticalScrollBar()->isVisible(), 30000);
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), c.canvas.width() - area->viewport()->width());
        EXPECT_EQ(area->verticalScrollBar()->maximum(), c.canvas.height() - area->viewport()->height());
        // The side panel keeps its place and stays whole on the screen.
        EXPECT_EQ(window->tb_menu()->mapTo(window.get(), QPoint(0, 0)).x(), 12);
        EXPECT_TRUE(
            window->rect().contains(QRect(window->pb_screen_delete()->mapTo(window.get(), QPoint(0, 0)),
                window->pb_screen_delete()->size())));
    }

    // The wheel: the canvas leaves it to the area around it (the window system hands an event
    // that a widget does not take to its parent), which scrolls.
    QScrollBar* vertical = canvasArea()->verticalScrollBar();
    vertical->setValue(0);
    const QPoint over(100, 100);
    const auto wheel = [&over](QWidget* to) {
        QWheelEvent event(QPointF(over), to->mapToGlobal(QPointF(over)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(to, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(window->c_visu()));
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_TRUE(wheel(canvasArea()->viewport()));
    EXPECT_GT(vertical->value(), 0);
}

TEST_F(EditorScrollTest, TheMouseHitsMovesAndResizesAtEveryScrollPosition)
{
    setSizeFromScreen();
    window->s_zoom()->setValue(100);
    expectWithinTheScreen();
    QScrollArea* area = canvasArea();
    ASSERT_NE(area, nullptr);
    const int maxX = area->horizontalScrollBar()->maximum(), maxY = area->verticalScrollBar()->maximum();
    ASSERT_GT(maxX, 0);
    ASSERT_GT(maxY, 0);

    enum Action { Hit, Move, Resize };
    struct Case {
        const char* name;
        QPoint scroll;
        int control; // index in the project's list
        Action action;
        QPoint by; // the drag, in canvas pixels
    };
    const Case cases[] = {
        { "near control, not scrolled", { 0, 0 }, 0, Hit, {} },
        { "near control moved, not scrolled", { 0, 0 }, 0, Move, { 40, 30 } },
        { "near control resized, scrolled a little", { 60, 50 }, 0, Resize, { 30, 20 } },
        { "far control, scrolled to the end", { maxX, maxY }, 1, Hit, {} },
        { "far control moved, scrolled to the end", { maxX, maxY }, 1, Move, { -50, -40 } },
        { "far control resized, scrolled to the end", { maxX, maxY }, 1, Resize, { -60, -30 } },
        { "near control, scrolled half-way down", { 0, std::min(maxY, 60) }, 0, Move, { 20, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area->horizontalScrollBar()->setValue(c.scroll.x());
        area->verticalScrollBar()->setValue(c.scroll.y());
        ASSERT_EQ(QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()), c.scroll);
        QVControl& target = *window->qv->liste.at(c.control);
        const QRect before(int(target.left), int(target.top), int(target.width), int(target.height));
        const int other = 1 - c.control;

        switch (c.action) {
        case Hit: {
            const QPoint middle = before.center();
            send(QEvent::MouseButtonPress, inWindow(middle), Qt::LeftButton);
            send(QEvent::MouseButtonRelease, inWindow(middle), Qt::NoButton);
            EXPECT_EQ(
                before, QRect(int(target.left), int(target.top), int(target.width), int(target.height)));
            break;
        }
        case Move:
            dragOnCanvas(before.topLeft() + QPoint(3, 3), before.topLeft() + QPoint(3, 3) + c.by);
            EXPECT_EQ(target.left, before.left() + c.by.x());
            EXPECT_EQ(target.top, before.top() + c.by.y());
            EXPECT_EQ(target.width, before.width());
            EXPECT_EQ(target.height, before.height());
            break;
        case Resize: {
            const QPoint corner(before.left() + before.width() - 3, before.top() + before.height() - 3);
            dragOnCanvas(corner, corner + c.by);
            EXPECT_EQ(target.left, before.left());
            EXPECT_EQ(target.top, before.top());
            EXPECT_NEAR(target.width, before.width() + c.by.x(), 1);
            EXPECT_NEAR(target.height, before.height() + c.by.y(), 1);
            break;
        }
        }
        // The press landed on this control, and on no other.
        EXPECT_TRUE(target.active);
        EXPECT_FALSE(window->qv->liste.at(other)->active);
        EXPECT_EQ(window->tf_control_name()->text(), target.name);
        EXPECT_EQ(window->tb_menu()->currentIndex(), 2);
        EXPECT_FALSE(window->qv->drag);
    }
}
