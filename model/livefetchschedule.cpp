#include "livefetchschedule.h"

#include "appconstants.h"
#include "graphics.h"
#include "httpclient.h"
#include "livefetcher.h"
#include "memorybudgets.h"
#include "qvapi.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// What a live value was fetched from: a result is stored only while its record still has it.
struct LiveSource {
    QString type, value, param, username, password;

    explicit LiveSource(const QVControl& c)
        : type(c.type.toLower()), value(c.value), param(c.param), username(c.username), password(c.password)
    {
    }
    bool operator==(const LiveSource&) const = default;
};

bool heldByRenderer(const QVControl& c)
{
    return c.isKind("pictureurl") || c.isKind("webcam") || c.isKind("weatherforecast");
}

// A forecast that shows nothing: one transparent pixel, which tells it from one not yet fetched.
QImage blankForecast()
{
    QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

// The forecast picture cut to what its columns drew: the same pixels from the same corner, and
// nothing of the transparent rest. A picture with nothing drawn keeps one transparent pixel.
QImage cutToDrawn(const QImage& picture)
{
    int right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = picture.width() - 1; x > right; --x) {
            if (qAlpha(line[x]) != 0) {
                right = x;
                break;
            }
        }
        for (int x = 0; x <= right; ++x) {
            if (qAlpha(line[x]) != 0) {
                bottom = y;
                break;
            }
        }
    }
    if (right < 0 || bottom < 0)
        return blankForecast();
    if (right + 1 == picture.width() && bottom + 1 == picture.height())
        return picture;
    return picture.copy(0, 0, right + 1, bottom + 1);
}

} // namespace

LiveFetchSchedule::LiveFetchSchedule(const QList<QVControlRef>& controls, Arrived arrived)
    : controls_(controls), arrived_(std::move(arrived)), fetcher_(std::make_unique<LiveFetcher>())
{
    // A picture held as its file is drawn once it has been read at its size beside the paint:
    // the controls that show it are due again then, as when a live value arrives. The fetcher
    // carries the connection, so nothing is delivered once the schedule goes.
    QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, fetcher_.get(),
        [this](qint64 picture) { pictureRead(picture); });
}

LiveFetchSchedule::~LiveFetchSchedule() = default;

int LiveFetchSchedule::pendingCount() const
{
    return fetcher_ ? fetcher_->pendingCount() : 0;
}

qint64 LiveFetchSchedule::livePictureBytes() const
{
    qint64 bytes = 0;
    for (const QVControlRef& c : controls_) {
        if (c && heldByRenderer(*c))
            bytes += c->image.sizeInBytes();
    }
    return bytes;
}

void LiveFetchSchedule::pictureRead(qint64 picture)
{
    for (qsizetype i = 0; i < controls_.size(); ++i) {
        const QVControlRef c = controls_.at(i);
        if (c && c->image.cacheKey() == picture)
            arrived_(*c);
    }
}

QVControlRef LiveFetchSchedule::refOf(const QVControl& control) const
{
    for (const QVControlRef& c : controls_) {
        if (c.get() == &control)
            return c;
    }
    return {};
}

void LiveFetchSchedule::fetchLive(QVControl& control, std::function<Apply()> fetch)
{
    // Asked at every paint while the value is under way: the check is kept to a lookup.
    const std::weak_ptr<QVControl> weak = control.weak_from_this();
    if (!fetcher_ || fetcher_->isPending(weak))
        return;
    const QVControlRef record = weak.lock();
    if (!record || !refOf(control))
        return;
    fetcher_->request(record, [this, weak, source = LiveSource(control), fetch = std::move(fetch)] {
        // On the worker: only the copies taken at the request are read here.
        Apply apply = fetch();
        return [this, weak, source, apply = std::move(apply)] {
            const QVControlRef c = weak.lock();
            if (!c || !refOf(*c))
                return; // the record has gone: the value has nowhere to go
            if (LiveSource(*c) == source)
                apply(*c);
            // Either way the control's look is due again: a changed source is asked for anew.
            arrived_(*c);
        };
    });
}

Picture LiveFetchSchedule::withinBudget(const QVControl& control, const Picture& held, bool cut) const
{
    // Counted as pixels whether held as its file or not: what is kept smaller, and how much, is
    // the same either way.
    const qint64 bytes = held.sizeInBytes();
    const qint64 others = livePictureBytes() - (heldByRenderer(control) ? control.image.sizeInBytes() : 0);
    const qint64 left = std::max<qint64>(MemoryBudgets::livePicturesBytes.get() - others, 0);
    if (held.isNull() || bytes <= left)
        return held;
    const QImage picture = held.toImage();
    if (picture.isNull())
        return {};
    if (cut) {
        // A forecast keeps its top rows: what it shows there stays the same.
        const qint64 rows = left / std::max<qint64>(picture.bytesPerLine(), 1);
        if (rows < 1)
            return blankForecast();
        return picture.copy(0, 0, picture.width(), int(rows));
    }
    const double factor = std::sqrt(double(left) / double(bytes));
    const QSize smaller(
        std::max(1, int(picture.width() * factor)), std::max(1, int(picture.height() * factor)));
    return picture.scaled(smaller, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void LiveFetchSchedule::askJsonData(QVControl& c)
{
    // A refresh asks again; the last value shows until the new one arrives.
    if (!jsonDataDue(c))
        return;
    c.json_check = false;
    if (!HttpClient::isWebUrl(c.value)) {
        // Nothing can be asked there: the value is empty at once.
        c.jsonvalue.clear();
        c.json_check = true;
        return;
    }
    fetchLive(c, [url = c.value, path = c.param]() -> Apply {
        const QString value = QVApi().GetJsonValue(url, path, QString(), QString());
        return [value](QVControl& record) {
            record.jsonvalue = value;
            record.json_check = true;
        };
    });
}

void LiveFetchSchedule::askWeatherCondition(QVControl& c, const When& when)
{
    if (!weatherConditionDue(c, when))
        return;
    c.json_check = false;
    const QStringList parts = c.param.split(AppConstants::separator);
    QString city;
    qint64 index = 0;
    if (parts.size() == 2) {
        city = parts.at(0);
        index = parts.at(1).trimmed().toLongLong();
    }
    if (c.value.isEmpty() || city.isEmpty()) {
        // No request without a key and a city: the value is empty at once.
        c.jsonvalue.clear();
        c.json_check = true;
        return;
    }
    fetchLive(c, [key = c.value, city, index]() -> Apply {
        const QString value = QVApi().GetCurrentCondition(key, city, index);
        return [value](QVControl& record) {
            record.jsonvalue = value;
            record.json_check = true;
        };
    });
}

void LiveFetchSchedule::askPicture(QVControl& c, const When& when)
{
    // A refresh asks again; the last picture shows until the new one arrives.
    if (!(c.isKind("webcam") ? webcamDue(c, when) : pictureUrlDue(c)))
        return;
    c.image_check = false;
    if (!HttpClient::isWebUrl(c.value)) {
        // Nothing can be asked there: settled at once, as a fetch that gave no picture.
        c.image = Picture();
        QVApi().SetPicture(c);
        return;
    }
    fetchLive(c, [this, url = c.value, username = c.username, password = c.password]() -> Apply {
        const Picture picture = QVApi().GetHTTPPicture(url, username, password);
        return [this, picture](QVControl& record) {
            record.image = withinBudget(record, picture, false);
            if (record.image.isNull())
                record.autorefresh = false;
            record.image_check = true;
        };
    });
}

void LiveFetchSchedule::askForecast(QVControl& c, const When& when, qint64 zoomedWidth, qint64 zoomedHeight)
{
    // The forecast is fetched again once a day, in both modes; the last one shows meanwhile.
    if (isForecastHour(when))
        c.image_check = false;
    if (!forecastDue(c, when))
        return;
    // The picture is drawn at the control's own size, or at its zoomed size where that is
    // larger, so that the columns are not cut short above 100 % (a size that no picture can
    // have is brought within bounds), and kept as far as the columns drew into it.
    const auto side = [](qint64 length, qint64 zoomed) {
        return int(std::clamp<qint64>(std::max(length, zoomed), 1, kMaxForecastSide));
    };
    const int pictureWidth = side(c.width, zoomedWidth), pictureHeight = side(c.height, zoomedHeight);
    const qint64 zoom = when.zoom;
    if (c.value.isEmpty() || c.param.isEmpty()) {
        // No request without a key and a city: nothing is drawn, at once.
        c.image = blankForecast();
        c.image_zoom = zoom;
        return;
    }
    fetchLive(c, [this, key = c.value, city = c.param, zoom, pictureWidth, pictureHeight]() -> Apply {
        QImage picture(pictureWidth, pictureHeight, QImage::Format_ARGB32_Premultiplied);
        if (!picture.isNull()) {
            picture.fill(Qt::transparent);
            QVApi().GetForecast(picture, key, city, zoom);
        }
        picture = cutToDrawn(picture);
        return [this, picture, zoom](QVControl& record) {
            record.image = withinBudget(record, picture, true);
            record.image_zoom = zoom;
        };
    });
}
