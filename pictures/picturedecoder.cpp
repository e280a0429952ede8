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

const char* readerFormatOf(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg:
        return "jpeg";
    case Kind::Png:
        return "png";
    case Kind::Gif:
        return "gif";
    case Kind::Bmp:
        return "bmp";
    case Kind::Ico:
        return "ico";
    case Kind::Unknown:
        break;
    }
    return "";
}

} // namespace

// The eighths of its size a JPEG of `size` decodes at to be read at `at`, as Qt's reader chooses
// them (the same arithmetic, so the same choice).
int jpegEighthsAt(const QSize& size, const QSize& at)
{
    if (at == size)
        return 8;
    const double factor = qMin(double(size.width()) / at.width(), double(size.height()) / at.height());
    return qBound(1, qCeil(8 / factor), 8);
}

QSize jpegDecodedAt(const QSize& size, int eighths)
{
    return QSize(
        int((qint64(size.width()) * eighths + 7) / 8), int((qint64(size.height()) * eighths + 7) / 8));
}

// What a file of `layout` read at `at` is decoded at: a JPEG at a number of eighths of its size,
// others whole.
QSize decodedSizeOf(const Layout& layout, const QSize& at)
{
    return layout.decodesSmaller ? jpegDecodedAt(layout.decoded, jpegEighthsAt(layout.decoded, at))
                                 : layout.decoded;
}

QImage::Format decodedFormatOf(const Layout& layout)
{
    return layout.format == QImage::Format_Invalid ? QImage::Format_ARGB32 : layout.format;
}

// What libpng holds while it gives a PNG's rows one by one beyond the row it gives: the row as
// read and the one before it (which rows are filtered against), at most 8 bytes a pixel each; the
// inflating state with its window of 32 KiB, the compressed bytes it reads ahead (8 KiB), its own
// structures and the file's palette.
qsizetype pngOwnBytes(const QSize& size)
{
    return 2 * pixelBytesOf(QSize(size.width(), 1), 64) + (96 << 10);
}

// What reading a GIF of `layout` at `at` holds: smaller than its screen, the result with its
// sums and a band of the screen's rows, beside them the frame's decode and a line of it;
// otherwise the screen whole (and its scaling to `at`); an interlaced frame's indices either way.
// Where Qt's reader may read it instead, or the screen is mostly background, what Qt's reader
// allocates if more: the screen whole, the copy of the frame's area it keeps for the next frame,
// and the scaling.
qsizetype gifDecodeBytes(const Layout& layout, const QSize& at)
{
    const QSize screen = layout.decoded;
    const QImage::Format format = decodedFormatOf(layout);
    const qsizetype scaling = screen != at ? AreaScaler::bytesFor(format, screen, at) : 0;
    const qsizetype indices = qsizetype(layout.interlacedArea) + 4 * qsizetype(layout.interlacedRows);
    qsizetype bytes = readsInBands(layout, at)
        ? scaling + pixelBytesOf(QSize(screen.width(), AreaScaler::bandRowsOf(screen.width())), 32)
            + GifScreen::ownBytes(layout.frame.width(), layout.interlacedArea, layout.interlacedRows)
        : pixelBytesOf(screen, 32) + scaling + indices;
    if (pixelsOf(screen) <= kGifWholePixels || gifCountedWhole(layout))
        bytes = std::max(bytes, layout.keptBytes + pixelBytesOf(screen, 32) + scaling);
    return bytes;
}

// What reading a file of `layout` at `at` allocates at most: what its decode keeps beside its
// pixels, its pixels as decoded, and, when that is not `at`, what bringing them to `at` by area
// averaging takes. A PNG read in bands holds one band of its rows as decoded, never the whole.
qsizetype decodeBytesOf(const Layout& layout, const QSize& at)
{
    if (layout.kind == Kind::Gif)
        return gifDecodeBytes(layout, at);
    const QSize decoded = decodedSizeOf(layout, at);
    const QImage::Format format = decodedFormatOf(layout);
    if (readsInBands(layout, at)) {
        const QSize band(decoded.width(), AreaScaler::bandRowsOf(decoded.width()));
        return AreaScaler::bytesFor(format, decoded, at) + pixelBytesOf(band, bitsPerPixelOf(format))
            + (layout.kind == Kind::Bmp ? 0 : pngOwnBytes(decoded));
    }
    qsizetype bytes = layout.keptBytes + pixelBytesOf(decoded, bitsPerPixelOf(format));
    // A PNG read whole (an icon's too) is read by Qt's reader, which hands libpng a pointer to
    // each row of the picture, and libpng holds its rows as read beside it (a picture of one row
    // a million pixels long, or of a million rows, takes as much again as its pixels).
    if (layout.kind == Kind::Png || (layout.kind == Kind::Ico && layout.embeddedAt >= 0))
        bytes += pngOwnBytes(decoded) + qsizetype(sizeof(void*)) * decoded.height();
    // Qt's bitmap reader reads each row of the file into a row of its own first (16 to 32 bits a
    // pixel, and 4), then into the picture.
    if (layout.kind == Kind::Bmp)
        bytes += pixelBytesOf(QSize(decoded.width(), 1), 32);
    if (decoded != at)
        bytes += AreaScaler::bytesFor(format, decoded, at);
    return bytes;
}

// The work a read of a file of `layout` (any kind but a JPEG, see jpegBoundNs) at `at` does, in
// units of about one pixel of a baseline JPEG decoded, as far as it is known before the read:
// every pixel decoded as its bytes, every pixel given, and the file's bytes, which its deflate or
// other decoding goes through.
qint64 workOf(const Layout& layout, const QSize& at, qsizetype fileBytes)
{
    // A GIF's frame is decoded as far as its rows lie on the screen, each of its codes giving at
    // most 4096 pixels, and a code taking at least 3 bits: no more than its bytes give.
    if (layout.kind == Kind::Gif)
        return 4 * qint64(fileBytes) + pixelsOf(at) + 4 * pixelsOf(layout.decoded) + layout.keptBytes
            + std::min(
                qint64(layout.frame.width()) * std::min(layout.frame.height(), layout.decoded.height()),
                4096 * (8 * qint64(fileBytes) / 3 + 1));
    return 4 * qint64(fileBytes) + pixelsOf(at)
        + pixelsOf(layout.decoded) * std::max(1, bitsPerPixelOf(layout.format) / 8) + layout.keptBytes;
}

// A file too short for its picture is decoded from nothing past its bytes, with no check between
// (a bitmap's reader about 6 ns a pixel), so that a decode of this many pixels at most ends within
// a fifth of a second or so, and a stop with it. A GIF is decoded here, looked at between its
// lines, but the screen its bytes leave is still drawn and brought to size from nothing, which
// they do not earn: a quarter of that. (A JPEG is read by libjpeg here, which is looked at
// between its rows however few its bytes.)
constexpr qint64 kCutDecodedPixels = 32 << 20;

// Whether a read at `at` fits: what its decode allocates within the memory a read may take, and
// a file too short for its picture decoded small enough. A picture decoded whole (a JPEG: at the
// eighths of its size it decodes at) and brought smaller holds its scaling beside what it
// decoded: where what it decodes fits, the scaling comes on top of the bound (the result is
// smaller than what it is made from, and its sums and a band of rows take up to 4 MiB), so that a
// picture that reads at its own size reads at every smaller size too; the reading budget counts
// the whole of it. Brought larger on either side (a GIF whose reader's header names more than the
// screen it decodes), the result may be far larger than what it is made from: that is held to
// the bound whole.
bool fitsAt(const Layout& layout, const QSize& at)
{
    const qint64 cutPixels = layout.kind == Kind::Gif ? kCutDecodedPixels / 4 : kCutDecodedPixels;
    const QSize decoded = decodedSizeOf(layout, at);
    if (layout.cut && pixelsOf(decoded) > cutPixels)
        return false;
    const qsizetype bytes = decodeBytesOf(layout, at);
    if (bytes <= decodeLimitBytes())
        return true;
    const qsizetype decodedBytes = layout.keptBytes + pixelBytesOf(decoded, bitsPerPixelOf(decodedFormatOf(layout)));
    return decoded != at && at.width() <= decoded.width() && at.height() <= decoded.height()
        && decodedBytes <= decodeLimitBytes();
}

// The largest size no larger than `wanted` and of its shape whose read fits. Sizes are tried from
// the largest down: what a JPEG allocates falls at each eighth it decodes at, and rises again
// where a size needs a scaling after it.
QSize largestFitting(const Layout& layout, const QSize& wanted)
{
    if (fitsAt(layout, wanted))
        return wanted;
    // Nothing smaller than its smallest decode, with no scaling after it, can fit; a file read in
    // bands holds no decode of the whole.
    const QSize smallest = layout.decodesSmaller ? jpegDecodedAt(layout.decoded, 1) : layout.decoded;
    if (!readsInBands(layout, QSize(1, 1)) && !fitsAt(layout, smallest))
        return {};
    const bool wide = wanted.width() >= wanted.height();
    const int longSide = wide ? wanted.width() : wanted.height();
    const int shortSide = wide ? wanted.height() : wanted.width();
    for (int side = longSide - 1; side >= 1; --side) {
        const int other = std::max(1, int(qRound64(double(side) * shortSide / longSide)));
        const QSize size = wide ? QSize(side, other) : QSize(other, side);
        if (fitsAt(layout, size))
            return size;
    }
    return {};
}

Layout layoutOf(const QByteArray& bytes)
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
        return icoLayout(file, bytes);
    return {};
}

} // namespace DecoderParts

using namespace DecoderParts;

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

PictureDecoder::Header PictureDecoder::examine(const QByteArray& bytes)
{
    Header header;
    if (bytes.isEmpty())
        return header;
    auto layout = std::make_shared<Layout>(layoutOf(bytes));
    if (!layout->valid)
        return header;
    layout->fileBytes = bytes.size();
    header.outcome = Outcome::Read;
    // A GIF's size is what its reader's header names, as header() gives it.
    header.size = layout->kind == Kind::Gif ? layout->named : layout->decoded;
    header.format = decodedFormatOf(*layout);
    const QPixelFormat pixelLayout = QImage::toPixelFormat(header.format);
    header.alpha = pixelLayout.alphaUsage() == QPixelFormat::UsesAlpha
        || pixelLayout.colorModel() == QPixelFormat::Indexed;
    header.pixelBytes = pixelBytesOf(header.size, pixelLayout.bitsPerPixel());
    header.decodeBytes = std::max(header.pixelBytes, decodeBytesOf(*layout, header.size));
    header.coefficientBytes = layout->coefficientBytes;
    header.layout = std::move(layout);
    return header;
}

PictureDecoder::Header PictureDecoder::header(const QByteArray& bytes) const
{
    return header(bytes, examine(bytes));
}

PictureDecoder::Header PictureDecoder::header(const QByteArray& bytes, const Header& examined) const
{
    Header header;
    if (examined.outcome != Outcome::Read || !examined.layout)
        return header;
    const Layout& layout = *examined.layout;
    // An icon holding a PNG has that PNG's header, whatever size its directory says.
    if (layout.embeddedAt >= 0) {
        header = this->header(bytes.mid(layout.embeddedAt, layout.embeddedLength));
        if (header.outcome == Outcome::Read) {
            header.decodeBytes = decodeBytesOf(layout, header.size);
            header.layout = examined.layout;
        }
        return header;
    }
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    if (layout.kind == Kind::Jpeg) {
        // libjpeg reads its markers up to its first scan, as it does before its pixels.
        ReadWatch watch(stop_);
        watch.setBoundNs(processorBoundMsFor(4 * qint64(bytes.size())) * 1'000'000);
        if (jpegHeaderReads(bytes, layout, watch, &header.outcome)) {
            size = layout.decoded;
            format = layout.format;
        }
        header.overran = watch.overran();
    } else {
        BoundedRead device(layout.kind == Kind::Png ? pngWithoutTexts(bytes) : bytes, stop_, 4 * qint64(bytes.size()));
        QImageReader reader(&device, readerFormatOf(layout.kind));
        reader.setAutoDetectImageFormat(false);
        size = reader.size();
        format = reader.imageFormat();
        header.outcome = device.outcome();
        header.overran = device.overran();
    }
    if (header.outcome != Outcome::Read)
        return header;
    // An icon's directory may lie about its picture: its size is the picture's own.
    if (layout.kind == Kind::Ico) {
        size = layout.decoded;
        format = layout.format;
    }
    // What the reader's header gives is what was counted, or the file is not what it seems.
    if (!size.isValid() || size.isEmpty()
        || ((layout.kind == Kind::Jpeg || layout.kind == Kind::Png || layout.kind == Kind::Bmp)
            && size != layout.decoded)) {
        header.outcome = Outcome::Unreadable;
        return header;
    }
    if (format == QImage::Format_Invalid)
        format = QImage::Format_ARGB32;
    // A bitmap's form is its reader's, read by the same code as its pixels: counted as it is.
    std::shared_ptr<const Layout> counted = examined.layout;
    if (layout.kind == Kind::Bmp) {
        auto withForm = std::make_shared<Layout>(layout);
        withForm->format = format;
        counted = std::move(withForm);
    }
    const QPixelFormat pixelLayout = QImage::toPixelFormat(format);
    header.size = size;
    header.format = format;
    // A colour table may carry transparency too.
    header.alpha = pixelLayout.alphaUsage() == QPixelFormat::UsesAlpha
        || pixelLayout.colorModel() == QPixelFormat::Indexed;
    header.pixelBytes = pixelBytesOf(size, pixelLayout.bitsPerPixel());
    header.decodeBytes = std::max(header.pixelBytes, decodeBytesOf(*counted, size));
    header.coefficientBytes = counted->coefficientBytes;
    header.layout = std::move(counted);
    return header;
}

PictureDecoder::Pixels PictureDecoder::read(const QByteArray& bytes, const QSize& size) const
{
    return read(examine(bytes), bytes, size);
}

PictureDecoder::Pixels PictureDecoder::read(const Header& header, const QByteArray& bytes, const QSize& size) const
{
    Pixels pixels;
    if (bytes.isEmpty() || !header.layout || !header.layout->valid)
        return pixels;
    // Taken as the header counted it; a bitmap's form is its reader's, as it reads.
    const Layout* layout = header.layout.get();
    if (layout->kind == Kind::Jpeg)
        return jpegPixels(*layout, bytes, size.isValid() && !size.isEmpty() ? size : layout->decoded, stop_);
    std::optional<Layout> bitmap;
    // An icon's PNG is read as Qt's icon reader reads it: whole, as the PNG it is.
    const Kind readAs = layout->embeddedAt >= 0 ? Kind::Png : layout->kind;
    QByteArray source = layout->embeddedAt >= 0 ? bytes.mid(layout->embeddedAt, layout->embeddedLength) : bytes;
    if (readAs == Kind::Png)
        source = pngWithoutTexts(source);
    BoundedRead device(source, stop_, 4 * qint64(source.size()));
    QImageReader reader(&device, readerFormatOf(readAs));
    reader.setAutoDetectImageFormat(false);
    QSize own = reader.size();
    if (layout->kind == Kind::Bmp) {
        bitmap = *layout;
        bitmap->format = reader.imageFormat();
        layout = &*bitmap;
    }
    if (layout->kind == Kind::Ico)
        own = layout->decoded;
    pixels.outcome = device.outcome();
    if (pixels.outcome != Outcome::Read)
        return pixels;
    pixels.outcome = Outcome::Unreadable;
    if (!own.isValid() || own.isEmpty() || (layout->kind != Kind::Gif && own != layout->decoded))
        return pixels;
    const QSize at = size.isValid() && !size.isEmpty() ? size : own;

    // Refused before anything is decoded when its decode would pass the memory a read may take,
    // or, for a file too short for its picture, the decode it makes past its bytes.
    if (!fitsAt(*layout, at)) {
        const QSize smaller = largestFitting(*layout, at);
        if (smaller.isValid() && !smaller.isEmpty()) {
            pixels.outcome = Outcome::Refused;
            pixels.smaller = smaller;
        }
        return pixels;
    }
    device.boundByWork(workOf(*layout, at, source.size()));
    if (layout->kind == Kind::Gif) {
        if (std::optional<Pixels> gif = gifPixels(source, *layout, at, device.watch()))
            return *gif;
    }
    if (readAs == Kind::Png && readsInBands(*layout, at))
        return pngPixelsInBands(source, *layout, at, device.watch());
    if (layout->kind == Kind::Bmp && readsInBands(*layout, at))
        return bmpPixelsInBands(source, *layout, at, device.watch());

    // Read whole, and brought to the size here, by area averaging a band of rows at a time, on
    // this thread: the stop and the bound are seen between bands, and its colours and
    // transparency are the average of what it covers.
    // Qt's bitmap reader fills the picture it is given, row by row, and leaves the rows a file
    // ends before as they were: given none, those rows would show whatever memory the picture
    // took over, pixels of pictures read before among them. They are given cleared.
    QImage image;
    if (layout->kind == Kind::Bmp) {
        image = QImage(own, layout->format);
        // Cleared a megabyte at a time, looked at between: a picture of hundreds of megabytes takes
        // a while, as its pages are first touched.
        uchar* bits = image.bits();
        const qsizetype total = image.sizeInBytes();
        for (qsizetype cleared = 0; bits && cleared < total && device.watch().mayGoOn(); cleared += 1 << 20)
            std::memset(bits + cleared, 0, size_t(std::min<qsizetype>(1 << 20, total - cleared)));
        pixels.outcome = device.outcome();
        if (pixels.outcome != Outcome::Read) {
            pixels.overran = device.overran();
            return pixels;
        }
    }
    const bool whole = readAs == Kind::Png && layout->alphaFromColour
        ? pngReadWhole(source, *layout, device.watch(), &image)
        : reader.read(&image);
    if (!whole)
        image = QImage();
    if (device.outcome() == Outcome::Read && !image.isNull() && image.size() != at)
        image = AreaScaler::scaled(image, at, [&device] { return device.outcome() == Outcome::Read; });
    return pixelsEnded(device.watch(), std::move(image));
}

qsizetype PictureDecoder::decodeBytesAt(const Header& header, const QSize& size)
{
    if (header.outcome != Outcome::Read || !header.layout || !header.layout->valid)
        return 0;
    return decodeBytesOf(*header.layout, size.isValid() && !size.isEmpty() ? size : header.size);
}

QSize PictureDecoder::largestSizeWithin(const Header& header, const QSize& wanted)
{
    if (header.outcome != Outcome::Read || !header.layout || !header.layout->valid)
        return {};
    return largestFitting(*header.layout, wanted.isValid() && !wanted.isEmpty() ? wanted : header.size);
}
