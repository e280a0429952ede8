/*
 * Keeps controls at set distances from the edges of a container as it changes size. Each layout
 * starts from the designed rectangles, not the present ones, so clamping at a small size leaves no
 * trace later. An event filter on the container and on the parents of kept controls lays out all
 * kept ones again.
 */
#include "edgelocks.h"

#include <QEvent>
#include <QWidget>

EdgeLocks::EdgeLocks(QWidget* container, QSize designed)
    : QObject(container), container_(container), designed_(designed)
{
    container->installEventFilter(this);
    watched_.append(container);
}

QRect EdgeLocks::locked(const QRect& designed, int locks, QSize designedSize, QSize size)
{
    int x = designed.x();
    int width = designed.width();
    const int right = designedSize.width() - designed.x() - designed.width();
    // Designed at x 10 and width 80 in a container 100 wide, right is 10: at 150 wide, both locks
    // give width 130, Right alone gives x 60.
    if ((locks & Left) && (locks & Right))
        width = size.width() - x - right;
    else if (locks & Right)
        x = size.width() - right - width;

    int y = designed.y();
    int height = designed.height();
    const int bottom = designedSize.height() - designed.y() - designed.height();
    if ((locks & Top) && (locks & Bottom))
        height = size.height() - y - bottom;
    else if (locks & Bottom)
        y = size.height() - bottom - height;

    return QRect(x, y, qMax(0, width), qMax(0, height));
}

void EdgeLocks::add(QWidget* control, const QRect& designed, int locks)
{
    const Entry entry { control, designed, locks };
    layOut(entry);
    QWidget* parent = control->parentWidget();
    if (parent == container_ && !(locks & (Right | Bottom)))
        return;
    entries_.append(entry);
    if (parent && !watched_.contains(parent)) {
        parent->installEventFilter(this);
        watched_.append(parent);
    }
}

void EdgeLocks::layOut(const Entry& entry)
{
    // The pointer turns null once the control is deleted, while its entry stays in the list.
    if (!entry.control)
        return;
    QRect rect = locked(entry.designed, entry.locks, designed_, container_->size());
    QWidget* parent = entry.control->parentWidget();
    if (parent && parent != container_)
        rect.translate(-parent->mapTo(container_, QPoint(0, 0)));
    entry.control->setGeometry(rect);
}

void EdgeLocks::apply()
{
    for (const Entry& entry : entries_)
        layOut(entry);
}

bool EdgeLocks::eventFilter(QObject* watched, QEvent* event)
{
    // A parent that only moves changes its offset in the container, so Move counts too.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched_.contains(watched))
        apply();
    return QObject::eventFilter(watched, event);
}
