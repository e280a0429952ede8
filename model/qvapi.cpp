#include "qvapi.h"

#include "clock.h"
#include "datetimeformat.h"
#include "graphics.h"
#include "httpclient.h"
#include "httpfetch.h"
#include "jsonapi.h"
#include "marloxapi.h"
#include "picturedecoder.h"
#include "readingbudget.h"
#include "saturating.h"
#include "settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Seconds the live-data fetches wait for a connection.
constexpr int kFetchConnectTimeoutSeconds = 1;
// Seconds the forecast request waits for a connection.
constexpr int kForecastConnectTimeoutSeconds = 5;
// Columns of the forecast picture, and their distance at zoom 100.
constexpr int kForecastDays = 3;
constexpr qint64 kForecastColumnWidth = 120;
// The current-weather request's whole time-out.
constexpr int kCurrentWeatherTimeoutMs = 10000;

DateTimeFormat::Style styleOf(int number)
{
    switch (number) {
    case 0:
        return DateTimeFormat::Style::Short;
    case 1:
        return DateTimeFormat::Style::Medium;
    case 2:
        return DateTimeFormat::Style::Long;
    case 3:
        return DateTimeFormat::Style::Full;
    default:
        return DateTimeFormat::Style::None;
    }
}

// The first letter of every blank-separated word in capitals; the other letters stay as they are.
QString titleCase(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            wordStart = true;
            result += c;
        } else if (wordStart) {
            wordStart = false;
            // toUpper of a surrogate pair needs both halves.
            if (c.isHighSurrogate() && i + 1 < text.size()) {
                result += QString(text.mid(i, 2)).toUpper();
                ++i;
            } else {
                result += QString(c).toUpper();
            }
        } else {
            result += c;
        }
    }
    return result;
}

// A JSON number, or text that reads as one.
bool toReal(const QJsonValue& value, double* number)
{
    if (value.isDouble()) {
        *number = value.toDouble();
        return std::isfinite(*number);
    }
    if (value.isString()) {
        bool ok = false;
        *number = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(*number);
    }
    return false;
}

// The number patterns of the weather values: "#0" a whole number, "#0.#" at most one decimal,
// "#0.0" exactly one.
enum class Pattern { Whole, UpToOneDecimal, OneDecimal };

// The number rounded to the last digit the pattern shows, without group separators and
// never as "-0".
QString formatPattern(double number, Pattern pattern, const QLocale& locale)
{
    const double scale = pattern == Pattern::Whole ? 1.0 : 10.0;
    double rounded = std::round(number * scale) / scale;
    if (rounded == 0)
        rounded = 0;
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const bool decimal = pattern == Pattern::OneDecimal
        || (pattern == Pattern::UpToOneDecimal && rounded != std::trunc(rounded));
    return plain.toString(rounded, 'f', decimal ? 1 : 0);
}

// x * zoom / 100 in real numbers, as forecast positions and sizes are scaled.
double zoomed(qint64 x, qint64 zoom)
{
    return double(Saturating::product(x, zoom)) / 100.0;
}

// A live-data GET: the content type header, Basic authentication when a login is given, a password
// whenever one is given, and the short connect time-out.
void prepareFetch(HttpFetch& http, const QString& contentType, const QString& login, const QString& password)
{
    http.SetRequestHeader(QStringLiteral("Content-type"), contentType);
    if (!login.isEmpty()) {
        http.BasicAuth = true;
        http.Login = login;
    }
    if (!password.isEmpty())
        http.Password = password;
    http.ConnectTimeout = kFetchConnectTimeoutSeconds;
}

} // namespace

std::optional<QByteArray> QVApi::fetchPictureFile(
    const QString& url, const QString& username, const QString& password, QString* failure)
{
    HttpFetch http;
    prepareFetch(http, QStringLiteral("image/jpeg"), username, password);
    QByteArray body = http.QuickGet(url);
    if (http.LastMethodSuccess)
        return body;
    if (failure) {
        // A refused login is told apart: the one failure that the user name or password causes.
        if (http.LastStatus == 401 || http.LastStatus == 403)
            *failure = QStringLiteral("the server refused the user name or password (HTTP %1).")
                           .arg(http.LastStatus);
        else if (http.LastStatus != 0)
            *failure = QStringLiteral("the server answered with an error (HTTP %1).").arg(http.LastStatus);
        else
            *failure = QStringLiteral("the address could not be reached (%1).").arg(http.LastErrorText);
    }
    return std::nullopt;
}

Picture QVApi::GetHTTPPicture(
    const QString& url, const QString& username, const QString& password, QString* failure)
{
    try {
        const std::optional<QByteArray> file = fetchPictureFile(url, username, password, failure);
        if (!file)
            return {};
        PictureDecoder::Header header;
        const QImage pixels = ReadingBudget::readFileOrSmaller(*file, kMaxPictureSide, nullptr, &header).image;
        Picture picture = Picture::fromFile(*file, header, pixels);
        if (picture.isNull() && failure)
            *failure = QStringLiteral("the answer is not a picture.");
        return picture;
    } catch (const std::exception& e) {
        if (failure)
            *failure = QStringLiteral("the answer could not be read (%1).").arg(QString::fromUtf8(e.what()));
        return {};
    }
}

QImage QVApi::ReadHTTPPicture(const QByteArray& bytes)
{
    return readPicture(bytes, kMaxPictureSide);
}

QImage QVApi::readPicture(const QByteArray& bytes, int maxSide)
{
    // Read through the decoder, whatever an answer holds: bounded in processor time and in the
    // memory a picture may take while it is decoded, within one share of the memory all reads
    // take at once, and stopped with the reads of its thread. What an answer claims is read no
    // larger than a canvas can show of it: formats that can decode at a smaller size do so, the
    // others are scaled down once decoded.
    return ReadingBudget::readFileOrSmaller(bytes, maxSide).image;
}

QString QVApi::GetDateTimeStyle(const QString& style, const QString& locale)
{
    static const QStringList words = { QStringLiteral("short"), QStringLiteral("medium"),
        QStringLiteral("long"), QStringLiteral("full"), QStringLiteral("none") };
    int dateStyle = 0;
    int timeStyle = 0;
    int current = 0;
    const QStringList parts = style.split(QLatin1Char('-'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype number = words.indexOf(parts.at(i).toLower());
        if (number >= 0)
            current = int(number);
        if (i == 0)
            dateStyle = current;
        else
            timeStyle = current;
    }

    QString result;
    if (dateStyle != 4)
        result = titleCase(
            DateTimeFormat::format(clock_.now(), styleOf(dateStyle), DateTimeFormat::Style::None, locale));
    if (timeStyle != 4) {
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        result
            += DateTimeFormat::format(clock_.now(), DateTimeFormat::Style::None, styleOf(timeStyle), locale);
    }
    return result;
}

QString QVApi::GetJsonValue(
    const QString& url, const QString& path, const QString& login, const QString& password)
{
    HttpFetch http;
    try {
        prepareFetch(http, QStringLiteral("application/json"), login, password);
        const QString body = http.QuickGetStr(url);
        if (body.isEmpty())
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
        if (!document.isObject())
            return {};
        return Node(document.object(), path);
    } catch (const std::exception&) {
        return {};
    }
}

QString QVApi::Node(const QJsonObject& object, const QString& path)
{
    static const QString arrow = QStringLiteral("->");
    if (path.isEmpty())
        return {};
    const QString key = path.section(arrow, 0, 0);
    if (!object.contains(key))
        return {};
    const QJsonValue value = object.value(key);
    if (value.isObject()) {
        // The walk goes on with the path minus its first key; a one-key path looks the same key
        // up again inside the nested object.
        QString rest = path;
        const qsizetype at = rest.indexOf(key + arrow);
        if (at >= 0)
            rest.remove(at, key.size() + arrow.size());
        return Node(value.toObject(), rest);
    }
    return JSONApi(object).ValString(key);
}

void QVApi::SetPicture(QVControl& control)
{
    if (!control.value.isEmpty())
        control.image = GetHTTPPicture(control.value, control.username, control.password);
    if (control.image.isNull())
        control.autorefresh = false;
    control.image_check = true;
}

bool QVApi::IsNumericPositive(const QString& text)
{
    return MarloxApi::IsNumeric(text) && MarloxApi::valInt64(text) >= 0;
}

QString QVApi::weatherAddress(const QString& path, const QString& key, const QString& city)
{
    QString base = Settings::weatherUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path + QStringLiteral("?key=") + QString::fromLatin1(QUrl::toPercentEncoding(key))
        + QStringLiteral("&q=") + QString::fromLatin1(QUrl::toPercentEncoding(city));
}

QString QVApi::GetCurrentCondition(
    const QString& key, const QString& city, qint64 index, const QString& locale)
{
    if (key.isEmpty() || city.isEmpty())
        return {};
    HttpRequest request;
    request.url = weatherAddress(QStringLiteral("/v1/current.json"), key, city);
    request.totalTimeoutMs = kCurrentWeatherTimeoutMs;
    request.followRedirects = true; // a public document: the service may move it
    const HttpResponse response = HttpClient::send(request);
    if (!response.answered() || response.status != 200)
        return {};
    QString body = QString::fromUtf8(response.body);
    body.remove(QStringLiteral("\r\n"));
    if (body.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject() || !document.object().value(QStringLiteral("current")).isObject())
        return {};
    const QJsonObject current = document.object().value(QStringLiteral("current")).toObject();

    struct Measure {
        const char* member;
        std::optional<Pattern> pattern; // none: the value's own text
    };
    static const Measure measures[] = { { "temp_c", Pattern::UpToOneDecimal }, { "temp_f", Pattern::Whole },
        { "humidity", std::nullopt }, { "pressure_mb", Pattern::Whole },
        { "pressure_in", Pattern::UpToOneDecimal }, { "precip_mm", Pattern::Whole },
        { "precip_in", Pattern::UpToOneDecimal }, { "uv", Pattern::Whole } };
    if (index < 0 || index >= qint64(std::size(measures)))
        return {};
    const Measure& measure = measures[index];
    const QString member = QString::fromLatin1(measure.member);
    if (!current.contains(member))
        return {};
    if (!measure.pattern)
        return JSONApi(current).ValString(member);
    double number = 0;
    if (!toReal(current.value(member), &number))
        return {};
    return formatPattern(number, *measure.pattern, locale.isEmpty() ? QLocale::system() : QLocale(locale));
}

void QVApi::GetForecast(QImage& picture, const QString& key, const QString& city, qint64 zoom)
{
    if (picture.isNull())
        return;
    QPainter painter(&picture);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Graphics g(painter);
    GetForecast(g, key, city, zoom);
}

void QVApi::GetForecast(Graphics& g, const QString& key, const QString& city, qint64 zoom)
{
    g.SetFontName(QStringLiteral("System"));
    if (key.isEmpty() || city.isEmpty())
        return;

    HttpFetch http;
    http.SetRequestHeader(QStringLiteral("Content-type"), QStringLiteral("application/json"));
    http.ConnectTimeout = kForecastConnectTimeoutSeconds;
    const QString answer = http.QuickGetStr(
        weatherAddress(QStringLiteral("/v1/forecast.json"), key, city) + QStringLiteral("&days=3"));
    if (answer.isEmpty())
        return;

    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (!document.isObject())
        return;
    QJsonObject forecast = document.object();
    if (forecast.contains(QStringLiteral("forecast"))) {
        const QJsonValue inner = forecast.value(QStringLiteral("forecast"));
        if (!inner.isObject())
            return;
        forecast = inner.toObject();
    }
    const QJsonValue list = forecast.value(QStringLiteral("forecastday"));
    if (!list.isArray())
        return;
    const QJsonArray days = list.toArray();
    if (days.size() < kForecastDays)
        return;
    QJsonObject columns[kForecastDays];
    for (int k = 0; k < kForecastDays; ++k) {
        if (!days.at(k).isObject())
            return;
        columns[k] = days.at(k).toObject();
    }
    for (int k = 0; k < kForecastDays; ++k)
        DrawForecast(g, kForecastColumnWidth * k, columns[k], zoom);
}

void QVApi::DrawForecast(Graphics& g, qint64 column, const QJsonObject& day, qint64 zoom)
{
    const QJsonValue date = day.value(QStringLiteral("date"));
    const QJsonValue values = day.value(QStringLiteral("day"));
    if (!date.isString() || !values.isObject())
        return;
    const QJsonObject temperatures = values.toObject();
    double minimum = 0, maximum = 0;
    if (!toReal(temperatures.value(QStringLiteral("mintemp_c")), &minimum)
        || !toReal(temperatures.value(QStringLiteral("maxtemp_c")), &maximum))
        return;
    const QJsonValue condition = temperatures.value(QStringLiteral("condition"));
    if (!condition.isObject())
        return;
    const QJsonValue icon = condition.toObject().value(QStringLiteral("icon"));
    if (!icon.isString())
        return;

    // Drawn once and let go: the icon's pixels, not a picture held as its file.
    QImage picture;
    try {
        if (const std::optional<QByteArray> file
            = fetchPictureFile(QStringLiteral("https:") + icon.toString(), QString(), QString()))
            picture = ReadHTTPPicture(*file);
    } catch (const std::exception&) {
        picture = QImage();
    }

    const double x = zoomed(column, zoom);
    g.SetFontSize(zoomed(16, zoom));
    g.SetDrawingColor(Qt::white);
    if (!picture.isNull())
        g.DrawPicture(picture, x, zoomed(30, zoom), zoomed(picture.width(), zoom),
            zoomed(picture.height(), zoom), 0, 0, picture.width(), picture.height());
    const QLocale plain = QLocale::c();
    const QString degrees = QStringLiteral("°C");
    g.DrawText(QStringLiteral("Min. ") + formatPattern(minimum, Pattern::OneDecimal, plain) + degrees, x,
        zoomed(120, zoom), 0, false);
    g.DrawText(QStringLiteral("Max. ") + formatPattern(maximum, Pattern::OneDecimal, plain) + degrees, x,
        zoomed(140, zoom), 0, false);

    const QString text = date.toString();
    g.SetFontSize(zoomed(20, zoom));
    g.DrawText(text.right(2) + QLatin1Char('/') + text.mid(5, 2), zoomed(column + 10, zoom), zoomed(20, zoom),
        0, false);
}
