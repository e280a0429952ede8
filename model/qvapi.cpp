#include "qvapi.h"

#include "clock.h"
#include "datetimeformat.h"
#include "datetimepicker.h"
#include "httpclient.h"
#include "httpfetch.h"
#include "jsonapi.h"
#include "marloxapi.h"
#include "popupmenu.h"
#include "segmentedbutton.h"
#include "settings.h"

#include <QJsonDocument>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace {

// Seconds the live-data fetches wait for a connection.
constexpr int kFetchConnectTimeoutSeconds = 1;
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

// "#0" (decimals 0) or "#0.#" (decimals 1): rounded to the last digit shown, no group separator,
// no trailing zero decimal.
QString formatPattern(double number, int decimals, const QLocale& locale)
{
    const double scale = decimals == 1 ? 10.0 : 1.0;
    double rounded = std::round(number * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0"
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    if (decimals == 1 && rounded != std::trunc(rounded))
        return plain.toString(rounded, 'f', 1);
    return plain.toString(rounded, 'f', 0);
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

QImage QVApi::GetHTTPPicture(const QString& url, const QString& username, const QString& password)
{
    HttpFetch http;
    try {
        prepareFetch(http, QStringLiteral("image/jpeg"), username, password);
        const QByteArray body = http.QuickGet(url);
        if (!http.LastMethodSuccess)
            return {};
        return QImage::fromData(body);
    } catch (const std::exception&) {
        return {};
    }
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
            DateTimeFormat::format(Clock::Now(), styleOf(dateStyle), DateTimeFormat::Style::None, locale));
    if (timeStyle != 4) {
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        result
            += DateTimeFormat::format(Clock::Now(), DateTimeFormat::Style::None, styleOf(timeStyle), locale);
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

void QVApi::SetConditionDay(SegmentedButton& button, const QString& mask)
{
    if (mask.size() != 7)
        return;
    for (int i = 0; i < 7; ++i) {
        const QChar day = mask.at(i);
        if (day == QLatin1Char('0'))
            button.SegmentAt(i).SetSelected(false);
        else if (day == QLatin1Char('1'))
            button.SegmentAt(i).SetSelected(true);
    }
}

void QVApi::SetConditionTime(DateTimePicker& picker, qint64 minutes)
{
    QDateTime moment(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
    const qint64 remainder = minutes % 60;
    moment = MarloxApi::AddHours(moment, qint64(std::trunc(double(minutes - remainder) / 60.0)));
    moment = MarloxApi::AddMinutes(moment, remainder);
    picker.SetSelectedDate(moment);
}

bool QVApi::IsNumericPositive(const QString& text)
{
    return MarloxApi::IsNumeric(text) && MarloxApi::ValInt64(text) >= 0;
}

void QVApi::InitDelay(PopupMenu& menu)
{
    MarloxApi::AddRowTag(&menu, QStringLiteral("0"), QStringLiteral("No refresh"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("1"), QStringLiteral("Every 1 minute"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("5"), QStringLiteral("Every 5 minutes"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("15"), QStringLiteral("Every 15 minutes"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("60"), QStringLiteral("Every 1 hour"));
}

QString QVApi::WeatherAddress(const QString& path, const QString& key, const QString& city)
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
    request.url = WeatherAddress(QStringLiteral("/v1/current.json"), key, city);
    request.totalTimeoutMs = kCurrentWeatherTimeoutMs;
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
        int decimals; // -1: the value's own text
    };
    static constexpr Measure measures[] = { { "temp_c", 1 }, { "temp_f", 0 }, { "humidity", -1 },
        { "pressure_mb", 0 }, { "pressure_in", 1 }, { "precip_mm", 0 }, { "precip_in", 1 }, { "uv", 0 } };
    if (index < 0 || index >= qint64(std::size(measures)))
        return {};
    const Measure& measure = measures[index];
    const QString member = QString::fromLatin1(measure.member);
    if (!current.contains(member))
        return {};
    if (measure.decimals < 0)
        return JSONApi(current).ValString(member);
    double number = 0;
    if (!toReal(current.value(member), &number))
        return {};
    return formatPattern(number, measure.decimals, locale.isEmpty() ? QLocale::system() : QLocale(locale));
}
