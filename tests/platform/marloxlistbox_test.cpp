// The list box that remembers the last clicked row and its tag before its owner hears of the click.

#include "marloxlistbox.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Three rows of two cells, shown in a real window because the clicks need laid-out cells to land
// on. Rows 0, 1 and 2 carry the tags "0", "screen-B" and an empty string.
class ShownMarloxListBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.SetColumnCount(2);
        const char* tags[] = { "0", "screen-B", "" };
        for (int row = 0; row < 3; ++row) {
            list.AddRow({ QStringLiteral("name %1").arg(row), QStringLiteral("kind %1").arg(row) });
            list.SetRowTagAt(row, QString::fromLatin1(tags[row]));
        }
        list.resize(300, 200);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // visualRect answers in viewport coordinates, so the event goes to the viewport and not to the
    // list itself. The offset (6, 4) from the cell's corner is what CellClick must report as x and
    // y, whichever cell is clicked.
    void click(int row, int column)
    {
        const QRect cell = list.visualRect(list.model()->index(row, column));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, cell.topLeft() + QPoint(6, 4));
    }

    MarloxListBox list;
};

TEST(MarloxListBox, StartsWithNoClickRemembered)
{
    MarloxListBox list;
    EXPECT_EQ(list.RowClick, -1);
    EXPECT_EQ(list.RowTag, "");
    EXPECT_FALSE(list.CellClick);
}

TEST_F(ShownMarloxListBox, RemembersTheRowAndTagBeforeTheOwnerAnswers)
{
    struct Seen {
        int row, column, x, y, rowClick;
        QString rowTag;
    };
    // Empty until CellClick runs, so a click that never reached the handler fails apart from one
    // that reported wrong values.
    std::optional<Seen> seen;
    bool answer = false;
    list.CellClick = [&](int row, int column, int x, int y) {
        seen = Seen { row, column, x, y, list.RowClick, list.RowTag };
        return answer;
    };

    struct Case {
        int row, column;
        bool answer;
        QString tag;
        int selected; // the selected row afterwards
    };
    // The cases share one list, so their order matters: row 1 is selected first, the handled click
    // on row 0 leaves it selected, and row 2 then takes over.
    const Case cases[] = {
        { 1, 1, false, "screen-B", 1 },
        { 0, 0, true, "0", 1 }, // the owner handled it: the list keeps its selection
        { 2, 0, false, "", 2 }, // an empty tag replaces the previous one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        seen.reset();
        answer = c.answer;
        click(c.row, c.column);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->row, c.row);
        EXPECT_EQ(seen->column, c.column);
        EXPECT_EQ(seen->x, 6);
        EXPECT_EQ(seen->y, 4);
        EXPECT_EQ(seen->rowClick, c.row) << "RowClick is set before CellClick runs";
        EXPECT_EQ(seen->rowTag, c.tag) << "RowTag is set before CellClick runs";
        EXPECT_EQ(list.RowClick, c.row);
        EXPECT_EQ(list.RowTag, c.tag);
        EXPECT_EQ(list.SelectedRowIndex(), c.selected);
    }
}

TEST_F(ShownMarloxListBox, WithoutAnOwnerTheListSelectsAndDoubleClicksPassUnchanged)
{
    // Both values differ from what the click must leave, so they can only pass if the click writes
    // them with no CellClick set.
    list.RowClick = 0;
    list.RowTag = QString();
    click(1, 0);
    EXPECT_EQ(list.RowClick, 1);
    EXPECT_EQ(list.RowTag, "screen-B");
    EXPECT_EQ(list.SelectedRowIndex(), 1);

    QSignalSpy doubles(&list, &Listbox::cellDoubleClicked);
    const QRect cell = list.visualRect(list.model()->index(0, 1));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles.at(0).at(0).toInt(), 0);
    EXPECT_EQ(doubles.at(0).at(1).toInt(), 1);
}

} // namespace
