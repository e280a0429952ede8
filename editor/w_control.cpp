#include "w_control.h"

#include <QPushButton>

W_Control::W_Control(QWidget* parent) : ModalDialog(532, 278, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_close_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_close_->setObjectName(QStringLiteral("pb_close"));
    pb_close_->setGeometry(20, 238, 492, 22);
    SetCancelButton(pb_close_);

    connect(pb_close_, &QPushButton::clicked, this, &ModalDialog::Close);
}
