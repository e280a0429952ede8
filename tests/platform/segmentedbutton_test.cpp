/*
 * Checks a row of segments from two sides: the program sets selections through Segment objects,
 * while the user clicks or types on the tool buttons that show them. The selection style decides
 * what a click does to the other segments, but does not limit what the program selects. Pressed
 * reports user clicks alone, after the selection has changed. The shown fixture records each
 * signal with a snapshot of the selection, so that order can be checked.
 */
#include "segmentedbutton.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Style = SegmentedButton::SelectionStyles;

// Returns a copy, so a snapshot taken inside a signal handler is not altered by later changes.
std::vector<bool> selection(const SegmentedButton& row)
{
    std::vector<bool> selected;
    for (int index = 0; index < row.SegmentCount(); ++index)
        selected.push_back(row.SegmentAt(index).Selected());
    return selected;
}

// The weekday row of the property dialogs, shown at its dialog size so that it can be clicked.
// Every Pressed is recorded with the selection as it stood when the signal came.
class ShownRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* day : { "S", "M", "T", "W", "T", "F", "S" })
            row.AddSegment(day);
        // Seven segments share 350 pixels, which gives each a whole 50 and leaves no remainder to
        // spread.
        row.resize(350, 24);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        QObject::connect(&row, &SegmentedButton::Pressed, [this](int index) {
            pressed.push_back(index);
            selectedWhenPressed.push_back(selection(row));
        });
    }

    // The row names its buttons "segment0", "segment1" and so on. An index without a button gives
    // null, which callers check before use.
    QToolButton* button(int index)
    {
        return row.findChild<QToolButton*>(QStringLiteral("segment%1").arg(index));
    }

    void click(int index)
    {
        QToolButton* target = button(index);
        // A failed assertion returns from this helper only; the test that called it runs on with
        // the failure recorded.
        ASSERT_NE(target, nullptr) << "segment" << index;
        QTest::mouseClick(target, Qt::LeftButton);
    }

    SegmentedButton row;
    std::vector<int> pressed;
    std::vector<std::vector<bool>> selectedWhenPressed;
};

TEST(SegmentedButton, StartsEmptyWithMultipleSelectionAndAddsUnselectedSegments)
{
    SegmentedButton row;
    EXPECT_EQ(row.SegmentCount(), 0);
    EXPECT_EQ(row.SelectionStyle(), Style::Multiple);
    row.AddSegment("Bold");
    row.AddSegment("Italic");
    row.AddSegment("Underline");
    ASSERT_EQ(row.SegmentCount(), 3);
    EXPECT_EQ(selection(row), (std::vector<bool> { false, false, false }));
    EXPECT_EQ(row.SegmentAt(1).Caption(), "Italic");
    ASSERT_NE(row.findChild<QToolButton*>("segment2"), nullptr);
    EXPECT_EQ(row.findChild<QToolButton*>("segment2")->text(), "Underline");
    // A caption set through the Segment must also reach the button already on show.
    row.SegmentAt(2).SetCaption("Strike");
    EXPECT_EQ(row.SegmentAt(2).Caption(), "Strike");
    EXPECT_EQ(row.findChild<QToolButton*>("segment2")->text(), "Strike");
    row.SetSelectionStyle(Style::Single);
    EXPECT_EQ(row.SelectionStyle(), Style::Single);
}

TEST(SegmentedButton, SegmentsKeepTheirAddressesAsTheRowGrows)
{
    SegmentedButton row;
    row.AddSegment("first");
    // Callers may hold a Segment pointer while segments are added. Storage that moved its elements
    // as it grew would leave this pointer dangling.
    Segment* first = &row.SegmentAt(0);
    first->SetSelected(true);
    for (int index = 1; index < 40; ++index)
        row.AddSegment(QString::number(index));
    EXPECT_EQ(&row.SegmentAt(0), first);
    EXPECT_TRUE(first->Selected());
    EXPECT_EQ(first->Caption(), "first");
}

TEST(SegmentedButton, SegmentsThatDoNotExistRaiseOutOfRange)
{
    SegmentedButton row;
    EXPECT_THROW(row.SegmentAt(0), std::out_of_range);
    row.AddSegment("Left");
    row.AddSegment("Right");
    // The const overload is a separate function and needs its own range check. With two segments,
    // 2 is the first index past the end.
    const SegmentedButton& constRow = row;
    for (int index : { -1, 2, 7 }) {
        EXPECT_THROW(row.SegmentAt(index), std::out_of_range) << index;
        EXPECT_THROW(constRow.SegmentAt(index), std::out_of_range) << index;
    }
    EXPECT_NO_THROW(constRow.SegmentAt(1));
}

TEST(SegmentedButton, ProgramSelectionNeverRaisesPressedNorReleasesOthers)
{
    // Even under Single two segments stay selected here, and under None they stay selected too,
    // since the style acts on clicks alone.
    for (Style style : { Style::Multiple, Style::Single, Style::None }) {
        SegmentedButton row;
        row.SetSelectionStyle(style);
        for (const char* caption : { "Left", "Center", "Right" })
            row.AddSegment(caption);
        QSignalSpy spy(&row, &SegmentedButton::Pressed);
        row.SegmentAt(0).SetSelected(true);
        row.SegmentAt(2).SetSelected(true);
        EXPECT_EQ(selection(row), (std::vector<bool> { true, false, true })) << static_cast<int>(style);
        // Setting a selected segment again must leave it selected; a call that toggled would
        // release it.
        row.SegmentAt(2).SetSelected(true);
        row.SegmentAt(0).SetSelected(false);
        EXPECT_EQ(selection(row), (std::vector<bool> { false, false, true })) << static_cast<int>(style);
        row.SegmentAt(2).SetSelected(false);
        EXPECT_EQ(selection(row), (std::vector<bool> { false, false, false })) << static_cast<int>(style);
        EXPECT_EQ(spy.size(), 0) << static_cast<int>(style);
    }
}

TEST_F(ShownRow, SegmentsShareTheWidthEquallyAndFillTheHeight)
{
    for (int index = 0; index < 7; ++index) {
        QToolButton* segment = button(index);
        ASSERT_NE(segment, nullptr) << index;
        EXPECT_EQ(segment->geometry(), QRect(index * 50, 0, 50, 24)) << index;
    }
}

TEST_F(ShownRow, ClicksFollowTheSelectionStyle)
{
    struct Case {
        const char* name;
        Style style;
        std::vector<int> preselected; // by the program, before the clicks
        std::vector<int> clicks;
        std::vector<bool> selected; // after the clicks
    };
    // In the first case 1 goes on, 6 goes on, 1 goes off and 3 goes on, which leaves 3 and 6.
    // Under None a click releases the clicked segment even if the program had selected it, so of 1
    // and 2 only 1 remains.
    const Case cases[] = {
        { "multiple toggles each segment by itself", Style::Multiple, {}, { 1, 6, 1, 3 },
            { false, false, false, true, false, false, true } },
        { "multiple releases a program selection", Style::Multiple, { 0, 4 }, { 4 },
            { true, false, false, false, false, false, false } },
        { "single keeps only the last clicked", Style::Single, {}, { 1, 5 },
            { false, false, false, false, false, true, false } },
        { "single keeps a clicked selected segment", Style::Single, {}, { 2, 2, 2 },
            { false, false, true, false, false, false, false } },
        { "single releases every program selection", Style::Single, { 0, 3, 6 }, { 3 },
            { false, false, false, true, false, false, false } },
        { "none leaves nothing selected", Style::None, {}, { 0, 0, 5 },
            { false, false, false, false, false, false, false } },
        { "none leaves other program selections", Style::None, { 1, 2 }, { 2, 4 },
            { false, true, false, false, false, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row.SetSelectionStyle(c.style);
        // One row serves all the cases, so what the last case left selected is cleared first.
        for (int index = 0; index < row.SegmentCount(); ++index)
            row.SegmentAt(index).SetSelected(false);
        for (int index : c.preselected)
            row.SegmentAt(index).SetSelected(true);
        pressed.clear();
        selectedWhenPressed.clear();
        for (int index : c.clicks)
            click(index);
        EXPECT_EQ(selection(row), c.selected);
        EXPECT_EQ(pressed, c.clicks) << "one Pressed per click, with the clicked index";
        ASSERT_FALSE(selectedWhenPressed.empty());
        // The expected selection is the one after the final click, so only the last snapshot is
        // compared with it.
        EXPECT_EQ(selectedWhenPressed.back(), c.selected) << "Pressed comes after the selection changed";
    }
}

TEST_F(ShownRow, AClickBetweenProgramChangesReportsOnlyTheClick)
{
    row.SetSelectionStyle(Style::Single);
    row.SegmentAt(0).SetSelected(true);
    click(3);
    row.SegmentAt(5).SetSelected(true);
    row.SegmentAt(3).SetSelected(false);
    EXPECT_EQ(pressed, (std::vector<int> { 3 }));
    ASSERT_EQ(selectedWhenPressed.size(), 1u);
    // The click released 0 and selected 3. The snapshot holds that moment, before the program
    // added 5 and released 3.
    EXPECT_EQ(selectedWhenPressed[0], (std::vector<bool> { false, false, false, true, false, false, false }));
    EXPECT_EQ(selection(row), (std::vector<bool> { false, false, false, false, false, true, false }));
}

TEST_F(ShownRow, ADisabledRowTakesNoClicks)
{
    row.SegmentAt(2).SetSelected(true);
    row.setEnabled(false);
    // One click on a selected segment and one on an unselected segment: a disabled row neither
    // releases nor selects.
    click(2);
    click(4);
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(selection(row), (std::vector<bool> { false, false, true, false, false, false, false }));
    row.setEnabled(true);
    click(4);
    EXPECT_EQ(pressed, (std::vector<int> { 4 }));
}

TEST_F(ShownRow, TakesNoFocusUnlessGivenAFocusPolicy)
{
    EXPECT_EQ(row.focusPolicy(), Qt::NoFocus);
    for (int index = 0; index < row.SegmentCount(); ++index)
        EXPECT_EQ(button(index)->focusPolicy(), Qt::NoFocus) << index;
    click(1);
    EXPECT_FALSE(row.hasFocus());
}

TEST_F(ShownRow, ArrowsMoveAmongSegmentsAndSpaceClicks)
{
    row.setFocusPolicy(Qt::StrongFocus);
    // Keyboard focus is only held in an active window, so the row waits for activation before it
    // asks for focus.
    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.setFocus();
    ASSERT_TRUE(row.hasFocus());

    // The keyboard's place starts at segment 0, so Space clicks it before any arrow is pressed.
    QTest::keyClick(&row, Qt::Key_Space);
    QTest::keyClick(&row, Qt::Key_Right);
    QTest::keyClick(&row, Qt::Key_Right);
    QTest::keyClick(&row, Qt::Key_Space);
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(&row, Qt::Key_Left); // the first segment is as far as it goes
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(pressed, (std::vector<int> { 0, 2, 0 }));
    // The style is still Multiple, so the second Space on segment 0 released it again and only 2
    // is left.
    EXPECT_EQ(selection(row), (std::vector<bool> { false, false, true, false, false, false, false }));

    for (int step = 0; step < 10; ++step)
        QTest::keyClick(&row, Qt::Key_Right); // and the last
    QTest::keyClick(&row, Qt::Key_Space);
    // Ten steps from segment 0 pass the end of seven segments; stopping at 6 shows that the place
    // does not wrap round.
    EXPECT_EQ(pressed.back(), 6);

    // A mouse click moves the keyboard's place too.
    click(4);
    // From the clicked segment 4 this leads to 3. Had the place stayed at 6, Space would have
    // clicked 5.
    QTest::keyClick(&row, Qt::Key_Left);
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(pressed, (std::vector<int> { 0, 2, 0, 6, 4, 3 }));
}

} // namespace
