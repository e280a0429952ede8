// The editor window: its layout at the designed size and at a larger one, its first state, its
// focus order, and the handlers that pass the canvas, the zoom, the grid switch and the control
// list on to the editor object.

#include "deadline.h"
#include "dialogdriver.h"
#include "editorfixture.h"
#include "graphics.h"
#include "marloxlistbox.h"
#include "propertydialog.h"
#include "w_ide.h"
#include "w_load.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tab values are used as page indexes of tb_menu, so they must follow the order of its tabs: 0
// Window, 1 Control, 2 Inspector. OnWindow is -1 so that it can't be taken for a tab.
enum Page { OnWindow = -1, WindowTab = 0, ControlTab = 1, InspectorTab = 2 };

// The accessor is borrowed from the window the table was built from, so an entry must not be used
// after that window is gone.
struct Control {
    const char* name;
    QWidget* accessor;
    Page page;
    QRect rect; // in the content area at 880 x 540
};

// Every control in creation order, with what its accessor returns and its place in the table.
std::vector<Control> controls(const W_IDE& w)
{
    // The rectangles are measured from the content area's corner even for controls nested in a tab
    // page, which is how placeOf() measures them. The canvas, for instance, starts at 260 and is
    // 620 wide, reaching the right edge at 880. A new control needs a row here and a new count in
    // the first test.
    return {
        { "c_visu", w.c_visu(), OnWindow, { 260, 0, 620, 540 } },
        { "tb_menu", w.tb_menu(), OnWindow, { 12, 0, 236, 530 } },
        { "l_name", w.l_name(), WindowTab, { 32, 124, 196, 20 } },
        { "tf_name", w.tf_name(), WindowTab, { 32, 156, 196, 22 } },
        { "l_left", w.l_left(), WindowTab, { 29, 191, 83, 20 } },
        { "l_width", w.l_width(), WindowTab, { 32, 244, 83, 20 } },
        { "l_height", w.l_height(), WindowTab, { 32, 271, 83, 20 } },
        { "tf_left", w.tf_left(), WindowTab, { 127, 190, 101, 22 } },
        { "tf_width", w.tf_width(), WindowTab, { 127, 243, 101, 22 } },
        { "tf_height", w.tf_height(), WindowTab, { 127, 270, 101, 22 } },
        { "pb_update", w.pb_update(), WindowTab, { 148, 303, 80, 20 } },
        { "l_name1", w.l_name1(), WindowTab, { 32, 38, 196, 20 } },
        { "s_zoom", w.s_zoom(), WindowTab, { 32, 67, 196, 23 } },
        { "l_name2", w.l_name2(), InspectorTab, { 32, 38, 111, 20 } },
        { "tf_control_name", w.tf_control_name(), InspectorTab, { 32, 70, 196, 22 } },
        { "l_top1", w.l_top1(), InspectorTab, { 32, 130, 83, 20 } },
        { "l_width1", w.l_width1(), InspectorTab, { 32, 158, 83, 20 } },
        { "l_height1", w.l_height1(), InspectorTab, { 32, 185, 83, 20 } },
        { "tf_control_top", w.tf_control_top(), InspectorTab, { 127, 130, 101, 22 } },
        { "tf_control_width", w.tf_control_width(), InspectorTab, { 127, 157, 101, 22 } },
        { "tf_control_height", w.tf_control_height(), InspectorTab, { 127, 184, 101, 22 } },
        { "pb_control_more", w.pb_control_more(), InspectorTab, { 32, 218, 80, 20 } },
        { "pb_control_update", w.pb_control_update(), InspectorTab, { 148, 218, 80, 20 } },
        { "PushButton1", w.PushButton1(), ControlTab, { 32, 38, 196, 20 } },
        { "lb_control", w.lb_control(), ControlTab, { 32, 70, 196, 424 } },
        { "pb_control_delete", w.pb_control_delete(), InspectorTab, { 148, 38, 80, 20 } },
        { "cb_gridview", w.cb_gridview(), WindowTab, { 32, 92, 220, 20 } },
        { "l_name3", w.l_name3(), WindowTab, { 32, 379, 220, 20 } },
        { "lb_screen", w.lb_screen(), WindowTab, { 32, 404, 196, 90 } },
        { "pb_update2", w.pb_update2(), WindowTab, { 32, 350, 196, 20 } },
        { "pb_control_more1", w.pb_control_more1(), WindowTab, { 32, 303, 80, 20 } },
        { "Separator1", w.Separator1(), WindowTab, { 32, 335, 200, 4 } },
        { "pb_list_control_delete", w.pb_list_control_delete(), ControlTab, { 148, 499, 80, 20 } },
        { "pb_screen_delete", w.pb_screen_delete(), WindowTab, { 148, 498, 80, 20 } },
        { "tf_top", w.tf_top(), WindowTab, { 127, 216, 101, 22 } },
        { "l_top", w.l_top(), WindowTab, { 32, 217, 83, 20 } },
        { "l_left1", w.l_left1(), InspectorTab, { 32, 103, 83, 20 } },
        { "tf_control_left", w.tf_control_left(), InspectorTab, { 127, 102, 101, 22 } },
    };
}

// mapTo() adds up the offsets of the parents in between, so controls at different depths can be
// compared in one coordinate system. The control must be a descendant of the central widget.
QRect placeOf(const W_IDE& w, const QWidget* control)
{
    return QRect(control->mapTo(w.centralWidget(), QPoint(0, 0)), control->size());
}

// A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
// test runs on.
void showAndSettle(W_IDE& w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Waits until the content area has the window's content size (a resize of a shown window may
// arrive through the event loop).
void waitForContent(W_IDE& w)
{
    // At most 100 rounds of 10 ms, about a second. Running out is no failure here; the caller's
    // own size checks report it.
    for (int wait = 0; wait < 100 && w.centralWidget()->size() != QSize(w.Width(), w.Height()); ++wait)
        QTest::qWait(10);
}

TEST(W_IDE, EveryControlHasItsNameAccessorTabAndPlaceAtTheDesignedSize)
{
    BareEditorWindow w(QStringLiteral("5"));
    showAndSettle(w);
    EXPECT_EQ(w.Width(), 880);
    EXPECT_EQ(w.Height(), 540);
    EXPECT_EQ(w.centralWidget()->size(), QSize(880, 540));
    const std::vector<Control> all = controls(w);
    // The count guards the table itself, since the loop below would pass over a row that had been
    // dropped.
    ASSERT_EQ(all.size(), 38u);
    for (const Control& c : all) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.accessor, nullptr);
        // Looking the control up by its object name must give the very widget that the accessor
        // returns, so a name that is missing or set on another widget shows up here.
        EXPECT_EQ(w.findChild<QWidget*>(QString::fromLatin1(c.name)), c.accessor);
        EXPECT_EQ(c.accessor->objectName(), QString::fromLatin1(c.name));
        // The canvas is the exception among the controls outside the tabs: its parent is the
        // scroll area's viewport, not the central widget.
        if (c.accessor == w.c_visu())
            EXPECT_EQ(c.accessor->parentWidget(), w.canvasArea()->viewport())
                << "scrolled where it is larger";
        else if (c.page == OnWindow)
            EXPECT_EQ(c.accessor->parentWidget(), w.centralWidget());
        else
            EXPECT_TRUE(w.tb_menu()->widget(c.page)->isAncestorOf(c.accessor));
        // Places are compared for the controls on all three tabs, although only one tab is in
        // front.
        EXPECT_EQ(placeOf(w, c.accessor), c.rect);
    }
}

// Of the extra space, the 840 in width goes to the canvas alone (620 + 840 = 1460). The 300 in
// height goes to the canvas, the tab panel and the two lists, for example 424 + 300 = 724, while
// the delete buttons below the lists move down by 300 and keep their size.
TEST(W_IDE, ALargerWindowStretchesTheCanvasTabPanelAndListsAndMovesTheListButtons)
{
    // Sized before it is shown, and once more while it is shown, as the window's opening does.
    for (bool whileShown : { false, true }) {
        SCOPED_TRACE(whileShown ? "while shown" : "before shown");
        BareEditorWindow w(QStringLiteral("5"));
        if (whileShown)
            showAndSettle(w);
        // The two setters act one after the other, so the window passes through 1720 x 540 on its
        // way. The layout has to come out right from that in-between size too.
        w.SetWidth(1720);
        w.SetHeight(840);
        if (!whileShown)
            showAndSettle(w);
        waitForContent(w);
        EXPECT_EQ(w.Width(), 1720);
        EXPECT_EQ(w.Height(), 840);
        EXPECT_EQ(w.centralWidget()->size(), QSize(1720, 840));
        // Holds only the controls that change. Whatever is not listed is expected to stay at its
        // designed place.
        const QMap<QString, QRect> moved {
            { "c_visu", { 260, 0, 1460, 840 } },
            { "tb_menu", { 12, 0, 236, 830 } },
            { "lb_control", { 32, 70, 196, 724 } },
            { "lb_screen", { 32, 404, 196, 390 } },
            { "pb_list_control_delete", { 148, 799, 80, 20 } },
            { "pb_screen_delete", { 148, 798, 80, 20 } },
        };
        for (const Control& c : controls(w)) {
            SCOPED_TRACE(c.name);
            // The second argument of value() is the fallback, so a control without an entry in the
            // map is compared with its designed rectangle.
            EXPECT_EQ(placeOf(w, c.accessor), moved.value(QString::fromLatin1(c.name), c.rect));
        }

        // Back to the designed size, everything is where it started.
        w.SetWidth(880);
        // Going back in the same window shows that the layout is worked out from the size and
        // doesn't add up differences from one resize to the next.
        w.SetHeight(540);
        waitForContent(w);
        for (const Control& c : controls(w))
            EXPECT_EQ(placeOf(w, c.accessor), c.rect) << c.name;
    }
}

// Each dimension is held between 64 and 32000 by itself: 10 and -5 both become 64, while 40000 and
// 32001 both become 32000. Width() and Height() report the held value, not the one asked for.
TEST(W_IDE, TheProgramSizesTheWindowWithinItsLimitsAndTheUserCannot)
{
    struct Case {
        int width, height;
        QSize content;
    };
    const Case cases[] = {
        { 10, -5, { 64, 64 } },
        { 64, 64, { 64, 64 } },
        { 40000, 32001, { 32000, 32000 } },
        { 1060, 480, { 1060, 480 } },
    };
    BareEditorWindow w(QStringLiteral("1"));
    // Read from the screen the test runs on, so that the expected window width holds on a small
    // display as well as on a large one.
    const QSize available = w.screen()->availableGeometry().size();
    for (const Case& c : cases) {
        w.SetWidth(c.width);
        w.SetHeight(c.height);
        EXPECT_EQ(QSize(w.Width(), w.Height()), c.content) << c.width << " x " << c.height;
        // Equal minimum and maximum sizes are what fix a widget's size in Qt, so this has to hold
        // again after each change made by the program.
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "not resizable by the user";
        // The window keeps within the screen's available area; the canvas keeps the whole size.
        EXPECT_EQ(w.width(), std::min(c.content.width(), available.width()));
        // The side panel takes the first 260 of the width. A content width of 1060 leaves the
        // canvas 800, and one of 64 would leave -196, which is held at 0.
        EXPECT_EQ(w.c_visu()->size(), QSize(std::max(c.content.width() - 260, 0), c.content.height()));
    }
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // A small content area still leaves the canvas a size of 0 rather than a negative one.
    showAndSettle(w);
    w.SetWidth(100);
    w.SetHeight(70);
    waitForContent(w);
    // At 100 x 70 the tab panel still has its full width of 236, wider than the content area
    // itself, and only its height gives way: 70 less the margin of 10 is 60.
    EXPECT_EQ(w.centralWidget()->size(), QSize(100, 70));
    EXPECT_EQ(placeOf(w, w.c_visu()), QRect(260, 0, 0, 70));
    EXPECT_EQ(w.tb_menu()->geometry(), QRect(12, 0, 236, 60));
}

TEST(W_IDE, StartsWithTheLayoutsTextsAndStates)
{
    BareEditorWindow w(QStringLiteral("5"));
    EXPECT_EQ(w.windowTitle(), "Project");
    EXPECT_NE(w.menuBar(), nullptr);
    EXPECT_FALSE(w.menuBar()->actions().isEmpty()) << "the application's menu bar";
    EXPECT_EQ(w.qv, nullptr);
    EXPECT_EQ(w.qv_selection, -1);
    EXPECT_EQ(w.ww_load, nullptr);

    ASSERT_EQ(w.tb_menu()->count(), 3);
    EXPECT_EQ(w.tb_menu()->tabText(0), "Window");
    EXPECT_EQ(w.tb_menu()->tabText(1), "Control");
    EXPECT_EQ(w.tb_menu()->tabText(2), "Inspector");
    EXPECT_EQ(w.tb_menu()->currentIndex(), 0);

    // Labels and buttons keep their text in unrelated classes, so the pairs hold plain widgets and
    // the loop below finds out which kind each one is.
    const std::pair<QWidget*, const char*> captions[] = {
        { w.l_name(), "Name :" },
        { w.l_left(), "Left :" },
        { w.l_width(), "Width :" },
        { w.l_height(), "Height :" },
        { w.pb_update(), "Update" },
        { w.l_name1(), "Zoom preview :" },
        { w.l_name2(), "Name :" },
        { w.l_top1(), "Top :" },
        { w.l_width1(), "Width :" },
        { w.l_height1(), "Height :" },
        { w.pb_control_more(), "More" },
        { w.pb_control_update(), "Update" },
        { w.PushButton1(), "Add Control" },
        { w.pb_control_delete(), "Delete" },
        { w.cb_gridview(), "Grid view" },
        { w.l_name3(), "Screen :" },
        { w.pb_update2(), "Add screen" },
        { w.pb_control_more1(), "More" },
        { w.pb_list_control_delete(), "Delete" },
        { w.pb_screen_delete(), "Delete" },
        { w.l_top(), "Top :" },
        { w.l_left1(), "Left :" },
    };
    // A control that is neither a label nor a button leaves the text empty and fails the
    // comparison, because no caption in the table is empty.
    for (const auto& [control, caption] : captions) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(control))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(caption)) << control->objectName().toStdString();
    }

    // Only the Inspector's fields and buttons start disabled; its labels do not.
    const QList<QWidget*> disabled { w.tf_control_name(), w.tf_control_top(), w.tf_control_width(),
        w.tf_control_height(), w.tf_control_left(), w.pb_control_more(), w.pb_control_update(),
        w.pb_control_delete() };
    for (const Control& c : controls(w)) {
        // isEnabled() also turns false when a parent is disabled, so a tab page disabled as a
        // whole would fail here for its labels.
        EXPECT_EQ(c.accessor->isEnabled(), !disabled.contains(c.accessor)) << c.name;
        EXPECT_TRUE(c.accessor->toolTip().isEmpty()) << c.name;
        if (auto* field = qobject_cast<QLineEdit*>(c.accessor)) {
            EXPECT_TRUE(field->text().isEmpty()) << c.name;
            EXPECT_EQ(field->echoMode(), QLineEdit::Normal) << c.name;
            EXPECT_FALSE(field->isReadOnly()) << c.name;
        }
        // A default or auto-default button could be pressed by the Enter key while another control
        // is being filled in, so both properties have to be off.
        if (auto* button = qobject_cast<QPushButton*>(c.accessor)) {
            EXPECT_FALSE(button->isDefault()) << c.name;
            EXPECT_FALSE(button->autoDefault()) << c.name;
        }
    }

    QSlider* zoom = w.s_zoom();
    EXPECT_EQ(zoom->orientation(), Qt::Horizontal);
    EXPECT_EQ(zoom->minimum(), 0);
    EXPECT_EQ(zoom->maximum(), 150);
    EXPECT_EQ(zoom->value(), 0);
    EXPECT_EQ(zoom->singleStep(), 1);
    EXPECT_EQ(zoom->pageStep(), 10);
    EXPECT_EQ(zoom->tickPosition(), QSlider::TicksBelow);
    // With tracking off, QSlider holds back valueChanged until the thumb is let go. The zoom test
    // further down relies on this.
    EXPECT_FALSE(zoom->hasTracking());
    // A value beyond the range is cut to the maximum and not refused: 400 becomes 150.
    zoom->setValue(400);
    EXPECT_EQ(zoom->value(), 150);

    EXPECT_FALSE(w.cb_gridview()->isChecked());
    EXPECT_EQ(w.Separator1()->frameShape(), QFrame::HLine);
    EXPECT_EQ(w.c_visu()->focusPolicy(), Qt::NoFocus);

    const std::pair<MarloxListBox*, QStringList> lists[] = {
        { w.lb_control(), { "Name", "Type" } },
        { w.lb_screen(), { "UniqueKey", "Name" } },
    };
    for (const auto& [list, headings] : lists) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_EQ(list->ColumnCount(), 2);
        EXPECT_TRUE(list->HasHeading());
        EXPECT_EQ(list->headerItem()->text(0), headings[0]);
        EXPECT_EQ(list->headerItem()->text(1), headings[1]);
        EXPECT_EQ(list->RowCount(), 0);
        EXPECT_EQ(list->RowClick, 0);
        EXPECT_EQ(list->RowTag, "");
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // Both columns stretch, so they share the list's width between them, which fits with the
        // horizontal scroll bar being switched off.
        EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Stretch);
        EXPECT_EQ(list->header()->sectionResizeMode(1), QHeaderView::Stretch);
        EXPECT_FALSE(list->isSortingEnabled());
    }
}

// Text that is empty or not a number gives 0, the same id as the text "0". 9007199254740993 is 2
// to the power of 53, plus 1, the first whole number a double can't hold, so a conversion by way
// of a double would come out one too low.
TEST(W_IDE, TheIdIsTheIntegerValueOfItsText)
{
    const std::pair<const char*, qint64> cases[] = {
        { "12", 12 },
        { "0", 0 },
        { "9007199254740993", 9007199254740993LL },
        { "-3", -3 },
        { "", 0 },
        { "abc", 0 },
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(W_IDE(QString::fromLatin1(text)).id, id) << '"' << text << '"';
}

TEST(W_IDE, FocusMovesThroughEachTabInTheTablesOrderAndNeverToTheCanvas)
{
    BareEditorWindow w(QStringLiteral("5"));
    // The chain also runs through widgets inside the controls, such as viewports and the tab bar.
    // This list is the filter that leaves them out of the comparison.
    QList<QWidget*> named;
    for (const Control& c : controls(w))
        named << c.accessor;
    // The focus chain among the named controls, from the tab panel round to it again.
    QStringList chain;
    // Qt links the focus chain into a ring, so the walk ends when it is back at its start. The do
    // loop lets the tab panel itself be recorded first, before the end condition is tested.
    QWidget* at = w.tb_menu();
    do {
        if (named.contains(at) && (at->focusPolicy() & Qt::TabFocus))
            chain << at->objectName();
        at = at->nextInFocusChain();
    } while (at != w.tb_menu());
    // After the tab panel come the Window tab's controls, then the Control tab's, then the
    // Inspector's. Inside a tab the order differs from the creation order: tf_top comes between
    // tf_left and tf_width, though it is created much later.
    EXPECT_EQ(chain,
        QStringList({ "tb_menu", "s_zoom", "cb_gridview", "tf_name", "tf_left", "tf_top", "tf_width",
            "tf_height", "pb_control_more1", "pb_update", "pb_update2", "lb_screen", "pb_screen_delete",
            "PushButton1", "lb_control", "pb_list_control_delete", "pb_control_delete", "tf_control_name",
            "tf_control_left", "tf_control_top", "tf_control_width", "tf_control_height", "pb_control_more",
            "pb_control_update" }));
}

TEST(W_IDE, WithoutAnEditorObjectTheHandlersDoNothing)
{
    BareEditorWindow w(QStringLiteral("5"));
    // A value the window never starts with, so that a handler resetting the selection would be
    // noticed. Update() does reset it to -1, even without an editor object.
    w.qv_selection = 4;
    EXPECT_FALSE(w.c_visu_MouseDown(10, 10)) << "no press to follow";
    w.c_visu_MouseMove(10, 10);
    w.c_visu_MouseDrag(10, 10);
    w.c_visu_MouseUp(10, 10);
    w.c_visu_DoubleClick(10, 10);
    EXPECT_FALSE(w.lb_control_CellClick(0, 0, 1, 1));
    EXPECT_EQ(w.qv_selection, 4);
    w.Update();
    EXPECT_EQ(w.qv_selection, -1);
    EXPECT_EQ(QSize(w.Width(), w.Height()), QSize(880, 540)) << "no project to size the window to";

    // Nothing is drawn: the window's background shows through the canvas.
    showAndSettle(w);
    // The three points are just inside the canvas's top left corner at 260, 0, in its middle, and
    // on the last pixel of the 880 x 540 content area.
    const QImage content = w.centralWidget()->grab().toImage();
    const QColor background = w.palette().color(QPalette::Window);
    for (const QPoint& p : { QPoint(261, 1), QPoint(560, 300), QPoint(879, 539) })
        EXPECT_EQ(content.pixelColor(p), background) << p.x() << "," << p.y();
}

TEST(W_IDE, OwnsItsLoadingWindow)
{
    auto w = std::make_unique<BareEditorWindow>(QStringLiteral("5"));
    w->ww_load = new W_Load(w.get());
    // QPointer turns null when its object is deleted, which lets the test see the loading window
    // go together with the editor window.
    QPointer<W_Load> load = w->ww_load;
    EXPECT_EQ(load->mysource, w.get());
    w.reset();
    EXPECT_TRUE(load.isNull());

    // The loading window is a window of its own: whoever deletes it first, the editor window
    // is deleted safely afterwards (it would otherwise delete it a second time).
    w = std::make_unique<BareEditorWindow>(QStringLiteral("5"));
    w->ww_load = new W_Load(w.get());
    // Deletes the loading window first. The window's own pointer must then read null, since its
    // destructor would otherwise work on a dangling one.
    delete w->ww_load.data();
    EXPECT_EQ(w->ww_load, nullptr);
    w.reset();
}

// An editor window with its editor object on a new project, a 200 x 100 label at 100, 100 in it.
class WindowHandlers : public EditorFixture {
protected:
    // The property dialog that the dispatch opens is answered with "Cancel", which writes nothing.
    DialogDriver propertyDialogs { [](QDialog* dialog) {
        // The cast is null for a dialog of another type, and this handler then leaves that dialog
        // unanswered.
        if (auto* properties = qobject_cast<PropertyDialog*>(dialog))
            properties->pb_cancel()->click();
    } };
    void SetUp() override
    {
        EditorFixture::SetUp();
        open(0);
        label = &add(QStringLiteral("label"), 100, 100, 200, 100);
        window->qv->UpdateListControl();
        // Goes through the slider, not straight to the editor object, so the slider and the object
        // agree whenever a later Update() copies the value. At 100 a canvas pixel is one project
        // unit, so the tests can use the label's coordinates as mouse positions.
        window->s_zoom()->setValue(100);
        ASSERT_EQ(window->qv->zoom, 100);
        // Every paint of the canvas is counted, then drawn as the window draws it.
        auto draw = window->c_visu()->onPaint;
        // The earlier painter is copied into the lambda before it is replaced, so calling it here
        // doesn't call the wrapper again. Without that call the canvas would stay undrawn and the
        // pixel checks would fail.
        window->c_visu()->onPaint = [this, draw](Graphics& g) {
            ++paints;
            draw(g);
        };
    }

    // Fills in the two button values as Qt does: the button that caused the event, which is none
    // for a move, and the buttons held after it, which is none for a release. The held buttons are
    // the only difference between drag() and move().
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(at), window->c_visu()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        // sendEvent() delivers at once, so the window's handler has finished when this returns.
        // Only the repaint it asked for is still pending.
        QApplication::sendEvent(window->c_visu(), &event);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    void drag(QPoint at) { send(QEvent::MouseMove, at, Qt::LeftButton); }
    void move(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton); }

    // Shows the window and lets every pending paint happen.
    void showAndSettle()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // Lets pending paints happen; true when the canvas was painted meanwhile.
    bool settle()
    {
        // Qt gathers requested repaints and carries them out in the event loop, so the loop has to
        // run before the counter tells anything. Paints left over from an earlier step count as
        // well; a test that expects no repaint has to settle once beforehand.
        const int before = paints;
        for (int round = 0; round < 5; ++round)
            QTest::qWait(10);
        return paints != before;
    }

    QVControl* label = nullptr;
    int paints = 0;
};

TEST_F(WindowHandlers, CanvasMouseGoesToTheEditorObjectWithItsRepaints)
{
    Quorvel& qv = *window->qv;
    showAndSettle();

    // The label covers 100 to 300 across and 100 to 200 down, so this point lies on it and 500,
    // 400 does not.
    move({ 150, 150 });
    EXPECT_TRUE(label->selected) << "a move without a button hovers";
    EXPECT_TRUE(settle()) << "a move repaints";
    move({ 500, 400 });
    EXPECT_FALSE(label->selected);
    EXPECT_TRUE(settle()) << "a move repaints also where no control lies";

    move({ 105, 105 });
    press({ 105, 105 });
    EXPECT_TRUE(qv.drag);
    EXPECT_TRUE(label->active);
    EXPECT_TRUE(window->tf_control_name()->isEnabled());
    // A press on a control brings the Inspector tab to the front and enables its fields.
    EXPECT_EQ(window->tb_menu()->currentIndex(), 2);
    EXPECT_TRUE(settle()) << "a press repaints";

    // Grabbed in its move square, the label follows the pointer.
    drag({ 110, 110 });
    drag({ 150, 140 });
    // The label was grabbed 5 right of and 5 below its corner, and that offset is kept: 150 - 5 =
    // 145 and 140 - 5 = 135.
    EXPECT_EQ(label->left, 145);
    EXPECT_EQ(label->top, 135);
    EXPECT_TRUE(qv.modified);
    EXPECT_TRUE(settle()) << "a drag repaints";

    release({ 150, 140 });
    EXPECT_FALSE(qv.drag);
    EXPECT_FALSE(settle()) << "a release repaints nothing";

    // The pointer over the moved label's corners shows what a drag there does.
    const struct {
        QPoint at;
        Qt::CursorShape cursor;
    } corners[] = { { { 150, 140 }, Qt::SizeAllCursor }, { { 340, 230 }, Qt::PointingHandCursor },
        { { 250, 180 }, Qt::ArrowCursor }, { { 600, 500 }, Qt::ArrowCursor } };
    // The label now covers 145 to 345 and 135 to 235. The first point is 5 inside its top left
    // corner, the second 5 inside its bottom right one, the third well within it and the last
    // outside.
    for (const auto& corner : corners) {
        move(corner.at);
        EXPECT_EQ(window->cursor().shape(), corner.cursor) << corner.at.x();
    }
    // Uses up the repaints of the moves above, so that the next settle() can show that the ignored
    // drag caused none.
    settle();

    // A drag while the editor object has no drag under way neither moves nor repaints.
    window->c_visu_MouseDrag(250, 250);
    EXPECT_EQ(label->left, 145);
    EXPECT_FALSE(settle());

    // While a drag is under way, a move does not hover, but still repaints.
    qv.drag = true;
    // Set by hand although the pointer goes to 600, 400, away from the label. A hover there would
    // clear the flag, so its staying true shows that none took place.
    label->selected = true;
    window->c_visu_MouseMove(600, 400);
    EXPECT_TRUE(label->selected);
    EXPECT_TRUE(settle());
}

TEST_F(WindowHandlers, AHugeHeightFromTheInspectorStillHoversAndRepaintsAtOnce)
{
    showAndSettle();
    // The largest value lies close to the top of the signed 64-bit range, about 9.22e18, and still
    // leaves room to add the label's top of 100 without overflowing.
    for (const char* typed : { "9000000000000000000", "100000000000", "1000000000" }) {
        SCOPED_TRACE(typed);
        // The click makes the label active, so that the Inspector's Update button writes to it.
        press({ 150, 150 });
        release({ 150, 150 });
        ASSERT_TRUE(label->active);
        window->tf_control_height()->setText(QString::fromLatin1(typed));
        window->pb_control_update()->click();
        ASSERT_EQ(QString::number(label->height), typed);
        // Takes the pointer off the label and paints at once, so that the timed move really
        // changes the hover state and finds no older paint waiting.
        move({ 500, 400 });
        window->c_visu()->repaint();

        QElapsedTimer timer;
        {
            // The inner block ends the deadline along with the timed hover and repaint, so the
            // checks and the grab that follow don't count towards it.
            Deadline deadline(
                std::chrono::seconds(60), std::string("a hover over a control ") + typed + " high");
            timer.start();
            move({ 150, 150 });
            // repaint() draws before it returns, unlike update(), so the drawing falls within the
            // measured time.
            window->c_visu()->repaint();
        }
        EXPECT_TRUE(label->selected);
        // A repaint of this canvas takes milliseconds; one that walked the frame's whole outline
        // would take minutes at 100000000000 (and never end at 9000000000000000000).
        EXPECT_LT(timer.elapsed(), 5000);
        // The control's frame runs down to the bottom of the drawn project.
        const QImage drawn = window->c_visu()->grab().toImage();
        // The label is 200 wide from 100 on, so columns 100 and 299 are its left and right edges,
        // and 200 lies between them, where the black ground must show through.
        EXPECT_EQ(drawn.pixelColor(100, 300), QColor(Qt::white));
        EXPECT_EQ(drawn.pixelColor(299, window->c_visu()->height() - 1), QColor(Qt::white));
        EXPECT_EQ(drawn.pixelColor(200, 300), QColor(Qt::black));
    }
}

TEST_F(WindowHandlers, TheCanvasShowsTheProject)
{
    showAndSettle();
    // Only a lower bound, because the number of paints on showing a window depends on the
    // platform.
    EXPECT_GE(paints, 1);
    const QImage drawn = window->c_visu()->grab().toImage();
    // A new project that the server does not know is drawn on black; beyond it the window shows.
    EXPECT_EQ(drawn.pixelColor(20, 20), QColor(Qt::black));
}

TEST_F(WindowHandlers, BelowAProjectLowerThanTheSidePanelTheWindowShows)
{
    Quorvel& qv = *window->qv;
    qv.width = 800;
    qv.height = 300;
    // This change is what makes the window take up the new project size. The slider already stands
    // at 100 from SetUp(), and setting a QSlider to the value it has sends no valueChanged.
    window->cb_gridview()->setChecked(true);
    window->s_zoom()->setValue(100);
    showAndSettle();
    ASSERT_EQ(window->Height(), W_IDE::kSidePanelHeight);
    // The screen list keeps its designed place and height on the side panel.
    EXPECT_EQ(window->lb_screen()->height(), 90);
    EXPECT_TRUE(window->lb_screen()->isVisibleTo(window.get()));

    const QImage drawn = window->grab().toImage();
    // The grab covers the whole window, menu bar included, so canvas points have to be shifted by
    // the canvas's place in it.
    const QPoint canvas = window->c_visu()->mapTo(window.get(), QPoint(0, 0));
    const QColor background = window->palette().color(QPalette::Window);
    EXPECT_EQ(drawn.pixelColor(canvas + QPoint(20, 20)), QColor(Qt::black));
    // Row 299 is the last one of a project 300 high; the loop below starts on the very next row.
    EXPECT_EQ(drawn.pixelColor(canvas + QPoint(20, 299)), QColor(Qt::black));
    // Neither the project's colour nor the grid nor its controls reach below it.
    for (int y = 300; y < window->c_visu()->height(); y += 7) {
        // Samples every 50th column of every 7th row, and the ASSERT stops at the first wrong
        // pixel, so a broken drawing doesn't flood the log.
        for (int x = 0; x < 800; x += 50)
            ASSERT_EQ(drawn.pixelColor(canvas + QPoint(x, y)), background) << x << ", " << y;
    }
}

TEST_F(WindowHandlers, ZoomAndGridApplyTheZoomAndSizeTheWindow)
{
    Quorvel& qv = *window->qv;
    qv.width = 800;
    qv.height = 480;
    window->qv_selection = 3;
    window->s_zoom()->setValue(50);
    EXPECT_EQ(qv.zoom, 50);
    EXPECT_EQ(window->qv_selection, -1);
    // Half of 800 is 400, plus 260 for the side panel gives 660. Half of 480 is 240, less than the
    // side panel needs, so the height stays at 540.
    EXPECT_EQ(QSize(window->Width(), window->Height()), QSize(660, 540));

    // The grid switch does the same, in both directions.
    for (bool grid : { true, false }) {
        // The slider still stands at 50, so finding 50 again shows that the switch copied the
        // slider's value into the editor object.
        qv.zoom = 7;
        window->qv_selection = 3;
        window->cb_gridview()->setChecked(grid);
        EXPECT_EQ(qv.zoom, 50) << grid;
        EXPECT_EQ(window->qv_selection, -1) << grid;
    }

    // Dragging the slider's thumb applies the zoom once, when it is let go.
    QSignalSpy changes(window->s_zoom(), &QSlider::valueChanged);
    // Stands in for the mouse holding the thumb. The positions set meanwhile move only the thumb;
    // letting go turns the last one, 100, into the value, hence a single valueChanged.
    window->s_zoom()->setSliderDown(true);
    for (int position : { 60, 80, 100 })
        window->s_zoom()->setSliderPosition(position);
    EXPECT_EQ(qv.zoom, 50) << "not while the thumb is dragged";
    window->s_zoom()->setSliderDown(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(qv.zoom, 100);
    EXPECT_EQ(QSize(window->Width(), window->Height()), QSize(1060, 540));
}

TEST_F(WindowHandlers, DoubleClickOnTheCanvasOpensTheControlThenAppliesTheZoom)
{
    Quorvel& qv = *window->qv;
    showAndSettle();
    press({ 150, 150 });
    release({ 150, 150 });
    // Cleared after the first click, so that only what follows the double click can set it again.
    qv.modified = false;
    send(QEvent::MouseButtonDblClick, { 150, 150 }, Qt::LeftButton);
    qv.zoom = 7; // the double click's Update puts the slider's value back
    EXPECT_FALSE(qv.modified) << "the property dialog comes after the release";
    release({ 150, 150 });
    EXPECT_FALSE(qv.drag);
    EXPECT_TRUE(qv.modified) << "the active control's dialog ran";
    // The title shows that the dialog belonged to the label made active by the first click. The
    // flag above is set even though the dialog was cancelled.
    EXPECT_EQ(propertyDialogs.shown, QStringList({ "W_Label" }));
    EXPECT_EQ(qv.zoom, 100);
}

TEST_F(WindowHandlers, ClickingARowOfTheControlListMakesItsControlActive)
{
    QVControl& second = add(QStringLiteral("datetime"), 400, 300, 50, 50);
    // Fills the list from the project's controls; the label is row 0 and the new control row 1.
    window->qv->UpdateListControl();
    // The list lies on the Control tab, which has to be in front for its rows to be laid out and
    // clicked.
    window->tb_menu()->setCurrentIndex(1);
    showAndSettle();

    MarloxListBox* list = window->lb_control();
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    // visualItemRect() gives viewport coordinates, so the click is sent to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_TRUE(second.active);
    EXPECT_FALSE(label->active);
    EXPECT_EQ(list->RowClick, 1);
    EXPECT_EQ(list->RowTag, "1");
    EXPECT_EQ(list->SelectedRowIndex(), 1) << "the list goes on to select the row";
    EXPECT_EQ(window->tf_control_name()->text(), second.name);
    // This differs from a press on the canvas, which switches to the Inspector tab.
    EXPECT_EQ(window->tb_menu()->currentIndex(), 1) << "the tab shown stays";
    EXPECT_TRUE(settle()) << "the canvas is redrawn";
}

} // namespace
