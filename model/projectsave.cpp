#include "projectsave.h"

#include "controlrecord.h"
#include "jsonapi.h"
#include "picturedecoder.h"
#include "readingbudget.h"

#include <QBuffer>
#include <QImage>
#include <QJsonValue>
#include <QPainter>

#include <limits>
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

    for (const QVControlRef& control : std::as_const(project_.liste)) {
        QVControl& c = *control;
        // The picture the server's record shows until this control's record is written.
        QString former;
        // A picture that gives no JPEG is never sent in place of the stored one: a stored file
        // whose header read when it was loaded may hold pixels that do not, and the server's
        // picture then stays as it is.
        const QByteArray data = !c.image.isNull() && c.isKind("picturefile") ? encodedPicture(c.image) : QByteArray();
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

QByteArray ProjectSave::encodedPicture(const Picture& picture)
{
    // Its pixels read and encoded within one share of the reading budget: what their read counts,
    // as the canvas's read of them counts it (from its header, read first in a share of its own),
    // and what the encoding holds beside them (a transparent picture laid on white, the encoded
    // bytes). The window's share, taken at once, so that the reads beside the paints wait for room
    // until it is given back rather than hold the whole budget beside a save's pixels.
    if (!picture.readHeader())
        return {};
    ReadingBudget::Count count = picture.readingCountAt(picture.size());
    count.bytes += qsizetype(picture.width()) * qsizetype(picture.height()) * 4;
    const ReadingBudget::Share share = ReadingBudget::take(count);
    return storedPicture(picture.toImage());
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
