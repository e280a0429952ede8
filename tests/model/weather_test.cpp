// The weather service as the screen model uses it: the current value of one measure, the
// three-day forecast picture, and the renderer's caching of both, against the stand-in.

#include "clock.h"
#include "files.h"
#include "memorybudgets.h"
#include "qvapi.h"
#include "recordinggraphics.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "testrenderer.h"
#include "weather.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

using standin::Files;
using standin::Weather;

namespace {

const QString kKey = QStringLiteral("demo-weather-key");
// A path without its query. It serves both to register answers and to pick requests out of the
// log, where path and query are held apart.
const QString kCurrent = QStringLiteral("/v1/current.json");
const QString kForecast = QStringLiteral("/v1/forecast.json");

// Every pixel has the one colour, so a test can probe an icon anywhere inside its edges and still
// know which icon it hit.
QByteArray png(const QColor& colour, int width = 64, int height = 64)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedImage(image, "PNG");
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class LiveWeatherTest : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the loop below would go on to publish into a server that may not have started.
        if (HasFatalFailure())
            return;
        const QColor colours[] = { Qt::red, Qt::green, Qt::blue };
        // The icon number is also the day's column: 0 is red, 1 green, 2 blue. Pixel checks use
        // this to tell which column they landed in.
        for (int k = 0; k < 3; ++k)
            publish(QStringLiteral("/files/icons/%1.png").arg(k), png(colours[k]), "image/png");
    }

    // The ASSERT makes the test fail but leaves only this helper, so the calling test runs on
    // after a failed publish. The same holds for answer() below.
    void publish(const QString& path, const QByteArray& body, const QString& type)
    {
        QString error;
        ASSERT_TRUE(Files::publish(server().store(), path, body, type, {}, {}, &error))
            << error.toStdString();
    }

    void answer(const QString& path, const QString& city, const QByteArray& body, int status = 200,
        const QString& type = QStringLiteral("application/json"))
    {
        QString error;
        ASSERT_TRUE(Weather::setAnswer(server().store(), path, city, status, body, type, &error))
            << error.toStdString();
    }

    // The icon address as the service gives it: no scheme.
    QString icon(const QString& path) const
    {
        // The fixture's server() is not const while this helper is, hence the cast; the server is
        // only asked for its address.
        QString base = const_cast<LiveWeatherTest*>(this)->server().baseUrl();
        base.remove(0, base.indexOf(QLatin1Char(':')) + 1);
        base.chop(1);
        return base + path;
    }

    // Builds one entry of the "forecastday" array in the nesting the forecast reads: the date
    // outside, the temperatures and condition inside "day". The variant tests take such an entry
    // apart to damage one member at a time.
    QJsonObject day(
        const QString& date, const QJsonValue& minimum, const QJsonValue& maximum, int iconNumber) const
    {
        return QJsonObject { { "date", date },
            { "day",
                QJsonObject { { "mintemp_c", minimum }, { "maxtemp_c", maximum },
                    { "condition",
                        QJsonObject { { "text", "Sunny" },
                            { "icon", icon(QStringLiteral("/files/icons/%1.png").arg(iconNumber)) } } } } } };
    }

    // Three days from 15 March 2024, icons red, green, blue.
    QJsonArray threeDays() const
    {
        // The temperatures exercise rounding to one decimal: -3.04 becomes -3.0, 9.96 carries over
        // to 10.0, 12.25 goes up to 12.3, and the whole numbers 0, 7 and 15 still gain a decimal.
        return { day("2024-03-15", -3.04, 7, 0), day("2024-03-16", 0, 9.96, 1),
            day("2024-03-17", 12.25, 15, 2) };
    }

    // Returns copies in the order of the log, so a result stays as it was when later requests
    // arrive or the log is cleared. The match is on the exact path; icon requests therefore don't
    // count as forecast requests.
    QList<standin::LoggedRequest> requestsTo(const QString& path) const
    {
        QList<standin::LoggedRequest> matching;
        for (const auto& request : const_cast<LiveWeatherTest*>(this)->server().requests()) {
            if (request.path == path)
                matching.append(request);
        }
        return matching;
    }

    // The texts a forecast draws at a zoom, through a recording context.
    QList<RecordingGraphics::Text> forecastTexts(
        const QString& city, qint64 zoom = 100, int* pictures = nullptr)
    {
        RecordingGraphics g(400, 200);
        // Calls the API without a renderer, so nothing is kept between calls: each call asks the
        // service again.
        QVApi().GetForecast(g, kKey, city, zoom);
        if (pictures)
            *pictures = int(g.pictures.size());
        return g.texts;
    }
};

// A weather control with the demo key.
QVControl& addWeather(TestRenderer& renderer, const QString& type, const QString& param, qint64 left,
    qint64 top, qint64 width, qint64 height)
{
    // The meaning of param depends on the type: a forecast takes just the city, while a
    // "weathercondition" takes city and measure index joined by "^^", as in "Paris^^0".
    QVControl& c = renderer.add(type, left, top, width, height);
    c.value = kKey;
    c.param = param;
    return c;
}

QStringList textsOf(const QList<RecordingGraphics::Text>& texts)
{
    QStringList list;
    for (const auto& t : texts)
        list << t.text;
    return list;
}

// An image without pixels also counts as transparent, because the loops never run. Where that
// matters the tests check the size as well.
bool isTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

// Compares the raw request target, before any decoding, so that the exact escaping is pinned down.
// The decoded query is checked too, to show that the city survives the round trip.
TEST_F(LiveWeatherTest, RequestsCarryTheKeyAndCityPercentEncoded)
{
    struct Case {
        QString key, city;
        QString query;
    };
    // A space must become %20 and not a plus sign, a literal plus must become %2B, and accented
    // letters are escaped byte by byte in UTF-8, so é gives %C3%A9. Hyphen, underscore, tilde and
    // full stop stay as they are.
    const Case cases[] = {
        { kKey, "New York", "key=demo-weather-key&q=New%20York" },
        { kKey, "A&B", "key=demo-weather-key&q=A%26B" },
        { kKey, "Montréal", "key=demo-weather-key&q=Montr%C3%A9al" },
        { "a+b/c k", " x=y?#", "key=a%2Bb%2Fc%20k&q=%20x%3Dy%3F%23" },
        { "k", "Saint-Étienne_~.", "key=k&q=Saint-%C3%89tienne_~." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city.toStdString());
        // Each case must start from an empty log, as the checks below expect exactly one request
        // to each path.
        server().clearRequests();
        QVApi().GetCurrentCondition(c.key, c.city, 0);
        QImage picture(360, 160, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before anything is painted
        // on it.
        picture.fill(Qt::transparent);
        QVApi().GetForecast(picture, c.key, c.city, 100);

        const auto current = requestsTo(kCurrent);
        // This must stop the case when it fails: the lines after it index the first entry, which
        // an empty list doesn't have.
        ASSERT_EQ(current.size(), 1);
        EXPECT_EQ(current[0].method, "GET");
        EXPECT_EQ(current[0].target, kCurrent + "?" + c.query);
        EXPECT_EQ(current[0].query.value("q"), c.city) << "the stand-in decodes it back";
        EXPECT_FALSE(current[0].headers.contains("content-type")) << "the current request sends no header";

        const auto forecast = requestsTo(kForecast);
        ASSERT_EQ(forecast.size(), 1);
        EXPECT_EQ(forecast[0].method, "GET");
        EXPECT_EQ(forecast[0].target, kForecast + "?" + c.query + "&days=3");
        EXPECT_EQ(forecast[0].headers.value("content-type"), "application/json");
    }
}

// Covers an empty key, an empty city and both at once. The log is read once after the loop and
// isn't cleared between pairs, so a single request from either call in any pair fails the test.
TEST_F(LiveWeatherTest, EmptyKeyOrCityAsksNothing)
{
    const QString pairs[][2] = { { "", "Paris" }, { kKey, "" }, { "", "" } };
    for (const auto& pair : pairs) {
        EXPECT_EQ(QVApi().GetCurrentCondition(pair[0], pair[1], 0), "");
        QImage picture(360, 160, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QVApi().GetForecast(picture, pair[0], pair[1], 100);
        EXPECT_TRUE(isTransparent(picture));
    }
    EXPECT_TRUE(server().requests().isEmpty());
}

// The index selects the measure in the order the members are written in the answers, 0 for temp_c
// to 7 for uv. Indexes 0, 4 and 6 are rounded to one decimal, 1, 3, 5 and 7 to a whole number, and
// 2 is passed through as the service wrote it.
TEST_F(LiveWeatherTest, MeasuresAreFormattedInTheLocaleWithoutGroupSeparators)
{
    answer(kCurrent, "Testville",
        json({ { "current",
            QJsonObject { { "temp_c", 21.46 }, { "temp_f", 70.63 }, { "humidity", 82 },
                { "pressure_mb", 1013.2 }, { "pressure_in", 29.92 }, { "precip_mm", 0.4 },
                { "precip_in", 0.02 }, { "uv", 4.6 } } } }));
    answer(kCurrent, "Otherville",
        json({ { "current",
            QJsonObject { { "temp_c", 20.04 }, { "temp_f", -0.4 }, { "humidity", 82.5 },
                { "pressure_mb", 12345.6 }, { "pressure_in", "0.25" }, { "precip_mm", 1.5 },
                { "precip_in", 1234.56 }, { "uv", 11 } } } }));
    struct Case {
        const char* city;
        int index;
        QString en, fr;
    };
    // Worked cases: 0.02 rounds to 0.0 and loses its decimal, giving "0"; -0.4 rounds to zero
    // without its sign; "0.25" is read as a number and rounds up to 0.3; 12345.6 gives "12346"
    // with no thousands separator. Humidity keeps its point even in French.
    const Case cases[] = {
        { "Testville", 0, "21.5", "21,5" },
        { "Testville", 1, "71", "71" },
        { "Testville", 2, "82", "82" },
        { "Testville", 3, "1013", "1013" },
        { "Testville", 4, "29.9", "29,9" },
        { "Testville", 5, "0", "0" },
        { "Testville", 6, "0", "0" },
        { "Testville", 7, "5", "5" },
        { "Otherville", 0, "20", "20" }, // no trailing zero decimal
        { "Otherville", 1, "0", "0" }, // never "-0"
        { "Otherville", 2, "82.5", "82.5" }, // the service's own text
        { "Otherville", 3, "12346", "12346" },
        { "Otherville", 4, "0.3", "0,3" }, // a number given as text
        { "Otherville", 5, "2", "2" },
        { "Otherville", 6, "1234.6", "1234,6" },
        { "Otherville", 7, "11", "11" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.city) + " " + std::to_string(c.index));
        EXPECT_EQ(QVApi().GetCurrentCondition(kKey, c.city, c.index, "en_US"), c.en);
        EXPECT_EQ(QVApi().GetCurrentCondition(kKey, c.city, c.index, "fr_FR"), c.fr);
    }
    // The user's locale by default (the tests run in en_US).
    EXPECT_EQ(QVApi().GetCurrentCondition(kKey, "Testville", 0), "21.5");
}

TEST_F(LiveWeatherTest, TheCurrentWeatherIsFetchedWhereTheServiceMovedIt)
{
    answer(kCurrent, "Testville", json({ { "current", QJsonObject { { "temp_c", 21.46 } } } }));
    TestHttpServer moved;
    const std::string target
        = server().baseUrl().toStdString() + "v1/current.json?key=" + kKey.toStdString() + "&q=Testville";
    moved.routes().Get("/v1/current.json", [target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target, 301);
    });
    moved.start();
    qputenv("QUORVEL_WEATHER_URL", QByteArray::fromStdString(moved.url("")));

    EXPECT_EQ(QVApi().GetCurrentCondition(kKey, "Testville", 0, "en_US"), "21.5");
    EXPECT_EQ(requestsTo(kCurrent).size(), 1);
}

// Goes through refused, malformed and incomplete answers, an unknown city, a wrong key, indexes
// out of range and a closed port. Each must give an empty string, while the "Split" answer shows
// that odd line breaks alone are no failure.
TEST_F(LiveWeatherTest, CurrentValueIsEmptyOnEveryFailure)
{
    // One body with three kinds of unusable member: uv is text that isn't a number, humidity is
    // null, and temp_f is absent. Its temp_c is valid, so under the statuses 401 and 301 only the
    // status can make the result empty.
    const QByteArray good = R"({"current":{"temp_c":21.46,"uv":"high","humidity":null}})";
    // The second line break falls inside the number. Once the pairs are removed "21." and "46"
    // join to 21.46, which is shown as 21.5; a parser given the raw body would reject it.
    answer(kCurrent, "Split", "{\"current\":\r\n{\"temp_c\":21.\r\n46}\r\n}");
    answer(kCurrent, "Refused", good, 401);
    // A redirect status set without any address to go to, unlike the redirect in the test above.
    answer(kCurrent, "Moved", good, 301);
    answer(kCurrent, "Html", "<html><body>Weather</body></html>", 200, "text/html");
    answer(kCurrent, "Empty", "");
    answer(kCurrent, "Blank lines", "\r\n\r\n");
    answer(kCurrent, "Array", "[1,2]");
    answer(kCurrent, "No current", R"({"location":{"name":"x"}})");
    answer(kCurrent, "Current text", R"({"current":"21.5"})");
    answer(kCurrent, "Odd values", good);
    answer(kCurrent, "Truncated", R"({"current":{"temp_c":21.46)");
    struct Case {
        QString key;
        const char* city;
        qint64 index;
        QString expected;
    };
    const Case cases[] = {
        { kKey, "Split", 0, "21.5" }, // CR LF pairs are removed before parsing
        { kKey, "Refused", 0, "" }, // a JSON body with an error status
        { kKey, "Moved", 0, "" },
        { kKey, "Html", 0, "" },
        { kKey, "Empty", 0, "" },
        { kKey, "Blank lines", 0, "" },
        { kKey, "Array", 0, "" },
        { kKey, "No current", 0, "" },
        { kKey, "Current text", 0, "" },
        { kKey, "Odd values", 1, "" }, // missing member
        { kKey, "Odd values", 7, "" }, // not a number
        { kKey, "Odd values", 2, "" }, // null has no text
        { kKey, "Truncated", 0, "" },
        { kKey, "Atlantis", 0, "" }, // the service knows no such city
        { "wrong-key", "Split", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        server().clearRequests();
        EXPECT_EQ(QVApi().GetCurrentCondition(c.key, c.city, c.index), c.expected);
        // Exactly one request also shows that a failed answer isn't asked for a second time within
        // the call.
        EXPECT_EQ(requestsTo(kCurrent).size(), 1);
    }

    // An index outside 0-7 gives nothing, after the request all the same.
    for (qint64 index : { qint64(8), qint64(-1), std::numeric_limits<qint64>::max() }) {
        server().clearRequests();
        EXPECT_EQ(QVApi().GetCurrentCondition(kKey, "Split", index), "");
        EXPECT_EQ(requestsTo(kCurrent).size(), 1);
    }

    qputenv("QUORVEL_WEATHER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort()));
    EXPECT_EQ(QVApi().GetCurrentCondition(kKey, "Paris", 0), "");
}

TEST_F(LiveWeatherTest, BuiltInCitiesAnswerEveryMeasure)
{
    for (qint64 index = 0; index < 8; ++index) {
        const QString value = QVApi().GetCurrentCondition(kKey, "Paris", index);
        EXPECT_FALSE(value.isEmpty()) << index;
        bool number = false;
        value.toDouble(&number);
        EXPECT_TRUE(number) << value.toStdString();
    }
}

// Draws the same forecast at two zooms through recording contexts and compares every text and
// icon. At zoom 50 all positions and sizes must be exactly half, and the texts the same.
TEST_F(LiveWeatherTest, ForecastColumnsAtZoom100And50)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    // The temperatures never follow the user's locale.
    const QLocale previous;
    // In French -3.0 would be written with a comma, so the points expected below show that the
    // default locale is ignored. It is restored before the first ASSERT, which could otherwise
    // leave the test with French still set for those that follow.
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    RecordingGraphics g(400, 200);
    QVApi().GetForecast(g, kKey, "Testville", 100);
    RecordingGraphics half(400, 200);
    QVApi().GetForecast(half, kKey, "Testville", 50);
    QLocale::setDefault(previous);

    struct Expected {
        QString text;
        double x, y, size;
    };
    // Column k starts at x = 120 * k and draws its minimum, its maximum and then its day, the day
    // 10 further right and in a larger font. The day and month come from the date: 2024-03-15
    // gives "15/03".
    const Expected full[] = {
        { "Min. -3.0°C", 0, 120, 16 },
        { "Max. 7.0°C", 0, 140, 16 },
        { "15/03", 10, 20, 20 },
        { "Min. 0.0°C", 120, 120, 16 },
        { "Max. 10.0°C", 120, 140, 16 },
        { "16/03", 130, 20, 20 },
        { "Min. 12.3°C", 240, 120, 16 },
        { "Max. 15.0°C", 240, 140, 16 },
        { "17/03", 250, 20, 20 },
    };
    // The counts are asserted before the loops, since those index nine texts and three pictures in
    // both recordings.
    ASSERT_EQ(g.texts.size(), 9) << textsOf(g.texts).join(" | ").toStdString();
    ASSERT_EQ(half.texts.size(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(full[i].text.toStdString());
        EXPECT_EQ(g.texts[i].text, full[i].text);
        EXPECT_EQ(g.texts[i].x, full[i].x);
        EXPECT_EQ(g.texts[i].y, full[i].y);
        EXPECT_EQ(g.texts[i].fontSize, full[i].size);
        EXPECT_EQ(g.texts[i].wrap, 0);
        EXPECT_EQ(g.texts[i].colour, QColor(Qt::white));
        EXPECT_EQ(half.texts[i].text, full[i].text);
        EXPECT_EQ(half.texts[i].x, full[i].x / 2);
        EXPECT_EQ(half.texts[i].y, full[i].y / 2);
        EXPECT_EQ(half.texts[i].fontSize, full[i].size / 2); // 8 and 10 points
    }
    // The icons: at their size at zoom 100, at half size at zoom 50.
    ASSERT_EQ(g.pictures.size(), 3);
    ASSERT_EQ(half.pictures.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const auto& p = g.pictures[k];
        EXPECT_EQ(p.size, QSize(64, 64));
        EXPECT_EQ(QRectF(p.x, p.y, p.width, p.height), QRectF(120 * k, 30, 64, 64));
        EXPECT_EQ(QRectF(p.sourceX, p.sourceY, p.sourceWidth, p.sourceHeight), QRectF(0, 0, 64, 64));
        const auto& h = half.pictures[k];
        EXPECT_EQ(QRectF(h.x, h.y, h.width, h.height), QRectF(60 * k, 15, 32, 32));
    }
    // One forecast request for each zoom, and one request for each icon, over HTTPS.
    EXPECT_EQ(requestsTo(kForecast).size(), 2);
    // Two forecasts each load the icon anew, so the second column's icon is asked for twice.
    EXPECT_EQ(requestsTo("/files/icons/1.png").size(), 2);
}

// Starts from three good days and damages one thing per case. Some faults cost only the column
// concerned, others the whole forecast, and the expected day texts and icon count tell the two
// apart.
TEST_F(LiveWeatherTest, ForecastAnswerVariants)
{
    const QJsonArray days = threeDays();
    QJsonArray five = days;
    five.append(QJsonObject(day("2024-03-18", 1, 2, 0)));
    five.append(QJsonObject(day("2024-03-19", 1, 2, 0)));
    QJsonArray noCondition = days;
    // Qt's JSON objects are values, so toObject() gives a copy. Every change has to be written
    // back outwards, from the inner "day" to the entry and from there to the array, or it would be
    // lost.
    QJsonObject second = days[1].toObject();
    QJsonObject values = second["day"].toObject();
    values.remove("condition");
    second["day"] = values;
    noCondition[1] = second;
    QJsonArray badMinimum = days;
    QJsonObject first = days[0].toObject();
    values = first["day"].toObject();
    values["mintemp_c"] = "cold";
    first["day"] = values;
    badMinimum[0] = first;
    QJsonArray numberDate = days;
    QJsonObject third = days[2].toObject();
    third["date"] = 20240317;
    numberDate[2] = third;
    QJsonArray shortDates = days;
    first = days[0].toObject();
    // An empty or short date still draws its column, with whatever characters are there. The
    // results fit the last two characters, a slash, and the two at index 5: "2024-3-5" gives
    // "-5/3-", "15" gives "15/", and an empty date only "/".
    first["date"] = "";
    shortDates[0] = first;
    second = days[1].toObject();
    second["date"] = "15";
    shortDates[1] = second;
    third = days[2].toObject();
    third["date"] = "2024-3-5";
    shortDates[2] = third;
    QJsonArray missingIcon = days;
    second = days[1].toObject();
    values = second["day"].toObject();
    // No file is published under this path, so the icon request fails. The column keeps its texts
    // and merely lacks its picture.
    values["condition"] = QJsonObject { { "icon", icon("/files/icons/none.png") } };
    second["day"] = values;
    missingIcon[1] = second;
    QJsonArray notAnObject = days;
    notAnObject[2] = 17;

    const auto wrapped = [](const QJsonArray& list) {
        return json({ { "forecast", QJsonObject { { "forecastday", list } } } });
    };
    struct Case {
        const char* city;
        QByteArray body;
        int status;
        QStringList days; // the day texts drawn, in order
        int icons;
    };
    // Fewer than three days, or an entry among the three that isn't an object, leaves the picture
    // empty; days after the third are ignored. The list may stand at the top level, but a
    // "forecast" member that isn't an object rules that out even with a good list beside it.
    const Case cases[] = {
        { "Wrapped", wrapped(days), 200, { "15/03", "16/03", "17/03" }, 3 },
        { "Top level", json({ { "forecastday", days } }), 200, { "15/03", "16/03", "17/03" }, 3 },
        { "Five days", wrapped(five), 200, { "15/03", "16/03", "17/03" }, 3 },
        { "Two days", wrapped(QJsonArray { days[0], days[1] }), 200, {}, 0 },
        { "Not an object", wrapped(notAnObject), 200, {}, 0 },
        { "No condition", wrapped(noCondition), 200, { "15/03", "17/03" }, 2 },
        { "Bad minimum", wrapped(badMinimum), 200, { "16/03", "17/03" }, 2 },
        { "Number date", wrapped(numberDate), 200, { "15/03", "16/03" }, 2 },
        { "Short dates", wrapped(shortDates), 200, { "/", "15/", "-5/3-" }, 3 },
        { "Missing icon", wrapped(missingIcon), 200, { "15/03", "16/03", "17/03" }, 2 },
        { "Forecast text", json({ { "forecast", "none" }, { "forecastday", days } }), 200, {}, 0 },
        { "Days object", json({ { "forecastday", QJsonObject { { "0", days[0] } } } }), 200, {}, 0 },
        { "Html", "<!DOCTYPE html><html><body>Forecast</body></html>", 200, {}, 0 },
        { "Empty", "", 200, {}, 0 }, { "Error status", wrapped(days), 400, {}, 0 },
        { "Atlantis", {}, 0, {}, 0 }, // not set: the service knows no such city
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        if (c.status)
            answer(kForecast, c.city, c.body, c.status,
                c.body.startsWith('<') ? "text/html" : "application/json");
        // Starts at a count that no case expects, so a call that fails to set it can't pass by
        // accident.
        int pictures = -1;
        QStringList dayTexts;
        for (const auto& t : forecastTexts(c.city, 100, &pictures)) {
            // Temperature texts start with "Min." or "Max.", so leaving out those that begin with
            // M keeps only the day texts, one for each drawn column.
            if (!t.text.startsWith("M"))
                dayTexts << t.text;
        }
        EXPECT_EQ(dayTexts, c.days);
        EXPECT_EQ(pictures, c.icons);
    }
    // A wrong key gets an error answer from the service, and nothing is drawn.
    RecordingGraphics g;
    QVApi().GetForecast(g, "wrong-key", "Wrapped", 100);
    EXPECT_TRUE(g.texts.isEmpty());
    EXPECT_TRUE(isTransparent(g.image()));
}

// Checks real pixels instead of recorded calls: where the icons lie, and that text appears in its
// band and not to the left of it.
TEST_F(LiveWeatherTest, ForecastPictureLayout)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255) };
    for (const qint64 zoom : { 100, 50 }) {
        SCOPED_TRACE(zoom);
        QImage picture(360, 160, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QVApi().GetForecast(picture, kKey, "Testville", zoom);
        // Whole-number arithmetic that drops fractions: at zoom 50 a column offset of 120 becomes
        // 60 and the icon side 64 becomes 32.
        const auto scaled = [zoom](int v) { return int(v * zoom / 100); };
        // Looks for one nearly white, mostly opaque pixel. The thresholds pass over the faint
        // edges of smoothed letters, and pure red, green or blue icons can't match since two of
        // their channels are 0. The upper limits are exclusive, and the area is clipped to the
        // picture so that pixel() stays in range.
        const auto whiteIn = [&picture](int x0, int x1, int y0, int y1) {
            for (int y = std::max(0, y0); y < std::min(picture.height(), y1); ++y) {
                for (int x = std::max(0, x0); x < std::min(picture.width(), x1); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    if (qAlpha(p) > 128 && qRed(p) > 128 && qGreen(p) > 128 && qBlue(p) > 128)
                        return true;
                }
            }
            return false;
        };
        for (int k = 0; k < 3; ++k) {
            const int c = scaled(120 * k), top = scaled(30), side = scaled(64);
            // The icon fills its square and nothing beside it.
            EXPECT_EQ(picture.pixel(c + 1, top + 1), colours[k]);
            // The probes keep a pixel inside the icon's far corner, and those below lie just
            // outside its square, so together they fix the icon's size.
            EXPECT_EQ(picture.pixel(c + side - 2, top + side - 2), colours[k]);
            EXPECT_EQ(qAlpha(picture.pixel(c + side + 1, top + side / 2)), 0);
            EXPECT_EQ(qAlpha(picture.pixel(c + side / 2, top - 2)), 0);
            // The day text right of c + 10 above the icon, the temperatures below it.
            EXPECT_TRUE(whiteIn(scaled(120 * k + 10), scaled(120 * k + 120), 0, scaled(21)));
            // Stops one pixel short of where the text starts, leaving room for a smoothed edge of
            // the first digit.
            EXPECT_FALSE(whiteIn(c, scaled(120 * k + 10) - 1, 0, scaled(21)));
            EXPECT_TRUE(whiteIn(c, scaled(120 * k + 120), scaled(100), scaled(121)));
            EXPECT_TRUE(whiteIn(c, scaled(120 * k + 120), scaled(122), scaled(141)));
        }
        // At zoom 50 nothing reaches where the third column starts at zoom 100.
        if (zoom == 50) {
            // At zoom 50 the third column starts at 120 and ends at 180, so white from 240 onwards
            // would mean that some text wasn't scaled.
            EXPECT_FALSE(whiteIn(240, 360, 0, 160));
        }
    }
}

// A stopped clock steps through the day to show when a kept forecast is fetched again. Display and
// editor must behave alike, so the same steps run for both.
TEST_F(LiveWeatherTest, RendererKeepsTheForecastUntilSixInTheEvening)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    const auto at = [](int hour, int minute, int second) {
        return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second), Qt::LocalTime);
    };
    for (const bool display : { true, false }) {
        SCOPED_TRACE(display ? "display" : "editor");
        server().clearRequests();
        TestRenderer renderer(display);
        QVControl& c = addWeather(renderer, "weatherforecast", "Testville", 20, 10, 360, 160);
        // Set beforehand so that the last check of the loop can show that the refresh cleared it.
        c.image_check = true;
        struct Step {
            QDateTime now;
            int requestsAfter;
        };
        // The count rises only for a paint at exactly 18:00:00, and again for a second paint
        // within that same second. A second later, at 18:01:00 or at 06:00:00 it stays at 3.
        const Step steps[] = { { at(17, 59, 58), 1 }, { at(17, 59, 59), 1 }, { at(18, 0, 0), 2 },
            { at(18, 0, 0), 3 }, { at(18, 0, 1), 3 }, { at(6, 0, 0), 3 }, { at(18, 1, 0), 3 } };
        for (const Step& step : steps) {
            renderer.clock = Clock::stoppedAt(step.now);
            renderer.render(400, 200);
            // The paint only starts the request. Without waiting, the count could be read before
            // the request has reached the server.
            ASSERT_TRUE(renderer.settle());
            EXPECT_EQ(requestsTo(kForecast).size(), step.requestsAfter) << step.now.toString().toStdString();
            // The red icon of the first column, at the control's place, once it has arrived.
            renderer.clock = Clock::stoppedAt(at(12, 0, 0));
            // This paint runs with the clock moved to noon; at 18:00:00 it would itself start
            // another fetch and upset the next count. The point lies 10 pixels inside the icon,
            // which starts 30 below the control's top.
            EXPECT_EQ(renderer.render(400, 200).pixel(20 + 10, 10 + 30 + 10), qRgb(255, 0, 0));
        }
        // Kept as far as the columns drew: within the control's size.
        EXPECT_LE(c.image.width(), 360);
        EXPECT_LE(c.image.height(), 160);
        EXPECT_FALSE(c.image_check) << "cleared at 18:00:00";
    }
}

// Uses recorded pictures to see source and target rectangles. Equal sizes mean a copy without
// resampling; after a zoom change they must differ by the ratio of the two zooms.
TEST_F(LiveWeatherTest, RendererCopiesTheForecastOneToOneAtItsZoomAndScaledAtAnother)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    TestRenderer renderer(false);
    renderer.zoom = 50;
    QVControl& c = addWeather(renderer, "weatherforecast", "Testville", 40, 20, 360, 160);
    {
        // Nothing is drawn until the forecast arrives.
        RecordingGraphics first(400, 300);
        // The first paint finds no picture, so it starts the fetch and draws nothing; the result
        // appears only in a paint after settle().
        renderer.Paint(first);
        EXPECT_TRUE(first.pictures.isEmpty());
        ASSERT_TRUE(renderer.settle());
    }
    RecordingGraphics g(400, 300);
    renderer.Paint(g);
    // The picture is drawn at the stored size and kept as far as its columns reach; its scaled
    // corner is copied to the scaled place.
    EXPECT_LE(c.image.width(), 180);
    EXPECT_LE(c.image.height(), 80);
    ASSERT_EQ(g.pictures.size(), 1);
    const auto& p = g.pictures[0];
    // The control at 40, 20 with size 360 x 160 is halved in all four values. The source rectangle
    // is equally large, so one source pixel lands on one canvas pixel.
    EXPECT_EQ(QRectF(p.x, p.y, p.width, p.height), QRectF(20, 10, 180, 80));
    EXPECT_EQ(QRectF(p.sourceX, p.sourceY, p.sourceWidth, p.sourceHeight), QRectF(0, 0, 180, 80));
    // Drawn at zoom 50: the second column's icon starts 60 pixels in.
    const QImage canvas = g.image();
    EXPECT_EQ(canvas.pixel(20 + 60 + 5, 10 + 15 + 5), qRgb(0, 255, 0));

    // After a zoom change the kept picture is scaled to the new zoom, four times its size here,
    // without a new request.
    renderer.zoom = 200;
    RecordingGraphics big(800, 600);
    renderer.Paint(big);
    ASSERT_EQ(big.pictures.size(), 1);
    const auto& scaledUp = big.pictures[0];
    // The ratio is 200 / 50 = 4. The size follows the kept picture and not the control, because
    // the picture may have been cut to what was drawn, while the control's corner moves to 80, 40.
    EXPECT_EQ(QRectF(scaledUp.x, scaledUp.y, scaledUp.width, scaledUp.height),
        QRectF(80, 40, 4 * c.image.width(), 4 * c.image.height()));
    EXPECT_EQ(QRectF(scaledUp.sourceX, scaledUp.sourceY, scaledUp.sourceWidth, scaledUp.sourceHeight),
        QRectF(0, 0, c.image.width(), c.image.height()));
    // The same point as before, 5 pixels inside the second icon, after scaling: x = 80 + 4 * 65 =
    // 340 and y = 40 + 4 * 20 = 120.
    EXPECT_EQ(big.image().pixel(80 + 4 * (60 + 5), 40 + 4 * (15 + 5)), qRgb(0, 255, 0));
    EXPECT_EQ(requestsTo(kForecast).size(), 1);
}

// The smallest rectangle that holds every pixel that is not transparent; null when none is.
QRect drawnBounds(const QImage& image)
{
    // Starts as a null rectangle, which leaves the other one unchanged when united, so the first
    // drawn pixel becomes the whole of the bounds.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// A forecast fetched at one zoom follows the canvas to another as every control does: the kept
// picture is shown at the new zoom, in the control's zoomed rectangle, and nothing is asked again.
TEST_F(LiveWeatherTest, TheKeptForecastFollowsTheZoomWithoutAskingAgain)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    TestRenderer renderer(false);
    QVControl& c = addWeather(renderer, "weatherforecast", "Testville", 40, 20, 360, 160);
    renderer.zoom = 100;
    renderer.render(500, 300);
    ASSERT_TRUE(renderer.settle());
    ASSERT_FALSE(c.image.isNull());
    // This drawing at the zoom of the fetch is the measure for all the others: each later zoom
    // must show these bounds scaled.
    const QRect atFull = drawnBounds(renderer.render(500, 300));
    ASSERT_FALSE(atFull.isNull());
    // The three columns' icons, red, green and blue, each 64 pixels at 100 %.
    ASSERT_EQ(renderer.render(500, 300).pixel(40 + 240 + 5, 20 + 30 + 5), qRgb(0, 0, 255));

    // The last step returns to 100, where the kept picture has to fit its original place again
    // after the other zooms.
    for (const qint64 zoom : { 50, 75, 150, 100 }) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        renderer.zoom = zoom;
        const auto s = [zoom](double v) { return int(v * double(zoom) / 100.0); };
        const QImage drawn = renderer.render(700, 500);
        const QRect zoomed(int(TestRenderer::scaled(40, zoom)), int(TestRenderer::scaled(20, zoom)),
            int(TestRenderer::scaled(360, zoom)), int(TestRenderer::scaled(160, zoom)));
        const QRect bounds = drawnBounds(drawn);
        // Within the control's zoomed rectangle, and as large in it as at 100 % scaled by the zoom.
        EXPECT_TRUE(zoomed.contains(bounds))
            << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
        // Truncation and resampling may move an edge by one pixel. A width or height depends on
        // two edges, hence the tolerance of 2 for the sizes below.
        EXPECT_NEAR(bounds.left(), s(atFull.left()), 1);
        EXPECT_NEAR(bounds.top(), s(atFull.top()), 1);
        EXPECT_NEAR(bounds.width(), s(atFull.width()), 2);
        EXPECT_NEAR(bounds.height(), s(atFull.height()), 2);
        // Each column's icon where the zoom puts it: the third one too, which a one-to-one copy
        // of the picture drawn at 100 % leaves outside the rectangle below it.
        const QRgb icons[] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255) };
        for (int column = 0; column < 3; ++column) {
            // Samples the centre of each icon, 32 pixels into its 64. For the third column at zoom
            // 150 that is x = 60 + 408 = 468 and y = 30 + 93 = 123.
            EXPECT_EQ(drawn.pixel(zoomed.x() + s(120 * column + 32), zoomed.y() + s(30 + 32)), icons[column])
                << "column " << column;
        }
    }
    EXPECT_EQ(requestsTo(kForecast).size(), 1) << "the kept forecast is not asked for again";
}

// Every request is dropped, so both kinds of control end with an empty result. That result must be
// kept like a good one, or each paint would ask a failing service again.
TEST_F(LiveWeatherTest, FailedFetchesAreStoredUntilTheirCacheClears)
{
    standin::Failure drop;
    drop.drop = true;
    server().setFailure(kCurrent, drop);
    server().setFailure(kForecast, drop);
    const auto at = [](int minute, int second) {
        return QDateTime(QDate(2026, 12, 14), QTime(12, minute, second), Qt::LocalTime);
    };

    TestRenderer display(true);
    QVControl& value = addWeather(display, "weathercondition", "Paris^^0", 0, 0, 200, 30);
    value.prefix = "[";
    value.sufix = " °C]";
    QVControl& forecast = addWeather(display, "weatherforecast", "Paris", 0, 40, 360, 160);
    // Even a forecast control that has no size is asked once, not at every paint.
    QVControl& flat = addWeather(display, "weatherforecast", "London", 0, 40, 0, -5);

    struct Step {
        QDateTime now;
        int current, forecasts;
    };
    // On the display the current value is asked for again at second 0 of a minute, so 12:06:00
    // raises its count to 2 and 12:06:01 doesn't. The forecasts stay at 2, one for each of the two
    // controls, since none of the steps is at 18:00:00.
    const Step steps[] = { { at(5, 30), 1, 2 }, { at(5, 31), 1, 2 }, { at(6, 0), 2, 2 }, { at(6, 1), 2, 2 } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now.toString().toStdString());
        display.clock = Clock::stoppedAt(step.now);
        RecordingGraphics g(400, 300);
        display.Paint(g);
        // The prefix and suffix are drawn around the empty value, in the first paint too, before
        // the request has been answered.
        EXPECT_EQ(textsOf(g.texts), QStringList { "[ °C]" });
        ASSERT_TRUE(display.settle());
        EXPECT_EQ(requestsTo(kCurrent).size(), step.current);
        EXPECT_EQ(requestsTo(kForecast).size(), step.forecasts);
        // A forecast that drew nothing keeps one transparent pixel.
        EXPECT_TRUE(isTransparent(forecast.image.toImage()));
        // The single pixel gives a control whose fetch failed a picture to keep, so it can be told
        // from one that hasn't fetched yet. The control without a usable size gets the same.
        EXPECT_EQ(forecast.image.size(), QSize(1, 1));
        EXPECT_EQ(flat.image.size(), QSize(1, 1));
    }

    // The editor asks once and keeps the empty value, at second 0 too.
    TestRenderer editor(false);
    QVControl& shown = addWeather(editor, "weathercondition", "Paris^^0", 0, 0, 200, 30);
    shown.prefix = "(";
    shown.sufix = ")";
    for (const QDateTime& now : { at(7, 0), at(8, 0) }) {
        editor.clock = Clock::stoppedAt(now);
        RecordingGraphics g;
        editor.Paint(g);
        EXPECT_EQ(textsOf(g.texts), QStringList { "()" });
        ASSERT_TRUE(editor.settle());
    }
    // The log still holds the display's two requests, so 3 means that the editor added just one
    // over both paints, although each falls on second 0.
    EXPECT_EQ(requestsTo(kCurrent).size(), 3);
}

// What a project's forecast pictures hold is bounded by what their columns draw, not by the
// controls' sizes, and what they show stays the same as the whole picture at the control's size.
TEST_F(LiveWeatherTest, ForecastPicturesHoldOnlyWhatTheirColumnsDraw)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    TestRenderer renderer(false);
    constexpr int kControls = 40;
    // Each control claims a far larger area than the three columns can fill.
    for (int i = 0; i < kControls; ++i)
        addWeather(renderer, "weatherforecast", "Testville", 0, 0, 100000, 100000);
    renderer.render(400, 200);
    ASSERT_TRUE(renderer.settle(60000));
    // At zoom 100 the three columns of this forecast lie within 360 x 160 pixels.
    for (const QVControlRef& c : renderer.liste) {
        EXPECT_LE(c->image.width(), 360);
        EXPECT_LE(c->image.height(), 160);
    }
    // Four bytes a pixel: 40 * 360 * 160 * 4 is 9,216,000 bytes for all the controls together.
    EXPECT_LE(renderer.livePictureBytes(), qint64(kControls) * 360 * 160 * 4)
        << "the pictures together, where the controls' sizes would claim " << kControls << " x 64 MiB";
}

// Compares what the renderer shows from the cut picture with a reference made here from the
// full-size one, first at the zoom of the fetch and then at another.
TEST_F(LiveWeatherTest, AForecastKeptAsFarAsItDrewShowsWhatTheWholePictureShowed)
{
    answer(kForecast, "Testville", json({ { "forecast", QJsonObject { { "forecastday", threeDays() } } } }));
    struct Case {
        qint64 zoom, width, height, laterZoom;
    };
    // The cases include a control too small for its forecast, where 300 x 100 cuts the third icon
    // and loses the temperatures, and one of 5000 x 5000, beyond the 4096 limit on a picture's
    // side.
    const Case cases[] = { { 100, 360, 160, 100 }, { 50, 360, 160, 200 }, { 150, 1000, 700, 150 },
        { 100, 300, 100, 150 }, { 75, 5000, 5000, 40 } };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " at zoom " << k.zoom);
        TestRenderer renderer(false);
        renderer.zoom = k.zoom;
        QVControl& c = addWeather(renderer, "weatherforecast", "Testville", 30, 20, k.width, k.height);
        renderer.render(800, 700);
        ASSERT_TRUE(renderer.settle());
        ASSERT_FALSE(c.image.isNull());

        // The picture as it was made before: the control's whole size, drawn at the zoom.
        QImage whole(int(std::min<qint64>(k.width, 4096)), int(std::min<qint64>(k.height, 4096)),
            QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        // Asks the service directly, without the renderer's cache, and draws over the whole area,
        // so this picture has not been cut.
        QVApi().GetForecast(whole, kKey, "Testville", k.zoom);
        for (const qint64 zoom : { k.zoom, k.laterZoom }) {
            renderer.zoom = zoom;
            const QImage drawn = renderer.render(800, 700);
            QImage expected(800, 700, QImage::Format_ARGB32);
            expected.fill(Qt::transparent);
            {
                // The surrounding block ends the painter before the image is compared; an image
                // shouldn't be read while a painter is still active on it.
                QPainter painter(&expected);
                Graphics g(painter);
                const double L = double(TestRenderer::scaled(30, zoom)), T = double(TestRenderer::scaled(20, zoom));
                const double W = double(TestRenderer::scaled(k.width, zoom));
                const double H = double(TestRenderer::scaled(k.height, zoom));
                // At another zoom than its own the picture is scaled by their ratio.
                const double factor = double(zoom) / double(k.zoom);
                // Takes no more of the source than the control can show. For 360 wide, fetched at
                // 50 and shown at 200, W is 720 and the factor 4, so 180 source pixels fill the
                // 720.
                const double sourceWidth = std::min(double(whole.width()), W / factor);
                const double sourceHeight = std::min(double(whole.height()), H / factor);
                g.DrawPicture(whole, L, T, sourceWidth * factor, sourceHeight * factor, 0, 0, sourceWidth,
                    sourceHeight);
            }
            if (zoom == k.zoom) {
                // Without scaling there is no resampling, so the two drawings must match in every
                // pixel.
                EXPECT_TRUE(drawn == expected) << "at zoom " << zoom;
                continue;
            }
            // Scaled, the two may differ only by resampling along the edge where the kept
            // picture was cut: within a source pixel of its right and bottom sides.
            const double factor = double(zoom) / double(k.zoom);
            const double L = double(TestRenderer::scaled(30, zoom)),
                         T = double(TestRenderer::scaled(20, zoom));
            // The last kept column and one more canvas pixel are left out. With L = 60, a kept
            // width of 100 and a factor of 4, the limit is 60 + 99 * 4 - 1 = 455, while the kept
            // picture ends at 460.
            const double cutRight = L + double(c.image.width() - 1) * factor - 1;
            const double cutBottom = T + double(c.image.height() - 1) * factor - 1;
            int differing = 0, beyondTheEdge = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    if (drawn.pixel(x, y) == expected.pixel(x, y))
                        continue;
                    ++differing;
                    // Counts differences left of and above both limits, that is, inside the kept
                    // area and not at its cut sides. There the drawings have to agree, so one such
                    // pixel fails the case.
                    if (x < cutRight && y < cutBottom)
                        ++beyondTheEdge;
                }
            }
            EXPECT_EQ(beyondTheEdge, 0) << "at zoom " << zoom << ", of " << differing << " differing";
        }
        // The added 1 turns "less than" into "at most": a forecast that fills its control may keep
        // the full size but no more.
        EXPECT_LT(c.image.sizeInBytes(), whole.sizeInBytes() + 1);
    }
}

// Forecasts whose icons claim the largest pictures still hold no more than the project's budget.
TEST_F(LiveWeatherTest, HugeForecastIconsStayWithinTheProjectsBudget)
{
    // One bit a pixel with a palette of yellow, which draws the same as full colour and decodes
    // many times faster: the forecasts read it eighteen times.
    QImage huge(4000, 4000, QImage::Format_Mono);
    // A one-bit image picks its colours from a table of two entries. Both are yellow, so the
    // picture is the same colour whatever its bits are.
    huge.setColorTable({ QColor(Qt::yellow).rgba(), QColor(Qt::yellow).rgba() });
    huge.fill(0);
    publish(QStringLiteral("/files/icons/huge.png"), encodedImage(huge, "PNG"), "image/png");
    // The entry has no condition text and one icon for all three days. Six controls with three
    // days each give the eighteen reads.
    const auto hugeDay = [this](const QString& date) {
        return QJsonObject { { "date", date },
            { "day",
                QJsonObject { { "mintemp_c", 1 }, { "maxtemp_c", 2 },
                    { "condition", QJsonObject { { "icon", icon(QStringLiteral("/files/icons/huge.png")) } } } } } };
    };
    // Here the list stands at the top level of the answer, the second of the two forms that the
    // forecast accepts.
    answer(kForecast, "Hugeville",
        json({ { "forecastday", QJsonArray { hugeDay("2024-03-15"), hugeDay("2024-03-16"), hugeDay("2024-03-17") } } }));
    TestRenderer renderer(false);
    constexpr int kControls = 6;
    // With icons 4000 pixels wide, the third column would reach 240 + 4000 = 4240, past the 4096
    // limit. Cutting a picture to what was drawn therefore saves little here, and the budget has
    // to hold the total down.
    for (int i = 0; i < kControls; ++i)
        addWeather(renderer, "weatherforecast", "Hugeville", 0, 0, 100000, 100000);
    renderer.render(400, 200);
    // A longer limit than the other tests use, as each of the six forecasts has to load and decode
    // the large icon three times.
    ASSERT_TRUE(renderer.settle(120000));
    // Every control must hold some picture once the fetches are done, be it the forecast or the
    // single pixel kept when the budget is spent.
    for (const QVControlRef& c : renderer.liste)
        EXPECT_FALSE(c->image.isNull());
    // Each would hold 4096 x 4096 pixels (64 MiB): six of them would take 384 MiB. A forecast
    // that finds the budget spent keeps one transparent pixel.
    EXPECT_LE(renderer.livePictureBytes(), MemoryBudgets::livePicturesBytes.get() + kControls * 4);
    // The lower bound keeps the test from passing when nothing is kept. At no more than 64 MiB a
    // picture, a total above 128 MiB takes at least three real ones.
    EXPECT_GT(renderer.livePictureBytes(), 128LL * 1024 * 1024) << "the first ones are kept whole";
}
