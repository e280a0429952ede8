#pragma once

#include <memory>

namespace Nuvo {

class UpdateInitiater;

// Arms the installer: the application holds it, in place of any other, and lets it go (which
// installs) when it closes.
void StartUpdate(std::shared_ptr<UpdateInitiater> initiater);
// Disarms the installer that the application holds, if any, so that closing installs nothing.
void CancelUpdate();

} // namespace Nuvo
