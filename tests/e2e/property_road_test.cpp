// The editor's road through every kind of control's property dialog, against the stand-in: each
// kind is added from the palette, edited in the dialog that opens for it and saved; the project
// is saved, opened again, and every edit is found there.

#include "app.h"
#include "bevelbutton.h"
#include "chosenfileread.h"
#include "clock.h"
#include "dialogdriver.h"
#include "editorwindowfixture.h"
#include "files.h"
#include "heldchosenread.h"
#include "modalanswerer.h"
#include "openfiledialog.h"
#include "popupmenu.h"
#include "projects.h"
#include "segmentedbutton.h"
#include "standinfixture.h"
#include "testpictures.h"
#include "w_control.h"
#include "w_datetime.h"
#include "w_ide.h"
#include "w_jsondata.h"
#include "w_label.h"
#include "w_load.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_save.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"
#include "w_webcam.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One kind of control on the road: the palette button that adds it, the dialog that opens for
// it, what the user changes there beyond the name and geometry (which every row gets), and what
// the reopened project holds for it.
struct KindRow {
    const char* type;
    // A pointer to the palette's accessor, so that the one dialog handler below can press
    // whichever button a row names through `(palette->*row.add)()`.
    BevelButton* (W_Control::*add)() const;
    const char* dialogClass;
    // Runs after the name and geometry are filled in and before the dialog's save button is
    // pressed, so what it types is part of that same save.
    std::function<void(PropertyDialog&)> edit;
    // Runs on the control found in the second window, so its values have gone to the server and
    // come back.
    std::function<void(const QVControl&)> expectSaved;
};

// Each test starts with an empty stored project and no window. A test must fill `surroundings`
// before it calls `openWindow`, which hands them to the window just before showing it.
class PropertyRoad : public EditorWindowFixture {
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        addProject("Kinds", 1280, 720, "&h00000000");
    }

    // Closes the editor window, answering "Save" when it asks; the save tells no failure.
    void closeAnsweringSave()
    {
        // The driver has to be in place before `close()` is called, because the prompt comes up
        // and is answered inside that call.
        DialogDriver prompt([](QDialog* dialog) {
            auto* save = qobject_cast<W_Save*>(dialog);
            // A failed ASSERT leaves only this lambda, not the test: any other dialog is recorded
            // as a failure and its button is not pressed.
            ASSERT_NE(save, nullptr);
            save->pb_ok()->click();
        });
        // Collects the message boxes that come up during the close; an empty list afterwards means
        // that the save reported nothing.
        ModalAnswerer failures;
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(failures.texts().isEmpty()) << failures.texts().join('|').toStdString();
    }
};

} // namespace

TEST_F(PropertyRoad, EveryKindIsAddedAndEditedThroughItsDialogAndSurvivesAReopen)
{
    // The folder is deleted with its contents at the end of the test, so the picture stays on disk
    // for the whole road.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString logo = folder.filePath("logo.jpg");
    // The picture's 300 by 120 differs from the 120 by 60 given to the control, so the size check
    // after reopening cannot mistake one for the other.
    ASSERT_TRUE(writeFile(logo, jpegOf(Qt::darkCyan, 300, 120)));
    // The chooser answers with this path at once, so clicking the choose button needs no answer
    // from the dialog driver.
    surroundings.chooseFile = OpenFileDialog([&logo](const QString&) { return logo; });
    // A stopped clock makes the date preview predictable: 17:05:09 on 14 December 2026 shows as
    // 12/14/26 5:05 PM, without the seconds.
    surroundings.clock = Clock::stoppedAt(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
    ASSERT_TRUE(standin::Files::publish(
        server().store(), "/files/lobby.jpg", jpegOf(Qt::red, 64, 48), "image/jpeg", "ann", "s3cret"));
    const QString lobby = server().baseUrl() + "files/lobby.jpg";
    // The test publishes no picture at this address; the webcam row checks only that the address
    // and the login are kept.
    const QString snapshot = server().baseUrl() + "files/snap.jpg";

    // The order matters only for the index, which gives each control its own position. The lambdas
    // hold `lobby` and `snapshot` by reference, and both outlive the rows.
    const std::vector<KindRow> rows = {
        { "label", &W_Control::bb_addlabel, "W_Label",
            [](PropertyDialog& d) {
                auto& label = static_cast<W_Label&>(d);
                label.tf_control_value()->setText(QStringLiteral("Departures"));
                label.tf_control_fontsize()->setText(QStringLiteral("24"));
            },
            [](const QVControl& c) {
                EXPECT_EQ(c.value, "Departures");
                EXPECT_EQ(c.fontsize, 24);
            } },
        { "datetime", &W_Control::bb_adddatetime, "W_DateTime",
            [](PropertyDialog& d) {
                // The preview reads the clock that the window was given.
                EXPECT_EQ(static_cast<W_DateTime&>(d).l_preview()->text(),
                    "12/14/26 5:05" + QString(QChar(0x202f)) + "PM");
                SegmentedButton& date = *static_cast<W_DateTime&>(d).sb_control_date();
                // Sets every segment, so that index 2 ends up as the only one selected. That is
                // the "long" in the saved "long-short"; the time half is not touched and stays
                // "short".
                for (int i = 0; i < date.SegmentCount(); ++i)
                    date.SegmentAt(i).SetSelected(i == 2);
            },
            [](const QVControl& c) { EXPECT_EQ(c.value, "long-short"); } },
        { "jsondata", &W_Control::bb_addjason, "W_Jsondata",
            [](PropertyDialog& d) {
                auto& json = static_cast<W_Jsondata&>(d);
                json.tf_control_value()->setText(QStringLiteral("https://data.example/doc.json"));
                json.tf_control_jsonpath()->setText(QStringLiteral("main->temp"));
                json.tf_control_prefix()->setText(QStringLiteral("It is "));
                json.tf_control_sufix()->setText(QStringLiteral(" C"));
                json.cb_control_autorefresh()->setChecked(true);
                // The menu row is picked by its tag, not by its position or caption; tag "5" comes
                // back as the number 5 in `delay`.
                json.pm_control_delay()->SelectRowWithTag(QStringLiteral("5"));
            },
            [](const QVControl& c) {
                EXPECT_EQ(c.value, "https://data.example/doc.json");
                EXPECT_EQ(c.param, "main->temp");
                EXPECT_EQ(c.prefix, "It is ");
                EXPECT_EQ(c.sufix, " C");
                EXPECT_TRUE(c.autorefresh);
                EXPECT_EQ(c.delay, 5);
            } },
        { "pictureurl", &W_Control::bb_addpictureurl, "W_PictureUrl",
            [&lobby](PropertyDialog& d) {
                auto& url = static_cast<W_PictureUrl&>(d);
                url.tf_control_value()->setPlainText(lobby);
                url.tf_control_user()->setText(QStringLiteral("ann"));
                url.tf_control_password()->setText(QStringLiteral("s3cret"));
                url.cb_control_resize()->setChecked(true);
                url.cb_control_autorefresh()->setChecked(true);
                url.pm_control_delay()->SelectRowWithTag(QStringLiteral("15"));
            },
            [&lobby](const QVControl& c) {
                EXPECT_EQ(c.value, lobby);
                EXPECT_EQ(c.username, "ann");
                EXPECT_EQ(c.password, "s3cret");
                EXPECT_TRUE(c.resize);
                EXPECT_TRUE(c.autorefresh);
                EXPECT_EQ(c.delay, 15);
            } },
        { "picturefile", &W_Control::bb_addpicture, "W_PictureFile",
            [](PropertyDialog& d) {
                auto& file = static_cast<W_PictureFile&>(d);
                // The click takes the path from the chooser and starts reading the file beside the
                // windows, so the save that follows may come before the read has ended.
                file.pb_choosefile()->click();
                file.cb_control_resize()->setChecked(true);
            },
            [](const QVControl& c) {
                EXPECT_NE(c.value, "0") << "the chosen picture is stored on the server";
                // Reopened, it is held as the stored file until a paint has its header read.
                EXPECT_TRUE(c.image.readHeader());
                EXPECT_EQ(c.image.size(), QSize(300, 120));
                EXPECT_TRUE(c.resize);
            } },
        { "webcam", &W_Control::bb_addwebcam, "W_Webcam",
            [&snapshot](PropertyDialog& d) {
                auto& cam = static_cast<W_Webcam&>(d);
                cam.tf_control_value()->setPlainText(snapshot);
                cam.tf_control_user()->setText(QStringLiteral("gate"));
                cam.tf_control_password()->setText(QStringLiteral("pw"));
            },
            [&snapshot](const QVControl& c) {
                EXPECT_EQ(c.value, snapshot);
                EXPECT_EQ(c.username, "gate");
                EXPECT_EQ(c.password, "pw");
                // This row's edit leaves the refresh box and the delay alone, so these two lines
                // check that untouched settings come back as off and 0.
                EXPECT_FALSE(c.autorefresh);
                EXPECT_EQ(c.delay, 0);
            } },
        { "weatherforecast", &W_Control::bb_addweatherforcast, "W_Weatherforecast",
            [](PropertyDialog& d) {
                auto& forecast = static_cast<W_Weatherforecast&>(d);
                forecast.tf_control_apikey()->setText(QStringLiteral("demo-weather-key"));
                forecast.tf_control_city()->setText(QStringLiteral("Tokyo"));
            },
            [](const QVControl& c) {
                EXPECT_EQ(c.value, "demo-weather-key");
                EXPECT_EQ(c.param, "Tokyo");
            } },
        { "weathercondition", &W_Control::bb_addweathercondition, "W_WeatherCondition",
            [](PropertyDialog& d) {
                auto& current = static_cast<W_WeatherCondition&>(d);
                current.tf_control_apikey()->setText(QStringLiteral("demo-weather-key"));
                current.tf_control_city()->setText(QStringLiteral("London"));
                current.rb_control_selection(2)->click();
                current.tf_control_prefix()->setText(QStringLiteral("Wind "));
                current.tf_control_sufix()->setText(QStringLiteral(" km/h"));
                current.tf_control_fontsize()->setText(QStringLiteral("18"));
            },
            [](const QVControl& c) {
                EXPECT_EQ(c.value, "demo-weather-key");
                // City and selection share one field: "London", then the separator "^^", then 2,
                // the index of the radio button that was clicked.
                EXPECT_EQ(c.param, "London^^2");
                EXPECT_EQ(c.prefix, "Wind ");
                EXPECT_EQ(c.sufix, " km/h");
                EXPECT_EQ(c.fontsize, 18);
            } },
    };

    openWindow();
    window->s_zoom()->setValue(100);
    // Which dialogs have a name field: the current weather's has none.
    std::vector<bool> named(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const KindRow& row = rows[i];
        SCOPED_TRACE(row.type);
        // A new driver for each row, so that its `shown` list starts empty and can be compared
        // with exactly two dialogs.
        DialogDriver driver([&row, &named, i](QDialog* dialog) {
            // The handler runs once for each dialog. The palette comes first and only gets its
            // button pressed; the property dialog arrives as a second call and takes the path
            // below.
            if (auto* palette = qobject_cast<W_Control*>(dialog)) {
                (palette->*row.add)()->click();
                return;
            }
            auto* property = qobject_cast<PropertyDialog*>(dialog);
            ASSERT_NE(property, nullptr);
            // Remembered for the second loop, which sees only the stored controls and could not
            // tell which of them had a name typed in.
            named[i] = property->tf_control_name() != nullptr;
            if (named[i])
                property->tf_control_name()->setText(QStringLiteral("%1 edited").arg(row.type));
            // Each row gets its own position, so swapped controls would be noticed: row 3 goes to
            // left 130 and top 65.
            property->tf_left()->setText(QString::number(100 + 10 * i));
            property->tf_top()->setText(QString::number(50 + 5 * i));
            property->tf_width()->setText(QStringLiteral("120"));
            property->tf_height()->setText(QStringLiteral("60"));
            property->cb_control_visible()->setChecked(false);
            row.edit(*property);
            property->pb_save()->click();
        });
        // Returns once both dialogs have been dealt with, so the list of dialogs is complete on
        // the next line.
        window->PushButton1()->click();
        ASSERT_EQ(driver.shown, QStringList({ "W_Control", row.dialogClass }));
    }
    ASSERT_EQ(window->qv->liste.size(), qsizetype(rows.size()));
    // The chosen picture is read beside the windows; its dialog closed with it, and its read ends.
    ASSERT_TRUE(QTest::qWaitFor([] { return ChosenFileRead::underWay() == 0; }, 60000));

    // Empties the request log, so that the count below covers only the save made on closing.
    server().clearRequests();
    closeAnsweringSave();
    // Of all the rows only "picturefile" holds a picture of its own to upload; the URL and webcam
    // rows keep just an address.
    EXPECT_EQ(requestsFor("SetPicture").size(), 1) << "the chosen picture is uploaded";

    openWindow();
    ASSERT_EQ(window->qv->liste.size(), qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const KindRow& row = rows[i];
        SCOPED_TRACE(row.type);
        // Looked up by type, since each kind was added once, so the check does not depend on the
        // order in which the server lists them. It stays null when the kind is missing, hence the
        // ASSERT before it is dereferenced.
        QVControlRef found;
        for (const QVControlRef& c : window->qv->liste) {
            if (c->type == QLatin1String(row.type))
                found = c;
        }
        ASSERT_NE(found, nullptr);
        const QVControl& c = *found;
        if (named[i] && QLatin1String(row.type) != QLatin1String("picturefile")) {
            EXPECT_EQ(c.name, QStringLiteral("%1 edited").arg(row.type));
        }
        // The index is unsigned and the stored position signed, so the cast keeps the comparison
        // between like types. The last row, 7, expects left 170 and top 85.
        EXPECT_EQ(c.left, qint64(100 + 10 * i));
        EXPECT_EQ(c.top, qint64(50 + 5 * i));
        EXPECT_EQ(c.width, 120);
        EXPECT_EQ(c.height, 60);
        EXPECT_FALSE(c.visible);
        row.expectSaved(c);
    }
}

// A picture chosen and "Save" pressed while the file is still being read, then the editor closed
// with "Save" at its prompt: the project saved on closing holds the chosen picture. The read is
// held until the test lets it go on, so that "Save" is surely pressed while it runs; the user
// waits for a dialog that is still open, as the test does.
TEST_F(PropertyRoad, APictureChosenAndSavedWhileBeingReadIsInTheProjectSavedOnClosing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString logo = folder.filePath("logo.jpg");
    ASSERT_TRUE(writeFile(logo, jpegOf(Qt::darkCyan, 300, 120)));
    surroundings.chooseFile = OpenFileDialog([&logo](const QString&) { return logo; });

    HeldChosenRead held;

    openWindow();
    // Set inside the dialog handler and checked after the dialogs have gone, where the test itself
    // can judge it.
    bool openAfterSave = false;
    {
        DialogDriver driver([&](QDialog* dialog) {
            if (auto* palette = qobject_cast<W_Control*>(dialog)) {
                palette->bb_addpicture()->click();
                return;
            }
            auto* d = qobject_cast<W_PictureFile*>(dialog);
            ASSERT_NE(d, nullptr);
            // The gate must be set before the file is chosen, because that click starts the read,
            // which would otherwise run through unheld.
            d->beforeReading = held.gate();
            d->pb_choosefile()->click();
            // Without this wait, "Save" could be pressed before the read had begun, and the test
            // would not cover the case it is for.
            ASSERT_TRUE(held.waitUntilReading());
            d->pb_save()->click();
            // Sampled right after the click, while the read is still held, so a dialog that is
            // visible here is one that waits for the read.
            openAfterSave = d->isVisible();
            // Still open: the read goes on, and its verdict closes the dialog.
            if (openAfterSave)
                held.release();
        });
        // Can return only when the picture dialog has closed, which is why the handler itself
        // releases the read: waiting until after this line would hang.
        window->PushButton1()->click();
        ASSERT_EQ(driver.shown, QStringList({ "W_Control", "W_PictureFile" }));
    }
    EXPECT_TRUE(openAfterSave) << "the dialog stays open until the chosen file is read";

    server().clearRequests();
    closeAnsweringSave();
    // Needed when the dialog had closed at "Save": the handler then released nothing, and the wait
    // below would run into its 60 seconds.
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return ChosenFileRead::underWay() == 0; }, 60000));
    // The log was emptied before the close, so this one upload belongs to the closing save.
    EXPECT_EQ(requestsFor("SetPicture").size(), 1) << "the chosen picture is uploaded";

    openWindow();
    ASSERT_EQ(window->qv->liste.size(), 1);
    const QVControl& c = *window->qv->liste.at(0);
    EXPECT_EQ(c.type, "picturefile");
    EXPECT_NE(c.value, "0") << "the chosen picture is stored on the server";
    // The header has to be read before the size is asked for, since the reopened control holds the
    // picture as its stored file.
    EXPECT_TRUE(c.image.readHeader());
    EXPECT_EQ(c.image.size(), QSize(300, 120));
}
