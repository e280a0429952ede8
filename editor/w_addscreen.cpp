#include "w_addscreen.h"

#include <QPushButton>

W_AddScreen::W_AddScreen(QWidget* parent) : ModalDialog(286, 326, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_close_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_close_->setObjectName(QStringLiteral("pb_close"));
    pb_close_->setGeometry(20, 286, 246, 22);
    SetCancelButton(pb_close_);

    connect(pb_close_, &QPushButton::clicked, this, &ModalDialog::Close);
}
