/*
 * Lays out the save prompt and reduces its two buttons to one flag. The flag starts false and only
 * Yes sets it, so No and an untouched prompt read alike. The name field gets no text here.
 */
#include "w_save.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_Save::W_Save(QWidget* parent) : ModalDialog(286, 318, parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));

    pb_ok_ = place<QPushButton>("pb_ok", { 20, 246, 246, 22 }, QStringLiteral("Yes"));

    pb_close_ = place<QPushButton>("pb_close", { 20, 278, 246, 22 }, QStringLiteral("No"));

    l_name_
        = place<QLabel>("l_name", { 20, 20, 220, 20 }, QStringLiteral("Would you like to save changes ?"));

    tf_name_ = place<QLineEdit>("tf_name", { 20, 84, 246, 24 });
    setPointSize(tf_name_, 14);

    l_name1_ = place<QLabel>("l_name1", { 20, 52, 220, 20 }, QStringLiteral("Name :"));

    setDefaultButton(pb_ok_);
    setCancelButton(pb_close_);
    setTabOrder(pb_ok_, pb_close_);
    setTabOrder(pb_close_, tf_name_);

    connect(pb_ok_, &QPushButton::clicked, this, &W_Save::pb_ok_Action);
    connect(pb_close_, &QPushButton::clicked, this, &W_Save::pb_close_Action);
}

void W_Save::pb_ok_Action()
{
    // Set before Close(), because the editor reads the answer while the prompt is closing.
    save = true;
    pb_ok_->setEnabled(false);
    Close();
}

void W_Save::pb_close_Action()
{
    Close();
}
