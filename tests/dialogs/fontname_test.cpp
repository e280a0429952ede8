// Font names as the dialogs show them and as every preview and the canvas draw them.
#include "fontname.h"
#include "graphics.h"
#include "popupmenu.h"
#include "w_label.h"

#include <QFontDatabase>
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
    struct Case {
        const char* what;
        QStringList families; // as Qt lists them
        QStringList rows;
    };
    const Case cases[] = {
        { "one foundry each", { "DejaVu Sans", "Nimbus Sans [urw]", "Nimbus Mono PS [URW]" },
            { "DejaVu Sans", "Nimbus Sans", "Nimbus Mono PS" } },
        { "two foundries of one family", { "Nimbus Sans [urw]", "Nimbus Sans [adobe]", "Serif" },
            { "Nimbus Sans [urw]", "Nimbus Sans [adobe]", "Serif" } },
        { "a family without and with a foundry", { "Courier", "Courier [bitstream]" },
            { "Courier", "Courier [bitstream]" } },
        { "names that differ in letter case only", { "Foo [a]", "foo [b]" }, { "Foo [a]", "foo [b]" } },
        { "brackets inside a name", { "Weird [x] Font", "Odd]" }, { "Weird [x] Font", "Odd]" } },
        { "a row listed twice", { "Sans [x]", "Sans [x]" }, { "Sans [x]" } },
        { "nothing installed", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FontName::menuNames(c.families), c.rows);
    }
    EXPECT_EQ(FontName::withoutFoundry("Nimbus Sans [urw]"), "Nimbus Sans");
    EXPECT_EQ(FontName::withoutFoundry("[urw]"), "[urw]");
}

// The preview draws a record's font as the canvas does, also when it is not installed (and so
// selects no row of the menu).
TEST(FontNames, ThePreviewDrawsARecordsFontInTheFaceTheCanvasDrawsItIn)
{
    const QString installed = QFontDatabase::families().value(0);
    for (const QString& name : { QStringLiteral("Times New Roman"), QStringLiteral("Arial"),
             QStringLiteral("Courier New"), QStringLiteral("serif"), QStringLiteral("System"), QString(),
             installed }) {
        SCOPED_TRACE(name.toStdString());
        W_Label d;
        d.setElement(labelRecord(name));
        d.Fill();
        EXPECT_EQ(QFontInfo(d.l_preview()->font()).family(), canvasFace(name));
    }
}

TEST(FontNames, TheMenuListsTheInstalledFamiliesAndAStoredNameSelectsItsRow)
{
    W_Label d;
    QStringList rows;
    for (int row = 0; row < d.pm_control_fontname()->RowCount(); ++row)
        rows << d.pm_control_fontname()->RowTextAt(row);
    EXPECT_EQ(rows, FontName::installed());
    ASSERT_FALSE(rows.isEmpty());

    struct Case {
        QString stored;
        QString row; // empty: none selected
    };
    const QString family = rows.last();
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
