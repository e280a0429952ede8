#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <utility>

// Lays out a window whose size the program sets, not a layout: every control has a rectangle
// in a container's coordinates at the container's designed size, and the edges it is locked
// to. A locked edge keeps its distance to the container's same edge as the container's size
// changes, a control locked on two opposite edges stretches, and one locked on neither keeps
// its place on that axis. A control may sit in a child of the container (a tab page, a panel):
// its rectangle is still given in the container's coordinates, and taken from where that child
// lies in the container at each layout.
//
// Windows make their controls through place(), each with its parent from the start; the order
// in which they are made is their stacking order.
class EdgeLocks : public QObject {
    Q_OBJECT
public:
    enum Edge : int { None = 0, Left = 1, Top = 2, Right = 4, Bottom = 8 };

    EdgeLocks(QWidget* container, QSize designed);

    // A new control on `parent`, the container or a widget inside it: made with `args` before
    // the parent (a caption, a text), named, then placed and locked as add() does.
    template <typename Control, typename... Args>
    Control* place(QWidget* parent, const char* name, const QRect& designed, int locks, Args&&... args)
    {
        auto* control = new Control(std::forward<Args>(args)..., parent);
        control->setObjectName(QString::fromLatin1(name));
        add(control, designed, locks);
        return control;
    }
    // A new control on the container itself.
    template <typename Control, typename... Args>
    Control* place(const char* name, const QRect& designed, int locks, Args&&... args)
    {
        return place<Control>(container_, name, designed, locks, std::forward<Args>(args)...);
    }

    // Places the control now and after every size change of the container or of its parent.
    // One on the container itself that follows neither the right nor the bottom edge can never
    // move: it is placed once and left to its window, which may then adjust it (a label widened
    // to its text).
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
    void layOut(const Entry& entry);

    QWidget* container_;
    QSize designed_;
    QList<Entry> entries_;
    QList<QObject*> watched_;
};
