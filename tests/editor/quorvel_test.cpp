// The editor object: opening, lists, hit tests, hover and cursor, moving and resizing with
// snapping, the Inspector and project fields, the grid, adding and removing.

#include "canvas.h"
#include "clock.h"
#include "editorfixture.h"
#include "graphics.h"
#include "marloxlistbox.h"
#include "projects.h"
#include "recordinggraphics.h"
#include "w_load.h"
#include "w_more.h"
#include "w_updatescreen.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>

using standin::Projects;

namespace {

// Reads the window's widgets back as plain strings and flags, so a test can compare the whole
// Inspector or a whole list in one expectation. A control whose record changes but whose fields
// are not refreshed therefore fails as well.
class QuorvelTest : public EditorFixture {
protected:
    // The Inspector's five fields, in the window's order of the record.
    QStringList inspector() const
    {
        // The expected lists in the tests rely on this order: name, left, top, width, height. Left
        // comes before top here, so {"top one", "100", "100", "50", "40"} ends in width 50 and
        // height 40.
        return { window->tf_control_name()->text(), window->tf_control_left()->text(),
            window->tf_control_top()->text(), window->tf_control_width()->text(),
            window->tf_control_height()->text() };
    }
    // True when all eight widgets are enabled. It is not the negation of inspectorDisabled(): a
    // panel with just some widgets enabled makes both return false, so each test asserts the state
    // it expects rather than the absence of the other.
    bool inspectorEnabled() const
    {
        return window->tf_control_name()->isEnabled() && window->tf_control_top()->isEnabled()
            && window->tf_control_left()->isEnabled() && window->tf_control_width()->isEnabled()
            && window->tf_control_height()->isEnabled() && window->pb_control_more()->isEnabled()
            && window->pb_control_update()->isEnabled() && window->pb_control_delete()->isEnabled();
    }
    bool inspectorDisabled() const
    {
        return !window->tf_control_name()->isEnabled() && !window->tf_control_top()->isEnabled()
            && !window->tf_control_left()->isEnabled() && !window->tf_control_width()->isEnabled()
            && !window->tf_control_height()->isEnabled() && !window->pb_control_more()->isEnabled()
            && !window->pb_control_update()->isEnabled() && !window->pb_control_delete()->isEnabled();
    }
    // Turns each row into "tag|first column|second column", for example "0|Clock|label" for a
    // control or "KEY-A|KEY-A|Entrance" for a screen. The tag is part of the string, so a row with
    // the right text but a stale tag still fails.
    QStringList rows(MarloxListBox* list) const
    {
        QStringList all;
        for (int i = 0; i < list->RowCount(); ++i)
            all << list->RowTagAt(i) + "|" + list->CellTextAt(i, 0) + "|" + list->CellTextAt(i, 1);
        return all;
    }
    // A press, drag events and a release, the pointer having hovered the press point first.
    void drag(Quorvel& qv, QPoint press, const QList<QPoint>& moves)
    {
        // The hover has to come before the press: a control that was not marked by Selection()
        // does not follow the drag, even if the press makes it active.
        qv.Selection(press.x(), press.y());
        qv.Click(press.x(), press.y());
        for (const QPoint& p : moves)
            qv.Move(p.x(), p.y());
        qv.Drop();
    }
};

} // namespace

// Builds the window by hand instead of through open(), because the progress bar has to be observed
// while the constructor of Quorvel runs its requests.
TEST_F(QuorvelTest, OpeningFillsTheFieldsListsAndProgress)
{
    QString error;
    const qint64 id = Projects::addProject(server().store(), 3, "Hall", 1280, 720, "&h00102030", &error);
    ASSERT_NE(id, 0) << error.toStdString();
    for (const char* name : { "Clock", "Banner", "Logo" })
        ASSERT_NE(
            Projects::addControl(server().store(), id, { { "name", name }, { "type", "label" } }, &error), 0);
    ASSERT_NE(Projects::addScreen(server().store(), "KEY-A", "Entrance", id, 1920, 1080), 0);
    // Project 0 means the screen is detached, so it must appear neither in the list nor in the
    // progress count.
    ASSERT_NE(Projects::addScreen(server().store(), "KEY-B", "Gone", 0, 800, 600), 0);
    ASSERT_NE(Projects::addScreen(server().store(), "KEY-C", "Shop", id, 1024, 768), 0);

    // The order matters: the load window must exist and its signal be connected before Quorvel is
    // constructed, since loading happens inside that constructor and values reported earlier would
    // be missed.
    window = std::make_unique<BareEditorWindow>(QString::number(id));
    window->ww_load = new W_Load(window.get());
    QList<int> progress;
    QObject::connect(
        window->ww_load->pb_action(), &QProgressBar::valueChanged, [&](int value) { progress << value; });
    window->qv = std::make_unique<Quorvel>(id, window.get());
    Quorvel& qv = *window->qv;

    EXPECT_EQ(window->tf_top()->text(), "0");
    EXPECT_EQ(window->tf_left()->text(), "0");
    EXPECT_EQ(window->tf_width()->text(), "1280");
    EXPECT_EQ(window->tf_height()->text(), "720");
    EXPECT_EQ(window->tf_name()->text(), "Hall");
    // The row tag is the control's index in the list, the same number that Click(qint64) and
    // DeleteControl() take.
    EXPECT_EQ(rows(window->lb_control()), QStringList({ "0|Clock|label", "1|Banner|label", "2|Logo|label" }));
    // ListScreen gives the project's screens only; a detached one is not among them.
    ASSERT_EQ(qv.screen.size(), 2);
    EXPECT_EQ(qv.screen[0]->uniquekey, "KEY-A");
    EXPECT_EQ(qv.screen[1]->width, 1024);
    EXPECT_EQ(rows(window->lb_screen()), QStringList({ "KEY-A|KEY-A|Entrance", "KEY-C|KEY-C|Shop" }));
    // Filling the lists must not leave a row selected, as no control is active yet.
    EXPECT_EQ(window->lb_control()->SelectedRowIndex(), -1);
    EXPECT_EQ(window->lb_screen()->SelectedRowIndex(), -1);
    // The bar counts screens: two belong to the project, so the maximum is 2 and the value goes 1,
    // 2.
    EXPECT_EQ(window->ww_load->pb_action()->maximum(), 2);
    EXPECT_EQ(progress, QList<int>({ 1, 2 }));
    EXPECT_EQ(window->ww_load->l_action()->text(), "");
    EXPECT_FALSE(qv.modified);
    EXPECT_FALSE(qv.mode_client);

    // The requests of opening, in order.
    QStringList actions;
    for (const auto& request : server().requests())
        actions << request.action;
    EXPECT_EQ(actions, QStringList({ "GetProject", "ListControl", "ListScreen" }));
    // The window gets the id as text, but the request must carry it as a JSON number.
    EXPECT_EQ(requestsFor("ListScreen")[0].memberKinds.value("project"), "number");
}

// Feeds hand-written ListScreen replies to the constructor, to pin how the count, the numbered
// rows and an error each affect the progress bar and the list.
TEST_F(QuorvelTest, ScreenListAnswers)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        int maximum; // -1: left as it was
        QStringList listed;
    };
    // The editor opens project 12, yet this row of project 7 is expected in the list. The filter
    // drops rows with project 0; it does not compare ids.
    const QJsonObject screen7 { { "id", 1 }, { "uniquekey", "S7" }, { "name", "Seven" }, { "project", 7 } };
    const QJsonObject detached { { "id", 2 }, { "uniquekey", "S0" }, { "name", "" }, { "project", 0 } };
    // The maximum follows the reply's count, not the rows that end up listed: count 2 with one
    // detached row gives maximum 2 and one listed screen. A missing count acts as 0, and a missing
    // row is passed over.
    const Case cases[] = {
        { "count 0", { { "error", 0 }, { "count", 0 } }, 0, {} },
        { "no count", { { "error", 0 } }, 0, {} },
        { "another project's id and a detached one",
            { { "error", 0 }, { "count", 2 }, { "0", screen7 }, { "1", detached } }, 2, { "S7|S7|Seven" } },
        { "fewer rows than the count", { { "error", 0 }, { "count", 3 }, { "0", screen7 } }, 3,
            { "S7|S7|Seven" } },
        { "an error", { { "error", 104 } }, -1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures its own copy of the reply, so it does not depend on the loop
        // variable.
        const QJsonObject reply = c.reply;
        server().registerAction("ListScreen", [reply](const QJsonObject&) { return reply; });
        window = std::make_unique<BareEditorWindow>("12");
        window->ww_load = new W_Load(window.get());
        // A value that none of the replies would set, so an untouched maximum can be told from one
        // set to 0.
        window->ww_load->pb_action()->setMaximum(55);
        window->qv = std::make_unique<Quorvel>(12, window.get());
        EXPECT_EQ(window->ww_load->pb_action()->maximum(), c.maximum == -1 ? 55 : c.maximum);
        EXPECT_EQ(rows(window->lb_screen()), c.listed);
        EXPECT_EQ(window->ww_load->l_action()->text(), "");
    }
}

// Covers refilling the control list and deriving the window's size from the project's size and
// zoom.
TEST_F(QuorvelTest, ListsAndWindowSize)
{
    Quorvel& qv = open(0);
    for (int i = 0; i < 5; ++i)
        add(i % 2 ? "picturefile" : "label", 0, 0, 10, 10);
    // Selects a row first, so that the -1 expected after the refill shows the selection was really
    // cleared.
    window->lb_control()->SetSelectedRowIndex(1);
    qv.UpdateListControl();
    EXPECT_EQ(rows(window->lb_control()),
        QStringList({ "0|label0|label", "1|picturefile1|picturefile", "2|label2|label",
            "3|picturefile3|picturefile", "4|label4|label" }));
    EXPECT_EQ(window->lb_control()->SelectedRowIndex(), -1);

    struct Size {
        qint64 width, height, zoom;
        int windowWidth, windowHeight;
    };
    // The window is never lower than its side panel (540).
    const Size sizes[] = { { 800, 480, 100, 1060, 540 }, { 800, 480, 50, 660, 540 },
        { 1024, 768, 75, 1028, 576 }, { 1024, 768, 33, 597, 540 }, { 1024, 768, 71, 987, 545 } };
    for (const Size& s : sizes) {
        qv.width = s.width;
        qv.height = s.height;
        qv.zoom = s.zoom;
        qv.UpdateResolution();
        EXPECT_EQ(window->Width(), s.windowWidth) << s.zoom;
        EXPECT_EQ(window->Height(), s.windowHeight) << s.zoom;
    }
}

// Pins the edges of the hit test. A point on a control's border is a miss, and the grab is kept in
// project units whatever the zoom.
TEST_F(QuorvelTest, PressHitsStrictlyInsideAndRecordsTheGrab)
{
    Quorvel& qv = open(0);
    struct Case {
        qint64 zoom, left, top, width, height;
        int x, y;
        bool hit;
        // grabX is the distance from the control's left edge to the press, grabWidth the distance
        // from the press to its right edge. Together they give the width: 1 + 99 = 100 in the
        // first case.
        qint64 grabX = 0, grabWidth = 0;
    };
    // The pointer is scaled back and cut to a whole number before the grab is taken. At zoom 100,
    // x 58 becomes 57, giving 57 - 40 = 17 and 140 - 57 = 83. At zoom 50, x 22 becomes 44, giving
    // 44 - 15 = 29 and 48 - 44 = 4. At zoom 50 the left edge and the width are cut separately: 7.5
    // to 7 and 16.5 to 16, hence 7 to 23.
    const Case cases[] = {
        { 100, 40, 30, 100, 50, 41, 31, true, 1, 99 },
        { 100, 40, 30, 100, 50, 139, 79, true, 99, 1 },
        { 100, 40, 30, 100, 50, 40, 50, false },
        { 100, 40, 30, 100, 50, 140, 50, false },
        { 100, 40, 30, 100, 50, 60, 30, false },
        { 100, 40, 30, 100, 50, 60, 80, false },
        // 58 / 100 x 100 lies just below 58.
        { 100, 40, 30, 100, 50, 58, 50, true, 17, 83 },
        // At zoom 50, left 15 width 33 spans 7 to 23.
        { 50, 15, 0, 33, 100, 7, 20, false },
        { 50, 15, 0, 33, 100, 8, 20, true, 1, 32 },
        { 50, 15, 0, 33, 100, 22, 20, true, 29, 4 },
        { 50, 15, 0, 33, 100, 23, 20, false },
        { 200, 100, 0, 80, 100, 250, 20, true, 25, 55 },
        // Too thin to hold a point.
        { 100, 10, 10, 1, 50, 11, 20, false },
        { 50, 10, 10, 3, 50, 6, 20, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.left << " " << c.x << "," << c.y);
        // Leaves the new control as the sole one, so index 0 is the one under test.
        qv.liste.clear();
        qv.zoom = c.zoom;
        add("label", c.left, c.top, c.width, c.height);
        qv.Click(c.x, c.y);
        // A press starts a drag even when it hits nothing; the hit shows in the active flag and
        // the tab.
        EXPECT_TRUE(qv.drag);
        EXPECT_EQ(qv.liste[0]->active, c.hit);
        EXPECT_EQ(window->tb_menu()->currentIndex(), c.hit ? 2 : 0);
        if (c.hit) {
            EXPECT_EQ(qv.grab().x, c.grabX);
            EXPECT_EQ(qv.grab().width, c.grabWidth);
        }
        qv.Drop();
    }
}

// Follows one selection through its life: a press on stacked controls, a press on empty canvas,
// then a choice from the control list.
TEST_F(QuorvelTest, TopmostControlWinsAndEmptyCanvasClearsTheInspector)
{
    Quorvel& qv = open(0);
    // Controls 2 and 5 share the same rectangle, and the others stand to the right of it. The
    // later one in the list lies on top and must win.
    for (int i = 0; i < 6; ++i)
        add("label", i == 2 || i == 5 ? 100 : 300 + 10 * i, 100, 50, 40);
    qv.liste[5]->name = "top one";
    qv.UpdateListControl();
    // Starts on tab 1, so both the switch to 2 on a hit and the switch to 0 on a miss are visible
    // changes.
    window->tb_menu()->setCurrentIndex(1);
    qv.Click(120, 120);
    EXPECT_TRUE(qv.liste[5]->active);
    EXPECT_FALSE(qv.liste[2]->active);
    EXPECT_EQ(inspector(), QStringList({ "top one", "100", "100", "50", "40" }));
    EXPECT_TRUE(inspectorEnabled());
    EXPECT_EQ(window->lb_control()->SelectedRowIndex(), 5);
    EXPECT_EQ(window->tb_menu()->currentIndex(), 2);
    EXPECT_EQ(qv.grab().x, 20);
    EXPECT_EQ(qv.grab().y, 20);
    qv.Drop();

    // No control covers this point, so it counts as a press on empty canvas and clears the active
    // control.
    qv.Click(5, 5);
    for (const auto& c : qv.liste)
        EXPECT_FALSE(c->active);
    EXPECT_EQ(inspector(), QStringList({ "", "", "", "", "" }));
    EXPECT_TRUE(inspectorDisabled());
    EXPECT_EQ(window->tb_menu()->currentIndex(), 0);
    EXPECT_TRUE(qv.drag);
    EXPECT_EQ(qv.grab().x, 20) << "the grab of the last hit stays";
    EXPECT_FALSE(qv.modified);

    // A row of the control list: active and shown, nothing else touched.
    qv.Drop();
    // Sets the hover mark by hand, to show that choosing a row leaves it alone.
    qv.liste[1]->selected = true;
    window->tb_menu()->setCurrentIndex(1);
    // The qint64 cast picks the overload that takes a list index. Unlike a press on the canvas, it
    // starts no drag and does not switch the tab.
    qv.Click(qint64(1));
    EXPECT_TRUE(qv.liste[1]->active);
    EXPECT_TRUE(qv.liste[1]->selected);
    EXPECT_FALSE(qv.drag);
    EXPECT_EQ(window->tb_menu()->currentIndex(), 1);
    // Six controls have indices 0 to 5, so 6 is the first index out of range.
    qv.Click(qint64(6)); // no such control: nothing changes
    EXPECT_TRUE(qv.liste[1]->active);
}

// Separates two things a hover does: it marks the controls under the pointer, and it sets the
// cursor from the corners of the active control.
TEST_F(QuorvelTest, HoverMarksAndCursor)
{
    Quorvel& qv = open(0);
    add("label", 100, 100, 200, 100); // canvas (100, 100) to (300, 200)
    add("label", 250, 150, 100, 100); // overlaps it
    add("label", 400, 400, 15, 15); // small: the two corners overlap
    // Makes the first control active; without an active control the corners have no cursor of
    // their own.
    qv.Click(qint64(0));
    struct Case {
        int x, y;
        Qt::CursorShape cursor;
    };
    // The cursor corners are 10 pixels wide with their borders excluded. For the control from
    // (100, 100) to (300, 200), 101 to 109 gives the move cursor, and 291 to 299 by 191 to 199
    // gives the resize hand.
    const Case cases[] = {
        { 101, 101, Qt::SizeAllCursor },
        { 109, 109, Qt::SizeAllCursor },
        { 110, 105, Qt::ArrowCursor },
        { 105, 110, Qt::ArrowCursor },
        { 100, 105, Qt::ArrowCursor }, // on the edge: outside
        { 291, 191, Qt::PointingHandCursor },
        { 299, 199, Qt::PointingHandCursor },
        { 290, 195, Qt::ArrowCursor },
        { 200, 150, Qt::ArrowCursor },
        { 320, 230, Qt::ArrowCursor }, // hovering a control that is not active
        { 500, 500, Qt::ArrowCursor },
    };
    for (const Case& c : cases) {
        qv.Selection(c.x, c.y);
        EXPECT_EQ(window->cursor().shape(), c.cursor) << c.x << "," << c.y;
    }
    // The point lies in both overlapping controls, and both get the mark. A press would make just
    // the topmost one active.
    qv.Selection(280, 180);
    EXPECT_TRUE(qv.liste[0]->selected);
    EXPECT_TRUE(qv.liste[1]->selected);
    EXPECT_FALSE(qv.liste[2]->selected);
    qv.Selection(500, 500);
    EXPECT_FALSE(qv.liste[0]->selected);

    // Where both corners of a small active control overlap, the hand wins.
    qv.Click(qint64(2));
    // The control spans 400 to 415, so its move corner ends at 410 and its resize corner starts at
    // 405. The point 407 lies in both.
    qv.Selection(407, 407);
    EXPECT_EQ(window->cursor().shape(), Qt::PointingHandCursor);
}

// Hit testing has to be clipped to the project's drawn area as well as to the control's own
// rectangle.
TEST_F(QuorvelTest, OnlyWhatIsDrawnCanBeHitOrHovered)
{
    // An 800 x 300 project at zoom 50 is drawn on the canvas's first 400 x 150 pixels; the
    // canvas reaches further (the window keeps its side panel's height). The control's record
    // reaches from (350, 100) to (850, 600) on the canvas: only its top-left corner is drawn.
    Quorvel& qv = open(0);
    qv.width = 800;
    qv.height = 300;
    qv.zoom = 50;
    add("label", 700, 200, 1000, 1000);
    struct Case {
        const char* what;
        int x, y;
        bool drawn;
    };
    // The drawn area ends before row 150 and column 400, so 149 and 399 are the last that count.
    // The misses all lie inside the control's record, which shows that the project's edge rejects
    // them.
    const Case cases[] = {
        { "on its drawn part", 360, 110, true },
        { "the project's last row", 360, 149, true },
        { "the project's last column", 399, 110, true },
        { "the first row below the project", 360, 150, false },
        { "far below the project", 360, 500, false },
        { "the first column right of the project", 400, 110, false },
        { "right of the project", 700, 110, false },
        { "below and right of the project", 700, 500, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv.Selection(c.x, c.y);
        EXPECT_EQ(qv.liste[0]->selected, c.drawn);
        qv.Click(c.x, c.y);
        EXPECT_EQ(qv.liste[0]->active, c.drawn);
        EXPECT_EQ(window->tb_menu()->currentIndex(), c.drawn ? 2 : 0);
        EXPECT_EQ(inspector().first(), c.drawn ? "label0" : "");
        qv.Drop();
    }

    // The active control's resize corner lies below the project: no cursor shows it there.
    qv.Click(qint64(0));
    // (845, 595) lies inside the 10 pixel resize corner that ends at (850, 600), so the clipping
    // alone keeps the arrow.
    qv.Selection(845, 595);
    EXPECT_FALSE(qv.liste[0]->selected);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    qv.Selection(355, 105);
    EXPECT_EQ(window->cursor().shape(), Qt::SizeAllCursor) << "its move corner is drawn";
}

// Checks how a move is computed: pointer in project units, less the grab offset, then snapped to a
// multiple of 5.
TEST_F(QuorvelTest, MovingSnapsToFivePixels)
{
    Quorvel& qv = open(0);
    QVControl& c = add("label", 40, 30, 100, 50);
    qv.Selection(45, 35);
    qv.Click(45, 35);
    ASSERT_EQ(qv.grab().x, 5);
    // The first drag event has to fall inside the move square, as this is what sets control_move.
    // After that the control follows the pointer anywhere.
    qv.Move(46, 36); // in the move square: 41, 31 snap to 40, 30
    EXPECT_EQ(c.left, 40);
    EXPECT_EQ(c.top, 30);
    // The pointer's x less the grab offset, snapped: remainders up to 3 drop, 4 rounds up,
    // negative values go toward zero.
    struct Step {
        int x;
        qint64 left;
    };
    // With a grab of 5, x 18 gives 13, remainder 3, so 10; x 19 gives 14, remainder 4, so 15. For
    // negative values, x 2 gives -3 and becomes 0, and x -2 gives -7 and becomes -5.
    const Step steps[] = { { 15, 10 }, { 16, 10 }, { 17, 10 }, { 18, 10 }, { 19, 15 }, { 20, 15 }, { 2, 0 },
        { -2, -5 }, { -5, -10 }, { 64, 60 } };
    for (const Step& s : steps) {
        qv.Move(s.x, 52);
        EXPECT_EQ(c.left, s.left) << s.x;
        EXPECT_EQ(window->tf_control_left()->text(), QString::number(s.left));
        // The top uses the same rule: 52 - 5 = 47, remainder 2, so 45.
        EXPECT_EQ(c.top, 45);
        EXPECT_EQ(window->tf_control_top()->text(), "45");
    }
    qv.Drop();
    EXPECT_FALSE(c.control_move);
    EXPECT_FALSE(qv.drag);
    EXPECT_TRUE(qv.modified);
    EXPECT_EQ(c.width, 100) << "moving keeps the size";

    // At zoom 200 the move square spans 201 to 211.
    qv.liste.clear();
    qv.zoom = 200;
    QVControl& d = add("label", 100, 100, 100, 100);
    // The press at 205 is 102 in project units, a grab of 2. The last event at 300 is 150, less 2
    // is 148, remainder 3, so both edges land on 145.
    drag(qv, { 205, 205 }, { { 206, 206 }, { 300, 300 } });
    EXPECT_EQ(d.left, 145);
    EXPECT_EQ(d.top, 145);
}

// A resize uses the grab's distance to the right and bottom edges and, unlike a move, applies no
// snapping.
TEST_F(QuorvelTest, ResizingFollowsThePointerUnsnapped)
{
    Quorvel& qv = open(0);
    QVControl& c = add("label", 40, 30, 100, 50);
    qv.Selection(135, 75);
    qv.Click(135, 75);
    EXPECT_EQ(qv.grab().width, 5);
    EXPECT_EQ(qv.grab().height, 5);
    struct Step {
        int x, y;
        qint64 width, height;
    };
    // The new width is x - left + grab width: 136 - 40 + 5 = 101. Each size comes from the pointer
    // and not from the previous size, so returning to 135 restores 100. Nothing clamps it: x 30
    // gives -5.
    const Step steps[] = { { 136, 76, 101, 51 }, { 160, 90, 125, 65 }, { 135, 75, 100, 50 },
        { 30, 20, -5, -5 }, { 150, 81, 115, 56 } };
    for (const Step& s : steps) {
        qv.Move(s.x, s.y);
        EXPECT_EQ(c.width, s.width) << s.x;
        EXPECT_EQ(c.height, s.height) << s.y;
        EXPECT_EQ(window->tf_control_width()->text(), QString::number(s.width));
    }
    EXPECT_EQ(c.left, 40);
    EXPECT_EQ(c.top, 30);
    qv.Drop();
    EXPECT_FALSE(c.control_resize);
}

// Collects the conditions under which a drag event changes a control: hovered at the press, and
// the pointer in one of its squares at some event.
TEST_F(QuorvelTest, DragRules)
{
    Quorvel& qv = open(0);
    QVControl& c = add("label", 40, 30, 100, 50);

    // A flick out of the squares changes nothing until the pointer comes back into one.
    drag(qv, { 80, 50 }, { { 90, 60 }, { 120, 70 } });
    EXPECT_EQ(c.left, 40);
    EXPECT_EQ(c.width, 100);
    EXPECT_TRUE(qv.modified) << "every drag event marks the project";

    // A control that was not hovered at the press does not follow, though it became active.
    qv.modified = false;
    // Moves the hover away first, so the press that follows hits a control that carries no mark.
    qv.Selection(600, 600);
    qv.Click(45, 35);
    qv.Move(46, 36);
    qv.Move(90, 90);
    qv.Drop();
    EXPECT_TRUE(c.active);
    EXPECT_EQ(c.left, 40);

    // The grab square (12 pixels) reaches beyond the corner that changes the cursor (10): 11
    // pixels in, the cursor is the arrow, yet a drag from there moves the control.
    qv.Selection(51, 41);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    // The press is 11 pixels in, so the grab is 11 on both axes. The second event then gives 71 -
    // 11 = 60 and 61 - 11 = 50.
    drag(qv, { 51, 41 }, { { 51, 41 }, { 71, 61 } });
    EXPECT_EQ(c.left, 60);
    EXPECT_EQ(c.top, 50);
    // Puts the control back, because the steps below press at coordinates that assume left 40 and
    // top 30.
    c.left = 40;
    c.top = 30;

    // A press and a release without a drag leave the project as it was.
    qv.modified = false;
    qv.Selection(45, 35);
    qv.Click(45, 35);
    qv.Drop();
    EXPECT_FALSE(qv.modified);

    // Two hovered controls whose move squares hold the pointer move together.
    QVControl& other = add("label", 40, 30, 60, 60);
    // Following depends on the hover mark and the move square, not on being active. Both controls
    // have left 40 and top 30, so both end at 105 - 5 = 100 and 95 - 5 = 90.
    drag(qv, { 45, 35 }, { { 46, 36 }, { 105, 95 } });
    EXPECT_EQ(c.left, 100);
    EXPECT_EQ(other.left, 100);
    EXPECT_EQ(other.top, 90);

    // At zoom 0 nothing can be hovered or follow.
    qv.zoom = 0;
    drag(qv, { 0, 0 }, { { 1, 1 }, { 50, 50 } });
    EXPECT_EQ(c.left, 100);
    EXPECT_TRUE(qv.modified);
    // Even with hover marks left from another zoom, zoom 0 moves nothing.
    c.selected = true;
    // Sets the flags a control carries in the middle of a move, so zoom 0 itself must stop the
    // change.
    c.control_move = true;
    qv.Move(10, 10);
    EXPECT_EQ(c.left, 100);
}

// Applies the Inspector's texts to the active control and checks what each kind of input turns
// into.
TEST_F(QuorvelTest, InspectorUpdate)
{
    Quorvel& qv = open(0);
    QVControl& c = add("label", 40, 30, 100, 50);

    qv.UpdateActiveControl(); // nothing active
    EXPECT_FALSE(qv.modified);

    qv.Click(qint64(0));
    qv.UpdateListControl();
    // An empty name is accepted as it is. A sign is allowed, a fraction is cut so that 12.9
    // becomes 12, and text that is no number keeps the old value.
    window->tf_control_name()->setText("");
    window->tf_control_top()->setText("-20");
    window->tf_control_left()->setText("+7");
    window->tf_control_width()->setText("wide");
    window->tf_control_height()->setText("12.9");
    qv.UpdateActiveControl();
    EXPECT_TRUE(qv.modified);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.top, -20);
    EXPECT_EQ(c.left, 7);
    EXPECT_EQ(c.width, 100);
    EXPECT_EQ(c.height, 12);
    // The fields are written back from the record, so "wide" is replaced by the width still in
    // force.
    EXPECT_EQ(window->tf_control_width()->text(), "100");
    EXPECT_EQ(window->tf_control_top()->text(), "-20");
    EXPECT_EQ(window->lb_control()->CellTextAt(0, 0), "label0") << "the list is not refilled";
}

// Applies the project's own fields, where width and height have a floor of 752 by 422.
TEST_F(QuorvelTest, ProjectFieldsAndTheMinimumSize)
{
    Quorvel& qv = open(0);
    struct Case {
        const char *top, *left, *width, *height;
        qint64 topAfter, leftAfter, widthAfter, heightAfter;
        const char *topField, *leftField, *widthField, *heightField;
        bool modified;
    };
    // Each case starts from 40, 30, 1000, 600. A number below the floor is raised to it: 700 gives
    // 752 and -5 gives 422. Text that is no number keeps the value and is replaced in its field. A
    // top or left of 0 or less keeps the record's value while its field keeps the typed text. The
    // project is marked just when a value was taken.
    const Case cases[] = {
        { "5", "6", "700", "-5", 5, 6, 752, 422, "5", "6", "752", "422", true },
        { "0", "-3", "752", "422", 40, 30, 752, 422, "0", "-3", "752", "422", true },
        { "x", "", "1920", "0", 40, 30, 1920, 422, "40", "30", "1920", "422", true },
        { "x", "y", "z", "w", 40, 30, 1000, 600, "40", "30", "1000", "600", false },
        { "0", "0", "wide", "tall", 40, 30, 1000, 600, "0", "0", "1000", "600", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.left << " " << c.width << " " << c.height);
        qv.top = 40;
        qv.left = 30;
        qv.width = 1000;
        qv.height = 600;
        qv.modified = false;
        window->tf_top()->setText(c.top);
        window->tf_left()->setText(c.left);
        window->tf_width()->setText(c.width);
        window->tf_height()->setText(c.height);
        qv.UpdateScreen();
        EXPECT_EQ(qv.top, c.topAfter);
        EXPECT_EQ(qv.left, c.leftAfter);
        EXPECT_EQ(qv.width, c.widthAfter);
        EXPECT_EQ(qv.height, c.heightAfter);
        EXPECT_EQ(window->tf_top()->text(), c.topField);
        EXPECT_EQ(window->tf_left()->text(), c.leftField);
        EXPECT_EQ(window->tf_width()->text(), c.widthField);
        EXPECT_EQ(window->tf_height()->text(), c.heightField);
        EXPECT_EQ(qv.modified, c.modified);
    }
}

// Counts the recorded lines to check the grid's spacing, arm length, dash pattern and limits.
TEST_F(QuorvelTest, GridCrosses)
{
    Quorvel& qv = open(0);
    qv.width = 1024;
    qv.height = 768;
    qv.backcolor.clear();
    struct Case {
        qint64 zoom;
        bool grid;
        int crosses;
        double arm;
        QList<double> firstCentres;
    };
    // Grid lines lie 50 project units apart: 0 to 1000 makes 21 columns and 0 to 750 makes 16
    // rows. Centres and arms are scaled and cut: at zoom 33 a centre at 50 lands on 16 and an arm
    // of 5 becomes 1. At zoom 0 the whole grid falls on one point.
    const Case cases[] = {
        { 100, true, 21 * 16, 5, { 0, 50, 100 } },
        { 33, true, 21 * 16, 1, { 0, 16, 33, 49, 66 } },
        { 150, true, 21 * 16, 7, { 0, 75, 150 } },
        { 0, true, 1, 0, { 0 } },
        { 100, false, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        window->cb_gridview()->setChecked(c.grid); // applies the slider's zoom
        // Must come after the checkbox, whose change would overwrite this zoom with the slider's.
        qv.zoom = c.zoom;
        // Large enough for the biggest case, 1536 by 1152 at zoom 150, so no cross is left out for
        // lying off the canvas.
        RecordingGraphics g(1600, 1200);
        qv.Paint(g);
        // Each cross is two lines, the horizontal one first, so even indices are the horizontal
        // lines.
        ASSERT_EQ(g.lines.size(), 2 * c.crosses);
        if (c.crosses == 0)
            continue;
        EXPECT_EQ(g.lines[0].x2 - g.lines[0].x1, 2 * c.arm);
        EXPECT_EQ(g.lines[0].dash, QList<double>({ 1, 2 }));
        EXPECT_TRUE(g.LineDash().isEmpty()) << "solid lines again afterwards";
        // Crosses go down the column first: the horizontal line of cross k of column 0.
        for (int k = 0; k < c.firstCentres.size(); ++k)
            EXPECT_EQ(g.lines[2 * k].y1, c.firstCentres[k]);
    }
    // Only the crosses that can reach the canvas are drawn.
    window->cb_gridview()->setChecked(true);
    // With a project this large, a loop over all its grid lines would not finish in practical
    // time; the loop must be bounded by the canvas.
    qv.zoom = 100;
    qv.width = 4'000'000'000'000;
    qv.height = 4'000'000'000'000;
    RecordingGraphics small(200, 100);
    qv.Paint(small);
    // A canvas of 200 by 100 holds columns 0 to 200 and rows 0 to 100, at least 5 by 3 crosses.
    // The upper bound allows one more column and row.
    EXPECT_LE(small.lines.size(), 2 * 6 * 4);
    EXPECT_GE(small.lines.size(), 2 * 5 * 3);

    // At zoom 1 grid lines lie half a pixel apart: each canvas point gets its cross once.
    qv.zoom = 1;
    RecordingGraphics dense(200, 100);
    qv.Paint(dense);
    QSet<QPair<int, int>> centres;
    // At zoom 1 the arm is cut to 0, so a line's x1 is the centre itself.
    for (qsizetype i = 0; i < dense.lines.size(); i += 2)
        centres.insert({ int(dense.lines[i].x1), int(dense.lines[i].y1) });
    // Two lines for each distinct centre means no point was drawn twice, although neighbouring
    // grid lines share pixels.
    EXPECT_EQ(dense.lines.size(), 2 * centres.size());
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 100; ++y)
            ASSERT_TRUE(centres.contains({ x, y })) << x << ", " << y;
    }
}

// Removing a control takes it out of the list, whereas removing a screen keeps its record and
// detaches it.
TEST_F(QuorvelTest, RemovingControlsAndScreens)
{
    Quorvel& qv = open(0);
    for (int i = 0; i < 5; ++i)
        add("label", 10 * i, 0, 5, 5);
    qv.liste[4]->type = "picturefile";
    qv.liste[4]->value = "57";

    // The index -1 stands for the active control; with none active the call must leave both the
    // list and the mark alone.
    qv.DeleteControl(-1); // nothing active
    EXPECT_EQ(qv.liste.size(), 5);
    EXPECT_FALSE(qv.modified);

    // The rows after the removed one move up, and the refill gives them new tags: label3 goes from
    // 3 to 2.
    qv.DeleteControl(2);
    qv.UpdateListControl();
    EXPECT_EQ(rows(window->lb_control()),
        QStringList({ "0|label0|label", "1|label1|label", "2|label3|label", "3|label4|picturefile" }));
    EXPECT_TRUE(qv.modified);

    // After the first removal, index 3 is label4, the control with the picture.
    qv.Click(qint64(3));
    qv.DeleteControl(-1);
    EXPECT_EQ(qv.liste.size(), 3);
    for (const auto& c : qv.liste)
        EXPECT_FALSE(c->active);
    EXPECT_TRUE(requestsFor("DeletePicture").isEmpty()) << "the stored picture goes with the next save";

    auto screen = [](const char* key, const char* name, qint64 project) {
        auto s = std::make_shared<QVScreen>();
        s->uniquekey = key;
        s->name = name;
        s->project = project;
        return s;
    };
    qv.screen = { screen("A1", "Hall", 9), screen("B2", "Shop", 9) };
    qv.modified = false;
    // The key is matched without regard to case: "a1" finds "A1". The record stays in the vector
    // with project 0 and an empty name, which is why the refilled list leaves it out.
    qv.DeleteScreen("a1");
    EXPECT_EQ(qv.screen[0]->project, 0);
    EXPECT_EQ(qv.screen[0]->name, "");
    EXPECT_TRUE(qv.modified);
    qv.UpdateListScreen();
    EXPECT_EQ(rows(window->lb_screen()), QStringList({ "B2|B2|Shop" }));
    qv.modified = false;
    qv.DeleteScreen("nope");
    EXPECT_TRUE(qv.modified);
}

// Opens each dialog through the editor and looks at the project's mark while the dialog is on
// show, not after it has closed.
TEST_F(QuorvelTest, DialogsMarkTheProjectBeforeTheyShow)
{
    Quorvel& qv = open(0);
    qv.backcolor = "&h00000000";
    auto screen = std::make_shared<QVScreen>();
    screen->uniquekey = "K1";
    screen->name = "Hall";
    screen->project = 0; // detached
    screen->width = 1920;
    screen->height = 1080;
    // A second record with the same key, so that ScreenMore() has two matches and must open one
    // dialog for each, the detached one included.
    auto again = std::make_shared<QVScreen>(*screen);
    again->project = 4;
    again->name = "Hall again";
    qv.screen = { screen, again };

    QStringList seen;
    bool markedWhenShown = true;
    DialogDriver driver([&](QDialog* dialog) {
        // Once false, the flag stays false, so a single unmarked dialog fails the test.
        markedWhenShown = markedWhenShown && qv.modified;
        if (auto* more = qobject_cast<W_More*>(dialog))
            seen << "more " + more->tf_backcolor()->text();
        // Comparing the element pointer shows which of the two records the dialog edits, which the
        // shared key cannot tell.
        if (auto* options = qobject_cast<W_UpdateScreen*>(dialog))
            seen << "screen " + options->tf_uniquekey()->text() + " " + options->tf_name()->text() + " "
                    + options->l_wih()->text() + (options->element == qv.screen[0] ? " first" : " second");
        // Closes the dialog, so that the editor call that opened it can return.
        dialog->findChild<QPushButton*>("pb_close")->click();
    });
    qv.AddControl();
    qv.AddScreen();
    qv.More();
    // The lower-case key must still find both "K1" records.
    qv.ScreenMore("k1");
    EXPECT_TRUE(markedWhenShown);
    EXPECT_EQ(driver.shown,
        QStringList({ "W_Control", "W_AddScreen", "W_More", "W_UpdateScreen", "W_UpdateScreen" }));
    EXPECT_EQ(seen,
        QStringList({ "more &h00000000", "screen K1 Hall Size : 1920px x 1080px first",
            "screen K1 Hall again Size : 1920px x 1080px second" }));

    qv.modified = false;
    // With no matching screen there is no dialog, and so no mark either.
    qv.ScreenMore("none");
    EXPECT_FALSE(qv.modified);
    EXPECT_EQ(driver.shown.size(), 5);
}

// A hover or drag step asks for a repaint of what it changed only: a canvas repainted there
// alone shows, pixel for pixel, what a whole repaint shows, step after step.
TEST_F(QuorvelTest, AHoverOrDragStepRepaintsOnlyWhatChanged)
{
    Quorvel& qv = open(0);
    // A stopped clock keeps the date control's text the same in every paint; a running one could
    // make two paints differ for no other reason.
    qv.clock = Clock::stoppedAt(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
    qv.width = 600;
    qv.height = 400;
    qv.backcolor = QStringLiteral("&h00203040");
    // The grid makes the comparison stricter, since a partial repaint has to restore the crosses
    // under a control that moved away.
    window->cb_gridview()->setChecked(true);
    window->s_zoom()->setValue(100);
    ASSERT_EQ(qv.zoom, 100);
    QImage photo(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        // Colour and opacity differ from pixel to pixel, so a picture drawn shifted or scaled
        // differently in a partial repaint shows up in the comparison.
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor(4 * x, 5 * y, 200, 100 + 3 * y));
    }
    QVControl& label = add(QStringLiteral("label"), 100, 100, 60, 20);
    label.value = QStringLiteral("A departure board that runs past its control");
    label.fontsize = 16;
    label.fontcolor = QStringLiteral("&h00ffffff");
    label.fontalign = 2;
    add(QStringLiteral("datetime"), 300, 50, 120, 40).value = QStringLiteral("long-short");
    QVControl& stretched = add(QStringLiteral("picturefile"), 130, 110, 90, 70);
    stretched.image = photo;
    QVControl& fitted = add(QStringLiteral("picturefile"), 400, 200, 120, 60);
    fitted.image = photo;
    fitted.resize = true;
    add(QStringLiteral("pictureurl"), 250, 300, 30, 30).image_check = true; // its caution icon

    const QSize size(640, 420); // the canvas reaches below the project
    // With a null image it paints a fresh gray one; otherwise it paints onto the given image,
    // inside the region. An empty region means no clipping, so the whole canvas is painted.
    const auto paint = [&qv, size](QImage* onto, const QRegion& part) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (!onto) {
            image.fill(Qt::gray);
            onto = &image;
        }
        QPainter painter(onto);
        if (!part.isEmpty())
            painter.setClipRegion(part);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        qv.Paint(g);
        // Ends the painter before the image is copied for the return, so that the copy is taken
        // from a finished paint.
        painter.end();
        return *onto;
    };
    // Stands for what the user sees. From here on it is updated by the reported regions alone,
    // except after a press.
    QImage screen = paint(nullptr, {});

    // The steps build on each other and must stay in this order: a drag needs the hover and the
    // press before it, and the resize starts from the controls as the drag left them. A release
    // reports no change, hence its false.
    const struct {
        const char* what;
        std::function<void()> step;
        bool press; // a press repaints the whole canvas
        bool changes = true;
    } steps[] = {
        { "hover onto the label", [&] { qv.Selection(110, 110); }, false },
        { "hover where label and picture overlap", [&] { qv.Selection(140, 115); }, false },
        { "hover onto empty canvas", [&] { qv.Selection(50, 350); }, false },
        { "hover onto the fitted picture", [&] { qv.Selection(405, 205); }, false },
        { "press its move square", [&] { qv.Click(405, 205); }, true },
        { "drag it by its move square", [&] { qv.Move(408, 208); }, false },
        { "drag it farther", [&] { qv.Move(300, 150); }, false },
        { "drag it over the label", [&] { qv.Move(120, 95); }, false },
        { "drag it past the canvas's edge", [&] { qv.Move(590, 380); }, false },
        { "release", [&] { qv.Drop(); }, false, false },
        { "hover onto the label's resize square", [&] { qv.Selection(155, 115); }, false },
        { "press it", [&] { qv.Click(155, 115); }, true },
        { "resize the label by its resize square", [&] { qv.Move(157, 117); }, false },
        { "resize it more", [&] { qv.Move(200, 160); }, false },
        { "resize it narrower", [&] { qv.Move(130, 140); }, false },
    };
    const double canvasArea = double(size.width()) * size.height();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Taken before the step runs, as the changed region is the difference between this state
        // and the one after it.
        const Quorvel::CanvasState before = qv.canvasState();
        s.step();
        if (s.press) {
            // Brings the image up to date after a press, so that the next step's comparison does
            // not include the press's own changes.
            screen = paint(nullptr, {});
            continue;
        }
        // Asked before anything is painted again, as the window asks.
        const QRegion changed = qv.changedSince(before, screen);
        // The reference: the same state painted from nothing.
        const QImage whole = paint(nullptr, {});
        double area = 0;
        // The rectangles of a QRegion do not overlap, so their areas can simply be added.
        for (const QRect& r : changed)
            area += double(r.width()) * r.height();
        EXPECT_LT(area, canvasArea / 4) << "a small part of the canvas";
        EXPECT_EQ(area > 0, s.changes);
        // The check is needed because paint() takes an empty region as the whole canvas, which
        // would hide a change that was not reported.
        if (!changed.isEmpty())
            paint(&screen, changed);
        // Stops at the first difference: later steps paint onto this image, so a wrong pixel would
        // be carried along and blamed on the wrong step.
        ASSERT_EQ(screen, whole);
    }
    EXPECT_TRUE(qv.changedSince(qv.canvasState(), screen).isEmpty()) << "nothing changed, nothing to repaint";
}
