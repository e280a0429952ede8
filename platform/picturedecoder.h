#pragma once

#include "overridable.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>

// Reads picture files held in memory, as QImageReader does, but never without bounds: a file of a
// few hundred bytes can take a reader minutes of processor time (a progressive JPEG of thousands
// of scans, a PNG of compressed texts) or a hundred times its size in memory (a GIF whose logical
// screen is far larger than its picture). Every read is bounded in the processor time of the
// thread that reads and in the memory its decode allocates, and can be stopped from any thread;
// a read that passes a bound gives no picture.
//
// The reader reads through a device of our own that checks the bounds and the stop between the
// pieces it hands out, and ends the read once one of them holds. A reader may still finish with
// part of a picture then (Qt's JPEG reader ends a cut file as if it were whole), so what a read
// gives is decided by what ended it, never by the pixels alone.
class PictureDecoder {
public:
    enum class Outcome {
        // The file read: its header or its pixels are given.
        Read,
        // The bytes give no picture, or reading them passed the processor time or the memory a
        // read may take: the picture is never to be read.
        Unreadable,
        // The read was stopped before it ended: nothing is known of the picture.
        Stopped,
        // Reading at this size passed a bound (what its decode would allocate, or the processor
        // time it took) where a smaller size costs less: Pixels::smaller names the size to read
        // instead. A read that no smaller size can make cheaper is Unreadable.
        Refused,
    };

    // Ends the reads it is handed to once requested, from any thread. Copies share one request,
    // so that whoever asked for a read keeps one to stop it while the read holds the other.
    class Stop {
    public:
        Stop() : requested_(std::make_shared<std::atomic<bool>>(false)) { }
        void request() const { requested_->store(true); }
        bool requested() const { return requested_->load(); }

    private:
        std::shared_ptr<std::atomic<bool>> requested_;
    };

    // While it lives, every read on this thread ends once `stop` is requested too: reads made
    // through a plain reading function (a Picture::Reader) that knows no stop of its own. Such a
    // function then gives a null picture, which the one that requested the stop knows for a
    // stopped read, not an unreadable file. Scopes nest.
    class [[nodiscard]] StopInForce {
    public:
        explicit StopInForce(Stop stop);
        ~StopInForce();
        StopInForce(const StopInForce&) = delete;
        StopInForce& operator=(const StopInForce&) = delete;

    private:
        Stop stop_;
        const Stop* previous_;
    };

    struct Header {
        Outcome outcome = Outcome::Unreadable;
        QSize size;
        // The form of its pixels once read; a file whose header does not tell (a GIF) counts as
        // 32 bits a pixel with alpha, as it reads.
        QImage::Format format = QImage::Format_Invalid;
        bool alpha = false;
        // What its pixels take at its size, as QImage::sizeInBytes gives it.
        qsizetype pixelBytes = 0;
        // What reading the file whole allocates at most: its pixels, or, for a GIF, the logical
        // screen its frames are drawn on when that is larger.
        qsizetype decodeBytes = 0;
    };

    struct Pixels {
        Outcome outcome = Outcome::Unreadable;
        // Null unless the file read.
        QImage image;
        // When Refused: the largest size, smaller than the one asked and of its shape, that may
        // read within the bounds.
        QSize smaller;
    };

    // The processor time, in milliseconds, that one read may take of the thread that reads: a
    // photograph of 50 megapixels reads in well under a second, a hostile file is cut short.
    static inline Overridable<int> processorBoundMs { 2000 };

    // Reads that stop only with the thread's stop in force, if any.
    PictureDecoder() = default;
    // Reads that stop once `stop` is requested as well.
    explicit PictureDecoder(Stop stop);

    // The picture's size and the form of its pixels, read from its header alone; its pixels are
    // not decoded.
    Header header(const QByteArray& bytes) const;
    // Its pixels at `size` (an invalid or empty size: its own size). A format that can decode
    // smaller (a JPEG at a half, a quarter, an eighth) does so; the pixels have exactly `size`,
    // scaled as QImageReader scales them, whatever the file holds beyond its size.
    Pixels read(const QByteArray& bytes, const QSize& size = {}) const;

    // What reading the picture of `header` at `size` (an invalid size: its own) allocates at most
    // while it is read, in bytes: its file decoded at the nearest size its format decodes, then,
    // when that is not `size`, the pixels brought to `size`. `bytes` are the file's.
    static qsizetype decodeBytesAt(const Header& header, const QByteArray& bytes, const QSize& size);
    // The largest size, no larger than `wanted` and of its shape, whose decode fits the memory a
    // read may take; an invalid size when none does.
    static QSize largestSizeWithin(const Header& header, const QByteArray& bytes, const QSize& wanted);

private:
    std::optional<Stop> stop_;
};
