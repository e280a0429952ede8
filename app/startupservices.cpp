#include "startupservices.h"

#include "app.h"
#include "nuvoupdatewindow.h"
#include "settings.h"
#include "updatechecker.h"
#include "w_connexion.h"
#include "w_project.h"

#include <memory>

void installStartupServices(App& app)
{
    App::StartupServices services;
    services.showSignIn = [] { W_Connexion::instance()->show(); };
    services.showProjectList = [] { W_Project::instance()->show(); };
    services.startUpdateCheck = [](const QString& folder) {
        // The checker keeps itself alive while its request runs; nothing here holds it.
        const auto checker
            = std::make_shared<Nuvo::UpdateChecker>(folder, QStringLiteral("Nuvo_Preferences"));
        checker->ServerPublicRSAKey = Settings::updateKey();
        checker->UpdateURL = Settings::updateUrl();
        // The offered updates open the update window, which keeps the checker from then on.
        const std::weak_ptr<Nuvo::UpdateChecker> weak = checker;
        checker->chooseUpdate
            = [weak](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>& updates) {
                  if (const auto held = weak.lock())
                      NuvoUpdateWindow::instance()->ChooseUpdate(held, updates);
              };
        checker->ExecuteAsync();
    };
    app.setStartupServices(std::move(services));
}
