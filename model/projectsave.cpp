#include "projectsave.h"

#include "controlrecord.h"
#include "jsonapi.h"
#include "picturedecoder.h"
#include "programend.h"
#include "readingbudget.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QJsonValue>
#include <QPainter>
#include <QThread>

#include <atomic>
#include <limits>
#include <thread>
#include <utility>

namespace {

// The step that failed, as the explanation names it.
QString stepText(ProjectSave::Step step, const QString& subject)
{
    switch (step) {
    case ProjectSave::Step::Project:
        return QStringLiteral("Saving the project");
    case ProjectSave::Step::ProjectId:
        return QStringLiteral("Creating the project");
    case ProjectSave::Step::Picture:
        return QStringLiteral("Storing the picture of \"%1\"").arg(subject);
    case ProjectSave::Step::PictureUnread:
        return QStringLiteral("Reading the picture of \"%1\"").arg(subject);
    case ProjectSave::Step::Control:
        return QStringLiteral("Saving the control \"%1\"").arg(subject);
    case ProjectSave::Step::Sweep:
        return QStringLiteral("Removing the deleted controls");
    case ProjectSave::Step::Screen:
        return QStringLiteral("Saving the screen \"%1\"").arg(subject);
    case ProjectSave::Step::Saved:
    case ProjectSave::Step::Unread:
        break;
    }
    return {};
}

// A save that stopped at that step, and what the user is told of it.
ProjectSave::Outcome stopped(
    ProjectSave::Step step, const QString& subject, const RemoteFailureWording& wording)
{
    ProjectSave::Outcome outcome;
    outcome.step = step;
    outcome.subject = subject;
    // The project stays marked modified in the editor, so that closing it again offers the
    // save again.
    outcome.message = QStringLiteral("The project could not be saved: %1\n\n"
                                     "Your changes are still in the editor. Close it again to try once "
                                     "more, or answer No to close without saving.")
                          .arg(wording.reason);
    outcome.explanation = QStringLiteral("%1 failed: %2").arg(stepText(step, subject), wording.detail);
    return outcome;
}

RemoteAnswer send(const char* action, Dictionary request)
{
    return RemoteApi().Call(QString::fromLatin1(action), request);
}

// A picture nothing shows any more. Its deletion stops nothing: a failure leaves at worst an
// unused picture on the server (or one that was already gone, removed by another editor).
bool deletePicture(const QString& id)
{
    return send("DeletePicture", Dictionary { { QStringLiteral("id"), id } }).Success();
}

ProjectSave::Outcome failed(ProjectSave::Step step, const QString& subject, const RemoteAnswer& answer)
{
    ProjectSave::Outcome outcome = stopped(step, subject, answer.wording());
    outcome.failure = answer.failure;
    outcome.error = answer.answer.ValString(QStringLiteral("error"));
    return outcome;
}

} // namespace

ProjectSave::ProjectSave(QuorvelPaint& project, QList<QVScreenRef>& screens, QStringList& unshownPictures)
    : project_(project), screens_(screens), unshownPictures_(unshownPictures)
{
}

bool ProjectSave::canSave(const QuorvelPaint& project)
{
    return project.controlsUnread.isEmpty() && project.projectUnread.isEmpty();
}

QString ProjectSave::unreadDetail(const QuorvelPaint& project)
{
    QStringList lines;
    if (!project.projectUnread.isEmpty())
        lines.append(project.projectUnread);
    if (!project.controlsUnread.isEmpty() && project.controlsUnread != project.projectUnread)
        lines.append(project.controlsUnread);
    return lines.join(QLatin1Char('\n'));
}

ProjectSave::Outcome ProjectSave::run(const QString& name, quint64 client)
{
    if (!canSave(project_)) {
        Outcome refused;
        refused.step = Step::Unread;
        refused.message = project_.projectUnread.isEmpty()
            ? QStringLiteral("The project could not be saved: its controls could not be loaded when it "
                             "opened, and saving would remove them from the server.")
            : QStringLiteral("The project could not be saved: it could not be loaded when it opened, "
                             "and saving would overwrite what the server keeps of it.");
        refused.explanation = unreadDetail(project_);
        return refused;
    }

    Dictionary record;
    if (!name.isEmpty())
        record.insert(QStringLiteral("name"), name);
    record.insert(QStringLiteral("top"), project_.top);
    record.insert(QStringLiteral("left"), project_.left);
    record.insert(QStringLiteral("width"), project_.width);
    record.insert(QStringLiteral("height"), project_.height);
    record.insert(QStringLiteral("backcolor"), project_.backcolor);
    const bool created = project_.id_project == 0;
    if (created) {
        record.insert(QStringLiteral("client"),
            client <= quint64(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(client))
                                                                  : QJsonValue(double(client)));
    } else {
        record.insert(QStringLiteral("id"), project_.id_project);
    }
    const RemoteAnswer saved = send("SetProject", record);
    if (!saved.Success())
        return failed(Step::Project, {}, saved);
    if (created) {
        const qint64 id = saved.answer.ValInt(QStringLiteral("id"));
        if (id == 0)
            return stopped(Step::ProjectId, {},
                { QStringLiteral("the server gave the new project no id."),
                    QStringLiteral("the answer carried no id") });
        project_.id_project = id;
    }
    const qint64 idProject = project_.id_project;

    // The controls as the save found them: the window's events are handled while a picture is
    // read, and nothing they do to the list may move the save's place in it.
    const QList<QVControlRef> controls = project_.liste;
    for (const QVControlRef& control : controls) {
        QVControl& c = *control;
        // The picture the server's record shows until this control's record is written.
        QString former;
        // A picture is read and encoded before anything of its control is sent. One that gives no
        // JPEG stops the save, saying which and why: the picture the user chose stays in the
        // editor for the next save, and the server's record and picture stay as they were.
        QByteArray data;
        if (!c.image.isNull() && c.isKind("picturefile")) {
            Encoding encoded = encodedBeside(c.image);
            // A damaged file of a control that has a stored picture is that stored picture, as the
            // editor loaded it (a chosen file was read whole when it was chosen, and goes into the
            // control only then): nothing could send it, and the server's stays as it is.
            const bool storedStays
                = encoded.damaged && !c.value.isEmpty() && c.value != QLatin1String("0");
            if (encoded.bytes.isEmpty() && !storedStays) {
                return stopped(Step::PictureUnread, c.name,
                    { QStringLiteral("the picture of \"%1\" could not be read: %2.").arg(c.name, encoded.failure),
                        encoded.failure });
            }
            data = std::move(encoded.bytes);
        }
        const bool uploading = !data.isEmpty();
        if (uploading) {
            if (c.value.isEmpty())
                c.value = QStringLiteral("0");
            const RemoteAnswer stored = send(
                "SetPicture", Dictionary { { QStringLiteral("data"), QString::fromLatin1(data.toHex()) } });
            if (!stored.Success())
                return failed(Step::Picture, c.name, stored);
            former = c.value;
            c.value = stored.answer.ValString(QStringLiteral("id"));
        }
        const RemoteAnswer written = send("SetControl", ControlRecord::toWire(c, idProject));
        if (!written.Success()) {
            // The server's record may still show the former picture, so it stays; the new one
            // shows nowhere yet and goes with the next save that succeeds.
            if (uploading) {
                if (!c.value.isEmpty())
                    unshownPictures_.append(c.value);
                c.value = former;
            }
            return failed(Step::Control, c.name, written);
        }
        // A control stored for the first time keeps its new id, so that saving again after a
        // later failure updates it instead of storing it twice.
        if (c.id == 0)
            c.id = written.answer.ValInt(QStringLiteral("id"));
        if (uploading && former != QLatin1String("0"))
            deletePicture(former);
    }

    const RemoteAnswer swept = send("DeleteAllControl", Dictionary { { QStringLiteral("project"), idProject } });
    if (!swept.Success())
        return failed(Step::Sweep, {}, swept);
    // Every control is written and swept: the pictures of removed controls, and those of saves
    // that stopped, show nowhere now. A deletion that failed is tried again by the next save.
    QStringList undeleted;
    for (const QString& picture : std::as_const(unshownPictures_)) {
        if (!deletePicture(picture))
            undeleted.append(picture);
    }
    unshownPictures_ = undeleted;

    for (const QVScreenRef& s : std::as_const(screens_)) {
        // A screen attached before the project had an id goes to the project now.
        const qint64 owner = s->attachOnSave ? idProject : s->project;
        const Dictionary screen { { QStringLiteral("id"), s->id }, { QStringLiteral("project"), owner },
            { QStringLiteral("name"), s->name }, { QStringLiteral("update"), 1 },
            { QStringLiteral("uniquekey"), s->uniquekey } };
        const RemoteAnswer written = send("SetScreen", screen);
        if (!written.Success())
            return failed(Step::Screen, s->uniquekey, written);
        s->project = owner;
        s->attachOnSave = false;
    }
    return {};
}

namespace {

// The bytes of an encoding, refused once the stop in force on the writing thread is requested:
// the JPEG writer hands them over a few kilobytes at a time, and gives up at the first refused.
class StoppableBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        return PictureDecoder::StopInForce::requested() ? -1 : QBuffer::writeData(data, length);
    }
};

} // namespace

namespace {

// What the user is told of a read that a stop ended: only the program's end stops a save's.
QString stoppedWords()
{
    return QStringLiteral("the program was ending");
}

} // namespace

QByteArray ProjectSave::encodedPicture(const Picture& picture)
{
    return encodedWithReason(picture).bytes;
}

ProjectSave::Encoding ProjectSave::encodedWithReason(const Picture& picture)
{
    Encoding encoding;
    const auto failed = [&encoding](const QString& why) {
        encoding.failure = PictureDecoder::StopInForce::requested() ? stoppedWords() : why;
        return encoding;
    };
    const QString unreadable = QStringLiteral("its file is not a picture that can be read");
    // Its pixels read and encoded within one share of the reading budget: what their read counts,
    // as the canvas's read of them counts it (from its header, read first in a share of its own),
    // and what the encoding holds beside them (a transparent picture laid on white, the encoded
    // bytes). On the window's thread the share is taken at once, so that the reads beside the
    // paints wait for room until it is given back rather than hold the whole budget beside a
    // save's pixels; beside it, the read waits for its turn like any other.
    const QString beyondBounds = QStringLiteral(
        "it cannot be read whole within the memory and processor time that reading a picture may take");
    if (!picture.readHeader()) {
        if (PictureDecoder::StopInForce::requested())
            return failed(stoppedWords());
        // Why its header did not read: the decoder's verdict again, from its file alone.
        const PictureDecoder::Header header = PictureDecoder().header(picture.fileBytes());
        encoding.damaged = header.outcome == PictureDecoder::Outcome::Unreadable && !header.overran;
        return failed(encoding.damaged ? unreadable : beyondBounds);
    }
    ReadingBudget::Count count = picture.readingCountAt(picture.size());
    count.bytes += qsizetype(picture.width()) * qsizetype(picture.height()) * 4;
    const ReadingBudget::Share share = ReadingBudget::take(count);
    if (!share.held())
        return failed(stoppedWords());
    QImage pixels = picture.toImage();
    if (pixels.isNull() && picture.heldAsFile() && !PictureDecoder::StopInForce::requested()) {
        // Why its file did not read: the decoder's own verdict, from a read of it once more
        // (within the same share), which ends where the first ended. Only a read that fails pays
        // for it.
        const QByteArray file = picture.fileBytes();
        const PictureDecoder decoder;
        PictureDecoder::Pixels read = decoder.read(decoder.header(file), file, picture.size());
        if (read.outcome == PictureDecoder::Outcome::Read) {
            pixels = std::move(read.image);
        } else if (read.outcome == PictureDecoder::Outcome::Unreadable && !read.overran) {
            encoding.damaged = true;
            return failed(unreadable);
        } else {
            return failed(beyondBounds);
        }
    }
    if (pixels.isNull())
        return failed(unreadable);
    encoding.bytes = storedPicture(pixels);
    if (encoding.bytes.isEmpty())
        return failed(QStringLiteral("a JPEG cannot hold a picture of %1 x %2 pixels")
                          .arg(pixels.width())
                          .arg(pixels.height()));
    return encoding;
}

ProjectSave::Encoding ProjectSave::encodedBeside(const Picture& picture)
{
    Encoding encoding;
    const PictureDecoder::Stop stop;
    std::atomic<bool> done { false };
    // Ended from the reading thread once it is done; it lives until that thread is joined.
    QEventLoop wait;
    std::thread reader([&] {
        {
            const PictureDecoder::StopInForce inForce(stop);
            encoding = encodedWithReason(picture);
        }
        done = true;
        QMetaObject::invokeMethod(&wait, [&wait] { wait.quit(); }, Qt::QueuedConnection);
    });
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) {
        if (ProgramEnd::begun())
            stop.request();
        // The window's thread handles its events while the picture is read (its windows draw,
        // and the reads beside its paints hand over what they read, giving back their room in the
        // reading budget), but not the user's: they wait for the save's end, so that no click
        // or key reaches an editor in the middle of its save. The application's quit ends every
        // event loop, this one too: the read is then stopped, and ends within a tenth of a second.
        if (!done)
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        if (!done)
            stop.request();
    }
    reader.join();
    return encoding;
}

QByteArray ProjectSave::storedPicture(const QImage& picture)
{
    // JPEG keeps no transparency: a picture with transparent areas is laid on white first, as
    // picture converters do, so that what they hid (often anything at all) never shows.
    QImage opaque = picture;
    if (picture.hasAlphaChannel()) {
        opaque = QImage(picture.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return {};
        opaque.setDotsPerMeterX(picture.dotsPerMeterX());
        opaque.setDotsPerMeterY(picture.dotsPerMeterY());
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    QByteArray bytes;
    StoppableBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!opaque.save(&buffer, "JPEG", 80) || PictureDecoder::StopInForce::requested())
        return {};
    return bytes;
}
