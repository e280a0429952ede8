#pragma once

namespace Nuvo {

// The armed installer of a downloaded update, held by the application until it closes. When
// the last holder lets it go, it replaces the program with the new version and starts it again;
// one that holds no unpacked update does nothing.
class UpdateInitiater {
public:
    UpdateInitiater() = default;
    ~UpdateInitiater();
    UpdateInitiater(const UpdateInitiater&) = delete;
    UpdateInitiater& operator=(const UpdateInitiater&) = delete;
};

} // namespace Nuvo
