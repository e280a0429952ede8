#include "graphics.h"

#include "layoutfont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

// Lines end at CR LF, CR or LF as well as at the Unicode separators.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

std::unique_ptr<QTextLayout> layOut(
    const QString& text, const QFont& font, QPaintDevice* device, double wrapWidth)
{
    auto layout = std::make_unique<QTextLayout>(withLineSeparators(text), font, device);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        if (wrapWidth > 0)
            line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

bool finite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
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

// The style's warning icon; none without a widget application to ask.
const QImage& cautionIcon()
{
    static const QImage icon = [] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return QImage();
        return QApplication::style()
            ->standardIcon(QStyle::SP_MessageBoxWarning)
            .pixmap(Graphics::kCautionIconSize, Graphics::kCautionIconSize)
            .toImage();
    }();
    return icon;
}

} // namespace

Graphics::Graphics(QPainter& painter) : painter_(painter), font_(painter.font())
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

Graphics::~Graphics() = default;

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
    // "System" names the desktop's user-interface font, like no name at all.
    if (name.isEmpty() || name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
        font_.setFamily(QFont().family());
    else
        font_.setFamilies({ name });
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
    fillWithin(QRectF(x, y, width, height), drawableArea());
}

void Graphics::DrawRectangle(double x, double y, double width, double height)
{
    if (!finite({ x, y, width, height }) || width <= 0 || height <= 0)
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
    const QRectF area = drawableArea();
    const double pen = std::max(1, penSize_);
    const QLineF line(x1, y1, x2, y2);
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
    const QRectF area = drawableArea();
    if (!reaches(block.translated(origin).adjusted(-spare, -spare, spare, spare), area))
        return;
    painter_.setPen(QPen(color_));
    // Lines above or below the area are not drawn.
    layout.draw(&painter_, origin, {}, area);
}

double Graphics::TextWidth(const QString& text) const
{
    const QTextLayout& layout = layoutFor(text, 0);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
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
    // A text is usually measured and then drawn at once: keep the last layout for the second call.
    if (!lastLayout_ || lastText_ != text || lastWrap_ != wrapWidth || lastFont_ != font_) {
        lastLayout_ = layOut(text, font_, painter_.device(), wrapWidth);
        lastText_ = text;
        lastWrap_ = wrapWidth;
        lastFont_ = font_;
    }
    return *lastLayout_;
}

void Graphics::DrawPicture(const QImage& picture, double x, double y, double width, double height,
    double sourceX, double sourceY, double sourceWidth, double sourceHeight)
{
    if (picture.isNull() || !finite({ x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight })
        || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const QRectF target(x, y, width, height), source(sourceX, sourceY, sourceWidth, sourceHeight);
    const QRectF area = drawableArea();
    if (!reaches(target, area))
        return;
    // A picture that stays near the area goes to the painter whole, as it always has; a larger
    // one is cut to that neighbourhood, from the part of the source that lands there.
    const QRectF near = neighbourhood(area);
    if (near.contains(target)) {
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
    if (picture.isNull() || !finite({ x, y })
        || !reaches(QRectF(QPointF(x, y), picture.deviceIndependentSize()), drawableArea()))
        return;
    painter_.drawImage(QPointF(x, y), picture);
}

void Graphics::DrawCautionIcon(double x, double y)
{
    const QImage& icon = cautionIcon();
    if (icon.isNull() || !finite({ x, y })
        || !reaches(QRectF(x, y, kCautionIconSize, kCautionIconSize), drawableArea()))
        return;
    painter_.drawImage(QRectF(x, y, kCautionIconSize, kCautionIconSize), icon, QRectF(icon.rect()));
}
