#pragma once

#include "modaldialog.h"

class QPushButton;
class Quorvel;

// The palette from which a new control of one of the kinds is added to the editor's project.
class W_Control : public ModalDialog {
    Q_OBJECT
public:
    explicit W_Control(QWidget* parent = nullptr);

    QPushButton* pb_cancel() const { return pb_cancel_; }

    Quorvel* source = nullptr; // not owned

private:
    QPushButton* pb_cancel_ = nullptr;
};
