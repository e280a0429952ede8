#pragma once

#include "colorpicker.h"
#include "modaldialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Quorvel;

// The dialog that sets the project's background colour (colour text, "&h" and eight digits).
// A colour confirmed in the picker goes into the project at once; OK also takes colour text the
// user typed into the field.
class W_More : public ModalDialog {
    Q_OBJECT
public:
    explicit W_More(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    QPushButton* pb_ok() const { return pb_ok_; }
    QLineEdit* tf_backcolor() const { return tf_backcolor_; }
    QPushButton* pb_color() const { return pb_color_; }
    QLabel* Label1() const { return Label1_; }

    // Cancel: closes the dialog; a colour picked before stays, typed text is dropped.
    void pb_close_Action();
    // OK: when the user has typed colour text into the field, it becomes the project's colour
    // (written the canonical way); any other typed text is ignored. Then closes.
    void pb_ok_Action();
    // Runs on every change of the field's text.
    void tf_backcolor_TextChange();
    // Pick: opens the colour picker at the project's colour (opaque black when the project has
    // none or its colour is no colour text); a confirmed colour becomes the project's colour and
    // the field's text.
    void pb_color_Action();

    Quorvel* source = nullptr; // not owned
    // How "Pick" asks the user for the colour: the colour-picker dialog unless the editor hands
    // the dialog another.
    ColorPicker pickColour;

    static constexpr const char* kPrompt = "Select a Color";

private:
    QPushButton* pb_close_ = nullptr;
    QPushButton* pb_ok_ = nullptr;
    QLineEdit* tf_backcolor_ = nullptr;
    QPushButton* pb_color_ = nullptr;
    QLabel* Label1_ = nullptr;
    // The user has edited the field since it was last filled.
    bool typed_ = false;
};
