#include "updateinitiater.h"

namespace Nuvo {

// No update can be downloaded and unpacked yet, so an installer never holds one: there is
// nothing to install when it goes.
UpdateInitiater::~UpdateInitiater() = default;

} // namespace Nuvo
