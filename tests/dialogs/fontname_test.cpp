// Font names as the dialogs show them and as every preview and the canvas draw them.
#include "fontname.h"
#include "graphics.h"
#include "popupmenu.h"
#include "testfonts.h"
#include "w_label.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The face the canvas draws a font name in.
QString canvasFace(const QString& name)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Graphics g(painter);
    g.SetFontName(name);
    return QFontInfo(g.font()).family();
}

QVControlRef labelRecord(const QString& fontname)
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("label");
    record->value = QStringLiteral("Hello");
    record->fontname = fontname;
    record->fontsize = 16;
    return record;
}

} // namespace

TEST(FontNames, TheMenuShowsFamiliesByNameWithTheFoundryOnlyWhereTwoWouldReadTheSame)
{
    using Rows = QList<FontName::MenuRow>;
    struct Case {
        const char* what;
        QStringList families; // as Qt lists them
        Rows rows; // what each row reads, and the family it stores
    };
    const Case cases[] = {
        { "one foundry each", { "DejaVu Sans", "Nimbus Sans [urw]", "Nimbus Mono PS [URW]" },
            { { "DejaVu Sans", "DejaVu Sans" }, { "Nimbus Sans", "Nimbus Sans" },
                { "Nimbus Mono PS", "Nimbus Mono PS" } } },
        { "two foundries of one family", { "Nimbus Sans [urw]", "Nimbus Sans [adobe]", "Serif" },
            { { "Nimbus Sans [urw]", "Nimbus Sans" }, { "Nimbus Sans [adobe]", "Nimbus Sans" },
                { "Serif", "Serif" } } },
        { "a family without and with a foundry", { "Courier", "Courier [bitstream]" },
            { { "Courier", "Courier" }, { "Courier [bitstream]", "Courier" } } },
        { "names that differ in letter case only", { "Foo [a]", "foo [b]" },
            { { "Foo [a]", "Foo" }, { "foo [b]", "foo" } } },
        { "brackets inside a name", { "Weird [x] Font", "Odd]" },
            { { "Weird [x] Font", "Weird [x] Font" }, { "Odd]", "Odd]" } } },
        { "a row listed twice", { "Sans [x]", "Sans [x]" }, { { "Sans [x]", "Sans" } } },
        { "nothing installed", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows rows = FontName::menuRows(c.families);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].text, c.rows[i].text);
            EXPECT_EQ(rows[i].family, c.rows[i].family);
        }
    }
    EXPECT_EQ(FontName::withoutFoundry("Nimbus Sans [urw]"), "Nimbus Sans");
    EXPECT_EQ(FontName::withoutFoundry("[urw]"), "[urw]");
}

// The menu may read "Family [foundry]"; the record gets the family alone, which every screen can
// look up. A record saved with the foundry, or with the family alone, opens on its row.
TEST(FontNames, TheFamilyIsSavedWhateverTheRowReadsAndEitherFormSelectsItsRow)
{
    const QList<FontName::MenuRow> rows = FontName::menuRows(
        { "DejaVu Sans", "Nimbus Sans [urw]", "Nimbus Sans [adobe]", "Nimbus Mono PS [URW]" });
    struct Case {
        const char* stored;
        const char* selected; // the row selected at opening; empty: none
        const char* chosen; // the row the user then chooses; null: none
        const char* saved;
    };
    const Case cases[] = {
        { "Nimbus Sans [adobe]", "Nimbus Sans [adobe]", nullptr, "Nimbus Sans" },
        { "Nimbus Sans [urw]", "Nimbus Sans [urw]", nullptr, "Nimbus Sans" },
        { "Nimbus Sans", "Nimbus Sans [urw]", nullptr, "Nimbus Sans" },
        { "Nimbus Mono PS [URW]", "Nimbus Mono PS", nullptr, "Nimbus Mono PS" },
        { "Nimbus Mono PS", "Nimbus Mono PS", nullptr, "Nimbus Mono PS" },
        { "nimbus sans", "Nimbus Sans [urw]", nullptr, "Nimbus Sans" },
        { "DejaVu Sans", "DejaVu Sans", "Nimbus Sans [adobe]", "Nimbus Sans" },
        { "DejaVu Sans", "DejaVu Sans", "Nimbus Mono PS", "Nimbus Mono PS" },
        // Not installed: no row, and the record keeps its font, foundry and all.
        { "Gone Sans [xyz]", "", nullptr, "Gone Sans [xyz]" },
        { "Gone Sans", "", nullptr, "Gone Sans" },
        { "Gone Sans [xyz]", "", "Nimbus Sans [urw]", "Nimbus Sans" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.chosen ? std::string(" -> ") + c.chosen : std::string()));
        auto record = labelRecord(QString::fromLatin1(c.stored));
        W_Label d;
        PopupMenu* menu = d.pm_control_fontname();
        menu->RemoveAllRows();
        d.fillFontMenu(rows);
        d.setElement(record);
        d.Fill();
        EXPECT_EQ(menu->SelectedRowText().toStdString(), c.selected);
        if (c.chosen) {
            menu->SelectRowWithText(QString::fromLatin1(c.chosen));
            ASSERT_EQ(menu->SelectedRowText().toStdString(), c.chosen);
        }
        d.pb_save()->click();
        EXPECT_EQ(record->fontname.toStdString(), c.saved);
    }
}

// The preview draws a record's font as the canvas does, also when it is not installed (and so
// selects no row of the menu).
TEST(FontNames, ThePreviewDrawsARecordsFontInTheFaceTheCanvasDrawsItIn)
{
    for (const QString& name : { QStringLiteral("Times New Roman"), QStringLiteral("Arial"),
             QStringLiteral("Courier New"), QStringLiteral("serif"), QStringLiteral("System"), QString(),
             TestFonts::sans(), TestFonts::serif() }) {
        SCOPED_TRACE(name.toStdString());
        W_Label d;
        d.setElement(labelRecord(name));
        d.Fill();
        EXPECT_EQ(QFontInfo(d.l_preview()->font()).family(), canvasFace(name));
    }
}

TEST(FontNames, TheMenuListsTheInstalledFamiliesAndAStoredNameSelectsItsRow)
{
    // A family one foundry provides, so that its row reads its name alone.
    const QString family = TestFonts::sans();
    W_Label d;
    QStringList rows;
    for (int row = 0; row < d.pm_control_fontname()->RowCount(); ++row)
        rows << d.pm_control_fontname()->RowTextAt(row);
    QStringList installed;
    for (const FontName::MenuRow& row : FontName::installed())
        installed << row.text;
    EXPECT_EQ(rows, installed);
    ASSERT_TRUE(rows.contains(family));

    struct Case {
        QString stored;
        QString row; // empty: none selected
    };
    const Case cases[] = {
        { family, family },
        { family.toUpper(), family },
        { family + QStringLiteral(" [some foundry]"), family }, // saved by a menu that showed the tag
        { QStringLiteral("Not Installed Anywhere"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        auto record = labelRecord(c.stored);
        W_Label open;
        open.setElement(record);
        open.Fill();
        EXPECT_EQ(open.pm_control_fontname()->SelectedRowText(), c.row);
        open.pb_save()->click();
        // The row chosen is the font saved; with none, the record's own stays.
        EXPECT_EQ(record->fontname, c.row.isEmpty() ? c.stored : c.row);
    }
}
