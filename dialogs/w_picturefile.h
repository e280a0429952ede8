#pragma once

#include "appconstants.h"
#include "chosenfileread.h"
#include "openfiledialog.h"
#include "overridable.h"
#include "propertydialog.h"

#include <functional>
#include <memory>

class Canvas;
class QTimer;
struct QVControl;

// The property dialog of a picture-from-file control: the frame without a name or font page, a
// preview canvas with a message over it, "Resize" and "Choose file".
//
// A chosen picture goes into the record as soon as it is read, and "Cancel" does not take it
// back: the project's next save uploads it. A picture whose JPEG encoding at quality 80 (the form
// in which pictures travel to the server) is larger than the limit (AppConstants::picture_max
// kilobytes unless another is set), or that the picture decoder will not read whole within its
// bounds, is refused with a message; a refused file, or one that is no picture, leaves the
// record's picture as it was.
class W_PictureFile : public PropertyDialog {
    Q_OBJECT
public:
    explicit W_PictureFile(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    QCheckBox* cb_control_resize() const { return cb_control_resize_; }
    Canvas* c_control_picture() const { return c_control_picture_; }
    QLabel* l_message() const { return l_message_; }
    QPushButton* pb_choosefile() const { return pb_choosefile_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name8() const { return dayLabel(); }
    QLabel* l_name9() const { return timeStartLabel(); }
    QLabel* l_name10() const { return timeStopLabel(); }

    // The largest picture accepted, in kilobytes: the program's limit until another is set (a
    // test of the limit sets one that a picture it makes can meet exactly).
    qint64 pictureMax() const { return pictureMax_; }
    void setPictureMax(qint64 kilobytes) { pictureMax_ = kilobytes; }

    // "Choose file": the open-file dialog for JPEG pictures, then the picture into the record
    // and the preview, or the reason it was not taken in l_message.
    //
    // The chosen file is read beside the windows (ChosenFileRead: decoded within the decoder's
    // bounds, encoded as it would be stored to judge its size, and scaled to the preview: seconds
    // for a large photograph), and the handler returns once the file is chosen. The picture goes
    // into the record and the preview when it is read; a file chosen meanwhile stops it and takes
    // its place, and the dialog going away stops it: no read outlives its dialog.
    void pb_choosefile_Action();

    // "Save" and "Cancel" keep a chosen picture. Pressed while a chosen file is still being read,
    // they wait for it with the dialog open, every window answering, l_message saying that the
    // picture is being read: once read, the picture goes into the record and the press goes on
    // (the fields written on "Save"), and the dialog closes. Refused, the record's picture stays
    // as it was: "Save" leaves the dialog open with the reason, "Cancel" closes it, as it does
    // once the refusal is shown, whenever it was pressed. The press made last is the one that
    // goes on; a file chosen meanwhile waits for a press of its own. A read whose thread has spent
    // readWaitMs of processor time, and is still not done, is stopped and refused as too big. The
    // time it waited for its turn among the program's reads, or for a busy machine, does not
    // count: an honest picture is never refused for it.
    void pb_save_Action() override;
    void pb_cancel_Action() override;

    // The processor time, in milliseconds, of its thread that a chosen file's read may spend
    // while "Save" or "Cancel" waits for it: thirty times the decoder's bound of a small picture
    // (PictureDecoder::processorBoundMs), room for a large photograph's decode, its encoding as
    // it would be stored and its preview. A setting of its own, so that a test that shortens the
    // wait leaves the decoder's bounds as they are.
    static inline Overridable<int> readWaitMs { 30 * 1000 };

    // How "Choose file" asks the user for the file: the open-file dialog unless whoever opens the
    // dialog hands it another.
    OpenFileDialog chooseFile;
    // Runs on the reading thread before a chosen file is read; empty: nothing. A test holds the
    // read there to see the dialog meanwhile.
    std::function<void(const QString& path)> beforeReading;

    // Whether a chosen file is being read for this dialog, its result not yet taken.
    bool choosing() const;

    ~W_PictureFile() override;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    void drawOpeningPreview() override;

private:
    // Which button waits for the read of a chosen file.
    enum class Leaving { No, Save, Cancel };

    // What a chosen file gave once read, applied on the window's thread while the dialog is
    // open; the message only for the last press, or when a press of "Save" or "Cancel" waits.
    void takeChoice(const ChosenFileRead::Result& choice, quint64 press);
    // "Save" or "Cancel": at once, or once the chosen file's read has given its verdict.
    void leaveOnceRead(Leaving leaving);
    void leave(Leaving leaving);
    // The wait for the read may have run past its bound: once the read has spent it, it is
    // stopped and refused.
    void readWaitEnded();
    static qint64 readWaitBoundMs();
    // The refusal, in l_message.
    void showTooBig(qint64 maxKb);
    // Stops a read under way.
    void dropChoice();

    QCheckBox* cb_control_resize_ = nullptr;
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_choosefile_ = nullptr;
    qint64 pictureMax_ = AppConstants::picture_max;
    // The read of the file chosen last, beside the frame's fetch that reads the opening preview:
    // a file refused leaves that read going, as it leaves the preview as it was.
    std::shared_ptr<ChosenFileRead> choice_;
    // The press of "Save" or "Cancel" that waits for the read, and the bound of its wait.
    Leaving leaving_ = Leaving::No;
    QTimer* readWait_ = nullptr;
    // Presses of "Choose file" so far: only the last one's message shows.
    quint64 presses_ = 0;
};
