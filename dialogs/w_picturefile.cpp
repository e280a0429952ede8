#include "w_picturefile.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "fitpreviewpicture.h"
#include "qvcontrol.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

PropertyDialog::Frame W_PictureFile::frame()
{
    Frame f;
    f.title = QStringLiteral("Picture");
    f.windowHeight = 583;
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Day time condition") };
    f.positionPage = 0;
    f.fontPage = -1;
    f.dayPage = 1;

    f.save = { 20, 511, 410, 22 };
    f.cancel = { 20, 543, 410, 22 };
    f.visible = { 20, 479, 211, 20 };
    f.tabPanel = { 20, 245, 410, 222 };

    f.leftLabel = { 40, 294, 83, 20 };
    f.topLabel = { 40, 326, 83, 20 };
    f.widthLabel = { 40, 358, 83, 20 };
    f.heightLabel = { 40, 390, 83, 20 };
    f.leftField = { 138, 294, 277, 22 };
    f.topField = { 138, 326, 277, 22 };
    f.widthField = { 138, 358, 277, 22 };
    f.heightField = { 138, 390, 277, 22 };

    f.weeklyVisible = { 40, 294, 194, 20 };
    f.dayLabel = { 40, 326, 181, 17 };
    f.day = { 40, 358, 350, 24 };
    f.timeStartLabel = { 33, 390, 115, 17 };
    f.timeStopLabel = { 180, 390, 115, 17 };
    f.timeStart = { 32, 422, 100, 22 };
    f.timeStop = { 180, 422, 100, 22 };
    return f;
}

W_PictureFile::W_PictureFile(QWidget* parent) : PropertyDialog(frame(), parent)
{
    cb_control_resize_
        = place<QCheckBox>("cb_control_resize", { 20, 213, 100, 20 }, QStringLiteral("Resize"));
    c_control_picture_ = place<Canvas>("c_control_picture", { 20, 20, 410, 181 });
    l_message_ = place<QLabel>(c_control_picture_, "l_message", { 28, 32, 394, 41 });
    l_message_->setWordWrap(true);
    l_message_->setAutoFillBackground(true);
    l_message_->hide();
    pb_choosefile_
        = place<QPushButton>("pb_choosefile", { 310, 213, 120, 20 }, QStringLiteral("Choose file"));
    // Return belongs to "Save", also while the focus is on this button.
    pb_choosefile_->setAutoDefault(false);

    setTabOrder(cb_control_resize_, pb_choosefile_);
    setTabOrder(pb_choosefile_, TabPanel1());
    setTabOrder(TabPanel1(), cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    connect(pb_choosefile_, &QPushButton::clicked, this, &W_PictureFile::pb_choosefile_Action);
    // Connected before the frame's handlers, which write the record and close the dialog.
    connect(pb_save(), &QPushButton::clicked, this, &W_PictureFile::handOverChoice);
    connect(pb_cancel(), &QPushButton::clicked, this, &W_PictureFile::handOverChoice);
    // Whatever else closes the dialog drops the read.
    connect(this, &ModalDialog::Closing, this, &W_PictureFile::dropChoice);
    finishBuilding();
}

W_PictureFile::~W_PictureFile()
{
    dropChoice();
}

void W_PictureFile::setLateChoiceHandler(QObject* context, std::function<void(QVControl&)> arrived)
{
    late_.context = context;
    late_.hasContext = context != nullptr;
    late_.arrived = std::move(arrived);
}

bool W_PictureFile::choosing() const
{
    return choice_ && choice_->pending();
}

void W_PictureFile::pb_choosefile_Action()
{
    const quint64 press = ++presses_;
    l_message_->hide();
    l_message_->clear();
    if (!element())
        return;

    const QString path = chooseFile.Show(QStringLiteral("image/jpeg"));
    if (path.isEmpty()) {
        l_message_->setText(QStringLiteral("File not found!"));
        l_message_->show();
        return;
    }
    if (!QFileInfo(path).isFile())
        return;

    ChosenFileRead::Request request;
    request.path = path;
    request.maxKb = pictureMax_;
    request.canvasSize = c_control_picture_->size();
    request.cautionIcon = Canvas::cautionIcon();
    request.gate = beforeReading;
    // A file chosen before and still being read gives way: this one is what the user chose.
    if (choice_)
        choice_->stop();
    const QPointer<W_PictureFile> dialog(this);
    const std::weak_ptr<QVControl> record = element();
    const LateHandler late = late_;
    choice_ = ChosenFileRead::start(
        std::move(request),
        [dialog, press, record, late](const ChosenFileRead::Result& choice) {
            if (dialog && !dialog->handedOver_) {
                dialog->takeChoice(choice, press);
                return;
            }
            // Read after "Save" or "Cancel" closed the dialog (one gone otherwise stopped its
            // read): the picture goes into the record, if the record and its editor are still
            // there. A refusal has no dialog left to say it in, and leaves the record as it was.
            const std::shared_ptr<QVControl> control = record.lock();
            if (choice.outcome != ChosenFileRead::Outcome::Taken || !control
                || (late.hasContext && !late.context))
                return;
            control->image = choice.picture;
            control->image_check = true;
            if (late.arrived)
                late.arrived(*control);
        },
        choice_);
}

void W_PictureFile::takeChoice(const ChosenFileRead::Result& choice, quint64 press)
{
    switch (choice.outcome) {
    case ChosenFileRead::Outcome::Stopped:
    case ChosenFileRead::Outcome::NoPicture:
        return;
    case ChosenFileRead::Outcome::TooBig:
        // A later press of "Choose file" has begun with its message cleared, and says its own.
        if (press == presses_) {
            l_message_->setText(QStringLiteral("Picture too big (maximun : ") + QString::number(choice.maxKb)
                + QStringLiteral("Ko)"));
            l_message_->show();
        }
        return;
    case ChosenFileRead::Outcome::Taken:
        break;
    }
    if (!element())
        return;
    QVControl& record = *element();
    record.image = choice.picture;
    // The record's earlier picture, still being read for the opening preview, never replaces it.
    fetcher()->cancel();
    showFittedPreview(*c_control_picture_, choice.preview);
    record.image_check = true;
}

void W_PictureFile::handOverChoice()
{
    // A file chosen and still being read is what the user chose, and "Save" and "Cancel" keep a
    // chosen picture: its read goes on after the dialog and the record takes the picture then.
    // Waiting for it here would hold every window for the rest of the read, seconds for a large
    // photograph.
    handedOver_ = true;
}

void W_PictureFile::dropChoice()
{
    if (choice_ && !handedOver_)
        choice_->stop();
}

void W_PictureFile::fillOwnFields()
{
    cb_control_resize_->setChecked(element()->resize);
}

void W_PictureFile::saveOwnFields()
{
    // The picture is not written here: it went into the record when it was chosen.
    element()->resize = cb_control_resize_->isChecked();
}

void W_PictureFile::drawOpeningPreview()
{
    // Read beside the window; a file chosen meanwhile takes its place.
    FitPreviewPicture(*c_control_picture_, element()->image, *fetcher());
}
