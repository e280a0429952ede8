#pragma once

#include "overridable.h"
#include "picture.h"
#include "picturedecoder.h"
#include "readingbudget.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// What the pictures of the program hold in memory, and the reading of pictures held as their
// files: the one place that counts, keeps and lets go of their pixels, and the one place that
// finds a picture unreadable.
//
// The pixels of pictures held as their files, read whole, are kept process-wide (within
// MemoryBudgets::keptPixelsBytes, shared by every thread), so that the paints and dialogs that
// ask for them in turn read each file once: wholePixels(), pixelsAt(). Every read, here or
// beside the paints, decodes within its share of the reading budget (ReadingBudget).
//
// The paints of each thread have their own copies. A paint tells it when it begins and ends
// (and whether it drew all that shows of its canvas), and asks it for a picture at the size it
// draws it: the copy scaled or read at that size when one is kept. On the application's thread, a
// picture held as its file that has no copy at that size is read on threads beside the paints,
// and pictureRead() tells whoever shows it to repaint it; the paint draws meanwhile the copy read
// at another size, scaled, or nothing. On any other thread it is read at once, as nothing waits
// for that thread.
//
// The copies are kept within a budget (MemoryBudgets::scaledCopiesKilobytes), but never at the
// cost of those that the last paint of all that shows and the paints since drew, nor of those
// read and not yet drawn: letting them go would have the next paint make or read them again.
// Those held so are bounded by a ceiling (MemoryBudgets::scaledCopiesCeilingKilobytes): beyond
// it, a scaled copy is not kept (the paint draws the picture directly) and a copy read is not
// kept either; a read refused so is asked again only once what the paints of all that shows ask
// for changes, so that a screen whose pictures cannot all have room is drawn once, never over
// and over. A read that gives nothing, or more than the ceiling alone, is never asked again.
//
// A read refused at one size (its decode would pass what a read may take, or its processor time
// passed its bound) is refused at that size only: the size the decoder names is read instead,
// and drawn scaled wherever that size is asked for. A picture becomes no picture
// (Picture::isNull) only when its header cannot be read, or its pixels at no size.
class PictureMemory : public QObject {
    Q_OBJECT
public:
    // The pixels of pictures held as their files, on any thread.

    // The pixels of a picture held as its file at its own size: those kept, or else its file read
    // by the decoder at that size (its header first, when it is not known yet) and kept; a null
    // image for no picture, or for a file that does not read. Each read takes its one share of the
    // reading budget first.
    static QImage wholePixels(const Picture& picture);
    // Its pixels at `size` (see Picture::toImage): its whole pixels kept, scaled; or its file read
    // at that size when that is smaller than its own; or else its whole pixels.
    static QImage pixelsAt(const Picture& picture, const QSize& size);
    // Reads its header when it is not known yet, within the bounds of a decode; false when it
    // cannot be read, which makes it no picture, or, with nothing noted, when it was stopped.
    static bool readHeader(const Picture& picture);
    // What the whole pixels kept take now, in bytes.
    static qsizetype wholePixelsBytes();
    // Lets go of the whole pixels kept (what a project just opened finds).
    static void forgetWholePixels();

    // The paints' copies.

    // The application's thread's, whose pictures are read beside its paints.
    static PictureMemory& instance();
    // The calling thread's: instance() on the application's thread.
    static PictureMemory& forThisThread();

    // A kept copy: a picture (by Picture::cacheKey) scaled from a part of it to a size in device
    // pixels at the painter's scale and render hints, or read from its file at a size (then with
    // no source and scale).
    struct CopyKey {
        qint64 picture = 0;
        QRectF source;
        QSize size;
        double scaleX = 0;
        double scaleY = 0;
        int hints = -2;
        bool operator==(const CopyKey& other) const
        {
            return picture == other.picture && source == other.source && size == other.size
                && scaleX == other.scaleX && scaleY == other.scaleY && hints == other.hints;
        }
    };
    static CopyKey readKey(qint64 picture, const QSize& size) { return { picture, {}, size, 0, 0, -2 }; }

    // A paint begins; its serial, for what it asks and for its end.
    quint64 paintBegins();
    // The paint ends; `allShown`: it drew all that shows of its canvas, so that what it drew is
    // what a screen needs kept. A paint that drew no picture (another window's, or one that only
    // measured) tells nothing of that: what the screen holds stays held.
    void paintEnds(quint64 paint, bool allShown);

    // Whether the picture's size is known, so that it can be drawn. A picture held as its file
    // and not read yet has its header read first (beside on this thread's paints, when it is
    // the application's); it is due a repaint (pictureRead) once it is known, or has become no
    // picture.
    bool known(const Picture& picture);

    // The copy of a picture held as its file to draw for `size` (device pixels, at most its own)
    // in that paint: the copy read for that size (*settled true), which is the one read at that
    // size or, where that size was refused, the one read at the largest size that fits; or else,
    // while that is read, the copy read last at another size (*settled false), or a null image.
    QImage readCopy(const Picture& picture, const QSize& size, quint64 paint, bool* settled);

    // The scaled copy kept under that key, drawn in that paint; nullptr when there is none.
    const QImage* scaledCopy(const CopyKey& key, quint64 paint);
    // Keeps a scaled copy drawn in that paint; false (keeping nothing) when the copies held for
    // the screen would pass the ceiling with it.
    bool keepScaled(const CopyKey& key, const QImage& copy, quint64 paint);
    // Whether a copy of so many kilobytes more could be kept now.
    bool roomFor(qsizetype kilobytes) const;
    bool holds(const CopyKey& key) const { return copies_.contains(key); }

    // Reads asked for and not yet delivered.
    int pendingCount() const;
    // What the kept copies take now, in kilobytes.
    qsizetype keptKilobytes() const { return keptKilobytes_; }
    // Lets go of every copy and forgets every refusal, as a program just started has none.
    void forget();

    // Runs on the reading thread before each read of a picture's file, here or beside the paints,
    // with the picture's key and the size asked for (an invalid size for a header), once the read
    // holds its share of the reading budget; a test holds reads there to see what a paint does
    // meanwhile, or counts them. Empty: none.
    using Gate = std::function<void(qint64 picture, const QSize& size)>;
    static void setGate(Gate gate);

    // Asks for the picture at that size beside the paints (application's thread only), unless it
    // is asked already, could not be read at it, or found no room at it since what the screen
    // shows last changed.
    void ask(const Picture& picture, const QSize& size);

signals:
    // The picture was read at a size a paint asked for (or its header was read, or it could not
    // be read at all, or it may have room again): what shows it is due a repaint.
    void pictureRead(qint64 picture);

private:
    explicit PictureMemory(bool readsBeside);
    friend struct PictureMemoryHolder;
    friend class Picture;

    // Keeps the pixels just read with a picture made from its file, for the paint that asks first.
    static void keepReadWith(const Picture& picture, const QImage& pixels);
    // The last copy of the picture has gone: nothing can ask for its pixels again, and its copies
    // go too.
    static void pictureGone(qint64 picture);
    // Lets go of the copies read from that picture's file, and of those scaled from them; what
    // they took is given back to the system soon after. Application's thread.
    void dropCopiesOf(qint64 picture);

public:
    // Gives the pages that freed blocks leave in the C library's heaps back to the system, a
    // moment after the last call: after a project's pictures went, or a project's load parsed the
    // text of its pictures. The library gives back only what lies at a heap's end by itself, and
    // keeps blocks of up to 32 MiB in its heaps once a larger one has been freed, so that a heap
    // that once held a project's pictures would otherwise stay as large. Its thread's timer: the
    // application's thread's, whose event loop runs it.
    void giveBackSoon();
    // What giving freed memory back runs on its own thread: trimHeaps(). A test puts a slower walk
    // in its place, to see the program's end wait for it.
    static void trimHeaps();
    static inline Overridable<void (*)()> giveBackWork { &PictureMemory::trimHeaps };

private:
    // A read of a picture held as its file: its pixels at `size` (an invalid size, or one not
    // smaller than its own: its own), and what ended the read: kept whole pixels, scaled when need
    // be, or its file read by the decoder. Its header is read first when it is not known. Any
    // thread; its one share of the reading budget is taken first.
    static PictureDecoder::Pixels readNow(const Picture& picture, const QSize& size);
    // The same within the share of the read that calls it, which covers it, at `size` (no larger
    // than the picture's own size); the picture's header known.
    static PictureDecoder::Pixels readWithin(const Picture& picture, const QSize& size);
    // Its header read within the share of the read that calls it.
    static bool readHeaderWithin(const Picture& picture);
    // What reading it for `size` counts for the reading budget (ReadingBudget::countAt, at the
    // size it is read at): its decode, and the copy of its pixels kept when it is read whole.
    static ReadingBudget::Count countOf(const Picture& picture, const QSize& size);
    // The one place that makes a picture no picture: its header, or its pixels at every size,
    // cannot be read.
    static void markUnreadable(const Picture& picture);
    // The size to read for `size`: the size read instead of it when it was refused, or itself.
    QSize sizeToRead(qint64 picture, const QSize& size) const;
    // A read at `size` was refused, or gave nothing: the smaller size the decoder named to read
    // instead (`named`, for a refusal), or, for a picture read before at another size, the size
    // read last; an invalid size when there is none.
    QSize sizeInstead(const Picture& picture, const QSize& size, const QSize& named) const;

    struct Copy {
        CopyKey key;
        QImage pixels;
        qsizetype kilobytes = 1;
        // The latest paint that drew it.
        quint64 drawn = 0;
        // Read beside the paints and not drawn by a paint of all that shows since.
        bool waiting = false;
    };
    using Copies = std::list<Copy>;

    // Whether the copy is held for the screen: drawn since the last paint of all that shows, or
    // read and waiting for such a paint.
    bool held(const Copy& copy) const { return copy.waiting || copy.drawn >= frame_; }
    void touch(Copies::iterator at, quint64 paint);
    void insert(Copy copy);
    void remove(Copies::iterator at);
    // Lets go of copies not held for the screen, the least recently drawn first, until the
    // copies are within their budget (or only held ones are left).
    void trim();
    // Counts the copies held for the screen anew.
    void recount();
    // Forgets the reads refused for want of room, and has what shows them repaint them (which
    // asks for them again).
    void askAgainRefused();

    // The reading beside the paints. A read takes its place in the reading budget's line when it
    // is asked, and runs once its share is granted; its share goes with its pixels until the
    // application's thread has kept them.
    struct Read {
        Picture picture;
        QSize size; // invalid: the header
        ReadingBudget::Ticket ticket;
        PictureDecoder::Stop stop;
        // Once read: what ended it, and the pixels, or the size named instead of a refused one,
        // and the share that counts them.
        PictureDecoder::Outcome outcome = PictureDecoder::Outcome::Stopped;
        QImage pixels;
        QSize smaller;
        ReadingBudget::Share share;
        bool is(qint64 key, const QSize& at) const { return picture.cacheKey() == key && size == at; }
    };
    struct Running {
        qint64 picture = 0;
        QSize size;
        PictureDecoder::Stop stop;
        bool is(qint64 key, const QSize& at) const { return picture == key && size == at; }
    };
    void request(const Picture& picture, const QSize& size);
    // Hands each read whose share is granted to the reading threads (under the lock).
    void startReaders();
    // Runs the first read whose share is granted, on a reading thread.
    void readOne();
    void deliver();
    void keepDelivered(const Read& read, QList<qint64>& due);
    bool isAsked(qint64 picture, const QSize& size) const;
    // The program's end begins: reads waiting are dropped, those under way are stopped.
    void stopReads();
    // The application object goes: no read starts from now on, and those under way, stopped, are
    // joined. None delivers anything.
    void close();

    const bool readsBeside_;
    // Gives freed memory back a moment after copies were let go.
    QTimer* giveBack_ = nullptr;

    // The kept copies, the least recently drawn first.
    Copies order_;
    QHash<CopyKey, Copies::iterator> copies_;
    qsizetype keptKilobytes_ = 0;
    // What the copies held for the screen take.
    qsizetype heldKilobytes_ = 0;
    // The size each picture held as its file was read at last, for drawing that copy while the
    // one at a new size is read.
    QHash<qint64, QSize> lastRead_;

    quint64 paints_ = 0;
    // Paints under way (a paint may begin within another).
    int depth_ = 0;
    // Whether the paints under way have drawn a picture (asked for a copy of one).
    bool drewPictures_ = false;
    // The first paint whose copies are held: the last paint of all that shows.
    quint64 frame_ = 1;
    // What the paints of all that shows asked for, as one figure: the last one's, and the one
    // under way's; a change tells that what the screen shows has changed.
    size_t shownLast_ = 0;
    size_t shownNow_ = 0;

    // Pictures (and sizes) that gave nothing: not asked again.
    QList<QPair<qint64, QSize>> failed_;
    // Pictures read at a size when the copies had no room for them: asked again once what the
    // screen shows changes.
    QList<QPair<qint64, QSize>> noRoom_;
    // Sizes refused, by picture, and the size read instead of each.
    QHash<QPair<qint64, QSize>, QSize> instead_;

    // Guards what the reading threads share with the application's thread: every read asked for
    // passes from one list to the next under it, pixels and all.
    mutable std::mutex lock_;
    std::deque<Read> waiting_;
    std::deque<Running> running_;
    std::deque<Read> arrived_;
    int keeping_ = 0;
    // Reads handed to the reading threads that have not started yet.
    qsizetype handed_ = 0;
    bool closing_ = false;
};

size_t qHash(const PictureMemory::CopyKey& key, size_t seed = 0);
