#pragma once

#include "appconstants.h"
#include "openfiledialog.h"
#include "propertydialog.h"

class Canvas;

// The property dialog of a picture-from-file control: the frame without a name or font page, a
// preview canvas with a message over it, "Resize" and "Choose file".
//
// A chosen picture goes into the record at once, and "Cancel" does not take it back: the
// project's next save uploads it. A picture whose JPEG encoding at quality 80 (the form in which
// pictures travel to the server) is larger than the limit (AppConstants::picture_max kilobytes
// unless another is set) is refused with a message; a refused file, or one that is no picture, leaves the record's picture as it was.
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
    void pb_choosefile_Action();

    // How "Choose file" asks the user for the file: the open-file dialog unless whoever opens the
    // dialog hands it another.
    OpenFileDialog chooseFile;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    void drawOpeningPreview() override;

private:
    QCheckBox* cb_control_resize_ = nullptr;
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_choosefile_ = nullptr;
    qint64 pictureMax_ = AppConstants::picture_max;
};
