// The current-weather dialog against the stand-in's weather service: the weather selection text
// split into city and measure and joined again by "Save", the key and city checks, and the
// preview of the value fetched now.

#include "accounts.h"
#include "controlrecord.h"
#include "controltable.h"
#include "dialoginput.h"
#include "fetchsettled.h"
#include "qvapi.h"
#include "segmentedbutton.h"
#include "standinfixture.h"
#include "testfonts.h"
#include "testhttpserver.h"
#include "w_weathercondition.h"
#include "weather.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using standin::Weather;

namespace {

const QString kKey = QString::fromLatin1(standin::Accounts::kWeatherKey);

// Builds a new record on each call, so a test may change its fields without touching another test.
// The default is complete enough to fetch on opening: a key, a city and a measure index.
QVControlRef conditionRecord()
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("weathercondition");
    record->name = QStringLiteral("Now");
    record->value = kKey;
    // City and measure index joined by "^^": here Paris with measure 0, the temperature in C.
    record->param = QStringLiteral("Paris^^0");
    // The trailing blank here and the leading blank of the sufix are part of the texts. The dialog
    // adds no spacing of its own, so 21.5 becomes "Paris 21.5 °C".
    record->prefix = QStringLiteral("Paris ");
    record->sufix = QString::fromUtf8(" °C");
    record->visible = true;
    record->left = 10;
    record->top = 20;
    record->width = 300;
    record->height = 50;
    record->fontname = TestFonts::sans();
    record->fontsize = 18;
    record->fontcolor = QStringLiteral("&h00ffffff");
    return record;
}

// A W_WeatherCondition filled from a record as the editor fills it, and shown.
struct OpenCondition {
    // Opens the dialog and returns only when the first preview has settled, so a test starts from
    // a quiet state and later requests are its own. The checks are EXPECT and not ASSERT because a
    // fatal gtest assertion returns from its function, which a constructor does not allow.
    explicit OpenCondition(QVControlRef rec = conditionRecord(), const QString& locale = {})
        : record(std::move(rec))
    {
        // Set before Fill, because filling starts the fetch whose number is written in this
        // locale.
        dialog.setPreviewLocale(locale);
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The opening preview is fetched beside the window.
        EXPECT_TRUE(fetchSettled(&dialog));
    }
    // Shared with the dialog and with the test that passed it in, so what "Save" writes can be
    // read through the test's own pointer.
    QVControlRef record;
    W_WeatherCondition dialog;
};

// The index of the one pressed measure button; none when none is; -2 when several are.
std::optional<int> pressed(const W_WeatherCondition& d)
{
    std::optional<int> found;
    for (int index = 0; index < W_WeatherCondition::kMeasures; ++index) {
        if (!d.rb_control_selection(index)->isChecked())
            continue;
        // A second pressed button ends the search with -2, which equals no expected index and is
        // not the empty result either. Returning the last index instead would hide a broken
        // exclusive group.
        if (found)
            return -2;
        found = index;
    }
    return found;
}

// Presses a measure button as the user does, on its round indicator (a click beside its caption
// misses it).
void pressMeasure(W_WeatherCondition& d, int index)
{
    QRadioButton* button = d.rb_control_selection(index);
    // The point is 6 pixels from the left edge and halfway down, so for a button 20 pixels high
    // the click lands at (6, 10).
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

class WeatherConditionTest : public StandinFixture {
protected:
    // Counts the logged requests whose path is exactly the current-weather path. The log is not
    // reset here, so a test that compares with a fixed number clears it before it opens the
    // dialog.
    int currentRequests()
    {
        int count = 0;
        for (const auto& request : server().requests())
            count += request.path == QLatin1String(Weather::kCurrentPath) ? 1 : 0;
        return count;
    }
};

} // namespace

// Opens the dialog on each text, reads the city and the pressed measure, then saves untouched.
// With no measure pressed the text comes back exactly as it was; with one pressed it is rebuilt
// from the two fields, so "" becomes "^^0" and "Paris^^2^^5" loses its third part.
TEST_F(WeatherConditionTest, TheSelectionTextIsSplitOnOpeningAndJoinedOnSave)
{
    struct Case {
        const char* param;
        const char* city;
        // Empty when no button is to be pressed, which differs from 0, the first measure.
        std::optional<int> measure;
        const char* saved; // as "Save" writes it with nothing changed
    };
    const Case cases[] = {
        { "", "", 0, "^^0" }, // a new control: the first measure
        { "Paris^^3", "Paris", 3, "Paris^^3" },
        { "Lyon^^0", "Lyon", 0, "Lyon^^0" },
        { "^^7", "", 7, "^^7" }, // an empty city
        { "Paris^^2^^5", "Paris", 2, "Paris^^2" }, // the third part is not read
        { "Paris", "Paris", std::nullopt, "Paris" }, // a city alone
        { "Paris^^8", "Paris", std::nullopt, "Paris^^8" }, // an index out of range
        { "Paris^^-1", "Paris", std::nullopt, "Paris^^-1" },
        { "Paris^^x", "Paris", std::nullopt, "Paris^^x" },
        { "Paris^^", "Paris", std::nullopt, "Paris^^" },
    };
    for (const Case& c : cases) {
        // Names the failing text in the output, since the cases share the same assertions.
        SCOPED_TRACE(c.param);
        auto record = conditionRecord();
        // With an empty key the dialog stops at its key check, so the case depends on the
        // splitting alone and not on an answer from the server.
        record->value.clear(); // nothing is fetched
        record->param = QString::fromUtf8(c.param);
        OpenCondition open(record);
        EXPECT_EQ(open.dialog.tf_control_city()->text(), QString::fromUtf8(c.city));
        // Compares two optionals: both must be empty, or both must hold the same index.
        EXPECT_EQ(pressed(open.dialog), c.measure);
        // Calls the button's action directly. The next test goes through a real click.
        open.dialog.pb_save_Action();
        EXPECT_EQ(record->param, QString::fromUtf8(c.saved));
    }
}

// Changes every joined or copied field by user input and clicks "Save". The city is joined as
// typed, with blanks kept and a "^^" inside it not escaped: "a^^b" with measure 1 gives "a^^b^^1".
TEST_F(WeatherConditionTest, SaveJoinsTheCityAndTheChosenMeasureAndMarksTheValueStale)
{
    struct Case {
        const char* city;
        int measure;
        const char* param;
    };
    const Case cases[] = {
        { "", 7, "^^7" }, // an empty city and a measure
        { "Lyon", 2, "Lyon^^2" },
        { " Saint-Étienne ", 5, " Saint-Étienne ^^5" }, // as typed
        { "a^^b", 1, "a^^b^^1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        auto record = conditionRecord();
        record->param = QStringLiteral("Paris^^8"); // no measure shown: choosing one takes effect
        // A value and a set flag from an earlier fetch, so that the test can see which of the two
        // "Save" touches.
        record->jsonvalue = QStringLiteral("21.5");
        record->json_check = true;
        OpenCondition open(record);
        // Typing replaces the record's "Paris" entirely. With an empty text the field ends up
        // empty, and the first case saves "^^7".
        typeInto(open.dialog.tf_control_city(), QString::fromUtf8(c.city));
        pressMeasure(open.dialog, c.measure);
        // No fetch is awaited after these edits, so "Save" is clicked while a preview refresh may
        // still be running. The saved texts come from the fields and do not depend on its result.
        typeInto(open.dialog.tf_control_apikey(), QStringLiteral("other key"));
        typeInto(open.dialog.tf_control_prefix(), QStringLiteral("<"));
        typeInto(open.dialog.tf_control_sufix(), QStringLiteral(">"));
        QTest::mouseClick(open.dialog.pb_save(), Qt::LeftButton);
        EXPECT_FALSE(open.dialog.isVisible());
        EXPECT_EQ(record->param, QString::fromUtf8(c.param));
        EXPECT_EQ(record->value, "other key");
        EXPECT_EQ(record->prefix, "<");
        EXPECT_EQ(record->sufix, ">");
        // Clearing the flag is what marks the value stale. The old "21.5" itself stays in the
        // record.
        EXPECT_FALSE(record->json_check);
        EXPECT_EQ(record->jsonvalue, "21.5");
        EXPECT_EQ(record->name, "Now");
    }
}

// Follows a control with neither key nor city through the two checks to its first value. The key
// is checked first: with both fields empty, the key's message shows.
TEST_F(WeatherConditionTest, ANewControlOpensWithTheKeyMessageAndSendsNothing)
{
    // Built by hand instead of by conditionRecord, because key, city and selection text must be
    // left unset.
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("weathercondition");
    record->fontname = QStringLiteral("Arial");
    record->fontsize = 16;
    record->width = 200;
    record->height = 200;
    // Cleared before opening, so the counts below would include a request sent by the opening
    // itself.
    server().clearRequests();
    OpenCondition open(record);
    W_WeatherCondition& d = open.dialog;
    EXPECT_EQ(d.tf_control_apikey()->text(), "");
    EXPECT_EQ(d.tf_control_city()->text(), "");
    // An empty selection text still presses the first measure, so the later "Test" has one to ask
    // for.
    EXPECT_EQ(pressed(d), 0);
    EXPECT_EQ(d.TabPanel1()->currentIndex(), 0);
    EXPECT_TRUE(d.l_message()->isVisible());
    EXPECT_EQ(d.l_message()->text(), "Please enter Api Key");
    EXPECT_EQ(d.l_preview()->text(), "");

    // A key without a city: the city's message, still nothing sent.
    typeInto(d.tf_control_apikey(), kKey);
    EXPECT_EQ(d.l_message()->text(), "Please enter Api Key") << "typing the key refreshes nothing";
    // "Test" runs the checks again. The key now passes, and the city's check stops the refresh
    // before a request is sent.
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    EXPECT_TRUE(d.l_message()->isVisible());
    EXPECT_EQ(d.l_message()->text(), "Please enter the city");
    EXPECT_EQ(currentRequests(), 0);

    // Both filled: the message goes and the value comes.
    typeInto(d.tf_control_city(), QStringLiteral("Paris"));
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    EXPECT_FALSE(d.l_message()->isVisible());
    // The bare number, as this record has no text before or after it.
    EXPECT_EQ(d.l_preview()->text(), "21.5");
    // One request in the whole test, so neither failed check sent anything.
    EXPECT_EQ(currentRequests(), 1);
}

// Follows one dialog through opening, edits that wait, an edit that refreshes, and a fetch that
// fails, with the request count telling a refetch from a mere redraw.
TEST_F(WeatherConditionTest, OpensShowingTheValueFetchedOnceInTheRecordsFont)
{
    auto record = conditionRecord();
    record->fontbold = true;
    // The value 2 is right alignment, as the check on the label's flags below shows.
    record->fontalign = 2;
    server().clearRequests();
    // The locale is fixed because the expected "21.5" has a decimal point, which would be a comma
    // in French.
    OpenCondition open(record, QStringLiteral("en_US"));
    W_WeatherCondition& d = open.dialog;
    EXPECT_EQ(d.l_preview()->text(), QString::fromUtf8("Paris 21.5 °C"));
    EXPECT_FALSE(d.l_message()->isVisible());
    EXPECT_EQ(currentRequests(), 1) << "filling fetches once, when every field holds the record";
    EXPECT_EQ(d.l_preview()->font().family(), record->fontname);
    EXPECT_TRUE(d.l_preview()->font().bold());
    // Tests only the bit for the right side, since the label's alignment may carry a vertical flag
    // as well.
    EXPECT_TRUE(d.l_preview()->alignment() & Qt::AlignRight);

    // The measure, key and city wait for the next refresh; the text around the value does not.
    pressMeasure(d, 2);
    typeInto(d.tf_control_city(), QStringLiteral("London"));
    EXPECT_EQ(d.l_preview()->text(), QString::fromUtf8("Paris 21.5 °C"));
    EXPECT_EQ(currentRequests(), 1);
    // The edit of the sufix refetches with all the fields as they now stand, so the waiting city
    // and measure take effect too: 88 is London's humidity. "Paris " remains in front because it
    // is the prefix, not the city.
    typeInto(d.tf_control_sufix(), QStringLiteral("%"));
    ASSERT_TRUE(fetchSettled(&d));
    EXPECT_EQ(d.l_preview()->text(), "Paris 88%");
    EXPECT_EQ(currentRequests(), 2);

    // A value that cannot be had: the texts around nothing, and no message.
    const QByteArray weather = qgetenv("QUORVEL_WEATHER_URL");
    qputenv("QUORVEL_WEATHER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort()));
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    // Restored only after the fetch has settled, so the request under test cannot pick up the
    // working address.
    qputenv("QUORVEL_WEATHER_URL", weather);
    EXPECT_EQ(d.l_preview()->text(), "Paris %");
    EXPECT_FALSE(d.l_message()->isVisible());
}

TEST_F(WeatherConditionTest, ThePreviewsNumbersFollowTheLocaleAsTheModelWritesThem)
{
    QString error;
    // Stores the answer for a city used only here, leaving those of Paris and London as they are.
    // The numbers are chosen to need rounding: 21.46 becomes 21.5, 70.63 becomes 71 and 0.4
    // becomes 0.
    ASSERT_TRUE(Weather::setAnswer(server().store(), QString::fromLatin1(Weather::kCurrentPath),
        QStringLiteral("Testville"), 200,
        R"({"current":{"temp_c":21.46,"temp_f":70.63,"humidity":82,"pressure_mb":1013.2,)"
        R"("pressure_in":29.92,"precip_mm":0.4,"precip_in":0.02,"uv":4.6}})",
        QStringLiteral("application/json"), &error))
        << error.toStdString();
    struct Case {
        int measure;
        const char* en;
        const char* fr;
    };
    // Measures 0 and 4 keep one decimal and are the only ones where the locales differ, by point
    // or comma. The others are rounded to whole numbers, so 4.6 gives 5 and 1013.2 gives 1013.
    const Case cases[] = { { 0, "21.5", "21,5" }, { 1, "71", "71" }, { 2, "82", "82" }, { 3, "1013", "1013" },
        { 4, "29.9", "29,9" }, { 5, "0", "0" }, { 6, "0", "0" }, { 7, "5", "5" } };
    for (const Case& c : cases) {
        for (const char* locale : { "en_US", "fr_FR" }) {
            SCOPED_TRACE(std::to_string(c.measure) + " " + locale);
            auto record = conditionRecord();
            // Puts the index behind the separator, so measure 4 gives "Testville^^4".
            record->param = QStringLiteral("Testville^^%1").arg(c.measure);
            // Brackets on both sides make a stray blank or unit around the number visible in the
            // comparison.
            record->prefix = QStringLiteral("[");
            record->sufix = QStringLiteral("]");
            OpenCondition open(record, QString::fromLatin1(locale));
            // The std::string makes this a comparison of text. Two plain char pointers would be
            // compared by address.
            const QString value = QString::fromUtf8(locale == std::string("en_US") ? c.en : c.fr);
            EXPECT_EQ(open.dialog.l_preview()->text(), "[" + value + "]");
            EXPECT_EQ(QVApi().GetCurrentCondition(kKey, "Testville", c.measure, QString::fromLatin1(locale)),
                value);
        }
    }
}

// Edits the fields and runs a fetch before cancelling, to show that neither the typing nor the
// preview writes through to the shared record.
TEST_F(WeatherConditionTest, CancelAfterEditsAndATestLeavesTheRecordAsItWas)
{
    auto record = conditionRecord();
    record->jsonvalue = QStringLiteral("19");
    record->json_check = true;
    // A snapshot of the record in its wire form, so one comparison at the end covers the fields
    // that form carries.
    const QJsonObject before = ControlRecord::toWire(*record, 1);
    OpenCondition open(record);
    typeInto(open.dialog.tf_control_city(), QStringLiteral("London"));
    pressMeasure(open.dialog, 7);
    typeInto(open.dialog.tf_control_prefix(), QStringLiteral("UV "));
    QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&open.dialog));
    // Proves that the edits did reach the dialog before the cancel: London's UV index is 2, after
    // the new prefix and before the record's unchanged sufix.
    EXPECT_EQ(open.dialog.l_preview()->text(), QString::fromUtf8("UV 2 °C"));
    QTest::mouseClick(open.dialog.pb_cancel(), Qt::LeftButton);
    EXPECT_FALSE(open.dialog.isVisible());
    EXPECT_EQ(ControlRecord::toWire(*record, 1), before);
    // The fetched value and its flag are checked by themselves, so the test does not rely on the
    // wire form carrying them.
    EXPECT_EQ(record->jsonvalue, "19");
    EXPECT_TRUE(record->json_check);
}

// Uses a plain TEST without the server, because the window is never filled from a record. It pins
// the window as made: captions, places, the absence of some controls, and the keyboard order.
TEST(W_WeatherConditionWindow, ControlsByNameCaptionAndPlace)
{
    W_WeatherCondition d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), "Current Weather");
    EXPECT_EQ(d.size(), QSize(450, 645));
    // The doubled ampersand is how Qt writes a literal one in a tab caption; a single one would
    // mark a shortcut letter.
    const QStringList pages = { "Selection", "Position && size", "Font", "Day time condition" };
    ASSERT_EQ(d.TabPanel1()->count(), 4);
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(d.TabPanel1()->tabText(page), pages[page]);
    EXPECT_EQ(d.TabPanel1()->currentIndex(), 0);
    // Each row holds a name, the tab page or -1 for a control outside the tabs, a rectangle and a
    // caption. Rectangles are in window coordinates even for controls on a page, and "#n" picks
    // one of several controls that share a name.
    const std::vector<ControlRow> rows = {
        { "pb_save", -1, { 20, 571, 410, 22 }, "Save" },
        { "pb_cancel", -1, { 20, 603, 410, 22 }, "Cancel" },
        { "Label1", -1, { 20, 173, 77, 20 }, "Api Key :" },
        { "Label2", -1, { 20, 238, 92, 20 }, "City :" },
        { "tf_control_apikey", -1, { 109, 172, 321, 22 }, nullptr },
        { "tf_control_city", -1, { 109, 237, 229, 22 }, nullptr },
        { "Label3", -1, { 20, 205, 410, 20 }, "You can have your own ApiKey from weather.quorvel.example" },
        { "PushButton1", -1, { 350, 237, 80, 20 }, "Test" },
        { "TabPanel1", -1, { 20, 305, 410, 222 }, nullptr },
        { "dt_control_datetime_timestart", 3, { 40, 482, 100, 22 }, nullptr },
        { "dt_control_datetime_timestop", 3, { 181, 482, 100, 22 }, nullptr },
        { "sb_control_datetime_day", 3, { 40, 418, 350, 24 }, nullptr },
        { "l_name10", 3, { 181, 450, 115, 17 }, "Time stop :" },
        { "l_name9", 3, { 40, 450, 115, 17 }, "Time start :" },
        { "l_name8", 3, { 40, 386, 181, 17 }, "Day :" },
        { "cb_control_datetime_visible", 3, { 40, 354, 194, 20 }, "Visible only on Date/Time" },
        { "l_left", 1, { 40, 354, 83, 20 }, "Left :" },
        { "l_top", 1, { 40, 386, 83, 20 }, "Top :" },
        { "l_width", 1, { 40, 418, 83, 20 }, "Width :" },
        { "l_height", 1, { 40, 450, 83, 20 }, "Height :" },
        { "tf_left", 1, { 138, 353, 277, 22 }, nullptr },
        { "tf_top", 1, { 138, 386, 277, 22 }, nullptr },
        { "tf_width", 1, { 138, 418, 277, 22 }, nullptr },
        { "tf_height", 1, { 138, 450, 277, 22 }, nullptr },
        { "rb_control_selection#0", 0, { 40, 362, 185, 20 }, "Temperature in C" },
        { "rb_control_selection#1", 0, { 40, 394, 185, 20 }, "Temperature in F" },
        { "rb_control_selection#2", 0, { 40, 426, 185, 20 }, "Humidity" },
        { "l_name5", 2, { 40, 446, 61, 20 }, "Align :" },
        { "sb_control_align", 2, { 107, 446, 270, 24 }, nullptr },
        { "l_name12", 2, { 40, 478, 61, 20 }, "Color :" },
        { "tf_control_fontcolor", 2, { 107, 478, 121, 22 }, nullptr },
        { "pb_color", 2, { 336, 478, 80, 20 }, "Pick" },
        { "sb_fontstyle", 2, { 107, 414, 270, 24 }, nullptr },
        { "l_name11", 2, { 40, 414, 61, 20 }, "Style :" },
        { "tf_control_fontsize", 2, { 324, 382, 80, 21 }, nullptr },
        { "pm_control_fontname", 2, { 40, 382, 271, 20 }, nullptr },
        { "l_name4", 2, { 324, 350, 92, 15 }, "Font Size :" },
        { "l_name3", 2, { 40, 350, 181, 17 }, "Font Name :" },
        { "rb_control_selection#3", 0, { 40, 458, 185, 20 }, "Pressure in millibars" },
        { "rb_control_selection#4", 0, { 40, 490, 185, 20 }, "Pressure in inches" },
        { "rb_control_selection#5", 0, { 227, 362, 193, 20 }, "Precipitation iin millimeters" },
        { "rb_control_selection#6", 0, { 227, 394, 185, 20 }, "Precipitation in inches" },
        { "rb_control_selection#7", 0, { 227, 426, 185, 20 }, "UV" },
        { "cb_control_visible", -1, { 20, 539, 211, 20 }, "Visible" },
        { "l_preview", -1, { 20, 20, 410, 87 }, "" },
        { "l_name6", -1, { 20, 271, 88, 20 }, "Prefix :" },
        { "tf_control_prefix", -1, { 124, 270, 116, 22 }, nullptr },
        { "l_name7", -1, { 252, 272, 67, 20 }, "Sufixe :" },
        { "tf_control_sufix", -1, { 337, 271, 93, 22 }, nullptr },
    };
    expectControlTable(d, d.TabPanel1(), rows);
    // Mapped to the window, so the place is right whatever widget is the label's parent.
    EXPECT_EQ(QRect(d.l_message()->mapTo(&d, QPoint(0, 0)), d.l_message()->size()), QRect(20, 124, 410, 41));
    EXPECT_FALSE(d.l_message()->isVisible());
    EXPECT_EQ(pressed(d), 0) << "the first measure is pressed when the window is made";
    // One past the last measure: the accessor returns null for it and does not wrap or clamp.
    EXPECT_EQ(d.rb_control_selection(8), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("uda_control_fontsize"), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("tf_control_name"), nullptr);
    EXPECT_EQ(d.tf_control_apikey()->echoMode(), QLineEdit::Password);

    const QStringList before = { "tf_control_apikey", "tf_control_city", "PushButton1", "tf_control_prefix",
        "tf_control_sufix", "TabPanel1" };
    const QStringList after = { "cb_control_visible", "pb_save", "pb_cancel" };
    // The eight buttons share one object name, so this walk can only show that there are eight of
    // them in the right stretch. Their order is checked at the end of the test.
    QStringList measures;
    for (int i = 0; i < 8; ++i)
        measures << "rb_control_selection";
    // One list for each tab page, in page order. The segmented buttons appear in none of them, as
    // the keyboard walk does not stop there.
    const QStringList pageFields[] = { measures, { "tf_left", "tf_top", "tf_width", "tf_height" },
        { "pm_control_fontname", "tf_control_fontsize", "tf_control_fontcolor", "pb_color" },
        { "cb_control_datetime_visible", "dt_control_datetime_timestart", "dt_control_datetime_timestop" } };
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        d.TabPanel1()->setCurrentIndex(page);
        // Lets the page switch take effect first, because the walk depends on which page's
        // controls are showing.
        QCoreApplication::processEvents();
        EXPECT_EQ(tabOrder(d.tf_control_apikey()).join(' ').toStdString(),
            (before + pageFields[page] + after).join(' ').toStdString());
    }
    // Within the first page, the measures row by row, left before right.
    d.TabPanel1()->setCurrentIndex(0);
    // The focus chain is a ring through all the window's widgets, so starting at the tab panel the
    // search reaches the first measure button.
    QWidget* first = d.TabPanel1();
    while (first->objectName() != "rb_control_selection")
        first = first->nextInFocusChain();
    QList<int> order;
    // A ring has no end, so the walk stops on the eighth button found. Other widgets on the way
    // are skipped.
    for (QWidget* w = first; order.size() < 8; w = w->nextInFocusChain()) {
        if (w->objectName() == "rb_control_selection")
            order << w->property("controlIndex").toInt();
    }
    // The left column holds 0 to 4 and the right column 5 to 7. Row by row that gives 0 and 5 at
    // height 362, 1 and 6 at 394, 2 and 7 at 426, then 3 and 4 alone.
    EXPECT_EQ(order, QList<int>({ 0, 5, 1, 6, 2, 7, 3, 4 }));
}
