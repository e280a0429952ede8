#pragma once

#include "picturedecoder.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// The memory every decode of a picture in the process takes while it runs, in one budget: the
// reads beside the paints, the reads of the dialogs and their previews, the fetched pictures, the
// update window's picture. A read takes, where it starts and before anything is decoded, one
// share of what the decoder counts it will allocate, holds it while it reads (its header, its
// pixels, the copies it makes of them) and gives it back once it ends; the shares held at once
// never pass the budget's limit (MemoryBudgets::readingBytes), but for the application's thread's.
//
// No thread waits holding a share: a read takes its one share first, and nothing it calls takes
// another (a share asked on a thread that holds one is covered by it, at once). A read waits only
// until its own share fits, never for the reads asked before it: a large read that waits does
// not hold back the smaller ones that fit meanwhile. Small reads (a header, a picture at screen
// size) have room of their own besides (MemoryBudgets::smallReadingBytes), so that they never
// wait behind large ones either. A stop ends a wait.
//
// The application's thread never waits: it reads one picture at a time (a save, a dialog), so
// its share is granted at once, past the limit if need be, and the reads beside it wait for room
// until it is given back.
class ReadingBudget {
public:
    // A share of the budget, held while it lives; released on the thread that took it.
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

    private:
        friend class ReadingBudget;
        bool held_ = false;
        bool small_ = false;
        qsizetype bytes_ = 0;
    };

    // The share of a read that starts on this thread, of `bytes` as countOf counts them (at least
    // the little any read takes, at most the whole budget): at once on the application's thread,
    // or when this thread holds a share already (which covers it); otherwise once it fits beside
    // the shares held, or a share not held once `stop` (or, without one, the stop in force on this
    // thread) is requested first.
    static Share take(qsizetype bytes, const PictureDecoder::Stop* stop = nullptr);
    // A share of `bytes` if it fits now; a share not held otherwise. Never waits.
    static Share tryTake(qsizetype bytes);
    // Whether a share of `bytes` would fit now.
    static bool fits(qsizetype bytes);

    // What a read counts for the budget: what the decoder counts its decode allocates, at least
    // the little any read takes (its reader's own state), and at most the whole budget, so that
    // one counted past it still runs, alone.
    static qsizetype countOf(qsizetype decodeBytes);
    // What a read of a file of `fileBytes`, whose decode the decoder counts `decodeBytes`, counts:
    // countOf(decodeBytes), but the whole budget for a large read whose decode its file's bytes do
    // not earn (more than kUnearnedRatio times them: a file of a few hundred bytes claiming a huge
    // picture, a picture of one colour), which then runs alone. Honest photographs, a few dozen
    // times their files at most, read side by side; what any number of small files claiming huge
    // pictures make the process take is one decode.
    static qsizetype countOf(qsizetype decodeBytes, qsizetype fileBytes);
    static constexpr qsizetype kUnearnedRatio = 64;
    // What reading the header of `file` may take: a copy of the file at most (a PNG's, without its
    // texts), as a header read decodes no pixels.
    static qsizetype headerBytes(const QByteArray& file);

    // `file` read as one read: its header, then its pixels at its own size, or at the size of its
    // shape whose longer side is `maxSide` when that is smaller (0: its own size), within one
    // share taken before either, counted by what the file's own headers tell of both. A stop (or
    // the stop in force on this thread) ends it, and a wait for room. `header`, when given, is
    // set to the file's header (Unreadable when it did not read).
    static PictureDecoder::Pixels readFile(const QByteArray& file, int maxSide = 0,
        const PictureDecoder::Stop* stop = nullptr, PictureDecoder::Header* header = nullptr);

    // What the shares held take now, in bytes; and those of small reads in their own room.
    static qsizetype heldBytes();
    static qsizetype smallHeldBytes();
    // Runs (on the releasing thread, no lock held) each time a share is given back, so that reads
    // waiting for room elsewhere than in take() can start. Empty: none.
    static void setWhenReleased(std::function<void()> released);

private:
    static Share shareOf(qsizetype bytes, const PictureDecoder::Stop* stop, bool wait);
};
