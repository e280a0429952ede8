#pragma once

#include "appconstants.h"
#include "openfiledialog.h"
#include "propertydialog.h"

#include <QImage>

#include <functional>

class Canvas;
class DialogFetch;

// The property dialog of a picture-from-file control: the frame without a name or font page, a
// preview canvas with a message over it, "Resize" and "Choose file".
//
// A chosen picture goes into the record as soon as it is read, and "Cancel" does not take it
// back: the project's next save uploads it. A picture whose JPEG encoding at quality 80 (the form
// in which pictures travel to the server) is larger than the limit (AppConstants::picture_max
// kilobytes unless another is set) is refused with a message; a refused file, or one that is no
// picture, leaves the record's picture as it was.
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
    // The chosen file is read beside the window (decoded, encoded as it would be stored to
    // judge its size, and scaled to the preview: seconds for a large photograph), and the
    // handler returns once the file is chosen. The picture goes into the record and the preview
    // when it is read; a file chosen meanwhile replaces it, and the dialog going away drops it.
    // "Save" and "Cancel" pressed while it is read take it into the record first.
    void pb_choosefile_Action();

    // How "Choose file" asks the user for the file: the open-file dialog unless whoever opens the
    // dialog hands it another.
    OpenFileDialog chooseFile;
    // How a chosen file's picture is read, on the dialog's worker: when empty, QImageReader on
    // the file, its format known from its contents or its name (a test hands it a read that it
    // holds, to see the dialog meanwhile).
    std::function<QImage(const QString& path)> readChosenFile;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    void drawOpeningPreview() override;

private:
    // What a chosen file gave once read, applied on the window's thread.
    struct Choice;
    void takeChoice(const Choice& choice, quint64 press);
    // "Save" and "Cancel" wait for a file still being read.
    void finishChoice();

    QCheckBox* cb_control_resize_ = nullptr;
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_choosefile_ = nullptr;
    qint64 pictureMax_ = AppConstants::picture_max;
    // The chosen files' reads, one at a time, beside the frame's fetch that reads the opening
    // preview: a file refused leaves that read going, as it leaves the preview as it was.
    DialogFetch* choices_ = nullptr;
    // Presses of "Choose file" so far: only the last one's message shows.
    quint64 presses_ = 0;
};
