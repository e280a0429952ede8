#pragma once

#include "picture.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>

#include <deque>
#include <functional>
#include <mutex>

// The reading of pictures held as their files for the paints of the application's thread, on
// threads beside it: a paint asks for a picture at the size it draws it and goes on; the copy
// read is kept with the scaled copies (Graphics::keepRead), and pictureRead() tells whoever shows
// that picture to repaint it. Reads run side by side as far as what they take while reading stays
// within a budget (one runs whatever it takes); a read asked for a picture that is still waiting
// at another size replaces that one, so that a zoom step never reads the sizes it passed over.
// A reading thread that ends a read starts the next that fits at once: the reads never wait for
// the application's thread to hear of the last one, which may be busy painting.
class PictureReads : public QObject {
    Q_OBJECT
public:
    // The program's one, on the application's thread.
    static PictureReads& instance();

    // Reads asked for and not yet delivered (kept, or found unreadable, on the application's
    // thread).
    int pendingCount() const;

    // Runs on the reading thread before each read, with the picture's key and the size asked
    // for; a test holds reads there to see what a paint does meanwhile. Empty: none.
    using Gate = std::function<void(qint64 picture, const QSize& size)>;
    static void setGate(Gate gate);

    // Asks for the picture at that size, unless it is asked already, could not be read at it, or
    // was read at it when the copies had no room for it and have made none since. Application's
    // thread only.
    void ask(const Picture& picture, const QSize& size);
    // The copies have room again (a paint of all that shows has drawn the screen's worth it
    // needs): pictures read when they had none are due a repaint, which asks for them again.
    // Application's thread only.
    void roomMade();

signals:
    // The picture was read at a size a paint asked for, and the copy kept for the paints (or it
    // could not be read at all, or the copies have room for it again): what shows it is due a
    // repaint.
    void pictureRead(qint64 picture);

private:
    PictureReads() = default;
    struct Read {
        Picture picture;
        QSize size;
        qsizetype bytes = 0;
        QImage pixels; // once read
        bool is(qint64 key, const QSize& at) const { return picture.cacheKey() == key && size == at; }
    };
    // Whether the first read waiting may start beside those running; lock_ held.
    bool nextFits() const;
    // Sets reading threads going for what waits and fits, as far as there are threads; lock_
    // held.
    void startReaders();
    // A reading thread: runs the reads that fit, one after the other, until none is left that
    // fits.
    void readWhatFits();
    // On the application's thread: keeps what the reads gave.
    void deliver();
    bool isAsked(qint64 picture, const QSize& size) const;

    // Guards what the reading threads share with the application's thread: every read asked
    // for passes from one list to the next under it, pixels and all.
    mutable std::mutex lock_;
    std::deque<Read> waiting_;
    std::deque<Read> running_;
    // Read, and waiting for the application's thread to keep them.
    std::deque<Read> arrived_;
    // Taken by the application's thread from arrived_ and not yet kept.
    int keeping_ = 0;
    qsizetype runningBytes_ = 0;
    // The reading threads at work.
    int readers_ = 0;
    // Set as the program ends: the reads waiting are dropped and none starts.
    bool closing_ = false;

    // Application's thread only. Pictures that gave nothing at a size: not asked again.
    QList<QPair<qint64, QSize>> failed_;
    // Pictures read at a size when the copies had no room for them: asked again once room is
    // made.
    QList<QPair<qint64, QSize>> noRoom_;
};
