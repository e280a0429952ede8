#pragma once

#include <QWidget>

class QLabel;

// The side panel at the left of the sign-in and project list windows: a welcome line, the
// program's version and its release stage. It has no background of its own and takes no input.
class WC_Logo : public QWidget {
    Q_OBJECT
public:
    explicit WC_Logo(QWidget* parent = nullptr);

    QLabel* Label1() const { return Label1_; }
    QLabel* L_Version() const { return L_Version_; }
    QLabel* L_VersionStage() const { return L_VersionStage_; }

    // "Vesrion 1.0.2.0": every number written, zeros included.
    static QString versionText(int major, int minor, int bug, int nonRelease);
    // The stage line for a stage code: development, alpha and beta are named, a final release
    // (or an unknown code) shows nothing.
    static QString stageText(int stageCode);

    // Fills the version and stage lines from the program's version data.
    void Event_Open();

private:
    QLabel* Label1_ = nullptr;
    QLabel* L_Version_ = nullptr;
    QLabel* L_VersionStage_ = nullptr;
};
