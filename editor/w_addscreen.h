#pragma once

#include "modaldialog.h"

class QPushButton;
class Quorvel;

// The dialog that attaches a display screen to the editor's project by its unique key.
class W_AddScreen : public ModalDialog {
    Q_OBJECT
public:
    explicit W_AddScreen(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_close_ = nullptr;
};
