#include "w_picturefile.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "fitpreviewpicture.h"
#include "projectsave.h"
#include "saturating.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace {

// A chosen file's picture read from its bytes, as QImageReader reads the file itself but for its
// name: what the bytes hold says what they are.
QImage readChosenBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return QImageReader(&buffer).read();
}

// The chosen picture held as its file when reading the file's bytes gives the very pixels that
// reading the file gave (not so for a file that only its name tells apart, or one changed since),
// and the file takes less room than they do; otherwise held as those pixels.
Picture chosenPicture(const QString& path, const QImage& pixels)
{
    QFile file(path);
    if (file.size() >= pixels.sizeInBytes() || !file.open(QIODevice::ReadOnly))
        return pixels;
    const QByteArray bytes = file.read(pixels.sizeInBytes());
    if (!file.atEnd() || readChosenBytes(bytes) != pixels)
        return pixels;
    return Picture::fromFile(bytes, &readChosenBytes, pixels);
}

// A chosen file's picture, its format known from its contents or its name.
QImage readFileAt(const QString& path)
{
    return QImageReader(path).read();
}

} // namespace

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

    choices_ = new DialogFetch(this);
    connect(pb_choosefile_, &QPushButton::clicked, this, &W_PictureFile::pb_choosefile_Action);
    // Connected before the frame's handlers, which write the record and close the dialog.
    connect(pb_save(), &QPushButton::clicked, this, &W_PictureFile::finishChoice);
    connect(pb_cancel(), &QPushButton::clicked, this, &W_PictureFile::finishChoice);
    // Whatever else closes the dialog drops the read.
    connect(this, &ModalDialog::Closing, choices_, &DialogFetch::cancel);
    finishBuilding();
}

struct W_PictureFile::Choice {
    enum class Outcome { NoPicture, TooBig, Taken };
    Outcome outcome = Outcome::NoPicture;
    qint64 maxKb = 0; // the limit it was judged by
    Picture picture; // taken: what goes into the record
    QImage preview; // taken: the preview's backdrop, scaled already
};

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

    const std::function<QImage(const QString&)> read = readChosenFile ? readChosenFile : readFileAt;
    const qint64 maxKb = pictureMax_;
    const QSize canvasSize = c_control_picture_->size();
    const QImage cautionIcon = Canvas::cautionIcon();
    choices_->run([this, press, path, read, maxKb, canvasSize, cautionIcon] {
        Choice choice;
        choice.maxKb = maxKb;
        // The picture is judged before it goes into the record: a file that is refused, or that
        // is no picture, leaves the record's picture as it was instead of taking it away.
        const QImage picture = read(path);
        // A picture that JPEG cannot hold (a side above 65535 pixels) could never be stored.
        const QByteArray stored = picture.isNull() ? QByteArray() : ProjectSave::storedPicture(picture);
        if (stored.isEmpty()) {
            choice.outcome = Choice::Outcome::NoPicture;
        } else if (stored.size() > Saturating::product(maxKb, 1024)) {
            choice.outcome = Choice::Outcome::TooBig;
        } else {
            choice.outcome = Choice::Outcome::Taken;
            choice.picture = chosenPicture(path, picture);
            choice.preview = fittedPreview(canvasSize, picture, cautionIcon);
        }
        return DialogFetch::Apply([this, choice, press] { takeChoice(choice, press); });
    });
}

void W_PictureFile::takeChoice(const Choice& choice, quint64 press)
{
    switch (choice.outcome) {
    case Choice::Outcome::NoPicture:
        return;
    case Choice::Outcome::TooBig:
        // A later press of "Choose file" has begun with its message cleared, and says its own.
        if (press == presses_) {
            l_message_->setText(QStringLiteral("Picture too big (maximun : ") + QString::number(choice.maxKb)
                + QStringLiteral("Ko)"));
            l_message_->show();
        }
        return;
    case Choice::Outcome::Taken:
        break;
    }
    QVControl& record = *element();
    record.image = choice.picture;
    // The record's earlier picture, still being read for the opening preview, never replaces it.
    fetcher()->cancel();
    showFittedPreview(*c_control_picture_, choice.preview);
    record.image_check = true;
}

void W_PictureFile::finishChoice()
{
    // A file chosen and still being read is what the user chose: "Save" and "Cancel" keep a
    // chosen picture, so closing the dialog waits for the rest of its read (at most a couple of
    // seconds for the largest picture the decoder takes) and the record has it when the dialog
    // has closed. Dropping it would lose, without a word, a choice that was made before either
    // button.
    choices_->finish();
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
