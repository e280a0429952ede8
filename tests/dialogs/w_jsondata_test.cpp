#include "files.h"
#include "popupmenu.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "w_jsondata.h"

#include <QCheckBox>
#include <QFontDatabase>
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
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("jsondata");
    record->name = QStringLiteral("Json");
    record->value = QStringLiteral("http://127.0.0.1:1/never.json");
    record->param = QStringLiteral("main->temp");
    record->prefix = QStringLiteral("Temp ");
    record->jsonvalue = QStringLiteral("21");
    record->sufix = QStringLiteral(" C");
    record->width = 100;
    record->height = 40;
    record->fontname = QFontDatabase::families().value(0);
    record->fontsize = 16;
    record->fontcolor = QStringLiteral("&h00ffffff");
    return record;
}

// A W_Jsondata filled from a record as the editor fills it, and shown (without waiting on it).
struct OpenJson {
    explicit OpenJson(QVControlRef rec = jsonRecord()) : record(std::move(rec))
    {
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QVControlRef record;
    W_Jsondata dialog;
};

class JsondataTest : public StandinFixture { };

} // namespace

TEST_F(JsondataTest, OpensWithTheComposedPreviewAndFetchesNothing)
{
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

TEST_F(JsondataTest, TestUrlStoresTheValueAtTheKeyPath)
{
    const QByteArray document
        = R"({"main":{"temp":18.5,"deep":{"x":"y"}},"list":[1,2],"top":"t","name":"Paris"})";
    ASSERT_TRUE(standin::Files::publish(server().store(), "/files/doc.json", document, "application/json"));
    struct Case {
        const char* path;
        const char* value;
    };
    const Case cases[] = {
        { "main->temp", "18.5" }, { "main->deep->x", "y" }, { "name", "Paris" }, { "main->missing", "" },
        { "missing->temp", "" }, { "top->more", "t" }, // a value that is no object ends the walk
        { "list->0", "[1,2]" }, // nor is an array
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenJson open;
        open.dialog.tf_control_value()->setText(server().baseUrl() + "files/doc.json");
        open.dialog.tf_control_jsonpath()->setText(QString::fromUtf8(c.path));
        QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
        EXPECT_EQ(open.record->jsonvalue, QString::fromUtf8(c.value));
        EXPECT_EQ(open.dialog.l_preview()->text(), "Temp " + QString::fromUtf8(c.value) + " C");
        // Only the cached value is written before "Save".
        EXPECT_EQ(open.record->value, jsonRecord()->value);
        EXPECT_EQ(open.record->param, "main->temp");
    }
}

TEST_F(JsondataTest, TestUrlAgainstAClosedPortEmptiesTheValueAndCancelKeepsItEmpty)
{
    OpenJson open;
    open.record->json_check = true;
    open.dialog.tf_control_value()->setText(QStringLiteral("http://127.0.0.1:%1/doc.json").arg(closedPort()));
    QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
    EXPECT_EQ(open.record->jsonvalue, "");
    EXPECT_EQ(open.dialog.l_preview()->text(), "Temp  C");
    EXPECT_TRUE(open.record->json_check);
    QTest::mouseClick(open.dialog.pb_cancel(), Qt::LeftButton);
    EXPECT_FALSE(open.dialog.isVisible());
    EXPECT_EQ(open.record->jsonvalue, "");
    EXPECT_EQ(open.record->value, jsonRecord()->value);
}

TEST_F(JsondataTest, EveryDelayRowIsSelectedFromItsNumberAndSavedBack)
{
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
        record->autorefresh = !c.autorefresh;
        record->delay = 1;
        OpenJson open(record);
        open.dialog.cb_control_autorefresh()->setChecked(c.autorefresh);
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
    EXPECT_EQ(open.dialog.l_preview()->text(), "<21>");
    QTest::mouseClick(open.dialog.pb_save(), Qt::LeftButton);
    EXPECT_FALSE(open.dialog.isVisible());
    EXPECT_EQ(open.record->value, "https://example.invalid/x.json");
    EXPECT_EQ(open.record->param, "a->b");
    EXPECT_EQ(open.record->prefix, "<");
    EXPECT_EQ(open.record->sufix, ">");
    EXPECT_EQ(open.record->jsonvalue, "21");
}
