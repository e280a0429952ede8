/*
 * Builds the dialog over a screen record and its project, which are set through element and source
 * after construction. OK writes the name field into the record, while the size button copies the
 * record's size to the editor window and the project. The handlers check these pointers before
 * using them.
 */
#include "w_updatescreen.h"

#include "quorvel.h"
#include "w_ide.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_UpdateScreen::W_UpdateScreen(QWidget* parent) : ModalDialog(286, 300, parent)
{
    setWindowTitle(QStringLiteral("Screen"));

    pb_close_ = place<QPushButton>("pb_close", { 20, 260, 246, 20 }, QStringLiteral("Cancel"));
    pb_ok_ = place<QPushButton>("pb_ok", { 20, 228, 246, 20 }, QStringLiteral("OK"));
    l_uniquekey_ = place<QLabel>("l_uniquekey", { 20, 20, 220, 20 }, QStringLiteral("Unique key :"));
    // Shown greyed: the key of a screen cannot change here.
    tf_uniquekey_ = place<QLineEdit>("tf_uniquekey", { 20, 52, 246, 22 });
    tf_uniquekey_->setEnabled(false);
    l_name1_ = place<QLabel>("l_name1", { 20, 86, 220, 20 }, QStringLiteral("Name :"));
    tf_name_ = place<QLineEdit>("tf_name", { 20, 118, 246, 22 });
    l_wih_ = place<QLabel>("l_wih", { 20, 152, 246, 20 }, QString());
    // "&&" shows one ampersand; a single one would mark an access key.
    pb_close1_ = place<QPushButton>(
        "pb_close1", { 20, 184, 246, 20 }, QStringLiteral("Set width && height to project"));

    setDefaultButton(pb_ok_);
    setCancelButton(pb_close_);
    setTabOrder(pb_close_, pb_ok_);
    setTabOrder(pb_ok_, tf_uniquekey_);
    setTabOrder(tf_uniquekey_, tf_name_);
    setTabOrder(tf_name_, pb_close1_);

    connect(pb_close_, &QPushButton::clicked, this, &W_UpdateScreen::pb_close_Action);
    connect(pb_ok_, &QPushButton::clicked, this, &W_UpdateScreen::pb_ok_Action);
    connect(pb_close1_, &QPushButton::clicked, this, &W_UpdateScreen::pb_close1_Action);
}

void W_UpdateScreen::pb_close_Action()
{
    Close();
}

void W_UpdateScreen::pb_ok_Action()
{
    if (element)
        element->name = tf_name_->text();
    Close();
}

void W_UpdateScreen::pb_close1_Action()
{
    // The size comes from element, goes into source, and source->ecran holds the fields to fill;
    // without one of them nothing changes.
    if (!source || !element || !source->ecran)
        return;
    W_IDE* window = source->ecran;
    // The fields are filled before UpdateScreen(), which applies what they hold: old text there
    // would replace the new size. A 640 by 480 screen puts "640" and "480" in them.
    window->tf_width()->setText(QString::number(element->width));
    window->tf_height()->setText(QString::number(element->height));
    source->width = element->width;
    source->height = element->height;
    source->UpdateScreen();
}
