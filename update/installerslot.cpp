#include "installerslot.h"

#include "updateinitiater.h"

#include <utility>

namespace Nuvo {

namespace {
InstallerSlot* inForce = nullptr;
}

InstallerSlot::InstallerSlot(std::shared_ptr<UpdateInitiater>& slot, ShowMessage showMessage)
    : slot_(slot), showMessage_(std::move(showMessage)), previous_(inForce)
{
    inForce = this;
}

InstallerSlot::~InstallerSlot()
{
    // Slots may end in any order: this one leaves the chain wherever it stands.
    for (InstallerSlot** link = &inForce; *link; link = &(*link)->previous_) {
        if (*link == this) {
            *link = previous_;
            break;
        }
    }
}

InstallerSlot* InstallerSlot::current()
{
    return inForce;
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
    slot_->Cancel();
    slot_.reset();
}

} // namespace Nuvo
