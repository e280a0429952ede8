#pragma once

#include "modaldialog.h"

class QPushButton;
class Quorvel;

// The palette from which a new control of one of the kinds is added to the editor's project.
class W_Control : public ModalDialog {
    Q_OBJECT
public:
    explicit W_Control(QWidget* parent = nullptr);

    QPushButton* pb_close() const { return pb_close_; }

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_close_ = nullptr;
};
