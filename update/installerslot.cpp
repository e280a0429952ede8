/*
 * Arming and disarming change a slot owned elsewhere, so its owner sees the result at once.
 */
#include "installerslot.h"

#include "updateinitiater.h"

#include <utility>

namespace Nuvo {

InstallerSlot::InstallerSlot(std::shared_ptr<UpdateInitiater>& slot, ShowMessage showMessage)
    : slot_(slot), showMessage_(std::move(showMessage))
{
}

void InstallerSlot::arm(std::shared_ptr<UpdateInitiater> initiater)
{
    if (initiater && !initiater->showMessage)
        initiater->showMessage = showMessage_;
    slot_ = std::move(initiater);
}

void InstallerSlot::disarm()
{
    if (!slot_)
        return;
    // Cancel comes first, because letting go of an installer still armed would run the
    // installation.
    slot_->Cancel();
    slot_.reset();
}

} // namespace Nuvo
