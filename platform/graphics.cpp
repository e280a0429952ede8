#include "graphics.h"

#include "fontname.h"
#include "layoutfont.h"
#include "memorybudgets.h"
#include "threadsbeside.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <latch>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Lines end at CR LF, CR or LF as well as at the Unicode separators.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Sets the layout's lines, wrapped at the width when it is above 0.
void placeLines(QTextLayout& layout, double wrapWidth)
{
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (wrapWidth > 0)
            line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

double widestLine(const QTextLayout& layout)
{
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
}

// The text laid out at the width. A wrapped text is laid out unwrapped first, which gives its
// width for alignment (*unwrappedWidest) from the same shaping: laying out again places lines
// anew and keeps the glyphs.
std::unique_ptr<QTextLayout> layOut(
    const QString& text, const QFont& font, QPaintDevice* device, double wrapWidth, double* unwrappedWidest)
{
    auto layout = std::make_unique<QTextLayout>(withLineSeparators(text), font, device);
    // A kept layout is drawn at every paint: it keeps its glyphs rather than shaping the text
    // again for each drawing.
    layout->setCacheEnabled(true);
    if (wrapWidth > 0 && unwrappedWidest) {
        placeLines(*layout, 0);
        *unwrappedWidest = widestLine(*layout);
    }
    placeLines(*layout, wrapWidth);
    return layout;
}

// A layout is made for a text in a font, wrapped at a width, at the resolution of a device.
struct LayoutKey {
    QString text;
    QFont font;
    double wrapWidth;
    int dpiX;
    int dpiY;
    bool operator==(const LayoutKey& other) const
    {
        return wrapWidth == other.wrapWidth && dpiX == other.dpiX && dpiY == other.dpiY && text == other.text
            && font == other.font;
    }
};

size_t qHash(const LayoutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.wrapWidth, key.dpiX, key.dpiY);
}

LayoutKey layoutKey(const QString& text, const QFont& font, const QPaintDevice* device, double wrapWidth)
{
    return { text, font, wrapWidth, device ? device->logicalDpiX() : 0, device ? device->logicalDpiY() : 0 };
}

using ScaledKey = PictureMemory::CopyKey;

// Kept layouts cost one unit for every 256 characters they hold: enough for thousands of
// controls, yet bounded however many texts come by.
constexpr qsizetype kKeptLayoutUnits = 8192;
// A picture larger than this on the device is drawn directly rather than kept scaled.
constexpr qint64 kLargestKeptPictureBytes = 16 * 1024 * 1024;

// Layouts and fonts belong to the thread that made them.
QCache<LayoutKey, QTextLayout>& keptLayouts()
{
    thread_local QCache<LayoutKey, QTextLayout> cache(kKeptLayoutUnits);
    return cache;
}

// The unwrapped widths of texts laid out wrapped, by the key of their unwrapped layout: a text
// that is measured for alignment and drawn wrapped is shaped once.
QCache<LayoutKey, double>& keptWidths()
{
    thread_local QCache<LayoutKey, double> cache(2 * kKeptLayoutUnits);
    return cache;
}

thread_local quint64 layoutCount = 0;
thread_local quint64 scaleCount = 0;

bool finite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Whether a picture's source rectangle can be drawn into the target: both finite and not empty.
bool drawable(const QRectF& target, const QRectF& source)
{
    return finite({ target.x(), target.y(), target.width(), target.height(), source.x(), source.y(),
               source.width(), source.height() })
        && target.width() > 0 && target.height() > 0 && source.width() > 0 && source.height() > 0;
}

// Whether a shape's bounds (which may have no width or height, as a line's) touch the area.
bool reaches(const QRectF& bounds, const QRectF& area)
{
    return !area.isEmpty() && bounds.left() <= area.right() && bounds.right() >= area.left()
        && bounds.top() <= area.bottom() && bounds.bottom() >= area.top();
}

QPointF clamped(const QPointF& point, const QRectF& rect)
{
    return { std::clamp(point.x(), rect.left(), rect.right()),
        std::clamp(point.y(), rect.top(), rect.bottom()) };
}

// Moves the ends of the line onto the rectangle's edges where they lie beyond them (Cohen and
// Sutherland's clipping, worked on coordinates so that a huge line keeps its exact course where
// it is horizontal or vertical); false when the line misses the rectangle.
bool clipLine(QLineF& line, const QRectF& rect)
{
    enum : int { Left = 1, Right = 2, Above = 4, Below = 8 };
    const auto outside = [&rect](const QPointF& p) {
        return (p.x() < rect.left()           ? Left
                       : p.x() > rect.right() ? Right
                                              : 0)
            | (p.y() < rect.top()           ? Above
                    : p.y() > rect.bottom() ? Below
                                            : 0);
    };
    QPointF p1 = line.p1(), p2 = line.p2();
    // Every pass puts one end on an edge; four passes move both ends onto the rectangle.
    for (int pass = 0; pass < 8; ++pass) {
        const int out1 = outside(p1), out2 = outside(p2);
        if (!(out1 | out2)) {
            line = QLineF(p1, p2);
            return true;
        }
        if (out1 & out2)
            return false;
        const int out = out1 ? out1 : out2;
        const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
        QPointF moved;
        if (out & (Left | Right)) {
            const double edge = out & Left ? rect.left() : rect.right();
            moved = QPointF(edge, p1.y() + dy * ((edge - p1.x()) / dx));
        } else {
            const double edge = out & Above ? rect.top() : rect.bottom();
            moved = QPointF(p1.x() + dx * ((edge - p1.y()) / dy), edge);
        }
        (out1 ? p1 : p2) = clamped(moved, rect);
    }
    return false;
}

// Shapes within this distance of the area (half its size all round) go to the painter whole, as
// any painter handles them; only what reaches farther is cut first.
QRectF neighbourhood(const QRectF& area)
{
    return area.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2);
}

// The size a device's painter works in: a widget counts device-independent pixels already;
// images and pixmaps count device pixels.
QSizeF logicalSize(const QPaintDevice& device)
{
    const QSizeF size(device.width(), device.height());
    if (device.devType() == QInternal::Widget)
        return size;
    const qreal ratio = device.devicePixelRatioF();
    return ratio > 0 ? size / ratio : size;
}

} // namespace

Graphics::Graphics(QPainter& painter)
    : painter_(painter), font_(painter.font()), memory_(PictureMemory::forThisThread()),
      paint_(memory_.paintBegins()), allShown_(painter.isActive() && !painter.hasClipping())
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

Graphics::~Graphics()
{
    // A paint of all that shows tells what a screen's worth of pictures takes; one that measured
    // drew none of it. The painter is not asked here: whoever painted may have ended it already.
    memory_.paintEnds(paint_, allShown_ && !measured_);
}

int Graphics::Width() const
{
    const QPaintDevice* device = painter_.device();
    return device ? qRound(logicalSize(*device).width()) : 0;
}

int Graphics::Height() const
{
    const QPaintDevice* device = painter_.device();
    return device ? qRound(logicalSize(*device).height()) : 0;
}

QRectF Graphics::drawableArea() const
{
    const QPaintDevice* device = painter_.device();
    if (!device)
        return {};
    QRectF area(QPointF(0, 0), logicalSize(*device));
    const QTransform transform = painter_.combinedTransform();
    if (!transform.isIdentity()) {
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        if (invertible)
            area = inverse.mapRect(area);
    }
    if (painter_.hasClipping())
        area &= painter_.clipBoundingRect();
    if (area.isEmpty())
        return {};
    // A shape cut a pixel beyond the edge covers the same pixels inside it as the whole shape.
    return area.adjusted(-1, -1, 1, 1);
}

void Graphics::fillWithin(const QRectF& rect, const QRectF& area)
{
    const QRectF part = rect & area;
    if (!part.isEmpty())
        painter_.fillRect(part, color_);
}

void Graphics::SetFontName(const QString& name)
{
    // The one resolution of a font name, which the dialogs' previews share.
    FontName::apply(font_, name);
}

void Graphics::SetFontSize(double points)
{
    fontSize_ = points;
    font_.setPointSizeF(points > 0 && std::isfinite(points)
            ? LayoutFont::qtPoints(std::min(points, kMaximumFontSize), painter_.device())
            : QFont().pointSizeF());
}

void Graphics::applyPen(double dashStart)
{
    QPen pen(color_);
    pen.setWidth(std::max(1, penSize_));
    if (!dash_.isEmpty()) {
        QList<qreal> pattern;
        for (double length : dash_)
            pattern << std::max(0.01, length / pen.widthF());
        if (pattern.size() % 2 == 1)
            pattern << pattern; // one value: dashes and gaps alike
        pen.setDashPattern(pattern);
        if (dashStart > 0) {
            double period = 0;
            for (qreal length : std::as_const(pattern))
                period += length;
            pen.setDashOffset(std::fmod(dashStart / pen.widthF(), period));
        }
    }
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
}

void Graphics::FillRectangle(double x, double y, double width, double height)
{
    if (!finite({ x, y, width, height }) || width <= 0 || height <= 0)
        return;
    note(QRectF(x, y, width, height));
    if (measuring_)
        return;
    fillWithin(QRectF(x, y, width, height), drawableArea());
}

void Graphics::DrawRectangle(double x, double y, double width, double height)
{
    if (!finite({ x, y, width, height }) || width <= 0 || height <= 0)
        return;
    note(QRectF(x, y, width, height));
    if (measuring_)
        return;
    const QRectF area = drawableArea();
    if (!reaches(QRectF(x, y, width, height), area))
        return;
    // The outline is filled pixel-exact rather than stroked, so that it covers exactly width x
    // height pixels at any position and its dashes start at the top-left corner.
    const double pen = std::min<double>(std::max(1, penSize_), std::min(width, height));
    const double right = x + width - pen, bottom = y + height - pen;
    if (dash_.isEmpty()) {
        fillWithin(QRectF(x, y, width, pen), area);
        fillWithin(QRectF(x, bottom, width, pen), area);
        fillWithin(QRectF(x, y, pen, height), area);
        fillWithin(QRectF(right, y, pen, height), area);
        return;
    }

    // Dashes run clockwise round the outline from the top-left corner, carried over the corners,
    // so where a side starts in the pattern follows from the length of outline before it. Only
    // the stretch of a side that can show is walked: an outline of any size costs no more than
    // the area it crosses.
    QList<double> pattern;
    for (double length : dash_)
        pattern << std::max(1.0, std::round(length));
    if (pattern.size() % 2 == 1)
        pattern << pattern;
    double period = 0;
    for (double length : std::as_const(pattern))
        period += length;
    // A dash that starts this far before the area can still reach into it.
    const double reach = pen + period;
    // One side, from `from` along its axis (x for a horizontal side) in `direction` (1 or -1), at
    // `at` across it, after `before` pixels of outline.
    const auto side = [&](bool horizontal, double from, double at, double direction, double length,
                          double before) {
        const double low = horizontal ? area.left() : area.top();
        const double high = horizontal ? area.right() : area.bottom();
        const double acrossLow = horizontal ? area.top() : area.left();
        const double acrossHigh = horizontal ? area.bottom() : area.right();
        if (!(length > 0) || at + pen < acrossLow || at > acrossHigh)
            return;
        // The stretch [skip, skip + span) of the side, counted from its start, that can show.
        const double skip = std::max(0.0, direction > 0 ? low - reach - from : from - high - reach);
        const double span = std::min(length - skip, high - low + 2 * reach);
        if (!(span > 0))
            return;
        // Where the pattern stands at the start of the stretch.
        double phase = std::fmod(before + skip, period);
        qsizetype part = 0;
        for (qsizetype i = 0; i < pattern.size() && phase >= pattern.at(part); ++i) {
            phase -= pattern.at(part);
            part = (part + 1) % pattern.size();
        }
        double left = std::max(pattern.at(part) - phase, 0.0);
        const double start = from + direction * skip;
        double done = 0;
        while (done < span) {
            const double step = std::min(left, span - done);
            if (part % 2 == 0 && step > 0) {
                const double first = start + direction * done, last = start + direction * (done + step - 1);
                const double begin = std::min(first, last), end = std::max(first, last) + pen;
                fillWithin(horizontal ? QRectF(QPointF(begin, at), QPointF(end, at + pen))
                                      : QRectF(QPointF(at, begin), QPointF(at + pen, end)),
                    area);
            }
            done += step;
            left -= step;
            if (left <= 0) {
                part = (part + 1) % pattern.size();
                left = pattern.at(part);
            }
        }
    };
    const double across = width - pen, down = height - pen;
    side(true, x, y, 1, across, 0); // top, left to right
    side(false, y, right, 1, down, across); // right, downwards
    side(true, right, bottom, -1, across, across + down); // bottom, right to left
    side(false, bottom, x, -1, down, 2 * across + down); // left, upwards
    if (across <= 0 && down <= 0)
        fillWithin(QRectF(x, y, pen, pen), area);
}

void Graphics::DrawLine(double x1, double y1, double x2, double y2)
{
    if (!finite({ x1, y1, x2, y2 }))
        return;
    const double pen = std::max(1, penSize_);
    const QLineF line(x1, y1, x2, y2);
    note(QRectF(line.p1(), line.p2()).normalized().adjusted(-pen, -pen, pen, pen));
    if (measuring_)
        return;
    const QRectF area = drawableArea();
    if (area.isEmpty()
        || !reaches(QRectF(line.p1(), line.p2()).normalized().adjusted(-pen, -pen, pen, pen), area))
        return;
    // A line that stays near the area goes to the painter whole, as it always has; a longer one
    // is cut to that neighbourhood first, its dashes kept in step.
    const QRectF near = neighbourhood(area);
    if (near.contains(line.p1()) && near.contains(line.p2())) {
        applyPen();
        painter_.drawLine(line);
        return;
    }
    QLineF part = line;
    if (!clipLine(part, near))
        return;
    applyPen(QLineF(line.p1(), part.p1()).length());
    painter_.drawLine(part);
}

void Graphics::DrawText(const QString& text, double x, double y, double wrapWidth, bool condense)
{
    Q_UNUSED(condense);
    if (text.isEmpty() || !finite({ x, y }))
        return;
    const QTextLayout& layout = layoutFor(text, wrapWidth);
    if (layout.lineCount() == 0)
        return;
    const QPointF origin(x, y - layout.lineAt(0).ascent());
    // The lines' extent, with a line's height to spare for overhangs and underlines.
    QRectF block;
    double spare = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        block |= QRectF(line.x(), line.y(), std::max(line.naturalTextWidth(), 1.0), line.height());
        spare = std::max(spare, line.height());
    }
    // A line's height all round covers what glyphs and underlines may reach beyond their lines.
    const QRectF bounds = block.translated(origin).adjusted(-spare, -spare, spare, spare);
    note(bounds);
    if (measuring_)
        return;
    const QRectF area = drawableArea();
    if (!reaches(bounds, area))
        return;
    painter_.setPen(QPen(color_));
    // Lines above or below the area are not drawn.
    layout.draw(&painter_, origin, {}, area);
}

double Graphics::TextWidth(const QString& text) const
{
    if (const double* kept = keptWidths().object(layoutKey(text, font_, painter_.device(), 0)))
        return *kept;
    return widestLine(layoutFor(text, 0));
}

double Graphics::TextHeight(const QString& text, double wrapWidth) const
{
    if (text.isEmpty())
        return QFontMetricsF(font_, painter_.device()).height();
    const QTextLayout& layout = layoutFor(text, wrapWidth);
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
}

const QTextLayout& Graphics::layoutFor(const QString& text, double wrapWidth) const
{
    // A text is measured and drawn in every paint of its control, through a context made for
    // that paint: keep its layouts for the paints after it.
    LayoutKey key = layoutKey(text, font_, painter_.device(), wrapWidth);
    QCache<LayoutKey, QTextLayout>& cache = keptLayouts();
    if (const QTextLayout* kept = cache.object(key))
        return *kept;
    ++layoutCount;
    double unwrapped = 0;
    QTextLayout* layout = layOut(text, font_, painter_.device(), wrapWidth, &unwrapped).release();
    if (wrapWidth > 0)
        keptWidths().insert(layoutKey(text, font_, painter_.device(), 0), new double(unwrapped));
    const qsizetype units = std::min<qsizetype>(1 + text.size() / 256, kKeptLayoutUnits);
    cache.insert(std::move(key), layout, units);
    return *layout;
}

quint64 Graphics::layoutsMade()
{
    return layoutCount;
}

quint64 Graphics::picturesScaled()
{
    return scaleCount;
}

void Graphics::forgetKept()
{
    keptLayouts().clear();
    keptWidths().clear();
    PictureMemory::forThisThread().forget();
}

qsizetype Graphics::keptPicturesKilobytes()
{
    return PictureMemory::forThisThread().keptKilobytes();
}

bool Graphics::pictureKnown(const Picture& picture)
{
    return memory_.known(picture);
}

void Graphics::note(const QRectF& bounds)
{
    extent_ = extent_.isNull() ? bounds : extent_.united(bounds);
}

namespace {

// How a picture is drawn from a kept copy: the copy's key, the device pixels it covers and how
// the painter's scaling lays the picture there.
struct CopyPlan {
    ScaledKey key;
    QRect pixels;
    QTransform transform;
    QPainter::RenderHints hints;
    qsizetype kilobytes = 0;
};

// The plan for drawing the source rectangle of the picture into the target through the painter
// as it is now; none where the painter's state calls for drawing it directly.
std::optional<CopyPlan> copyPlan(
    QPainter& painter, qint64 picture, const QRectF& target, const QRectF& source)
{
    // The copy is the very pixels the painter would draw there: it is drawn by the painter's own
    // scaling, at the same device pixels, and then laid on the canvas one to one. That holds
    // only where the device counts whole pixels and the painter blends and scales plainly.
    const QPaintDevice* device = painter.device();
    if (!device || device->devicePixelRatioF() != 1.0 || painter.paintEngine()->type() != QPaintEngine::Raster
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0)
        return std::nullopt;
    // The copy is made in the premultiplied form that windows and pixmaps are painted in; an
    // image in another form scales through other arithmetic, so it gets the picture directly.
    if (device->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<const QImage*>(device)->format();
        if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
            return std::nullopt;
    }
    const QTransform transform = painter.combinedTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0)
        return std::nullopt;
    const QRectF onDevice = transform.mapRect(target);
    if (!finite({ onDevice.x(), onDevice.y(), onDevice.width(), onDevice.height() })
        || std::max(std::abs(onDevice.left()), std::abs(onDevice.bottom())) > 1e9
        || std::max(std::abs(onDevice.right()), std::abs(onDevice.top())) > 1e9)
        return std::nullopt;
    const QRect pixels = onDevice.toRect();
    if (pixels.isEmpty() || QRectF(pixels) != onDevice)
        return std::nullopt;
    // One to one the painter copies the picture as it is: there is nothing to keep.
    if (QSizeF(pixels.size()) == source.size())
        return std::nullopt;
    const qint64 bytes = qint64(pixels.width()) * qint64(pixels.height()) * 4;
    if (bytes > kLargestKeptPictureBytes)
        return std::nullopt;
    return CopyPlan { ScaledKey { picture, source, pixels.size(), transform.m11(), transform.m22(),
                          int(painter.renderHints()) },
        pixels, transform, painter.renderHints(), qsizetype(std::max<qint64>(1, bytes / 1024)) };
}

// The copy that the plan keeps: the picture scaled by the painter's own arithmetic. Null when
// there is no room for it. Runs on any thread.
QImage makeCopy(const QImage& original, const CopyPlan& plan, const QRectF& target, const QRectF& source)
{
    QImage scaled(plan.pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull() || original.isNull())
        return {};
    scaled.fill(Qt::transparent);
    QPainter copy(&scaled);
    copy.setRenderHints(plan.hints);
    copy.setTransform(plan.transform * QTransform::fromTranslate(-plan.pixels.x(), -plan.pixels.y()));
    copy.drawImage(target, original, source);
    copy.end();
    return scaled;
}

// The threads that scale pictures side by side.
QThreadPool& scalingThreads()
{
    static QThreadPool& threads = newThreadsBeside();
    return threads;
}

// Runs work(i) for every i below count, on the calling thread and the scaling threads at once,
// and returns when all have run.
void sideBySide(qsizetype count, const std::function<void(qsizetype)>& work)
{
    std::atomic<qsizetype> next { 0 };
    const auto share = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    };
    const int helpers = int(std::min<qsizetype>(scalingThreads().maxThreadCount(), count - 1));
    std::latch done(helpers);
    for (int h = 0; h < helpers; ++h) {
        scalingThreads().start([&] {
            share();
            done.count_down();
        });
    }
    share();
    done.wait();
}

} // namespace

bool Graphics::drawScaledCopy(const Picture& picture, const QRectF& target, const QRectF& source)
{
    const std::optional<CopyPlan> plan = copyPlan(painter_, picture.cacheKey(), target, source);
    if (!plan)
        return false;
    QImage scaled;
    if (const QImage* keptCopy = memory_.scaledCopy(plan->key, paint_)) {
        scaled = *keptCopy;
    } else {
        if (!memory_.roomFor(plan->kilobytes))
            return false;
        scaled = makeCopy(picture.toImage(), *plan, target, source);
        if (scaled.isNull() || !memory_.keepScaled(plan->key, scaled, paint_))
            return false;
        ++scaleCount;
    }
    if (plan->transform.isIdentity()) {
        blitOneToOne(plan->pixels.topLeft(), scaled, scaled.rect());
    } else {
        painter_.save();
        painter_.resetTransform();
        blitOneToOne(plan->pixels.topLeft(), scaled, scaled.rect());
        painter_.restore();
    }
    return true;
}

namespace {

// The source rectangle as it lies in a copy of the picture of another size.
QRectF sourceIn(const QRectF& source, const QSize& pictureSize, const QSize& copySize)
{
    const double x = double(copySize.width()) / pictureSize.width();
    const double y = double(copySize.height()) / pictureSize.height();
    return { source.x() * x, source.y() * y, source.width() * x, source.height() * y };
}

} // namespace

void Graphics::drawRead(const Picture& picture, const QRectF& target, const QRectF& source)
{
    // The whole picture's size on the device as it is drawn here, never more than its own.
    QSize size = picture.size();
    const QTransform transform = painter_.combinedTransform();
    if (transform.type() <= QTransform::TxScale) {
        const QRectF onDevice = transform.mapRect(target);
        const double wide = std::ceil(onDevice.width() * picture.width() / source.width() - 1e-6);
        const double high = std::ceil(onDevice.height() * picture.height() / source.height() - 1e-6);
        if (finite({ wide, high }))
            size = QSize(int(std::clamp<double>(wide, 1, picture.width())),
                int(std::clamp<double>(high, 1, picture.height())));
    }
    bool settled = false;
    const QImage pixels = memory_.readCopy(picture, size, paint_, &settled);
    if (pixels.isNull())
        return;
    if (!settled) {
        // Meanwhile the copy read at another size, scaled.
        painter_.drawImage(target, pixels, sourceIn(source, picture.size(), pixels.size()));
        return;
    }
    // Drawn as a picture of that size: at the size read, it is laid down one to one; read at the
    // largest size that fits instead of one refused, it is scaled as any picture is.
    const QRectF within = sourceIn(source, picture.size(), pixels.size());
    DrawPicture(Picture(pixels), target.x(), target.y(), target.width(), target.height(), within.x(),
        within.y(), within.width(), within.height());
}

void Graphics::prepareScaledPictures(const QList<PictureDraw>& draws)
{
    if (measuring_ || draws.size() < 2 || QThread::idealThreadCount() < 2)
        return;
    const QRectF area = drawableArea();
    struct Job {
        CopyPlan plan;
        const PictureDraw* draw;
        QImage made;
    };
    std::vector<Job> jobs;
    QSet<ScaledKey> planned;
    for (const PictureDraw& draw : draws) {
        const QRectF& target = draw.target;
        const QRectF& source = draw.source;
        // A picture held as its file is read at its size beside the paint, never here.
        if (draw.picture.isNull() || draw.picture.heldAsFile() || !drawable(target, source)
            || !reaches(target, area))
            continue;
        std::optional<CopyPlan> plan = copyPlan(painter_, draw.picture.cacheKey(), target, source);
        // A picture drawn twice at one size is scaled once.
        if (!plan || memory_.holds(plan->key) || planned.contains(plan->key))
            continue;
        planned.insert(plan->key);
        jobs.push_back({ *plan, &draw, {} });
    }
    if (jobs.size() < 2)
        return;
    sideBySide(qsizetype(jobs.size()), [&jobs](qsizetype i) {
        Job& job = jobs[size_t(i)];
        job.made = makeCopy(job.draw->picture.toImage(), job.plan, job.draw->target, job.draw->source);
    });
    // Kept in the order they will be drawn, as far as there is room beside what the screen holds.
    for (Job& job : jobs) {
        if (!job.made.isNull() && memory_.keepScaled(job.plan.key, job.made, paint_))
            ++scaleCount;
    }
}

void Graphics::blitOneToOne(const QPoint& at, const QImage& picture, const QRect& source)
{
    // A picture laid on whole device pixels at its own size is copied, not sampled: smoothing
    // changes no pixel of it, but would send the painter down its general (and threaded) path.
    const bool smooth = painter_.renderHints().testFlag(QPainter::SmoothPixmapTransform);
    if (smooth)
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.drawImage(at, picture, source);
    if (smooth)
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

bool Graphics::drawOneToOne(const QImage& picture, const QRectF& target, const QRectF& source)
{
    if (picture.devicePixelRatio() != 1.0 || target.size() != source.size())
        return false;
    const QTransform transform = painter_.combinedTransform();
    if (transform.type() > QTransform::TxTranslate)
        return false;
    const QPointF onDevice = transform.map(target.topLeft());
    const QRectF sourcePixels = source & QRectF(picture.rect());
    if (onDevice != QPointF(onDevice.toPoint()) || sourcePixels != source || source != QRectF(source.toRect())
        || std::abs(onDevice.x()) > 1e9 || std::abs(onDevice.y()) > 1e9)
        return false;
    painter_.save();
    painter_.resetTransform();
    blitOneToOne(onDevice.toPoint(), picture, source.toRect());
    painter_.restore();
    return true;
}

void Graphics::DrawPicture(const Picture& held, double x, double y, double width, double height,
    double sourceX, double sourceY, double sourceWidth, double sourceHeight)
{
    const QRectF target(x, y, width, height), source(sourceX, sourceY, sourceWidth, sourceHeight);
    if (held.isNull() || !drawable(target, source))
        return;
    note(target);
    if (measuring_)
        return;
    const QRectF area = drawableArea();
    if (!reaches(target, area))
        return;
    if (held.heldAsFile()) {
        drawRead(held, target, source);
        return;
    }
    // A picture of a size that a screen shows is scaled once and kept: every paint that shows
    // any of it lays the same pixels down, however little of the canvas it repaints.
    if (drawScaledCopy(held, target, source))
        return;
    const QImage picture = held.toImage();
    if (picture.isNull())
        return;
    // Otherwise a picture that stays near the area goes to the painter whole, as it always has;
    // a larger one is cut to that neighbourhood, from the part of the source that lands there.
    const QRectF near = neighbourhood(area);
    if (near.contains(target)) {
        if (!drawOneToOne(picture, target, source))
            painter_.drawImage(target, picture, source);
        return;
    }
    // What lies of the source beyond the picture draws nothing, as the painter has it.
    const double scaleX = sourceWidth / width, scaleY = sourceHeight / height;
    const QRectF inPicture = source & QRectF(picture.rect());
    if (inPicture.isEmpty())
        return;
    const QRectF drawn(x + (inPicture.x() - sourceX) / scaleX, y + (inPicture.y() - sourceY) / scaleY,
        inPicture.width() / scaleX, inPicture.height() / scaleY);
    const QRectF shown = drawn & near;
    if (shown.isEmpty())
        return;
    const QRectF part = QRectF(inPicture.x() + (shown.x() - drawn.x()) * scaleX,
                            inPicture.y() + (shown.y() - drawn.y()) * scaleY, shown.width() * scaleX,
                            shown.height() * scaleY)
        & inPicture;
    if (part.width() > 0 && part.height() > 0)
        painter_.drawImage(shown, picture, part);
}

void Graphics::DrawPicture(const QImage& picture, double x, double y)
{
    if (picture.isNull() || !finite({ x, y }))
        return;
    const QRectF bounds(QPointF(x, y), picture.deviceIndependentSize());
    note(bounds);
    if (measuring_ || !reaches(bounds, drawableArea()))
        return;
    painter_.drawImage(QPointF(x, y), picture);
}

void Graphics::DrawCautionIcon(double x, double y)
{
    if (!finite({ x, y }))
        return;
    // The icon's place counts whether or not this context was given its picture: a measuring
    // context, made where no widget style is at hand, finds the extent that a paint draws.
    note(QRectF(x, y, kCautionIconSize, kCautionIconSize));
    if (measuring_ || cautionIcon_.isNull()
        || !reaches(QRectF(x, y, kCautionIconSize, kCautionIconSize), drawableArea()))
        return;
    painter_.drawImage(
        QRectF(x, y, kCautionIconSize, kCautionIconSize), cautionIcon_, QRectF(cautionIcon_.rect()));
}
