#pragma once

#include "modaldialog.h"
#include "qvscreen.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Quorvel;

// The dialog that shows one of the project's screens, renames it or gives the project its size.
// It works on the editor's own records; nothing reaches the server before the project is saved.
class W_UpdateScreen : public ModalDialog {
    Q_OBJECT
public:
    explicit W_UpdateScreen(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    QPushButton* pb_ok() const { return pb_ok_; }
    QLabel* l_uniquekey() const { return l_uniquekey_; }
    QLineEdit* tf_uniquekey() const { return tf_uniquekey_; }
    QLabel* l_name1() const { return l_name1_; }
    QLineEdit* tf_name() const { return tf_name_; }
    QLabel* l_wih() const { return l_wih_; }
    QPushButton* pb_close1() const { return pb_close1_; }

    // Cancel: closes the dialog; what the size button did stays.
    void pb_close_Action();
    // OK: the name field's text, whatever it is, becomes the screen's name; then closes.
    void pb_ok_Action();
    // "Set width && height to project": writes the screen's size into the editor window's width
    // and height fields and the project, then applies the window's project fields (which raises
    // the size to the editor's minimum). The dialog stays open.
    void pb_close1_Action();

    Quorvel* source = nullptr; // not owned
    QVScreenRef element; // the screen shown: the editor's own record

private:
    QPushButton* pb_close_ = nullptr;
    QPushButton* pb_ok_ = nullptr;
    QLabel* l_uniquekey_ = nullptr;
    QLineEdit* tf_uniquekey_ = nullptr;
    QLabel* l_name1_ = nullptr;
    QLineEdit* tf_name_ = nullptr;
    QLabel* l_wih_ = nullptr;
    QPushButton* pb_close1_ = nullptr;
};
