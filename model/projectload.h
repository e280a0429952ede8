#pragma once

#include "qvcontrol.h"

#include <QList>
#include <QPair>
#include <QString>

// One load of a project from the server, one request after another on the calling thread: the
// project's own record (the default geometry when it cannot be read), its controls in the
// server's order, then the stored picture of each picture-file control, held as its file: its
// header and pixels are read beside the paints, at the size they draw it (never here). The renderer takes
// what it read whole (QuorvelPaint::Update), so live values fetched for the records before are gone with
// them.
//
// What could not be read is noted for the editor to tell and to keep safe, in the words a failed
// save uses for the same failure.
class ProjectLoad {
public:
    explicit ProjectLoad(qint64 idProject) : id_project(idProject) { }

    void run();

    qint64 id_project; // 0: a project never saved, which has nothing on the server to miss

    // The project's record, or the default geometry when it could not be read (no name then: the
    // renderer keeps the one it has).
    bool recordRead = false;
    qint64 left = 0;
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;
    QString backcolor;
    QString name;
    QList<QVControlRef> liste; // drawing order

    // Why the list of controls was not read whole, why the project's record was not read, and
    // each stored picture that could not be read (the control's name, and why: a stored file that
    // names no picture format counts; one whose header or pixels fail to read later, beside the
    // paint, shows as no picture there); empty when all was.
    QString controlsUnread;
    QString projectUnread;
    QList<QPair<QString, QString>> picturesUnread;
};
