#include "w_save.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_Save::W_Save(QWidget* parent) : ModalDialog(286, 318, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_ok_ = new QPushButton(QStringLiteral("Yes"), this);
    pb_ok_->setObjectName(QStringLiteral("pb_ok"));
    pb_ok_->setGeometry(20, 246, 246, 22);

    pb_close_ = new QPushButton(QStringLiteral("No"), this);
    pb_close_->setObjectName(QStringLiteral("pb_close"));
    pb_close_->setGeometry(20, 278, 246, 22);

    l_name_ = new QLabel(QStringLiteral("Would you like to save changes ?"), this);
    l_name_->setObjectName(QStringLiteral("l_name"));
    l_name_->setGeometry(20, 20, 220, 20);

    tf_name_ = new QLineEdit(this);
    tf_name_->setObjectName(QStringLiteral("tf_name"));
    tf_name_->setGeometry(20, 84, 246, 24);
    QFont large = tf_name_->font();
    large.setPointSize(14);
    tf_name_->setFont(large);

    l_name1_ = new QLabel(QStringLiteral("Name :"), this);
    l_name1_->setObjectName(QStringLiteral("l_name1"));
    l_name1_->setGeometry(20, 52, 220, 20);

    SetDefaultButton(pb_ok_);
    SetCancelButton(pb_close_);
    setTabOrder(pb_ok_, pb_close_);
    setTabOrder(pb_close_, tf_name_);

    connect(pb_ok_, &QPushButton::clicked, this, &W_Save::pb_ok_Action);
    connect(pb_close_, &QPushButton::clicked, this, &W_Save::pb_close_Action);
}

void W_Save::pb_ok_Action()
{
    save = true;
    pb_ok_->setEnabled(false);
    Close();
}

void W_Save::pb_close_Action()
{
    Close();
}
