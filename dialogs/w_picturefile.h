#pragma once

#include "appconstants.h"
#include "chosenfileread.h"
#include "openfiledialog.h"
#include "propertydialog.h"

#include <QPointer>

#include <functional>
#include <memory>

class Canvas;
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
    // its place, and the dialog going away otherwise stops it.
    //
    // "Save" and "Cancel" keep a chosen picture and close the dialog at once, whether or not its
    // read has ended: a read still under way goes on, and its picture goes into the record once
    // read (setLateChoiceHandler tells whoever opened the dialog), unless the record has gone.
    void pb_choosefile_Action();

    // How "Choose file" asks the user for the file: the open-file dialog unless whoever opens the
    // dialog hands it another.
    OpenFileDialog chooseFile;
    // Runs on the reading thread before a chosen file is read; empty: nothing. A test holds the
    // read there to see the dialog, and the windows once it has closed, meanwhile.
    std::function<void(const QString& path)> beforeReading;

    // Whoever opened the dialog is told, on the window's thread, when a picture chosen before
    // "Save" or "Cancel" has gone into the record after the dialog closed, so that it shows the
    // control anew and counts its project as changed. Once `context` (the opener's window) has
    // gone, such a picture goes nowhere and nothing is told.
    void setLateChoiceHandler(QObject* context, std::function<void(QVControl& record)> arrived);

    // Whether a chosen file is being read for this dialog, its result not yet taken.
    bool choosing() const;

    ~W_PictureFile() override;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    void drawOpeningPreview() override;

private:
    // What a chosen file gave once read, applied on the window's thread while the dialog is
    // open; the message only for the last press.
    void takeChoice(const ChosenFileRead::Result& choice, quint64 press);
    // "Save" and "Cancel" hand a read under way over to the record.
    void handOverChoice();
    // Stops a read under way, unless it was handed over.
    void dropChoice();

    // Whoever opened the dialog, told of a picture read after it closed.
    struct LateHandler {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(QVControl&)> arrived;
    };

    QCheckBox* cb_control_resize_ = nullptr;
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_choosefile_ = nullptr;
    qint64 pictureMax_ = AppConstants::picture_max;
    // The read of the file chosen last, beside the frame's fetch that reads the opening preview:
    // a file refused leaves that read going, as it leaves the preview as it was.
    std::shared_ptr<ChosenFileRead> choice_;
    // "Save" or "Cancel" was pressed: a read under way goes on after the dialog.
    bool handedOver_ = false;
    LateHandler late_;
    // Presses of "Choose file" so far: only the last one's message shows.
    quint64 presses_ = 0;
};
