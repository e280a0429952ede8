#pragma once

#include "modaldialog.h"

class QLineEdit;
class QPushButton;
class Quorvel;

// The dialog that sets the project's background colour.
class W_More : public ModalDialog {
    Q_OBJECT
public:
    explicit W_More(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }
    QLineEdit* tf_backcolor() const { return tf_backcolor_; }

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_close_ = nullptr;
    QLineEdit* tf_backcolor_ = nullptr;
};
