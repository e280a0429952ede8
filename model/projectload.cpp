#include "projectload.h"

#include "controlrecord.h"
#include "jsonapi.h"
#include "picturememory.h"
#include "remoteapi.h"

#include <QBuffer>
#include <QImageReader>

#include <memory>

namespace {

const QString kNoColour = QStringLiteral("&h00000000");

// Whether the file begins as a picture format the program reads does: its first few bytes, as
// the reader's format detection looks at them, nothing more.
bool namesAPictureFormat(const QByteArray& file)
{
    if (file.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(file);
    return buffer.open(QIODevice::ReadOnly) && !QImageReader::imageFormat(&buffer).isEmpty();
}

} // namespace

void ProjectLoad::run()
{
    RemoteApi api;
    // A project never saved has nothing on the server that a failed read could miss.
    const bool saved = id_project != 0;

    Dictionary project { { QStringLiteral("id"), id_project } };
    const RemoteAnswer read = api.Call(QStringLiteral("GetProject"), project);
    recordRead = read.Success();
    if (read.Success()) {
        const JSONApi& answer = read.answer;
        backcolor = answer.ValString(QStringLiteral("backcolor"));
        if (backcolor.isEmpty())
            backcolor = kNoColour;
        top = answer.ValInt(QStringLiteral("top"));
        left = answer.ValInt(QStringLiteral("left"));
        width = answer.ValInt(QStringLiteral("width"));
        height = answer.ValInt(QStringLiteral("height"));
        name = answer.ValString(QStringLiteral("name"));
    } else {
        backcolor = kNoColour;
        top = 0;
        left = 0;
        width = 1024;
        height = 768;
        if (saved)
            projectUnread = read.wording().detail;
    }

    Dictionary controls { { QStringLiteral("project"), id_project } };
    const RemoteAnswer list = api.Call(QStringLiteral("ListControl"), controls);
    if (list.Success()) {
        // A row that is missing or not an object ends the list there.
        for (const JSONApi& row : list.answer.Rows())
            liste.append(std::make_shared<QVControl>(ControlRecord::fromRow(row.object())));
        const qint64 count = list.answer.ValInt(QStringLiteral("count"));
        if (saved && liste.size() < count)
            controlsUnread = QStringLiteral("The list of controls ended after %1 of its %2 rows.")
                                 .arg(liste.size())
                                 .arg(count);
    } else if (saved) {
        controlsUnread = list.wording().detail;
    }

    for (const QVControlRef& control : std::as_const(liste)) {
        if (!control->isKind("picturefile"))
            continue;
        Dictionary picture { { QStringLiteral("id"), control->value } };
        const RemoteAnswer stored = api.Call(QStringLiteral("GetPicture"), picture);
        if (stored.Success()) {
            // Held as the stored file, and nothing of it read here beyond the few bytes that
            // name its format: reading a header can take seconds (a PNG may put megabytes of
            // compressed text before its pixels), and a whole reading far more. Its header and
            // its pixels are read beside the paint, at the size it is drawn; one that turns out
            // unreadable then is no picture, which the paint shows as such.
            const QByteArray file = stored.answer.ValImageFile(QStringLiteral("data"));
            if (namesAPictureFormat(file))
                control->image = Picture::fromFileUnread(file);
        }
        // "0" or nothing: the control has no stored picture to miss.
        if (control->image.isNull() && !control->value.isEmpty() && control->value != QLatin1String("0"))
            picturesUnread.append({ control->name,
                stored.Success() ? QStringLiteral("The stored picture could not be decoded.")
                                 : stored.wording().detail });
    }
    // The answers' texts of the pictures (twice their files, and parsed) are gone: what they took
    // goes back to the system.
    PictureMemory::forThisThread().giveBackSoon();
}
