#include "startupservices.h"

#include "app.h"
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
        checker->ExecuteAsync();
    };
    app.setStartupServices(std::move(services));
}
