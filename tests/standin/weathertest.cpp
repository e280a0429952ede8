// The weather service: key and city checks, the built-in cities' answers, the forecast's days,
// the condition icons, answers set by tests, added keys, and the raw request target in the log.

#include "weather.h"
#include "accounts.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <cmath>
#include <set>

using standin::LoggedRequest;
using standin::StandinServer;
using standin::Weather;

namespace {

// Kept as std::string so that + can join them with query text into a request target.
const std::string kCurrent = Weather::kCurrentPath;
const std::string kForecast = Weather::kForecastPath;
const std::string kKey = standin::Accounts::kWeatherKey;

// Escapes the UTF-8 bytes of everything but letters, digits and "-._~": "New York" becomes
// "New%20York" and "Montréal" becomes "Montr%C3%A9al".
std::string encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value).toStdString();
}

// A missing member, or one that is no object, gives an empty object, so calls can be nested
// without checks and the expectation at the end of the chain fails instead.
QJsonObject object(const QJsonObject& parent, const char* name)
{
    return parent.value(QLatin1String(name)).toObject();
}

QString text(const QJsonObject& parent, const char* name)
{
    return parent.value(QLatin1String(name)).toString();
}

// A missing member reads as 0, just like a real 0. Where that difference matters, expectKinds()
// has to check the member as well.
double number(const QJsonObject& parent, const char* name)
{
    return parent.value(QLatin1String(name)).toDouble();
}

// Records a failure for each member that is missing or not of the JSON kind asked for.
void expectKinds(const QJsonObject& parent, std::initializer_list<const char*> names, QJsonValue::Type kind)
{
    for (const char* name : names) {
        // A missing member has the type Undefined, which matches none of the kinds the tests ask
        // for.
        EXPECT_EQ(parent.value(QLatin1String(name)).type(), kind) << "member " << name;
    }
}

bool isWholeNumber(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == std::floor(value.toDouble());
}

double toFahrenheit(double celsius)
{
    return celsius * 9.0 / 5.0 + 32.0;
}

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client reads the server's address when it is made, so the server must be running by
        // then.
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    // A request of `path` with the key and the city given as they should arrive (encoded here).
    TestClient::Reply ask(const std::string& path, const QString& city, const std::string& extra = {},
        const std::string& key = kKey)
    {
        // Only the key and the city are encoded; extra is appended as it stands and must bring its
        // own "&", as in "&days=3".
        return client->get(
            path + "?key=" + encoded(QString::fromStdString(key)) + "&q=" + encoded(city) + extra);
    }

    // The JSON object of an answer that has to succeed.
    QJsonObject good(const std::string& path, const QString& city, const std::string& extra = {})
    {
        const TestClient::Reply reply = ask(path, city, extra);
        EXPECT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.contentType, "application/json");
        const QJsonObject answer = reply.json();
        // json() gives an empty object for a body that is not a JSON object, so this also catches
        // malformed answers.
        EXPECT_FALSE(answer.isEmpty()) << reply.body;
        return answer;
    }

    QJsonArray forecastDays(const QString& city, const std::string& extra)
    {
        // If either level is missing the array is empty, and the callers' size checks report it.
        return object(good(kForecast, city, extra), "forecast").value(QLatin1String("forecastday")).toArray();
    }

    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(WeatherTest, KeyIsCheckedBeforeTheCity)
{
    // The queries are written out as they go on the wire, since ask() would always add both
    // parameters. An absent or empty key gives 1002 and one that is not accepted gives 2006,
    // whatever the city is; only with an accepted key do 1003 for a blank city and 1006 for an
    // unknown one appear.
    const struct {
        const char* name;
        std::string query;
        int status;
        int code;
        const char* message;
    } cases[] = {
        { "no key", "?q=Paris", 401, 1002, "API key is invalid or not provided." },
        { "empty key", "?key=&q=Paris", 401, 1002, "API key is invalid or not provided." },
        { "no key and no city", "", 401, 1002, "API key is invalid or not provided." },
        { "no key and an unknown city", "?q=Atlantis", 401, 1002, "API key is invalid or not provided." },
        { "unknown key", "?key=nope&q=Paris", 401, 2006, "API key is invalid." },
        { "key in the wrong case", "?key=DEMO-WEATHER-KEY&q=Paris", 401, 2006, "API key is invalid." },
        { "key with a blank after it", "?key=demo-weather-key%20&q=Paris", 401, 2006, "API key is invalid." },
        { "unknown key and no city", "?key=nope", 401, 2006, "API key is invalid." },
        { "no city", "?key=" + kKey, 400, 1003, "Parameter q is missing." },
        { "empty city", "?key=" + kKey + "&q=", 400, 1003, "Parameter q is missing." },
        { "blank city", "?key=" + kKey + "&q=%20%20", 400, 1003, "Parameter q is missing." },
        { "unknown city", "?key=" + kKey + "&q=Atlantis", 400, 1006, "No matching location found." },
        { "a city's name with more to it", "?key=" + kKey + "&q=Parisx", 400, 1006,
            "No matching location found." },
        { "a city's name cut short", "?key=" + kKey + "&q=New", 400, 1006, "No matching location found." },
        { "a city without its accent", "?key=" + kKey + "&q=Montreal", 400, 1006,
            "No matching location found." },
    };
    for (const std::string& path : { kCurrent, kForecast }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(path + ": " + c.name);
            const TestClient::Reply reply = client->get(path + c.query);
            ASSERT_TRUE(reply.answered());
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.contentType, "application/json");
            const QJsonObject error = object(reply.json(), "error");
            // Compared as a JSON value, so a code sent as the string "1002" fails, which toInt()
            // could not tell from a missing one.
            EXPECT_EQ(error.value(QLatin1String("code")), QJsonValue(c.code)) << reply.body;
            EXPECT_EQ(text(error, "message"), QString::fromLatin1(c.message));
            EXPECT_EQ(reply.json().size(), 1) << "the error alone: " << reply.body;
        }
    }
}

TEST_F(WeatherTest, EveryBuiltInCityAnswersOnBothPaths)
{
    const QStringList cities = Weather::cities();
    for (const char* name : { "Paris", "London", "New York", "Tokyo", "Sydney", "Montréal" }) {
        EXPECT_TRUE(cities.contains(QString::fromUtf8(name))) << name;
    }

    // How a city may be asked for, and the name the answer gives it.
    struct Asked {
        std::string q; // as it goes on the wire
        QString name;
    };
    QList<Asked> asked;
    for (const QString& city : cities) {
        asked.append({ encoded(city), city });
    }
    // Case and surrounding blanks must not matter, and the answer carries the built-in spelling.
    // %C3%89 is the capital É, so folding has to reach beyond ASCII; %c3%a9 is the same é as
    // %C3%A9, with the hexadecimal digits in lower case.
    asked.append({ "new%20york", QStringLiteral("New York") });
    asked.append({ "%20NEW%20YORK%20", QStringLiteral("New York") });
    asked.append({ "Montr%C3%A9al", QStringLiteral("Montréal") });
    asked.append({ "MONTR%C3%89AL", QStringLiteral("Montréal") });
    asked.append({ "montr%c3%a9al", QStringLiteral("Montréal") });
    asked.append({ "tOKYO", QStringLiteral("Tokyo") });

    // Collects temp_c over both paths and every spelling. Its size can equal the number of cities
    // only if a city gives the same value each time and no two cities share one.
    QSet<double> temperatures;
    for (const Asked& a : asked) {
        for (const std::string& path : { kCurrent, kForecast }) {
            SCOPED_TRACE(path + " q=" + a.q);
            const TestClient::Reply reply = client->get(path + "?key=" + kKey + "&q=" + a.q);
            ASSERT_TRUE(reply.answered());
            ASSERT_EQ(reply.status, 200) << reply.body;
            EXPECT_EQ(reply.contentType, "application/json");
            const QJsonObject answer = reply.json();

            const QJsonObject location = object(answer, "location");
            EXPECT_EQ(text(location, "name"), a.name);
            expectKinds(location, { "name", "region", "country", "tz_id", "localtime" }, QJsonValue::String);
            expectKinds(location, { "lat", "lon" }, QJsonValue::Double);

            const QJsonObject current = object(answer, "current");
            // Qt reports every JSON number as Double, whole ones included, so "is_day" may be 1
            // but not true.
            expectKinds(current,
                { "temp_c", "temp_f", "is_day", "wind_kph", "pressure_mb", "pressure_in", "precip_mm",
                    "precip_in", "humidity", "cloud", "feelslike_c", "uv" },
                QJsonValue::Double);
            EXPECT_TRUE(current.value(QLatin1String("last_updated")).isString());
            EXPECT_TRUE(isWholeNumber(current.value(QLatin1String("humidity"))));
            // Rounding to one decimal moves a value by at most 0.05, and the rest of the tolerance
            // absorbs floating-point error. 21.3 °C is 70.34 °F: 70.3 is 0.04 away and passes,
            // 70.4 is 0.06 away and fails.
            EXPECT_NEAR(number(current, "temp_f"), toFahrenheit(number(current, "temp_c")), 0.051);
            const QJsonObject condition = object(current, "condition");
            EXPECT_FALSE(text(condition, "text").isEmpty());
            EXPECT_TRUE(text(condition, "icon").startsWith(QLatin1String("//")));
            EXPECT_TRUE(Weather::iconCodes().contains(condition.value(QLatin1String("code")).toInt()));
            temperatures.insert(number(current, "temp_c"));

            // Checks both directions: the forecast path must have the member and the current path
            // must not.
            EXPECT_EQ(answer.contains(QLatin1String("forecast")), path == kForecast);
        }
    }
    EXPECT_EQ(temperatures.size(), cities.size()) << "each city has its own values";

    // Fixed answers: asking again gives the same readings.
    const QJsonObject first = object(good(kCurrent, QStringLiteral("London")), "current");
    const QJsonObject second = object(good(kCurrent, QStringLiteral("London")), "current");
    // Only readings are compared, with "condition" as a whole object; the time members are left
    // out.
    for (const char* name : { "temp_c", "humidity", "pressure_mb", "uv", "condition" }) {
        EXPECT_EQ(first.value(QLatin1String(name)), second.value(QLatin1String(name))) << name;
    }
}

TEST_F(WeatherTest, ForecastHoldsTheDaysAskedFor)
{
    // A number outside 1 to 14 is moved to the nearer end, and text that is not a whole number
    // counts as 1. The 20-digit value does not fit in 64 bits and still has to give 14, not the 1
    // of unreadable text. "2.5" and "3x" give 1, so the digits before the bad character are not
    // used.
    const struct {
        std::string extra;
        int days;
    } cases[] = {
        { "", 1 },
        { "&days=3", 3 },
        { "&days=1", 1 },
        { "&days=14", 14 },
        { "&days=0", 1 },
        { "&days=-2", 1 },
        { "&days=20", 14 },
        { "&days=99999999999999999999", 14 },
        { "&days=abc", 1 },
        { "&days=", 1 },
        { "&days=2.5", 1 },
        { "&days=3x", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(forecastDays(QStringLiteral("Paris"), c.extra).size(), c.days);
    }
}

TEST_F(WeatherTest, ForecastDaysStartTodayAndFollowEachOther)
{
    for (const QString& city : Weather::cities()) {
        SCOPED_TRACE(city.toStdString());
        // The date is taken on both sides of the request because midnight may pass in between; the
        // answer may then start on either day.
        const QDate before = QDate::currentDate();
        const QJsonArray days = forecastDays(city, "&days=14");
        const QDate after = QDate::currentDate();
        ASSERT_EQ(days.size(), 14);

        const QDate first = QDate::fromString(text(days[0].toObject(), "date"), Qt::ISODate);
        EXPECT_TRUE(first == before || first == after) << text(days[0].toObject(), "date").toStdString();
        for (qsizetype i = 0; i < days.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject entry = days[i].toObject();
            const QString date = text(entry, "date");
            // Counted from the answer's own first day, so a change of date during the request does
            // no harm. Comparing text also fixes the format, with its leading zeros.
            EXPECT_EQ(date, first.addDays(i).toString(QStringLiteral("yyyy-MM-dd")));
            // The epoch is midnight UTC of the date, whatever the local time zone: 2024-03-15
            // gives 1710460800.
            EXPECT_EQ(entry.value(QLatin1String("date_epoch")).toInteger(),
                QDateTime(first.addDays(i), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());

            const QJsonObject day = object(entry, "day");
            expectKinds(day,
                { "maxtemp_c", "maxtemp_f", "mintemp_c", "mintemp_f", "avgtemp_c", "totalprecip_mm",
                    "avghumidity", "uv" },
                QJsonValue::Double);
            EXPECT_TRUE(isWholeNumber(day.value(QLatin1String("avghumidity"))));
            // Equality is allowed, so a day whose lowest, average and highest temperatures are the
            // same passes.
            EXPECT_LE(number(day, "mintemp_c"), number(day, "avgtemp_c"));
            EXPECT_LE(number(day, "avgtemp_c"), number(day, "maxtemp_c"));
            EXPECT_NEAR(number(day, "maxtemp_f"), toFahrenheit(number(day, "maxtemp_c")), 0.051);
            EXPECT_NEAR(number(day, "mintemp_f"), toFahrenheit(number(day, "mintemp_c")), 0.051);
            const QJsonObject condition = object(day, "condition");
            EXPECT_FALSE(text(condition, "text").isEmpty());
            EXPECT_TRUE(Weather::iconCodes().contains(condition.value(QLatin1String("code")).toInt()));
        }

        // Each day depends on the city and its number only, not on how many were asked for.
        const QJsonArray three = forecastDays(city, "&days=3");
        ASSERT_EQ(three.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            // Only the "day" objects are compared. The dates could differ if midnight passed
            // between the two requests.
            EXPECT_EQ(object(three[i].toObject(), "day"), object(days[i].toObject(), "day")) << i;
        }
    }
}

TEST_F(WeatherTest, IconAddressesResolveToPicturesOnTheSameServer)
{
    const QString authority = QUrl(server.baseUrl()).authority();
    QSet<int> codesSeen;
    QSet<QString> addresses;
    for (const QString& city : Weather::cities()) {
        const QJsonObject answer = good(kForecast, city, "&days=14");
        // Gathers the current condition and those of the 14 days, 15 for each city when the
        // forecast is complete.
        QList<QJsonObject> conditions { object(object(answer, "current"), "condition") };
        for (const QJsonValue& day :
            object(answer, "forecast").value(QLatin1String("forecastday")).toArray()) {
            conditions.append(object(object(day.toObject(), "day"), "condition"));
        }
        for (const QJsonObject& condition : conditions) {
            const QString icon = text(condition, "icon");
            const int code = condition.value(QLatin1String("code")).toInt();
            SCOPED_TRACE(icon.toStdString());
            EXPECT_TRUE(icon.startsWith(QLatin1String("//"))) << "an address without its scheme";
            // The scheme is added only so that QUrl can parse the address; the checks below look
            // at the authority, which is host and port, and at the path.
            const QUrl url(QStringLiteral("https:") + icon);
            ASSERT_TRUE(url.isValid());
            EXPECT_EQ(url.authority(), authority);
            // Ties the icon to the code beside it: code 1183 must come with
            // "/icons/64x64/day/1183.png".
            EXPECT_EQ(url.path(), QStringLiteral("/icons/64x64/day/%1.png").arg(code));
            codesSeen.insert(code);
            addresses.insert(icon);
        }
    }
    const QList<int> iconCodes = Weather::iconCodes();
    // Equal sets work both ways: no answer uses a code outside the list, and no listed icon goes
    // unused. An icon added to the list must therefore also occur in some city's current weather
    // or 14 days.
    EXPECT_EQ(codesSeen, QSet<int>(iconCodes.cbegin(), iconCodes.cend())) << "the answers use every icon";

    // What makes each picture recognisable: yellow for the sun, blue for the rain drops.
    const auto isYellow
        = [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() > 140 && c.blue() < 90; };
    // No colour can pass both tests, since yellow needs a blue part under 90 and this one needs it
    // over 150. White passes neither: its blue part is too high for the first and its red part too
    // high for this one.
    const auto isBlue = [](QColor c) { return c.alpha() > 200 && c.blue() > 150 && c.red() < 120; };
    const struct {
        int code;
        bool yellow;
        bool blue;
    } looks[] = {
        { 1000, true, false },
        { 1003, true, false },
        { 1006, false, false },
        { 1183, false, true },
        { 1213, false, false },
    };
    // Holds the distinct image files, so two codes served with identical bytes leave it smaller
    // than the table.
    std::set<std::string> bodies;
    for (const auto& look : looks) {
        SCOPED_TRACE(look.code);
        const TestClient::Reply reply
            = client->get(QStringLiteral("/icons/64x64/day/%1.png").arg(look.code).toStdString());
        ASSERT_TRUE(reply.answered());
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "image/png");
        bodies.insert(reply.body);
        QImage image;
        // Naming the format keeps Qt from detecting another one, so the bytes have to be a real
        // PNG.
        ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(reply.body), "PNG"));
        ASSERT_EQ(image.size(), QSize(64, 64));
        // Without an alpha channel each pixel would read as opaque, and the checks on transparency
        // below would mean nothing.
        ASSERT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "transparent background";
        EXPECT_EQ(image.pixelColor(63, 63).alpha(), 0);
        int opaque = 0;
        int partial = 0;
        int yellow = 0;
        int blue = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Each comparison adds 0 or 1. Fully transparent pixels count in neither this sum
                // nor the next one.
                opaque += c.alpha() == 255;
                partial += c.alpha() > 0 && c.alpha() < 255;
                yellow += isYellow(c);
                blue += isBlue(c);
            }
        }
        // The square has 64 × 64 = 4096 pixels, so this asks for a little under 15 percent of
        // them.
        EXPECT_GT(opaque, 600) << "a picture fills a good part of the square";
        EXPECT_GT(partial, 20) << "edges are antialiased";
        // Compares two truth values, so a picture without a sun may still have up to 50 yellowish
        // pixels: 50 passes and 51 fails. The count is printed to show how far off a failure is.
        EXPECT_EQ(yellow > 50, look.yellow) << yellow;
        EXPECT_EQ(blue > 30, look.blue) << blue;
    }
    EXPECT_EQ(bodies.size(), std::size(looks)) << "each condition has its own picture";
}

TEST_F(WeatherTest, UnknownIconsAreNotFound)
{
    // The paths must match exactly. "01000" would equal 1000 if it were read as a number, and the
    // others vary the code, the time of day, the size, the extension or the depth of the path.
    for (const char* path :
        { "/icons/64x64/day/9999.png", "/icons/64x64/day/1009.png", "/icons/64x64/night/1000.png",
            "/icons/128x128/day/1000.png", "/icons/64x64/day/1000.jpg", "/icons/64x64/day/01000.png",
            "/icons/64x64/day/1000.png/", "/icons/64x64/day/", "/icons/", "/icons/1000.png" }) {
        SCOPED_TRACE(path);
        const TestClient::Reply reply = client->get(path);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, 404);
        EXPECT_NE(reply.contentType, "image/png");
    }
    EXPECT_EQ(client->get("/icons/64x64/day/1000.png?size=2").status, 200) << "the query does not matter";
}

TEST_F(WeatherTest, SetAnswersAreServedVerbatimForAcceptedKeysOnly)
{
    // The line ending is part of the body, so the comparison below notices if it is trimmed or
    // converted.
    const QByteArray html = "<html><body>Service unavailable</body></html>\r\n";
    const QByteArray refusal
        = R"({"error":{"code":2007,"message":"API key has exceeded calls per month quota."}})";
    // Five days and made-up members: served as they are, whatever "days" says.
    const QByteArray fiveDays = R"({"forecastday":[{"date":"2024-03-15"},{},{},{},{}],"extra":true})";
    QString error;
    // The city need not be a built-in one: a set answer makes the otherwise unknown Atlantis
    // succeed on this path.
    ASSERT_TRUE(Weather::setAnswer(server.store(), QString::fromLatin1(Weather::kForecastPath),
        QStringLiteral("Atlantis"), 200, html, QStringLiteral("text/html"), &error))
        << error.toStdString();
    // Stored with blanks and capitals but asked for as "paris" below, so setting must normalise
    // the name as asking does. The content type is left to its default, which the table expects to
    // be application/json.
    ASSERT_TRUE(Weather::setAnswer(server.store(), QString::fromLatin1(Weather::kCurrentPath),
        QStringLiteral("  PARIS "), 401, refusal));
    ASSERT_TRUE(Weather::setAnswer(
        server.store(), QString::fromLatin1(Weather::kForecastPath), QStringLiteral("Montréal"), 200, "old"));
    // Differs from the call before only in case, so it must replace that answer and not stand
    // beside it; "old" must not be served any more.
    ASSERT_TRUE(Weather::setAnswer(server.store(), QString::fromLatin1(Weather::kForecastPath),
        QStringLiteral("MONTRÉAL"), 200, fiveDays));

    // Answers belong to one path and one city, and the key is checked before they are looked at.
    // The set refusal and the refusal of an unknown key both have status 401, so only the body
    // tells them apart: code 2007 for the first, 2006 for the second.
    const struct {
        const char* name;
        std::string target;
        int status;
        std::string contentType;
        QByteArray body; // empty: a built-in answer or error, checked by its code
        int errorCode;
    } cases[] = {
        { "set page", kForecast + "?key=" + kKey + "&q=Atlantis", 200, "text/html", html, 0 },
        { "set page, city in another case", kForecast + "?key=" + kKey + "&q=%20aTLANTIS", 200, "text/html",
            html, 0 },
        { "set page, unknown key", kForecast + "?key=nope&q=Atlantis", 401, "application/json", {}, 2006 },
        { "set page, no key", kForecast + "?q=Atlantis", 401, "application/json", {}, 1002 },
        { "set page, other path", kCurrent + "?key=" + kKey + "&q=Atlantis", 400, "application/json", {},
            1006 },
        { "set refusal", kCurrent + "?key=" + kKey + "&q=paris", 401, "application/json", refusal, 0 },
        { "set refusal, unknown key", kCurrent + "?key=nope&q=Paris", 401, "application/json", {}, 2006 },
        { "built-in forecast of the same city", kForecast + "?key=" + kKey + "&q=Paris", 200,
            "application/json", {}, 0 },
        { "replaced, not truncated", kForecast + "?key=" + kKey + "&q=montr%C3%A9al&days=1", 200,
            "application/json", fiveDays, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestClient::Reply reply = client->get(c.target);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.contentType, c.contentType);
        // A given body is compared byte for byte; otherwise a non-zero code means an error object,
        // and neither means the built-in answer for Paris.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(QByteArray::fromStdString(reply.body), c.body);
        } else if (c.errorCode != 0) {
            EXPECT_EQ(object(reply.json(), "error").value(QLatin1String("code")).toInt(), c.errorCode);
        } else {
            EXPECT_EQ(text(object(reply.json(), "location"), "name"), QStringLiteral("Paris"));
        }
    }

    // Cleared, the built-in answer (or the unknown city) is back.
    EXPECT_TRUE(Weather::clearAnswer(
        server.store(), QString::fromLatin1(Weather::kCurrentPath), QStringLiteral("Paris")));
    // The first call removed the answer, so a second one finds nothing to remove and says so by
    // returning false.
    EXPECT_FALSE(Weather::clearAnswer(
        server.store(), QString::fromLatin1(Weather::kCurrentPath), QStringLiteral("Paris")));
    // good() demands status 200, so this fails if the 401 set earlier is still there.
    EXPECT_EQ(
        text(object(good(kCurrent, QStringLiteral("Paris")), "location"), "name"), QStringLiteral("Paris"));
    EXPECT_TRUE(Weather::clearAnswer(
        server.store(), QString::fromLatin1(Weather::kForecastPath), QStringLiteral("atlantis")));
    EXPECT_EQ(ask(kForecast, QStringLiteral("Atlantis")).status, 400);

    // The last two rows lie just outside the accepted status range of 100 to 599. The rows name
    // only one thing wrong each, so a refusal can be traced to it.
    const struct {
        const char* name;
        const char* path;
        const char* city;
        int status;
    } refused[] = {
        { "another path", "/v1/astronomy.json", "Paris", 200 },
        { "a path without its slash", "v1/current.json", "Paris", 200 },
        { "no city", "/v1/current.json", "", 200 },
        { "a blank city", "/v1/current.json", "  ", 200 },
        { "status below 100", "/v1/current.json", "Paris", 99 },
        { "status above 599", "/v1/current.json", "Paris", 600 },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        QString message;
        EXPECT_FALSE(Weather::setAnswer(server.store(), QString::fromLatin1(r.path),
            QString::fromUtf8(r.city), r.status, "{}", QStringLiteral("application/json"), &message));
        EXPECT_FALSE(message.isEmpty());
    }
    // The Paris answer was cleared above, so the built-in one with its two members, "location" and
    // "current", must be served. A stored "{}" would already fail in good().
    EXPECT_EQ(good(kCurrent, QStringLiteral("Paris")).size(), 2) << "no refused answer took effect";
}

TEST_F(WeatherTest, AddedKeysAreAcceptedBesideTheBuiltInOne)
{
    // Asked before the key is added, which shows that the 200 further down comes from addKey().
    EXPECT_EQ(object(ask(kCurrent, QStringLiteral("Tokyo"), {}, "trial-key").json(), "error")
                  .value(QLatin1String("code"))
                  .toInt(),
        2006);

    QString error;
    ASSERT_TRUE(Weather::addKey(server.store(), QStringLiteral("trial-key"), &error)) << error.toStdString();
    // Adding a key that is already there counts as success, so callers need not check first.
    ASSERT_TRUE(Weather::addKey(server.store(), QStringLiteral("trial-key"), &error)) << "adding it again";
    // Has an accented letter and a blank, so it works only if the key is decoded from its escaped
    // UTF-8 before it is compared.
    ASSERT_TRUE(Weather::addKey(server.store(), QStringLiteral("clé ü"), &error)) << error.toStdString();
    // An empty key cannot be added; a request with one keeps being answered as having no key.
    EXPECT_FALSE(Weather::addKey(server.store(), QString(), &error));
    EXPECT_FALSE(error.isEmpty());

    // Keys are compared exactly, unlike cities: ask() sends the trailing blank as %20, and neither
    // that nor a change of case is forgiven. "trial" shows that a beginning is not enough.
    const struct {
        std::string key;
        int status;
    } cases[] = {
        { "trial-key", 200 },
        { "clé ü", 200 },
        { kKey, 200 },
        { "TRIAL-KEY", 401 },
        { "trial-key ", 401 },
        { "trial", 401 },
    };
    for (const auto& c : cases) {
        for (const std::string& path : { kCurrent, kForecast }) {
            SCOPED_TRACE(path + " key=" + c.key);
            const TestClient::Reply reply = ask(path, QStringLiteral("Tokyo"), {}, c.key);
            EXPECT_EQ(reply.status, c.status) << reply.body;
        }
    }

    // Another server has a store of its own.
    StandinServer other;
    ASSERT_TRUE(other.start());
    TestClient otherClient(other);
    EXPECT_EQ(otherClient.get(kCurrent + "?key=trial-key&q=Tokyo").status, 401);
    // The built-in key works here, so the 401 before it is due to the added key and not to a
    // server that refuses everything.
    EXPECT_EQ(otherClient.get(kCurrent + "?key=" + kKey + "&q=Tokyo").status, 200);
}

TEST_F(WeatherTest, RequestLogKeepsTheRawTarget)
{
    // The target keeps the escapes as sent, %c3 in lower case included, while the path and the
    // query are decoded. The city is logged as it was asked for, so "montréal" keeps its small
    // letter.
    const struct {
        std::string target;
        QString path;
        QString city;
    } cases[] = {
        { kCurrent + "?key=" + kKey + "&q=New%20York", QStringLiteral("/v1/current.json"),
            QStringLiteral("New York") },
        { kForecast + "?key=" + kKey + "&q=Montr%C3%A9al&days=3", QStringLiteral("/v1/forecast.json"),
            QStringLiteral("Montréal") },
        { kForecast + "?key=" + kKey + "&q=montr%c3%a9al&days=3", QStringLiteral("/v1/forecast.json"),
            QStringLiteral("montréal") },
        { kCurrent + "?q=S%C3%A3o%20Paulo%2C%20BR&key=x", QStringLiteral("/v1/current.json"),
            QStringLiteral("São Paulo, BR") },
        { "/files/a%20b.txt?x=%41", QStringLiteral("/files/a b.txt"), QString() },
        { "/icons/64x64/day/1000.png", QStringLiteral("/icons/64x64/day/1000.png"), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Emptied for each case, so that the one entry expected below belongs to this request.
        server.clearRequests();
        // Only an HTTP answer is needed, whatever its status: the request with key "x" is logged
        // as well.
        ASSERT_TRUE(client->get(c.target).answered());
        const QList<LoggedRequest> log = server.requests();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log.first().target, QString::fromStdString(c.target));
        EXPECT_EQ(log.first().path, c.path);
        // Targets without a query parameter q give an empty string here, which equals the
        // QString() in the table.
        EXPECT_EQ(log.first().query.value(QStringLiteral("q")), c.city);
    }

    server.clearRequests();
    // call() posts to "/" and carries its parameters in the body, so none of them appear in the
    // target.
    client->call(QStringLiteral("GetPing"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QStringLiteral("/"));
}

} // namespace
