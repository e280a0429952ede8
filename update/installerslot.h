#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Nuvo {

class UpdateInitiater;

// Where the armed installer waits for the program's end: a slot that the application object
// owns and empties as it closes, which lets the installer go and so runs the installation.
// The program makes one over its application object's slot for the whole run, with the message
// box through which an installer tells the user that it could not install, and hands it to the
// update windows it opens; StartUpdate and CancelUpdate arm and disarm through it.
class InstallerSlot {
public:
    using ShowMessage = std::function<void(const QString& text)>;

    InstallerSlot(std::shared_ptr<UpdateInitiater>& slot, ShowMessage showMessage);
    InstallerSlot(const InstallerSlot&) = delete;
    InstallerSlot& operator=(const InstallerSlot&) = delete;

    // Holds the installer until the program closes, in place of one held before (which is let
    // go at once, as it stands). An installer without a message box of its own gets this one's.
    void arm(std::shared_ptr<UpdateInitiater> initiater);
    // Cancels the installer held and lets it go, so that nothing is installed when the program
    // closes. Does nothing when none is held.
    void disarm();
    // The installer held, or null.
    const std::shared_ptr<UpdateInitiater>& armed() const { return slot_; }
    const ShowMessage& showMessage() const { return showMessage_; }

private:
    std::shared_ptr<UpdateInitiater>& slot_;
    ShowMessage showMessage_;
};

} // namespace Nuvo
