#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps controls at their distances to the edges of a container as the container's size
// changes. Each control is given in the container's coordinates at the container's designed
// size, with the edges it is locked to: a locked edge keeps its distance to the container's same
// edge, a control locked on two opposite edges stretches, and one locked on neither keeps its
// place on that axis. A control may sit in a child of the container (a tab page): its
// rectangle is then taken from where that child lies in the container at each layout.
class EdgeLocks : public QObject {
    Q_OBJECT
public:
    enum Edge : int { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    EdgeLocks(QWidget* container, QSize designed);

    // Places the control now and after every size change of the container or of its parent.
    void add(QWidget* control, const QRect& designed, int locks);
    // Places every control for the container's present size.
    void apply();

    // The rectangle of a control locked on `locks`, designed at `designed` in a container of
    // `designedSize`, once the container is `size`.
    static QRect locked(const QRect& designed, int locks, QSize designedSize, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect designed;
        int locks;
    };
    void place(const Entry& entry);

    QWidget* container_;
    QSize designed_;
    QList<Entry> entries_;
    QList<QObject*> watched_;
};
