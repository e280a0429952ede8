#include "startupservices.h"

#include "app.h"
#include "programupdates.h"
#include "settings.h"
#include "updatechecker.h"
#include "w_connexion.h"
#include "w_ide.h"
#include "w_project.h"

#include <QPointer>
#include <QSessionManager>

#include <memory>

void installStartupServices(App& app)
{
    const QPointer<ProgramUpdates> updates = new ProgramUpdates(app);
    App::StartupServices services;
    services.showSignIn = [] { W_Connexion::instance()->show(); };
    services.showProjectList = [] { W_Project::instance()->show(); };
    services.startUpdateCheck = [updates](const QString& folder) {
        if (!updates)
            return;
        // The run's pending checks keep the checker alive while its request runs; nothing here
        // holds it.
        const std::shared_ptr<Nuvo::UpdateChecker> checker = updates->makeChecker(folder);
        checker->ServerPublicRSAKey = Settings::updateKey();
        checker->UpdateURL = Settings::updateUrl();
        checker->ExecuteAsync();
    };
    app.setStartupServices(std::move(services));
    // As the desktop session ends, the session manager asks the program to keep its data before
    // it ends it; allowsInteraction() asks it for leave to ask the user.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager& manager) {
        if (!W_IDE::sessionEnds(manager.allowsInteraction()))
            manager.cancel();
    });
}
