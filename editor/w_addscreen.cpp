#include "w_addscreen.h"

#include "quorvel.h"
#include "remoteapi.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

W_AddScreen::W_AddScreen(QWidget* parent) : ModalDialog(286, 326, parent)
{
    setWindowTitle(QStringLiteral("Screen"));

    pb_close_ = place<QPushButton>("pb_close", { 20, 286, 246, 22 }, QStringLiteral("Cancel"));

    pb_ok_ = place<QPushButton>("pb_ok", { 20, 252, 246, 22 }, QStringLiteral("OK"));

    l_uniquekey_
        = place<QLabel>("l_uniquekey", { 20, 20, 220, 20 }, QStringLiteral("Enter the unique key :"));
    tf_uniquekey_ = place<QLineEdit>("tf_uniquekey", { 20, 52, 246, 24 });
    setPointSize(tf_uniquekey_, 14);

    l_name2_ = place<QLabel>("l_name2", { 20, 83, 246, 38 },
        QStringLiteral("You must install new client on device to get unique key"));
    l_name2_->setWordWrap(true);

    // The messages show on the label's own background.
    l_message_ = place<QLabel>("l_message", { 20, 201, 246, 41 }, QString());
    l_message_->setWordWrap(true);
    l_message_->setAutoFillBackground(true);

    l_name1_ = place<QLabel>("l_name1", { 20, 133, 220, 20 }, QStringLiteral("Name :"));
    tf_name_ = place<QLineEdit>("tf_name", { 20, 165, 246, 24 });
    setPointSize(tf_name_, 14);

    setDefaultButton(pb_ok_);
    setCancelButton(pb_close_);
    setTabOrder(pb_close_, pb_ok_);
    setTabOrder(pb_ok_, tf_uniquekey_);
    setTabOrder(tf_uniquekey_, tf_name_);

    connect(pb_close_, &QPushButton::clicked, this, &W_AddScreen::pb_close_Action);
    connect(pb_ok_, &QPushButton::clicked, this, &W_AddScreen::pb_ok_Action);
}

void W_AddScreen::pb_close_Action()
{
    Close();
}

void W_AddScreen::pb_ok_Action()
{
    l_message_->setText(QString());

    // The key goes to the server exactly as typed: a key of blanks is a key.
    const QString key = tf_uniquekey_->text();
    if (key.isEmpty()) {
        l_message_->setText(QStringLiteral("Please set unique key"));
        return;
    }
    if (!source)
        return; // no editor to add the screen to

    // "project" travels as the text "0" whatever project is open: the server finds the screen
    // by its key alone.
    Dictionary params { { QStringLiteral("uniquekey"), key },
        { QStringLiteral("project"), QStringLiteral("0") } };
    const RemoteAnswer found = RemoteApi().Call(QStringLiteral("GetScreen"), params);
    if (!found.Success()) {
        l_message_->setText(QStringLiteral("Screen not found"));
        return;
    }

    auto added = std::make_shared<QVScreen>();
    added->id = found.answer.ValInt(QStringLiteral("id"));
    added->uniquekey = key;
    added->name = tf_name_->text();
    added->project = source->id_project;
    added->width = found.answer.ValInt(QStringLiteral("width"));
    added->height = found.answer.ValInt(QStringLiteral("height"));
    // A project never saved has no id yet; its first save attaches the screen.
    if (added->project == 0)
        added->attachOnSave = true;
    source->screen.append(added);

    Close();
}
