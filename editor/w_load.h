#pragma once

#include "modaldialog.h"
#include "overridable.h"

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

    // Puts the whole window on screen as it is now: the editor's loading code calls it after each
    // write into the label or the bar. The load holds the user-interface thread until it ends, so
    // until then neither the controls' own requests to be redrawn nor the platform's requests to
    // redraw what another window left over this one would be served. Only a change of the label's
    // text or of the percentage the bar shows repaints the whole window, so that a long list read
    // costs at most a hundred paints; the bar itself redraws its filling as it moves in between.
    // Does nothing before the window first shows.
    void paintNow();

    // The timer fires: loads the project into the editor window, then closes. When loading fails,
    // the loading window closes all the same and the user is told why; when part of the project
    // could not be read, the user is told once the loading window has closed.
    void t_work_Action();

    W_IDE* mysource = nullptr; // not owned

protected:
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* pb_action_ = nullptr;
    QLabel* l_action_ = nullptr;
    // The texts that the label and the bar showed at the last paintNow().
    struct Shown {
        QString label;
        QString barText;
        bool painted = false;
        bool operator==(const Shown&) const = default;
    };

    QTimer t_work_;
    bool started_ = false;
    Shown painted_;
};
