/*
 * Exercises Listbox's row, cell, tag and selection calls, and its mouse handling. The plain tests
 * call a local, unshown Listbox directly, while the fixture tests fill and show a RecordingListbox
 * and send simulated clicks to its viewport. Such a click reaches the overridden cellClickEvent,
 * which stores its arguments and the current selection in public fields; its return value decides
 * whether the list then selects the row. Tests set handleClicks before clicking and read the
 * fields afterwards.
 */
#include "listbox.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A list whose click handler records what it was given and can claim the click.
class RecordingListbox : public Listbox {
public:
    bool handleClicks = false;
    int calls = 0;
    int row = -2, column = -2, x = -1, y = -1;
    // Starts at -2 because -1 means no selection; a test expecting -1 therefore fails if the
    // handler never ran.
    int selectedDuringClick = -2;

protected:
    bool cellClickEvent(int clickedRow, int clickedColumn, int clickX, int clickY) override
    {
        ++calls;
        row = clickedRow;
        column = clickedColumn;
        x = clickX;
        y = clickY;
        selectedDuringClick = SelectedRowIndex();
        return handleClicks;
    }
};

// Three rows of two cells, tagged "t0".."t2", shown so that it can be clicked.
class ShownListbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.SetColumnCount(2);
        for (int row = 0; row < 3; ++row) {
            list.AddRow({ QStringLiteral("name %1").arg(row), QStringLiteral("kind %1").arg(row) });
            list.SetRowTagAt(row, QStringLiteral("t%1").arg(row));
        }
        // Leaves empty space under the three rows, which the click below them depends on.
        list.resize(300, 200);
        list.show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no click goes to an
        // unexposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // visualRect gives viewport coordinates, so the result must be sent to list.viewport(), not to
    // the list itself. The offset has to stay inside the cell.
    QPoint cellPoint(int row, int column, QPoint offset = QPoint(5, 3))
    {
        return list.visualRect(list.model()->index(row, column)).topLeft() + offset;
    }

    RecordingListbox list;
};

TEST(Listbox, StartsEmptyWithOneColumnNoHeadingAndNoSelection)
{
    Listbox list;
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.ColumnCount(), 1);
    EXPECT_FALSE(list.HasHeading());
    EXPECT_EQ(list.SelectedRowIndex(), -1);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    list.SetHasHeading(true);
    EXPECT_TRUE(list.HasHeading());
}

TEST(Listbox, RowsKeepTheirCellsInColumnOrderAndTheirTagsAsText)
{
    Listbox list;
    list.SetColumnCount(3);
    list.AddRow({ "a", "b", "c" });
    list.AddRow(QStringLiteral("only"));
    list.SetRowTagAt(0, "42");
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.CellTextAt(0, 0), "a");
    EXPECT_EQ(list.CellTextAt(0, 2), "c");
    EXPECT_EQ(list.CellTextAt(1, 0), "only");
    EXPECT_EQ(list.CellTextAt(1, 1), "") << "a missing cell reads as empty";
    EXPECT_EQ(list.RowTagAt(0), "42");
    EXPECT_EQ(list.RowTagAt(1), "") << "a new row has an empty tag";
    list.SetCellTextAt(1, 1, "second");
    EXPECT_EQ(list.CellTextAt(1, 1), "second");
}

TEST(Listbox, RemovingRowsKeepsTheOthersWithTheirTags)
{
    Listbox list;
    for (const QString tag : { "x", "y", "z" }) {
        // Text and tag differ only in case, so mixing them up would show: after row 1 goes, "Z"
        // and "z" both move from row 2 to row 1.
        list.AddRow(tag.toUpper());
        list.SetRowTagAt(list.RowCount() - 1, tag);
    }
    list.RemoveRowAt(1);
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowTagAt(1), "z");
    EXPECT_EQ(list.CellTextAt(1, 0), "Z");
    list.RemoveAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.SelectedRowIndex(), -1);
}

TEST(Listbox, RowsThatDoNotExistRaiseOutOfRange)
{
    Listbox list;
    list.AddRow("one");
    EXPECT_THROW(list.RowTagAt(1), std::out_of_range);
    EXPECT_THROW(list.RowTagAt(-1), std::out_of_range);
    EXPECT_THROW(list.SetRowTagAt(1, "t"), std::out_of_range);
    EXPECT_THROW(list.CellTextAt(5, 0), std::out_of_range);
    EXPECT_THROW(list.CellTextAt(0, -1), std::out_of_range);
    EXPECT_THROW(list.RemoveRowAt(1), std::out_of_range);
    // The failed calls must leave the existing row in place.
    EXPECT_EQ(list.RowCount(), 1);
}

TEST(Listbox, SelectionIsOneRowOrNone)
{
    Listbox list;
    for (int row = 0; row < 3; ++row)
        list.AddRow(QString::number(row));
    list.SetSelectedRowIndex(2);
    EXPECT_EQ(list.SelectedRowIndex(), 2);
    list.SetSelectedRowIndex(0);
    EXPECT_EQ(list.SelectedRowIndex(), 0);
    // Counts items, not rows; the two agree here because the list has one column.
    EXPECT_EQ(list.selectedItems().size(), 1);
    list.SetSelectedRowIndex(-1);
    EXPECT_EQ(list.SelectedRowIndex(), -1);
    // Selects a real row first, so the -1 below proves that index 3 clears the selection.
    list.SetSelectedRowIndex(1);
    list.SetSelectedRowIndex(3);
    EXPECT_EQ(list.SelectedRowIndex(), -1) << "a row that does not exist selects none";
    list.SetSelectedRowIndex(2);
    list.RemoveRowAt(2);
    EXPECT_EQ(list.SelectedRowIndex(), -1);
}

TEST_F(ShownListbox, ACellClickReportsRowColumnAndPositionAndThenSelectsTheRow)
{
    // The spy records only signals emitted after its construction, so it precedes the click.
    QSignalSpy clicked(&list, &Listbox::cellClicked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellPoint(1, 1, QPoint(7, 4)));
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(list.row, 1);
    EXPECT_EQ(list.column, 1);
    EXPECT_EQ(list.x, 7);
    EXPECT_EQ(list.y, 4);
    EXPECT_EQ(list.selectedDuringClick, -1) << "the handler runs before the list's own handling";
    EXPECT_EQ(list.SelectedRowIndex(), 1);
    // Stops the test here if nothing was emitted, before at(0) indexes an empty spy.
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clicked.at(0).at(1).toInt(), 1);
}

TEST_F(ShownListbox, AClaimedClickDoesNotSelect)
{
    list.handleClicks = true;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellPoint(2, 0));
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(list.row, 2);
    EXPECT_EQ(list.SelectedRowIndex(), -1);
}

TEST_F(ShownListbox, AClickBelowTheRowsIsNoCellClick)
{
    // Only the height takes this point off the cells; x = 5 still lies within the first column.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, list.viewport()->height() - 2));
    EXPECT_EQ(list.calls, 0);
}

TEST_F(ShownListbox, ADoubleClickReportsItsCell)
{
    QSignalSpy doubleClicked(&list, &Listbox::cellDoubleClicked);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cellPoint(2, 0));
    ASSERT_EQ(doubleClicked.size(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 2);
    EXPECT_EQ(doubleClicked.at(0).at(1).toInt(), 0);
    // With no row selected, RowTagAt(-1) would throw, which also fails the test.
    EXPECT_EQ(list.RowTagAt(list.SelectedRowIndex()), "t2");
}

} // namespace
