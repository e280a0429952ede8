#include "graphics.h"

#include "layoutfont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>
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
    return device ? qRound(device->width() / device->devicePixelRatioF()) : 0;
}

int Graphics::Height() const
{
    const QPaintDevice* device = painter_.device();
    return device ? qRound(device->height() / device->devicePixelRatioF()) : 0;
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
    font_.setPointSizeF(points > 0 && std::isfinite(points) ? LayoutFont::qtPoints(points, painter_.device())
                                                            : QFont().pointSizeF());
}

void Graphics::applyPen()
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
    }
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
}

void Graphics::FillRectangle(double x, double y, double width, double height)
{
    if (width <= 0 || height <= 0)
        return;
    painter_.fillRect(QRectF(x, y, width, height), color_);
}

void Graphics::DrawRectangle(double x, double y, double width, double height)
{
    if (width <= 0 || height <= 0)
        return;
    // The outline is filled pixel-exact rather than stroked, so that it covers exactly width x
    // height pixels at any position and its dashes start at the top-left corner.
    const double pen = std::min<double>(std::max(1, penSize_), std::min(width, height));
    const double right = x + width - pen, bottom = y + height - pen;
    if (dash_.isEmpty()) {
        painter_.fillRect(QRectF(x, y, width, pen), color_);
        painter_.fillRect(QRectF(x, bottom, width, pen), color_);
        painter_.fillRect(QRectF(x, y, pen, height), color_);
        painter_.fillRect(QRectF(right, y, pen, height), color_);
        return;
    }

    // Dashes run clockwise round the outline from the top-left corner, carried over the corners.
    QList<double> pattern;
    for (double length : dash_)
        pattern << std::max(1.0, std::round(length));
    if (pattern.size() % 2 == 1)
        pattern << pattern;
    qsizetype part = 0;
    double left = pattern.at(0);
    const auto run = [&](double fromX, double fromY, double dx, double dy, double length) {
        double done = 0;
        while (done < length) {
            const double step = std::min(left, length - done);
            if (part % 2 == 0) {
                const double px = fromX + dx * done, py = fromY + dy * done;
                const double ex = fromX + dx * (done + step - 1), ey = fromY + dy * (done + step - 1);
                painter_.fillRect(QRectF(QPointF(std::min(px, ex), std::min(py, ey)),
                                      QPointF(std::max(px, ex) + pen, std::max(py, ey) + pen)),
                    color_);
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
    run(x, y, 1, 0, across); // top, left to right
    run(right, y, 0, 1, down); // right, downwards
    run(right, bottom, -1, 0, across); // bottom, right to left
    run(x, bottom, 0, -1, down); // left, upwards
    if (across <= 0 && down <= 0)
        painter_.fillRect(QRectF(x, y, pen, pen), color_);
}

void Graphics::DrawLine(double x1, double y1, double x2, double y2)
{
    applyPen();
    painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void Graphics::DrawText(const QString& text, double x, double y, double wrapWidth, bool condense)
{
    Q_UNUSED(condense);
    if (text.isEmpty())
        return;
    const QTextLayout& layout = layoutFor(text, wrapWidth);
    if (layout.lineCount() == 0)
        return;
    painter_.setPen(QPen(color_));
    layout.draw(&painter_, QPointF(x, y - layout.lineAt(0).ascent()));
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
    if (picture.isNull() || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    painter_.drawImage(
        QRectF(x, y, width, height), picture, QRectF(sourceX, sourceY, sourceWidth, sourceHeight));
}

void Graphics::DrawPicture(const QImage& picture, double x, double y)
{
    if (!picture.isNull())
        painter_.drawImage(QPointF(x, y), picture);
}

void Graphics::DrawCautionIcon(double x, double y)
{
    const QImage& icon = cautionIcon();
    if (!icon.isNull())
        painter_.drawImage(QRectF(x, y, kCautionIconSize, kCautionIconSize), icon, QRectF(icon.rect()));
}
