#pragma once

#include "updateinformation.h"

#include <QList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace Nuvo {
class UpdateChecker;
}

// The window that offers an update. For now a plain stand-in: it names the offered versions and
// shows the chosen one's release notes, and closes; choosing, skipping, downloading and
// installing come with the full window.
class NuvoUpdateWindow : public QWidget {
    Q_OBJECT

public:
    // The update window that is open, or a new one.
    static NuvoUpdateWindow* instance();

    // Keeps the checker while the window exists, lists the updates newest first (one row each,
    // the list hidden for a single one) and shows the window.
    void ChooseUpdate(
        std::shared_ptr<Nuvo::UpdateChecker> checker, const QList<Nuvo::UpdateInformationPtr>& updates);
    // Closes the window, or quits the program when a required update is refused.
    void Cancel();

    // The checker that opened the window.
    std::shared_ptr<Nuvo::UpdateChecker> Checker;
    // The offered updates, newest first.
    QList<Nuvo::UpdateInformationPtr> updates() const { return updates_; }
    Nuvo::UpdateInformationPtr CurrentUpdate() const;

private:
    explicit NuvoUpdateWindow(QWidget* parent = nullptr);
    void showCurrent();

    QLabel* lblMessage;
    QLabel* lblVersions;
    QComboBox* pumVersions;
    QTextBrowser* hvReleaseNotes;
    QPushButton* btnCancel;
    QList<Nuvo::UpdateInformationPtr> updates_;
};
