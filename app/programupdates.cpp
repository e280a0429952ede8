/*
 * Connects the update checker to the program's dialogs and update window. makeChecker builds a
 * checker, gives it the window callbacks through useProgramWindows, and shares with it this
 * object's pending checks and installer slot.
 */
#include "programupdates.h"

#include "app.h"
#include "messagedialog.h"
#include "nuvolocale.h"
#include "nuvoupdatewindow.h"
#include "pendingchecks.h"
#include "updatechecker.h"

namespace {

bool askTryAgainInDialog(const QString& explanation)
{
    MessageDialog dialog;
    dialog.message = NuvoLocale::kErrorOccurredMessage();
    dialog.explanation = explanation;
    dialog.actionCaption = NuvoLocale::kTryAgainButton();
    dialog.cancelVisible = true;
    dialog.cancelCaption = NuvoLocale::kLaterButton();
    return dialog.ShowModal();
}

} // namespace

ProgramUpdates::ProgramUpdates(App& app)
    : QObject(&app), pending_(std::make_shared<Nuvo::PendingChecks>()),
      installerSlot_(app.UpdateInitiater, showInstallerMessage)
{
    // A check still waiting when the program quits goes with the event loop, not after the
    // application object.
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] { pending_->clear(); });
}

ProgramUpdates::~ProgramUpdates()
{
    // Covers a run that ends without aboutToQuit, where the connection made in the constructor
    // never fires.
    pending_->clear();
}

ProgramUpdates* ProgramUpdates::of(const App& app)
{
    return app.findChild<ProgramUpdates*>(QString(), Qt::FindDirectChildrenOnly);
}

std::shared_ptr<Nuvo::UpdateChecker> ProgramUpdates::makeChecker(const QString& folder)
{
    const auto checker = std::make_shared<Nuvo::UpdateChecker>(folder, QStringLiteral("Nuvo_Preferences"));
    useProgramWindows(*checker, &installerSlot_);
    // Shared, not copied: clearing pending_ at the end of the run reaches the checks of every
    // checker made here.
    checker->AsyncCheckers = pending_;
    return checker;
}

void ProgramUpdates::useProgramWindows(Nuvo::UpdateChecker& checker, Nuvo::InstallerSlot* installerSlot)
{
    checker.chooseUpdate
        = [installerSlot](Nuvo::UpdateChecker& asking, const QList<Nuvo::UpdateInformationPtr>& updates) {
              NuvoUpdateWindow::Hooks hooks = NuvoUpdateWindow::systemHooks();
              hooks.installerSlot = installerSlot;
              // The window gets a shared pointer to the asking checker. The lock yields one only
              // if a shared_ptr owns the checker, as in makeChecker; otherwise it is null.
              NuvoUpdateWindow::instance(hooks)->ChooseUpdate(asking.weak_from_this().lock(), updates);
          };
    // The dialog's result goes straight back to the checker: true asks for another try.
    checker.askTryAgain = askTryAgainInDialog;
    checker.updateWindowOpen = [] { return NuvoUpdateWindow::openWindow() != nullptr; };
}

void ProgramUpdates::showInstallerMessage(const QString& text)
{
    MessageDialog box;
    box.icon = MessageDialog::Icon::None;
    box.message = text;
    box.ShowModal();
}
