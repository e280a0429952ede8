#pragma once

#include "clock.h"
#include "qvcontrol.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <optional>

class Graphics;

// The screen model's live-data fetchers and the small helpers with which property dialogs check
// their fields. It holds no state: make one for a call (or a few in a row) and drop it.
// Every fetch is synchronous and reports failure as its empty result, never as an exception.
class QVApi {
public:
    // `clock` gives the current date and time that GetDateTimeStyle shows.
    explicit QVApi(Clock clock = {}) : clock_(std::move(clock)) { }

    // The longest side of a fetched picture, in pixels: a larger one is read scaled down to it.
    static constexpr int kMaxPictureSide = 4096;

    // A picture fetched by GET, with Basic authentication when a user name is given; a null
    // picture when the request fails or the body is not a picture, and then, when `failure` is
    // given, why, in words that end a sentence ("the answer is not a picture."). It is held as
    // the file fetched, read again at its size whenever its pixels are needed. Its read ends with
    // the stop in force on the calling thread (PictureDecoder::StopInForce), as its transfer ends
    // with the thread's fetch bounds: the live fetches and the dialogs' fetches set both, and
    // their cancel (their owner's going, the program's end) requests both.
    Picture GetHTTPPicture(
        const QString& url, const QString& username, const QString& password, QString* failure = nullptr);
    // The pixels of a fetched picture file: readPicture at kMaxPictureSide. Safe on any thread.
    static QImage ReadHTTPPicture(const QByteArray& bytes);
    // The current date and/or time in a date-time style text such as "long-short": the first word
    // is the date style, the last the time style ("short", "medium", "long", "full", "none").
    // `locale` is a locale name such as "fr_FR"; empty means the user's locale.
    QString GetDateTimeStyle(const QString& style, const QString& locale = {});
    // The value at a key path ("main->temp") of the JSON document at `url`, as text; empty when
    // anything fails.
    QString GetJsonValue(
        const QString& url, const QString& path, const QString& login, const QString& password);
    // Fetches a URL control's picture into `image` (value = URL) and marks it fetched; a fetch that
    // yields no picture switches the control's auto refresh off.
    void SetPicture(QVControl& control);
    // True when the text is numeric and its whole-number value is 0 or more.
    bool IsNumericPositive(const QString& text);
    // One measure of the current weather in a city (index 0-7: temp_c, temp_f, humidity,
    // pressure_mb, pressure_in, precip_mm, precip_in, uv) as text in the user's locale, or in
    // `locale` when given; empty on any failure.
    QString GetCurrentCondition(
        const QString& key, const QString& city, qint64 index, const QString& locale = {});

    // Draws the three-day forecast of a city into `picture`, at `zoom` percent, in day columns
    // 120 pixels apart at zoom 100: the day/month, the condition's icon, and the minimum and
    // maximum temperatures. Draws nothing when the key or the city is empty, or when the answer
    // is not a forecast of at least three days; a day that cannot be read leaves its column
    // empty. The picture is drawn into, never replaced; a null picture is left alone.
    void GetForecast(QImage& picture, const QString& key, const QString& city, qint64 zoom);
    // The same through a drawing context, which keeps the font and colour the columns leave.
    void GetForecast(Graphics& g, const QString& key, const QString& city, qint64 zoom);

    // A picture decoded from the bytes of an image file, no side longer than maxSide (a larger
    // one is read scaled down, keeping its proportions); null when the bytes are no picture,
    // would need more memory to decode than a picture may take or more processor time to read
    // than PictureDecoder allows, or when the stop in force on the thread ends the read.
    static QImage readPicture(const QByteArray& bytes, int maxSide);

    // The address of a weather request: base + path + "?key=" key + "&q=" city, both values
    // percent-encoded as UTF-8.
    static QString weatherAddress(const QString& path, const QString& key, const QString& city);

private:
    Clock clock_;

    QString Node(const QJsonObject& object, const QString& path);
    // The body of a picture's GET; nothing when the request failed, and then why in `failure`.
    std::optional<QByteArray> fetchPictureFile(
        const QString& url, const QString& username, const QString& password, QString* failure = nullptr);
    // One forecast column from x = column (unscaled pixels); nothing when the day cannot be read.
    void DrawForecast(Graphics& g, qint64 column, const QJsonObject& day, qint64 zoom);
};
