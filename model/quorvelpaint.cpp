#include "quorvelpaint.h"

#include "appconstants.h"
#include "clock.h"
#include "colortext.h"
#include "controlrecord.h"
#include "datetimeformat.h"
#include "graphics.h"
#include "httpclient.h"
#include "jsonapi.h"
#include "livefetcher.h"
#include "memorybudgets.h"
#include "qvapi.h"
#include "readahead.h"
#include "remoteapi.h"
#include "saturating.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kNoColour = QStringLiteral("&h00000000");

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

// Asks for the whole record: a paint reads most of it.
void readWholeAhead(const QVControl* record)
{
    if (!record)
        return;
    const char* bytes = reinterpret_cast<const char*>(record);
    for (size_t offset = 0; offset < sizeof(QVControl); offset += 64)
        readAhead(bytes + offset);
}

// The clock stopped at one reading while it lives, and running again after.
class StoppedClock {
public:
    explicit StoppedClock(Clock& clock) : clock_(clock), running_(clock)
    {
        clock_ = Clock::stoppedAt(running_.now());
    }
    ~StoppedClock() { clock_ = std::move(running_); }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;

private:
    Clock& clock_;
    Clock running_;
};

} // namespace

QuorvelPaint::QuorvelPaint(qint64 idProject, bool modeClient, Loading loading)
    : mode_client(modeClient), id_project(idProject), random_15(QRandomGenerator::global()->bounded(60)),
      fetcher_(std::make_unique<LiveFetcher>())
{
    // A picture held as its file is drawn once it has been read at its size beside the paint:
    // the controls that show it are due again then, as when a live value arrives. The fetcher
    // carries the connection, so nothing is delivered once the renderer goes.
    QObject::connect(&PictureReads::instance(), &PictureReads::pictureRead, fetcher_.get(),
        [this](qint64 picture) { pictureRead(picture); });
    if (loading == Loading::FromServer)
        Update();
}

QuorvelPaint::~QuorvelPaint()
{
    // The workers stop before the records go; nothing they fetched is delivered afterwards.
    fetcher_.reset();
    liste.clear();
}

int QuorvelPaint::pendingFetches() const
{
    return fetcher_ ? fetcher_->pendingCount() : 0;
}

qint64 QuorvelPaint::livePictureBytes() const
{
    qint64 bytes = 0;
    for (const QVControlRef& c : liste) {
        if (c && heldByRenderer(*c))
            bytes += c->image.sizeInBytes();
    }
    return bytes;
}

void QuorvelPaint::liveValueArrived(QVControl&) { }

void QuorvelPaint::pictureRead(qint64 picture)
{
    for (qsizetype i = 0; i < liste.size(); ++i) {
        const QVControlRef c = liste.at(i);
        if (c && c->image.cacheKey() == picture)
            liveValueArrived(*c);
    }
}

QVControlRef QuorvelPaint::refOf(const QVControl& control) const
{
    for (const QVControlRef& c : liste) {
        if (c.get() == &control)
            return c;
    }
    return {};
}

void QuorvelPaint::fetchLive(QVControl& control, std::function<Apply()> fetch)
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
            liveValueArrived(*c);
        };
    });
}

Picture QuorvelPaint::withinBudget(const QVControl& control, const Picture& held, bool cut) const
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
    const QSize smaller(std::max(1, int(picture.width() * factor)), std::max(1, int(picture.height() * factor)));
    return picture.scaled(smaller, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

qint64 QuorvelPaint::scaled(qint64 value, qint64 zoom)
{
    // At 100 % a length whose product the division keeps exact is itself: every hit test and
    // paint asks this of every control.
    constexpr qint64 kExact = qint64(1) << 46;
    if (zoom == 100 && -kExact < value && value < kExact)
        return value;
    return qint64(std::trunc(double(Saturating::product(value, zoom)) / 100.0));
}

QuorvelPaint::Moment QuorvelPaint::momentNow() const
{
    const QDateTime read = clock.now();
    Moment now;
    now.dayIndex = read.date().dayOfWeek() % 7;
    now.hour = read.time().hour();
    now.minute = read.time().minute();
    now.second = read.time().second();
    now.minuteOfDay = now.hour * 60 + now.minute;
    return now;
}

void QuorvelPaint::Paint(Graphics& g)
{
    // Every date/time control of this paint shows the same moment in the same zone.
    const StoppedClock stopped(clock);
    const Moment now = momentNow();
    DateTimeFormat::OneZoneLookup zone;
    dateTimeTexts_.clear();

    if (mode_client && now.minute == random_15 && now.second == 0)
        Update();

    if (!backcolor.isEmpty()) {
        QColor colour;
        if (ColorText::tryFromString(backcolor, &colour)) {
            g.SetDrawingColor(colour);
            g.FillRectangle(0, 0, g.Width(), g.Height());
        }
    }

    preparePictures(g, now);

    // A paint of part of the canvas passes over what cannot reach that part, as far as the
    // controls were last drawn the way this paint draws them; any other paint draws every
    // control anew.
    const QPaintDevice* device = g.painter().device();
    const Setting setting { zoom, box_size, device ? device->logicalDpiX() : 0, device ? device->logicalDpiY() : 0,
        device ? device->devicePixelRatioF() : 0 };
    // The part is kept as rectangles in the painter's coordinates: under a scale and a move.
    const bool partOnly = g.painter().hasClipping() && setting == drawnWith_
        && g.painter().combinedTransform().type() <= QTransform::TxScale;
    drawnWith_ = setting;
    Reach reach;
    if (partOnly) {
        // A pixel more all round, as the drawing itself keeps: what is laid down at fractions
        // reaches into it.
        for (const QRect& part : g.painter().clipRegion()) {
            const QRectF area = QRectF(part).adjusted(-1, -1, 1, 1);
            reach.parts.append(area);
            reach.bounds = reach.bounds.isNull() ? area : reach.bounds.united(area);
        }
    }

    // The bound is read again before every pass; the record is held for the pass.
    for (qsizetype i = 0; i < liste.size(); ++i) {
        if (i + kReadAheadRecords < liste.size())
            readWholeAhead(liste.at(i + kReadAheadRecords).get());
        QVControl* control = liste.at(i).get();
        if (!control) {
            forget(i);
            continue;
        }
        QVControl& c = *control;
        if (c.do_refresh)
            c.do_refresh = false;
        if (c.autorefresh && mode_client) {
            c.delay_refresh += 1;
            if (Saturating::product(c.delay, 60) < c.delay_refresh) {
                c.do_refresh = true;
                c.delay_refresh = 0;
            }
        }
        if (!isShown(c, now)) {
            forget(i);
            continue;
        }
        if (partOnly && passesOver(g, i, c, reach, now))
            continue;
        const QVControlRef record = liste.at(i);
        const QColor colourIn = g.DrawingColor();
        g.resetExtent();
        paintControl(g, c, now);
        remember(i, c, g.extent(), colourIn, g.DrawingColor());
    }
    drawn_.resize(size_t(liste.size()));
}

QRectF QuorvelPaint::lastExtent(const QVControl& control, qsizetype place) const
{
    if (0 <= place && size_t(place) < drawn_.size() && drawn_[size_t(place)].control == &control)
        return drawn_[size_t(place)].extent;
    return lastExtent(control);
}

QRectF QuorvelPaint::lastExtent(const QVControl& control) const
{
    // Most often the control is at its place of the last paint.
    for (qsizetype i = 0; i < liste.size(); ++i) {
        if (liste.at(i).get() == &control) {
            if (size_t(i) < drawn_.size() && drawn_[size_t(i)].control == &control)
                return drawn_[size_t(i)].extent;
            break;
        }
    }
    for (const Drawn& d : drawn_) {
        if (d.control == &control)
            return d.extent;
    }
    return {};
}

void QuorvelPaint::forget(qsizetype place)
{
    if (size_t(place) < drawn_.size())
        drawn_[size_t(place)] = Drawn();
}

bool QuorvelPaint::Reach::reaches(const QRectF& extent) const
{
    // Edges that touch count: a shape's bounds may have no width or height, as a line's.
    const auto touches = [&extent](const QRectF& area) {
        return extent.left() <= area.right() && extent.right() >= area.left() && extent.top() <= area.bottom()
            && extent.bottom() >= area.top();
    };
    if (extent.isNull() || !touches(bounds))
        return false;
    return std::any_of(parts.cbegin(), parts.cend(), touches);
}

QuorvelPaint::Kind QuorvelPaint::kindOf(const QVControl& c)
{
    static const struct {
        const char* name;
        Kind kind;
    } kinds[] = { { "label", Kind::Label }, { "datetime", Kind::DateTime }, { "jsondata", Kind::JsonData },
        { "weathercondition", Kind::WeatherCondition }, { "pictureurl", Kind::PictureUrl },
        { "picturefile", Kind::PictureFile }, { "webcam", Kind::Webcam },
        { "weatherforecast", Kind::WeatherForecast } };
    for (const auto& k : kinds) {
        if (c.isKind(k.name))
            return k.kind;
    }
    return Kind::Other;
}

const QString& QuorvelPaint::shownText(const QVControl& c, Kind kind) const
{
    static const QString none;
    if (kind != Kind::DateTime)
        return none;
    return dateTimeText(c.value);
}

bool QuorvelPaint::liveValueDue(const QVControl& c, Kind kind, const Moment& now) const
{
    switch (kind) {
    case Kind::JsonData:
        return c.do_refresh || !c.json_check;
    case Kind::WeatherCondition:
        return (mode_client && now.second == 0) || !c.json_check;
    case Kind::PictureUrl:
        return c.do_refresh || !c.image_check;
    case Kind::Webcam:
        return mode_client || !c.image_check;
    case Kind::WeatherForecast:
        return c.image.isNull() || (now.hour == 18 && now.minute == 0 && now.second == 0);
    default:
        return false;
    }
}

namespace {

// The same text: most often the very same characters, which a copy of it shares.
inline bool same(const QString& a, const QString& b)
{
    return a.constData() == b.constData() ? a.size() == b.size() : a == b;
}

} // namespace

bool QuorvelPaint::looksAsDrawn(const Drawn& d, const QVControl& c, const QString& shown)
{
    return d.left == c.left && d.top == c.top && d.width == c.width && d.height == c.height
        && d.selected == c.selected && d.active == c.active && d.fontsize == c.fontsize
        && d.fontalign == c.fontalign && d.bold == c.fontbold && d.italic == c.fontitalic
        && d.underline == c.fontunderline && d.resize == c.resize && d.picture == c.image.cacheKey()
        && same(d.type, c.type) && same(d.value, c.value)
        && same(d.name, c.name) && same(d.prefix, c.prefix) && same(d.jsonvalue, c.jsonvalue)
        && same(d.sufix, c.sufix) && same(d.fontname, c.fontname) && same(d.fontcolor, c.fontcolor)
        && same(d.shown, shown);
}

bool QuorvelPaint::passesOver(Graphics& g, qsizetype place, const QVControl& c, const Reach& reach,
    const Moment& now) const
{
    if (size_t(place) >= drawn_.size())
        return false;
    const Drawn& d = drawn_[size_t(place)];
    if (d.control != &c || reach.reaches(d.extent))
        return false;
    // The kind is part of the look: the one drawn is the one now when the looks agree.
    if (!looksAsDrawn(d, c, shownText(c, d.kind)) || liveValueDue(c, d.kind, now))
        return false;
    // The drawing colour goes on to the next control as this one would leave it: as it was left
    // when it was drawn after the same colour, or as it set it (nothing sets it from the colour
    // before), and otherwise the control is drawn.
    if (!d.setsColour && g.DrawingColor() != d.colourIn)
        return false;
    g.SetDrawingColor(d.colourOut);
    return true;
}

void QuorvelPaint::remember(qsizetype place, const QVControl& c, const QRectF& extent, const QColor& colourIn,
    const QColor& colourOut)
{
    if (size_t(place) >= drawn_.size())
        drawn_.resize(size_t(place) + 1);
    Drawn& d = drawn_[size_t(place)];
    // Most often the control is drawn as it was: what it shares with its record stays, and a
    // text made anew is shared from now on.
    const auto keep = [](QString& kept, const QString& now) {
        if (kept.constData() != now.constData() || kept.size() != now.size())
            kept = now;
    };
    if (d.control != &c || !same(d.type, c.type))
        d.kind = kindOf(c);
    keep(d.type, c.type);
    d.control = &c;
    d.extent = extent;
    d.colourIn = colourIn;
    d.colourOut = colourOut;
    d.setsColour = colourOut != colourIn;
    keep(d.shown, shownText(c, d.kind));
    keep(d.value, c.value);
    keep(d.name, c.name);
    keep(d.prefix, c.prefix);
    keep(d.jsonvalue, c.jsonvalue);
    keep(d.sufix, c.sufix);
    keep(d.fontname, c.fontname);
    keep(d.fontcolor, c.fontcolor);
    d.left = c.left;
    d.top = c.top;
    d.width = c.width;
    d.height = c.height;
    d.fontsize = c.fontsize;
    d.fontalign = c.fontalign;
    d.picture = c.image.cacheKey();
    d.resize = c.resize;
    d.bold = c.fontbold;
    d.italic = c.fontitalic;
    d.underline = c.fontunderline;
    d.selected = c.selected;
    d.active = c.active;
}

QRectF QuorvelPaint::extentNow(QVControl& c, const QPaintDevice& device)
{
    // A measuring context on a picture with the device's resolution lays text out as the
    // device's paint does, and keeps the layouts for it.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(qRound(device.logicalDpiX() / 0.0254));
    probe.setDotsPerMeterY(qRound(device.logicalDpiY() / 0.0254));
    probe.setDevicePixelRatio(device.devicePixelRatioF());
    QPainter painter(&probe);
    Graphics g(painter);
    g.setMeasuring(true);
    DateTimeFormat::OneZoneLookup zone;
    dateTimeTexts_.clear();
    paintControl(g, c, momentNow());
    return g.extent();
}

void QuorvelPaint::paintControl(Graphics& g, QVControl& c, const Moment& now)
{
    const ZoomedRect r = zoomedRect(c);

    if (c.isKind("label") || c.isKind("datetime") || c.isKind("jsondata") || c.isKind("weathercondition"))
        paintText(g, c, r, now);
    else if (c.isKind("pictureurl") || c.isKind("picturefile") || c.isKind("webcam"))
        paintPicture(g, c, r);
    else if (c.isKind("weatherforecast"))
        paintForecast(g, c, r, now);

    paintFrames(g, c, r);
}

bool QuorvelPaint::isShown(const QVControl& c, const Moment& now) const
{
    if (!mode_client)
        return true;
    if (!c.visible && !c.enabled)
        return false;
    if (!c.datetime_visible)
        return true;
    return c.datetime_day.size() == 7 && c.datetime_day.at(now.dayIndex) == QLatin1Char('1')
        && c.datetime_timestart < now.minuteOfDay && now.minuteOfDay < c.datetime_timestop;
}

const QString& QuorvelPaint::dateTimeText(const QString& style) const
{
    auto kept = dateTimeTexts_.constFind(style);
    if (kept == dateTimeTexts_.constEnd())
        kept = dateTimeTexts_.insert(style, QVApi(clock).GetDateTimeStyle(style));
    return *kept;
}

void QuorvelPaint::paintText(Graphics& g, QVControl& c, const ZoomedRect& r, const Moment& now)
{
    g.SetFontName(c.fontname);
    g.SetFontSize(float(double(Saturating::product(c.fontsize, zoom)) / 100.0));
    g.SetBold(c.fontbold);
    g.SetItalic(c.fontitalic);
    g.SetUnderline(c.fontunderline);
    QColor colour;
    if (ColorText::tryFromString(c.fontcolor, &colour))
        g.SetDrawingColor(colour);

    QString text;
    if (c.isKind("label")) {
        text = c.value.isEmpty() ? c.name : c.value;
    } else if (c.isKind("datetime")) {
        text = dateTimeText(c.value);
    } else if (c.isKind("jsondata")) {
        // A refresh asks again; the last value shows until the new one arrives.
        if (c.do_refresh)
            c.json_check = false;
        if (!c.json_check) {
            if (!HttpClient::isWebUrl(c.value)) {
                // Nothing can be asked there: the value is empty at once.
                c.jsonvalue.clear();
                c.json_check = true;
            } else {
                fetchLive(c, [url = c.value, path = c.param]() -> Apply {
                    const QString value = QVApi().GetJsonValue(url, path, QString(), QString());
                    return [value](QVControl& record) {
                        record.jsonvalue = value;
                        record.json_check = true;
                    };
                });
            }
        }
        text = c.prefix + c.jsonvalue + c.sufix;
        if (text.isEmpty())
            text = QStringLiteral("jsondata");
    } else { // weathercondition
        if (mode_client && now.second == 0)
            c.json_check = false;
        if (!c.json_check) {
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
            } else {
                fetchLive(c, [key = c.value, city, index]() -> Apply {
                    const QString value = QVApi().GetCurrentCondition(key, city, index);
                    return [value](QVControl& record) {
                        record.jsonvalue = value;
                        record.json_check = true;
                    };
                });
            }
        }
        text = c.prefix + c.jsonvalue + c.sufix;
    }
    if (text.isEmpty())
        return;

    const qint64 textHeight = qint64(std::trunc(g.TextHeight(text, double(r.width))));
    const qint64 textWidth = qint64(std::trunc(g.TextWidth(text)));
    qint64 x = 0;
    switch (c.fontalign) {
    case 0:
        x = r.left;
        break;
    case 1:
        x = qint64(std::trunc(double(r.left) + double(r.width) / 2.0 - double(textWidth) / 2.0));
        break;
    case 2:
        x = r.left + r.width - textWidth;
        break;
    default:
        x = 0;
        break;
    }
    g.DrawText(text, double(x), double(r.top + textHeight), double(r.width), false);
}

void QuorvelPaint::paintPicture(Graphics& g, QVControl& c, const ZoomedRect& r)
{
    const bool fromFile = c.isKind("picturefile");
    // A refresh asks again; the last picture shows until the new one arrives.
    if (c.isKind("pictureurl") && c.do_refresh)
        c.image_check = false;
    else if (c.isKind("webcam") && mode_client)
        c.image_check = false;
    if (!fromFile && !c.image_check) {
        if (!HttpClient::isWebUrl(c.value)) {
            // Nothing can be asked there: settled at once, as a fetch that gave no picture.
            c.image = Picture();
            QVApi().SetPicture(c);
        } else {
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
    }

    const double L = double(r.left), T = double(r.top), W = double(r.width), H = double(r.height);
    if (c.image.isNull()) {
        if (fromFile)
            g.DrawCautionIcon(L + W / 2, T + H / 2);
        else
            g.DrawCautionIcon(L + W / 2 - 20, T + H / 2 - 20);
        return;
    }
    const QRectF target = pictureTarget(c, r);
    g.DrawPicture(c.image, target.x(), target.y(), target.width(), target.height(), 0, 0, c.image.width(),
        c.image.height());
}

QRectF QuorvelPaint::pictureTarget(const QVControl& c, const ZoomedRect& r)
{
    const double L = double(r.left), T = double(r.top), W = double(r.width), H = double(r.height);
    const double pw = c.image.width(), ph = c.image.height();
    if (!c.resize)
        return { L, T, W, H };
    // Fitted: as wide as the control, or as high where that would be higher.
    double w = W;
    double h = std::trunc(ph * W / pw);
    if (H <= h) {
        h = H;
        w = std::trunc(pw * H / ph);
    }
    return { L, T, w, h };
}

QuorvelPaint::ZoomedRect QuorvelPaint::zoomedRect(const QVControl& c) const
{
    return { scaled(c.left, zoom), scaled(c.top, zoom), scaled(c.width, zoom), scaled(c.height, zoom) };
}

void QuorvelPaint::preparePictures(Graphics& g, const Moment& now)
{
    // Only a paint of much of the canvas shows many pictures at once; a step's small repaint
    // draws the few it touches.
    QPainter& painter = g.painter();
    if (painter.hasClipping()) {
        const QRectF clip = painter.clipBoundingRect();
        if (clip.width() * clip.height() * 4 < double(g.Width()) * double(g.Height()))
            return;
    }
    QList<Graphics::PictureDraw> draws;
    for (const QVControlRef& record : std::as_const(liste)) {
        const QVControl& c = *record;
        if (c.image.isNull() || !(c.isKind("pictureurl") || c.isKind("picturefile") || c.isKind("webcam"))
            || !isShown(c, now))
            continue;
        draws.append({ c.image, pictureTarget(c, zoomedRect(c)), QRectF(0, 0, c.image.width(), c.image.height()) });
    }
    g.prepareScaledPictures(draws);
}

void QuorvelPaint::paintForecast(Graphics& g, QVControl& c, const ZoomedRect& r, const Moment& now)
{
    // The forecast is fetched again once a day, in both modes; the last one shows meanwhile.
    bool due = c.image.isNull();
    if (now.hour == 18 && now.minute == 0 && now.second == 0) {
        c.image_check = false;
        due = true;
    }
    if (due) {
        // The picture is drawn at the control's own size, or at its zoomed size where that is
        // larger, so that the columns are not cut short above 100 % (a size that no picture can
        // have is brought within bounds), and kept as far as the columns drew into it.
        const auto side = [this](qint64 length) {
            return int(std::clamp<qint64>(std::max(length, scaled(length, zoom)), 1, kMaxForecastSide));
        };
        const int pictureWidth = side(c.width), pictureHeight = side(c.height);
        if (c.value.isEmpty() || c.param.isEmpty()) {
            // No request without a key and a city: nothing is drawn, at once.
            c.image = blankForecast();
            c.image_zoom = zoom;
        } else {
            fetchLive(c, [this, key = c.value, city = c.param, zoom = zoom, pictureWidth, pictureHeight]() -> Apply {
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
    }
    if (c.image.isNull())
        return; // not fetched yet: nothing, as for a forecast that drew nothing
    const double L = double(r.left), T = double(r.top), W = double(r.width), H = double(r.height);
    if (c.image_zoom == zoom || c.image_zoom <= 0) {
        // One to one: the columns were drawn at this zoom; what lies beyond the picture is cut off.
        g.DrawPicture(c.image, L, T, W, H, 0, 0, W, H);
        return;
    }
    if (zoom <= 0)
        return; // the control has no size to show anything in
    // Drawn at another zoom: the kept picture is scaled to this one, without asking again, and
    // shows as much of the control as the zoomed rectangle holds.
    const double factor = double(zoom) / double(c.image_zoom);
    const double sourceWidth = std::min(double(c.image.width()), W / factor);
    const double sourceHeight = std::min(double(c.image.height()), H / factor);
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return;
    g.DrawPicture(
        c.image, L, T, sourceWidth * factor, sourceHeight * factor, 0, 0, sourceWidth, sourceHeight);
}

void QuorvelPaint::paintFrames(Graphics& g, const QVControl& c, const ZoomedRect& r)
{
    const double L = double(r.left), T = double(r.top), W = double(r.width), H = double(r.height);
    if (c.selected) {
        g.SetDrawingColor(Qt::white);
        g.SetLineDash({ 3 });
        g.SetPenSize(1);
        g.DrawRectangle(L, T, W, H);
    }
    if (c.active) {
        const double b = double(box_size);
        g.SetDrawingColor(Qt::white);
        g.SetPenSize(1);
        g.SetLineDash({});
        g.DrawRectangle(L, T, W, H);
        g.DrawRectangle(L, T, b + 1, b + 1);
        g.DrawLine(L, T + b / 2.0, L + b, T + b / 2.0);
        g.DrawLine(L + b / 2.0, T, L + b / 2.0, T + b);
        g.DrawRectangle(L + W - b, T + H - b, b, b);
    }
}

namespace {

// Why an answer failed, in a line for the user: the server's own error number, an HTTP status, or
// what the client could not do (reach the server, read the answer).
QString failureText(const JSONApi& answer)
{
    const QString text = answer.ValString(QStringLiteral("error"));
    if (answer.Lookup(QStringLiteral("error"), QJsonValue()).isDouble())
        return QStringLiteral("error %1").arg(text);
    static const QRegularExpression status(QStringLiteral("^[1-5][0-9][0-9]$"));
    if (status.match(text).hasMatch())
        return QStringLiteral("HTTP status %1").arg(text);
    return text;
}

} // namespace

void QuorvelPaint::Update()
{
    RemoteApi api;
    controlsUnread.clear();
    projectUnread.clear();
    picturesUnread.clear();
    // A project never saved has nothing on the server that a failed read could miss.
    const bool saved = id_project != 0;

    Dictionary project { { QStringLiteral("id"), id_project } };
    const JSONApi answer = api.Get(QStringLiteral("GetProject"), project);
    if (answer.Success()) {
        backcolor = answer.ValString(QStringLiteral("backcolor"));
        if (backcolor.isEmpty())
            backcolor = kNoColour;
        top = answer.ValInt(QStringLiteral("top"));
        left = answer.ValInt(QStringLiteral("left"));
        width = answer.ValInt(QStringLiteral("width"));
        height = answer.ValInt(QStringLiteral("height"));
        name = answer.ValString(QStringLiteral("name"));
    } else {
        backcolor = kNoColour;
        top = 0;
        left = 0;
        width = 1024;
        height = 768;
        if (saved)
            projectUnread = failureText(answer);
    }

    liste.clear();

    Dictionary controls { { QStringLiteral("project"), id_project } };
    const JSONApi list = api.Get(QStringLiteral("ListControl"), controls);
    if (list.Success()) {
        // A row that is missing or not an object ends the list there.
        for (const JSONApi& row : list.Rows())
            liste.append(std::make_shared<QVControl>(ControlRecord::fromRow(row.object())));
        const qint64 count = list.ValInt(QStringLiteral("count"));
        if (saved && liste.size() < count)
            controlsUnread = QStringLiteral("The list of controls ended after %1 of its %2 rows.")
                                 .arg(liste.size())
                                 .arg(count);
    } else if (saved) {
        controlsUnread = failureText(list);
    }

    for (const QVControlRef& control : std::as_const(liste)) {
        if (!control->isKind("picturefile"))
            continue;
        Dictionary picture { { QStringLiteral("id"), control->value } };
        const JSONApi stored = api.Get(QStringLiteral("GetPicture"), picture);
        if (stored.Success()) {
            // Held as the stored file: its pixels are read again, the same, when a paint needs
            // them; those read here are kept a while for the first paint.
            const QByteArray file = stored.ValImageFile(QStringLiteral("data"));
            control->image = Picture::fromFile(file, &JSONApi::ReadImageFile, JSONApi::ReadImageFile(file));
        }
        // "0" or nothing: the control has no stored picture to miss.
        if (control->image.isNull() && !control->value.isEmpty() && control->value != QLatin1String("0"))
            picturesUnread.append({ control->name,
                stored.Success() ? QStringLiteral("The stored picture could not be decoded.")
                                 : failureText(stored) });
    }
}
