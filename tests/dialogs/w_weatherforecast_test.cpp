// The weather-forecast dialog against the stand-in's weather service: opening, the key and city
// checks, the forecast that "Test" draws into the preview area, and "Save".

#include "accounts.h"
#include "canvas.h"
#include "controlrecord.h"
#include "controltable.h"
#include "datetimepicker.h"
#include "dialoginput.h"
#include "fetchsettled.h"
#include "qvapi.h"
#include "segmentedbutton.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "w_weatherforecast.h"
#include "weather.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKey = QString::fromLatin1(standin::Accounts::kWeatherKey);

// Builds a new record on each call, with key and city both set so that "Test" succeeds without
// typing. The param is the city alone: a forecast has no measure to join to it.
QVControlRef forecastRecord()
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("weatherforecast");
    record->name = QStringLiteral("Forecast");
    record->value = kKey;
    record->param = QStringLiteral("Paris");
    record->visible = true;
    record->left = 20;
    record->top = 30;
    record->width = 400;
    record->height = 180;
    return record;
}

// A W_Weatherforecast filled from a record as the editor fills it, and shown.
struct OpenForecast {
    // Waits for the window but for no fetch, since opening this dialog sends no request. A test
    // that clicks "Test" has to wait for the result itself.
    explicit OpenForecast(QVControlRef rec = forecastRecord()) : record(std::move(rec))
    {
        // The record must be set before Fill, which copies its fields into the controls.
        dialog.setElement(record);
        dialog.Fill();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Shared with the test's own pointer, which is how the saved fields are read after the dialog
    // has closed.
    QVControlRef record;
    W_Weatherforecast dialog;
};

// Stops at the first pixel with any opacity. An image without pixels, a null one included, also
// gives true, so a test that expects a blank drawing checks the size as well.
bool allTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

class WeatherforecastTest : public StandinFixture {
protected:
    // The weather requests the stand-in received.
    int weatherRequests()
    {
        int count = 0;
        // Matches by the start of the path, not by the forecast path alone, so a request to
        // another weather address would spoil a count of zero too.
        for (const auto& request : server().requests())
            count += request.path.startsWith(QLatin1String("/v1/")) ? 1 : 0;
        return count;
    }
};

} // namespace

// Fills every group of fields with telling values and checks the controls, then shows that
// opening, typing and changing the page all leave the preview null and the server unasked.
TEST_F(WeatherforecastTest, OpensFilledWithNoMessageAnEmptyCanvasAndNoRequest)
{
    auto record = forecastRecord();
    // Looks like the selection text of a current-weather control, to show that this dialog keeps
    // it whole as the city.
    record->param = QStringLiteral("Paris^^3");
    record->left = -7;
    // One digit for each of the seven day segments: here the first and the last are selected.
    record->datetime_day = QStringLiteral("1000001");
    // Times are minutes since midnight: 570 is 9 * 60 + 30, shown as 9:30, and 0 is shown as 0:00.
    record->datetime_timestart = 570;
    record->datetime_timestop = 0;
    record->datetime_visible = true;
    server().clearRequests();
    OpenForecast open(record);
    W_Weatherforecast& d = open.dialog;
    EXPECT_EQ(d.tf_control_apikey()->text(), kKey);
    EXPECT_EQ(d.tf_control_city()->text(), "Paris^^3") << "a forecast's city is never split";
    EXPECT_TRUE(d.cb_control_visible()->isChecked());
    EXPECT_EQ(d.tf_left()->text(), "-7");
    EXPECT_EQ(d.tf_top()->text(), "30");
    EXPECT_EQ(d.tf_width()->text(), "400");
    EXPECT_EQ(d.tf_height()->text(), "180");
    // Rebuilds the record's form from the segments, so a single comparison covers all seven and a
    // failure shows which one differs.
    QString days;
    for (int day = 0; day < 7; ++day)
        days += d.sb_control_datetime_day()->SegmentAt(day).Selected() ? '1' : '0';
    EXPECT_EQ(days, "1000001");
    EXPECT_EQ(d.dt_control_datetime_timestart()->time(), QTime(9, 30));
    EXPECT_EQ(d.dt_control_datetime_timestop()->time(), QTime(0, 0));
    EXPECT_TRUE(d.cb_control_datetime_visible()->isChecked());
    EXPECT_EQ(d.TabPanel1()->currentIndex(), 0);
    EXPECT_FALSE(d.l_message()->isVisible());
    // Null means that nothing has been drawn yet. A forecast that failed leaves a transparent
    // image of full size instead.
    EXPECT_TRUE(d.preview().isNull());
    // Typing and switching pages draw nothing either.
    typeInto(d.tf_control_city(), QStringLiteral("London"));
    d.TabPanel1()->setCurrentIndex(1);
    EXPECT_TRUE(d.preview().isNull());
    EXPECT_EQ(weatherRequests(), 0);
}

// Goes through the empty combinations. With both fields empty the key's message wins, and "k" is
// enough to reach the city's check, so the key is tested only for being empty.
TEST_F(WeatherforecastTest, TestChecksTheKeyThenTheCityAndAsksNothingWhenOneIsEmpty)
{
    struct Case {
        const char* key;
        const char* city;
        const char* message;
    };
    const Case cases[] = {
        { "", "", "Please enter Api Key" },
        { "", "Paris", "Please enter Api Key" },
        { "k", "", "Please enter the city" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "/" + c.city);
        server().clearRequests();
        // Opened on the default record, whose key and city are both filled, so the typing below
        // has to clear a field to make it empty.
        OpenForecast open;
        typeInto(open.dialog.tf_control_apikey(), QString::fromUtf8(c.key));
        typeInto(open.dialog.tf_control_city(), QString::fromUtf8(c.city));
        QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
        EXPECT_TRUE(open.dialog.l_message()->isVisible());
        EXPECT_EQ(open.dialog.l_message()->text(), c.message);
        EXPECT_TRUE(open.dialog.preview().isNull());
        EXPECT_EQ(weatherRequests(), 0);
    }
}

// Compares the dialog's drawing with one made by the model directly, first as an image and then as
// pixels on the screen, with a failed check before and after it.
TEST_F(WeatherforecastTest, TestDrawsTheForecastIntoTheCanvas)
{
    OpenForecast open;
    W_Weatherforecast& d = open.dialog;
    // The canvas while still empty, kept to recognise the moment when the forecast has been
    // painted.
    const QImage before = d.c_control_picture()->grab().toImage();
    // A failed check first: its message goes once both fields are filled.
    typeInto(d.tf_control_city(), QString());
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(d.l_message()->isVisible());
    typeInto(d.tf_control_city(), QStringLiteral("Paris"));
    // Drops what was logged so far, so the count further down holds only the two drawings.
    server().clearRequests();
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    EXPECT_FALSE(d.l_message()->isVisible());

    // What the model draws for the same key and city, at natural size.
    QImage expected(QSize(410, 173), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this fill the untouched pixels would differ
    // at random.
    expected.fill(Qt::transparent);
    QVApi().GetForecast(expected, kKey, QStringLiteral("Paris"), 100);
    // Guards the comparison below: if both drawings had failed, two blank images would be equal
    // and the test would pass.
    ASSERT_FALSE(allTransparent(expected));
    EXPECT_EQ(d.preview(), expected);
    int forecasts = 0;
    for (const auto& request : server().requests())
        forecasts += request.path == QLatin1String(standin::Weather::kForecastPath) ? 1 : 0;
    EXPECT_EQ(forecasts, 2) << "the dialog's test and this test's own drawing";

    // The canvas shows it: the first day's icon lies at (0, 30), 64 pixels square.
    QTRY_VERIFY(d.c_control_picture()->grab().toImage() != before);
    // Both images are brought to the same format without premultiplied alpha, so their pixel
    // values can be compared directly.
    const QImage shown = d.c_control_picture()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Cut from the model's drawing, not loaded from a file. The message label covers heights 12 to
    // 52 of the canvas, across this icon, so the comparison also needs the label to be hidden.
    const QImage icon = expected.copy(0, 30, 64, 64).convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb want = icon.pixel(x, y);
            // Only fully opaque pixels count. A translucent one is blended with the canvas behind
            // it and cannot match the drawing.
            if (qAlpha(want) == 255 && shown.pixel(x, 30 + y) != want)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "the icon's opaque pixels reach the screen as drawn";

    // A failed check leaves that forecast under its message.
    typeInto(d.tf_control_apikey(), QString());
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    EXPECT_EQ(d.l_message()->text(), "Please enter Api Key");
    // A failed check returns before the preview is touched, so the earlier image is still there,
    // equal pixel for pixel.
    EXPECT_EQ(d.preview(), expected);
}

// Separates a failed fetch from a failed check: both fields are filled, so no message shows, but
// the old forecast gives way to a blank image.
TEST_F(WeatherforecastTest, AFailedTestLeavesTheCanvasEmptyWithoutAMessage)
{
    struct Case {
        const char* what;
        QString key, city;
        bool closed;
    };
    // The last key is two blanks. It passes the check for an empty field and goes to the server
    // untrimmed, where it is refused like any wrong key.
    const Case cases[] = {
        { "wrong key", QStringLiteral("wrong-key"), QStringLiteral("Paris"), false },
        { "unknown city", kKey, QStringLiteral("Atlantis"), false },
        { "closed port", kKey, QStringLiteral("Paris"), true },
        { "a key of blanks, sent as typed", QStringLiteral("  "), QStringLiteral("Paris"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenForecast open;
        // A good forecast first, so that the failed one is seen to replace it.
        QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
        ASSERT_TRUE(fetchSettled(&open.dialog));
        ASSERT_FALSE(allTransparent(open.dialog.preview()));
        // Read in every case and written back in every case, which changes nothing where the port
        // was not closed.
        const QByteArray weather = qgetenv("QUORVEL_WEATHER_URL");
        if (c.closed)
            qputenv(
                "QUORVEL_WEATHER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort()));
        // Forgets the request of the good forecast above, so the count of one below is the failed
        // request alone.
        server().clearRequests();
        typeInto(open.dialog.tf_control_apikey(), c.key);
        typeInto(open.dialog.tf_control_city(), c.city);
        QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
        ASSERT_TRUE(fetchSettled(&open.dialog));
        qputenv("QUORVEL_WEATHER_URL", weather);
        EXPECT_FALSE(open.dialog.l_message()->isVisible());
        // The size tells a blank drawing from a null image, which would pass the transparency
        // check as well.
        EXPECT_EQ(open.dialog.preview().size(), QSize(410, 173));
        EXPECT_TRUE(allTransparent(open.dialog.preview()));
        if (!c.closed) {
            // An ASSERT, because first() on an empty list is not allowed and the next line must
            // not run then.
            ASSERT_EQ(weatherRequests(), 1);
            EXPECT_EQ(server().requests().first().query.value("key"), c.key);
        }
    }
}

// Saves a mix of usable and unusable entries. An unusable size keeps the record's own number, and
// fields without a control in this dialog pass through unchanged.
TEST_F(WeatherforecastTest, SaveWritesKeyCityAndFrame)
{
    auto record = forecastRecord();
    // This field and the prefix have no control here. They are set so that the test can see "Save"
    // leave them alone.
    record->fontname = QStringLiteral("DejaVu Sans");
    record->prefix = QStringLiteral("kept");
    OpenForecast open(record);
    W_Weatherforecast& d = open.dialog;
    typeInto(d.tf_control_apikey(), QStringLiteral("new key"));
    typeInto(d.tf_control_city(), QStringLiteral(" New York "));
    // Neither "abc" nor the negative height is taken, so width and height stay 400 and 180.
    d.tf_width()->setText(QStringLiteral("abc"));
    d.tf_height()->setText(QStringLiteral("-5"));
    // Zero is a usable position and replaces the 20, so it is not treated as a missing entry.
    d.tf_left()->setText(QStringLiteral("0"));
    d.cb_control_visible()->setChecked(false);
    d.cb_control_datetime_visible()->setChecked(true);
    d.dt_control_datetime_timestart()->setTime(QTime(8, 30));
    d.dt_control_datetime_timestop()->setTime(QTime(17, 45));
    QTest::mouseClick(d.pb_save(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(record->value, "new key");
    // The blanks around the city are saved as typed.
    EXPECT_EQ(record->param, " New York ");
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(record->left, 0);
    EXPECT_EQ(record->width, 400);
    EXPECT_EQ(record->height, 180);
    EXPECT_TRUE(record->datetime_visible);
    // No day was selected, and that is written as seven zeros, one for each segment, not as an
    // empty text.
    EXPECT_EQ(record->datetime_day, "0000000");
    // Minutes since midnight again: 8 * 60 + 30 is 510, and 17 * 60 + 45 is 1065.
    EXPECT_EQ(record->datetime_timestart, 510);
    EXPECT_EQ(record->datetime_timestop, 1065);
    EXPECT_EQ(record->fontname, "DejaVu Sans");
    EXPECT_EQ(record->prefix, "kept");
    EXPECT_EQ(record->name, "Forecast");
}

// The editor keeps the forecast it drew in the record: "Save" drops it when the key or the city
// changed, so that the canvas draws the forecast of what is set; otherwise it stays.
TEST_F(WeatherforecastTest, SaveDropsTheEditorsForecastOnlyForANewKeyOrCity)
{
    struct Case {
        const char* what;
        QString key, city; // typed over the record's
        bool dropped;
    };
    // The first case types the same key and city again, so what counts is the saved value and not
    // the fact of typing. The last case shows that letter case counts: "paris" is a new city.
    const Case cases[] = {
        { "nothing changed", kKey, QStringLiteral("Paris"), false },
        { "another city", kKey, QStringLiteral("London"), true },
        { "another key", QStringLiteral("new key"), QStringLiteral("Paris"), true },
        { "both", QStringLiteral("new key"), QStringLiteral("London"), true },
        { "the city in another letter case", kKey, QStringLiteral("paris"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = forecastRecord();
        // The expected results hold only relative to this key and city, so a change to the default
        // record stops the test here.
        ASSERT_EQ(record->value, kKey);
        ASSERT_EQ(record->param, "Paris");
        // A small plain red image stands in for the editor's forecast; its colour shows afterwards
        // whether the same picture was kept.
        QImage red(4, 4, QImage::Format_ARGB32);
        red.fill(Qt::red);
        record->image = red;
        record->image_check = true;
        OpenForecast open(record);
        typeInto(open.dialog.tf_control_apikey(), c.key);
        typeInto(open.dialog.tf_control_city(), c.city);
        QTest::mouseClick(open.dialog.pb_save(), Qt::LeftButton);
        EXPECT_FALSE(open.dialog.isVisible());
        // Image and flag go together: both are dropped or both are kept. A set flag without an
        // image would claim a forecast that is not there.
        EXPECT_EQ(record->image.isNull(), c.dropped);
        EXPECT_EQ(record->image_check, !c.dropped);
        if (!c.dropped) {
            EXPECT_EQ(record->image.toImage().pixel(0, 0), QColor(Qt::red).rgb());
        }
    }
}

// Draws a forecast, edits the city and leaves with Escape, which closes the dialog as "Cancel"
// does, without saving.
TEST_F(WeatherforecastTest, CancelAfterATestLeavesTheRecordAsItWas)
{
    auto record = forecastRecord();
    const QJsonObject before = ControlRecord::toWire(*record, 1);
    OpenForecast open(record);
    QTest::mouseClick(open.dialog.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&open.dialog));
    ASSERT_FALSE(allTransparent(open.dialog.preview()));
    typeInto(open.dialog.tf_control_city(), QStringLiteral("London"));
    QTest::keyClick(&open.dialog, Qt::Key_Escape);
    EXPECT_FALSE(open.dialog.isVisible());
    EXPECT_EQ(ControlRecord::toWire(*record, 1), before);
    // The drawn forecast belongs to the dialog's preview and is not handed to the record, not even
    // after a successful "Test".
    EXPECT_TRUE(record->image.isNull());
}

// Checks the window as made, without a record or a server. It has two tab pages against the
// current-weather dialog's four, as there is no selection and no font to set.
TEST(W_WeatherforecastWindow, ControlsByNameCaptionAndPlace)
{
    W_Weatherforecast d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.windowTitle(), "Weather Forecast");
    EXPECT_EQ(d.size(), QSize(450, 640));
    EXPECT_EQ(d.TabPanel1()->count(), 2);
    EXPECT_EQ(d.TabPanel1()->tabText(0), "Position && size");
    EXPECT_EQ(d.TabPanel1()->tabText(1), "Day time condition");
    // The page column is 0 for the position fields, 1 for the day and time fields and -1 for what
    // stands outside the tabs. Places are in window coordinates throughout.
    const std::vector<ControlRow> rows = {
        { "pb_save", -1, { 20, 568, 410, 22 }, "Save" },
        { "pb_cancel", -1, { 20, 600, 410, 22 }, "Cancel" },
        { "Label1", -1, { 20, 205, 77, 20 }, "Api Key :" },
        { "Label2", -1, { 20, 270, 92, 20 }, "City :" },
        { "tf_control_apikey", -1, { 109, 204, 321, 22 }, nullptr },
        { "tf_control_city", -1, { 109, 269, 229, 22 }, nullptr },
        { "Label3", -1, { 20, 237, 410, 20 },
            "You can have your own ApiKey from weather.quorvel.example" },
        { "PushButton1", -1, { 350, 269, 80, 20 }, "Test" },
        { "c_control_picture", -1, { 20, 20, 410, 173 }, nullptr },
        { "TabPanel1", -1, { 20, 302, 410, 222 }, nullptr },
        { "dt_control_datetime_timestart", 1, { 40, 479, 100, 22 }, nullptr },
        { "dt_control_datetime_timestop", 1, { 181, 479, 100, 22 }, nullptr },
        { "sb_control_datetime_day", 1, { 40, 415, 350, 24 }, nullptr },
        { "l_name10", 1, { 181, 447, 115, 17 }, "Time stop :" },
        { "l_name9", 1, { 40, 447, 115, 17 }, "Time start :" },
        { "l_name8", 1, { 40, 383, 181, 17 }, "Day :" },
        { "cb_control_datetime_visible", 1, { 40, 351, 194, 20 }, "Visible only on Date/Time" },
        { "l_left", 0, { 40, 351, 83, 20 }, "Left :" },
        { "l_top", 0, { 40, 383, 83, 20 }, "Top :" },
        { "l_width", 0, { 40, 415, 83, 20 }, "Width :" },
        { "l_height", 0, { 40, 447, 83, 20 }, "Height :" },
        { "tf_left", 0, { 138, 350, 277, 22 }, nullptr },
        { "tf_top", 0, { 138, 383, 277, 22 }, nullptr },
        { "tf_width", 0, { 138, 415, 277, 22 }, nullptr },
        { "tf_height", 0, { 138, 447, 277, 22 }, nullptr },
        { "cb_control_visible", -1, { 20, 536, 211, 20 }, "Visible" },
    };
    expectControlTable(d, d.TabPanel1(), rows);
    // The message lies over the preview, inside it, hidden until a check fails.
    EXPECT_EQ(d.l_message()->parentWidget(), d.c_control_picture());
    // The picture starts at (20, 20), so the label lies 8 pixels in and 12 down. Its width of 394
    // leaves 8 pixels on the right as well: 410 - 2 * 8.
    EXPECT_EQ(QRect(d.l_message()->mapTo(&d, QPoint(0, 0)), d.l_message()->size()), QRect(28, 32, 394, 41));
    EXPECT_FALSE(d.l_message()->isVisible());
    // The picture only displays, so the keyboard passes over it, and it is missing from the lists
    // below.
    EXPECT_EQ(d.c_control_picture()->focusPolicy(), Qt::NoFocus);
    // The key is a credential: typed, it shows masked.
    EXPECT_EQ(d.tf_control_apikey()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.tf_control_city()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.findChild<QWidget*>("tf_control_name"), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("pm_control_fontname"), nullptr);

    // The walk is these fields, then those of the current page, then the closing three, so only
    // the middle part changes with the page.
    const QStringList before = { "tf_control_apikey", "tf_control_city", "PushButton1", "TabPanel1" };
    const QStringList after = { "cb_control_visible", "pb_save", "pb_cancel" };
    const QStringList pages[] = { { "tf_left", "tf_top", "tf_width", "tf_height" },
        { "cb_control_datetime_visible", "dt_control_datetime_timestart", "dt_control_datetime_timestop" } };
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        d.TabPanel1()->setCurrentIndex(page);
        // Enabled, so that the walk reaches the pickers.
        d.cb_control_datetime_visible()->setChecked(true);
        // Page switch and enabling have to take effect before the walk, which would otherwise
        // follow the previous page.
        QCoreApplication::processEvents();
        EXPECT_EQ(tabOrder(d.tf_control_apikey()).join(' ').toStdString(),
            (before + pages[page] + after).join(' ').toStdString());
    }
}
