#include "picturedecoder.h"

#include "areascaler.h"
#include "decoderparts.h"
#include "gifread.h"
#include "memorybudgets.h"

#include <QImageReader>
#include <QPixelFormat>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace DecoderParts {

thread_local const PictureDecoder::Stop* stopInForce = nullptr;

namespace {

// Qt's readers refuse a picture past a limit of their own, which is one for the whole process:
// set once, before any reading thread starts, as a backstop behind the count of each read. Qt
// counts every picture at 32 bits a pixel, so a grey picture that our count admits takes four
// times its bytes in Qt's: the backstop is four times the largest read our count admits.
[[maybe_unused]] const bool qtLimitSet = [] {
    QImageReader::setAllocationLimit(4 * MemoryBudgets::decodeLimitMiB.get());
    return true;
}();

} // namespace

std::shared_ptr<Layout> layoutOf(const QByteArray& bytes)
{
    const FileBytes file(bytes);
    if (file.u8(0) == 0xFF && file.u8(1) == 0xD8)
        return jpegLayout(file);
    if (file.startsWith("\x89PNG", 4))
        return pngLayout(file);
    if (file.startsWith("GIF8", 4))
        return gifLayout(file);
    if (file.startsWith("BM", 2))
        return bmpLayout(file);
    if (file.has(0, 4) && file.le16(0) == 0 && (file.le16(2) == 1 || file.le16(2) == 2))
        return icoLayout(file);
    return nullptr;
}

} // namespace DecoderParts

using namespace DecoderParts;

// ---- What the reads of every format share

QSize PictureDecoder::Layout::decodedAt(const QSize&) const
{
    return decoded;
}

QImage::Format PictureDecoder::Layout::decodedFormat() const
{
    return format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format;
}

qsizetype PictureDecoder::Layout::scalingBytes(const QSize& from, const QSize& at) const
{
    return from != at ? AreaScaler::bytesFor(decodedFormat(), from, at) : 0;
}

// What its decode keeps beside its pixels, its pixels as decoded, and, when that is not `at`, what
// bringing them to `at` by area averaging takes.
qsizetype PictureDecoder::Layout::wholeBytes(const QSize& at) const
{
    const QSize from = decodedAt(at);
    return keptBytes + pixelBytesOf(from, bitsPerPixelOf(decodedFormat())) + scalingBytes(from, at);
}

// Read in bands: the scaling, and one band of its rows as decoded, never the whole.
qsizetype PictureDecoder::Layout::bandBytes(const QSize& at) const
{
    const QSize from = decodedAt(at);
    const QSize band(from.width(), AreaScaler::bandRowsOf(from.width()));
    return scalingBytes(from, at) + pixelBytesOf(band, bitsPerPixelOf(decodedFormat()));
}

qsizetype PictureDecoder::Layout::bytesAt(const QSize& at) const
{
    return wholeBytes(at);
}

// A file too short for its picture is decoded from nothing past its bytes, with no check between
// (a bitmap's reader about 6 ns a pixel), so that a decode of this many pixels at most ends within
// a fifth of a second or so, and a stop with it. (A JPEG is read by libjpeg here, which is looked
// at between its rows however few its bytes.)
qint64 PictureDecoder::Layout::cutDecodedPixels() const
{
    return 32 << 20;
}

// Whether a read at `at` fits: what its decode allocates within the memory a read may take, and
// a file too short for its picture decoded small enough. A picture decoded whole (a JPEG: at the
// eighths of its size it decodes at) and brought smaller holds its scaling beside what it
// decoded: where what it decodes fits, the scaling comes on top of the bound (the result is
// smaller than what it is made from, and its sums and a band of rows take up to 4 MiB), so that a
// picture that reads at its own size reads at every smaller size too; the reading budget counts
// the whole of it. Brought larger on either side (a GIF whose reader's header names more than the
// screen it decodes), the result may be far larger than what it is made from: that is held to
// the bound whole.
bool PictureDecoder::Layout::fitsAt(const QSize& at) const
{
    const QSize from = decodedAt(at);
    if (cut && pixelsOf(from) > cutDecodedPixels())
        return false;
    if (bytesAt(at) <= decodeLimitBytes())
        return true;
    const qsizetype decodedBytes = keptBytes + pixelBytesOf(from, bitsPerPixelOf(decodedFormat()));
    return smallerWithin(at, from) && decodedBytes <= decodeLimitBytes();
}

// The largest size no larger than `wanted` and of its shape whose read fits. Sizes are tried from
// the largest down: what a JPEG allocates falls at each eighth it decodes at, and rises again
// where a size needs a scaling after it.
QSize PictureDecoder::Layout::largestFitting(const QSize& wanted) const
{
    if (fitsAt(wanted))
        return wanted;
    // Nothing smaller than its smallest decode, with no scaling after it, can fit; a file read in
    // bands holds no decode of the whole.
    if (!readsInBands(QSize(1, 1)) && !fitsAt(smallestDecode()))
        return {};
    const bool wide = wanted.width() >= wanted.height();
    const int longSide = wide ? wanted.width() : wanted.height();
    const int shortSide = wide ? wanted.height() : wanted.width();
    for (int side = longSide - 1; side >= 1; --side) {
        const int other = std::max(1, int(qRound64(double(side) * shortSide / longSide)));
        const QSize size = wide ? QSize(side, other) : QSize(other, side);
        if (fitsAt(size))
            return size;
    }
    return {};
}

std::optional<PictureDecoder::Pixels> PictureDecoder::Layout::refusedAt(const QSize& at) const
{
    if (fitsAt(at))
        return std::nullopt;
    Pixels pixels;
    const QSize smaller = largestFitting(at);
    if (smaller.isValid() && !smaller.isEmpty()) {
        pixels.outcome = Outcome::Refused;
        pixels.smaller = smaller;
    }
    return pixels;
}

// ---- The read through Qt's reader, which every format but a JPEG makes

PictureDecoder::Layout::ReaderHeader PictureDecoder::Layout::qtReaderHeader(
    const QByteArray& bytes, const std::optional<Stop>& stop) const
{
    ReaderHeader header;
    const QByteArray own = ownBytes(bytes);
    BoundedRead device(readerSource(own), stop, 4 * qint64(own.size()));
    QImageReader reader(&device, readerFormat());
    reader.setAutoDetectImageFormat(false);
    header.size = reader.size();
    header.format = reader.imageFormat();
    header.outcome = device.outcome();
    header.overran = device.overran();
    return header;
}

// What the reader's header gives is what was counted, or the file is not what it seems.
PictureDecoder::Layout::ReaderHeader PictureDecoder::Layout::readerHeader(
    const QByteArray& bytes, const std::optional<Stop>& stop) const
{
    ReaderHeader header = qtReaderHeader(bytes, stop);
    if (readerNamesDecode() && header.size != decoded)
        header.size = QSize();
    return header;
}

QSize PictureDecoder::Layout::ownSize(const QSize& readerSize) const
{
    return readerNamesDecode() && readerSize != decoded ? QSize() : readerSize;
}

// Every pixel decoded as its bytes, every pixel given, and the file's bytes, which its deflate or
// other decoding goes through.
qint64 PictureDecoder::Layout::workAt(const QSize& at, qsizetype sourceBytes) const
{
    return 4 * qint64(sourceBytes) + pixelsOf(at)
        + pixelsOf(decoded) * std::max(1, bitsPerPixelOf(format) / 8) + keptBytes;
}

bool PictureDecoder::Layout::readWhole(
    QImageReader& reader, const QByteArray&, ReadWatch&, QImage* image) const
{
    return reader.read(image);
}

PictureDecoder::Pixels PictureDecoder::Layout::read(
    const QByteArray& bytes, const QSize& size, const std::optional<Stop>& stop) const
{
    Pixels pixels;
    const QByteArray source = readerSource(ownBytes(bytes));
    BoundedRead device(source, stop, 4 * qint64(source.size()));
    QImageReader reader(&device, readerFormat());
    reader.setAutoDetectImageFormat(false);
    const QSize readerSize = reader.size();
    // Taken as its reader names its form, where that changes its count.
    const std::shared_ptr<const Layout> formed = withReaderForm(reader.imageFormat());
    const Layout& layout = formed ? *formed : *this;
    const QSize own = layout.ownSize(readerSize);
    pixels.outcome = device.outcome();
    if (pixels.outcome != Outcome::Read)
        return pixels;
    pixels.outcome = Outcome::Unreadable;
    if (!own.isValid() || own.isEmpty())
        return pixels;
    const QSize at = size.isValid() && !size.isEmpty() ? size : own;

    // Refused before anything is decoded when its decode would pass the memory a read may take,
    // or, for a file too short for its picture, the decode it makes past its bytes.
    if (std::optional<Pixels> refused = layout.refusedAt(at))
        return *refused;
    device.boundByWork(layout.workAt(at, source.size()));
    if (std::optional<Pixels> ownRead = layout.readOwn(source, at, device.watch()))
        return *ownRead;

    // Read whole, and brought to the size here, by area averaging a band of rows at a time, on
    // this thread: the stop and the bound are seen between bands, and its colours and
    // transparency are the average of what it covers.
    QImage image;
    if (!layout.readWhole(reader, source, device.watch(), &image))
        image = QImage();
    if (device.outcome() == Outcome::Read && !image.isNull() && image.size() != at)
        image = AreaScaler::scaled(image, at, [&device] { return device.outcome() == Outcome::Read; });
    return pixelsEnded(device.watch(), std::move(image));
}

PictureDecoder::StopInForce::StopInForce(Stop stop) : stop_(std::move(stop)), previous_(stopInForce)
{
    stopInForce = &stop_;
}

PictureDecoder::StopInForce::~StopInForce()
{
    stopInForce = previous_;
}

bool PictureDecoder::StopInForce::requested()
{
    return stopInForce != nullptr && stopInForce->requested();
}

PictureDecoder::PictureDecoder(Stop stop) : stop_(std::move(stop)) { }

qint64 PictureDecoder::processorBoundMsFor(qint64 work)
{
    const qint64 base = processorBoundMs.get();
    const qint64 per = std::max<qint64>(1, workPerProcessorBound.get());
    // A day at most, whatever the work claimed.
    return base
        + qint64(std::min(double(base) * double(std::max<qint64>(0, work)) / double(per), 86'400'000.0));
}

namespace {

// The header of pixels of `size` and `format` read by the file of `layout`, which counts them.
PictureDecoder::Header headerCounted(
    std::shared_ptr<const PictureDecoder::Layout> layout, const QSize& size, QImage::Format format)
{
    PictureDecoder::Header header;
    header.outcome = PictureDecoder::Outcome::Read;
    header.size = size;
    header.format = format;
    const QPixelFormat pixelLayout = QImage::toPixelFormat(format);
    // A colour table may carry transparency too.
    header.alpha = pixelLayout.alphaUsage() == QPixelFormat::UsesAlpha
        || pixelLayout.colorModel() == QPixelFormat::Indexed;
    header.pixelBytes = pixelBytesOf(size, pixelLayout.bitsPerPixel());
    header.decodeBytes = std::max(header.pixelBytes, layout->bytesAt(size));
    header.coefficientBytes = layout->coefficientBytes();
    header.layout = std::move(layout);
    return header;
}

} // namespace

PictureDecoder::Header PictureDecoder::examine(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    std::shared_ptr<Layout> layout = layoutOf(bytes);
    if (layout && layout->stopped) {
        Header stopped;
        stopped.outcome = Outcome::Stopped;
        return stopped;
    }
    if (!layout || !layout->valid)
        return {};
    layout->fileBytes = bytes.size();
    // Its size is what its reader's header names, as header() gives it.
    const QSize size = layout->named();
    const QImage::Format format = layout->decodedFormat();
    return headerCounted(std::move(layout), size, format);
}

// examine(), with this decoder's stop in force too: the walk of a file's markers is looked at.
PictureDecoder::Header PictureDecoder::examinedWithin(const QByteArray& bytes) const
{
    if (!stop_)
        return examine(bytes);
    const StopInForce scope(*stop_);
    return examine(bytes);
}

PictureDecoder::Header PictureDecoder::header(const QByteArray& bytes) const
{
    return header(bytes, examinedWithin(bytes));
}

PictureDecoder::Header PictureDecoder::header(const QByteArray& bytes, const Header& examined) const
{
    Header header;
    if (examined.outcome != Outcome::Read || !examined.layout) {
        if (examined.outcome == Outcome::Stopped)
            header.outcome = Outcome::Stopped;
        return header;
    }
    const Layout::ReaderHeader read = examined.layout->readerHeader(bytes, stop_);
    header.outcome = read.outcome;
    header.overran = read.overran;
    if (header.outcome != Outcome::Read)
        return header;
    if (!read.size.isValid() || read.size.isEmpty()) {
        header.outcome = Outcome::Unreadable;
        return header;
    }
    const QImage::Format format = read.format == QImage::Format_Invalid ? QImage::Format_ARGB32 : read.format;
    // Counted as its reader names its form, where that changes its count.
    std::shared_ptr<const Layout> counted = examined.layout->withReaderForm(format);
    if (!counted)
        counted = examined.layout;
    header = headerCounted(std::move(counted), read.size, format);
    header.overran = read.overran;
    return header;
}

PictureDecoder::Pixels PictureDecoder::read(const QByteArray& bytes, const QSize& size) const
{
    return read(examinedWithin(bytes), bytes, size);
}

// Taken as the header counted it, read as its format's file says.
PictureDecoder::Pixels PictureDecoder::read(const Header& header, const QByteArray& bytes, const QSize& size) const
{
    if (header.outcome == Outcome::Stopped) {
        Pixels stopped;
        stopped.outcome = Outcome::Stopped;
        return stopped;
    }
    if (bytes.isEmpty() || !header.layout || !header.layout->valid)
        return {};
    return header.layout->read(bytes, size, stop_);
}

qsizetype PictureDecoder::decodeBytesAt(const Header& header, const QSize& size)
{
    if (header.outcome != Outcome::Read || !header.layout || !header.layout->valid)
        return 0;
    return header.layout->bytesAt(size.isValid() && !size.isEmpty() ? size : header.size);
}

bool PictureDecoder::fitsAt(const Header& header, const QSize& size)
{
    if (header.outcome != Outcome::Read || !header.layout || !header.layout->valid)
        return false;
    return header.layout->fitsAt(size.isValid() && !size.isEmpty() ? size : header.size);
}

QSize PictureDecoder::largestSizeWithin(const Header& header, const QSize& wanted)
{
    if (header.outcome != Outcome::Read || !header.layout || !header.layout->valid)
        return {};
    return header.layout->largestFitting(wanted.isValid() && !wanted.isEmpty() ? wanted : header.size);
}
