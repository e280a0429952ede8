#include "w_updatescreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_UpdateScreen::W_UpdateScreen(QWidget* parent) : ModalDialog(286, 300, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_close_ = new QPushButton(QStringLiteral("Cancel"), this);
    pb_close_->setObjectName(QStringLiteral("pb_close"));
    pb_close_->setGeometry(20, 260, 246, 20);
    SetCancelButton(pb_close_);

    tf_uniquekey_ = new QLineEdit(this);
    tf_uniquekey_->setObjectName(QStringLiteral("tf_uniquekey"));
    tf_uniquekey_->setGeometry(20, 52, 246, 22);
    tf_uniquekey_->setEnabled(false);

    tf_name_ = new QLineEdit(this);
    tf_name_->setObjectName(QStringLiteral("tf_name"));
    tf_name_->setGeometry(20, 118, 246, 22);

    l_wih_ = new QLabel(this);
    l_wih_->setObjectName(QStringLiteral("l_wih"));
    l_wih_->setGeometry(20, 152, 246, 20);

    connect(pb_close_, &QPushButton::clicked, this, &ModalDialog::Close);
}
