#include "w_more.h"

#include "colortext.h"
#include "quorvel.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

W_More::W_More(QWidget* parent) : ModalDialog(374, 314, parent)
{
    setWindowTitle(QStringLiteral("Project"));

    pb_close_ = place<QPushButton>("pb_close", { 20, 274, 334, 22 }, QStringLiteral("Cancel"));

    pb_ok_ = place<QPushButton>("pb_ok", { 20, 242, 334, 22 }, QStringLiteral("OK"));

    tf_backcolor_ = place<QLineEdit>("tf_backcolor", { 41, 52, 139, 24 });
    setPointSize(tf_backcolor_, 14);

    pb_color_ = place<QPushButton>("pb_color", { 274, 53, 80, 22 }, QStringLiteral("Pick"));

    Label1_ = place<QLabel>("Label1", { 20, 20, 100, 20 }, QStringLiteral("Back color :"));

    setDefaultButton(pb_ok_);
    setCancelButton(pb_close_);
    setTabOrder(pb_close_, pb_ok_);
    setTabOrder(pb_ok_, tf_backcolor_);
    setTabOrder(tf_backcolor_, pb_color_);

    connect(pb_close_, &QPushButton::clicked, this, &W_More::pb_close_Action);
    connect(pb_ok_, &QPushButton::clicked, this, &W_More::pb_ok_Action);
    connect(tf_backcolor_, &QLineEdit::textChanged, this, &W_More::tf_backcolor_TextChange);
    connect(pb_color_, &QPushButton::clicked, this, &W_More::pb_color_Action);
    // Only the user's own edits count as typed; the editor's filling and a pick do not.
    connect(tf_backcolor_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
}

void W_More::pb_close_Action()
{
    Close();
}

void W_More::pb_ok_Action()
{
    QColor color;
    if (source && typed_ && tf_backcolor_->text() != source->backcolor
        && ColorText::tryFromString(tf_backcolor_->text(), &color))
        source->backcolor = ColorText::ToString(color);
    Close();
}

void W_More::tf_backcolor_TextChange()
{
    // The field is read when OK is pressed, not while the user types.
}

void W_More::pb_color_Action()
{
    if (!source)
        return;
    // A project without a colour is black from now on, even if the picker is cancelled.
    if (source->backcolor.isEmpty())
        source->backcolor = QStringLiteral("&h00000000");

    // The picker starts at the project's colour, not at the field's text.
    QColor color(Qt::black);
    if (!ColorText::tryFromString(source->backcolor, &color))
        color = QColor(Qt::black);
    if (!pickColour.Select(color, QString::fromLatin1(kPrompt)))
        return;

    // The picker chooses opaque colours.
    color.setAlpha(255);
    const QString text = ColorText::ToString(color);
    source->backcolor = text;
    tf_backcolor_->setText(text);
    typed_ = false;
}
