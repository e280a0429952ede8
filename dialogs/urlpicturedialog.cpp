#include "urlpicturedialog.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "fitpreviewpicture.h"
#include "marloxapi.h"
#include "popupmenu.h"
#include "qvapi.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

const QString UrlPictureDialog::kNoPicture = QStringLiteral("No picture: ");

PropertyDialog::Frame UrlPictureDialog::commonFrame()
{
    Frame f;
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Day time condition") };
    f.positionPage = 0;
    f.fontPage = -1;
    f.dayPage = 1;

    f.nameLabel = { 20, 189, 54, 20 };
    f.name = { 77, 188, 352, 22 };
    f.tabPanel = { 21, 353, 410, 210 };

    f.leftLabel = { 41, 402, 83, 20 };
    f.topLabel = { 41, 434, 83, 20 };
    f.widthLabel = { 41, 466, 83, 20 };
    f.heightLabel = { 41, 498, 83, 20 };
    f.leftField = { 139, 401, 277, 22 };
    f.topField = { 139, 434, 277, 22 };
    f.widthField = { 139, 466, 277, 22 };
    f.heightField = { 139, 498, 277, 22 };

    f.weeklyVisible = { 41, 402, 194, 20 };
    f.dayLabel = { 41, 434, 181, 17 };
    f.day = { 41, 466, 350, 24 };
    f.timeStartLabel = { 41, 498, 115, 17 };
    f.timeStopLabel = { 185, 498, 115, 17 };
    f.timeStart = { 41, 530, 100, 22 };
    f.timeStop = { 185, 530, 100, 22 };
    return f;
}

UrlPictureDialog::UrlPictureDialog(const Frame& frame, const Form& form, QWidget* parent)
    : PropertyDialog(frame, parent)
{
    l_name2_ = place<QLabel>("l_name2", { 20, 222, form.urlCaptionWidth, 20 }, form.urlCaption);
    cb_control_resize_
        = place<QCheckBox>("cb_control_resize", { 350, 222, 80, 20 }, QStringLiteral("Resize"));
    c_control_picture_ = place<Canvas>("c_control_picture", { 20, 21, 410, 155 });
    l_message_ = place<QLabel>(c_control_picture_, "l_message", { 28, 29, 394, 56 });
    l_message_->setWordWrap(true);
    l_message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l_message_->setAutoFillBackground(true);
    l_message_->hide();
    if (form.refresh) {
        cb_control_autorefresh_ = place<QCheckBox>(
            "cb_control_autorefresh", { 21, 575, 109, 20 }, QStringLiteral("Auro refresh"));
    }
    PushButton1_ = place<QPushButton>("PushButton1", { 350, 255, 80, 20 }, QStringLiteral("Test"));
    // Return belongs to "Save", also while the focus is on this button.
    PushButton1_->setAutoDefault(false);
    if (form.refresh) {
        l_name3_ = place<QLabel>("l_name3", { 154, 575, 43, 20 }, QStringLiteral("Delay :"));
        pm_control_delay_ = place<PopupMenu>("pm_control_delay", { 249, 575, 182, 20 });
        InitDelay(*pm_control_delay_);
        // No row is chosen until the record's delay chooses one.
        pm_control_delay_->SetSelectedRowIndex(-1);
    }
    tf_control_value_ = place<QPlainTextEdit>("tf_control_value", { 20, 254, 318, form.urlHeight });
    tf_control_value_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tf_control_value_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tf_control_value_->setTabChangesFocus(true);
    l_name11_ = place<QLabel>("l_name11", { 20, 304, 82, 20 }, QStringLiteral("User :"));
    tf_control_user_ = place<QLineEdit>("tf_control_user", { 106, 303, 323, 22 });
    l_name12_ = place<QLabel>("l_name12", { 20, 328, 82, 20 }, QStringLiteral("Password :"));
    tf_control_password_ = place<QLineEdit>("tf_control_password", { 106, 327, 323, 22 });
    tf_control_password_->setEchoMode(QLineEdit::Password);

    setTabOrder(tf_control_name(), cb_control_resize_);
    setTabOrder(cb_control_resize_, tf_control_value_);
    setTabOrder(tf_control_value_, PushButton1_);
    setTabOrder(PushButton1_, tf_control_user_);
    setTabOrder(tf_control_user_, tf_control_password_);
    setTabOrder(tf_control_password_, TabPanel1());
    QWidget* beforeVisible = TabPanel1();
    if (form.refresh) {
        setTabOrder(TabPanel1(), cb_control_autorefresh_);
        setTabOrder(cb_control_autorefresh_, pm_control_delay_);
        beforeVisible = pm_control_delay_;
    }
    setTabOrder(beforeVisible, cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    // The name field's change already runs Update() through the frame.
    connect(PushButton1_, &QPushButton::clicked, this, &UrlPictureDialog::PushButton1_Action);
}

void UrlPictureDialog::PushButton1_Action()
{
    Update();
}

void UrlPictureDialog::Update()
{
    const QString url = tf_control_value_->toPlainText();
    if (url.isEmpty())
        return;
    const QString user = tf_control_user_->text();
    const QString password = tf_control_password_->text();
    const QSize canvasSize = c_control_picture_->size();
    const QImage cautionIcon = Canvas::cautionIcon();
    fetcher()->run([this, url, user, password, canvasSize, cautionIcon] {
        QString failure;
        const QImage picture = QVApi().GetHTTPPicture(url, user, password, &failure).toImage();
        // Scaled to the preview here, beside the window: a picture thousands of pixels a side
        // takes a good part of a second to scale.
        const QImage backdrop = fittedPreview(canvasSize, picture, cautionIcon);
        const bool none = picture.isNull();
        return DialogFetch::Apply([this, backdrop, none, failure] {
            // No earlier picture stays after a failure: the record's, or the last test's, came
            // with another address or other credentials and would pass for this test's.
            showFittedPreview(*c_control_picture_, backdrop);
            l_message_->setText(none ? kNoPicture + failure : QString());
            l_message_->setVisible(none);
        });
    });
}

void UrlPictureDialog::fillOwnFields()
{
    const QVControl& record = *element();
    tf_control_value_->setPlainText(record.value);
    tf_control_user_->setText(record.username);
    tf_control_password_->setText(record.password);
    cb_control_resize_->setChecked(record.resize);
    if (cb_control_autorefresh_) {
        cb_control_autorefresh_->setChecked(record.autorefresh);
        // A delay of no row selects none; "Save" then keeps it.
        pm_control_delay_->SelectRowWithTag(QString::number(record.delay));
    }
}

void UrlPictureDialog::saveOwnFields()
{
    QVControl& record = *element();
    // Stored as typed: an empty URL or credential is a choice too.
    record.value = tf_control_value_->toPlainText();
    record.username = tf_control_user_->text();
    record.password = tf_control_password_->text();
    record.resize = cb_control_resize_->isChecked();
    if (cb_control_autorefresh_) {
        record.autorefresh = cb_control_autorefresh_->isChecked();
        if (const int row = pm_control_delay_->SelectedRowIndex(); row >= 0)
            record.delay = MarloxApi::valInt64(pm_control_delay_->RowTagAt(row));
    } else {
        record.autorefresh = false;
        record.delay = 0;
    }
    // The editor fetches the picture again, with what was saved, the next time it draws it.
    record.image_check = false;
    record.image = Picture();
}

void UrlPictureDialog::drawOpeningPreview()
{
    // Read beside the window: "Test" overtakes it.
    FitPreviewPicture(*c_control_picture_, element()->image, *fetcher());
}
