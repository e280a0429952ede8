/*
 * Drives a PopupMenu through its row calls and checks the selected index, the texts and tags, and
 * the currentIndexChanged signals it sends as a QComboBox. Index -1 means that no row is selected.
 * The signal spies count from where they are made, so each one is placed after the setup whose
 * signals do not matter, or before the filling when that must stay silent.
 */
#include "popupmenu.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The five refresh delays, as the dialogs fill them.
void fillDelays(PopupMenu& menu)
{
    const std::pair<const char*, const char*> rows[] = { { "No refresh", "0" }, { "Every 1 minute", "1" },
        { "Every 5 minutes", "5" }, { "Every 15 minutes", "15" }, { "Every 1 hour", "60" } };
    for (const auto& [text, tag] : rows) {
        menu.AddRow(text);
        // A new row goes to the end, so its index is the count less one once it has been added.
        menu.SetRowTagAt(menu.RowCount() - 1, tag);
    }
}

TEST(PopupMenu, AFilledMenuHasNoSelectedRowAndReportedNoChange)
{
    PopupMenu menu;
    // A plain QComboBox selects its first row when it stops being empty; the spy is made before
    // the filling to show that this menu does not.
    QSignalSpy changed(&menu, &QComboBox::currentIndexChanged);
    fillDelays(menu);
    EXPECT_EQ(menu.RowCount(), 5);
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
    EXPECT_EQ(menu.SelectedRowText(), "");
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(menu.RowTextAt(3), "Every 15 minutes");
    EXPECT_EQ(menu.RowTagAt(4), "60");
}

TEST(PopupMenu, AddingRowsKeepsTheSelectedRow)
{
    PopupMenu menu;
    fillDelays(menu);
    menu.SetSelectedRowIndex(2);
    QSignalSpy changed(&menu, &QComboBox::currentIndexChanged);
    menu.AddRow("Every day");
    EXPECT_EQ(menu.SelectedRowIndex(), 2);
    EXPECT_EQ(menu.RowTagAt(5), "");
    EXPECT_EQ(changed.size(), 0);
}

TEST(PopupMenu, ProgramSelectionsAreReportedAndOutOfRangeSelectsNone)
{
    PopupMenu menu;
    fillDelays(menu);
    QSignalSpy changed(&menu, &QComboBox::currentIndexChanged);
    menu.SetSelectedRowIndex(1);
    EXPECT_EQ(menu.SelectedRowIndex(), 1);
    EXPECT_EQ(menu.SelectedRowText(), "Every 1 minute");
    menu.SetSelectedRowIndex(1);
    EXPECT_EQ(changed.size(), 1) << "selecting the selected row again is no change";
    menu.SetSelectedRowIndex(9);
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
    menu.SetSelectedRowIndex(3);
    menu.SetSelectedRowIndex(-1);
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
    // The four changes are to 1, to -1 for the index 9, to 3 and to -1 again.
    ASSERT_EQ(changed.size(), 4);
    EXPECT_EQ(changed.at(3).at(0).toInt(), -1);
}

TEST(PopupMenu, SelectRowWithTagTakesTheFirstMatchOrSelectsNone)
{
    struct Case {
        const char* tag;
        int row;
    };
    // Tags match whole and as text: "6" only begins "60", "015" equals 15 only as a number, and "5
    // " has a space too many. The empty tag finds nothing because each row here has a tag.
    const Case cases[]
        = { { "0", 0 }, { "15", 3 }, { "60", 4 }, { "6", -1 }, { "015", -1 }, { "", -1 }, { "5 ", -1 } };
    PopupMenu menu;
    fillDelays(menu);
    menu.AddRow("Again every 5 minutes");
    menu.SetRowTagAt(5, "5");
    for (const Case& c : cases) {
        // No case expects row 1, so a call that left the selection alone would be noticed.
        menu.SetSelectedRowIndex(1);
        menu.SelectRowWithTag(c.tag);
        EXPECT_EQ(menu.SelectedRowIndex(), c.row) << "tag \"" << c.tag << "\"";
    }
    menu.SelectRowWithTag("5");
    EXPECT_EQ(menu.SelectedRowIndex(), 2) << "the first row with the tag";
    QSignalSpy changed(&menu, &QComboBox::currentIndexChanged);
    menu.SelectRowWithTag("60");
    EXPECT_EQ(changed.size(), 1);
}

TEST(PopupMenu, SelectRowWithTextIgnoresLetterCase)
{
    PopupMenu menu;
    fillDelays(menu);
    menu.SelectRowWithText("every 1 HOUR");
    EXPECT_EQ(menu.SelectedRowIndex(), 4);
    menu.SelectRowWithText("Every 2 hours");
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
}

TEST(PopupMenu, RemovingTheSelectedRowSelectsNoneAndOtherRowsKeepTheSelection)
{
    PopupMenu menu;
    fillDelays(menu);
    menu.SetSelectedRowIndex(3);
    QSignalSpy changed(&menu, &QComboBox::currentIndexChanged);
    menu.RemoveRowAt(0);
    // The same row is still selected, moved up from 3 to 2, and the new index alone is not
    // reported as a change.
    EXPECT_EQ(menu.SelectedRowIndex(), 2);
    EXPECT_EQ(menu.SelectedRowText(), "Every 15 minutes");
    EXPECT_EQ(changed.size(), 0);
    menu.RemoveRowAt(2);
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
    EXPECT_EQ(menu.RowCount(), 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), -1);
    // Three rows are left, so 3 is the first index past the end.
    EXPECT_THROW(menu.RemoveRowAt(3), std::out_of_range);
    menu.RemoveAllRows();
    EXPECT_EQ(menu.RowCount(), 0);
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
}

TEST(PopupMenu, RowsThatDoNotExistRaiseOutOfRange)
{
    PopupMenu menu;
    menu.AddRow("one");
    EXPECT_THROW(menu.RowTagAt(1), std::out_of_range);
    EXPECT_THROW(menu.SetRowTagAt(-1, "t"), std::out_of_range);
    EXPECT_THROW(menu.RowTextAt(2), std::out_of_range);
    EXPECT_EQ(menu.RowTagAt(0), "");
}

} // namespace
