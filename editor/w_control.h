#pragma once

#include "modaldialog.h"

class BevelButton;
class QPushButton;
class Quorvel;

// The palette from which a new control of one of the eight kinds is added to the editor's
// project. Its add buttons stand in a grid of three by three, the ninth place holding a disabled
// placeholder; "Cancel" below closes it and adds nothing.
//
// An add button makes a control of its kind with that kind's defaults at the end of the
// project's control list, selects it, closes the palette and then opens the new control's
// property dialog; it returns when that dialog has closed.
class W_Control : public ModalDialog {
    Q_OBJECT
public:
    explicit W_Control(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    BevelButton* bb_addlabel() const { return bb_addlabel_; }
    BevelButton* bb_adddatetime() const { return bb_adddatetime_; }
    BevelButton* bb_addjason() const { return bb_addjason_; }
    BevelButton* bb_addpictureurl() const { return bb_addpictureurl_; }
    BevelButton* bb_addweatherforcast() const { return bb_addweatherforcast_; }
    BevelButton* bb_addpicture() const { return bb_addpicture_; }
    BevelButton* bb_addwebcam() const { return bb_addwebcam_; }
    BevelButton* bb_addweathercondition() const { return bb_addweathercondition_; }
    BevelButton* bb_addwebcam1() const { return bb_addwebcam1_; }

    // Press handlers, one per control.
    void pb_close_Action();
    void bb_addlabel_Action();
    void bb_adddatetime_Action();
    void bb_addjason_Action();
    void bb_addpictureurl_Action();
    void bb_addweatherforcast_Action();
    void bb_addpicture_Action();
    void bb_addwebcam_Action();
    void bb_addweathercondition_Action();
    // The placeholder "Slideshow (soon)": it stays disabled, so this never runs.
    void bb_addwebcam1_Action();

    Quorvel* source = nullptr; // the editor that receives the new control; not owned

private:
    QPushButton* pb_close_ = nullptr;
    BevelButton* bb_addlabel_ = nullptr;
    BevelButton* bb_adddatetime_ = nullptr;
    BevelButton* bb_addjason_ = nullptr;
    BevelButton* bb_addpictureurl_ = nullptr;
    BevelButton* bb_addweatherforcast_ = nullptr;
    BevelButton* bb_addpicture_ = nullptr;
    BevelButton* bb_addwebcam_ = nullptr;
    BevelButton* bb_addweathercondition_ = nullptr;
    BevelButton* bb_addwebcam1_ = nullptr;
};
