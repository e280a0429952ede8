#include "w_addscreen.h"

#include <QPushButton>

W_AddScreen::W_AddScreen(QWidget* parent) : ModalDialog(286, 326, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_cancel_->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel_->setGeometry(20, 286, 246, 22);
    SetCancelButton(pb_cancel_);

    connect(pb_cancel_, &QPushButton::clicked, this, &ModalDialog::Close);
}
