// The property dispatch: which control opens which dialog, what the dialog opens with, and what
// reaches the editor afterwards, driven through the dialogs as a user would.
#include "bevelbutton.h"
#include "canvas.h"
#include "chosenfileread.h"
#include "clock.h"
#include "colorpicker.h"
#include "controlrecord.h"
#include "datetimepicker.h"
#include "dialogdriver.h"
#include "editorfixture.h"
#include "fetchsettled.h"
#include "files.h"
#include "graphics.h"
#include "heldchosenread.h"
#include "marloxlistbox.h"
#include "openfiledialog.h"
#include "popupmenu.h"
#include "quorvel.h"
#include "segmentedbutton.h"
#include "testpictures.h"
#include "w_control.h"
#include "w_datetime.h"
#include "w_ide.h"
#include "w_jsondata.h"
#include "w_label.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"
#include "w_webcam.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// Each test puts controls into the editor's list with `add()`, marks them active and runs
// `ControlMore()` while a `DialogDriver` answers every dialog that shows. The checks after the
// call then read four things: the record, the Inspector's fields on `window`, the rows of the
// control list and the `modified` flag. An ASSERT inside a driver's callback leaves only that
// callback, so the test body still goes on to its own checks.
class PropertyDispatch : public EditorFixture {
protected:
    // The test bodies use `window` and its editor from their first line, so the opening is done
    // here, after the base fixture's own set-up.
    void SetUp() override
    {
        EditorFixture::SetUp();
        open(0);
    }

    // Runs the dispatch with `answer` given each dialog that shows; the class names shown.
    QStringList dispatch(const std::function<void(W_Label&)>& answer)
    {
        // The callback accepts label dialogs only; a dialog of another class fails the test before
        // the null pointer could be used. Tests that expect other classes make their own driver.
        DialogDriver driver([&answer](QDialog* dialog) {
            auto* label = qobject_cast<W_Label*>(dialog);
            ASSERT_NE(label, nullptr);
            answer(*label);
        });
        // The driver has to be alive for the whole call, because the dialogs are shown and
        // answered inside it. It goes away on return, so the class names are handed back by value.
        window->qv->ControlMore();
        return driver.shown;
    }

    // Reads the first column of the list box as it is displayed, not the records behind it. A
    // record renamed without a refill therefore still gives its old name here, which is how tests
    // tell a refilled list from one left alone.
    QStringList listNames() const
    {
        QStringList names;
        for (int row = 0; row < window->lb_control()->RowCount(); ++row)
            names << window->lb_control()->CellTextAt(row, 0);
        return names;
    }
};

// Goes through the reasons for which a control is passed over, one at a time, and checks that none
// of them touches the Inspector, the list or the modified flag.
TEST_F(PropertyDispatch, PassesOverWhatHasNoDialogWithoutAnyEffect)
{
    struct Case {
        const char* what;
        const char* type; // nullptr: an empty list
        bool active;
    };
    // Each row differs from a working case in one respect. The inactive control is of a kind that
    // does have a dialog, so only its flag can hold it back; the last three are active, so only
    // their type text can. "Label" against "label" fixes that kinds are compared by exact case.
    const Case cases[] = {
        { "an empty list", nullptr, false },
        { "no active control", "label", false },
        { "a kind never set", "0", true },
        { "a kind the dispatch does not know", "banner", true },
        { "a kind whose text differs in letter case", "Label", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the case's own control as the only one in the list, or none at all for the null
        // type.
        window->qv->liste.clear();
        if (c.type)
            add(QString::fromLatin1(c.type), 10, 10, 50, 20).active = c.active;
        // Three marks that a dispatched dialog would overwrite: an emptied list box, a text in the
        // name field that belongs to no control, and a cleared modified flag. All three must still
        // stand afterwards.
        window->lb_control()->RemoveAllRows();
        window->tf_control_name()->setText(QStringLiteral("as it was"));
        window->qv->modified = false;

        // No dialog is expected. Should a label dialog open after all, it is cancelled so that the
        // run does not hang on it, and its class name makes the check fail.
        EXPECT_TRUE(dispatch([](W_Label& label) { label.pb_cancel()->click(); }).isEmpty());
        EXPECT_EQ(window->tf_control_name()->text(), "as it was");
        EXPECT_EQ(window->lb_control()->RowCount(), 0) << "the list is not refilled";
        EXPECT_FALSE(window->qv->modified);
    }
}

// Follows one record through the whole round: record to dialog fields, edits and "Save" in the
// dialog, then back to the record, the Inspector and the list.
TEST_F(PropertyDispatch, TheLabelDialogOpensWithTheRecordAndItsSaveReachesTheEditor)
{
    QVControl& c = add(QStringLiteral("label"), -5, 40, 300, 60);
    c.active = true;
    c.name = QStringLiteral("Departures");
    c.value = QStringLiteral("Next train <b>12:04</b>");
    c.fontname = QStringLiteral("DejaVu Sans");
    c.fontsize = 24;
    // Bold and underline are on and italic is off, so the style row must show segments 0 and 2
    // selected and 1 not. A mix-up of neighbouring segments would show, which it would not with
    // all three alike.
    c.fontbold = true;
    c.fontitalic = false;
    c.fontunderline = true;
    // The alignment is a segment index counted from 0, so 1 is the middle of the three segments
    // checked below.
    c.fontalign = 1;
    c.fontcolor = QStringLiteral("&h00ff8000");
    c.datetime_visible = true;
    // One character for each of the seven day segments, in segment order, with '1' for a selected
    // day: here segments 1 and 5.
    c.datetime_day = QStringLiteral("0100010");
    // Times are stored as minutes since midnight: 90 is 1:30, and 1020 is 17 * 60, so 17:00.
    c.datetime_timestart = 90;
    c.datetime_timestop = 1020;
    // Fills the list with the old name first, so that finding the new name in it later proves a
    // refill. The flag is cleared last, so that only the dispatch can account for its being set at
    // the end.
    window->qv->UpdateListControl();
    window->qv->modified = false;

    const QStringList shown = dispatch([](W_Label& label) {
        EXPECT_EQ(label.tf_control_name()->text(), "Departures");
        EXPECT_EQ(label.tf_control_value()->text(), "Next train <b>12:04</b>");
        EXPECT_EQ(label.tf_left()->text(), "-5");
        EXPECT_EQ(label.tf_top()->text(), "40");
        EXPECT_EQ(label.tf_width()->text(), "300");
        EXPECT_EQ(label.tf_height()->text(), "60");
        EXPECT_EQ(label.pm_control_fontname()->currentText(), "DejaVu Sans");
        EXPECT_EQ(label.tf_control_fontsize()->text(), "24");
        SegmentedButton& style = *label.sb_fontstyle();
        EXPECT_TRUE(style.SegmentAt(0).Selected());
        EXPECT_FALSE(style.SegmentAt(1).Selected());
        EXPECT_TRUE(style.SegmentAt(2).Selected());
        SegmentedButton& align = *label.sb_control_align();
        EXPECT_FALSE(align.SegmentAt(0).Selected());
        EXPECT_TRUE(align.SegmentAt(1).Selected());
        EXPECT_FALSE(align.SegmentAt(2).Selected());
        EXPECT_EQ(label.tf_control_fontcolor()->text(), "&h00ff8000");
        // Rebuilds the mask from the segments in their order, so one comparison covers all seven
        // days and a failure prints the whole pattern.
        QString days;
        for (int day = 0; day < 7; ++day)
            days += label.sb_control_datetime_day()->SegmentAt(day).Selected() ? '1' : '0';
        EXPECT_EQ(days, "0100010");
        EXPECT_EQ(label.dt_control_datetime_timestart()->time(), QTime(1, 30));
        EXPECT_EQ(label.dt_control_datetime_timestop()->time(), QTime(17, 0));
        EXPECT_TRUE(label.cb_control_datetime_visible()->isChecked());

        // Only the name, the left edge and the value are edited. Top, width and height stay as
        // they were, and the Inspector must show the old values for them beside the new ones.
        label.tf_control_name()->setText(QStringLiteral("Arrivals"));
        label.tf_left()->setText(QStringLiteral("33"));
        label.tf_control_value()->setText(QStringLiteral("On time"));
        label.pb_save()->click();
    });

    // Compares the whole list, so a second dialog for the same control would fail as well.
    EXPECT_EQ(shown, QStringList({ "W_Label" }));
    EXPECT_EQ(c.name, "Arrivals");
    EXPECT_EQ(c.left, 33);
    EXPECT_EQ(c.value, "On time");
    EXPECT_EQ(window->tf_control_name()->text(), "Arrivals");
    EXPECT_EQ(window->tf_control_left()->text(), "33");
    EXPECT_EQ(window->tf_control_top()->text(), "40");
    EXPECT_EQ(window->tf_control_width()->text(), "300");
    EXPECT_EQ(window->tf_control_height()->text(), "60");
    EXPECT_EQ(listNames(), QStringList({ "Arrivals" })) << "the list is refilled at once";
    EXPECT_TRUE(window->qv->modified);
}

// "Cancel" drops what was typed, yet the dispatch goes on as after "Save": the Inspector and the
// list are filled from the record and the project counts as modified.
TEST_F(PropertyDispatch, CancelLeavesTheRecordAsItWasAndStillMarksTheProject)
{
    QVControl& c = add(QStringLiteral("label"), 12, 34, 56, 78);
    c.active = true;
    c.fontname = QStringLiteral("Arial"); // not installed here: the dialog still opens
    // The alignment row has no segment for this value. The comparison of the record before and
    // after shows that opening the dialog does not bring it into range.
    c.fontalign = 7;
    // The wire form puts the record's fields into one object, so a single comparison replaces a
    // check for each field. The second argument has to be the same in both calls for the two to be
    // comparable.
    const QJsonObject before = ControlRecord::toWire(c, 1);
    // Emptied so that the control's name, when found here afterwards, must have been written by
    // the dispatch.
    window->tf_control_name()->clear();
    window->qv->modified = false;

    const QStringList shown = dispatch([](W_Label& label) {
        label.tf_control_name()->setText(QStringLiteral("typed, then cancelled"));
        label.tf_width()->setText(QStringLiteral("999"));
        label.pb_cancel()->click();
    });

    EXPECT_EQ(shown, QStringList({ "W_Label" }));
    EXPECT_EQ(ControlRecord::toWire(c, 1), before);
    EXPECT_EQ(window->tf_control_name()->text(), c.name);
    EXPECT_EQ(window->tf_control_width()->text(), "56");
    EXPECT_EQ(listNames(), QStringList({ c.name }));
    EXPECT_TRUE(window->qv->modified);
}

// Dialogs open one after another, in the order of the list. The active control of an unknown kind
// at the end gets none and does not disturb what the dialogs before it left in the Inspector.
TEST_F(PropertyDispatch, EveryActiveControlGetsItsDialogInListOrder)
{
    add(QStringLiteral("label"), 0, 0, 10, 10).active = true;
    add(QStringLiteral("webcam"), 0, 0, 10, 10).active = true;
    add(QStringLiteral("label"), 0, 0, 10, 10).active = true;
    add(QStringLiteral("banner"), 0, 0, 10, 10).active = true;
    QStringList opened;
    // The callback takes the common base class `PropertyDialog`, because two kinds of dialog are
    // expected here and `dispatch()` would reject the webcam's.
    DialogDriver driver([&opened](QDialog* dialog) {
        auto* property = qobject_cast<PropertyDialog*>(dialog);
        ASSERT_NE(property, nullptr);
        opened << property->tf_control_name()->text();
        property->pb_cancel()->click();
    });
    window->qv->ControlMore();
    EXPECT_EQ(driver.shown, QStringList({ "W_Label", "W_Webcam", "W_Label" }));
    // The names are the defaults the controls were added with: the kind followed by the position
    // in the list, counted from 0. They show that each dialog got its own record and not the first
    // label twice.
    EXPECT_EQ(opened, QStringList({ "label0", "webcam1", "label2" }));
    EXPECT_EQ(window->tf_control_name()->text(), "label2") << "the last dialog's control";
}

// The value of a date/time control is two style words joined by a hyphen, the date's first and the
// time's second. The dialog turns them into selected segments, and "Save" writes them back from
// the segments.
TEST_F(PropertyDispatch, DateTimeControlOpensItsDialogFilledFromTheStyleText)
{
    QVControl& c = add(QStringLiteral("datetime"), 5, 6, 70, 30);
    c.active = true;
    c.name = QStringLiteral("clock");
    // "full" is a known style and "banner" is not, so the time falls back on the date's word: the
    // record that opens as "full-banner" is saved as "full-full".
    c.value = QStringLiteral("full-banner");
    c.fontsize = 17;
    QString shownClass;
    QString dateWord;
    QString timeWord;
    DialogDriver driver([&](QDialog* dialog) {
        shownClass = QString::fromLatin1(dialog->metaObject()->className());
        auto* dt = qobject_cast<W_DateTime*>(dialog);
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(dt->tf_control_name()->text(), "clock");
        EXPECT_EQ(dt->tf_control_fontsize()->text(), "17");
        // Adds up the captions of all selected segments in each row of five. With none selected
        // the text stays empty and with two it gets longer, so the comparison with "Full" also
        // proves that exactly one is selected.
        for (int i = 0; i < 5; ++i) {
            if (dt->sb_control_date()->SegmentAt(i).Selected())
                dateWord += dt->sb_control_date()->SegmentAt(i).Caption();
            if (dt->sb_control_time()->SegmentAt(i).Selected())
                timeWord += dt->sb_control_time()->SegmentAt(i).Caption();
        }
        dt->tf_control_name()->setText(QStringLiteral("clock 2"));
        dt->pb_save()->click();
    });
    window->qv->ControlMore();
    EXPECT_EQ(shownClass, "W_DateTime");
    // An unknown word keeps the style of the word before it.
    EXPECT_EQ(dateWord, "Full");
    EXPECT_EQ(timeWord, "Full");
    // The dialog's segments are what is saved, so the unknown word is gone from the record
    // although the style was never touched by hand.
    EXPECT_EQ(c.value, "full-full");
    EXPECT_EQ(c.name, "clock 2");
    EXPECT_EQ(window->tf_control_name()->text(), "clock 2");
    EXPECT_EQ(listNames(), QStringList({ "clock 2" }));
    EXPECT_TRUE(window->qv->modified);
}

} // namespace

// Checks that the refresh switch and the delay travel both ways between record and dialog, and
// that the value already in the record survives a save.
TEST_F(PropertyDispatch, TheJsonValueDialogOpensWithItsRefreshAndDelayAndSavesThem)
{
    QVControl& c = add(QStringLiteral("jsondata"), 10, 20, 200, 40);
    c.active = true;
    c.name = QStringLiteral("Temperature");
    c.value = QStringLiteral("http://127.0.0.1:1/weather.json");
    c.param = QStringLiteral("main->temp");
    // The preview is the prefix, the stored value and the suffix put together, "It is " + "12" + "
    // degrees". The spaces belong to the outer two texts, as nothing is added between the parts.
    c.prefix = QStringLiteral("It is ");
    c.jsonvalue = QStringLiteral("12");
    c.sufix = QStringLiteral(" degrees");
    c.autorefresh = true;
    // The delay is in minutes and selects the row "Every 15 minutes" of the menu.
    c.delay = 15;
    window->qv->UpdateListControl();
    window->qv->modified = false;

    DialogDriver driver([](QDialog* dialog) {
        auto* json = qobject_cast<W_Jsondata*>(dialog);
        ASSERT_NE(json, nullptr);
        EXPECT_EQ(json->tf_control_name()->text(), "Temperature");
        EXPECT_EQ(json->tf_control_jsonpath()->text(), "main->temp");
        EXPECT_EQ(json->l_preview()->text(), "It is 12 degrees");
        EXPECT_TRUE(json->cb_control_autorefresh()->isChecked());
        EXPECT_EQ(json->pm_control_delay()->SelectedRowText(), "Every 15 minutes");
        json->tf_control_name()->setText("Outside");
        json->cb_control_autorefresh()->setChecked(false);
        // Rows are chosen by tag, and the tag is the number of minutes as text: "60" arrives in
        // the record as the number 60.
        json->pm_control_delay()->SelectRowWithTag("60");
        json->pb_save()->click();
    });
    window->qv->ControlMore();
    EXPECT_EQ(driver.shown, QStringList({ "W_Jsondata" }));
    // The control just added is the last in the list, so it is read back from there and not from
    // the reference held since the set-up.
    const QVControl& saved = *window->qv->liste.last();
    EXPECT_EQ(saved.name, "Outside");
    EXPECT_FALSE(saved.autorefresh);
    EXPECT_EQ(saved.delay, 60);
    EXPECT_EQ(saved.jsonvalue, "12");
    EXPECT_EQ(window->tf_control_name()->text(), "Outside");
    EXPECT_TRUE(window->qv->modified);
    EXPECT_TRUE(listNames().contains("Outside"));
}

// The forecast keeps its parameter as one text, "^^" included, where the current-weather dialog
// splits the same form in two. Opening must show the stored data without asking the server for
// anything.
TEST_F(PropertyDispatch, TheForecastDialogOpensWithTheCityWholeAndAnEmptyCanvas)
{
    QVControl& c = add(QStringLiteral("weatherforecast"), 15, 25, 400, 180);
    c.active = true;
    c.name = QStringLiteral("Three days");
    c.value = QStringLiteral("demo-weather-key");
    c.param = QStringLiteral("Paris^^3");
    c.visible = true;
    window->qv->UpdateListControl();
    window->qv->modified = false;
    // Empties the server's log, so that whatever is found in it afterwards was sent by the
    // dispatch.
    server().clearRequests();

    DialogDriver driver([](QDialog* dialog) {
        auto* forecast = qobject_cast<W_Weatherforecast*>(dialog);
        ASSERT_NE(forecast, nullptr);
        EXPECT_EQ(forecast->tf_control_apikey()->text(), "demo-weather-key");
        EXPECT_EQ(forecast->tf_control_city()->text(), "Paris^^3");
        EXPECT_TRUE(forecast->cb_control_visible()->isChecked());
        EXPECT_EQ(forecast->tf_left()->text(), "15");
        // Although a key and a city are both stored, there is no preview and no message yet:
        // having the data is not enough to start a fetch.
        EXPECT_TRUE(forecast->preview().isNull());
        EXPECT_FALSE(forecast->l_message()->isVisible());
        // Both edits are thrown away by "Cancel": the record keeps "Paris^^3" and 400, and the
        // Inspector shows 400 as well.
        forecast->tf_control_city()->setText(QStringLiteral("London"));
        forecast->tf_width()->setText(QStringLiteral("360"));
        forecast->pb_cancel()->click();
    });
    window->qv->ControlMore();
    EXPECT_EQ(driver.shown, QStringList({ "W_Weatherforecast" }));
    EXPECT_EQ(c.param, "Paris^^3");
    EXPECT_EQ(c.width, 400);
    EXPECT_TRUE(server().requests().isEmpty()) << "opening fetches no forecast";
    EXPECT_EQ(window->tf_control_name()->text(), "Three days");
    EXPECT_EQ(window->tf_control_width()->text(), "400");
    EXPECT_EQ(listNames(), QStringList({ "Three days" }));
    EXPECT_TRUE(window->qv->modified);
}

// The parameter holds the city and the number of the chosen measure with "^^" between them. The
// dialog takes them apart into a text field and a radio button, and "Save" joins them again.
TEST_F(PropertyDispatch, TheCurrentWeatherDialogOpensWithTheSplitSelectionAndSavesItJoined)
{
    QVControl& c = add(QStringLiteral("weathercondition"), 5, 6, 300, 50);
    c.active = true;
    c.name = QStringLiteral("Outside");
    c.param = QStringLiteral("Lyon^^5");
    c.prefix = QStringLiteral("Rain ");
    c.fontsize = 20;
    // Set here so that finding it false at the end shows that "Save" cleared it.
    c.json_check = true;
    window->qv->UpdateListControl();
    window->qv->modified = false;

    DialogDriver driver([](QDialog* dialog) {
        auto* current = qobject_cast<W_WeatherCondition*>(dialog);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->tf_control_city()->text(), "Lyon");
        // Goes over all the measures, so it checks both that button 5 is on and that no other is.
        for (int index = 0; index < W_WeatherCondition::kMeasures; ++index)
            EXPECT_EQ(current->rb_control_selection(index)->isChecked(), index == 5) << index;
        EXPECT_EQ(current->tf_control_prefix()->text(), "Rain ");
        EXPECT_EQ(current->tf_control_fontsize()->text(), "20");
        // No key: the message, and nothing fetched.
        EXPECT_EQ(current->l_message()->text(), "Please enter Api Key");
        // City and measure are changed separately and must come back as one text: "Lyon^^5"
        // becomes "Paris^^3".
        current->tf_control_city()->setText(QStringLiteral("Paris"));
        current->rb_control_selection(3)->click();
        current->tf_left()->setText(QStringLiteral("44"));
        current->pb_save()->click();
    });
    window->qv->ControlMore();
    EXPECT_EQ(driver.shown, QStringList({ "W_WeatherCondition" }));
    EXPECT_EQ(c.param, "Paris^^3");
    EXPECT_EQ(c.left, 44);
    EXPECT_FALSE(c.json_check);
    EXPECT_EQ(c.name, "Outside") << "the dialog has no name field";
    EXPECT_EQ(window->tf_control_name()->text(), "Outside");
    EXPECT_EQ(window->tf_control_left()->text(), "44");
    EXPECT_TRUE(window->qv->modified);
}
namespace {

// The picture-URL and webcam branches: the dialog opens filled with the record and makes no
// request; after it the Inspector shows the record, the list keeps its rows, the project is
// marked modified.
QList<standin::LoggedRequest> fileRequests(standin::StandinServer& server)
{
    QList<standin::LoggedRequest> files;
    // Keeps the requests for published files only, in the order of the log, so that callers can
    // count them and take the first as the earliest.
    for (const standin::LoggedRequest& r : server.requests()) {
        if (r.path.startsWith(QLatin1String("/files/")))
            files << r;
    }
    return files;
}

} // namespace

// Runs the same steps for both kinds that fetch their picture from an address, and checks at the
// end where "Save" treats them differently.
TEST_F(PropertyDispatch, UrlPictureKindsOpenTheirDialogsWithoutARequestAndKeepTheListAsItWas)
{
    struct Case {
        const char* type;
        const char* dialogClass;
    };
    for (const Case& c : { Case { "pictureurl", "W_PictureUrl" }, Case { "webcam", "W_Webcam" } }) {
        SCOPED_TRACE(c.type);
        // The file is published with the same user name and password that the record gets below,
        // so the fetch is made with matching credentials.
        ASSERT_TRUE(standin::Files::publish(
            server().store(), "/files/cam.jpg", jpegOf(Qt::red, 64, 48), "image/jpeg", "ann", "pw"));
        window->qv->liste.clear();
        QVControl& r = add(QString::fromLatin1(c.type), 7, 8, 90, 60);
        r.active = true;
        r.name = QStringLiteral("Gate");
        r.value = server().baseUrl() + "files/cam.jpg";
        r.username = QStringLiteral("ann");
        r.password = QStringLiteral("pw");
        r.resize = true;
        r.autorefresh = true;
        r.delay = 15;
        // The record starts with a picture and its flag set. "Save" must drop both, which could
        // not be seen had they been empty from the start.
        r.image = QImage(64, 48, QImage::Format_RGB32);
        r.image_check = true;
        // The list shows "Gate" from here on. It must still do so after the control is renamed to
        // "Gate 2", since these two kinds do not refill it.
        window->qv->UpdateListControl();
        window->qv->modified = false;
        server().clearRequests();

        // Starts at -1, so that a callback that never ran is not taken for a dialog that made no
        // request.
        int requestsWhileFilled = -1;
        DialogDriver driver([&](QDialog* dialog) {
            // Counted first thing in the callback, before any click, so only requests made by
            // opening and filling the dialog are in it.
            requestsWhileFilled = int(fileRequests(server()).size());
            auto* d = qobject_cast<UrlPictureDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->tf_control_name()->text(), "Gate");
            EXPECT_EQ(d->tf_control_value()->toPlainText(), r.value);
            EXPECT_EQ(d->tf_control_user()->text(), "ann");
            EXPECT_EQ(d->tf_control_password()->text(), "pw");
            EXPECT_TRUE(d->cb_control_resize()->isChecked());
            EXPECT_EQ(d->tf_left()->text(), "7");
            // The refresh switch and the delay menu are reached through the picture-URL class, so
            // this part is passed over for the webcam.
            if (auto* url = qobject_cast<W_PictureUrl*>(dialog)) {
                EXPECT_TRUE(url->cb_control_autorefresh()->isChecked());
                EXPECT_EQ(url->pm_control_delay()->SelectedRowText(), "Every 15 minutes");
            }
            // "Test" fetches with the credentials.
            d->PushButton1()->click();
            // Each fetch is waited for before the next edit. The one from "Test" and the one set
            // off by the new name thus appear as two separate requests, in that order.
            ASSERT_TRUE(fetchSettled(d));
            d->tf_control_name()->setText(QStringLiteral("Gate 2"));
            ASSERT_TRUE(fetchSettled(d));
            // Unlike the name, the width sets off no fetch: the log must still hold two requests
            // after it.
            d->tf_width()->setText(QStringLiteral("120"));
            d->pb_save()->click();
        });
        window->qv->ControlMore();
        EXPECT_EQ(driver.shown, QStringList({ c.dialogClass }));
        EXPECT_EQ(requestsWhileFilled, 0);
        const QList<standin::LoggedRequest> fetched = fileRequests(server());
        ASSERT_EQ(fetched.size(), 2) << "Test, then the new name";
        // Basic authentication sends the user name and the password joined by a colon and encoded
        // in Base64.
        EXPECT_EQ(fetched[0].headers.value("authorization"), "Basic " + QByteArray("ann:pw").toBase64());

        EXPECT_EQ(r.name, "Gate 2");
        EXPECT_EQ(r.width, 120);
        EXPECT_TRUE(r.image.isNull());
        EXPECT_FALSE(r.image_check);
        const bool webcam = QString::fromLatin1(c.type) == "webcam";
        // "Save" in the webcam dialog turns the refresh off and sets the delay to 0, while the
        // picture-URL dialog keeps the 15 minutes it opened with.
        EXPECT_EQ(r.autorefresh, !webcam);
        EXPECT_EQ(r.delay, webcam ? 0 : 15);
        EXPECT_EQ(window->tf_control_name()->text(), "Gate 2");
        EXPECT_EQ(window->tf_control_width()->text(), "120");
        EXPECT_EQ(listNames(), QStringList({ "Gate" })) << "the list is not refilled";
        EXPECT_TRUE(window->qv->modified);
    }
}

// The editor object takes its surroundings when it is made and hands each dialog what it uses:
// every dialog with a font page the colour picker, the date/time dialog the clock of its
// preview, the picture-file dialog the file chooser.
TEST_F(PropertyDispatch, EachDialogGetsWhatItUsesOfTheEditorsSurroundings)
{
    QStringList asked;
    Quorvel::Surroundings around;
    // A stopped clock makes the date/time preview a fixed text that can be compared exactly.
    around.clock = Clock::stoppedAt(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
    // The picker hands back its colour through the reference and returns true for a choice made.
    // Red 1, green 2 and blue 3 differ, so components in the wrong order would show in
    // "&h00010203".
    around.pickColour = ColorPicker([&asked](QColor& color, const QString&) {
        asked << QStringLiteral("colour");
        color = QColor(1, 2, 3);
        return true;
    });
    // Returns an empty file name, so no file is read; the dialog's answer to it is the message
    // checked below.
    around.chooseFile = OpenFileDialog([&asked](const QString&) {
        asked << QStringLiteral("file");
        return QString();
    });
    // The new editor object replaces the one from the set-up, together with its list of controls.
    // It must therefore be in place before the controls are added.
    window->qv = std::make_unique<Quorvel>(0, window.get(), around);
    for (const char* type : { "label", "datetime", "picturefile", "jsondata" }) {
        QVControl& c = add(QString::fromLatin1(type), 10, 10, 200, 40);
        c.active = true;
        // Only the date/time control needs a value, since its preview depends on the two style
        // words.
        c.value = c.isKind("datetime") ? QStringLiteral("long-short") : QString();
    }

    // What one dialog showed, copied while it is open, because the checks run after all the
    // dialogs have closed. Parts that a dialog does not have stay empty.
    struct Seen {
        QString fontColour, preview, message;
    };
    QList<Seen> seen;
    DialogDriver driver([&seen](QDialog* dialog) {
        auto* property = qobject_cast<PropertyDialog*>(dialog);
        if (!property) {
            // The platform's picker or chooser in place of the editor's: closed, so that the
            // test fails instead of waiting.
            ADD_FAILURE() << dialog->metaObject()->className();
            dialog->reject();
            return;
        }
        Seen s;
        // The picture-file dialog has no colour button and returns null here, so it is passed over
        // and leaves no "colour" in the log.
        if (property->pb_color()) {
            property->pb_color()->click();
            s.fontColour = property->tf_control_fontcolor()->text();
        }
        if (auto* dateTime = qobject_cast<W_DateTime*>(dialog))
            s.preview = dateTime->l_preview()->text();
        if (auto* pictureFile = qobject_cast<W_PictureFile*>(dialog)) {
            pictureFile->pb_choosefile()->click();
            s.message = pictureFile->l_message()->text();
        }
        seen << s;
        property->pb_cancel()->click();
    });
    window->qv->ControlMore();
    // These two have to be ASSERTs: the checks after them index both lists, which must have four
    // entries each.
    ASSERT_EQ(driver.shown, QStringList({ "W_Label", "W_DateTime", "W_PictureFile", "W_Jsondata" }));
    ASSERT_EQ(seen.size(), 4);
    // Positions 0, 1 and 3 are the dialogs with a font page; 2 is the picture-file dialog.
    for (const int i : { 0, 1, 3 })
        EXPECT_EQ(seen[i].fontColour, "&h00010203") << driver.shown[i].toStdString();
    // "long" gives the date with the month in words, "short" the time without the stopped clock's
    // 9 seconds, so 17:05:09 reads 5:05 PM. The character before "PM" is the narrow no-break space
    // U+202F, which an ordinary space would not match.
    EXPECT_EQ(seen[1].preview, "December 14, 2026 5:05" + QString(QChar(0x202f)) + "PM");
    EXPECT_EQ(seen[2].message, "File not found!");
    // The entries follow the order of the dialogs: label, date/time, picture file, JSON value.
    EXPECT_EQ(asked, QStringList({ "colour", "colour", "file", "colour" }));
    // The canvas paints by the same clock.
    EXPECT_EQ(window->qv->clock.now(), around.clock.now());
}

// A picture chosen and still being read when "Cancel" is pressed: the dialog waits for the read,
// open, and closes with the picture in the record; then the Inspector and the list are refilled
// and the project counted as changed, with the picture in it for the next save. The read is held
// until the test lets it go on, so that "Cancel" is surely pressed while it runs.
TEST_F(PropertyDispatch, APictureChosenInThePictureFileDialogStaysAfterCancel)
{
    // The folder and its file are deleted with this object, so it has to outlive every read of the
    // file; the wait near the end sees to that.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("logo.jpg");
    ASSERT_TRUE(writeFile(path, jpegOf(Qt::yellow, 300, 100)));
    window->qv->chooseFile = OpenFileDialog([&path](const QString&) { return path; });
    QVControl& r = add(QStringLiteral("picturefile"), 20, 20, 200, 200);
    r.active = true;
    r.name = QStringLiteral("Picture from file");
    r.value = QStringLiteral("0");
    window->qv->modified = false;

    // The chosen file's read waits here until the test lets it go on.
    HeldChosenRead held;
    bool waited = false;
    // A default QSize is -1 by -1, which no image has, so a closing signal that never came would
    // fail the check.
    QSize atClosing;
    DialogDriver driver([&](QDialog* dialog) {
        auto* d = qobject_cast<W_PictureFile*>(dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->cb_control_resize()->isChecked());
        EXPECT_EQ(d->tf_top()->text(), "20");
        EXPECT_EQ(d->tf_height()->text(), "200");
        // Takes the picture's size at the moment of closing. Looking only after `ControlMore()`
        // could not tell a picture that arrived before the dialog closed from one that arrived
        // just after.
        QObject::connect(d, &ModalDialog::Closing, [&] { atClosing = r.image.size(); });
        // The gate has to be set before the click below, which starts the read.
        d->beforeReading = held.gate();
        d->pb_choosefile()->click();
        // Goes on only when the read has reached the gate, so "Cancel" is pressed during it and
        // neither before nor after.
        ASSERT_TRUE(held.waitUntilReading());
        // An ordinary edit beside the picture: "Cancel" discards it and the record keeps the width
        // 200, while the chosen picture stays.
        d->tf_width()->setText(QStringLiteral("50"));
        d->pb_cancel()->click();
        // Noted between "Cancel" and the release of the read, the only time at which a dialog that
        // waits can be told from one that closes at once.
        waited = d->isVisible() && d->l_message()->text() == "Reading the picture...";
        EXPECT_EQ(r.image.size(), QSize(0, 0)) << "not read yet";
        // Nothing more is clicked after this. With the read free to end, the dialog has to close
        // by itself, or `ControlMore()` would not return.
        held.release();
    });
    window->qv->ControlMore();
    EXPECT_EQ(driver.shown, QStringList({ "W_PictureFile" }));
    EXPECT_TRUE(waited) << "the dialog waits for the read, open";
    EXPECT_EQ(atClosing, QSize(300, 100)) << "the picture is in the record as the dialog closes";
    EXPECT_EQ(r.image.size(), QSize(300, 100));
    EXPECT_TRUE(r.image_check);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(window->tf_control_name()->text(), "Picture from file");
    EXPECT_EQ(listNames(), QStringList({ "Picture from file" })) << "the list is refilled";
    EXPECT_TRUE(window->qv->modified);
    // Waits, for a minute at most, until no read is left, and then looks at the picture once more,
    // so that a late arrival could not go unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([] { return ChosenFileRead::underWay() == 0; }, 60000));
    EXPECT_EQ(r.image.size(), QSize(300, 100)) << "nothing arrives after the dialog";
}

// A large picture chosen and "Save" pressed while it is still being read; then the control's
// properties opened again, a small picture chosen, seen and saved: the choice made last is what
// the control holds, however late the first read ends. The first read is held until the test lets
// it go on; the user waits for a dialog still open, as the test does.
TEST_F(PropertyDispatch, ThePictureChosenLastStandsWhenAnEarlierReadEndsLate)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = folder.filePath("photograph.jpg");
    const QString second = folder.filePath("logo.jpg");
    // The two pictures differ in size, 300 by 100 and 200 by 100, so the size alone tells which
    // one the control holds.
    ASSERT_TRUE(writeFile(first, jpegOf(Qt::yellow, 300, 100)));
    ASSERT_TRUE(writeFile(second, jpegOf(Qt::blue, 200, 100)));
    // The chooser refers to this variable, so assigning the second path later changes its answer
    // without a new chooser.
    QString answer = first;
    window->qv->chooseFile = OpenFileDialog([&answer](const QString&) { return answer; });
    QVControl& r = add(QStringLiteral("picturefile"), 20, 20, 200, 200);
    r.active = true;
    r.value = QStringLiteral("0");

    // The first file's read waits here until the test lets it go on.
    HeldChosenRead held;

    {
        // Each round has its own block, so that the first driver is gone before the second is made
        // and each lists only its own dialogs.
        DialogDriver driver([&](QDialog* dialog) {
            auto* d = qobject_cast<W_PictureFile*>(dialog);
            ASSERT_NE(d, nullptr);
            d->beforeReading = held.gate(first);
            d->pb_choosefile()->click();
            ASSERT_TRUE(held.waitUntilReading());
            d->pb_save()->click();
            // Still open: the read goes on, and its verdict closes the dialog.
            if (d->isVisible())
                held.release();
        });
        window->qv->ControlMore();
        EXPECT_EQ(driver.shown, QStringList({ "W_PictureFile" }));
    }

    answer = second;
    {
        DialogDriver driver([&](QDialog* dialog) {
            auto* d = qobject_cast<W_PictureFile*>(dialog);
            ASSERT_NE(d, nullptr);
            // The gate names the first file only, so the read of the second is not held up even if
            // the first still waits.
            d->beforeReading = held.gate(first);
            d->pb_choosefile()->click();
            // The record is polled for the second picture's size before "Save", so the choice has
            // taken effect while the dialog is open.
            ASSERT_TRUE(QTest::qWaitFor([&r] { return r.image.size() == QSize(200, 100); }, 60000))
                << "the second picture is seen in the dialog";
            d->pb_save()->click();
        });
        window->qv->ControlMore();
        EXPECT_EQ(driver.shown, QStringList({ "W_PictureFile" }));
    }
    // Needed if the first dialog closed on "Save" with its read still held: that read may end only
    // now, after the second picture is saved. The wait below then gives it the time to do damage
    // if it can.
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return ChosenFileRead::underWay() == 0; }, 60000));
    EXPECT_EQ(r.image.size(), QSize(200, 100)) << "the picture chosen last";
    EXPECT_TRUE(r.image_check);
}

// Adds each picture kind through the palette dialog, as a user does, and checks the defaults in
// the property dialog that follows and the empty canvas with its caution icon.
TEST_F(PropertyDispatch, NewPictureControlsFromThePaletteOpenWithTheirDefaults)
{
    struct Case {
        // A pointer to the palette's member function that returns the button for the kind, so that
        // one loop can click a different button for each case.
        BevelButton* (W_Control::*add)() const;
        const char* dialogClass;
        QSize canvas;
    };
    const Case cases[] = {
        { &W_Control::bb_addpictureurl, "W_PictureUrl", { 410, 155 } },
        { &W_Control::bb_addpicture, "W_PictureFile", { 410, 181 } },
        { &W_Control::bb_addwebcam, "W_Webcam", { 410, 155 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialogClass);
        server().clearRequests();
        DialogDriver driver([&c](QDialog* dialog) {
            // The callback runs for two dialogs in each case. The palette comes first and only
            // gets its click; the checks below are for the property dialog that opens because of
            // it.
            if (auto* palette = qobject_cast<W_Control*>(dialog)) {
                (palette->*c.add)()->click();
                return;
            }
            auto* d = qobject_cast<PropertyDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->cb_control_visible()->isChecked());
            EXPECT_EQ(d->tf_top()->text(), "20");
            EXPECT_EQ(d->tf_left()->text(), "20");
            EXPECT_EQ(d->tf_width()->text(), "200");
            EXPECT_EQ(d->tf_height()->text(), "200");
            EXPECT_FALSE(d->cb_control_datetime_visible()->isChecked());
            EXPECT_EQ(d->dt_control_datetime_timestart()->time(), QTime(0, 0));
            // The canvas is reached through different classes for the file and the address kinds;
            // the painting check after the branches is the same for both.
            Canvas* canvas = nullptr;
            if (auto* file = qobject_cast<W_PictureFile*>(dialog)) {
                EXPECT_FALSE(file->cb_control_resize()->isChecked());
                canvas = file->c_control_picture();
            } else {
                auto* url = qobject_cast<UrlPictureDialog*>(dialog);
                ASSERT_NE(url, nullptr);
                EXPECT_FALSE(url->cb_control_resize()->isChecked());
                EXPECT_TRUE(url->tf_control_value()->toPlainText().isEmpty());
                EXPECT_TRUE(url->tf_control_user()->text().isEmpty());
                EXPECT_TRUE(url->tf_control_password()->text().isEmpty());
                canvas = url->c_control_picture();
            }
            if (auto* url = qobject_cast<W_PictureUrl*>(dialog)) {
                EXPECT_FALSE(url->cb_control_autorefresh()->isChecked());
                EXPECT_EQ(url->pm_control_delay()->SelectedRowText(), "No refresh");
            }
            // The caution icon, its corner at the canvas's centre (205, 77.5 or 90.5).
            EXPECT_EQ(canvas->size(), c.canvas);
            // Both images start fully transparent and have the canvas's size, so anything painted
            // besides the icon would make them differ.
            QImage shown(canvas->size(), QImage::Format_ARGB32_Premultiplied);
            shown.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is compared, as a QImage
                // should not be read while a painter is still active on it.
                QPainter painter(&shown);
                Graphics g(painter);
                g.setCautionIcon(Canvas::cautionIcon());
                canvas->onPaint(g);
            }
            QImage icon(canvas->size(), QImage::Format_ARGB32_Premultiplied);
            icon.fill(Qt::transparent);
            {
                QPainter painter(&icon);
                Graphics g(painter);
                g.setCautionIcon(Canvas::cautionIcon());
                // Dividing by 2.0 keeps the half pixel: 155 / 2.0 is 77.5, where whole-number
                // division would give 77 and shift the icon.
                g.DrawCautionIcon(canvas->width() / 2.0, canvas->height() / 2.0);
            }
            EXPECT_EQ(shown, icon);
            d->pb_cancel()->click();
        });
        window->qv->AddControl();
        EXPECT_EQ(driver.shown, QStringList({ "W_Control", c.dialogClass }));
        EXPECT_TRUE(server().requests().isEmpty()) << "opening a new picture control asks nothing";
        EXPECT_TRUE(window->qv->modified);
    }
}

// No number or text that a record holds ends the program: every kind's dialog opens through the
// dispatch and saves, and "Save" keeps what the dialog could not show (an alignment, delay or
// measure outside its row, a font that is not installed, a weekday mask it cannot read); a time
// shows, and saves, as its time within the day.
TEST_F(PropertyDispatch, ExtremeValuesOpenEveryKindsDialogAndSaveBack)
{
    // The ends of the 64-bit range, where careless arithmetic on positions, sizes or minutes would
    // overflow.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 number;
        const char* text; // the weekday mask, font name and colour
    };
    // None of the numbers is a valid alignment or measure, and most do not fit 32 bits. The masks
    // cover a wrong length, a wrong character, an empty text and one that can be read, "0100010".
    const Case cases[] = {
        { kMax, "1111111x" },
        { kMin, "x" },
        { -1, "10a0101" },
        { 150000000000000, "" },
        { -150000000000000, "0100010" },
        { 1500, "\xE2\x80\xAE<b>&h" },
    };
    const char* kinds[] = { "label", "datetime", "pictureurl", "picturefile", "jsondata", "weatherforecast",
        "weathercondition", "webcam" };
    // Brings minutes into 0 to 1439, for negative numbers too, since `%` keeps the sign in C++: -1
    // gives -1, then 1439, and 1500 gives 60. The remainder is taken before 1440 is added, so even
    // the smallest number does not overflow.
    const auto withinDay = [](qint64 minutes) { return (minutes % 1440 + 1440) % 1440; };
    for (const char* kind : kinds) {
        for (const Case& c : cases) {
            // With 8 kinds and 6 value sets there are 48 runs, so a failure has to name its kind,
            // number and text.
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(c.number) + " " + c.text);
            // Read as UTF-8 because the last text contains a character outside Latin-1; the kinds
            // are plain ASCII and need no such care.
            const QString text = QString::fromUtf8(c.text);
            window->qv->liste.clear();
            QVControl& r = add(QString::fromLatin1(kind), c.number, c.number, c.number, c.number);
            r.active = true;
            r.value = text;
            r.param = QStringLiteral("Paris^^") + QString::number(c.number);
            r.fontsize = c.number;
            r.fontalign = c.number;
            r.fontname = text;
            r.fontcolor = text;
            r.delay = c.number;
            r.datetime_visible = true;
            r.datetime_day = text;
            r.datetime_timestart = c.number;
            r.datetime_timestop = c.number;

            // Saves at once without an edit, so every difference in the record comes from showing
            // the values and writing them back.
            DialogDriver driver([](QDialog* dialog) {
                auto* d = qobject_cast<PropertyDialog*>(dialog);
                ASSERT_NE(d, nullptr);
                d->pb_save()->click();
            });
            EXPECT_NO_THROW(window->qv->ControlMore());
            ASSERT_EQ(driver.shown.size(), 1);
            EXPECT_EQ(r.left, c.number);
            EXPECT_EQ(r.top, c.number);
            EXPECT_EQ(r.width, c.number);
            EXPECT_EQ(r.height, c.number);
            EXPECT_EQ(r.fontsize, c.number);
            EXPECT_EQ(r.fontalign, c.number);
            EXPECT_EQ(r.fontname, text);
            EXPECT_EQ(r.fontcolor, text);
            // The webcam is left out because its "Save" sets the delay to 0.
            if (QString::fromLatin1(kind) != "webcam") {
                EXPECT_EQ(r.delay, c.number);
            }
            // This kind splits the parameter and joins it again on "Save", so it is the one that
            // could lose a measure number that no radio button stands for.
            if (QString::fromLatin1(kind) == "weathercondition") {
                EXPECT_EQ(r.param, QStringLiteral("Paris^^") + QString::number(c.number));
            }
            EXPECT_TRUE(r.datetime_visible);
            // Texts that are no proper mask come back unchanged, such as "x". Only the empty one
            // is replaced, by seven zeros for no day selected.
            EXPECT_EQ(r.datetime_day, text.isEmpty() ? QStringLiteral("0000000") : text);
            EXPECT_EQ(r.datetime_timestart, withinDay(c.number));
            EXPECT_EQ(r.datetime_timestop, withinDay(c.number));
            // The Inspector must show the number in full, so it may not pass through a narrower
            // type on its way there.
            EXPECT_EQ(window->tf_control_left()->text(), QString::number(c.number));
        }
    }
}
