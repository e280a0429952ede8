/*
 * Fills date-time dialogs from records built in memory and checks three results: the segments
 * selected in the date and time rows, the preview text, and the style text that Save writes back.
 * The record is shared with the dialog, so a test reads the outcome from its own pointer after the
 * click. Preview tests stop the clock and set the locale before filling, which keeps the expected
 * text independent of the machine. The last test opens an unfilled dialog and compares its window
 * with a table of controls.
 */
#include "clock.h"
#include "controltable.h"
#include "popupmenu.h"
#include "segmentedbutton.h"
#include "testfonts.h"
#include "w_datetime.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Only the style text varies between tests; it goes into the record's value, the field that Save
// rewrites. Each call makes a new record, so no case sees what an earlier one saved.
QVControlRef dateTimeRecord(const QString& style)
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("datetime");
    record->name = QStringLiteral("Clock");
    record->value = style;
    record->left = 10;
    record->top = 20;
    record->width = 200;
    record->height = 30;
    record->fontname = TestFonts::sans();
    record->fontsize = 16;
    return record;
}

// The captions of the selected segments of a row, joined; "" when none is selected.
QString selected(const SegmentedButton& row)
{
    // Joining with '+' makes a double selection visible: two pressed segments would read
    // "Short+Long" and match no expected caption.
    QStringList captions;
    for (int i = 0; i < row.SegmentCount(); ++i) {
        if (row.SegmentAt(i).Selected())
            captions << row.SegmentAt(i).Caption();
    }
    return captions.join('+');
}

// A moment in the local zone: Thursday 5 March 2026, 14:30.
const QDateTime fixedMoment(QDate(2026, 3, 5), QTime(14, 30));

// Covers both directions of the style text: the words are split at the hyphens into row
// selections, then Save builds the text anew from those selections. That is why the saved text can
// differ from the one loaded though nobody touched a row.
TEST(W_DateTimeFilling, EachStyleTextSelectsItsSegmentsAndSavesAsTheRowsShow)
{
    struct Case {
        const char* value;
        const char* date;
        const char* time;
        const char* saved; // after "Save" without changes
    };
    // Two traces: "FULL-None" matches without regard to case, selects Full and None, and is saved
    // in lower case as "full-none". In "full--none" the empty middle word first puts Full in the
    // time row, then "none" replaces it, so the result is Full and None.
    const Case cases[] = {
        { "short-short", "Short", "Short", "short-short" },
        { "medium-long", "Medium", "Long", "medium-long" },
        { "FULL-None", "Full", "None", "full-none" },
        // An unknown word keeps the style of the word before it; a first one counts as short.
        { "long-banner", "Long", "Long", "long-long" },
        { "banner-full", "Short", "Full", "short-full" },
        // An empty half is a word that is no style word.
        { "medium-", "Medium", "Medium", "medium-medium" },
        { "-long", "Short", "Long", "short-long" },
        { "", "Short", "", "short" },
        // One word chooses the date alone; the time row stays without a selection and the saved
        // text keeps its single word, which readers take as a short time, as they did before.
        { "long", "Long", "", "long" },
        // Every later word selects again in the time row: the last decides.
        { "full--none", "Full", "None", "full-none" },
        { "medium-long-short", "Medium", "Short", "medium-short" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QVControlRef record = dateTimeRecord(QString::fromLatin1(c.value));
        // A new dialog for each case, so that a row expected to have no selection can't inherit
        // one from the case before.
        W_DateTime d;
        d.setElement(record);
        d.Fill();
        EXPECT_EQ(selected(*d.sb_control_date()), c.date);
        EXPECT_EQ(selected(*d.sb_control_time()), c.time);
        // No segment is pressed between filling and saving, so the saved text comes from the
        // loaded style alone. "medium-" thus returns as "medium-medium".
        d.pb_save()->click();
        EXPECT_EQ(record->value, c.saved);
    }
}

TEST(W_DateTimePreview, ShowsTheFixedClockInTheChosenStyles)
{
    struct Case {
        const char* value;
        const char* locale;
        const char* preview;
    };
    // With both halves shown, one blank separates them, as in "05/03/2026 14:30"; when a half is
    // None its blank goes too, and "none-none" leaves the preview empty.
    const Case cases[] = {
        { "none-none", "fr_FR", "" },
        // The date alone, title-cased word by word, with no blank after it.
        { "full-none", "fr_FR", "Jeudi 5 Mars 2026" },
        // The time alone, with no blank before it.
        { "none-short", "fr_FR", "14:30" },
        { "short-short", "fr_FR", "05/03/2026 14:30" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QVControlRef record = dateTimeRecord(QString::fromLatin1(c.value));
        W_DateTime d;
        // The clock and the locale must be in place before Fill, because the preview is read right
        // after it with no further step to redraw it.
        d.clock = Clock::stoppedAt(fixedMoment);
        d.setPreviewLocale(QString::fromLatin1(c.locale));
        d.setElement(record);
        d.Fill();
        EXPECT_EQ(d.l_preview()->text(), QString::fromUtf8(c.preview));
        // Drawing the preview must not alter the style: "none-none" is saved as those two words,
        // not as an empty text.
        d.pb_save()->click();
        EXPECT_EQ(record->value, c.value);
    }
}

TEST(W_DateTimePreview, FollowsThePressedRowsAndNotTheNameOrTheRecord)
{
    const QVControlRef record = dateTimeRecord(QStringLiteral("none-none"));
    W_DateTime d;
    d.clock = Clock::stoppedAt(fixedMoment);
    d.setPreviewLocale(QStringLiteral("fr_FR"));
    d.setElement(record);
    d.Fill();
    d.show();
    // The window has to be on screen before the simulated mouse click below is sent to one of its
    // widgets.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.l_preview()->text(), "");

    // The first child widget of the time row is the button of segment 0, Short. The date row stays
    // at None, so the preview changes from empty to the time alone.
    QTest::mouseClick(d.sb_control_time()->findChildren<QWidget*>().value(0), Qt::LeftButton);
    EXPECT_EQ(d.sb_control_time()->SegmentAt(0).Selected(), true);
    EXPECT_EQ(d.l_preview()->text(), "14:30");

    // Editing the name leaves the preview as it was, even as the clock moves on.
    d.clock = Clock::stoppedAt(fixedMoment.addSecs(3600));
    // The stopped clock now stands at 15:30. Any redraw would pick that up, so a preview that
    // still reads 14:30 shows that the name edit caused none.
    d.tf_control_name()->setText(QStringLiteral("Other"));
    EXPECT_EQ(d.l_preview()->text(), "14:30");
    EXPECT_EQ(record->value, "none-none") << "nothing is written before Save";
    // Both edits are pending here, the pressed Short segment and the name "Other"; Cancel must
    // drop them and leave the record as it was built.
    d.pb_cancel()->click();
    EXPECT_EQ(record->value, "none-none");
    EXPECT_EQ(record->name, "Clock");
}

// The dialog is shown without a record, so the table describes the window as built: the preview
// has no text and no style segment is pressed.
TEST(W_DateTimeWindow, ControlsByNameCaptionAndPlace)
{
    W_DateTime d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), "DateTime");
    EXPECT_EQ(d.size(), QSize(450, 598));
    // Each row gives the control's name, its tab page (-1 for a control outside the pages), its
    // rectangle and its caption, with nullptr where no caption is given. Rectangles are in window
    // coordinates also for controls on a page: tf_left at y 309 lies inside TabPanel1, which spans
    // y 260 to 482.
    const std::vector<ControlRow> rows = {
        { "pb_save", -1, { 20, 526, 410, 22 }, "Save" },
        { "pb_cancel", -1, { 20, 558, 410, 22 }, "Cancel" },
        { "l_name6", -1, { 20, 124, 410, 20 }, "Date format :" },
        { "sb_control_date", -1, { 20, 156, 398, 24 }, nullptr },
        { "l_name7", -1, { 27, 192, 208, 20 }, "Time format :" },
        { "sb_control_time", -1, { 20, 224, 398, 24 }, nullptr },
        { "l_preview", -1, { 20, 20, 410, 59 }, "" },
        { "TabPanel1", -1, { 20, 260, 410, 222 }, nullptr },
        { "tf_control_fontsize", 1, { 324, 341, 80, 21 }, nullptr },
        { "l_name4", 1, { 324, 310, 92, 15 }, "Font Size :" },
        { "l_name5", 1, { 40, 405, 54, 20 }, "Align :" },
        { "sb_control_align", 1, { 107, 405, 270, 24 }, nullptr },
        { "sb_fontstyle", 1, { 107, 373, 270, 24 }, nullptr },
        { "l_name8", 1, { 40, 373, 67, 20 }, "Style :" },
        { "pm_control_fontname", 1, { 40, 341, 271, 20 }, nullptr },
        { "l_name3", 1, { 40, 309, 181, 17 }, "Font Name :" },
        { "dt_control_datetime_timestart", 2, { 40, 437, 100, 22 }, nullptr },
        { "dt_control_datetime_timestop", 2, { 188, 437, 100, 22 }, nullptr },
        { "cb_control_datetime_visible", 2, { 40, 309, 194, 20 }, "Visible only on Date/Time" },
        { "l_name11", 2, { 188, 405, 115, 17 }, "Time stop :" },
        { "l_name10", 2, { 40, 405, 115, 17 }, "Time start :" },
        { "sb_control_datetime_day", 2, { 40, 373, 350, 24 }, nullptr },
        { "l_name9", 2, { 40, 341, 181, 17 }, "Day :" },
        { "pb_color", 1, { 336, 437, 80, 20 }, "Pick" },
        { "tf_control_fontcolor", 1, { 107, 437, 121, 22 }, nullptr },
        { "l_name12", 1, { 40, 437, 61, 20 }, "Color :" },
        { "l_left", 0, { 40, 309, 83, 20 }, "Left :" },
        { "l_top", 0, { 40, 340, 83, 20 }, "Top :" },
        { "l_width", 0, { 40, 373, 83, 20 }, "Width :" },
        { "l_height", 0, { 40, 406, 83, 20 }, "Height :" },
        { "tf_left", 0, { 138, 309, 277, 22 }, nullptr },
        { "tf_top", 0, { 138, 341, 277, 22 }, nullptr },
        { "tf_width", 0, { 138, 373, 277, 22 }, nullptr },
        { "tf_height", 0, { 138, 405, 277, 22 }, nullptr },
        { "uda_control_fontsize", 1, { 403, 341, 13, 22 }, nullptr },
        { "cb_control_visible", -1, { 20, 494, 211, 20 }, "Visible" },
        { "l_name13", -1, { 20, 92, 54, 20 }, "Name :" },
        { "tf_control_name", -1, { 86, 92, 344, 22 }, nullptr },
    };
    expectControlTable(d, d.TabPanel1(), rows);
    for (SegmentedButton* row : { d.sb_control_date(), d.sb_control_time() }) {
        // Asserted rather than expected, since the loop below reads segments 0 to 4 and must not
        // run on a shorter row.
        ASSERT_EQ(row->SegmentCount(), 5);
        EXPECT_EQ(row->SelectionStyle(), SegmentedButton::SelectionStyles::Single);
        QStringList captions;
        for (int i = 0; i < 5; ++i) {
            captions << row->SegmentAt(i).Caption();
            EXPECT_FALSE(row->SegmentAt(i).Selected()) << "nothing pressed before filling";
        }
        // The order counts as well as the words: the preview test presses segment 0 of the time
        // row and relies on it being Short.
        EXPECT_EQ(captions.join(','), "Short,Medium,Long,Full,None");
    }
}

} // namespace
