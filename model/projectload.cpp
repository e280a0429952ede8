#include "projectload.h"

#include "controlrecord.h"
#include "jsonapi.h"
#include "remoteapi.h"

#include <memory>

namespace {

const QString kNoColour = QStringLiteral("&h00000000");

} // namespace

void ProjectLoad::run()
{
    ProjectLoad& p = *this;
    RemoteApi api;
    p.controlsUnread.clear();
    p.projectUnread.clear();
    p.picturesUnread.clear();
    // A project never saved has nothing on the server that a failed read could miss.
    const bool saved = p.id_project != 0;

    Dictionary project { { QStringLiteral("id"), p.id_project } };
    const RemoteAnswer read = api.Call(QStringLiteral("GetProject"), project);
    p.recordRead = read.Success();
    if (read.Success()) {
        const JSONApi& answer = read.answer;
        p.backcolor = answer.ValString(QStringLiteral("backcolor"));
        if (p.backcolor.isEmpty())
            p.backcolor = kNoColour;
        p.top = answer.ValInt(QStringLiteral("top"));
        p.left = answer.ValInt(QStringLiteral("left"));
        p.width = answer.ValInt(QStringLiteral("width"));
        p.height = answer.ValInt(QStringLiteral("height"));
        p.name = answer.ValString(QStringLiteral("name"));
    } else {
        p.backcolor = kNoColour;
        p.top = 0;
        p.left = 0;
        p.width = 1024;
        p.height = 768;
        if (saved)
            p.projectUnread = read.wording().detail;
    }

    p.liste.clear();

    Dictionary controls { { QStringLiteral("project"), p.id_project } };
    const RemoteAnswer list = api.Call(QStringLiteral("ListControl"), controls);
    if (list.Success()) {
        // A row that is missing or not an object ends the list there.
        for (const JSONApi& row : list.answer.Rows())
            p.liste.append(std::make_shared<QVControl>(ControlRecord::fromRow(row.object())));
        const qint64 count = list.answer.ValInt(QStringLiteral("count"));
        if (saved && p.liste.size() < count)
            p.controlsUnread = QStringLiteral("The list of controls ended after %1 of its %2 rows.")
                                   .arg(p.liste.size())
                                   .arg(count);
    } else if (saved) {
        p.controlsUnread = list.wording().detail;
    }

    for (const QVControlRef& control : std::as_const(p.liste)) {
        if (!control->isKind("picturefile"))
            continue;
        Dictionary picture { { QStringLiteral("id"), control->value } };
        const RemoteAnswer stored = api.Call(QStringLiteral("GetPicture"), picture);
        if (stored.Success()) {
            // Held as the stored file: its pixels are read again, the same, when a paint needs
            // them; those read here are kept a while for the first paint.
            const QByteArray file = stored.answer.ValImageFile(QStringLiteral("data"));
            control->image = Picture::fromFile(file, &JSONApi::ReadImageFile, JSONApi::ReadImageFile(file));
        }
        // "0" or nothing: the control has no stored picture to miss.
        if (control->image.isNull() && !control->value.isEmpty() && control->value != QLatin1String("0"))
            p.picturesUnread.append({ control->name,
                stored.Success() ? QStringLiteral("The stored picture could not be decoded.")
                                 : stored.wording().detail });
    }
}
