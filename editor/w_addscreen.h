#pragma once

#include "modaldialog.h"

class QPushButton;
class Quorvel;

// The dialog that attaches a display screen to the editor's project by its unique key.
class W_AddScreen : public ModalDialog {
    Q_OBJECT
public:
    explicit W_AddScreen(QWidget* parent = nullptr);

    QPushButton* pb_cancel() const { return pb_cancel_; }

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_cancel_ = nullptr;
};
