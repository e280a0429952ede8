#pragma once

#include "modaldialog.h"
#include "qvscreen.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Quorvel;

// The dialog that shows one of the project's screens, renames it or gives the project its size.
class W_UpdateScreen : public ModalDialog {
    Q_OBJECT
public:
    explicit W_UpdateScreen(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    QLineEdit* tf_uniquekey() const { return tf_uniquekey_; }
    QLineEdit* tf_name() const { return tf_name_; }
    QLabel* l_wih() const { return l_wih_; }

    Quorvel* source = nullptr; // not owned
    QVScreenRef element; // the screen shown

private:
    QPushButton* pb_close_ = nullptr;
    QLineEdit* tf_uniquekey_ = nullptr;
    QLineEdit* tf_name_ = nullptr;
    QLabel* l_wih_ = nullptr;
};
