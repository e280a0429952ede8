#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class W_IDE;

// The window shown over an editor window while its project loads; the editor writes its
// progress into the label and the progress bar.
class W_Load : public QDialog {
    Q_OBJECT
public:
    explicit W_Load(W_IDE* source);

    QLabel* l_action() const { return l_action_; }
    QProgressBar* pb_action() const { return pb_action_; }

    W_IDE* mysource = nullptr; // not owned

private:
    QLabel* l_action_ = nullptr;
    QProgressBar* pb_action_ = nullptr;
};
