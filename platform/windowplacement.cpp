#include "windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The start of a span of `length` moved into the span [areaStart, areaStart + areaLength): as
// little as it takes, and onto areaStart when it is the longer one. In 64 bits, so that a span
// far off the screen cannot overflow.
int keptStart(qint64 start, qint64 length, qint64 areaStart, qint64 areaLength)
{
    return int(std::max(std::min(start, areaStart + areaLength - length), areaStart));
}

// Moves the window it watches back onto the screen as it shows, when its frame is known.
class KeptOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            WindowPlacement::keepOnScreen(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

QRect WindowPlacement::keptWithin(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    return QRect(keptStart(frame.x(), frame.width(), available.x(), available.width()),
        keptStart(frame.y(), frame.height(), available.y(), available.height()), frame.width(),
        frame.height());
}

void WindowPlacement::keepOnScreen(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame's top-left corner, as frameGeometry() gives it.
    const QRect frame = window->frameGeometry();
    const QRect kept = keptWithin(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft())
        window->move(kept.topLeft());
}

void WindowPlacement::keepOnScreenWhenShown(QWidget* window)
{
    if (window)
        window->installEventFilter(new KeptOnScreen(window));
}
