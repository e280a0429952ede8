#pragma once

#include "quorvelpaint.h"
#include "qvscreen.h"
#include "remoteapi.h"

#include <QByteArray>
#include <QImage>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One save of an editor's project to the server: the project record, each control (a picture
// file's picture stored before its record), the sweep of the controls no longer in the project,
// the pictures nothing shows any more, then each screen. Every answer is checked; the first
// failure stops the save, and what was sent stays sent. A picture that cannot be deleted stops
// nothing: at worst an unused picture stays on the server.
//
// The save writes back what the server gives (a new project's id, a new control's id, a stored
// picture's id, a screen's project) and keeps the list of pictures that no saved control shows,
// so that the next save that succeeds deletes them.
class ProjectSave {
public:
    // Where the save stopped.
    enum class Step {
        Saved, // it did not stop: everything was written
        Unread, // nothing was sent: the project was not read whole when it opened
        Project, // "SetProject"
        ProjectId, // "SetProject" succeeded, but gave a new project no id
        Picture, // "SetPicture" of a picture-file control
        PictureUnread, // a picture-file control's picture could not be read or encoded: nothing sent for it
        Control, // "SetControl"
        Sweep, // "DeleteAllControl"
        Screen, // "SetScreen"
    };

    struct Outcome {
        Step step = Step::Saved;
        // The control's name (Picture, Control) or the screen's key (Screen); empty otherwise.
        QString subject;
        // The failed request's failure and its answer's "error" text, for the steps that failed
        // on a request.
        RemoteFailure failure;
        QString error;
        // What the user is told, and below it in detail; empty when saved.
        QString message;
        QString explanation;

        bool saved() const { return step == Step::Saved; }
    };

    // Works on the project's records and screens, and on the list of stored pictures that no
    // control shows once every control is written (the caller adds those of removed controls).
    ProjectSave(QuorvelPaint& project, QList<QVScreenRef>& screens, QStringList& unshownPictures);

    // Saves the project under that name (none sent when empty); a new project is created for
    // the user `client`. Not sent at all for a project whose controls or own record could not
    // be read when it opened: the sweep would remove from the server the controls the editor
    // never saw, and the defaults would overwrite the record.
    Outcome run(const QString& name, quint64 client);

    // Whether the project may be saved: it was read whole when it opened.
    static bool canSave(const QuorvelPaint& project);
    // What could not be read of it, a line each.
    static QString unreadDetail(const QuorvelPaint& project);
    // The picture as it travels to the server and is kept there: JPEG at quality 80, its
    // transparent areas white. Empty when it cannot be encoded so (JPEG holds no side above 65535
    // pixels), or when the stop in force on the calling thread (PictureDecoder::StopInForce) is
    // requested while it is encoded: the encoding ends at its next piece.
    static QByteArray storedPicture(const QImage& picture);
    // The same of a control's picture, read (a picture held as its file) and encoded within one
    // share of the reading budget, on the calling thread.
    static QByteArray encodedPicture(const Picture& picture);

    // A control's picture encoded as encodedPicture encodes it, or why it could not be.
    struct Encoding {
        QByteArray bytes;
        // Empty when encoded; otherwise why not, in words for the user ("its file is not a
        // picture that can be read").
        QString failure;
        // Not encoded for what its file holds: its header, or its pixels, do not read (not for a
        // bound of the read, nor a stop). Nothing could ever send such a picture.
        bool damaged = false;
    };
    // encodedPicture run on a thread of its own, beside the calling thread, which waits for it:
    // on the window's thread, handling its events meanwhile but the user's input, which waits
    // until the save is over, so that every window goes on drawing and nothing the user does
    // reaches an editor in the middle of its save. Beside the window's thread a read is bounded
    // by what its decoding does, not by the window's short bound: an honest picture reads
    // whatever the load on the machine. The application's quit stops it.
    static Encoding encodedBeside(const Picture& picture);

private:
    // encodedPicture, and why it gave nothing.
    static Encoding encodedWithReason(const Picture& picture);

    QuorvelPaint& project_;
    QList<QVScreenRef>& screens_;
    QStringList& unshownPictures_;
};
