#pragma once

#include "picturedecoder.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <functional>

// The memory every decode of a picture in the process takes while it runs, in one budget: the
// reads beside the paints, the reads of the dialogs and their previews, the fetched pictures.
// Each read takes, before its decode starts, a share of what the decoder counts it will
// allocate, holds it while it decodes, and gives it back once it ends; the shares held at once
// never pass the budget's limit (MemoryBudgets::readingBytes), whatever the reads are and
// wherever they run.
//
// A read waits only until its share fits, never for the reads asked before it: a large read
// that waits does not hold back the smaller ones that fit meanwhile. Small reads (a header, a
// picture at screen size) have room of their own besides (MemoryBudgets::smallReadingBytes), so
// that they never wait behind large ones either, even when large reads fill the budget. A stop
// ends a wait.
//
// A share covers the whole of its read: what that read calls on the same thread (a picture's
// own reading function, which reads its header and pixels again through here) takes no second
// share, as it was counted in the first.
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

        // Whether the read may go on: its share was granted, or a share held on this thread covers
        // it. False for a wait ended by a stop.
        bool held() const { return held_; }
        // The bytes it holds of the budget: 0 when covered by another share.
        qsizetype bytes() const { return bytes_; }
        // Gives it back now.
        void release();

    private:
        friend class ReadingBudget;
        void grant(qsizetype bytes);
        bool held_ = false;
        bool small_ = false;
        qsizetype bytes_ = 0;
        // What the shares held on this thread before it covered.
        qsizetype covered_ = 0;
    };

    // A share of `bytes`, once it fits beside the shares held; a share not held once `stop` (or,
    // without one, the stop in force on this thread) is requested first. At once when a share
    // held on this thread covers it.
    static Share acquire(qsizetype bytes, const PictureDecoder::Stop* stop = nullptr);
    // A share of `bytes` if it fits now; a share not held otherwise.
    static Share tryAcquire(qsizetype bytes);
    // Whether a share of `bytes` would fit now.
    static bool fits(qsizetype bytes);

    // What a read counts for the budget: what the decoder counts its decode allocates, at least
    // the little any read takes (its reader's own state), and at most the whole budget, so that
    // one counted past it still runs, alone.
    static qsizetype countOf(qsizetype decodeBytes);
    // What reading the header of `file` may take: a copy of the file at most (a PNG's, without its
    // texts), as a header read decodes no pixels.
    static qsizetype headerBytes(const QByteArray& file);

    // The decoder's header and pixels read within a share of the budget each, taken in turn (never
    // both at once): how every decode outside the reads beside the paints reads. A wait ended by
    // `stop` (or the stop in force on this thread) gives Stopped.
    static PictureDecoder::Header header(
        const PictureDecoder& decoder, const QByteArray& file, const PictureDecoder::Stop* stop = nullptr);
    static PictureDecoder::Pixels read(const PictureDecoder& decoder, const PictureDecoder::Header& header,
        const QByteArray& file, const QSize& size = {}, const PictureDecoder::Stop* stop = nullptr);

    // What the shares held take now, in bytes; and those of small reads in their own room.
    static qsizetype heldBytes();
    static qsizetype smallHeldBytes();
    // Runs (on the releasing thread, no lock held) each time a share is given back, so that reads
    // waiting for room elsewhere than in acquire() can start. Empty: none.
    static void setWhenReleased(std::function<void()> released);

private:
    // A share of `bytes`: at once when it fits or is covered, otherwise, when `wait`, once it fits
    // or until the stop is requested.
    static Share shareOf(qsizetype bytes, const PictureDecoder::Stop* stop, bool wait);
};
