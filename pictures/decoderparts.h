#pragma once

#include "memorybudgets.h"
#include "picturedecoder.h"
#include "readingthreads.h"
#include "threadprocessortime.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

// What the picture decoder's files share: picturedecoder.cpp (the entry point and the count of a
// read) and the files of the formats (jpegread.cpp, pngread.cpp, gifread.cpp, bmpread.cpp and
// icoread.cpp), each with its layout, which counts and makes its read (see Layout). Internal to
// pictures/: no file outside it includes this.

namespace DecoderParts {
class ReadWatch;
} // namespace DecoderParts

class QImageReader;

// What a file's own headers say of the decode its reader makes, read here before the reader runs
// so that its memory and its work are known before anything is allocated. Parsed as the reader
// parses them, within the file's bytes; a file whose headers this cannot follow is not read.
//
// Each format's file makes its own (jpegread.cpp, pngread.cpp, gifread.cpp, bmpread.cpp,
// icoread.cpp), with the fields its read needs, and says there what its read at a size allocates
// and how it reads, its fallback to another reader included: a count and the read it counts stand
// side by side. What the formats share is here and in picturedecoder.cpp: what a read of any
// format holds (its pixels as decoded, a scaling after them, a band of rows), whether a read fits
// the memory a read may take, and the read through Qt's reader that every format but a JPEG makes.
struct PictureDecoder::Layout {
    virtual ~Layout() = default;

    bool valid = false;
    // What its reader gives read whole, and in what form (invalid for a BMP: its reader's header
    // tells, read by the same code as its pixels).
    QSize decoded;
    QImage::Format format = QImage::Format_Invalid;
    // What its decode keeps beside its pixels whatever the size read: a progressive or multi-scan
    // JPEG's coefficients, a GIF's backing store.
    qsizetype keptBytes = 0;
    // The file's size: what its reading may earn of processor time beyond its pixels.
    qint64 fileBytes = 0;
    // Its bytes are far too few for the picture its header claims (a GIF frame, a bitmap's runs):
    // its reader decodes the rest from nothing once it has them all,
    // asking for no byte more, so that no check or stop is seen until it ends. It reads only where
    // that decode is small (see cutDecodedPixels).
    bool cut = false;
    // Its walk was ended by the stop in force on the thread before its headers were followed: it
    // is not valid, and nothing is known of the file.
    bool stopped = false;

    // ---- What a read at a size costs: said by the format's file.

    // The size its reader's header names (a GIF's may not be the screen its decode draws).
    virtual QSize named() const { return decoded; }
    // What its reader decodes to be read at `at`, before its pixels are brought to `at` (a JPEG
    // decodes at a number of eighths of its size; others whole).
    virtual QSize decodedAt(const QSize& at) const;
    // What reading it at `at` allocates at most, all told.
    virtual qsizetype bytesAt(const QSize& at) const;
    // Whether its read at `at` is made a band of rows at a time, each brought into the result as
    // it comes, never held whole.
    virtual bool readsInBands(const QSize&) const { return false; }
    // What a progressive or multi-scan JPEG keeps of the whole picture whatever the size read.
    virtual qsizetype coefficientBytes() const { return 0; }
    // The form of its pixels as decoded: a GIF's, whose header does not tell, as it reads.
    QImage::Format decodedFormat() const;

    // Whether a read at `at` fits the memory a read may take, and the largest size no larger than
    // `wanted` and of its shape that does (picturedecoder.cpp, from the counts above).
    bool fitsAt(const QSize& at) const;
    QSize largestFitting(const QSize& wanted) const;
    // What a read at `at` that does not fit gives, before anything is decoded: Refused, naming
    // the largest size that fits, or Unreadable where none does. Nothing where it fits.
    std::optional<PictureDecoder::Pixels> refusedAt(const QSize& at) const;

    // ---- How it reads: by Qt's reader, unless the format's file says otherwise.

    // What its reader's header names, read as its pixels will be: the size and form (an invalid
    // size where the header is not the one counted).
    struct ReaderHeader {
        PictureDecoder::Outcome outcome = PictureDecoder::Outcome::Unreadable;
        bool overran = false;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
    };
    virtual ReaderHeader readerHeader(
        const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop) const;
    // Its pixels at `size` (an invalid or empty size: its own), within the bounds; refused before
    // anything is decoded where its decode would not fit.
    virtual PictureDecoder::Pixels read(
        const QByteArray& bytes, const QSize& size, const std::optional<PictureDecoder::Stop>& stop) const;
    // The layout counted once its reader has named its form, where that changes the count (a
    // bitmap's, whose form is its reader's); null where it does not.
    virtual std::shared_ptr<const Layout> withReaderForm(QImage::Format) const { return nullptr; }

protected:
    // What a file too short for its picture may have decoded from nothing past its bytes.
    virtual qint64 cutDecodedPixels() const;
    // The size of its smallest decode: smaller than that, a size is read only by a scaling after it.
    virtual QSize smallestDecode() const { return decoded; }
    // What the read through Qt's reader shares (see read()):
    // the format Qt's reader reads it as;
    virtual const char* readerFormat() const = 0;
    // the bytes of the picture read (an icon's: the PNG it holds), and what Qt's reader is given
    // of them (a PNG's without its texts);
    virtual QByteArray ownBytes(const QByteArray& bytes) const { return bytes; }
    virtual QByteArray readerSource(const QByteArray& own) const { return own; }
    // whether its reader's header names the size counted, which a read checks it against;
    virtual bool readerNamesDecode() const { return true; }
    // its size for the read, from what its reader's header names: an invalid size where the file
    // is not what its layout says;
    virtual QSize ownSize(const QSize& readerSize) const;
    // the work its read at `at` does, in units of about one pixel of a baseline JPEG decoded, as
    // far as it is known before the read (see PictureDecoder::processorBoundMsFor);
    virtual qint64 workAt(const QSize& at, qsizetype sourceBytes) const;
    // its own read at `at`, made instead of Qt's reader's whole read: nothing where Qt's reader
    // reads it whole;
    virtual std::optional<PictureDecoder::Pixels> readOwn(
        const QByteArray&, const QSize&, DecoderParts::ReadWatch&) const
    {
        return std::nullopt;
    }
    // its whole read, into `image`: Qt's reader's, unless the format's file says otherwise.
    virtual bool readWhole(
        QImageReader& reader, const QByteArray& source, DecoderParts::ReadWatch& watch, QImage* image) const;

    // What the reads of every format hold, for the counts above: what its decode keeps, its
    // pixels decoded for `at` and their scaling to `at`; what a read in bands holds of them (the
    // scaling and one band of rows as decoded); what bringing pixels decoded at `decoded` to `at`
    // takes.
    qsizetype wholeBytes(const QSize& at) const;
    qsizetype bandBytes(const QSize& at) const;
    qsizetype scalingBytes(const QSize& decoded, const QSize& at) const;
    // Qt's reader's header of these bytes, read within the bounds.
    ReaderHeader qtReaderHeader(
        const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop) const;
};

namespace DecoderParts {

using Layout = PictureDecoder::Layout;

// The stop in force on the reading thread, if any (see PictureDecoder::StopInForce).
extern thread_local const PictureDecoder::Stop* stopInForce;

// What a read may go on with: no stop requested (the decoder's own, or the one in force on the
// reading thread), and the reading thread's processor time since the read began within its
// bound. Once either fails the read is over, and every later look says the same.
class ReadWatch {
public:
    explicit ReadWatch(const std::optional<PictureDecoder::Stop>& stop)
        : stop_(stop), inForce_(stopInForce), startNs_(threadProcessorNs())
    {
        wallClock_.start();
    }

    // Until it is set, only the stop is looked at: a look made before the read knows its bound
    // (whether it was stopped before it began) must not judge the time spent against none.
    void setBoundNs(qint64 ns) { boundNs_ = ns; }

    // Looked at between rows and pieces, thousands of times a read: cheap.
    bool mayGoOn()
    {
        if (ended_ != PictureDecoder::Outcome::Read)
            return false;
        if (stopRequested(this)) {
            ended_ = PictureDecoder::Outcome::Stopped;
        } else if (processorNsSpent() > boundNs_) {
            ended_ = PictureDecoder::Outcome::Unreadable;
            overran_ = true;
        }
        return ended_ == PictureDecoder::Outcome::Read;
    }

    // What has ended the read, checked once more now: work done since the last look counts too.
    PictureDecoder::Outcome outcome()
    {
        lastAskedWallNs_ = std::numeric_limits<qint64>::min() / 2;
        mayGoOn();
        return ended_;
    }

    // Whether the read ended for its processor bound.
    bool overran() const { return overran_; }

    // The most of one step between two looks that is not charged (see processorNsSpent): a read
    // may spend its bound and this before it is seen past it.
    static constexpr qint64 kMostForgivenNs = 150'000'000;

private:
    // The thread's processor time since the read began. Asking for it is a system call, which a
    // read looked at between rows would make thousands of times: it is asked only once the wall
    // clock (read without one) has moved on by a millisecond, as the thread cannot have spent more.
    // There too a read on a reading thread lets a newer one run first on a busy machine (see
    // ReadingThreads::letNewerReadsRun): the time it waits is not its own.
    //
    // A machine whose host takes its processor away from it (a virtual machine that reports no
    // stolen time) may charge a thread that did next to nothing a tenth of a second or so in one
    // step: the largest single step past kJumpNs is not charged, up to kMostForgivenNs, so that such
    // a jump never turns the verdict of an honest read near its bound. A read that does spend it
    // between two looks gains no more than that once.
    qint64 processorNsSpent()
    {
        const qint64 wallNs = wallClock_.nsecsElapsed();
        if (wallNs - lastAskedWallNs_ >= 1'000'000) {
            lastAskedWallNs_ = wallNs;
            const qint64 now = threadProcessorNs() - startNs_;
            ReadingThreads::letNewerReadsRun(startNs_ + now, &ReadWatch::stopRequested, this);
            const qint64 step = now - lastNs_;
            lastNs_ = now;
            if (step > kJumpNs)
                forgivenNs_ = std::max(forgivenNs_, std::min(step, kMostForgivenNs));
            spentNs_ = now - forgivenNs_;
        }
        return spentNs_;
    }

    static bool stopRequested(const void* context)
    {
        const auto* watch = static_cast<const ReadWatch*>(context);
        return (watch->stop_ && watch->stop_->requested()) || (watch->inForce_ && watch->inForce_->requested());
    }

    static constexpr qint64 kJumpNs = 30'000'000;

    const std::optional<PictureDecoder::Stop> stop_;
    const PictureDecoder::Stop* const inForce_;
    const qint64 startNs_;
    qint64 boundNs_ = std::numeric_limits<qint64>::max();
    QElapsedTimer wallClock_;
    qint64 lastAskedWallNs_ = 0;
    qint64 lastNs_ = 0;
    qint64 forgivenNs_ = 0;
    qint64 spentNs_ = 0;
    PictureDecoder::Outcome ended_ = PictureDecoder::Outcome::Read;
    bool overran_ = false;
};

// The file's bytes, handed to a Qt reader a piece at a time, each once the read may go on; once
// it may not, the reader is told the device cannot be read, and every later attempt is told the
// same. Qt's readers of the formats read here (all but JPEG) take what they ask for.
//
// Not a QBuffer: a reader may take a QBuffer's bytes whole, past any device.
class BoundedRead : public QIODevice {
public:
    BoundedRead(const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop, qint64 work)
        : bytes_(bytes), watch_(stop)
    {
        boundByWork(work);
        // Unbuffered: every piece the reader asks for comes through readData, and is checked.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // The processor bound of the read from now on: earned by `work` units (see
    // PictureDecoder::processorBoundMsFor).
    void boundByWork(qint64 work) { watch_.setBoundNs(PictureDecoder::processorBoundMsFor(work) * 1'000'000); }

    ReadWatch& watch() { return watch_; }
    PictureDecoder::Outcome outcome() { return watch_.outcome(); }
    bool overran() const { return watch_.overran(); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 length = std::min(maxSize, qint64(bytes_.size()) - pos());
        if (!watch_.mayGoOn())
            return -1;
        if (length <= 0)
            return 0;
        std::memcpy(data, bytes_.constData() + pos(), size_t(length));
        return length;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    ReadWatch watch_;
};

// What a read that has ended with `image` gives: what ended it, where the read may not go on
// (what ended a read decides what it gives, never its pixels alone); unreadable where it gave no
// picture; the picture otherwise.
inline PictureDecoder::Pixels pixelsEnded(ReadWatch& watch, QImage image)
{
    PictureDecoder::Pixels pixels;
    pixels.outcome = watch.outcome();
    pixels.overran = watch.overran();
    if (pixels.outcome != PictureDecoder::Outcome::Read)
        return pixels;
    if (image.isNull()) {
        pixels.outcome = PictureDecoder::Outcome::Unreadable;
        return pixels;
    }
    pixels.image = std::move(image);
    return pixels;
}

// As QImage lays out its lines: each a whole number of 32-bit words.
inline qsizetype pixelBytesOf(const QSize& size, int bitsPerPixel)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    const qint64 bytesPerLine = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return qsizetype(bytesPerLine * size.height());
}

inline qint64 pixelsOf(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 ? qint64(size.width()) * size.height() : 0;
}

inline int bitsPerPixelOf(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
}

// Numbers read from a file that may be cut anywhere: each read says whether its bytes are there.
class FileBytes {
public:
    explicit FileBytes(const QByteArray& bytes) : bytes_(bytes) { }
    qsizetype size() const { return bytes_.size(); }
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= bytes_.size(); }
    uint u8(qint64 at) const { return has(at, 1) ? uchar(bytes_.at(at)) : 0; }
    uint be16(qint64 at) const { return u8(at) << 8 | u8(at + 1); }
    uint le16(qint64 at) const { return u8(at) | u8(at + 1) << 8; }
    quint32 be32(qint64 at) const { return quint32(be16(at)) << 16 | be16(at + 2); }
    quint32 le32(qint64 at) const { return le16(at) | quint32(le16(at + 2)) << 16; }
    bool startsWith(const char* text, qsizetype length) const
    {
        return has(0, length) && std::memcmp(bytes_.constData(), text, size_t(length)) == 0;
    }
    QByteArray mid(qint64 at, qint64 count) const { return bytes_.mid(at, count); }
    const QByteArray& bytes() const { return bytes_; }
    // Where the next byte `value` is from `at` on, or the file's size.
    qint64 next(uchar value, qint64 at) const
    {
        if (at >= bytes_.size())
            return bytes_.size();
        const void* found = std::memchr(bytes_.constData() + at, value, size_t(bytes_.size() - at));
        return found ? qint64(static_cast<const char*>(found) - bytes_.constData()) : bytes_.size();
    }

private:
    const QByteArray& bytes_;
};

inline qsizetype decodeLimitBytes()
{
    return qsizetype(MemoryBudgets::decodeLimitMiB.get()) * 1024 * 1024;
}

// Whether `at` is smaller than `decoded` on one side at least and no larger on either: a size a
// read in bands can be made at (a read in bands gives only results smaller than its decode).
inline bool smallerWithin(const QSize& at, const QSize& decoded)
{
    return at != decoded && at.width() <= decoded.width() && at.height() <= decoded.height();
}

// picturedecoder.cpp: the layout of a file of any format read here, by its first bytes; null, or
// one that is not valid, for any other file.
std::shared_ptr<Layout> layoutOf(const QByteArray& bytes);

// Each format's layout, made by its file; one that is not valid where its headers cannot be
// followed. An icon holding a PNG has the PNG's, read from where the icon holds it.
std::shared_ptr<Layout> jpegLayout(const FileBytes& file);
std::shared_ptr<Layout> pngLayout(const FileBytes& file, qint64 heldAt = -1, qint64 heldLength = 0);
std::shared_ptr<Layout> gifLayout(const FileBytes& file);
std::shared_ptr<Layout> bmpLayout(const FileBytes& file);
std::shared_ptr<Layout> icoLayout(const FileBytes& file);

// pngread.cpp: a PNG without its text chunks, which the program never shows.
QByteArray pngWithoutTexts(const QByteArray& png);

} // namespace DecoderParts
