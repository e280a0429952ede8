/*
 * Drives the label property dialog through its own widgets and checks what reaches the record and
 * the preview. Most tests build a record, hand it to the dialog with setElement, call Fill, change
 * controls by setter, key or mouse, then press Save or Cancel and read the same record back.
 * Dialog and test share that record through a shared pointer, so a write by Save is visible at
 * once, and edits must stay out of it until then. The order setElement, Fill, show matters: an
 * unfilled dialog has no record and empty controls. Tests that click on a tab page first make that
 * page current where the click depends on it.
 */
#include "colorpicker.h"
#include "controltable.h"
#include "datetimepicker.h"
#include "dialoginput.h"
#include "fontname.h"
#include "popupmenu.h"
#include "segmentedbutton.h"
#include "testfonts.h"
#include "updownarrows.h"
#include "w_label.h"
#include "windowsystemclose.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

// A label record as the palette makes it, with a few values of its own.
QVControlRef labelRecord()
{
    // Numbers and texts differ from the values the tests type later, so a field that kept its old
    // value can be told from one that was written. An alignment of 1 is the middle segment,
    // centred. The weekly window is not set here, and tests that need it set it themselves.
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("label");
    record->name = QStringLiteral("Greeting");
    record->value = QStringLiteral("Hello");
    record->left = 10;
    record->top = 20;
    record->width = 200;
    record->height = 30;
    record->fontname = TestFonts::sans();
    record->fontsize = 16;
    record->fontalign = 1;
    record->fontcolor = QStringLiteral("&h00ff0000");
    return record;
}

// Every field that a property dialog may write, to tell a record left as it was.
auto written(const QVControl& c)
{
    // make_tuple copies the values, so a tuple taken before an action stays as it was while the
    // dialog writes to the shared record. A field added to what the dialog saves must be added
    // here too, or the tests that compare snapshots will not notice a change to it.
    return std::make_tuple(c.name, c.value, c.visible, c.top, c.left, c.width, c.height, c.fontname,
        c.fontsize, c.fontbold, c.fontitalic, c.fontunderline, c.fontalign, c.fontcolor, c.datetime_visible,
        c.datetime_day, c.datetime_timestart, c.datetime_timestop, c.type, c.id, c.param);
}

// A W_Label filled from a record and shown, as the editor opens it (without waiting on it).
struct OpenLabel {
    // The default argument is evaluated at each call, so every OpenLabel made without a record
    // gets a fresh one. A caller that passes its own record keeps a pointer to the same object and
    // can look at it after Save. The exposure check is an EXPECT because an ASSERT returns from
    // its function, which gtest does not allow in a constructor.
    explicit OpenLabel(QVControlRef rec = labelRecord()) : record(std::move(rec))
    {
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // Declared before the dialog so that it is initialised first, and still there when the dialog
    // is destroyed.
    QVControlRef record;
    W_Label dialog;
};

// The segment buttons of a segmented row, in segment order.
QToolButton* segmentButton(SegmentedButton* row, int index)
{
    // Only direct children count, so buttons nested deeper cannot shift the indexes. value() gives
    // a null pointer for an index out of range, where operator[] would be undefined; click()
    // relies on this.
    const auto buttons = row->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    return buttons.value(index);
}

// Presses a segment with a real mouse event, so the dialog reacts as it does for a user. A missing
// button is reported and the click skipped, and the test then goes on.
void click(SegmentedButton* row, int index)
{
    QToolButton* button = segmentButton(row, index);
    EXPECT_NE(button, nullptr);
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
}

TEST(W_Label, ControlsByNameCaptionAndPlace)
{
    OpenLabel open;
    W_Label& d = open.dialog;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Label"));
    EXPECT_EQ(d.size(), QSize(450, 516));
    // Equal minimum and maximum sizes mean that the user cannot resize the form, which the fixed
    // positions below depend on.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);

    QTabWidget* tabs = d.TabPanel1();
    // Fatal, because the page texts and the table below make sense only with three pages. In a tab
    // text, "&&" is shown as a single ampersand, since Qt takes a lone one as a shortcut mark.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Position && size"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Font"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Day time condition"));

    // Each row gives an object name, the tab page that holds the control (-1 for one outside the
    // pages), its rectangle and its caption, or nullptr where none is given. Rectangles are in the
    // dialog's coordinates, also for controls on a page: l_height stands at y 314, inside the tab
    // panel that spans 169 to 400, though the panel itself is only 231 high.
    const std::vector<ControlRow> rows = {
        { "pb_save", -1, { 20, 444, 410, 22 }, "Save" },
        { "pb_cancel", -1, { 20, 476, 410, 22 }, "Cancel" },
        { "l_name2", -1, { 20, 142, 54, 20 }, "Value :" },
        { "tf_control_value", -1, { 78, 141, 352, 22 }, nullptr },
        { "l_preview", -1, { 20, 10, 410, 87 }, nullptr },
        { "cb_control_visible", -1, { 20, 412, 211, 20 }, "Visible" },
        { "l_name7", -1, { 20, 109, 54, 20 }, "Name :" },
        { "tf_control_name", -1, { 78, 109, 352, 22 }, nullptr },
        { "TabPanel1", -1, { 20, 169, 410, 231 }, nullptr },
        { "uda_control_fontsize", 1, { 403, 250, 13, 22 }, nullptr },
        { "l_name6", 1, { 40, 282, 61, 20 }, "Style :" },
        { "tf_control_fontsize", 1, { 324, 250, 80, 21 }, nullptr },
        { "sb_control_align", 1, { 107, 314, 270, 24 }, nullptr },
        { "l_name5", 1, { 40, 314, 61, 20 }, "Align :" },
        { "sb_fontstyle", 1, { 107, 282, 270, 24 }, nullptr },
        { "l_name4", 1, { 324, 218, 92, 15 }, "Font Size :" },
        { "pm_control_fontname", 1, { 40, 250, 271, 20 }, nullptr },
        { "l_name3", 1, { 40, 218, 181, 17 }, "Font Name :" },
        { "l_name8", 2, { 40, 250, 181, 17 }, "Day :" },
        { "sb_control_datetime_day", 2, { 40, 282, 350, 24 }, nullptr },
        { "l_name9", 2, { 40, 314, 115, 17 }, "Time start :" },
        { "l_name10", 2, { 188, 314, 115, 17 }, "Time stop :" },
        { "cb_control_datetime_visible", 2, { 40, 218, 194, 20 }, "Visible only on Date/Time" },
        { "dt_control_datetime_timestop", 2, { 188, 346, 100, 22 }, nullptr },
        { "dt_control_datetime_timestart", 2, { 40, 346, 100, 22 }, nullptr },
        { "pb_color", 1, { 336, 346, 80, 20 }, "Pick" },
        { "tf_control_fontcolor", 1, { 107, 346, 121, 22 }, nullptr },
        { "l_name11", 1, { 40, 346, 61, 20 }, "Color :" },
        { "l_left", 0, { 40, 218, 83, 20 }, "Left :" },
        { "l_top", 0, { 40, 250, 83, 20 }, "Top :" },
        { "l_width", 0, { 40, 282, 83, 20 }, "Width :" },
        { "l_height", 0, { 40, 314, 83, 20 }, "Height :" },
        { "tf_left", 0, { 138, 218, 277, 22 }, nullptr },
        { "tf_top", 0, { 138, 250, 277, 22 }, nullptr },
        { "tf_width", 0, { 138, 282, 277, 22 }, nullptr },
        { "tf_height", 0, { 138, 314, 277, 22 }, nullptr },
    };
    // Checked before expectControlTable receives the tabs, so that nothing it does with them can
    // affect the answer.
    EXPECT_EQ(tabs->currentIndex(), 0) << "a dialog opens on its first page";
    expectControlTable(d, tabs, rows);

    // Sunday comes first. The letters repeat, so a day is known by its index alone: 0 is Sunday, 6
    // is Saturday, and the saved mask uses the same positions.
    const QStringList days = { "S", "M", "T", "W", "T", "F", "S" };
    ASSERT_EQ(d.sb_control_datetime_day()->SegmentCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(d.sb_control_datetime_day()->SegmentAt(i).Caption(), days[i]);
    // Bold, italic and underline combine, while one alignment excludes the others. The number of
    // fonts depends on the machine, so it is compared with the installed list and not with a
    // constant.
    EXPECT_EQ(d.sb_fontstyle()->SelectionStyle(), SegmentedButton::SelectionStyles::Multiple);
    EXPECT_EQ(d.sb_control_align()->SelectionStyle(), SegmentedButton::SelectionStyles::Single);
    EXPECT_EQ(d.pm_control_fontname()->RowCount(), FontName::installed().size());
}

TEST(W_Label, StartsEmptyUntilFilled)
{
    // Built without OpenLabel on purpose: neither setElement nor Fill has run, so what shows is
    // the bare form.
    W_Label d;
    EXPECT_EQ(d.element(), nullptr);
    EXPECT_EQ(d.pm_control_fontname()->SelectedRowIndex(), -1) << "the font list selects no row";
    for (QLineEdit* field : d.findChildren<QLineEdit*>(Qt::FindChildrenRecursively)) {
        // The search is recursive and could also find line edits inside composite controls. The
        // prefix limits the check to the dialog's own text fields.
        if (field->objectName().startsWith(QStringLiteral("tf_"))) {
            EXPECT_EQ(field->text(), QString()) << field->objectName().toStdString();
        }
    }
    EXPECT_FALSE(d.cb_control_visible()->isChecked());
    EXPECT_FALSE(d.cb_control_datetime_visible()->isChecked());
    for (SegmentedButton* row : { d.sb_fontstyle(), d.sb_control_align(), d.sb_control_datetime_day() }) {
        for (int i = 0; i < row->SegmentCount(); ++i)
            EXPECT_FALSE(row->SegmentAt(i).Selected()) << row->objectName().toStdString() << " " << i;
    }
    EXPECT_EQ(d.l_preview()->text(), QString());
    // The preview size is an optional that has no value until a numeric size has been given, which
    // is different from a size of 0.
    EXPECT_FALSE(d.previewSize().has_value());
}

TEST(W_Label, ShowModalReturnsOnceSaved)
{
    auto record = labelRecord();
    W_Label d;
    d.setElement(record);
    d.Fill();
    // ShowModal does not return until the dialog closes, so the edit and the press are queued
    // beforehand and run from the modal event loop. The lambda captures by reference, which holds
    // because the dialog and the record outlive the call.
    QTimer::singleShot(0, &d, [&] {
        d.tf_control_value()->setText(QStringLiteral("Saved"));
        d.pb_save()->click();
    });
    d.ShowModal();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(record->value, QStringLiteral("Saved"));
}

TEST(W_Label, OpensOnTheFirstPageEachTime)
{
    {
        // The inner scope destroys the first dialog while its third page is current, so the second
        // would show a page remembered between dialogs.
        OpenLabel first;
        first.dialog.TabPanel1()->setCurrentIndex(2);
    }
    OpenLabel second;
    EXPECT_EQ(second.dialog.TabPanel1()->currentIndex(), 0);
}

TEST(W_Label, ReturnSavesFromAnyField)
{
    // Covers text fields, the font menu, check boxes, pickers and buttons. Even with the focus on
    // Cancel or on the colour button, Return has to save and not press that button.
    const char* controls[] = { "tf_control_name", "tf_control_value", "tf_left", "tf_top", "tf_width",
        "tf_height", "tf_control_fontsize", "tf_control_fontcolor", "pm_control_fontname", "pb_color",
        "cb_control_visible", "cb_control_datetime_visible", "dt_control_datetime_timestart",
        "dt_control_datetime_timestop", "pb_cancel" };
    for (const char* name : controls) {
        SCOPED_TRACE(name);
        OpenLabel open;
        W_Label& d = open.dialog;
        // The new name tells a save from a cancel, since both close the dialog.
        d.tf_control_name()->setText(QStringLiteral("Renamed"));
        auto* control = d.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        // A control on a page that is not current is hidden and cannot take the focus, so the page
        // that contains it is brought up first. A control outside the pages matches none, and the
        // current page stays.
        for (int page = 0; page < d.TabPanel1()->count(); ++page) {
            if (d.TabPanel1()->widget(page)->isAncestorOf(control))
                d.TabPanel1()->setCurrentIndex(page);
        }
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(open.record->name, QStringLiteral("Renamed"));
    }
}

// Escape cancels. A close asked for by the window system (a close box, Alt+F4) leaves the dialog as
// the user left it: Save and Cancel are its only ways out.
TEST(W_Label, EscapeCancelsAndTheWindowSystemsCloseChangesNothing)
{
    for (bool escape : { true, false }) {
        SCOPED_TRACE(escape ? "Escape" : "the window system's close");
        OpenLabel open;
        // Taken before any edit. The edits below touch texts, numbers, check boxes and segments,
        // so a control that wrote straight to the record would show up in the comparison.
        const auto before = written(*open.record);
        W_Label& d = open.dialog;
        d.tf_control_name()->setText(QStringLiteral("Renamed"));
        d.tf_control_value()->setText(QStringLiteral("Bye"));
        d.tf_left()->setText(QStringLiteral("99"));
        d.tf_control_fontsize()->setText(QStringLiteral("40"));
        d.cb_control_visible()->setChecked(false);
        d.cb_control_datetime_visible()->setChecked(true);
        click(d.sb_fontstyle(), 0);
        click(d.sb_control_align(), 2);
        if (!escape) {
            EXPECT_FALSE(closeAsTheWindowSystem(&d));
            // Lets a close that was only posted take effect before visibility is checked.
            QCoreApplication::processEvents();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.tf_control_value()->text(), QStringLiteral("Bye")) << "the edits stay";
            EXPECT_EQ(written(*open.record), before);
        }
        // Runs in both rounds: after a refused close, Escape must still be able to cancel the
        // dialog.
        d.tf_control_value()->setFocus();
        QTest::keyClick(d.tf_control_value(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(written(*open.record), before);
    }
}

TEST(W_Label, FillsFromTheRecordAndSavesItBackUnchanged)
{
    auto record = labelRecord();
    // The window has to be on for the round trip to hold, because Save writes an empty mask and
    // zero minutes when it is off. The mask "0110100" selects segments 1, 2 and 4, that is Monday,
    // Tuesday and Thursday; 510 minutes is 08:30 and 1020 is 17:00.
    record->fontbold = true;
    record->fontunderline = true;
    record->datetime_visible = true;
    record->datetime_day = QStringLiteral("0110100");
    record->datetime_timestart = 510;
    record->datetime_timestop = 1020;
    OpenLabel open(record);
    W_Label& d = open.dialog;
    EXPECT_EQ(d.tf_control_name()->text(), QStringLiteral("Greeting"));
    EXPECT_EQ(d.tf_control_value()->text(), QStringLiteral("Hello"));
    EXPECT_EQ(d.tf_top()->text(), QStringLiteral("20"));
    EXPECT_EQ(d.pm_control_fontname()->SelectedRowText(), record->fontname);
    EXPECT_TRUE(d.sb_control_align()->SegmentAt(1).Selected());
    EXPECT_EQ(d.l_preview()->text(), QStringLiteral("Hello")) << "the preview shows the record once filled";
    EXPECT_TRUE(d.sb_control_datetime_day()->isEnabled());

    // Taken after Fill, so the comparison covers just what Save writes back from the controls.
    const auto before = written(*record);
    d.pb_save()->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(written(*record), before);
}

// The font of a record that this machine lacks, and an alignment the row cannot show, are kept.
TEST(W_Label, SaveKeepsAFontNotInstalledAndAnAlignmentOutOfRange)
{
    auto record = labelRecord();
    record->fontname = QStringLiteral("No Such Font Family 42");
    record->fontalign = 5;
    OpenLabel open(record);
    // With no row or segment selected, Save has no choice to write and must leave the record's
    // font and alignment alone, not store an empty name or -1.
    EXPECT_EQ(open.dialog.pm_control_fontname()->SelectedRowIndex(), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(open.dialog.sb_control_align()->SegmentAt(i).Selected());
    open.dialog.pb_save()->click();
    EXPECT_EQ(record->fontname, QStringLiteral("No Such Font Family 42"));
    EXPECT_EQ(record->fontalign, 5);

    // A font the user chooses is saved.
    OpenLabel chosen(record);
    chosen.dialog.pm_control_fontname()->SelectRowWithText(TestFonts::serif());
    // Fatal, so that a serif font absent from the menu is reported here and not as a fault of
    // saving.
    ASSERT_EQ(chosen.dialog.pm_control_fontname()->SelectedRowText(), TestFonts::serif());
    click(chosen.dialog.sb_control_align(), 2);
    chosen.dialog.pb_save()->click();
    EXPECT_EQ(record->fontname, TestFonts::serif());
    EXPECT_EQ(record->fontalign, 2);
}

TEST(W_Label, SaveTakesOnlyFittingNumbers)
{
    const QString twentyDigits = QStringLiteral("12345678901234567890");
    // The position pair also goes for width and height; the size pair is for the font size alone.
    // Where a flag is false the number beside it is not used, and the record's earlier value is
    // expected.
    struct Case {
        QString text;
        bool positionTaken;
        qint64 position;
        bool sizeTaken;
        qint64 size;
    };
    // Position fields refuse negative numbers while the font size accepts them: "-5" leaves left
    // at 10 but turns the font size from 16 into -5. A fraction is cut, so "12.5" gives 12. The
    // largest 64-bit value fits, and twenty digits, which exceed it, are refused and not clamped.
    const Case cases[] = {
        { QStringLiteral("12"), true, 12, true, 12 },
        { QStringLiteral("-5"), false, 0, true, -5 },
        { QStringLiteral("0"), true, 0, true, 0 },
        { QStringLiteral("abc"), false, 0, false, 0 },
        { QString(), false, 0, false, 0 },
        { twentyDigits, false, 0, false, 0 },
        { QStringLiteral("-") + twentyDigits, false, 0, false, 0 },
        { QStringLiteral("9223372036854775807"), true, 9223372036854775807, true, 9223372036854775807 },
        { QStringLiteral("12.5"), true, 12, true, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        OpenLabel open;
        // A copy of the record itself, not of the pointer, so the values to fall back on survive
        // the save.
        const QVControl before = *open.record;
        W_Label& d = open.dialog;
        for (QLineEdit* field :
            { d.tf_left(), d.tf_top(), d.tf_width(), d.tf_height(), d.tf_control_fontsize() })
            field->setText(c.text);
        d.pb_save()->click();
        EXPECT_FALSE(d.isVisible()) << "the dialog closes whatever was typed";
        const QVControl& after = *open.record;
        EXPECT_EQ(after.left, c.positionTaken ? c.position : before.left);
        EXPECT_EQ(after.top, c.positionTaken ? c.position : before.top);
        EXPECT_EQ(after.width, c.positionTaken ? c.position : before.width);
        EXPECT_EQ(after.height, c.positionTaken ? c.position : before.height);
        EXPECT_EQ(after.fontsize, c.sizeTaken ? c.size : before.fontsize);
    }
}

TEST(W_Label, SaveWritesTextsAsTyped)
{
    OpenLabel open;
    W_Label& d = open.dialog;
    // An empty name, surrounding spaces and an unreadable colour are saved as they are: Save
    // neither trims nor checks texts. Segment 1 of the style row is italic, between bold at 0 and
    // underline at 2.
    typeInto(d.tf_control_name(), QString());
    typeInto(d.tf_control_value(), QStringLiteral("  spaced  "));
    d.tf_control_fontcolor()->setText(QStringLiteral("not a colour"));
    d.cb_control_visible()->setChecked(false);
    click(d.sb_fontstyle(), 1);
    d.pb_save()->click();
    EXPECT_EQ(open.record->name, QString());
    EXPECT_EQ(open.record->value, QStringLiteral("  spaced  "));
    EXPECT_EQ(open.record->fontcolor, QStringLiteral("not a colour"));
    EXPECT_FALSE(open.record->visible);
    EXPECT_FALSE(open.record->fontbold);
    EXPECT_TRUE(open.record->fontitalic);
    EXPECT_FALSE(open.record->fontunderline);
}

TEST(W_Label, FontSizeArrows)
{
    const QString twentyDigits = QStringLiteral("12345678901234567890");
    struct Case {
        QString start, afterUp, afterDown;
    };
    // Up adds one. Down subtracts one only from sizes above 6: 7 becomes 6, but 6, 4 and -3 stay,
    // so a smaller size is not pulled up to 6 either. Text that is no 64-bit number is left alone
    // by both arrows, and up at the largest 64-bit value stays there and does not wrap.
    const Case cases[] = {
        { "7", "8", "6" },
        { "6", "7", "6" },
        { "4", "5", "4" },
        { "200", "201", "199" },
        { "-3", "-2", "-3" },
        { "abc", "abc", "abc" },
        { "", "", "" },
        { twentyDigits, twentyDigits, twentyDigits },
        { "9223372036854775807", "9223372036854775807", "9223372036854775806" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        for (bool up : { true, false }) {
            // A new dialog for each direction, so that both steps begin from the same text.
            OpenLabel open;
            W_Label& d = open.dialog;
            d.TabPanel1()->setCurrentIndex(1);
            d.tf_control_fontsize()->setText(c.start);
            UpDownArrows* arrows = d.uda_control_fontsize();
            QTest::mouseClick(up ? arrows->upButton() : arrows->downButton(), Qt::LeftButton);
            EXPECT_EQ(d.tf_control_fontsize()->text(), up ? c.afterUp : c.afterDown) << (up ? "up" : "down");
        }
    }

    // A size stepped and then cancelled never reaches the record.
    OpenLabel open;
    // Starts from the record's size of 16. The step changes the field and the preview together,
    // before any save.
    QTest::mouseClick(open.dialog.uda_control_fontsize()->upButton(), Qt::LeftButton);
    EXPECT_EQ(open.dialog.tf_control_fontsize()->text(), QStringLiteral("17"));
    EXPECT_EQ(open.dialog.previewSize(), 17);
    open.dialog.pb_cancel()->click();
    EXPECT_EQ(open.record->fontsize, 16);
}

TEST(W_Label, WeeklyWindow)
{
    struct Case {
        const char* name;
        bool on;
        QList<int> days;
        QTime start, stop;
        QString mask;
        qint64 startMinutes, stopMinutes;
    };
    // The mask has "1" at the index of each selected segment, so days 0 and 6 give "1000001".
    // Times are minutes since midnight: 8 * 60 + 30 = 510 and 23 * 60 + 59 = 1439. A window that
    // is on without a day saves seven zeros, while one that is off saves an empty mask and zero
    // times, whatever the controls show.
    const Case cases[] = {
        { "off, whatever the row shows", false, { 1, 2 }, QTime(8, 30), QTime(17, 0), QString(), 0, 0 },
        { "on with no day", true, {}, QTime(0, 0), QTime(0, 0), "0000000", 0, 0 },
        { "Sunday and Saturday", true, { 0, 6 }, QTime(0, 0), QTime(23, 59), "1000001", 0, 1439 },
        { "08:30 to 17:00", true, { 1, 2, 3, 4, 5 }, QTime(8, 30), QTime(17, 0), "0111110", 510, 1020 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = labelRecord();
        // Starts with the window on, so that the row and pickers take input, and with a mask and
        // times that no case expects, so a value that Save failed to write cannot pass.
        record->datetime_visible = true;
        record->datetime_day = QStringLiteral("1111111");
        record->datetime_timestart = 60;
        record->datetime_timestop = 120;
        OpenLabel open(record);
        W_Label& d = open.dialog;
        d.TabPanel1()->setCurrentIndex(2);
        // Cleared first because a click toggles a segment: with all seven days on, clicking Monday
        // would turn it off.
        for (int i = 0; i < 7; ++i)
            d.sb_control_datetime_day()->SegmentAt(i).SetSelected(false);
        for (int day : c.days)
            click(d.sb_control_datetime_day(), day);
        // Any date serves, as only the time of day is saved.
        const QDate date(2020, 1, 1);
        d.dt_control_datetime_timestart()->SetSelectedDate(QDateTime(date, c.start));
        d.dt_control_datetime_timestop()->SetSelectedDate(QDateTime(date, c.stop));
        // Switched off last, since that disables the row and the pickers. The click is aimed near
        // the left edge, where the box itself is drawn, and not at the middle of the widget.
        if (!c.on)
            QTest::mouseClick(d.cb_control_datetime_visible(), Qt::LeftButton, {}, QPoint(5, 10));
        EXPECT_EQ(d.sb_control_datetime_day()->isEnabled(), c.on);
        EXPECT_EQ(d.dt_control_datetime_timestart()->isEnabled(), c.on);
        EXPECT_EQ(d.dt_control_datetime_timestop()->isEnabled(), c.on);
        d.pb_save()->click();
        EXPECT_EQ(record->datetime_visible, c.on);
        EXPECT_EQ(record->datetime_day, c.mask);
        EXPECT_EQ(record->datetime_timestart, c.startMinutes);
        EXPECT_EQ(record->datetime_timestop, c.stopMinutes);
    }

    // A record whose window is off opens with the row and pickers disabled.
    OpenLabel off;
    EXPECT_FALSE(off.dialog.sb_control_datetime_day()->isEnabled());
    EXPECT_FALSE(off.dialog.dt_control_datetime_timestart()->isEnabled());
}

TEST(W_Label, PickStartsFromTheRecordsColour)
{
    struct Case {
        const char* name;
        QString recordColor;
        bool confirm;
        QColor startExpected;
        QString fieldAfter;
    };
    // The pick starts from the saved colour, or from white when that cannot be read. In the text,
    // red, green and blue follow the first two digits: "&h00ff0000" is QColor(255, 0, 0), and a
    // confirmed blue is written as "&h000000ff". A cancelled pick leaves the field with the green
    // typed below.
    const Case cases[] = {
        { "confirmed", "&h00ff0000", true, QColor(255, 0, 0), "&h000000ff" },
        { "cancelled", "&h00ff0000", false, QColor(255, 0, 0), "&h0000ff00" },
        { "unreadable record colour", "red", true, QColor(Qt::white), "&h000000ff" },
        { "empty record colour", "", false, QColor(Qt::white), "&h0000ff00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = labelRecord();
        record->fontcolor = c.recordColor;
        OpenLabel open(record);
        W_Label& d = open.dialog;
        d.TabPanel1()->setCurrentIndex(1);
        // Typed and not saved: not where the pick starts.
        d.tf_control_fontcolor()->setText(QStringLiteral("&h0000ff00"));
        QColor started;
        QString prompt;
        // Takes the place of the real colour chooser, which would wait for a user. The colour
        // argument works both ways: it arrives holding the start colour and carries the choice
        // back, with the return value telling whether it was confirmed.
        d.pickColour = ColorPicker([&](QColor& color, const QString& text) {
            started = color;
            prompt = text;
            if (c.confirm)
                color = QColor(0, 0, 255);
            return c.confirm;
        });
        const QString labelText = d.l_preview()->text();
        const QPalette palette = d.l_preview()->palette();
        QTest::mouseClick(d.pb_color(), Qt::LeftButton);
        EXPECT_EQ(prompt, QStringLiteral("Select a Color"));
        EXPECT_EQ(started.rgba(), c.startExpected.rgba());
        EXPECT_EQ(d.tf_control_fontcolor()->text(), c.fieldAfter);
        EXPECT_EQ(d.l_preview()->palette(), palette) << "the preview never shows the colour";
        EXPECT_EQ(record->fontcolor, c.recordColor) << "only Save writes the record";
    }
}

TEST(W_Label, PreviewShowsTheValueAsPlainText)
{
    OpenLabel open;
    W_Label& d = open.dialog;
    QStringList shown;
    // Qt calls the slots of a signal in the order they were connected, so this one reads the
    // preview after those connected while the dialog was built.
    QObject::connect(
        d.tf_control_value(), &QLineEdit::textChanged, &d, [&] { shown << d.l_preview()->text(); });
    typeInto(d.tf_control_value(), QString());
    QTest::keyClicks(d.tf_control_value(), QStringLiteral("Hello"));
    // One entry for clearing the field and one for each letter, so a preview that lagged by a key
    // or updated twice would give another list.
    EXPECT_EQ(shown, QStringList({ "", "H", "He", "Hel", "Hell", "Hello" }));

    d.tf_control_value()->setText(QStringLiteral("<b>bold</b> &amp;"));
    EXPECT_EQ(d.l_preview()->text(), QStringLiteral("<b>bold</b> &amp;"));
    EXPECT_EQ(d.l_preview()->textFormat(), Qt::PlainText);

    // The name never takes the place of an empty value.
    d.tf_control_value()->clear();
    // Changed while the value is empty, when a preview that fell back on the name would show it.
    d.tf_control_name()->setText(QStringLiteral("Other"));
    EXPECT_EQ(d.l_preview()->text(), QString());
}

TEST(W_Label, PreviewSizeKeepsTheLastNumericOne)
{
    OpenLabel open;
    W_Label& d = open.dialog;
    struct Step {
        QString text;
        qint64 shown;
    };
    // Text that is no number, including "12pt" and the empty string, keeps the size before it, as
    // does a number too large for 64 bits. "12.5" is cut to 12, and both 0 and -4 count as numeric
    // and replace the size.
    const Step steps[] = { { "20", 20 }, { "abc", 20 }, { "12pt", 20 }, { "", 20 }, { "18", 18 },
        { "12345678901234567890", 18 }, { "12.5", 12 }, { "0", 0 }, { "-4", -4 } };
    QFont font20;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        d.tf_control_fontsize()->setText(step.text);
        EXPECT_EQ(d.previewSize(), step.shown);
        if (step.shown == 20)
            font20 = d.l_preview()->font();
    }
    // Going back to 20 after 0 and -4 must give the earlier font again. How a size maps to points
    // is left open: the test asks only that 20 is repeatable and that 40 is larger.
    d.tf_control_fontsize()->setText(QStringLiteral("20"));
    EXPECT_EQ(d.l_preview()->font().pointSizeF(), font20.pointSizeF());
    d.tf_control_fontsize()->setText(QStringLiteral("40"));
    EXPECT_GT(d.l_preview()->font().pointSizeF(), font20.pointSizeF());
}

TEST(W_Label, PreviewStyleAlignmentAndFont)
{
    OpenLabel open;
    W_Label& d = open.dialog;
    d.TabPanel1()->setCurrentIndex(1);
    click(d.sb_fontstyle(), 0);
    click(d.sb_fontstyle(), 2);
    EXPECT_TRUE(d.l_preview()->font().bold());
    EXPECT_FALSE(d.l_preview()->font().italic());
    EXPECT_TRUE(d.l_preview()->font().underline());
    // A second click on bold takes it off and leaves underline as it was, so each style toggles on
    // its own.
    click(d.sb_fontstyle(), 0);
    EXPECT_FALSE(d.l_preview()->font().bold());
    EXPECT_TRUE(d.l_preview()->font().underline());

    // The record opens centred, so the first click lands on a segment that is already selected,
    // and it must stay pressed. The other two clicks each move the selection.
    const std::pair<int, Qt::Alignment> alignments[]
        = { { 1, Qt::AlignHCenter }, { 2, Qt::AlignRight }, { 0, Qt::AlignLeft } };
    for (const auto& [segment, alignment] : alignments) {
        SCOPED_TRACE(segment);
        click(d.sb_control_align(), segment);
        // The mask drops the vertical flags, which the label's alignment may also carry.
        EXPECT_EQ(d.l_preview()->alignment() & Qt::AlignHorizontal_Mask, alignment);
        int pressed = 0;
        for (int i = 0; i < 3; ++i)
            pressed += d.sb_control_align()->SegmentAt(i).Selected() ? 1 : 0;
        EXPECT_EQ(pressed, 1);
    }

    // The record's font is DejaVu Sans; the preview takes the font chosen in the menu.
    EXPECT_EQ(d.l_preview()->font().family(), TestFonts::sans());
    d.pm_control_fontname()->SelectRowWithText(TestFonts::serif());
    ASSERT_EQ(d.pm_control_fontname()->SelectedRowText(), TestFonts::serif());
    EXPECT_EQ(d.l_preview()->font().family(), TestFonts::serif());
}

} // namespace
