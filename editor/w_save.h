#pragma once

#include "modaldialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The question asked when a modified project's editor window closes: save it, under which name.
// It records the answer; the editor reads it while the prompt closes (Closing()).
class W_Save : public ModalDialog {
    Q_OBJECT
public:
    explicit W_Save(QWidget* parent = nullptr);

    QPushButton* pb_ok() const { return pb_ok_; }
    QPushButton* pb_close() const { return pb_close_; }
    QLabel* l_name() const { return l_name_; }
    QLineEdit* tf_name() const { return tf_name_; }
    QLabel* l_name1() const { return l_name1_; }

    // Yes: the answer is to save; the Yes button is disabled, then the prompt closes.
    void pb_ok_Action();
    // No: the prompt closes.
    void pb_close_Action();

    bool save = false; // true once the user has answered Yes

private:
    QPushButton* pb_ok_ = nullptr;
    QPushButton* pb_close_ = nullptr;
    QLabel* l_name_ = nullptr;
    QLineEdit* tf_name_ = nullptr;
    QLabel* l_name1_ = nullptr;
};
