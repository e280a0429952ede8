#pragma once

#include "modaldialog.h"
#include "overridable.h"

#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;
class W_IDE;

// The window shown over an editor window while its project loads, modal within that window
// only. A second after it opens, it runs the editor window's Init once and then closes; the
// editor writes its progress into the label and the progress bar meanwhile. It cannot be closed
// otherwise.
class W_Load : public ModalDialog {
    Q_OBJECT
public:
    // How long after it first shows the window starts loading: a second, or shorter where tests
    // open many projects and would otherwise wait a second for each.
    static inline Overridable<int> workDelayMs { 1000 };

    explicit W_Load(W_IDE* source);

    QProgressBar* pb_action() const { return pb_action_; }
    QLabel* l_action() const { return l_action_; }
    QTimer* t_work() { return &t_work_; }

    // The shortest time between a paint of the window and a paint of the bar's new percentage
    // during a load: a screen shows about sixty frames a second, so paints closer together are
    // never seen, and each costs the load what reading a few hundred records does.
    static inline Overridable<int> barFrameMs { 16 };

    // Brings the window on screen up to date: the editor's loading code calls it after each write
    // into the label or the bar. The load holds the user-interface thread until it ends, so until
    // then neither the controls' own requests to be redrawn nor the platform's requests to redraw
    // what another window left over this one would be served. A change of the label's text paints
    // the whole window; a new percentage of the bar paints the bar, at most once a frame
    // (barFrameMs). QProgressBar would paint itself at once for each new percentage, the event
    // loop aside: from the first call until the event loop runs again (the load's end), the bar
    // is painted only from here. Does nothing before the window first shows.
    void paintNow();

    // The timer fires: loads the project into the editor window, then closes. When loading fails,
    // the loading window closes all the same and the user is told why; when part of the project
    // could not be read, the user is told once the loading window has closed.
    void t_work_Action();

    W_IDE* mysource = nullptr; // not owned

protected:
    void showEvent(QShowEvent* event) override;
    // Notes what the bar shows whenever it is painted.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Paints that part of the window at once, the bar with it where it lies there.
    void paintPart(const QRect& part);

    QProgressBar* pb_action_ = nullptr;
    QLabel* l_action_ = nullptr;
    // The label's text at the last paint of the whole window, and the bar's text at its last
    // paint, whoever asked for it.
    QString paintedLabel_;
    QString paintedBar_;
    bool painted_ = false;
    QElapsedTimer sincePainted_;
    bool barHeld_ = false;

    QTimer t_work_;
    bool started_ = false;
};
