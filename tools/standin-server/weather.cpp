/*
 * Imitates a weather service: it answers current and forecast queries in JSON and serves the
 * matching icons as PNG. A query passes the key check, then the city check, then a search for a
 * stored answer, and only if there is none is a reply computed from the built-in city table and
 * the clock. The functions that store keys and answers write the tables those steps read, and both
 * sides normalize city names the same way. Condition codes tie the parts together, since they
 * select the text, the icon address and the drawing.
 */
#include "weather.h"

#include "accounts.h"
#include "rawrequest.h"
#include "rawresponse.h"
#include "standinserver.h"
#include "standinstore.h"

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace standin {

namespace {

// IF NOT EXISTS allows this to run before each write. The pair of path and city is the key, so a
// city can have one answer for current weather and another for the forecast.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS weather_keys ("
                                " key TEXT PRIMARY KEY"
                                ");"
                                "CREATE TABLE IF NOT EXISTS weather_answers ("
                                " path TEXT NOT NULL,"
                                " city TEXT NOT NULL," // trimmed and case-folded
                                " status INTEGER NOT NULL,"
                                " content_type TEXT NOT NULL,"
                                " body BLOB NOT NULL,"
                                " PRIMARY KEY (path, city)"
                                ");";

constexpr const char* kJson = "application/json";

// ---------------------------------------------------------------------------------------------
// The built-in cities

struct Condition {
    // The code also names the icon file and selects the drawing. A new one needs a case in
    // drawIcon(), or its icon comes out fully transparent, and must have four digits to match the
    // path pattern in serveIcon().
    int code;
    const char* text;
};

// Each of these has an icon.
constexpr Condition kConditions[] = {
    { 1000, "Sunny" },
    { 1003, "Partly cloudy" },
    { 1006, "Cloudy" },
    { 1183, "Light rain" },
    { 1213, "Light snow" },
};

// The rows of kCities fill these fields by position, so a field moved or inserted here needs the
// same change in each row.
struct City {
    const char* name; // UTF-8
    const char* region;
    const char* country;
    double lat;
    double lon;
    const char* tzId;
    double tempC;
    double feelsLikeC;
    // Must be one of kConditions; otherwise the text is empty and the icon address leads to a 404.
    int conditionCode;
    double windKph;
    double pressureMb;
    double precipMm;
    // Percent; forecastDay() varies it and clamps the result to 0..100.
    int humidity;
    int cloud;
    double uv;
    // 1 or 0, sent as a number and not as a JSON boolean.
    int isDay;
};

// The order matters: forecastDay() works with a city's position, so inserting or moving a row
// changes the made-up forecasts of the cities that shift.
constexpr City kCities[] = {
    { "Paris", "Ile-de-France", "France", 48.87, 2.33, "Europe/Paris", 21.46, 21.1, 1003, 13.0, 1013.2, 0.0,
        82, 25, 4.6, 1 },
    { "London", "City of London, Greater London", "United Kingdom", 51.52, -0.11, "Europe/London", 14.2, 12.9,
        1183, 19.1, 1004.8, 1.7, 88, 75, 2.0, 1 },
    { "New York", "New York", "United States of America", 40.71, -74.01, "America/New_York", 26.7, 28.3, 1000,
        9.4, 1018.6, 0.0, 54, 0, 7.3, 1 },
    { "Tokyo", "Tokyo", "Japan", 35.69, 139.69, "Asia/Tokyo", 17.9, 17.9, 1006, 6.1, 1009.4, 0.2, 71, 100,
        1.0, 0 },
    { "Sydney", "New South Wales", "Australia", -33.88, 151.22, "Australia/Sydney", 19.3, 19.3, 1000, 24.8,
        1021.0, 0.0, 60, 10, 5.4, 1 },
    { "Montréal", "Quebec", "Canada", 45.5, -73.58, "America/Toronto", -6.4, -11.8, 1213, 15.8, 1016.3, 0.8,
        79, 90, 0.4, 1 },
};

// Answers are stored and looked up under this form because the SQL compares text exactly: "  PARIS
// " and "paris" share one row.
QString cityKey(const QString& city)
{
    return city.trimmed().toCaseFolded();
}

// Case and outer blanks are ignored but accents count, so "montréal" is found and "Montreal" is
// not. The result points into kCities, which forecastDay() relies on; it is null when no name
// matches.
const City* findCity(const QString& name)
{
    const QString key = cityKey(name);
    for (const City& city : kCities) {
        if (QString::fromUtf8(city.name).toCaseFolded() == key) {
            return &city;
        }
    }
    return nullptr;
}

// An unknown code gives an empty text and not null, so the result can always be turned into a
// string.
const char* conditionText(int code)
{
    for (const Condition& condition : kConditions) {
        if (condition.code == code) {
            return condition.text;
        }
    }
    return "";
}

// Halves go away from zero, as std::round does; 21.46 becomes 21.5.
double round1(double value)
{
    return std::round(value * 10.0) / 10.0;
}

double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

double fahrenheit(double celsius)
{
    // For 21.46 degrees: 21.46 * 9 / 5 + 32 = 70.628, sent as 70.6.
    return round1(celsius * 9.0 / 5.0 + 32.0);
}

// "host:port" of the server's own address, for icon addresses without a scheme.
QString authorityOf(const StandinServer& server)
{
    return QUrl(server.baseUrl()).authority();
}

// The address has no scheme and the client must add one, as in
// "//host:port/icons/64x64/day/1003.png". Its path must keep matching the pattern in serveIcon().
// The "day" folder is used for night readings too.
QJsonObject conditionObject(int code, const QString& authority)
{
    return QJsonObject {
        { QStringLiteral("text"), QString::fromLatin1(conditionText(code)) },
        { QStringLiteral("icon"), QStringLiteral("//%1/icons/64x64/day/%2.png").arg(authority).arg(code) },
        { QStringLiteral("code"), code },
    };
}

// The hour has no leading zero here, unlike in last_updated: five past nine is "9:05" in this
// object and "09:05" there.
QJsonObject locationObject(const City& city, const QDateTime& now)
{
    return QJsonObject {
        { QStringLiteral("name"), QString::fromUtf8(city.name) },
        { QStringLiteral("region"), QString::fromUtf8(city.region) },
        { QStringLiteral("country"), QString::fromUtf8(city.country) },
        { QStringLiteral("lat"), city.lat },
        { QStringLiteral("lon"), city.lon },
        { QStringLiteral("tz_id"), QString::fromLatin1(city.tzId) },
        { QStringLiteral("localtime_epoch"), now.toSecsSinceEpoch() },
        { QStringLiteral("localtime"), now.toString(QStringLiteral("yyyy-MM-dd H:mm")) },
    };
}

QJsonObject currentObject(const City& city, const QDateTime& now, const QString& authority)
{
    // The service refreshes its readings every quarter of an hour.
    const QTime time = now.time();
    // Rounds down to the quarter and drops the seconds: at 14:37 the minute is 37 - 37 % 15 = 30,
    // so the reading is from 14:30.
    const QDateTime updated(now.date(), QTime(time.hour(), time.minute() - time.minute() % 15));
    // Metric values go out as the table has them; the imperial ones are derived and rounded. For
    // London 1.7 mm / 25.4 = 0.0669, sent as 0.07 inches.
    return QJsonObject {
        { QStringLiteral("last_updated_epoch"), updated.toSecsSinceEpoch() },
        { QStringLiteral("last_updated"), updated.toString(QStringLiteral("yyyy-MM-dd HH:mm")) },
        { QStringLiteral("temp_c"), city.tempC },
        { QStringLiteral("temp_f"), fahrenheit(city.tempC) },
        { QStringLiteral("is_day"), city.isDay },
        { QStringLiteral("condition"), conditionObject(city.conditionCode, authority) },
        { QStringLiteral("wind_kph"), city.windKph },
        { QStringLiteral("pressure_mb"), city.pressureMb },
        { QStringLiteral("pressure_in"), round2(city.pressureMb * 0.02953) },
        { QStringLiteral("precip_mm"), city.precipMm },
        { QStringLiteral("precip_in"), round2(city.precipMm / 25.4) },
        { QStringLiteral("humidity"), city.humidity },
        { QStringLiteral("cloud"), city.cloud },
        { QStringLiteral("feelslike_c"), city.feelsLikeC },
        { QStringLiteral("uv"), city.uv },
    };
}

// Day `day` (0 = today) of a city's forecast: made up from the city and the day number alone.
QJsonObject forecastDay(const City& city, int day, const QDate& today, const QString& authority)
{
    // Offsets in degrees that make the days differ while repeated requests still agree. The index
    // wraps, so the list may be shorter than the forecast.
    static constexpr double kSwing[]
        = { 0.0, 1.4, -0.8, 2.1, -1.9, 0.6, -2.7, 1.1, 3.0, -0.3, -1.2, 2.4, 0.9, -2.2 };
    constexpr int kSwings = static_cast<int>(std::size(kSwing));
    constexpr int kConditionCount = static_cast<int>(std::size(kConditions));
    // The position comes from pointer arithmetic, so the argument must be an element of kCities
    // itself; with a copy the result would be meaningless.
    const int cityIndex = static_cast<int>(&city - kCities);

    // The factor 3 starts each city at another place in the list. London, index 1, on day 0 takes
    // entry 3: 14.2 + 2.1 = 16.3. Its maximum is then 16.3 + 3.5 = 19.8 and its minimum 16.3 - 4.0
    // - 0.7 = 11.6.
    const double average = round1(city.tempC + kSwing[(day + cityIndex * 3) % kSwings]);
    const double maximum = round1(average + 3.5 + (day % 3) * 0.5);
    const double minimum = round1(average - 4.0 - ((day + cityIndex) % 2) * 0.7);
    int code = city.conditionCode;
    // Today keeps the condition that the "current" part reports, so the two agree. Later days step
    // through kConditions: London on day 1 gets entry (1 + 1) % 5 = 2, cloudy.
    if (day > 0) {
        code = kConditions[(cityIndex + day) % kConditionCount].code;
    }
    // Only rain and snow days get precipitation, rising by 0.3 mm a day; a wet day 2 has 1.2 + 0.6
    // = 1.8 mm.
    const bool wet = code == 1183 || code == 1213;
    // The remainder is 0..10, so humidity moves by -5 to +5. Paris on day 1: 82 + 7 - 5 = 84.
    const int humidity = std::clamp(city.humidity + ((day * 7 + cityIndex) % 11) - 5, 0, 100);

    const QDate date = today.addDays(day);
    // The epoch is midnight UTC of the date. The UV index moves by -0.6 to +0.6 and is held at
    // zero or above: Montréal today would be 0.4 - 0.6 = -0.2 and is sent as 0.
    return QJsonObject {
        { QStringLiteral("date"), date.toString(Qt::ISODate) },
        { QStringLiteral("date_epoch"), QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() },
        { QStringLiteral("day"),
            QJsonObject {
                { QStringLiteral("maxtemp_c"), maximum },
                { QStringLiteral("maxtemp_f"), fahrenheit(maximum) },
                { QStringLiteral("mintemp_c"), minimum },
                { QStringLiteral("mintemp_f"), fahrenheit(minimum) },
                { QStringLiteral("avgtemp_c"), average },
                { QStringLiteral("totalprecip_mm"), wet ? round1(1.2 + day * 0.3) : 0.0 },
                { QStringLiteral("avghumidity"), humidity },
                { QStringLiteral("uv"), std::max(0.0, round1(city.uv + ((day % 4) - 1.5) * 0.4)) },
                { QStringLiteral("condition"), conditionObject(code, authority) },
            } },
    };
}

// ---------------------------------------------------------------------------------------------
// Answers

RawResponse jsonAnswer(int status, const QJsonObject& object)
{
    RawResponse response;
    response.status = status;
    response.contentType = QString::fromLatin1(kJson);
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// Carries two numbers: the HTTP status of the reply and the service's own error code inside the
// JSON body.
RawResponse errorAnswer(int status, int code, const char* message)
{
    return jsonAnswer(status,
        QJsonObject { { QStringLiteral("error"),
            QJsonObject { { QStringLiteral("code"), code },
                { QStringLiteral("message"), QString::fromLatin1(message) } } } });
}

// `days` as the service reads it: 1 when missing or not a whole number, else clamped to 1..14.
int dayCount(const RawRequest& request)
{
    // The pattern separates text that is no whole number, such as "3.5" or an empty value, from
    // one with too many digits. After a match, a failed conversion can only mean overflow.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = request.query.value(QStringLiteral("days")).trimmed();
    if (!wholeNumber.match(text).hasMatch()) {
        return 1;
    }
    bool ok = false;
    const qlonglong days = text.toLongLong(&ok);
    if (!ok) { // too many digits: as far out as the sign says
        return text.startsWith(QLatin1Char('-')) ? 1 : Weather::kMaxDays;
    }
    // Zero and negative numbers become 1, larger ones stop at kMaxDays. The clamp runs in 64 bits,
    // before the cast could cut a large value.
    return static_cast<int>(std::clamp<qlonglong>(days, 1, Weather::kMaxDays));
}

RawResponse serveWeather(const StandinServer& server, StandinStore& store, const RawRequest& request)
{
    const QString key = request.query.value(QStringLiteral("key"));
    // A missing and an empty key are treated alike, with another error code than an unknown key
    // gets below.
    if (key.isEmpty()) {
        return errorAnswer(401, 1002, "API key is invalid or not provided.");
    }
    // The key from Accounts works without a row in weather_keys; other keys must have been added
    // with addKey().
    if (key != QLatin1String(Accounts::kWeatherKey)) {
        const StoreResult known
            = store.run(QStringLiteral("SELECT 1 FROM weather_keys WHERE key = ?"), { key });
        // A failed read is reported as a server error, so that trouble with the store does not
        // look like a refused key.
        if (!known.ok) {
            return RawResponse::plainText(500, "the weather key table cannot be read\n");
        }
        if (known.rows.isEmpty()) {
            return errorAnswer(401, 2006, "API key is invalid.");
        }
    }

    const QString city = request.query.value(QStringLiteral("q"));
    if (city.trimmed().isEmpty()) {
        return errorAnswer(400, 1003, "Parameter q is missing.");
    }

    // Searched before the built-in cities, so a stored answer can replace a known city's reply or
    // serve a city that is not in kCities. It still needs a valid key.
    const StoreResult set = store.run(
        QStringLiteral("SELECT status, content_type, body FROM weather_answers WHERE path = ? AND city = ?"),
        { request.path, cityKey(city) });
    if (!set.ok) {
        return RawResponse::plainText(500, "the weather answer table cannot be read\n");
    }
    // Sent just as stored, whatever its status and type; the days parameter has no effect on it.
    if (!set.rows.isEmpty()) {
        const QVariantMap& row = set.rows.first();
        RawResponse response;
        response.status = row.value(QStringLiteral("status")).toInt();
        response.contentType = row.value(QStringLiteral("content_type")).toString();
        response.body = row.value(QStringLiteral("body")).toByteArray();
        return response;
    }

    const City* found = findCity(city);
    if (!found) {
        return errorAnswer(400, 1006, "No matching location found.");
    }
    // The clock is read once, so that the local time, the last update and the forecast dates agree
    // even when a request runs across midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString authority = authorityOf(server);
    QJsonObject answer {
        { QStringLiteral("location"), locationObject(*found, now) },
        { QStringLiteral("current"), currentObject(*found, now, authority) },
    };
    // Both paths share this handler; a days parameter on the current path is ignored.
    if (request.path == QLatin1String(Weather::kForecastPath)) {
        QJsonArray days;
        const int count = dayCount(request);
        for (int day = 0; day < count; ++day) {
            days.append(forecastDay(*found, day, now.date(), authority));
        }
        answer.insert(QStringLiteral("forecast"), QJsonObject { { QStringLiteral("forecastday"), days } });
    }
    return jsonAnswer(200, answer);
}

// ---------------------------------------------------------------------------------------------
// Icons

const QColor kOutline(96, 104, 116);

void drawSun(QPainter& painter, QPointF centre, qreal radius)
{
    painter.setPen(QPen(QColor(245, 166, 35), radius * 0.24, Qt::SolidLine, Qt::RoundCap));
    // Eight rays, 45 degrees apart, start outside the disc and leave a gap. With radius 15 they
    // run from 19.8 to 26.7 off the centre, and the round cap adds half the pen width, 1.8.
    for (int ray = 0; ray < 8; ++ray) {
        const qreal angle = ray * std::numbers::pi / 4.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * radius * 1.32, centre + direction * radius * 1.78);
    }
    // The gradient's centre lies up and to the left of the disc's, which puts the bright spot
    // there.
    QRadialGradient fill(centre - QPointF(radius, radius) * 0.35, radius * 1.4);
    fill.setColorAt(0.0, QColor(255, 240, 120));
    fill.setColorAt(1.0, QColor(255, 186, 10));
    painter.setPen(QPen(QColor(232, 140, 0), 1.5));
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
}

// A cloud with a flat bottom and three bumps, filling `box` (about 1.6 times as wide as high).
QPainterPath cloudShape(const QRectF& box)
{
    const qreal w = box.width();
    const qreal h = box.height();
    // Positions are fractions of the box's width and height, but the radius is a fraction of the
    // height alone, so the bumps stay round in a box of another shape. At 1.6 times the height the
    // right bump ends at 0.77 * 1.6 + 0.3 = 1.532 heights, inside the box.
    const auto circle = [&](qreal x, qreal y, qreal r) {
        QPainterPath path;
        path.addEllipse(QPointF(box.left() + x * w, box.top() + y * h), r * h, r * h);
        return path;
    };
    QPainterPath base;
    // The base fills the lower 48 percent; a corner radius of half its height makes its ends
    // semicircles.
    base.addRoundedRect(QRectF(box.left(), box.top() + h * 0.52, w, h * 0.48), h * 0.24, h * 0.24);
    // The parts are merged into one outline; drawn separately, the pen would also trace their
    // borders inside the cloud.
    return base.united(circle(0.27, 0.6, 0.3))
        .united(circle(0.52, 0.42, 0.42))
        .united(circle(0.77, 0.64, 0.3))
        .simplified();
}

void drawCloud(QPainter& painter, const QRectF& box, QColor top, QColor bottom)
{
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    // Like the other drawing helpers, this sets its own pen and brush, so a call does not depend
    // on what was drawn before it.
    painter.setPen(QPen(kOutline, 1.5));
    painter.setBrush(fill);
    painter.drawPath(cloudShape(box));
}

void drawDrop(QPainter& painter, QPointF tip, qreal length)
{
    const qreal radius = length * 0.34;
    // Places the round part so that its lowest point is exactly `length` below the tip: for 14 the
    // radius is 4.76, the centre lies 9.24 down and the bottom 14.
    const QPointF centre(tip.x(), tip.y() + length - radius);
    QPainterPath drop;
    drop.moveTo(tip);
    drop.cubicTo(QPointF(tip.x() + radius * 0.3, tip.y() + length * 0.3),
        QPointF(centre.x() + radius, centre.y() - radius * 0.6), QPointF(centre.x() + radius, centre.y()));
    // Starts at the right end of the circle; the negative sweep runs clockwise through the bottom
    // to the left end. A positive one would go over the top and cut the drop in two.
    drop.arcTo(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2), 0, -180);
    // Mirrors the first curve and leads back to the tip, which closes the shape.
    drop.cubicTo(QPointF(centre.x() - radius, centre.y() - radius * 0.6),
        QPointF(tip.x() - radius * 0.3, tip.y() + length * 0.3), tip);
    QLinearGradient fill(tip, QPointF(tip.x(), tip.y() + length));
    fill.setColorAt(0.0, QColor(120, 190, 255));
    fill.setColorAt(1.0, QColor(20, 110, 230));
    painter.setPen(QPen(QColor(10, 80, 180), 1.0));
    painter.setBrush(fill);
    painter.drawPath(drop);
}

void drawFlake(QPainter& painter, QPointF centre, qreal radius)
{
    QPainterPath arms;
    for (int arm = 0; arm < 3; ++arm) {
        const qreal angle = arm * std::numbers::pi / 3.0 + std::numbers::pi / 2.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        arms.moveTo(centre - direction * radius);
        arms.lineTo(centre + direction * radius);
    }
    painter.setBrush(Qt::NoBrush);
    // A dark edge under the white keeps the flake visible on a light background.
    painter.setPen(QPen(kOutline, 3.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arms);
    // The same path again at half the width leaves 0.9 of the dark edge on each side.
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arms);
}

QImage drawIcon(int code)
{
    QImage image(Weather::kIconSize, Weather::kIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor white(255, 255, 255);
    const QColor paleGrey(222, 228, 236);
    // Within a case later shapes cover earlier ones: the sun and the rear cloud have to be drawn
    // before the cloud in front. Rain and snow sit below the cloud's lower edge at 38.
    switch (code) {
    case 1000: // sunny
        drawSun(painter, QPointF(32, 32), 15);
        break;
    case 1003: // partly cloudy
        drawSun(painter, QPointF(23, 23), 11);
        drawCloud(painter, QRectF(16, 28, 44, 28), white, paleGrey);
        break;
    case 1006: // cloudy
        drawCloud(painter, QRectF(22, 10, 36, 23), QColor(170, 178, 190), QColor(140, 148, 160));
        drawCloud(painter, QRectF(5, 20, 50, 32), QColor(200, 206, 214), QColor(158, 166, 178));
        break;
    case 1183: // light rain
        drawCloud(painter, QRectF(6, 6, 52, 32), QColor(206, 212, 220), QColor(160, 168, 180));
        drawDrop(painter, QPointF(20, 42), 14);
        drawDrop(painter, QPointF(33, 46), 14);
        drawDrop(painter, QPointF(46, 42), 14);
        break;
    case 1213: // light snow
        drawCloud(painter, QRectF(6, 6, 52, 32), QColor(226, 232, 240), QColor(180, 188, 200));
        drawFlake(painter, QPointF(17, 49), 5.5);
        drawFlake(painter, QPointF(32, 56), 5.5);
        drawFlake(painter, QPointF(47, 49), 5.5);
        break;
    // An unknown code leaves the image transparent.
    default:
        break;
    }
    // Ends painting before the image is returned; the painter would otherwise still be active on
    // it while the return value is made.
    painter.end();
    return image;
}

// The PNG bytes of every icon, drawn on first use (thread-safe: a function-local static).
const QHash<int, QByteArray>& iconPngs()
{
    static const QHash<int, QByteArray> pngs = [] {
        QHash<int, QByteArray> made;
        for (const Condition& condition : kConditions) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // An icon that cannot be encoded is left out, and requests for it get a 404.
            if (drawIcon(condition.code).save(&buffer, "PNG")) {
                made.insert(condition.code, bytes);
            }
        }
        return made;
    }();
    return pngs;
}

RawResponse serveIcon(const RawRequest& request)
{
    // The route covers everything under the icon prefix, so the full path is checked here. Exactly
    // four digits are accepted, which the conversion to int below cannot fail on.
    static const QRegularExpression iconPath(QStringLiteral("^/icons/64x64/day/([0-9]{4})\\.png$"));
    const QRegularExpressionMatch match = iconPath.match(request.path);
    if (!match.hasMatch()) {
        return RawResponse::plainText(404, "not found\n");
    }
    const auto it = iconPngs().constFind(match.captured(1).toInt());
    // A well-formed path with a code outside kConditions, such as 9999, ends here.
    if (it == iconPngs().constEnd()) {
        return RawResponse::plainText(404, "not found\n");
    }
    RawResponse response;
    response.status = 200;
    response.contentType = QStringLiteral("image/png");
    response.body = *it;
    return response;
}

// Always returns false, so that callers can report and leave in one statement, or write `ok ||
// fail(...)`. A null error pointer is allowed.
bool fail(QString* error, const QString& message)
{
    if (error) {
        *error = message;
    }
    return false;
}

} // namespace

void Weather::registerOn(StandinServer& server)
{
    // The handler keeps pointers to the server and its store, so the server must outlive its
    // routes. serveIcon() needs neither and is registered directly.
    StandinStore* store = &server.store();
    ensureTables(*store);
    const StandinServer* self = &server;
    const auto weather
        = [self, store](const RawRequest& request) { return serveWeather(*self, *store, request); };
    server.registerGet(QString::fromLatin1(kCurrentPath), weather);
    server.registerGet(QString::fromLatin1(kForecastPath), weather);
    server.registerGetPrefix(QString::fromLatin1(kIconPrefix), serveIcon);
}

bool Weather::ensureTables(StandinStore& store, QString* error)
{
    return store.exec(QString::fromLatin1(kSchema), error);
}

bool Weather::addKey(StandinStore& store, const QString& key, QString* error)
{
    // serveWeather() turns an empty key away before it looks at the table, so such a row could
    // never take effect.
    if (key.isEmpty()) {
        return fail(error, QStringLiteral("an empty weather key counts as no key"));
    }
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        return fail(error, tableError);
    }
    // IGNORE makes adding a known key again a success that changes nothing.
    const StoreResult added
        = store.run(QStringLiteral("INSERT OR IGNORE INTO weather_keys (key) VALUES (?)"), { key });
    return added.ok || fail(error, added.error);
}

bool Weather::setAnswer(StandinStore& store, const QString& path, const QString& city, int status,
    const QByteArray& body, const QString& contentType, QString* error)
{
    // Only these two paths lead to serveWeather(); an answer under another path would never be
    // looked up.
    if (path != QLatin1String(kCurrentPath) && path != QLatin1String(kForecastPath)) {
        return fail(error,
            QStringLiteral("a weather answer is for %1 or %2, not %3")
                .arg(QLatin1String(kCurrentPath), QLatin1String(kForecastPath), path));
    }
    // A request with a blank city is refused before the lookup, so this answer could not be
    // reached either.
    if (city.trimmed().isEmpty()) {
        return fail(error, QStringLiteral("a weather answer needs a city"));
    }
    if (status < 100 || status > 599) {
        return fail(error, QStringLiteral("not an HTTP status: %1").arg(status));
    }
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        return fail(error, tableError);
    }
    // A second answer for the same path and city replaces the first. The city goes in under its
    // normalized form, which the lookup uses too, and need not be one of kCities.
    const StoreResult written = store.run(
        QStringLiteral("INSERT OR REPLACE INTO weather_answers (path, city, status, content_type, body)"
                       " VALUES (?, ?, ?, ?, ?)"),
        { path, cityKey(city), status, contentType, body });
    return written.ok || fail(error, written.error);
}

bool Weather::clearAnswer(StandinStore& store, const QString& path, const QString& city)
{
    const StoreResult removed = store.run(
        QStringLiteral("DELETE FROM weather_answers WHERE path = ? AND city = ?"), { path, cityKey(city) });
    // True only when a row was really removed; a failed statement and an absent answer both give
    // false. Afterwards a built-in city has its computed reply back, and other names get the "no
    // matching location" error.
    return removed.ok && removed.changes > 0;
}

// The names keep their spelling and the order of kCities.
QStringList Weather::cities()
{
    QStringList names;
    for (const City& city : kCities) {
        names.append(QString::fromUtf8(city.name));
    }
    return names;
}

QList<int> Weather::iconCodes()
{
    QList<int> codes;
    for (const Condition& condition : kConditions) {
        codes.append(condition.code);
    }
    // Sorted here so that the result does not depend on the order of kConditions, which
    // forecastDay() uses for its own sequence.
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace standin
