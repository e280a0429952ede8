/*
 * Keeps the pending installer in one slot on the application object, which both functions share.
 */
#include "nuvostartupdate.h"

#include "app.h"
#include "updateinitiater.h"

namespace Nuvo {

void StartUpdate(std::shared_ptr<UpdateInitiater> initiater)
{
    if (App* app = App::instance())
        app->UpdateInitiater = std::move(initiater);
}

void CancelUpdate()
{
    App* app = App::instance();
    if (!app || !app->UpdateInitiater)
        return;
    // Must precede the reset: letting go of an initiater that is still armed installs.
    app->UpdateInitiater->Cancel();
    app->UpdateInitiater.reset();
}

} // namespace Nuvo
