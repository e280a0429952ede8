#pragma once

#include "installerslot.h"

#include <QObject>
#include <QString>

#include <memory>

class App;

namespace Nuvo {
class PendingChecks;
class UpdateChecker;
}

// The program's side of the update module: what the update checker and the installer ask of
// the program's windows and of its application object. The start-up makes one for the run,
// owned by the application object; it holds the run's pending update checks (let go as the
// event loop ends) and the installer slot over the application's App::UpdateInitiater.
class ProgramUpdates : public QObject {
    Q_OBJECT

public:
    explicit ProgramUpdates(App& app);
    ~ProgramUpdates() override;

    // The one that the application object owns, or null.
    static ProgramUpdates* of(const App& app);

    // A checker of the preference file "Nuvo_Preferences" in folder, with the program's windows
    // and this run's installer slot, standing in this run's pending checks while its request
    // runs.
    std::shared_ptr<Nuvo::UpdateChecker> makeChecker(const QString& folder);
    const Nuvo::PendingChecks& pendingChecks() const { return *pending_; }

    // Hands the checker the program's windows: the update window's ChooseUpdate, the window
    // opened with the installer slot given (none: it arms nothing; the slot outlives the
    // checker's offers), the retry dialog with "Try Again" and "Later", and whether an update
    // window is open.
    static void useProgramWindows(Nuvo::UpdateChecker& checker, Nuvo::InstallerSlot* installerSlot);
    // Where the update windows arm the installer: over the application's App::UpdateInitiater,
    // with the program's message box.
    Nuvo::InstallerSlot& installerSlot() { return installerSlot_; }
    // The message box through which an installer tells the user that it could not install.
    static void showInstallerMessage(const QString& text);

private:
    std::shared_ptr<Nuvo::PendingChecks> pending_;
    Nuvo::InstallerSlot installerSlot_;
};
