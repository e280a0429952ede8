#include "canvas.h"

#include "graphics.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace {

// Calls a handler through a copy of it: a handler may close the window and so destroy the
// canvas, and with it the handler object that is still running.
template <typename Handler, typename... Args>
auto callKept(const Handler& handler, Args... args)
{
    const Handler kept = handler;
    return kept(args...);
}

} // namespace

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void Canvas::Refresh()
{
    pending_ = rect();
    update();
}

void Canvas::Refresh(const QRegion& part)
{
    const QRegion shown = part & rect();
    if (shown.isEmpty())
        return;
    pending_ += shown;
    update(shown);
}

const QImage& Canvas::cautionIcon()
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

void Canvas::paintEvent(QPaintEvent* event)
{
    pending_ = QRegion();
    if (!onPaint)
        return;
    QPainter painter(this);
    // The painter keeps to the part asked for anyway; saying so lets the drawing pass over what
    // lies wholly outside it.
    if (event->region() != QRegion(rect()))
        painter.setClipRegion(event->region());
    Graphics g(painter);
    // A canvas larger than its window (in a scroll area) is only ever painted in part; a paint
    // of all that shows of it is what a screen shows all the same.
    const QRegion shown = visibleRegion();
    if (!shown.isEmpty() && shown.subtracted(event->region()).isEmpty())
        g.setPaintsAllShown(true);
    g.setCautionIcon(cautionIcon());
    onPaint(g);
}

void Canvas::press(QMouseEvent* event, bool doubleClick)
{
    event->accept();
    // A press whose release went to another window (a modal one opened meanwhile) is over.
    if (!(event->buttons() & tracked_))
        tracked_ = Qt::NoButton;
    if (!(event->buttons() & doubleClickButton_))
        doubleClickButton_ = Qt::NoButton;
    // A second button pressed while a press is followed belongs to that press.
    if (tracked_ != Qt::NoButton || doubleClickButton_ != Qt::NoButton)
        return;
    const QPoint at = event->position().toPoint();
    QPointer<Canvas> alive(this);
    const bool follow = onMouseDown && callKept(onMouseDown, at.x(), at.y());
    if (!alive)
        return;
    if (follow)
        tracked_ = event->button();
    if (doubleClick) {
        doubleClickButton_ = event->button();
        doubleClickAt_ = at;
    }
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    press(event, false);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    press(event, true);
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    if (tracked_ != Qt::NoButton && !(event->buttons() & tracked_))
        tracked_ = Qt::NoButton; // its release went elsewhere
    if (tracked_ != Qt::NoButton) {
        if (onMouseDrag)
            callKept(onMouseDrag, at.x(), at.y());
    } else if (event->buttons() == Qt::NoButton) {
        doubleClickButton_ = Qt::NoButton;
        if (onMouseMove)
            callKept(onMouseMove, at.x(), at.y());
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    const bool up = tracked_ != Qt::NoButton && event->button() == tracked_;
    const bool doubleClick = doubleClickButton_ != Qt::NoButton && event->button() == doubleClickButton_;
    if (up)
        tracked_ = Qt::NoButton;
    if (doubleClick)
        doubleClickButton_ = Qt::NoButton;
    QPointer<Canvas> alive(this);
    if (up && onMouseUp)
        callKept(onMouseUp, at.x(), at.y());
    if (alive && doubleClick && onDoubleClick)
        callKept(onDoubleClick, doubleClickAt_.x(), doubleClickAt_.y());
}
