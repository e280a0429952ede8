#include "decoderparts.h"

#include "areascaler.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace DecoderParts {

namespace {

// The most pixels two bytes of a bitmap compressed by runs give: a run of one colour.
constexpr qint64 kPixelsARun = 255;

// A bitmap's layout: its info header, and, compressed by runs that each stay within their row,
// where its runs begin and the bits of a pixel (4 or 8): read smaller, its rows are walked a band
// at a time (see BitmapRuns). Its form is its reader's (see withReaderForm).
struct BmpLayout final : Layout {
    bool runsInBands = false;
    qint64 runsAt = 0;
    int runBits = 0;

    qsizetype bytesAt(const QSize& at) const override;
    bool readsInBands(const QSize& at) const override { return runsInBands && smallerWithin(at, decoded); }
    std::shared_ptr<const Layout> withReaderForm(QImage::Format readerFormat) const override;

protected:
    const char* readerFormat() const override { return "bmp"; }
    std::optional<PictureDecoder::Pixels> readOwn(
        const QByteArray& source, const QSize& at, ReadWatch& watch) const override;
    bool readWhole(
        QImageReader& reader, const QByteArray& source, ReadWatch& watch, QImage* image) const override;
};

// ---- Bitmaps compressed by runs, read smaller a band of rows at a time
//
// Qt's reader decodes a bitmap of runs whole, into a picture of its own size: an honest 16,000 x
// 16,000 one of 2 MB takes 256 MB there. Read smaller than its own size, a bitmap whose runs each
// stay within their row is walked here as Qt's reader walks it, from its bottom row up, and given
// to the scaling a band of rows at a time, bottom first; the result is turned the right way up
// after. Area averaging gives the same pixels either way up, so they are those of the picture read
// whole and brought to the size. In Qt's reader, a run past its row's end goes on into the rows
// below it (already given here), except on the bottom row, where it is cut; such a file, and one
// that ends inside a run (where that reader fails or its pixels are undefined), is read whole.
class BitmapRuns {
public:
    enum class Walk { Going, Ended, Whole, Stopped };

    BitmapRuns(const QByteArray& bytes, qint64 at, const QSize& size, int bits)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()), at_(at),
          width_(size.width()), height_(size.height()), bits_(bits)
    {
    }

    // Walks on until it reaches row `limit` (from the bottom) or its runs end. Where `band` is
    // given, the pixels of rows `top` up to `limit` are written in it, row `y` at `y - top` (the
    // band's rows `width` bytes at least, cleared). `watch`, when given, is asked every 4096 runs.
    Walk walkTo(int limit, uchar* band, qsizetype bytesPerLine, int top, ReadWatch* watch)
    {
        if (walk_ != Walk::Going)
            return walk_;
        uint steps = 0;
        while (y_ < height_ && y_ < limit) {
            if (watch && ++steps % 4096 == 0 && !watch->mayGoOn())
                return walk_ = Walk::Stopped;
            uchar* row = band && y_ >= top ? band + qsizetype(y_ - top) * bytesPerLine : nullptr;
            uint count = 0;
            if (!next(count))
                return walk_ = Walk::Ended;
            if (count != 0) {
                // A run of one value (one byte, or two pixels alternating at 4 bits).
                const int pixels = withinRow(count);
                uint value = 0;
                if (pixels < 0 || !next(value))
                    return walk_ = Walk::Whole;
                if (row)
                    put(row + x_, pixels, [value](int) { return value; });
                x_ += pixels;
                continue;
            }
            uint escape = 0;
            if (!next(escape) || escape == 1)
                return walk_ = Walk::Ended;
            if (escape == 0) {
                // The row's end.
                x_ = 0;
                ++y_;
            } else if (escape == 2) {
                // A jump right and up; where the file ends inside it, nothing more is written.
                uint right = 0;
                uint up = 0;
                if (!next(right) || !next(up))
                    return walk_ = Walk::Ended;
                x_ = std::min(x_ + int(right), width_ - 1);
                y_ = std::min(y_ + int(up), height_ - 1);
            } else {
                // A stretch of pixels given as they are, its bytes padded to an even count (as
                // Qt's reader counts them, from the pixels it keeps of the stretch).
                const int pixels = withinRow(escape);
                const qint64 bytes = bits_ == 8 ? pixels : (pixels + 1) / 2;
                if (pixels < 0 || at_ + bytes > size_)
                    return walk_ = Walk::Whole;
                const uchar* from = data_ + at_;
                if (row)
                    put(row + x_, pixels, [from](int i) { return uint(from[i]); });
                at_ += bytes;
                if (bits_ == 8 ? (pixels & 1) != 0 : (((pixels & 3) + 1) & 2) == 2)
                    ++at_;
                x_ += pixels;
            }
        }
        if (y_ >= height_)
            walk_ = Walk::Ended;
        return walk_;
    }

private:
    bool next(uint& value)
    {
        if (at_ >= size_)
            return false;
        value = data_[at_++];
        return true;
    }

    // How many of `count` pixels from where the walk is are kept: on the bottom row, those up to
    // its end; on any other, all of them, or -1 where they pass its end.
    int withinRow(uint count) const
    {
        if (y_ == 0)
            return std::min(int(count), width_ - x_);
        return x_ + int(count) > width_ ? -1 : int(count);
    }

    // `pixels` pixels at `to`: at 8 bits, each the byte `byte(i)`; at 4 bits, pixel i the high
    // (even i) or low half of byte `byte(i / 2)`.
    template <typename Byte> void put(uchar* to, int pixels, const Byte& byte) const
    {
        if (bits_ == 8) {
            for (int i = 0; i < pixels; ++i)
                to[i] = uchar(byte(i));
        } else {
            for (int i = 0; i < pixels; ++i)
                to[i] = uchar((i & 1) ? byte(i / 2) & 0x0F : byte(i / 2) >> 4);
        }
    }

    const uchar* data_;
    qint64 size_;
    qint64 at_;
    int width_;
    int height_;
    int bits_;
    int x_ = 0;
    int y_ = 0;
    Walk walk_ = Walk::Going;
};

} // namespace

// A BMP's info header: its reader's own header gives the same size and form, read by the code
// that reads its pixels; this only makes sure it is a picture Qt's reader takes.
std::shared_ptr<Layout> bmpLayout(const FileBytes& file)
{
    const auto made = std::make_shared<BmpLayout>();
    BmpLayout& layout = *made;
    if (!file.startsWith("BM", 2) || !file.has(14, 4))
        return made;
    const quint32 infoSize = file.le32(14);
    qint64 width = 0;
    qint64 height = 0;
    if (infoSize == 12 && file.has(14, 12)) {
        width = file.le16(18);
        height = file.le16(20);
    } else if (infoSize >= 40 && file.has(14, 40)) {
        width = qint32(file.le32(18));
        height = qint32(file.le32(22));
    } else {
        return made;
    }
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width * height > qint64(16384) * 16384)
        return made;
    // Uncompressed, each row takes its pixels' bytes. Compressed by runs, each row ends with two
    // bytes at least, and each two bytes give at most a run of 255 pixels (a row's end or a jump
    // moves on with none): a file whose bytes can give less than an eighth of its pixels has the
    // rest made from nothing, however many of its rows end in it (2,280 bytes claiming 851,968 x
    // 200 had a picture of 170 MB cleared, read and scaled). An encoder's file gives every pixel,
    // or all but the wide areas of the first colour it leaves to the reader.
    const quint32 compression = infoSize >= 40 ? file.le32(30) : 0;
    const qint64 pixelBytes = file.size() - qint64(file.le32(10));
    const int bitsPerPixel = infoSize == 12 ? file.le16(24) : file.le16(28);
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const bool runs = compression == 1 || compression == 2;
    if ((runs && (pixelBytes < 2 * height || pixelBytes / 2 * kPixelsARun * 8 < width * height))
        || ((compression == 0 || compression == 3) && pixelBytes < rowBytes * height))
        layout.cut = true;
    layout.decoded = QSize(int(width), int(height));
    layout.valid = true;
    // Its colour table follows its info header (Qt's reader reads one of `colours` entries there),
    // and its runs begin where the file header says, or after the table where that is before it.
    // Qt's reader fails where the file ends within the table, or with it.
    if (runs && !layout.cut && (bitsPerPixel == 8 || bitsPerPixel == 4)) {
        const quint32 used = file.le32(46);
        const qint64 colours = used != 0 ? qint64(used) : qint64(1) << bitsPerPixel;
        const qint64 tableEnd = 14 + qint64(infoSize) + 4 * colours;
        if (colours <= 256 && tableEnd < file.size()) {
            layout.runsAt = std::max<qint64>(qint32(file.le32(10)), tableEnd);
            layout.runBits = bitsPerPixel;
            // A walk over its runs, writing nothing: as many steps as it has bytes at most.
            layout.runsInBands = BitmapRuns(file.bytes(), layout.runsAt, layout.decoded, bitsPerPixel)
                                     .walkTo(layout.decoded.height(), nullptr, 0, 0, nullptr)
                == BitmapRuns::Walk::Ended;
        }
    }
    return made;
}

namespace {

// What Qt's reader gives of a bitmap beyond its pixels: its form, colour table and density. Read
// by Qt's reader itself from a bitmap of one pixel with the file's headers and colour table, whose
// runs end at once. A null picture where Qt's reader fails on those (as it would on the file).
QImage bmpFormOf(const QByteArray& bmp, const BmpLayout& layout)
{
    QByteArray one = bmp.left(layout.runsAt);
    qToLittleEndian<quint32>(quint32(one.size()), one.data() + 10);
    qToLittleEndian<quint32>(1, one.data() + 18);
    qToLittleEndian<quint32>(1, one.data() + 22);
    one.append("\0\1", 2);
    QBuffer buffer(&one);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The pixels of the bitmap of runs `bmp` of `layout` at `at`, smaller than its own size, its rows
// walked a band at a time from the bottom up and brought into the result as they come, then
// turned the right way up; the stop and the processor bound of `watch` looked at between bands
// and every few thousand runs.
PictureDecoder::Pixels bmpPixelsInBands(
    const QByteArray& bmp, const BmpLayout& layout, const QSize& at, ReadWatch& watch)
{
    using Outcome = PictureDecoder::Outcome;
    const QImage form = bmpFormOf(bmp, layout);
    QImage band(
        layout.decoded.width(), AreaScaler::bandRowsOf(layout.decoded.width()), QImage::Format_Indexed8);
    if (form.isNull() || form.format() != QImage::Format_Indexed8 || band.isNull())
        return pixelsEnded(watch, QImage());
    band.setColorTable(form.colorTable());
    BitmapRuns runs(bmp, layout.runsAt, layout.decoded, layout.runBits);
    int next = 0;
    const AreaScaler::Rows source { layout.decoded, QImage::Format_Indexed8, form.hasAlphaChannel(),
        [&](int top, int count) -> QImage {
            count = std::min(count, band.height());
            if (top < next)
                return {};
            // Rows a jump passed over, or that its runs never reached, are the first colour, as
            // the picture read whole is cleared before its rows are read into it.
            std::memset(band.bits(), 0, size_t(band.sizeInBytes()));
            const BitmapRuns::Walk walk
                = runs.walkTo(top + count, band.bits(), band.bytesPerLine(), top, &watch);
            if (walk == BitmapRuns::Walk::Whole || walk == BitmapRuns::Walk::Stopped)
                return {};
            next = top + count;
            return band;
        } };
    QImage image = AreaScaler::scaled(source, at, [&watch] { return watch.mayGoOn(); });
    if (!image.isNull() && watch.outcome() == Outcome::Read) {
        image.mirror(false, true);
        AreaScaler::carryBeyondPixels(form, image);
    }
    return pixelsEnded(watch, std::move(image));
}

} // namespace

// Read in bands, the scaling and a band of its rows; read whole, its pixels, its scaling, and a
// row of the file that Qt's reader reads each row into first (16 to 32 bits a pixel, and 4).
qsizetype BmpLayout::bytesAt(const QSize& at) const
{
    if (readsInBands(at))
        return bandBytes(at);
    return wholeBytes(at) + pixelBytesOf(QSize(decoded.width(), 1), 32);
}

std::shared_ptr<const Layout> BmpLayout::withReaderForm(QImage::Format readerFormat) const
{
    auto formed = std::make_shared<BmpLayout>(*this);
    formed->format = readerFormat;
    return formed;
}

std::optional<PictureDecoder::Pixels> BmpLayout::readOwn(
    const QByteArray& source, const QSize& at, ReadWatch& watch) const
{
    if (!readsInBands(at))
        return std::nullopt;
    return bmpPixelsInBands(source, *this, at, watch);
}

// Qt's bitmap reader fills the picture it is given, row by row, and leaves the rows a file ends
// before as they were: given none, those rows would show whatever memory the picture took over,
// pixels of pictures read before among them. It is given one cleared, a megabyte at a time, looked
// at between: a picture of hundreds of megabytes takes a while, as its pages are first touched.
bool BmpLayout::readWhole(QImageReader& reader, const QByteArray&, ReadWatch& watch, QImage* image) const
{
    *image = QImage(decoded, format);
    uchar* bits = image->bits();
    const qsizetype total = image->sizeInBytes();
    for (qsizetype cleared = 0; bits && cleared < total && watch.mayGoOn(); cleared += 1 << 20)
        std::memset(bits + cleared, 0, size_t(std::min<qsizetype>(1 << 20, total - cleared)));
    if (watch.outcome() != PictureDecoder::Outcome::Read)
        return false;
    return reader.read(image);
}

} // namespace DecoderParts
