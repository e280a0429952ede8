// A project's road through the editor window, against the stand-in server: opened behind the
// loading window, edited with the palette, the mouse, the screen and colour dialogs and a
// confirmed delete, closed with a save under a new name, and opened again; and a save that fails,
// a removal, and a save that succeeds.

#include "app.h"
#include "bevelbutton.h"
#include "colorpicker.h"
#include "dialogdriver.h"
#include "editorwindowfixture.h"
#include "marloxlistbox.h"
#include "modalanswerer.h"
#include "projects.h"
#include "standinfixture.h"
#include "testpictures.h"
#include "w_addscreen.h"
#include "w_control.h"
#include "w_datetime.h"
#include "w_ide.h"
#include "w_jsondata.h"
#include "w_label.h"
#include "w_load.h"
#include "w_more.h"
#include "w_save.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"

#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using standin::Projects;

namespace {

// One row of what a save stores for a control.
struct ControlRow {
    QString name, type, value;
    qint64 left, top, width, height;
    QString fontname;
    qint64 fontsize;

    bool operator==(const ControlRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ControlRow& row)
{
    return out << row.name.toStdString() << "/" << row.type.toStdString() << "/" << row.value.toStdString()
               << " " << row.left << "," << row.top << " " << row.width << "x" << row.height << " "
               << row.fontname.toStdString() << " " << row.fontsize;
}

ControlRow rowOf(const QVControl& c)
{
    return { c.name, c.type, c.value, c.left, c.top, c.width, c.height, c.fontname, c.fontsize };
}

class EditorRoad : public EditorWindowFixture {
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        addProject("Lobby", 1280, 720, "&h00203040");
        auto& store = server().store();
        const qint64 picture = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id,
            { { "name", "Welcome" }, { "type", "label" }, { "value", "Hello" }, { "left", 400 },
                { "top", 300 }, { "width", 200 }, { "height", 40 }, { "fontname", "Arial" },
                { "fontsize", 16 } });
        Projects::addControl(store, id,
            { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(picture) },
                { "left", 900 }, { "top", 20 }, { "width", 120 }, { "height", 90 } });
        Projects::addScreen(store, "HALL-1", "Hall", id, 1920, 1080);
        // A screen of the user's that no project shows yet.
        Projects::addScreen(store, "KIOSK-7", "", 0, 1280, 720);
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(at), window->c_visu()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(window->c_visu(), &event);
    }

    QList<ControlRow> controls() const
    {
        QList<ControlRow> rows;
        for (const QVControlRef& c : window->qv->liste)
            rows << rowOf(*c);
        return rows;
    }
};

TEST_F(EditorRoad, EditSaveUnderANewNameAndOpenAgain)
{
    surroundings.pickColour = ColorPicker([](QColor& colour, const QString&) {
        colour = QColor(0x11, 0x22, 0x33);
        return true;
    });
    server().clearRequests();
    openWindow();
    EXPECT_EQ(
        actions(), QStringList({ "GetProject", "ListControl", "GetPicture", "ListScreen", "GetProject" }));
    EXPECT_EQ(window->ww_load->l_action()->text(), "");
    EXPECT_EQ(window->ww_load->pb_action()->maximum(), 1);
    EXPECT_EQ(window->ww_load->pb_action()->value(), 1);
    EXPECT_EQ(window->windowTitle(), "Lobby");
    EXPECT_FALSE(window->qv->modified);

    // Work at zoom 100, so that canvas and project pixels are the same.
    window->s_zoom()->setValue(100);
    ASSERT_EQ(window->qv->zoom, 100);

    // One control of each kind from the palette.
    BevelButton* (W_Control::*kinds[])() const = { &W_Control::bb_addlabel, &W_Control::bb_adddatetime,
        &W_Control::bb_addjason, &W_Control::bb_addpictureurl, &W_Control::bb_addweatherforcast,
        &W_Control::bb_addpicture, &W_Control::bb_addwebcam, &W_Control::bb_addweathercondition };
    for (auto kind : kinds) {
        // The new control's dialog opens at once; the label's gets a text and is saved.
        DialogDriver palette([kind](QDialog* dialog) {
            if (auto* label = qobject_cast<W_Label*>(dialog)) {
                label->tf_control_value()->setText(QStringLiteral("Departures"));
                label->pb_save()->click();
                return;
            }
            // The date/time dialog is saved as it opens: the record keeps its style text.
            if (auto* clock = qobject_cast<W_DateTime*>(dialog)) {
                clock->pb_save()->click();
                return;
            }
            // The JSON value's is saved as it opened: the new control stays as the palette made it.
            if (auto* json = qobject_cast<W_Jsondata*>(dialog)) {
                json->pb_save()->click();
                return;
            }
            // The weather controls get the demo key and a city, and the current weather a measure.
            if (auto* forecast = qobject_cast<W_Weatherforecast*>(dialog)) {
                forecast->tf_control_apikey()->setText(QStringLiteral("demo-weather-key"));
                forecast->tf_control_city()->setText(QStringLiteral("Paris"));
                forecast->pb_save()->click();
                return;
            }
            if (auto* current = qobject_cast<W_WeatherCondition*>(dialog)) {
                current->tf_control_apikey()->setText(QStringLiteral("demo-weather-key"));
                current->tf_control_city()->setText(QStringLiteral("London"));
                current->rb_control_selection(2)->click();
                current->tf_control_sufix()->setText(QStringLiteral("%"));
                current->pb_save()->click();
                return;
            }
            // The picture dialogs are saved as they open: no picture is chosen, fetched or uploaded.
            if (auto* property = qobject_cast<PropertyDialog*>(dialog)) {
                property->pb_save()->click();
                return;
            }
            auto* controls = qobject_cast<W_Control*>(dialog);
            ASSERT_NE(controls, nullptr);
            (controls->*kind)()->click();
        });
        window->PushButton1()->click();
        QStringList shown({ "W_Control" });
        if (kind == &W_Control::bb_addlabel)
            shown << "W_Label";
        if (kind == &W_Control::bb_adddatetime)
            shown << "W_DateTime";
        if (kind == &W_Control::bb_addjason)
            shown << "W_Jsondata";
        if (kind == &W_Control::bb_addweatherforcast)
            shown << "W_Weatherforecast";
        if (kind == &W_Control::bb_addweathercondition)
            shown << "W_WeatherCondition";
        if (kind == &W_Control::bb_addpictureurl)
            shown << "W_PictureUrl";
        if (kind == &W_Control::bb_addpicture)
            shown << "W_PictureFile";
        if (kind == &W_Control::bb_addwebcam)
            shown << "W_Webcam";
        ASSERT_EQ(palette.shown, shown);
    }
    const QList<ControlRow> added = controls().mid(2);
    const QList<ControlRow> expectedAdded = {
        { "Label", "label", "Departures", 20, 20, 100, 40, "Arial", 16 },
        { "DateTime", "datetime", "short-short", 20, 20, 100, 40, "Arial", 16 },
        { "Json", "jsondata", "", 20, 20, 100, 40, "Arial", 16 },
        { "picture from url", "pictureurl", "", 20, 20, 200, 200, "", 0 },
        { "Weather forecast", "weatherforecast", "demo-weather-key", 20, 20, 200, 200, "", 0 },
        { "Picture from file", "picturefile", "0", 20, 20, 200, 200, "", 0 },
        { "webcam", "webcam", "", 20, 20, 200, 200, "", 0 },
        { "Weather current", "weathercondition", "demo-weather-key", 20, 20, 200, 200, "Arial", 16 },
    };
    EXPECT_EQ(added, expectedAdded);
    EXPECT_EQ(window->qv->liste[6]->param, "Paris");
    EXPECT_EQ(window->qv->liste[9]->param, "London^^2");
    EXPECT_EQ(window->qv->liste[9]->sufix, "%");
    EXPECT_EQ(window->lb_control()->RowCount(), 10);
    EXPECT_TRUE(window->qv->liste.last()->active);

    // Drag the stored label by its move square: it follows in 5-pixel steps.
    mouse(QEvent::MouseMove, { 403, 303 }, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, { 403, 303 }, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 404, 304 }, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 437, 318 }, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, { 437, 318 }, Qt::NoButton);
    EXPECT_EQ(window->qv->liste[0]->left, 435);
    EXPECT_EQ(window->qv->liste[0]->top, 315);
    EXPECT_EQ(window->tf_control_left()->text(), "435");
    EXPECT_EQ(window->tf_control_top()->text(), "315");

    // Attach the kiosk screen by its key.
    {
        DialogDriver screens([](QDialog* dialog) {
            auto* add = qobject_cast<W_AddScreen*>(dialog);
            ASSERT_NE(add, nullptr);
            add->tf_uniquekey()->setText("KIOSK-7");
            add->tf_name()->setText("Kiosk");
            add->pb_ok()->click();
        });
        window->pb_update2()->click();
        ASSERT_EQ(screens.shown, QStringList({ "W_AddScreen" }));
    }
    ASSERT_EQ(window->lb_screen()->RowCount(), 2);
    EXPECT_EQ(window->lb_screen()->CellTextAt(1, 0), "KIOSK-7");
    EXPECT_EQ(window->lb_screen()->CellTextAt(1, 1), "Kiosk");

    // A new background colour from the picker that the window was given.
    {
        DialogDriver colours([](QDialog* dialog) {
            auto* more = qobject_cast<W_More*>(dialog);
            ASSERT_NE(more, nullptr);
            more->pb_color()->click();
            more->pb_ok()->click();
        });
        window->pb_control_more1()->click();
        ASSERT_EQ(colours.shown, QStringList({ "W_More" }));
    }
    EXPECT_EQ(window->qv->backcolor, "&h00112233");

    // Remove the JSON control from the control list, confirmed.
    {
        ModalAnswerer confirm;
        confirm.press("Delete");
        window->lb_control()->SetSelectedRowIndex(4);
        ASSERT_EQ(window->lb_control()->CellTextAt(4, 0), "Json");
        window->pb_list_control_delete()->click();
        ASSERT_EQ(confirm.texts(), QStringList({ "Do you want to remove this control ?" }));
    }
    ASSERT_EQ(window->qv->liste.size(), 9);

    // Close and save under a new name.
    server().clearRequests();
    {
        DialogDriver prompt([](QDialog* dialog) {
            auto* save = qobject_cast<W_Save*>(dialog);
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(save->tf_name()->text(), "Lobby");
            save->tf_name()->setText("Lobby, winter");
            save->pb_ok()->click();
        });
        ModalAnswerer failures;
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(failures.texts().isEmpty());
        EXPECT_EQ(prompt.shown, QStringList({ "W_Save" }));
    }
    QStringList expectedSave = { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture" };
    for (int i = 0; i < 7; ++i)
        expectedSave << "SetControl";
    expectedSave << "DeleteAllControl"
                 << "SetScreen"
                 << "SetScreen";
    EXPECT_EQ(actions(), expectedSave);
    const QJsonObject project = requestsFor("SetProject").first().body;
    EXPECT_EQ(project.value("id").toInteger(), id);
    EXPECT_EQ(project.value("name").toString(), "Lobby, winter");
    EXPECT_EQ(project.value("backcolor").toString(), "&h00112233");
    const QJsonObject kiosk = requestsFor("SetScreen").last().body;
    EXPECT_EQ(kiosk.value("uniquekey").toString(), "KIOSK-7");
    EXPECT_EQ(kiosk.value("project").toInteger(), id);
    EXPECT_EQ(kiosk.value("name").toString(), "Kiosk");
    // As saved: the stored picture has its new id.
    const QList<ControlRow> edited = controls();
    EXPECT_EQ(edited[1].value, requestsFor("SetControl")[1].body.value("value").toString());

    // Opened again, the project is as it was left.
    openWindow();
    EXPECT_EQ(window->windowTitle(), "Lobby, winter");
    EXPECT_EQ(window->tf_name()->text(), "Lobby, winter");
    EXPECT_EQ(window->qv->backcolor, "&h00112233");
    EXPECT_EQ(controls(), edited);
    // The weather controls' city and measure came back as saved (the JSON control is gone).
    EXPECT_EQ(window->qv->liste[5]->param, "Paris");
    EXPECT_EQ(window->qv->liste[8]->param, "London^^2");
    EXPECT_EQ(window->qv->liste[8]->sufix, "%");
    ASSERT_EQ(window->lb_screen()->RowCount(), 2);
    EXPECT_EQ(window->lb_screen()->CellTextAt(0, 0), "HALL-1");
    EXPECT_EQ(window->lb_screen()->CellTextAt(1, 0), "KIOSK-7");
    EXPECT_EQ(window->lb_screen()->CellTextAt(1, 1), "Kiosk");
    EXPECT_FALSE(window->qv->liste[1]->image.isNull());
}

TEST_F(EditorRoad, FailedSaveThenRemovalThenRetry)
{
    openWindow();
    ASSERT_EQ(window->lb_control()->RowCount(), 2);

    // Closing answers Yes to the save prompt; the editor tells whether it closed.
    const auto closeSaving = [this](QStringList* told) {
        DialogDriver prompt([](QDialog* dialog) {
            auto* save = qobject_cast<W_Save*>(dialog);
            ASSERT_NE(save, nullptr);
            save->pb_ok()->click();
        });
        ModalAnswerer messages;
        const bool closed = window->close();
        *told = messages.texts();
        EXPECT_EQ(prompt.shown, QStringList({ "W_Save" }));
        return closed;
    };

    // A first save stops at the sweep: both controls were written, nothing was swept.
    window->qv->modified = true;
    server().setFailure(QStringLiteral("DeleteAllControl"), { 106, 0, false, 0 });
    QStringList told;
    EXPECT_FALSE(closeSaving(&told));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(
        told[0].startsWith("The project could not be saved: the server refused the request (error 106)."))
        << told[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(actions().mid(actions().lastIndexOf("SetProject")),
        QStringList(
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl" }));
    server().clearFailures();

    // The user removes the picture, then saves again.
    {
        ModalAnswerer confirm;
        confirm.press("Delete");
        window->lb_control()->SetSelectedRowIndex(1);
        ASSERT_EQ(window->lb_control()->CellTextAt(1, 0), "Logo");
        window->pb_list_control_delete()->click();
        ASSERT_EQ(confirm.texts(), QStringList({ "Do you want to remove this control ?" }));
    }
    server().clearRequests();
    EXPECT_TRUE(closeSaving(&told));
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
    EXPECT_EQ(actions(),
        QStringList({ "SetProject", "SetControl", "DeleteAllControl", "DeletePicture", "SetScreen" }));

    // Opened again: the label alone, and neither picture the removed control had is kept.
    openWindow();
    ASSERT_EQ(window->qv->liste.size(), 1);
    EXPECT_EQ(window->qv->liste[0]->name, "Welcome");
    EXPECT_EQ(window->lb_control()->RowCount(), 1);
    const standin::StoreResult pictures
        = server().store().run(QStringLiteral("SELECT COUNT(*) AS n FROM pictures"));
    ASSERT_TRUE(pictures.ok);
    EXPECT_EQ(pictures.rows.value(0).value("n").toLongLong(), 0);
}

TEST_F(EditorRoad, ChangesLeftUnsavedSendNothing)
{
    openWindow();
    window->s_zoom()->setValue(100);
    {
        DialogDriver palette([](QDialog* dialog) {
            if (auto* label = qobject_cast<W_Label*>(dialog))
                label->pb_cancel()->click();
            else
                qobject_cast<W_Control*>(dialog)->bb_addlabel()->click();
        });
        window->PushButton1()->click();
    }
    mouse(QEvent::MouseMove, { 403, 303 }, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, { 403, 303 }, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 404, 304 }, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 480, 350 }, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, { 480, 350 }, Qt::NoButton);
    ASSERT_TRUE(window->qv->modified);

    server().clearRequests();
    {
        DialogDriver prompt([](QDialog* dialog) { qobject_cast<W_Save*>(dialog)->pb_close()->click(); });
        EXPECT_TRUE(window->close());
        EXPECT_EQ(prompt.shown, QStringList({ "W_Save" }));
    }
    EXPECT_TRUE(actions().isEmpty());

    // The server still has the project as it was.
    openWindow();
    ASSERT_EQ(window->qv->liste.size(), 2);
    EXPECT_EQ(window->qv->liste[0]->left, 400);
    EXPECT_EQ(window->qv->liste[0]->top, 300);
}

} // namespace
