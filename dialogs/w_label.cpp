/*
 * Lays out and runs the dialog for a text label. The base class builds the shared controls from
 * the geometry in frame(), and the constructor adds the value field and the preview. Each text
 * change runs Update, which redraws the preview from the controls, while the record is read in
 * fillOwnFields and written in saveOwnFields.
 */
#include "w_label.h"

#include "layoutfont.h"
#include "marloxapi.h"
#include "popupmenu.h"
#include "segmentedbutton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

PropertyDialog::Frame W_Label::frame()
{
    Frame f;
    f.title = QStringLiteral("Label");
    f.windowHeight = 516;
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Font"),
        QStringLiteral("Day time condition") };
    // These indexes are positions in the pages list above, so reordering the titles means changing
    // them too.
    f.positionPage = 0;
    f.fontPage = 1;
    f.dayPage = 2;

    f.save = { 20, 444, 410, 22 };
    f.cancel = { 20, 476, 410, 22 };
    f.visible = { 20, 412, 211, 20 };
    f.nameLabel = { 20, 109, 54, 20 };
    f.name = { 78, 109, 352, 22 };
    f.tabPanel = { 20, 169, 410, 231 };

    // Page controls use window coordinates, not page ones: y 218 lies inside the panel, which
    // spans 169 to 400. The three pages reuse the same rows.
    f.leftLabel = { 40, 218, 83, 20 };
    f.topLabel = { 40, 250, 83, 20 };
    f.widthLabel = { 40, 282, 83, 20 };
    f.heightLabel = { 40, 314, 83, 20 };
    f.leftField = { 138, 218, 277, 22 };
    f.topField = { 138, 250, 277, 22 };
    f.widthField = { 138, 282, 277, 22 };
    f.heightField = { 138, 314, 277, 22 };

    f.fontNameLabel = { 40, 218, 181, 17 };
    f.fontName = { 40, 250, 271, 20 };
    f.fontSizeLabel = { 324, 218, 92, 15 };
    f.fontSize = { 324, 250, 80, 21 };
    f.fontSizeArrows = { 403, 250, 13, 22 };
    f.styleLabel = { 40, 282, 61, 20 };
    f.style = { 107, 282, 270, 24 };
    f.alignLabel = { 40, 314, 61, 20 };
    f.align = { 107, 314, 270, 24 };
    f.colorLabel = { 40, 346, 61, 20 };
    f.color = { 107, 346, 121, 22 };
    f.pick = { 336, 346, 80, 20 };

    f.weeklyVisible = { 40, 218, 194, 20 };
    f.dayLabel = { 40, 250, 181, 17 };
    f.day = { 40, 282, 350, 24 };
    f.timeStartLabel = { 40, 314, 115, 17 };
    f.timeStopLabel = { 188, 314, 115, 17 };
    f.timeStart = { 40, 346, 100, 22 };
    f.timeStop = { 188, 346, 100, 22 };
    return f;
}

W_Label::W_Label(QWidget* parent) : PropertyDialog(frame(), parent)
{
    l_preview_ = place<QLabel>("l_preview", { 20, 10, 410, 87 });
    // The label's text is shown as typed: markup stays text.
    l_preview_->setTextFormat(Qt::PlainText);
    l_preview_->setWordWrap(false);
    l_name2_ = place<QLabel>("l_name2", { 20, 142, 54, 20 }, QStringLiteral("Value :"));
    tf_control_value_ = place<QLineEdit>("tf_control_value", { 78, 141, 352, 22 });

    // Each call puts the second widget right after the first, so the chain has to be built in
    // focus order.
    setTabOrder(tf_control_name(), tf_control_value_);
    setTabOrder(tf_control_value_, TabPanel1());
    setTabOrder(TabPanel1(), cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    connect(tf_control_value_, &QLineEdit::textChanged, this, &W_Label::Update);
    finishBuilding();
}

void W_Label::fillOwnFields()
{
    // When this changes the text, textChanged already runs Update from here.
    tf_control_value_->setText(element()->value);
}

void W_Label::saveOwnFields()
{
    element()->value = tf_control_value_->text();
}

void W_Label::Update()
{
    l_preview_->setText(tf_control_value_->text());

    // Without a numeric size the earlier value stays: after 12, an unreadable text still leaves 12
    // in previewSize_.
    if (const std::optional<qint64> size = showFontPageOn(l_preview_))
        previewSize_ = size;
}
