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
// of scans, a file claiming a huge picture that its reader decodes from nothing) or a hundred
// times its size in memory (a GIF whose logical
// screen is far larger than its picture, a progressive JPEG whose frame claims a huge picture, an
// icon whose directory says 16 x 16 of a picture that is thousands wide). Every read is bounded in
// the processor time of the thread that reads and in the memory its decode allocates, and can be
// stopped from any thread; a read that passes a bound gives no picture.
//
// What a decode allocates is counted from the file's own headers before anything is decoded
// (a JPEG's frame and first scan, a PNG's chunks, a GIF's screen and first frame, the picture an
// icon holds), so that a read that would pass the memory bound is refused without allocating it.
// Only formats counted so are read: JPEG, PNG, GIF, BMP and ICO/CUR; any other is unreadable. A
// PNG's texts are left out before its reader sees them: the program shows none. A picture that
// reads whole within the bounds reads at every smaller size (or, where the scaling's result
// itself would pass the memory bound, names a smaller size that reads).
//
// A JPEG is read by libjpeg directly, looked at where it spends: its progress monitor, called
// between the rows of blocks of every scan it takes in and between the rows it gives out, ends
// the read once the stop is requested or its processor bound is passed, whatever the file's
// scans, restarts and markers make it do; its memory manager is held to what the read may take,
// so that no buffer of coefficients past it is allocated, whatever the headers claim. Its bound is
// about three times what an honest file of its pixels takes, and what its bytes earn (a file of
// hundreds of refinement scans takes longer, and its bytes pay for it): see processorBoundMs.
//
// Other formats are read by Qt's readers through a device of our own that checks the bounds and
// the stop between the pieces it hands out, and ends the read once one of them holds. A reader may
// still finish with part of a picture then, so what a read gives is decided by what ended it,
// never by the pixels alone. Pixels a reader gives whole are brought to the size asked here by
// area averaging, timed, and a stop ends the read at once. A PNG read smaller than its size (one an
// icon holds too; not an interlaced one) is read by libpng directly a band of rows at a time, each
// brought into the result as it comes, so that the read never holds the picture whole: the
// pixels, their form and colour space are what Qt's reader gives whole, brought to that size. Such
// a read is made as it was counted or not at all: one whose rows cannot be made so is unreadable,
// never read whole past its count. A PNG whose rows Qt's reader leaves partly unwritten (16-bit
// colour made transparent by one colour) is read by libpng directly whole too, that colour made
// its alpha, so that every byte of its pixels is written by its decode. A GIF is decoded here
// a line at a time, at every size, the stop and the bound looked at between its lines, and read
// smaller a band of its screen's rows at a time; its first frame drawn on its screen as Qt's reader
// draws it (see GifScreen). Qt's own allocation limit,
// which is the whole process's, is set once as a backstop behind the count, never per read.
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
        // Reading at this size passed a bound where a smaller size costs markedly less: what its
        // decode would allocate (refused before decoding), or the processor time a baseline JPEG
        // took at a half or more of its size. Pixels::smaller names the size to read instead. A
        // read that no smaller size can make cheaper is Unreadable.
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
    // through a call that takes no stop of its own (a Picture's pixels, a fetched picture). Such a
    // call then gives a null picture, which the one that requested the stop knows for a stopped
    // read, not an unreadable file. Scopes nest.
    class [[nodiscard]] StopInForce {
    public:
        explicit StopInForce(Stop stop);
        ~StopInForce();
        StopInForce(const StopInForce&) = delete;
        StopInForce& operator=(const StopInForce&) = delete;
        // Whether the stop in force on the calling thread, if any, is requested: for a wait
        // outside a read (for room to read in) to end as the read would.
        static bool requested();

    private:
        Stop stop_;
        const Stop* previous_;
    };

    // What a file's own headers tell of the decode its reader makes (its kind, its size and form,
    // what its decode keeps beside its pixels), parsed once: every count and read
    // of the file takes it from here, never from the file again.
    struct Layout;

    struct Header {
        Outcome outcome = Outcome::Unreadable;
        QSize size;
        // The form of its pixels once read; a file whose header does not tell (a GIF) counts as
        // 32 bits a pixel with alpha, as it reads.
        QImage::Format format = QImage::Format_Invalid;
        bool alpha = false;
        // What its pixels take at its size, as QImage::sizeInBytes gives it.
        qsizetype pixelBytes = 0;
        // What reading the file whole allocates at most: its pixels, and what its decode keeps
        // beside them (the coefficients of a progressive JPEG), or, for a GIF, the logical
        // screen its frames are drawn on when that is larger.
        qsizetype decodeBytes = 0;
        // What a progressive or multi-scan JPEG keeps of the whole picture whatever the size it
        // is read at (its coefficients, two bytes each); 0 for other files.
        qsizetype coefficientBytes = 0;
        // Unreadable because reading it passed its processor time, not for what its bytes hold.
        bool overran = false;
        // The file's layout; null when its headers could not be followed.
        std::shared_ptr<const Layout> layout;
    };

    struct Pixels {
        Outcome outcome = Outcome::Unreadable;
        // Null unless the file read.
        QImage image;
        // When Refused: a size smaller than the one asked and of its shape that may read within
        // the bounds: the largest whose decode fits the memory a read may take, or, for a
        // baseline JPEG past its processor bound, half the size asked (or the largest below it
        // that fits).
        QSize smaller;
        // Unreadable or Refused because reading it passed its processor time.
        bool overran = false;
        // A JPEG: the work its scans did, counted as the read went, and what the data of its scans
        // earned, in nanoseconds of libjpeg's time (see jpegread.cpp); 0 for other files.
        qint64 work = 0;
        qint64 workEarned = 0;
    };

    // The processor time, in milliseconds, that one read of a small picture may take of the
    // thread that reads. A larger one may take that again for each workPerProcessorBound its
    // decode does, as its headers tell before it is read (see processorBoundMsFor). A JPEG's bound
    // is measured against this one: a tenth of it for any read, and, in proportion, three times
    // what libjpeg takes over an honest file of as many bytes of scan data and of its pixels here;
    // on the window's thread, no more than this for a file under a megabyte.
    static inline Overridable<int> processorBoundMs { 1000 };
    // The work, in units of about one pixel of a baseline JPEG decoded, that earns a read its
    // processor bound again.
    static inline Overridable<qint64> workPerProcessorBound { 24'000'000 };
    // The processor bound of a read that does `work` units: processorBoundMs x (1 + work /
    // workPerProcessorBound).
    static qint64 processorBoundMsFor(qint64 work);

    // Reads that stop only with the thread's stop in force, if any.
    PictureDecoder() = default;
    // Reads that stop once `stop` is requested as well.
    explicit PictureDecoder(Stop stop);

    // What the file's own headers tell, parsed here alone, no reader run: its size, the form of
    // its pixels and what its decode takes, enough to count a read before it starts. Read when
    // they can be followed (the reader may still refuse the file), Unreadable otherwise.
    static Header examine(const QByteArray& bytes);

    // The picture's size and the form of its pixels, read from its header alone (an icon's: the
    // picture it holds, whatever its directory says); its pixels are not decoded. `examined`:
    // what examine() gave for these bytes, so that they are not parsed again.
    Header header(const QByteArray& bytes) const;
    Header header(const QByteArray& bytes, const Header& examined) const;
    // Its pixels at `size` (an invalid or empty size: its own size). A format that can decode
    // smaller (a JPEG, at the least number of eighths of its size at or above `size`) does so, and
    // the rest is brought by area averaging; the pixels have exactly `size`, whatever the file
    // holds beyond its size. A read whose decode would pass the memory
    // a read may take is Refused before anything is decoded when a smaller size fits, and
    // Unreadable when none does. `header`: the file's, as header() or examine() gave it (its
    // layout is read from there, not from the file again).
    Pixels read(const QByteArray& bytes, const QSize& size = {}) const;
    Pixels read(const Header& header, const QByteArray& bytes, const QSize& size = {}) const;

    // What reading the picture of `header` at `size` (an invalid size: its own) allocates at most
    // while it is read, in bytes: its file decoded at the nearest size its format decodes (with
    // what that decode keeps beside its pixels: a progressive JPEG's coefficients), then, when
    // that is not `size`, what area averaging takes to bring the pixels to `size` (for a PNG read
    // smaller: that, a band of its rows and what libpng holds). Taken from the header's layout.
    static qsizetype decodeBytesAt(const Header& header, const QSize& size);
    // Whether a read at `size` (an invalid size: its own) fits the memory a read may take
    // (MemoryBudgets::decodeLimitMiB), and the largest size, no larger than `wanted` and of its
    // shape, that does (an invalid size when none does).
    static bool fitsAt(const Header& header, const QSize& size);
    static QSize largestSizeWithin(const Header& header, const QSize& wanted);

private:
    Header examinedWithin(const QByteArray& bytes) const;

    std::optional<Stop> stop_;
};
