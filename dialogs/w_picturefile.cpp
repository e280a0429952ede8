#include "w_picturefile.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "fitpreviewpicture.h"
#include "qvcontrol.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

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
    readWait_ = new QTimer(this);
    readWait_->setSingleShot(true);
    connect(readWait_, &QTimer::timeout, this, &W_PictureFile::readWaitEnded);
    // Whatever closes the dialog stops the read: nothing of it reaches the record afterwards.
    connect(this, &ModalDialog::Closing, this, &W_PictureFile::dropChoice);
    finishBuilding();
}

W_PictureFile::~W_PictureFile()
{
    dropChoice();
}

bool W_PictureFile::choosing() const
{
    return choice_ && choice_->pending();
}

void W_PictureFile::pb_choosefile_Action()
{
    const quint64 press = ++presses_;
    // A press of "Save" or "Cancel" waiting for an earlier file is given up: the user chose anew.
    leaving_ = Leaving::No;
    readWait_->stop();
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
    // The read is stopped before the dialog goes (on closing, and at the latest as it is
    // destroyed), and a stopped read tells nothing: what it tells finds the dialog here.
    const QPointer<W_PictureFile> dialog(this);
    choice_ = ChosenFileRead::start(
        std::move(request),
        [dialog, press](const ChosenFileRead::Result& choice) {
            if (dialog)
                dialog->takeChoice(choice, press);
        },
        choice_);
}

void W_PictureFile::takeChoice(const ChosenFileRead::Result& choice, quint64 press)
{
    const Leaving leaving = std::exchange(leaving_, Leaving::No);
    readWait_->stop();
    switch (choice.outcome) {
    case ChosenFileRead::Outcome::Stopped:
    case ChosenFileRead::Outcome::NoPicture:
        break;
    case ChosenFileRead::Outcome::TooBig:
        // A press of "Cancel" asked for what a refusal leaves: the record's picture as it was. It
        // goes on, as it would have had the verdict come before it; only the time of the press
        // could tell the two apart, and the user had asked to leave either way.
        if (leaving == Leaving::Cancel)
            break;
        // A later press of "Choose file" has begun with its message cleared, and says its own;
        // a press of "Save" is told why the dialog did not close.
        if (press == presses_ || leaving != Leaving::No)
            showTooBig(choice.maxKb);
        return;
    case ChosenFileRead::Outcome::Taken:
        if (element()) {
            QVControl& record = *element();
            record.image = choice.picture;
            // The record's earlier picture, still being read for the opening preview, never
            // replaces it.
            fetcher()->cancel();
            showFittedPreview(*c_control_picture_, choice.preview);
            record.image_check = true;
        }
        break;
    }
    if (leaving != Leaving::No) {
        // What said that the picture was being read; a file that is no picture says nothing.
        l_message_->hide();
        l_message_->clear();
        leave(leaving);
    }
}

void W_PictureFile::pb_save_Action()
{
    leaveOnceRead(Leaving::Save);
}

void W_PictureFile::pb_cancel_Action()
{
    leaveOnceRead(Leaving::Cancel);
}

void W_PictureFile::leaveOnceRead(Leaving leaving)
{
    if (!choosing()) {
        leave(leaving);
        return;
    }
    // The chosen picture is what "Save" and "Cancel" keep: the dialog waits for it, open, so that
    // a refusal is told where it can be seen and the picture never arrives after the dialog.
    // Waiting in the event loop of the dialog's own modal show keeps every window answering.
    leaving_ = leaving;
    l_message_->setText(QStringLiteral("Reading the picture..."));
    l_message_->show();
    if (!readWait_->isActive())
        readWait_->start(int(std::min<qint64>(readWaitBoundMs(), std::numeric_limits<int>::max())));
}

qint64 W_PictureFile::readWaitBoundMs()
{
    return std::max(1, readWaitMs.get());
}

void W_PictureFile::leave(Leaving leaving)
{
    if (leaving == Leaving::Save)
        PropertyDialog::pb_save_Action();
    else if (leaving == Leaving::Cancel)
        PropertyDialog::pb_cancel_Action();
}

void W_PictureFile::readWaitEnded()
{
    if (leaving_ == Leaving::No || !choosing())
        return;
    // Bound by what the read has spent of its thread's processor time, never by the time on the
    // clock: a read that waited for its turn behind other reads, or for a busy machine, is not
    // refused for it. The clock's time is at least what it spent, so it is looked at again once
    // the rest of the bound may have been spent.
    const qint64 spentMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(choice_->processorTime()).count();
    if (spentMs < readWaitBoundMs()) {
        readWait_->start(int(std::clamp<qint64>(readWaitBoundMs() - spentMs, 10, std::numeric_limits<int>::max())));
        return;
    }
    const Leaving leaving = std::exchange(leaving_, Leaving::No);
    // Nothing of the read is taken from now on: a picture this slow to read is refused as one
    // too big to read. A press of "Save" keeps the dialog open to say so; one of "Cancel" goes
    // on, the record's picture as it was.
    choice_->stop();
    if (leaving == Leaving::Cancel) {
        l_message_->hide();
        l_message_->clear();
        leave(leaving);
        return;
    }
    showTooBig(pictureMax_);
}

void W_PictureFile::showTooBig(qint64 maxKb)
{
    l_message_->setText(
        QStringLiteral("Picture too big (maximun : ") + QString::number(maxKb) + QStringLiteral("Ko)"));
    l_message_->show();
}

void W_PictureFile::dropChoice()
{
    leaving_ = Leaving::No;
    if (readWait_)
        readWait_->stop();
    if (choice_)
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
