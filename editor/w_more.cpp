#include "w_more.h"

#include <QLineEdit>
#include <QPushButton>

W_More::W_More(QWidget* parent) : ModalDialog(374, 314, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_close_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_close_->setObjectName(QStringLiteral("pb_close"));
    pb_close_->setGeometry(20, 274, 334, 22);
    SetCancelButton(pb_close_);

    tf_backcolor_ = new QLineEdit(this);
    tf_backcolor_->setObjectName(QStringLiteral("tf_backcolor"));
    tf_backcolor_->setGeometry(41, 52, 139, 24);

    connect(pb_close_, &QPushButton::clicked, this, &ModalDialog::Close);
}
