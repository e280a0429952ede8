#include "quorvelpaint.h"

#include "clock.h"
#include "colortext.h"
#include "datetimeformat.h"
#include "graphics.h"
#include "projectload.h"
#include "qvapi.h"
#include "readahead.h"
#include "saturating.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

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
      live_(std::make_unique<LiveFetchSchedule>(
          liste, [this](QVControl& control) { liveValueArrived(control); }))
{
    if (loading == Loading::FromServer)
        Update();
}

QuorvelPaint::~QuorvelPaint()
{
    // The workers stop before the records go; nothing they fetched is delivered afterwards.
    live_.reset();
    liste.clear();
}

int QuorvelPaint::pendingFetches() const
{
    return live_ ? live_->pendingCount() : 0;
}

qint64 QuorvelPaint::livePictureBytes() const
{
    return live_->livePictureBytes();
}

void QuorvelPaint::liveValueArrived(QVControl&) { }

LiveFetchSchedule::When QuorvelPaint::liveWhen(const Moment& now) const
{
    return { mode_client, now.hour, now.minute, now.second, zoom };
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
    const Setting setting { zoom, box_size, device ? device->logicalDpiX() : 0,
        device ? device->logicalDpiY() : 0, device ? device->devicePixelRatioF() : 0 };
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
        return LiveFetchSchedule::jsonDataDue(c);
    case Kind::WeatherCondition:
        return LiveFetchSchedule::weatherConditionDue(c, liveWhen(now));
    case Kind::PictureUrl:
        return LiveFetchSchedule::pictureUrlDue(c);
    case Kind::Webcam:
        return LiveFetchSchedule::webcamDue(c, liveWhen(now));
    case Kind::WeatherForecast:
        return LiveFetchSchedule::forecastDue(c, liveWhen(now));
    default:
        return false;
    }
}

namespace {

// A picture as it looks: none, one whose size is still to be read, or one that draws.
inline qint64 pictureMark(const Picture& picture)
{
    if (picture.isNull())
        return 0;
    return picture.known() ? picture.cacheKey() : picture.cacheKey() ^ (qint64(1) << 62);
}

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
        && d.underline == c.fontunderline && d.resize == c.resize && d.picture == pictureMark(c.image)
        && same(d.type, c.type) && same(d.value, c.value) && same(d.name, c.name) && same(d.prefix, c.prefix)
        && same(d.jsonvalue, c.jsonvalue) && same(d.sufix, c.sufix) && same(d.fontname, c.fontname)
        && same(d.fontcolor, c.fontcolor) && same(d.shown, shown);
}

bool QuorvelPaint::passesOver(
    Graphics& g, qsizetype place, const QVControl& c, const Reach& reach, const Moment& now) const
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
    d.picture = pictureMark(c.image);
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
        paintPicture(g, c, r, now);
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
        live_->askJsonData(c);
        text = c.prefix + c.jsonvalue + c.sufix;
        if (text.isEmpty())
            text = QStringLiteral("jsondata");
    } else { // weathercondition
        live_->askWeatherCondition(c, liveWhen(now));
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

void QuorvelPaint::paintPicture(Graphics& g, QVControl& c, const ZoomedRect& r, const Moment& now)
{
    const bool fromFile = c.isKind("picturefile");
    if (!fromFile)
        live_->askPicture(c, liveWhen(now));

    const double L = double(r.left), T = double(r.top), W = double(r.width), H = double(r.height);
    // A stored picture known only by its file is placed once its header has been read beside the
    // paint; one whose header or pixels turn out unreadable is no picture.
    const bool known = !c.image.isNull() && g.pictureKnown(c.image);
    if (c.image.isNull()) {
        if (fromFile)
            g.DrawCautionIcon(L + W / 2, T + H / 2);
        else
            g.DrawCautionIcon(L + W / 2 - 20, T + H / 2 - 20);
        return;
    }
    if (!known)
        return;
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
        if (c.image.isNull() || !c.image.known()
            || !(c.isKind("pictureurl") || c.isKind("picturefile") || c.isKind("webcam")) || !isShown(c, now))
            continue;
        draws.append(
            { c.image, pictureTarget(c, zoomedRect(c)), QRectF(0, 0, c.image.width(), c.image.height()) });
    }
    g.prepareScaledPictures(draws);
}

void QuorvelPaint::paintForecast(Graphics& g, QVControl& c, const ZoomedRect& r, const Moment& now)
{
    live_->askForecast(c, liveWhen(now), r.width, r.height);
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

void QuorvelPaint::Update()
{
    ProjectLoad load(id_project);
    load.run();
    left = load.left;
    top = load.top;
    width = load.width;
    height = load.height;
    backcolor = std::move(load.backcolor);
    if (load.recordRead)
        name = std::move(load.name);
    liste = std::move(load.liste);
    controlsUnread = std::move(load.controlsUnread);
    projectUnread = std::move(load.projectUnread);
    picturesUnread = std::move(load.picturesUnread);
}
