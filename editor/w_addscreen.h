#pragma once

#include "modaldialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Quorvel;

// The dialog that attaches a display screen to the editor's project by its unique key. The key
// is looked up on the server; a screen it finds is added to the end of the editor's screen list,
// and reaches the server with the project's next save.
class W_AddScreen : public ModalDialog {
    Q_OBJECT
public:
    explicit W_AddScreen(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    QPushButton* pb_ok() const { return pb_ok_; }
    QLabel* l_uniquekey() const { return l_uniquekey_; }
    QLineEdit* tf_uniquekey() const { return tf_uniquekey_; }
    QLabel* l_name2() const { return l_name2_; }
    QLabel* l_message() const { return l_message_; }
    QLabel* l_name1() const { return l_name1_; }
    QLineEdit* tf_name() const { return tf_name_; }

    // Cancel: closes the dialog; nothing changes.
    void pb_close_Action();
    // OK: asks the server for the screen with the typed key. Found: appends a new screen record
    // to source's screens and closes. Otherwise the message label says why and the dialog stays
    // open with the texts as typed.
    void pb_ok_Action();

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_close_ = nullptr;
    QPushButton* pb_ok_ = nullptr;
    QLabel* l_uniquekey_ = nullptr;
    QLineEdit* tf_uniquekey_ = nullptr;
    QLabel* l_name2_ = nullptr;
    QLabel* l_message_ = nullptr;
    QLabel* l_name1_ = nullptr;
    QLineEdit* tf_name_ = nullptr;
};
