#include "w_control.h"

#include <QPushButton>

W_Control::W_Control(QWidget* parent) : ModalDialog(532, 278, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_cancel_->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel_->setGeometry(20, 238, 492, 22);
    SetCancelButton(pb_cancel_);

    connect(pb_cancel_, &QPushButton::clicked, this, &ModalDialog::Close);
}
