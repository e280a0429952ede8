#pragma once

#include "picturedecoder.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

// The memory every decode of a picture in the process takes while it runs, in one budget: the
// reads beside the paints, the reads of the dialogs and their previews, the fetched pictures, the
// update window's picture. A read takes, where it starts and before anything is decoded, one
// share of what it will hold (what the decoder counts its decode allocates, and the copies the
// read makes of its pixels), holds it while it reads and while it holds their pixels, and gives
// it back once it ends; the shares held at once never pass the budget's limit
// (MemoryBudgets::readingBytes), but for the application's thread's.
//
// Reads wait their turn in the order they were asked, each room in a line of its own: a read that
// waits for room is never overtaken by a read asked after it that needs the same room, so that a
// large read is not starved by a stream of smaller ones, and a read whose room has space never
// waits behind one that waits for another. Small reads (a header, a picture at screen size) have room of their own besides
// (MemoryBudgets::smallReadingBytes), in a line of their own: they take nothing that a large read
// waits for, and never wait behind one.
//
// Reads whose decode their file's bytes do not earn (a few hundred bytes or kilobytes claiming a
// picture of hundreds of megabytes, or a flat picture) take, beside their share of the budget,
// room in one decode's worth of its own (MemoryBudgets::unearnedReadingBytes): what any number of
// small files make the process take is one decode at the bound, while honest pictures that
// compress well (screenshots, diagrams, logos) still read side by side within it. While such a
// read waits for that room, honest reads asked after it go on in the budget's.
//
// No thread waits holding a share: a read takes its one share first, and nothing it calls takes
// another (a share asked on a thread that holds one is covered by it, at once). A stop ends a
// wait and leaves the line. The application's thread never waits: it reads one picture at a time
// (a save, a dialog), so its share is granted at once, past the limit if need be, and the reads
// beside it wait for room until it is given back.
class ReadingBudget {
public:
    // What a read counts: its bytes, and whether its file earns them.
    struct Count {
        qsizetype bytes = 0;
        bool unearned = false;
    };

    // A share of the budget, held while it lives.
    class [[nodiscard]] Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // Whether the read may go on: its share was granted, or the share its thread holds covers
        // it. False for a wait ended by a stop, or a share that did not fit at once.
        bool held() const { return held_; }
        // The bytes it holds of the budget: 0 when covered by its thread's share.
        qsizetype bytes() const { return bytes_; }
        // Gives it back now.
        void release();
        // The read is done on this thread, but what it made (its pixels) is handed to another,
        // which gives the share back once it has kept them: from now on this thread is no longer
        // covered by it, and it may be given back on any thread.
        void leaveThread();

    private:
        friend class ReadingBudget;
        bool held_ = false;
        // Counted among the shares of the thread that took it.
        bool onThread_ = false;
        bool small_ = false;
        qsizetype bytes_ = 0;
        // What it holds of the room of reads whose files do not earn them.
        qsizetype unearnedBytes_ = 0;
    };

    struct Waiter;

    // A place in the line, taken without waiting by a read that another thread will run (the reads
    // beside the paints, asked on the application's thread): granted once its turn has come and
    // its share fits. Leaving it (its destruction) gives back what it was granted, or its place.
    class [[nodiscard]] Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // Whether its share is granted (any thread).
        bool granted() const;
        // The share granted, now held by the calling thread; a share not held if it is not granted
        // yet. Never waits.
        Share claim();

    private:
        friend class ReadingBudget;
        void leave();
        std::shared_ptr<Waiter> waiter_;
    };

    // The share of a read that starts on this thread, of `count` (bytes as countOf counts them:
    // at least the little any read takes, at most the whole budget): at once on the application's
    // thread, or when this thread holds a share already (which covers it); otherwise once its turn
    // has come and it fits beside the shares held, or a share not held once `stop` (or, without
    // one, the stop in force on this thread) is requested first.
    static Share take(Count count, const PictureDecoder::Stop* stop = nullptr);
    static Share take(qsizetype bytes, const PictureDecoder::Stop* stop = nullptr);
    // A share if it fits now and no read waits before it; a share not held otherwise. Never waits.
    static Share tryTake(qsizetype bytes);
    // Whether a share of `bytes` would be granted now.
    static bool fits(qsizetype bytes);
    // Takes a place in the line for a read of `count` that another thread will run.
    static Ticket queue(Count count);

    // What a read counts for the budget: what the decoder counts its decode allocates, at least
    // the little any read takes (its reader's own state), and at most the whole budget, so that
    // one counted past it still runs, alone.
    static qsizetype countOf(qsizetype decodeBytes);
    // What a read of a file of `fileBytes`, whose decode the decoder counts `decodeBytes`, counts:
    // countOf(decodeBytes), unearned when it is a large read whose file's bytes do not earn it
    // (its decode more than kUnearnedRatio times them). Photographs decode to a few dozen times
    // their files at most.
    static Count countOf(qsizetype decodeBytes, qsizetype fileBytes);
    static constexpr qsizetype kUnearnedRatio = 64;
    // The size a picture of `own` size is read at when `asked` is asked for: `asked` where it is
    // valid and no larger than `own` on either side, `own` otherwise.
    static QSize sizeOfRead(const QSize& own, const QSize& asked);
    // What a read of the picture of `header`, from a file of `fileBytes`, counts at `size` (as
    // sizeOfRead gives it): countOf what its decode allocates there (at least `leastBytes`) and
    // its file's bytes, and `besideBytes` more that it holds beside its decode (copies of its
    // pixels). A read whose decode does not fit is refused before it decodes: it counts
    // `leastBytes` alone. Every read of a picture, and the save's, is counted here.
    static Count countAt(const PictureDecoder::Header& header, const QSize& size, qsizetype fileBytes,
        qsizetype besideBytes = 0, qsizetype leastBytes = 0);
    // What reading the header of `file` may take: a copy of the file at most (a PNG's, without its
    // texts), as a header read decodes no pixels.
    static qsizetype headerBytes(const QByteArray& file);

    // `file` read as one read: its header, then its pixels at its own size, or at the size of its
    // shape whose longer side is `maxSide` when that is smaller (0: its own size), within one
    // share taken before either, counted by what the file's own headers tell of both. A stop (or
    // the stop in force on this thread) ends it, and a wait for its turn. `header`, when given, is
    // set to the file's header (Unreadable when it did not read).
    static PictureDecoder::Pixels readFile(const QByteArray& file, int maxSide = 0,
        const PictureDecoder::Stop* stop = nullptr, PictureDecoder::Header* header = nullptr);
    // The same, and where that read is refused at that size (its decode would not fit, or a
    // baseline JPEG's ran past its bound), once more at the smaller size the refusal names: for a
    // caller that shows what it reads at whatever size it is had.
    static PictureDecoder::Pixels readFileOrSmaller(const QByteArray& file, int maxSide,
        const PictureDecoder::Stop* stop = nullptr, PictureDecoder::Header* header = nullptr);
    // The same for a caller that goes on with the pixels once read (encodes them, scales them,
    // keeps them): its share counts `copiesAfter` pictures of the pixels' size at 32 bits a pixel
    // more, and is handed to `*kept` to hold while it does so.
    static PictureDecoder::Pixels readFile(const QByteArray& file, int maxSide, const PictureDecoder::Stop* stop,
        PictureDecoder::Header* header, int copiesAfter, Share* kept);

    // What the shares held take now, in bytes; those of small reads in their own room; those of
    // reads whose files do not earn them.
    static qsizetype heldBytes();
    static qsizetype smallHeldBytes();
    static qsizetype unearnedHeldBytes();
    // Reads waiting for their turn now.
    static int waitingCount();
    // Runs (on the thread that made room, no lock of the budget held) each time a read's turn may
    // have come (a share given back, a place left), so that reads waiting elsewhere than in take()
    // can start. Empty: none.
    static void setWhenReleased(std::function<void()> released);

private:
    static Share shareOf(Count count, const PictureDecoder::Stop* stop, bool wait);
};
