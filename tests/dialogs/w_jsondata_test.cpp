/*
 * Exercises the JSON-value dialog against a local HTTP server: how it composes the preview,
 * fetches a value by key path, and stores its fields. OpenJson fills and shows a dialog on a
 * record that the test keeps sharing, so writes can be seen as they happen. Two kinds of write are
 * told apart throughout: "Test URL" puts the fetched value into the record at once, while the URL,
 * key path, prefix, suffix, delay and refresh setting wait for Save. The window test at the end
 * needs no server and opens an unfilled dialog.
 */
#include "controltable.h"
#include "fetchsettled.h"
#include "files.h"
#include "popupmenu.h"
#include "standinfixture.h"
#include "testfonts.h"
#include "testhttpserver.h"
#include "w_jsondata.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A JSON-value record with a cached value and text around it.
QVControlRef jsonRecord()
{
    // A new record on each call, which lets tests compare a changed record with the starting
    // values by calling this again.
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("jsondata");
    record->name = QStringLiteral("Json");
    record->value = QStringLiteral("http://127.0.0.1:1/never.json");
    record->param = QStringLiteral("main->temp");
    record->prefix = QStringLiteral("Temp ");
    // The cached value lets the preview read "Temp 21 C" without a fetch. The blanks around the
    // number belong to the prefix and the suffix; the dialog adds none.
    record->jsonvalue = QStringLiteral("21");
    record->sufix = QStringLiteral(" C");
    record->width = 100;
    record->height = 40;
    record->fontname = TestFonts::sans();
    record->fontsize = 16;
    record->fontcolor = QStringLiteral("&h00ffffff");
    return record;
}

// A W_Jsondata filled from a record as the editor fills it, and shown (without waiting on it).
struct OpenJson {
    // The default argument is evaluated at each construction, so every OpenJson without an
    // argument gets its own record. The exposure check is an EXPECT because GoogleTest's ASSERT
    // macros can't be used in a constructor.
    explicit OpenJson(QVControlRef rec = jsonRecord()) : record(std::move(rec))
    {
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Declared before the dialog, so it is initialized first, ready for the constructor body, and
    // released after the dialog is destroyed.
    QVControlRef record;
    W_Jsondata dialog;
};

class JsondataTest : public StandinFixture { };

} // namespace

TEST_F(JsondataTest, OpensWithTheComposedPreviewAndFetchesNothing)
{
    // Cleared before the dialog opens, so that the empty list checked below covers opening,
    // filling and editing alike.
    server().clearRequests();
    OpenJson open;
    EXPECT_EQ(open.dialog.l_preview()->text(), "Temp 21 C");
    EXPECT_EQ(open.dialog.tf_control_value()->text(), open.record->value);
    EXPECT_EQ(open.dialog.tf_control_jsonpath()->text(), "main->temp");
    // Editing the URL or key path shows the same cached value until "Test URL".
    open.dialog.tf_control_jsonpath()->setText("other");
    EXPECT_EQ(open.dialog.l_preview()->text(), "Temp 21 C");
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_EQ(open.record->jsonvalue, "21");
}

// The walk takes one key per "->" step. "main->deep->x" goes through two objects to "y"; a key
// that is absent from an object gives an empty value, whether it is the first step or the last.
TEST_F(JsondataTest, TestUrlStoresTheValueAtTheKeyPath)
{
    const QByteArray document
        = R"({"main":{"temp":18.5,"deep":{"x":"y"}},"list":[1,2],"top":"t","name":"Paris"})";
    // The document has to be on the server before the click below asks for it; without it no case
    // could tell a wrong path from a failed fetch.
    ASSERT_TRUE(standin::Files::publish(server().store(), "/files/doc.json", document, "application/json"));
    struct Case {
        const char* path;
        const char* value;
    };
    // For "top->more" the walk reaches the text "t", can't look up "more" in it, and returns "t".
    // "list->0" stops at the array in the same way and gives its JSON text, "[1,2]", not the
    // element at index 0.
    const Case cases[] = {
        { "main->temp", "18.5" }, { "main->deep->x", "y" }, { "name", "Paris" }, { "main->missing", "" },
        { "missing->temp", "" }, { "top->more", "t" }, // a value that is no object ends the walk
        { "list->0", "[1,2]" }, // nor is an array
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenJson open;
        // The fetch works from what the fields hold now, not from the record, which still has its
        // old URL and key path when the button is pressed.
        open.dialog.tf_control_value()->setText(server().baseUrl() + "files/doc.json");
        open.dialog.tf_control_jsonpath()->setText(QString::fromUtf8(c.path));
        QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
        // The reply arrives through the event loop after the click returns, so the results can be
        // read only once the fetch has settled.
        ASSERT_TRUE(fetchSettled(&open.dialog));
        EXPECT_EQ(open.record->jsonvalue, QString::fromUtf8(c.value));
        // The preview follows the new value at once. An empty value leaves the prefix and suffix
        // in place, so "main->missing" shows "Temp  C" with two blanks.
        EXPECT_EQ(open.dialog.l_preview()->text(), "Temp " + QString::fromUtf8(c.value) + " C");
        // Only the cached value is written before "Save".
        EXPECT_EQ(open.record->value, jsonRecord()->value);
        EXPECT_EQ(open.record->param, "main->temp");
    }
}

// A failed fetch counts as a result: it replaces the cached "21" with an empty text instead of
// keeping the last good value.
TEST_F(JsondataTest, TestUrlAgainstAClosedPortEmptiesTheValueAndCancelKeepsItEmpty)
{
    OpenJson open;
    // Set by the test after filling, so that the check below shows the failed fetch leaving this
    // flag alone.
    open.record->json_check = true;
    open.dialog.tf_control_value()->setText(QStringLiteral("http://127.0.0.1:%1/doc.json").arg(closedPort()));
    QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&open.dialog));
    EXPECT_EQ(open.record->jsonvalue, "");
    EXPECT_EQ(open.dialog.l_preview()->text(), "Temp  C");
    EXPECT_TRUE(open.record->json_check);
    QTest::mouseClick(open.dialog.pb_cancel(), Qt::LeftButton);
    EXPECT_FALSE(open.dialog.isVisible());
    // Cancel can't bring "21" back, since the fetch wrote to the record directly. The URL typed in
    // the field was still pending and is dropped.
    EXPECT_EQ(open.record->jsonvalue, "");
    EXPECT_EQ(open.record->value, jsonRecord()->value);
}

TEST_F(JsondataTest, EveryDelayRowIsSelectedFromItsNumberAndSavedBack)
{
    // The delay is a number of minutes, with 0 for no refresh and 60 shown as an hour.
    const struct {
        qint64 delay;
        const char* row;
    } cases[] = { { 0, "No refresh" }, { 1, "Every 1 minute" }, { 5, "Every 5 minutes" },
        { 15, "Every 15 minutes" }, { 60, "Every 1 hour" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        auto record = jsonRecord();
        record->delay = c.delay;
        OpenJson open(record);
        EXPECT_EQ(open.dialog.pm_control_delay()->SelectedRowText(), c.row);
        // Overwritten after filling with a number that no row has, so the check passes only if
        // Save really writes the selected row's delay.
        record->delay = -1;
        open.dialog.pb_save_Action();
        EXPECT_EQ(record->delay, c.delay);
    }
}

TEST_F(JsondataTest, ADelayOfNoRowIsKeptOnSave)
{
    auto record = jsonRecord();
    record->delay = 7;
    OpenJson open(record);
    // A delay of 7 matches no row, so the menu has no selection (-1). Save must then leave the
    // record's number alone rather than store 0 or the nearest row.
    EXPECT_EQ(open.dialog.pm_control_delay()->SelectedRowIndex(), -1);
    open.dialog.pb_save_Action();
    EXPECT_EQ(record->delay, 7);
}

TEST_F(JsondataTest, RefreshAndDelayAreStoredIndependently)
{
    struct Case {
        bool autorefresh;
        qint64 delay;
    };
    const Case cases[] = { { false, 15 }, { true, 0 }, { true, 60 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autorefresh << " " << c.delay);
        auto record = jsonRecord();
        // The record starts with the opposite refresh setting and a delay of 1, which no case
        // uses, so both values must come from Save. The case { false, 15 } starts as true and 1.
        record->autorefresh = !c.autorefresh;
        record->delay = 1;
        OpenJson open(record);
        open.dialog.cb_control_autorefresh()->setChecked(c.autorefresh);
        // Rows carry their delay as a text tag, so 15 is looked up as "15" and selects "Every 15
        // minutes".
        open.dialog.pm_control_delay()->SelectRowWithTag(QString::number(c.delay));
        // The box does not switch the menu.
        EXPECT_TRUE(open.dialog.pm_control_delay()->isEnabled());
        QTest::mouseClick(open.dialog.pb_save(), Qt::LeftButton);
        EXPECT_EQ(record->autorefresh, c.autorefresh);
        EXPECT_EQ(record->delay, c.delay);
    }
}

TEST_F(JsondataTest, SaveWritesTheOwnFieldsAndNotTheCachedValue)
{
    OpenJson open;
    open.dialog.tf_control_value()->setText("https://example.invalid/x.json");
    open.dialog.tf_control_jsonpath()->setText("a->b");
    open.dialog.tf_control_prefix()->setText("<");
    open.dialog.tf_control_sufix()->setText(">");
    // Prefix and suffix edits redraw the preview right away, around the value still cached: "<",
    // "21" and ">" give "<21>".
    EXPECT_EQ(open.dialog.l_preview()->text(), "<21>");
    QTest::mouseClick(open.dialog.pb_save(), Qt::LeftButton);
    EXPECT_FALSE(open.dialog.isVisible());
    EXPECT_EQ(open.record->value, "https://example.invalid/x.json");
    EXPECT_EQ(open.record->param, "a->b");
    EXPECT_EQ(open.record->prefix, "<");
    EXPECT_EQ(open.record->sufix, ">");
    // The URL and key path saved above are new, yet the value fetched for the old ones stays; Save
    // doesn't fetch or clear it.
    EXPECT_EQ(open.record->jsonvalue, "21");
}

TEST(W_JsondataWindow, ControlsByNameCaptionAndPlace)
{
    W_Jsondata d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), "Json data");
    EXPECT_EQ(d.size(), QSize(450, 674));
    // The columns are name, tab page (-1 outside the pages), rectangle and caption, with nullptr
    // where none is given. Page controls use window coordinates too: the start time at y 470 falls
    // within TabPanel1, which spans y 294 to 520. Captions are literal, so a changed label in the
    // dialog needs the same change here.
    const std::vector<ControlRow> rows = {
        { "pb_save", -1, { 20, 602, 410, 22 }, "Save" },
        { "pb_cancel", -1, { 20, 634, 410, 22 }, "Cancel" },
        { "l_name2", -1, { 20, 161, 274, 20 }, "JSON Url :" },
        { "tf_control_value", -1, { 20, 193, 410, 22 }, nullptr },
        { "l_preview", -1, { 20, 9, 410, 107 }, "" },
        { "l_name6", -1, { 20, 261, 88, 20 }, "Prefix :" },
        { "tf_control_prefix", -1, { 124, 260, 116, 22 }, nullptr },
        { "l_name7", -1, { 252, 262, 67, 20 }, "Sufixe :" },
        { "tf_control_sufix", -1, { 337, 261, 93, 22 }, nullptr },
        { "l_name8", -1, { 20, 229, 118, 19 }, "JSON key :" },
        { "tf_control_jsonpath", -1, { 124, 227, 306, 22 }, nullptr },
        { "PushButton1", -1, { 308, 161, 122, 20 }, "Test URL" },
        { "cb_control_autorefresh", -1, { 20, 538, 109, 20 }, "Auro refresh" },
        { "l_name9", -1, { 179, 538, 70, 20 }, "Delay :" },
        { "pm_control_delay", -1, { 245, 538, 185, 20 }, nullptr },
        { "TabPanel1", -1, { 20, 294, 410, 226 }, nullptr },
        { "uda_control_fontsize", 1, { 396, 375, 13, 22 }, nullptr },
        { "l_name10", 1, { 40, 407, 63, 20 }, "Style :" },
        { "tf_control_fontsize", 1, { 317, 375, 80, 21 }, nullptr },
        { "sb_control_align", 1, { 107, 439, 270, 24 }, nullptr },
        { "l_name5", 1, { 41, 439, 66, 20 }, "Align :" },
        { "sb_fontstyle", 1, { 107, 407, 270, 24 }, nullptr },
        { "l_name4", 1, { 317, 344, 92, 15 }, "Font Size :" },
        { "pm_control_fontname", 1, { 40, 375, 265, 20 }, nullptr },
        { "l_name3", 1, { 40, 343, 181, 17 }, "Font Name :" },
        { "sb_control_datetime_day", 2, { 40, 403, 350, 24 }, nullptr },
        { "cb_control_datetime_visible", 2, { 40, 342, 194, 20 }, "Visible only on Date/Time" },
        { "l_name11", 2, { 40, 374, 181, 17 }, "Day :" },
        { "dt_control_datetime_timestart", 2, { 40, 470, 100, 22 }, nullptr },
        { "dt_control_datetime_timestop", 2, { 179, 470, 100, 22 }, nullptr },
        { "l_name13", 2, { 178, 438, 115, 17 }, "Time stop :" },
        { "l_name12", 2, { 40, 438, 115, 17 }, "Time start :" },
        { "pb_color", 1, { 330, 471, 80, 20 }, "Pick" },
        { "tf_control_fontcolor", 1, { 107, 470, 139, 22 }, nullptr },
        { "l_name14", 1, { 40, 471, 61, 20 }, "Color :" },
        { "l_width", 0, { 40, 407, 83, 20 }, "Width :" },
        { "l_height", 0, { 40, 439, 83, 20 }, "Height :" },
        { "tf_width", 0, { 138, 407, 277, 22 }, nullptr },
        { "tf_height", 0, { 138, 439, 277, 22 }, nullptr },
        { "tf_top", 0, { 138, 375, 277, 22 }, nullptr },
        { "tf_left", 0, { 138, 342, 277, 22 }, nullptr },
        { "l_top", 0, { 40, 375, 83, 20 }, "Top :" },
        { "l_left", 0, { 40, 343, 83, 20 }, "Left :" },
        { "l_name15", -1, { 20, 129, 54, 20 }, "Name :" },
        { "tf_control_name", -1, { 78, 128, 352, 22 }, nullptr },
        { "cb_control_visible", -1, { 20, 570, 211, 20 }, "Visible" },
    };
    expectControlTable(d, d.TabPanel1(), rows);
}
