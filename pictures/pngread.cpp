#include "decoderparts.h"

#include "areascaler.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace DecoderParts {

namespace {

// A PNG's layout: its header chunk and the chunks around its pixels. Read smaller than its own
// size it is decoded a band of rows at a time (see pngPixelsInBands), whole by Qt's reader.
struct PngLayout final : Layout {
    // Its rows come in seven passes over the whole picture: only read whole.
    bool interlaced = false;
    // Colour of 16 bits a sample made transparent by one colour: Qt's reader gives it 64-bit
    // pixels with alpha, but libpng writes its rows at three samples a pixel, packed, so that its
    // pixels come out of place and the last quarter of every row is whatever its memory held
    // before. It is read by libpng directly, whole too, its transparent colour made alpha (see
    // pngReadWhole).
    bool alphaFromColour = false;
    // Held by an icon: where it lies in the icon's file (-1 for a PNG file). Qt's icon reader
    // reads it as the PNG it is, at its own size whatever the icon's directory says.
    qint64 heldAt = -1;
    qint64 heldLength = 0;

    qsizetype bytesAt(const QSize& at) const override;
    bool readsInBands(const QSize& at) const override;

protected:
    const char* readerFormat() const override { return "png"; }
    QByteArray ownBytes(const QByteArray& bytes) const override;
    QByteArray readerSource(const QByteArray& own) const override { return pngWithoutTexts(own); }
    QSize ownSize(const QSize& readerSize) const override;
    std::optional<PictureDecoder::Pixels> readOwn(
        const QByteArray& source, const QSize& at, ReadWatch& watch) const override;
    bool readWhole(
        QImageReader& reader, const QByteArray& source, ReadWatch& watch, QImage* image) const override;
};

bool isPngText(const QByteArray& type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

} // namespace

// A PNG's bytes with its texts left out. The program shows no text of a picture, and libpng
// inflates each compressed one whole as it meets it (up to 8 MB, and about five times that taken
// while it is read and copied as Qt's text), before the header or after the pixels alike. Every
// other chunk is kept as it is, each with its own CRC, so that the file is as valid as it was.
QByteArray pngWithoutTexts(const QByteArray& png)
{
    const FileBytes file(png);
    QByteArray kept;
    qint64 handledTo = 0;
    for (qint64 at = 8; file.has(at, 8);) {
        const qint64 length = file.be32(at);
        if (length > 0x7FFFFFFF)
            break;
        const QByteArray type = file.mid(at + 4, 4);
        const qint64 next = at + 12 + length;
        if (isPngText(type)) {
            if (kept.isEmpty())
                kept.reserve(png.size());
            kept.append(png.constData() + handledTo, at - handledTo);
            handledTo = std::min<qint64>(next, png.size());
        }
        if (type == "IEND")
            break;
        at = next;
    }
    if (handledTo == 0)
        return png;
    kept.append(png.constData() + handledTo, png.size() - handledTo);
    return kept;
}

// A PNG's header chunk and the chunks around its pixels: its size and the form Qt reads it in.
// Its texts are never read (see pngWithoutTexts): they take nothing.
std::shared_ptr<Layout> pngLayout(const FileBytes& file, qint64 heldAt, qint64 heldLength)
{
    const auto made = std::make_shared<PngLayout>();
    PngLayout& layout = *made;
    layout.heldAt = heldAt;
    layout.heldLength = heldLength;
    if (!file.startsWith("\x89PNG\r\n\x1A\n", 8) || file.be32(8) != 13 || file.mid(12, 4) != "IHDR"
        || !file.has(8, 8 + 13 + 4))
        return made;
    const quint32 width = file.be32(16);
    const quint32 height = file.be32(20);
    const uint depth = file.u8(24);
    const uint colour = file.u8(25);
    // libpng reads no more than a million pixels a side.
    if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000)
        return made;
    // Its palette and transparency as libpng takes them: only before its pixels (a palette after
    // them is an error, a transparency there is let go), a transparency only of the length its
    // colour type gives it and with its check right (libpng drops an ancillary chunk whose check
    // is wrong); a picture with alpha of its own has alpha whatever its transparency chunk says.
    bool palette = false;
    bool transparency = false;
    for (qint64 at = 8; file.has(at, 8);) {
        const qint64 length = file.be32(at);
        const QByteArray type = file.mid(at + 4, 4);
        if (length > 0x7FFFFFFF || type == "IDAT" || type == "IEND")
            break;
        if (type == "PLTE") {
            palette = true;
        } else if (type == "tRNS" && file.has(at, 12 + length)) {
            const bool lengthTaken = colour == 0 ? length == 2 : colour == 2 ? length == 6 : true;
            const uLong check = crc32(
                0, reinterpret_cast<const Bytef*>(file.bytes().constData() + at + 4), uInt(4 + length));
            transparency = transparency || (lengthTaken && check == file.be32(at + 8 + length));
        }
        at += 12 + length;
    }
    // The form Qt's PNG reader allocates, as it chooses it from the header.
    QImage::Format format;
    const bool alpha = (colour & 4) != 0 || transparency;
    if (colour == 0) {
        if (depth == 1)
            format = QImage::Format_Mono;
        else if (depth == 16)
            format = transparency ? QImage::Format_RGBA64 : QImage::Format_Grayscale16;
        else if (depth == 8 && !transparency)
            format = QImage::Format_Grayscale8;
        else
            format = QImage::Format_Indexed8;
    } else if (colour == 3 && palette) {
        format = depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
    } else if (depth == 16) {
        format = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    } else {
        format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
    layout.decoded
        = QSize(int(std::min<quint32>(width, 0x7FFFFFFF)), int(std::min<quint32>(height, 0x7FFFFFFF)));
    layout.format = format;
    layout.interlaced = file.u8(28) != 0;
    layout.alphaFromColour = colour == 2 && depth == 16 && transparency;
    layout.valid = true;
    return made;
}

// ---- PNG read smaller, a band of rows at a time, by libpng directly
//
// Qt's reader decodes a PNG whole before anything can bring it smaller: a file of a few hundred
// kilobytes of zeros claiming 12,900 x 12,900 grey pixels of 16 bits takes 330 MB so. Read smaller
// than its own size, a PNG is decoded here by libpng (the library Qt's reader uses) a band of
// rows at a time, each brought into the result by area averaging as it comes: the read holds the
// result, its sums and a band. Its rows are made as Qt's reader makes them (the same transforms
// for each kind of PNG, the same form, colour table and colour space, the palette indices it
// clears), so that the result is what reading it whole and bringing it smaller gives.
//
// libpng ends a read for an error by a jump back to where it began: the functions that call it
// set that jump themselves and hold no object with a destructor.

namespace {

struct PngSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    ReadWatch* watch = nullptr;
    // Reading what follows the pixels.
    bool atTheEnd = false;
    // The passes its rows come in: seven for an interlaced file, one otherwise.
    int passes = 1;
};

// The file's bytes as libpng asks for them, each piece once the read may go on. A file cut short
// is an error, as Qt's reader makes it; but, as there, one that lacks some of its last four bytes
// after its pixels (the end chunk's check) is given them.
void pngBytesRead(png_structp png, png_bytep data, size_t length)
{
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    if (!session->watch->mayGoOn())
        png_error(png, "read ended");
    if (session->atTheEnd && length == 4 && session->bytes->size() - session->at < 4) {
        const png_byte endCheck[4] = { 0xAE, 0x42, 0x60, 0x82 };
        std::memcpy(data, endCheck, 4);
        session->at = session->bytes->size();
        return;
    }
    if (qsizetype(length) > session->bytes->size() - session->at)
        png_error(png, "Read Error");
    std::memcpy(data, session->bytes->constData() + session->at, length);
    session->at += qsizetype(length);
}

// An error ends the read (a jump back to where it began); warnings, as with Qt's reader, do not.
[[noreturn]] void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) { }

// Owns a session: libpng's memory goes with it, whatever ended the read.
class PngRead {
public:
    PngRead(const QByteArray& bytes, ReadWatch& watch)
    {
        session_.bytes = &bytes;
        session_.watch = &watch;
        session_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngQuiet);
        if (session_.png)
            session_.info = png_create_info_struct(session_.png);
    }
    ~PngRead()
    {
        if (session_.png)
            png_destroy_read_struct(&session_.png, session_.info ? &session_.info : nullptr, nullptr);
    }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    PngSession& session() { return session_; }

private:
    PngSession session_;
};

// The file's chunks up to its pixels read, and the transforms set that give its rows in `format`,
// as Qt's reader sets them for a PNG of its kind; true when libpng's rows are then no longer than
// `bytesPerLine`.
bool pngStarted(PngSession& session, QImage::Format format, qsizetype bytesPerLine)
{
    png_structp png = session.png;
    png_infop info = session.info;
    if (!png || !info)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    // As Qt's reader: files whose deflate streams claim a smaller window than they use still read.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_set_read_fn(png, &session, pngBytesRead);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    QImage::Format made = QImage::Format_Invalid;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (colour == PNG_COLOR_TYPE_GRAY) {
        if (depth == 1) {
            // Qt's colour table gives 0 white and 1 black.
            png_set_invert_mono(png);
            made = QImage::Format_Mono;
        } else if (depth == 16 && !transparency) {
            made = QImage::Format_Grayscale16;
        } else if (depth == 16) {
            png_set_expand(png);
            png_set_gray_to_rgb(png);
            made = QImage::Format_RGBA64;
        } else if (depth == 8 && !transparency) {
            made = QImage::Format_Grayscale8;
        } else {
            // Its levels are the indices of a grey colour table.
            if (depth < 8)
                png_set_packing(png);
            made = QImage::Format_Indexed8;
        }
        if (depth == 16 && little)
            png_set_swap(png);
    } else if (colour == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &paletteSize)
        && paletteSize <= 256) {
        if (depth != 1)
            png_set_packing(png);
        made = depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
    } else if (depth == 16 && colour != PNG_COLOR_TYPE_PALETTE) {
        made = QImage::Format_RGBA64;
        if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparency) {
            png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
            made = QImage::Format_RGBX64;
        } else if (!(colour & PNG_COLOR_MASK_ALPHA)) {
            // Qt's reader stops here, with rows of three samples a pixel written where it holds
            // four: the colour made transparent becomes the alpha they lack.
            png_set_tRNS_to_alpha(png);
        }
        if (!(colour & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        if (little)
            png_set_swap(png);
    } else {
        png_set_expand(png);
        if (colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        made = QImage::Format_ARGB32;
        if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparency) {
            png_set_filler(png, 0xff, little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
            made = QImage::Format_RGB32;
        }
        // Qt's 32-bit pixels: B, G, R, A in memory on little-endian processors, A, R, G, B on others.
        if (little)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
    }
    session.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return made == format && qsizetype(png_get_rowbytes(png, info)) <= bytesPerLine;
}

// The next `count` rows into `rows`; false for a file that ends or errs before them, or a read
// that may not go on.
bool pngRowsRead(PngSession& session, uchar* const* rows, int count)
{
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_read_row(session.png, rows[i], nullptr);
    return true;
}

// What follows the pixels read, to the file's end, as Qt's reader reads it: a file cut before its
// end gives no picture there either.
bool pngEndRead(PngSession& session)
{
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    session.atTheEnd = true;
    png_read_end(session.png, nullptr);
    return true;
}

void pngChunkAppended(QByteArray& png, const char* type, const QByteArray& data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    const auto bigEndian = [](quint32 value) {
        const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
        return QByteArray(bytes, 4);
    };
    png += bigEndian(quint32(data.size()));
    png += chunk;
    png += bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()))));
}

// What Qt's reader gives of the file beyond its pixels: their form, colour table and colour
// space, their density. Read by Qt's reader itself from a PNG of one pixel that has every chunk
// of the file before its pixels (its palette, transparency, profile and the like), so that they
// are Qt's own whatever the file holds. A null picture when the file is not one Qt reads so.
QImage pngFormOf(const QByteArray& png)
{
    const FileBytes file(png);
    QByteArray one("\x89PNG\r\n\x1A\n", 8);
    QByteArray header = file.mid(16, 13);
    if (header.size() != 13)
        return {};
    const char onePixel[8] = { 0, 0, 0, 1, 0, 0, 0, 1 };
    header.replace(0, 8, QByteArray(onePixel, 8));
    header[12] = 0;
    pngChunkAppended(one, "IHDR", header);
    qint64 at = 8 + 12 + 13;
    for (; file.has(at, 8); ) {
        const qint64 length = file.be32(at);
        if (length > 0x7FFFFFFF || !file.has(at, 12 + length))
            return {};
        if (file.mid(at + 4, 4) == "IDAT")
            break;
        one += file.mid(at, 12 + length);
        at += 12 + length;
    }
    // One row of one pixel: its filter byte and the pixel's bytes, zeros.
    const uint colour = file.u8(25);
    const uint channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const QByteArray row(1 + qsizetype((channels * file.u8(24) + 7) / 8), '\0');
    QByteArray deflated(64, '\0');
    uLongf deflatedLength = uLongf(deflated.size());
    if (compress(reinterpret_cast<Bytef*>(deflated.data()), &deflatedLength,
            reinterpret_cast<const Bytef*>(row.constData()), uLong(row.size()))
        != Z_OK)
        return {};
    deflated.truncate(qsizetype(deflatedLength));
    pngChunkAppended(one, "IDAT", deflated);
    pngChunkAppended(one, "IEND", {});
    QBuffer buffer(&one);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// What Qt's reader gives of the PNG `png` beyond its pixels (see pngFormOf), where its pixels in
// the form it gives them take no more than those of `layout` were counted at; a null picture
// otherwise. The layout takes the file's chunks as libpng does, so that the forms agree; were
// they ever to differ, a read that would take more than it was counted is not made.
QImage pngFormCounted(const QByteArray& png, const Layout& layout)
{
    const QImage form = pngFormOf(png);
    if (form.isNull() || bitsPerPixelOf(form.format()) > bitsPerPixelOf(layout.format))
        return {};
    return form;
}

// The colours of the palette that the rows of `session` index, in `form`: Qt's reader clears
// the indices its palette has no colour for. 256 for rows that are no indices of a palette.
int pngColoursOf(const PngSession& session, const QImage& form)
{
    return form.format() == QImage::Format_Indexed8
            && png_get_color_type(session.png, session.info) == PNG_COLOR_TYPE_PALETTE
        ? int(form.colorCount())
        : 256;
}

void pngIndicesCleared(uchar* const* rows, int count, int width, int colours)
{
    if (colours >= 256)
        return;
    for (int y = 0; y < count; ++y) {
        uchar* index = rows[size_t(y)];
        for (uchar* end = index + width; index < end; ++index)
            *index = *index < colours ? *index : 0;
    }
}

// What Qt's reader carries with the pixels: their density and colour space.
void pngFormCarried(const QImage& form, QImage& image)
{
    image.setDotsPerMeterX(form.dotsPerMeterX());
    image.setDotsPerMeterY(form.dotsPerMeterY());
    if (form.colorSpace().isValid())
        image.setColorSpace(form.colorSpace());
}

// The pixels of the PNG `png` (its texts left out) of `layout` at `at`, smaller than its own
// size, decoded a band of rows at a time and brought into the result as they come; the stop and
// the processor bound of `watch` looked at between bands and as its bytes are read. Unreadable
// when its rows cannot be made so, as Qt's reader makes them: read whole instead, it would
// allocate the whole picture, which its read was never counted.
PictureDecoder::Pixels pngPixelsInBands(
    const QByteArray& png, const Layout& layout, const QSize& at, ReadWatch& watch)
{
    using Outcome = PictureDecoder::Outcome;
    // Its rows can be no more than its deflated bytes give, at most 1032 times as many, whatever
    // its header claims: what a read of a huge claim does ends with its bytes, and its bound is
    // earned by what they give. (Read whole, no such claim fitted the memory a read may take.)
    const qint64 rowBytes = pixelBytesOf(QSize(layout.decoded.width(), 1), bitsPerPixelOf(layout.format));
    const qint64 rowsGiven = std::min<qint64>(layout.decoded.height(), 1032 * qint64(png.size()) / std::max<qint64>(1, rowBytes) + 1);
    watch.setBoundNs(PictureDecoder::processorBoundMsFor(4 * qint64(png.size()) + pixelsOf(at)
                         + rowsGiven * layout.decoded.width() * std::max(1, bitsPerPixelOf(layout.format) / 8))
        * 1'000'000);
    const auto ended = [&watch] { return pixelsEnded(watch, QImage()); };
    const QImage form = pngFormCounted(png, layout);
    if (form.isNull())
        return ended();
    const QImage::Format format = form.format();
    QImage band(layout.decoded.width(), AreaScaler::bandRowsOf(layout.decoded.width()), format);
    if (band.isNull())
        return ended();
    band.setColorTable(form.colorTable());
    PngRead read(png, watch);
    PngSession& session = read.session();
    // A file libpng refuses before its rows, or one whose rows its form cannot hold.
    if (!pngStarted(session, format, band.bytesPerLine()))
        return ended();
    const int colours = pngColoursOf(session, form);
    std::vector<uchar*> rows(size_t(band.height()));
    for (int y = 0; y < band.height(); ++y)
        rows[size_t(y)] = band.scanLine(y);
    int next = 0;
    const AreaScaler::Rows source { layout.decoded, format, form.hasAlphaChannel(),
        [&](int top, int count) -> QImage {
            // Rows above those asked for, none here, are read and let go.
            for (; next < top; ++next) {
                if (!pngRowsRead(session, rows.data(), 1))
                    return {};
            }
            count = std::min(count, band.height());
            if (top < next || !pngRowsRead(session, rows.data(), count))
                return {};
            next += count;
            pngIndicesCleared(rows.data(), count, band.width(), colours);
            return band;
        } };
    QImage image = AreaScaler::scaled(source, at, [&watch] { return watch.mayGoOn(); });
    if (image.isNull() || next != layout.decoded.height() || !pngEndRead(session)
        || watch.outcome() != Outcome::Read)
        return ended();
    pngFormCarried(form, image);
    return pixelsEnded(watch, std::move(image));
}

// The pixels of the PNG `png` (its texts left out) of `layout` at its own size, into `image`,
// decoded by libpng directly as a read in bands decodes them (see pngStarted), every pass of an
// interlaced file: for a file whose rows Qt's reader leaves partly unwritten. The stop and the
// processor bound of `watch` looked at between bands of rows and as its bytes are read. False
// when it did not read.
bool pngReadWhole(const QByteArray& png, const Layout& layout, ReadWatch& watch, QImage* image)
{
    const QImage form = pngFormCounted(png, layout);
    if (form.isNull())
        return false;
    QImage whole(layout.decoded, form.format());
    if (whole.isNull())
        return false;
    whole.setColorTable(form.colorTable());
    PngRead read(png, watch);
    PngSession& session = read.session();
    if (!pngStarted(session, form.format(), whole.bytesPerLine()))
        return false;
    const int colours = pngColoursOf(session, form);
    const int bandRows = AreaScaler::bandRowsOf(whole.width());
    std::vector<uchar*> rows(static_cast<size_t>(bandRows));
    for (int pass = 0; pass < session.passes; ++pass) {
        for (int top = 0; top < whole.height(); top += bandRows) {
            const int count = std::min(bandRows, whole.height() - top);
            for (int y = 0; y < count; ++y)
                rows[size_t(y)] = whole.scanLine(top + y);
            if (!watch.mayGoOn() || !pngRowsRead(session, rows.data(), count))
                return false;
            if (pass == session.passes - 1)
                pngIndicesCleared(rows.data(), count, whole.width(), colours);
        }
    }
    if (!pngEndRead(session))
        return false;
    pngFormCarried(form, whole);
    *image = std::move(whole);
    return true;
}

// What libpng holds while it gives a PNG's rows one by one beyond the row it gives: the row as
// read and the one before it (which rows are filtered against), at most 8 bytes a pixel each; the
// inflating state with its window of 32 KiB, the compressed bytes it reads ahead (8 KiB), its own
// structures and the file's palette.
qsizetype pngOwnBytes(const QSize& size)
{
    return 2 * pixelBytesOf(QSize(size.width(), 1), 64) + (96 << 10);
}

} // namespace

// Read in bands, the scaling, a band of its rows and what libpng holds; read whole, by Qt's
// reader, which hands libpng a pointer to each row of the picture while libpng holds its rows as
// read beside it (a picture of one row a million pixels long, or of a million rows, takes as much
// again as its pixels).
qsizetype PngLayout::bytesAt(const QSize& at) const
{
    if (readsInBands(at))
        return bandBytes(at) + pngOwnBytes(decoded);
    return wholeBytes(at) + pngOwnBytes(decoded) + qsizetype(sizeof(void*)) * decoded.height();
}

// Smaller than its own size, unless it is interlaced.
bool PngLayout::readsInBands(const QSize& at) const
{
    return !interlaced && smallerWithin(at, decoded);
}

QByteArray PngLayout::ownBytes(const QByteArray& bytes) const
{
    return heldAt >= 0 ? bytes.mid(heldAt, heldLength) : bytes;
}

QSize PngLayout::ownSize(const QSize& readerSize) const
{
    return heldAt >= 0 ? decoded : Layout::ownSize(readerSize);
}

std::optional<PictureDecoder::Pixels> PngLayout::readOwn(
    const QByteArray& source, const QSize& at, ReadWatch& watch) const
{
    if (!readsInBands(at))
        return std::nullopt;
    return pngPixelsInBands(source, *this, at, watch);
}

bool PngLayout::readWhole(
    QImageReader& reader, const QByteArray& source, ReadWatch& watch, QImage* image) const
{
    return alphaFromColour ? pngReadWhole(source, *this, watch, image) : reader.read(image);
}

} // namespace DecoderParts
