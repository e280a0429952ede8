#pragma once

#include "memorybudgets.h"
#include "picturedecoder.h"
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
#include <optional>

// What the picture decoder's files share: picturedecoder.cpp (the entry point and the count of a
// read) and the files of the formats (jpegread.cpp, pngread.cpp, gifread.cpp, bmpread.cpp and
// icoread.cpp), each with its layout and its read (declared below). Internal to pictures/: no file
// outside it includes this.

namespace DecoderParts {
enum class Kind { Unknown, Jpeg, Png, Gif, Bmp, Ico };
} // namespace DecoderParts

// What a file's own headers say of the decode its reader makes, read here before the reader runs
// so that its memory and its work are known before anything is allocated. Parsed as the reader
// parses them, within the file's bytes; a file whose headers this cannot follow is not read.
struct PictureDecoder::Layout {
    DecoderParts::Kind kind = DecoderParts::Kind::Unknown;
    bool valid = false;
    // What its reader gives read whole, and in what form (invalid for a BMP: its reader's header
    // tells, read by the same code as its pixels).
    QSize decoded;
    QImage::Format format = QImage::Format_Invalid;
    // What its decode keeps beside its pixels whatever the size read: a progressive or multi-scan
    // JPEG's coefficients, a GIF's backing store.
    qsizetype keptBytes = 0;
    // A JPEG: its reader decodes at a number of eighths of its size, and its coefficient blocks.
    bool decodesSmaller = false;
    bool multiScan = false;
    qsizetype coefficientBytes = 0;
    qint64 blocks = 0;
    // The bytes of its scans' entropy-coded data, over the whole file: what earns its read's work.
    qint64 scanBytes = 0;
    // The file's size: what its reading may earn of processor time beyond its pixels.
    qint64 fileBytes = 0;
    // Its bytes are far too few for the picture its header claims (a GIF frame, a bitmap's runs):
    // its reader decodes the rest from nothing once it has them all,
    // asking for no byte more, so that no check or stop is seen until it ends. It reads only where
    // that decode is small (see kCutDecodedPixels).
    bool cut = false;
    // An icon holding a PNG: where the PNG lies in the file. Its layout is the PNG's.
    qint64 embeddedAt = -1;
    qint64 embeddedLength = 0;
    // A PNG (or an icon holding one) whose rows come in passes over the whole picture: only read
    // whole (see readsInBands).
    bool interlaced = false;
    // A PNG of colour of 16 bits a sample made transparent by one colour: Qt's reader gives it
    // 64-bit pixels with alpha, but libpng writes its rows at three samples a pixel, packed, so
    // that its pixels come out of place and the last quarter of every row is whatever its memory
    // held before. It is read by libpng directly, whole too, its transparent colour made alpha
    // (see pngReadWhole).
    bool alphaFromColour = false;
    // A bitmap compressed by runs whose runs each stay within their row, with where they begin and
    // the bits of a pixel (4 or 8): read smaller, its rows are walked a band at a time (see
    // BitmapRuns).
    bool runsInBands = false;
    qint64 runsAt = 0;
    int runBits = 0;
    // A GIF: the size Qt's reader's header names for it, which may not be the screen its decode
    // draws (see gifLayout): a read at its own size brings that screen to this size.
    QSize named;
    // A GIF: its first frame, and what an interlaced one keeps of the screen it covers while its
    // passes come (one byte a pixel, see GifScreen), in pixels and rows.
    QSize frame;
    qint64 frameArea = 0;
    qint64 interlacedArea = 0;
    int interlacedRows = 0;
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
        if ((stop_ && stop_->requested()) || (inForce_ && inForce_->requested())) {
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

private:
    // The thread's processor time since the read began. Asking for it is a system call, which a
    // read looked at between rows would make thousands of times: it is asked only once the wall
    // clock (read without one) has moved on by a millisecond, as the thread cannot have spent more.
    qint64 processorNsSpent()
    {
        const qint64 wallNs = wallClock_.nsecsElapsed();
        if (wallNs - lastAskedWallNs_ >= 1'000'000) {
            lastAskedWallNs_ = wallNs;
            spentNs_ = threadProcessorNs() - startNs_;
        }
        return spentNs_;
    }

    const std::optional<PictureDecoder::Stop> stop_;
    const PictureDecoder::Stop* const inForce_;
    const qint64 startNs_;
    qint64 boundNs_ = std::numeric_limits<qint64>::max();
    QElapsedTimer wallClock_;
    qint64 lastAskedWallNs_ = 0;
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

// Whether a file of `layout` read at `at` is decoded a band of rows at a time, each brought into
// the result as it comes, never held whole: a PNG (an icon's too), a bitmap of runs that stay
// within their rows or a GIF, read smaller than its own size. An interlaced PNG gives its rows in
// seven passes over the whole picture, so it is read whole (an interlaced GIF keeps its frame's
// pixels as indices meanwhile, a quarter of its screen).
inline bool readsInBands(const Layout& layout, const QSize& at)
{
    const bool png = layout.kind == Kind::Png || (layout.kind == Kind::Ico && layout.embeddedAt >= 0);
    const bool runs = layout.kind == Kind::Bmp && layout.runsInBands;
    return ((png && !layout.interlaced) || runs || layout.kind == Kind::Gif) && at != layout.decoded
        && at.width() <= layout.decoded.width() && at.height() <= layout.decoded.height();
}

// A GIF whose screen has at most this many pixels, and whose codes are not decoded here as Qt's
// reader decodes them (see GifScreen::Start::Irregular), is read whole by Qt's reader, which looks at the
// stop and the bound only between pieces of 4 KiB of the file: this keeps its screen's clearing
// and filling within a few milliseconds. A larger one is no picture (unless it is counted whole).
constexpr qint64 kGifWholePixels = 1 << 20;

// Whether a GIF's read is counted as Qt's reader decodes it, whole, whatever size it is read at:
// where its first frame covers less than a quarter of its screen, most of what is read is the
// screen's background, which no byte of the file earns.
inline bool gifCountedWhole(const Layout& layout)
{
    return pixelsOf(layout.decoded) > 4 * layout.frameArea;
}

// picturedecoder.cpp: the layout of a file of any format read here, by its first bytes; one that
// is not valid for any other file.
Layout layoutOf(const QByteArray& bytes);
// The count of a read: the eighths of its size a JPEG decodes at, what a read at `at` allocates,
// whether it fits, and the largest size no larger than `wanted` that does.
int jpegEighthsAt(const QSize& size, const QSize& at);
QSize jpegDecodedAt(const QSize& size, int eighths);
qsizetype decodeBytesOf(const Layout& layout, const QSize& at);
bool fitsAt(const Layout& layout, const QSize& at);
QSize largestFitting(const Layout& layout, const QSize& wanted);

// jpegread.cpp
Layout jpegLayout(const FileBytes& file);
PictureDecoder::Pixels jpegPixels(const Layout& layout, const QByteArray& bytes, const QSize& at,
    const std::optional<PictureDecoder::Stop>& stop);
bool jpegHeaderReads(
    const QByteArray& bytes, const Layout& layout, ReadWatch& watch, PictureDecoder::Outcome* outcome);

// pngread.cpp
QByteArray pngWithoutTexts(const QByteArray& png);
Layout pngLayout(const FileBytes& file);
PictureDecoder::Pixels pngPixelsInBands(
    const QByteArray& png, const Layout& layout, const QSize& at, ReadWatch& watch);
bool pngReadWhole(const QByteArray& png, const Layout& layout, ReadWatch& watch, QImage* image);

// gifread.cpp
Layout gifLayout(const FileBytes& file);
std::optional<PictureDecoder::Pixels> gifPixels(
    const QByteArray& gif, const Layout& layout, const QSize& at, ReadWatch& watch);

// bmpread.cpp
Layout bmpLayout(const FileBytes& file);
PictureDecoder::Pixels bmpPixelsInBands(
    const QByteArray& bmp, const Layout& layout, const QSize& at, ReadWatch& watch);

// icoread.cpp
Layout icoLayout(const FileBytes& file, const QByteArray& bytes);

} // namespace DecoderParts
