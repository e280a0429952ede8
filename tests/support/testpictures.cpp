/*
 * Builds picture files in memory: some are encoded by Qt or libjpeg, some put together byte by
 * byte, and some edited after encoding so that a header claims more than the data holds. Painting
 * functions give a QImage, encodedImage or jpegWritten turns it into bytes, and the PNG and JPEG
 * functions then cut, repeat or overwrite parts at offsets the formats fix. Order matters in those
 * edits: a PNG's CRC is computed after its bytes change, and a JPEG is searched again once a
 * removal has moved its markers. Several builders return an empty array when a marker they need is
 * not found.
 */
#include "testpictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include <jpeglib.h>

QByteArray encodedImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Decodes through QImageReader with the format named by the caller. A file that cannot be decoded
// gives a null image.
QImage readerImage(const QByteArray& bytes, const QSize& size, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // A default QSize is invalid and leaves the picture at its own size. The scaled size has to be
    // set before read(), so that a format's decoder can scale while it decodes.
    if (size.isValid())
        reader.setScaledSize(size);
    return reader.read();
}

// Asks for the size alone, which a format handler can often answer from the header without
// decoding pixels. An unreadable header gives an invalid size.
QSize readerSize(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.size();
}

QByteArray jpegOf(const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, "JPEG", 90);
}

// Opening for writing empties an existing file first. A write that takes fewer bytes than given
// counts as a failure, as does a failed open.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Draws the same picture for the same seed, as hues are worked out from it: seed 3 gives a
// gradient from hue 111 to hue (273 + 120) % 360 = 33 and an ellipse of hue 159. The seed should
// not be negative, since the remainder would then be a negative hue.
QImage detailed(int width, int height, int seed, QImage::Format format)
{
    QImage image(width, height, format);
    // A new QImage holds uninitialised memory, and the gradient's far end is partly transparent
    // (alpha 140), so without this fill stray bytes would show through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 230, 255));
    gradient.setColorAt(1, QColor::fromHsv((seed * 91 + 120) % 360, 220, 80, 140));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((seed * 53) % 360, 255, 255));
    painter.drawEllipse(QRectF(width / 5.0, height / 4.0, width / 2.0, height / 3.0));
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(0, height - 1, width - 1, 0);
    painter.end();
    return image;
}

QImage gradientPicture(const QSize& size, const QColor& from, const QColor& to, const QPointF& end,
    const QRectF& ellipse, const QColor& ellipseColour)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    // A null end point stands for the far corner. A gradient that really ended at (0, 0) would
    // have no length, so no useful value is lost to this meaning.
    QLinearGradient gradient(QPointF(0, 0), end.isNull() ? QPointF(size.width(), size.height()) : end);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(picture.rect(), gradient);
    // An empty rectangle asks for no ellipse. A drawn one also gets the painter's default thin
    // black outline, as no pen is set.
    if (!ellipse.isEmpty()) {
        painter.setBrush(ellipseColour);
        painter.drawEllipse(ellipse);
    }
    painter.end();
    return picture;
}

// Each kind fills the picture before the painter begins, because a new QImage starts with
// uninitialised pixels.
QImage flatPicture(FlatPicture kind, const QSize& size)
{
    QImage picture(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    QPainter painter;
    switch (kind) {
    case FlatPicture::Screenshot: {
        picture.fill(QColor(246, 246, 246));
        painter.begin(&picture);
        painter.fillRect(0, 0, w, 40, QColor(60, 60, 70));
        painter.fillRect(0, 40, w / 10, h - 40, QColor(230, 232, 236));
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        // Text lines stand 22 pixels apart and y is their baseline. At height 200 it takes 60, 82,
        // 104, 126, 148 and 170, so the items beside them are numbered 2 to 7.
        for (int y = 60; y < h - 20; y += 22) {
            painter.setPen(QColor(30, 30, 30));
            painter.drawText(w / 10 + 40, y,
                QStringLiteral("Line %1 of a window's text, with words and numbers 12345").arg(y));
            painter.setPen(QColor(80, 80, 90));
            painter.drawText(20, y, QStringLiteral("Item %1").arg(y / 22));
        }
        painter.setPen(QColor(0, 120, 215));
        painter.drawRect(w / 2, h / 3, w / 8, h / 7);
        break;
    }
    case FlatPicture::Diagram:
        picture.fill(Qt::white);
        painter.begin(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        for (int i = 0; i < 12; ++i) {
            // Four columns by three rows. At 800 x 600, box 5 is column 1 of row 1: its corner is
            // (20 + 200, 20 + 200) and its size 133 x 75.
            const QRect box(w / 40 + (i % 4) * w / 4, h / 30 + (i / 4) * h / 3, w / 6, h / 8);
            painter.setBrush(QColor(200 + i * 4, 220, 255));
            painter.drawRoundedRect(box, 20, 20);
            // The line runs one column to the right, to the centre of the next box. That box is
            // drawn later and covers the line's end; in the last column the line runs off the
            // picture.
            painter.drawLine(box.center(), QPoint(box.center().x() + w / 4, box.center().y()));
        }
        break;
    case FlatPicture::Logo:
        picture.fill(Qt::white);
        painter.begin(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 40));
        painter.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
        // A white disc over the middle of the red one leaves a ring: at width 400 the red spans
        // 100 to 300 and the white 150 to 250.
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRect(w * 3 / 8, h * 3 / 8, w / 4, h / 4));
        break;
    }
    return picture;
}

// Paints 25 million pixels, about 100 MB before encoding, so each call costs time and memory. The
// index shifts hues and shapes, so that pictures differ: for 2 the ellipse is centred on (1800,
// 1900) and the line runs from (0, 1200) to (5000, 4200).
QByteArray bigCameraJpeg(int i)
{
    QImage picture(5000, 5000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 5000, 5000);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 91 + 120) % 360, 200, 70));
    painter.fillRect(picture.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((i * 53) % 360, 220, 240));
    painter.drawEllipse(QPointF(1200 + i * 300, 1500 + i * 200), 900, 700);
    painter.setPen(QPen(QColor::fromHsv((i * 11) % 360, 90, 250), 40));
    painter.drawLine(QPointF(0, 600 * i), QPointF(5000, 5000 - 400 * i));
    painter.end();
    return encodedImage(picture, "JPEG", 80);
}

// Screen and frame both claim 63233 x 48, that is 3,035,184 pixels, while the whole file is 57
// bytes: 56 up to the end of the padding and one trailer byte.
QByteArray claimingGif()
{
    QByteArray gif("GIF89a", 6);
    // GIF stores its numbers low byte first: 63233 is 0xF701 and goes out as 01 F7.
    const auto twoBytes = [&](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char(value >> 8));
    };
    twoBytes(63233);
    twoBytes(48);
    gif.append("\x80\x00\x00", 3); // a table of two colours follows
    gif.append("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif.append(char(0x2C)); // the one image, as large as the screen
    twoBytes(0);
    twoBytes(0);
    twoBytes(63233);
    twoBytes(48);
    gif.append(char(0));
    gif.append("\x02\x02\x4C\x01\x00", 5);
    while (gif.size() < 56)
        gif.append(char(0));
    gif.append(char(0x3B));
    return gif;
}

QByteArray jpegWritten(const QImage& picture, bool progressive, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Progressive writing is a setting of QImageWriter that QImage::save does not offer, which is
    // why encodedImage cannot stand in here. It must be set before write().
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return jpeg;
}

namespace {

// Most significant byte first, the order PNG uses: 0x01020304 is appended as 01 02 03 04.
void appendBigEndian(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// Low byte first, the order of GIF, icon and bitmap files: 300 (0x012C) becomes 2C 01. Bits above
// the sixteenth are dropped, so a size over 65535 would wrap.
void appendLittleEndian16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

// The CRC of a PNG chunk: over its type and data.
quint32 pngCrc(const QByteArray& typeAndData)
{
    // The register starts as all ones and is inverted at the end, as PNG requires. For the type
    // "IEND" with no data the result is 0xAE426082.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : typeAndData) {
        // Char can be signed; without the cast a byte of 0x80 or more would be sign-extended and
        // disturb the upper 24 bits.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// The length counts the data alone, while the CRC covers type and data. A chunk is therefore 12
// bytes longer than its data: four each for length, type and CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, quint32(data.size()));
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    chunk += typeAndData;
    appendBigEndian(chunk, pngCrc(typeAndData));
    return chunk;
}

// The length of the data of the chunk that begins at `at`.
qsizetype pngChunkLength(const QByteArray& png, qsizetype at)
{
    quint32 length = 0;
    for (int i = 0; i < 4; ++i)
        length = (length << 8) | quint8(png[at + i]);
    return qsizetype(length);
}

// Where the chunk of `type` begins in a PNG file, or -1.
qsizetype pngChunkAt(const QByteArray& png, const char* type)
{
    // The first chunk follows the eight-byte signature. Its 13 bytes of data put the second one at
    // 8 + 12 + 13 = 33.
    qsizetype at = 8;
    // Twelve bytes are the smallest chunk, so length and type can be read within bounds. A length
    // that points past the end stops the search.
    while (at + 12 <= png.size()) {
        if (png.mid(at + 4, 4) == type)
            return at;
        at += 12 + pngChunkLength(png, at);
    }
    return -1;
}

// The PNG of a 64 x 64 picture with detail: its pixels take one IDAT chunk.
QByteArray smallPng()
{
    return encodedImage(detailed(64, 64, 3), "PNG");
}

// One frame of `size` pixels at the top left, the colour index of pixel i (counted along the
// rows) given by `indexAt`, then the file's end. Codes are one bit wider than the minimum code
// size: the first code past the colours clears the table, the next ends the data. The table is
// cleared before every second pixel, so that its codes never grow wider: the pixels are stored,
// not compressed, which keeps the encoder a few lines.
template <typename IndexAt>
void appendStoredFrame(QByteArray& gif, const QSize& size, int minimumCodeSize, IndexAt indexAt)
{
    gif.append(char(0x2C));
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, size.width());
    appendLittleEndian16(gif, size.height());
    gif.append(char(0));
    // With a minimum code size of 2, clear is 4, end is 5 and a code takes three bits, so pixels
    // 1, 0, 1 are put as 4 1 0 4 1 5.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    const int width = minimumCodeSize + 1;
    GifCodes codes;
    // Widened before the multiplication, since the product of two large sides can pass the range
    // of int.
    const qint64 pixels = qint64(size.width()) * size.height();
    for (qint64 i = 0; i < pixels; ++i) {
        // After a clear, the first pixel adds nothing to the decoder's table and the second adds
        // entry 6 (for a minimum of 2). A third would add entry 7, fill the three-bit range and
        // make the decoder read four-bit codes next.
        if (i % 2 == 0)
            codes.put(clear, width);
        codes.put(indexAt(i), width);
    }
    codes.put(end, width);
    gif.append(char(minimumCodeSize));
    gif += codes.blocks();
    gif.append(char(0x3B));
}

} // namespace

QByteArray gifOnScreen(const QSize& frame, const QSize& screen)
{
    QByteArray gif("GIF89a", 6);
    appendLittleEndian16(gif, screen.width());
    appendLittleEndian16(gif, screen.height());
    gif.append("\x80\x00\x00", 3); // a table of two colours follows
    gif.append("\xD0\x30\x30\x30\x50\xD0", 6);
    // Draws a chequerboard of squares four pixels wide. In a frame 16 wide, pixel 20 is at (4, 1),
    // giving (1 + 0) % 2 = 1, the second colour.
    appendStoredFrame(gif, frame, 2, [&frame](qint64 i) {
        const int x = int(i % frame.width());
        const int y = int(i / frame.width());
        return (x / 4 + y / 4) % 2;
    });
    return gif;
}

// Inserts the same compressed text chunk many times into a small PNG. A run of one letter shrinks
// to very little, so the file stays small while its texts inflate to chunks times inflatedBytes in
// all.
QByteArray pngWithTextChunks(int chunks, int inflatedBytes, bool afterPixels)
{
    const QByteArray png = encodedImage(detailed(16, 16, 1), "PNG");
    // qCompress puts the inflated length before the zlib stream that a zTXt chunk holds.
    const QByteArray stream = qCompress(QByteArray(inflatedBytes, 'a'), 9).mid(4);
    // The nine bytes are the keyword, the zero that ends it and the compression method 0. The
    // length is given because a plain C string would stop at the first zero.
    const QByteArray chunk = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + stream);
    // The early place is straight after the header chunk: 8 bytes of signature and 25 of chunk (12
    // and 13 of data). The late one is just before the end chunk, which must remain last.
    const qsizetype at = afterPixels ? pngChunkAt(png, "IEND") : 8 + 25;
    QByteArray text;
    text.reserve(chunk.size() * chunks);
    for (int i = 0; i < chunks; ++i)
        text += chunk;
    return png.left(at) + text + png.mid(at);
}

// Repeats the last scan, header and data, so that a small file asks a decoder to pass over the
// picture many more times. The scans of the original stay, and the given number is added to them.
QByteArray progressiveJpeg(int width, int height, int scans)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(70, 130, 180));
    const QByteArray jpeg = jpegWritten(image, true);
    // Markers stand out of the compressed data: a 0xFF there is followed by 0x00.
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (lastScan < 0 || end < lastScan)
        return {};
    const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
    // The end marker is left off here and put back after the copies. With the last scan at 900,
    // the end at 1000 and 50 copies, the result has 1000 + 50 * 100 + 2 = 6002 bytes.
    QByteArray repeated = jpeg.left(end);
    repeated.reserve(end + scan.size() * scans + 2);
    for (int i = 0; i < scans; ++i)
        repeated += scan;
    repeated += QByteArray("\xFF\xD9", 2);
    return repeated;
}

QByteArray damagedPng()
{
    QByteArray png = smallPng();
    const qsizetype at = pngChunkAt(png, "IDAT");
    if (at < 0)
        return {};
    const qsizetype length = pngChunkLength(png, at);
    // The first block of the compressed pixels, after the stream's two-byte header, says it is of
    // a kind deflate does not have; the chunk's CRC is made right, so that only the pixels fail.
    png[at + 8 + 2] = char(0xFF);
    const QByteArray typeAndData = png.mid(at + 4, 4 + length);
    QByteArray crc;
    appendBigEndian(crc, pngCrc(typeAndData));
    // The CRC stands behind length, type and data: for a chunk at 100 with 50 bytes of data, at
    // 158. Replacing four bytes with four leaves later chunks where they were.
    png.replace(at + 8 + length, 4, crc);
    return png;
}

QByteArray cutPng()
{
    const QByteArray png = smallPng();
    const qsizetype at = pngChunkAt(png, "IDAT");
    // What a reader reads to know the header: up to the first pixel chunk's length and type.
    return at < 0 ? QByteArray() : png.left(at + 8);
}

QByteArray smallPngClaiming(int width, int height)
{
    QByteArray png = encodedImage(detailed(16, 16, 5, QImage::Format_ARGB32), "PNG");
    // The header chunk follows the signature: length, "IHDR", width, height, ..., CRC.
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    // Width and height begin at 16, after the signature (8), the chunk's length (4) and its type
    // (4). The pixel data still holds 16 x 16 pixels.
    png.replace(16, 8, header);
    QByteArray crc;
    appendBigEndian(crc, pngCrc(png.mid(12, 17)));
    // The CRC covers 17 bytes from offset 12, type and data, and so sits at 29. It is made to
    // match, so that a reader gets past the header and meets the claimed size.
    png.replace(29, 4, crc);
    return png;
}

namespace {

// Where the marker segment `marker` (0xFF then that byte) first begins in a JPEG, or -1.
qsizetype jpegMarkerAt(const QByteArray& jpeg, uchar marker)
{
    // This looks for the byte pair and does not walk from segment to segment. It therefore suits
    // files in which no earlier segment happens to hold the same pair in its payload.
    return jpeg.indexOf(QByteArray("\xFF", 1) + char(marker));
}

// Where the entropy-coded data that begins at `at` ends: at the next marker that is not a
// stuffed zero or a restart.
qsizetype jpegDataEnd(const QByteArray& jpeg, qsizetype at)
{
    // Steps over FF 00 and FF D0 to FF D7, and stops at others such as FF D9. Data with no closing
    // marker runs to the end of the array.
    for (qsizetype i = at; i + 1 < jpeg.size(); ++i) {
        const uchar next = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
            return i;
    }
    return jpeg.size();
}

// Overwrites two bytes in place, so offsets found earlier remain valid. Both must already exist in
// the array, and 65535 is the largest value that fits.
void putBigEndian16(QByteArray& bytes, qsizetype at, int value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

// `picture` written as a JPEG, progressive or baseline, whose frame claims `width` x `height`
// with every component sampled alike, ending after its first scan; empty when its frame or scan
// is not found.
QByteArray jpegClaimingAfterOneScan(const QImage& picture, bool progressive, int width, int height)
{
    QByteArray jpeg = jpegWritten(picture, progressive);
    const qsizetype frame = jpegMarkerAt(jpeg, progressive ? 0xC2 : 0xC0);
    const qsizetype scan = jpegMarkerAt(jpeg, 0xDA);
    if (frame < 0 || scan < frame)
        return {};
    // In a frame segment, marker (2), length (2) and precision (1) come before the height at 5 and
    // the width at 7. The component count is at 9, and three bytes for each component follow from
    // 10.
    putBigEndian16(jpeg, frame + 5, height);
    putBigEndian16(jpeg, frame + 7, width);
    // Every component sampled alike, each a block of its own per pixel block.
    const int components = uchar(jpeg[frame + 9]);
    // Sampling is the second byte of a component's three: for component 1 that is frame + 14.
    for (int i = 0; i < components; ++i)
        jpeg[frame + 10 + 3 * i + 1] = char(0x11);
    // The length word counts itself but not the marker. A scan of one component has length 8, so
    // its data begins 10 bytes after the marker.
    const qsizetype dataAt = scan + 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
    return jpeg.left(jpegDataEnd(jpeg, dataAt)) + QByteArray("\xFF\xD9", 2);
}

} // namespace

QByteArray claimingProgressiveJpeg(int width, int height, int components)
{
    QImage picture = detailed(16, 16, 9);
    // Qt writes a greyscale image as a JPEG of one component. A count other than 1 leaves the
    // picture in colour, with three.
    if (components == 1)
        picture = picture.convertToFormat(QImage::Format_Grayscale8);
    return jpegClaimingAfterOneScan(picture, true, width, height);
}

// Turns the first scan of a progressive file into one of a baseline file that covers one component
// of three. Libjpeg takes a first scan with fewer components than the frame as a sign of more to
// come, and so keeps coefficients for the whole claimed picture.
QByteArray claimingMultiScanJpeg(int width, int height)
{
    QByteArray jpeg = claimingProgressiveJpeg(width, height, 3);
    const qsizetype frame = jpegMarkerAt(jpeg, 0xC2);
    const qsizetype scan = jpegMarkerAt(jpeg, 0xDA);
    if (frame < 0 || scan < frame)
        return {};
    jpeg[frame + 1] = char(0xC0);
    const int scanLength = (uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]);
    // A sequential scan of the first component alone: all its coefficients, its DC table 0.
    const QByteArray oneComponent
        = QByteArray("\xFF\xDA\x00\x08\x01", 5) + jpeg.at(frame + 10) + QByteArray("\x00\x00\x3F\x00", 4);
    // The new scan header is 10 bytes and replaces one of 14 (three components, two bytes each).
    // The old entropy-coded data is kept as it was.
    return jpeg.left(scan) + oneComponent + jpeg.mid(scan + 2 + scanLength);
}

QByteArray iconHolding(const QByteArray& picture, const QSize& claimed)
{
    QByteArray icon;
    appendLittleEndian16(icon, 0);
    appendLittleEndian16(icon, 1); // an icon
    appendLittleEndian16(icon, 1); // of one picture
    // The field is one byte, and 0 stands for 256 pixels. The claimed size is written apart from
    // the picture's own, so the two can disagree.
    icon.append(char(claimed.width() >= 256 ? 0 : claimed.width()));
    icon.append(char(claimed.height() >= 256 ? 0 : claimed.height()));
    icon.append(char(0)); // colours
    icon.append(char(0));
    appendLittleEndian16(icon, 1); // planes
    appendLittleEndian16(icon, 32); // bits a pixel
    const qsizetype offset = 6 + 16;
    // Size and offset are 32-bit values written as two halves, the low one first: 70000 becomes
    // 4464 and then 1. The offset is 22, behind the 6-byte header and the one 16-byte entry.
    for (const qsizetype value : { picture.size(), offset }) {
        appendLittleEndian16(icon, int(value & 0xFFFF));
        appendLittleEndian16(icon, int((value >> 16) & 0xFFFF));
    }
    return icon + picture;
}

QByteArray gifOf(const QImage& picture)
{
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QList<QRgb> colours = indexed.colorTable();
    QByteArray gif("GIF89a", 6);
    appendLittleEndian16(gif, indexed.width());
    appendLittleEndian16(gif, indexed.height());
    gif.append(char(0xF7)); // a table of 256 colours follows
    gif.append("\x00\x00", 2);
    // The packed byte promises 256 entries, so all 768 bytes must be there even when the picture
    // has fewer colours; the rest are black. A shorter table would make the frame's start be read
    // as colours.
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = i < colours.size() ? colours.at(i) : 0;
        gif.append(char(qRed(colour)));
        gif.append(char(qGreen(colour)));
        gif.append(char(qBlue(colour)));
    }
    // A minimum code size of 8 gives nine-bit codes, with 256 as clear and 257 as end. Each pixel
    // is looked up by its row, as QImage pads rows to four bytes: at width 10, pixel 25 is column
    // 5 of row 2.
    appendStoredFrame(gif, indexed.size(), 8, [&indexed](qint64 i) {
        return int(indexed.constScanLine(int(i / indexed.width()))[i % indexed.width()]);
    });
    return gif;
}

QByteArray claimingBaselineJpeg(int width, int height)
{
    return jpegClaimingAfterOneScan(
        detailed(16, 16, 9).convertToFormat(QImage::Format_Grayscale8), false, width, height);
}

QByteArray progressiveJpegOfEmptyScans(int width, int height, int scans, bool arithmetic)
{
    return progressiveJpegOfEmptyScans(width, height, scans, arithmetic, EmptyScansBefore {});
}

QByteArray progressiveJpegOfEmptyScans(
    int width, int height, int scans, bool arithmetic, const EmptyScansBefore& before)
{
    QByteArray jpeg = claimingProgressiveJpeg(width, height, 1);
    const qsizetype frame = jpegMarkerAt(jpeg, 0xC2);
    if (jpeg.size() < 2 || frame < 0)
        return {};
    // The identifier is read from the frame, so that the added scans name a component the frame
    // declares.
    const char component = jpeg.at(frame + 10);
    // Takes off the end marker, since what is appended has to come before it.
    jpeg.chop(2);
    if (arithmetic) {
        jpeg[frame + 1] = char(0xCA);
    } else {
        // An AC table of one code, of one bit: the end of a block's coefficients.
        jpeg += QByteArray("\xFF\xC4\x00\x14\x10\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    }
    // A restart interval of one MCU: a block, in a scan of one component.
    if (before.restartEachBlock)
        jpeg += QByteArray("\xFF\xDD\x00\x04\x00\x01", 6);
    // A comment whose length word counts less than itself.
    if (before.commentLength >= 0) {
        // Just the marker and the length word are written, with no payload behind them. A negative
        // commentLength leaves the comment out.
        jpeg += QByteArray("\xFF\xFE", 2);
        jpeg += char((before.commentLength >> 8) & 0xFF);
        jpeg += char(before.commentLength & 0xFF);
    }
    // The first AC coefficients of the one component, its tables 0, nothing after the header.
    const QByteArray empty = QByteArray("\xFF\xDA\x00\x08\x01", 5) + component + QByteArray("\x00\x01\x3F\x00", 4);
    // Each empty scan takes 10 bytes, so 1000 of them add 10,000 bytes, however large a picture
    // each one is said to cover.
    jpeg.reserve(jpeg.size() + empty.size() * scans + 2);
    for (int i = 0; i < scans; ++i)
        jpeg += empty;
    return jpeg + QByteArray("\xFF\xD9", 2);
}

QByteArray colourJpegOfEmptyScans(int width, int height, int scans)
{
    QByteArray jpeg = claimingProgressiveJpeg(width, height, 3);
    const qsizetype frame = jpegMarkerAt(jpeg, 0xC2);
    if (jpeg.size() < 2 || frame < 0)
        return {};
    // Marks the frame as progressive and arithmetic-coded, so the appended scans need no Huffman
    // table.
    jpeg[frame + 1] = char(0xCA);
    jpeg.chop(2);
    jpeg.reserve(jpeg.size() + 10 * qsizetype(scans) + 2);
    // A progressive scan of AC coefficients may hold one component only, so the scans take the
    // three in turn: scan 4 uses component 1, whose identifier is at frame + 13.
    for (int i = 0; i < scans; ++i) {
        // The first AC coefficients of one component, its tables 0, nothing after the header.
        const char component = jpeg.at(frame + 10 + 3 * (i % 3));
        jpeg += QByteArray("\xFF\xDA\x00\x08\x01", 5) + component + QByteArray("\x00\x01\x3F\x00", 4);
    }
    return jpeg + QByteArray("\xFF\xD9", 2);
}

QByteArray greyJpegOfRepeatedScans(int width, int height, int scans, RepeatedScan kind, int dataBytes)
{
    // Starts from the empty arithmetic-coded scans and rewrites their headers in place, adding
    // data on request.
    QByteArray jpeg = progressiveJpegOfEmptyScans(width, height, scans, true);
    const QByteArray firstAc("\x00\x01\x3F\x00", 4);
    const QByteArray repeated = kind == RepeatedScan::Dc ? QByteArray("\x00\x00\x00\x00", 4)
        : kind == RepeatedScan::AcRefinement             ? QByteArray("\x00\x01\x3F\x10", 4)
                                                         : firstAc;
    // Every empty scan's selection: its header's last three bytes, its tables' byte before them.
    const qsizetype first = jpegMarkerAt(jpeg, 0xDA);
    if (first < 0)
        return {};
    // The search begins behind the first scan, the one that came with the encoded picture, so that
    // one keeps its header and data.
    for (qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2), first + 2); scan >= 0;
         scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2), scan + 2)) {
        if (jpeg.mid(scan + 6, 4) != firstAc)
            continue;
        // Old and new selection are both four bytes, so nothing behind them moves.
        jpeg.replace(scan + 6, 4, repeated);
        if (dataBytes <= 0)
            continue;
        // Random data, each 0xFF followed by a stuffed zero as in any scan's data.
        QByteArray data;
        // One random byte in 256 is expected to need a stuffed zero; room for twice that makes a
        // second allocation unlikely.
        data.reserve(dataBytes + dataBytes / 128);
        // The seed depends on the scan's place, so scans differ from each other while a repeated
        // call gives the same bytes. Unsigned arithmetic wraps, which the generator relies on.
        std::uint32_t state = std::uint32_t(scan) * 2654435761u + 12345u;
        while (data.size() < dataBytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            const char byte = char(state >> 24);
            data += byte;
            if (uchar(byte) == 0xFF)
                data += '\0';
        }
        jpeg.insert(scan + 10, data);
        // Moves on by what was inserted, so the next search starts near this scan's end and not
        // inside data just written.
        scan += data.size();
    }
    return jpeg;
}

namespace {

// One segment of `marker` whose `payload` fills it whole (at most 65,533 bytes).
QByteArray jpegSegment(uchar marker, const QByteArray& payload)
{
    // The length word counts itself as well as the payload: 300 bytes give 302, written 01 2E.
    // That is why 65,533 is the limit, as 65,535 is the largest value of the word.
    QByteArray segment("\xFF", 1);
    segment += char(marker);
    segment += char(((payload.size() + 2) >> 8) & 0xFF);
    segment += char((payload.size() + 2) & 0xFF);
    return segment + payload;
}

// The whole segment of `marker` first found in `jpeg`, or `otherwise`.
QByteArray jpegSegmentOf(const QByteArray& jpeg, uchar marker, const QByteArray& otherwise)
{
    const qsizetype at = jpegMarkerAt(jpeg, marker);
    if (at < 0 || at + 4 > jpeg.size())
        return otherwise;
    return jpeg.mid(at, 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3])));
}

// About `bytes` of `padding`, placed just before a marker.
QByteArray jpegPaddingOf(const QByteArray& jpeg, JpegPadding padding, qsizetype bytes)
{
    // A marker may be preceded by any number of 0xFF bytes, so these need no segment of their own.
    if (padding == JpegPadding::FillBytes)
        return QByteArray(bytes, char(0xFF));
    // Stays empty for comments and application segments, which are sized to fit below. For tables,
    // the file's own first one of the kind is repeated where it has one.
    QByteArray table;
    if (padding == JpegPadding::HuffmanTable)
        table = jpegSegmentOf(jpeg, 0xC4,
            jpegSegment(0xC4, QByteArray("\x10\x01", 2) + QByteArray(15, '\0') + QByteArray(1, '\0')));
    else if (padding == JpegPadding::QuantizationTable)
        table = jpegSegmentOf(jpeg, 0xDB, jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1')));
    QByteArray padded;
    padded.reserve(bytes + 65540);
    while (padded.size() < bytes) {
        if (!table.isEmpty()) {
            padded += table;
            continue;
        }
        // For 100,000 bytes the first payload is 65533, a segment of 65537, and the second is
        // 34459, which ends exactly on the total. With fewer than four bytes left, the payload is
        // 0 and the result runs slightly over.
        const qsizetype payload = std::clamp<qsizetype>(bytes - padded.size() - 4, 0, 65533);
        padded += jpegSegment(padding == JpegPadding::Comment ? 0xFE : 0xE1, QByteArray(payload, 'p'));
    }
    return padded;
}

} // namespace

QByteArray jpegPadded(const QByteArray& jpeg, JpegPadding padding, qsizetype bytes, bool betweenScans)
{
    if (!betweenScans) {
        // Fill bytes stand before a marker: the frame's, or the table's that comes first.
        qsizetype at = 2;
        if (padding == JpegPadding::FillBytes)
            at = std::max<qsizetype>(2, jpeg.indexOf('\xFF', 2));
        return jpeg.left(at) + jpegPaddingOf(jpeg, padding, bytes) + jpeg.mid(at);
    }
    // Scans are located in the untouched input before anything is added, so these offsets stay
    // valid while the padded copy is built.
    std::vector<qsizetype> scans;
    for (qsizetype scan = jpegMarkerAt(jpeg, 0xDA); scan >= 0; scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2), scan + 2))
        scans.push_back(scan);
    if (scans.empty())
        return jpeg;
    // The bytes are shared out evenly and rounded down, with at least one for each scan: 10 fill
    // bytes over 4 scans become 2 before each, 8 in all.
    const QByteArray each = jpegPaddingOf(jpeg, padding, std::max<qsizetype>(1, bytes / qsizetype(scans.size())));
    QByteArray padded;
    padded.reserve(jpeg.size() + each.size() * qsizetype(scans.size()));
    qsizetype from = 0;
    for (const qsizetype scan : scans) {
        padded += jpeg.mid(from, scan - from);
        padded += each;
        from = scan;
    }
    return padded + jpeg.mid(from);
}

QByteArray jpegOfOneEmptyScan(int width, int height)
{
    QByteArray jpeg = claimingProgressiveJpeg(width, height, 1);
    const qsizetype frame = jpegMarkerAt(jpeg, 0xC2);
    const qsizetype scan = jpegMarkerAt(jpeg, 0xDA);
    if (frame < 0 || scan < frame)
        return {};
    // Sequential, arithmetic-coded: one scan of every coefficient, no buffer of them kept.
    jpeg[frame + 1] = char(0xC9);
    // Arithmetic coding has no Huffman tables: they go.
    for (qsizetype table = jpegMarkerAt(jpeg, 0xC4); table >= 0 && table < jpegMarkerAt(jpeg, 0xDA);
         table = jpegMarkerAt(jpeg, 0xC4))
        jpeg.remove(table, 2 + ((uchar(jpeg[table + 2]) << 8) | uchar(jpeg[table + 3])));
    // Removing tables has shifted the scan, so the position found earlier cannot be used.
    const qsizetype emptyScan = jpegMarkerAt(jpeg, 0xDA);
    const qsizetype dataAt = emptyScan + 2 + ((uchar(jpeg[emptyScan + 2]) << 8) | uchar(jpeg[emptyScan + 3]));
    // Its spectral selection and approximation: all 64 coefficients at once.
    jpeg[dataAt - 3] = char(0x00);
    jpeg[dataAt - 2] = char(0x3F);
    jpeg[dataAt - 1] = char(0x00);
    // Cuts straight after the scan header, so the one scan has no data before the end marker.
    return jpeg.left(dataAt) + QByteArray("\xFF\xD9", 2);
}

// Changes the size in a baseline frame (0xC0) and leaves sampling and scans alone. A file with
// another kind of frame, a progressive one for instance, gives an empty array.
QByteArray jpegClaiming(const QByteArray& jpeg, int width, int height)
{
    QByteArray claiming = jpeg;
    const qsizetype frame = jpegMarkerAt(claiming, 0xC0);
    if (frame < 0)
        return {};
    putBigEndian16(claiming, frame + 5, height);
    putBigEndian16(claiming, frame + 7, width);
    return claiming;
}

QByteArray jpegWithProfileSegments(const QByteArray& jpeg, int segments, int segmentBytes)
{
    QByteArray carried;
    for (int i = 0; i < segments; ++i) {
        // Each segment opens with 14 bytes: the 12-byte name, its number counted from 1 and the
        // number of segments. Number and count are one byte each, which limits them to 255.
        QByteArray segment = QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(segments);
        // The requested size includes those 14 bytes: 100 leaves 86 of filler, and the length word
        // then says 102.
        segment += QByteArray(segmentBytes - segment.size(), char(i));
        carried += QByteArray("\xFF\xE2", 2);
        carried += char(((segment.size() + 2) >> 8) & 0xFF);
        carried += char((segment.size() + 2) & 0xFF);
        carried += segment;
    }
    return jpeg.left(2) + carried + jpeg.mid(2);
}

QByteArray jpegAfterEmptyProfileSegments(const QByteArray& jpeg, qsizetype bytes)
{
    QByteArray segments;
    segments.reserve(bytes);
    // A length of 2 covers the length word alone, so a segment is four bytes with an empty
    // payload. A million bytes make 250,000 segments; a request of 10 is rounded up to 12.
    while (segments.size() < bytes)
        segments += QByteArray("\xFF\xE2\x00\x02", 4);
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray jpegWithScanTail(const QByteArray& jpeg, ScanTail tail, qsizetype bytes)
{
    QByteArray added;
    added.reserve(bytes + 2);
    for (int i = 0; added.size() < bytes; ++i) {
        switch (tail) {
        case ScanTail::RestartMarkers:
            added += char(0xFF);
            // Restart markers must follow each other from D0 to D7 and round again: step 9 writes
            // D1.
            added += char(0xD0 + i % 8);
            break;
        case ScanTail::ZeroBytes:
            added += char(0);
            break;
        case ScanTail::StuffedZeros:
            added += char(0xFF);
            added += char(0);
            break;
        }
    }
    // The added bytes go right before the end marker and so count as part of the last scan's data.
    // The input has to hold an end marker.
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    return jpeg.left(end) + added + jpeg.mid(end);
}

namespace {

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    appendLittleEndian16(bytes, int(value & 0xFFFF));
    appendLittleEndian16(bytes, int(value >> 16));
}

} // namespace

QByteArray bitmapOfRuns(const QSize& size, int bits, const QList<QRgb>& colours, const QByteArray& runs)
{
    const quint32 palette = quint32(colours.size()) * 4;
    // The pixels begin after the file header (14), the picture header (40) and four bytes for each
    // colour: at 1078 for 256 colours, at 118 for 16.
    const quint32 offset = 14 + 40 + palette;
    QByteArray bmp("BM", 2);
    appendLittleEndian32(bmp, offset + quint32(runs.size()));
    appendLittleEndian32(bmp, 0);
    appendLittleEndian32(bmp, offset);
    appendLittleEndian32(bmp, 40);
    appendLittleEndian32(bmp, quint32(size.width()));
    appendLittleEndian32(bmp, quint32(size.height()));
    appendLittleEndian16(bmp, 1); // planes
    appendLittleEndian16(bmp, bits);
    appendLittleEndian32(bmp, bits == 8 ? 1 : 2); // RLE8 or RLE4
    appendLittleEndian32(bmp, quint32(runs.size()));
    appendLittleEndian32(bmp, 2835);
    appendLittleEndian32(bmp, 2835);
    appendLittleEndian32(bmp, quint32(colours.size()));
    appendLittleEndian32(bmp, 0);
    // Palette entries are stored blue first, with an unused fourth byte.
    for (const QRgb colour : colours) {
        bmp.append(char(qBlue(colour)));
        bmp.append(char(qGreen(colour)));
        bmp.append(char(qRed(colour)));
        bmp.append(char(0));
    }
    return bmp + runs;
}

namespace {

QList<QRgb> greys(int count)
{
    QList<QRgb> colours;
    // The last grey is always 255: 16 greys are 17 apart. The count must be at least 2, or the
    // division would be by zero.
    for (int i = 0; i < count; ++i)
        colours.append(qRgb(i * 255 / (count - 1), i * 255 / (count - 1), i * 255 / (count - 1)));
    return colours;
}

} // namespace

QByteArray rleBitmap(const QSize& size, bool withRuns)
{
    QByteArray pixels;
    // Without runs, the pixel data is the two-byte end code alone, whatever size the header gives.
    if (withRuns) {
        for (int y = 0; y < size.height(); ++y) {
            // Grey rises over the stored rows: a height of 5 gives 0, 63, 127, 191 and 255. The
            // divisor is held at 1 or more for a picture of one row.
            const char grey = char((y * 255) / std::max(1, size.height() - 1));
            // A run's count is one byte, so a width of 600 takes runs of 255, 255 and 90.
            for (int x = 0; x < size.width(); x += 255) {
                pixels.append(char(std::min(255, size.width() - x)));
                pixels.append(grey);
            }
            pixels.append("\x00\x00", 2); // the row's end
        }
    }
    pixels.append("\x00\x01", 2); // the picture's end
    return bitmapOfRuns(size, 8, greys(256), pixels);
}

// Encodes a picture of one index byte per pixel, choosing for each place between a jump, a run and
// a literal stretch. With 4 bits the indexes must be below 16, as two share a byte.
QByteArray rleBitmapOf(const QImage& picture, int bits, bool skipsFirstColour)
{
    const int width = picture.width();
    const int height = picture.height();
    // Rows are stored from the bottom up.
    const auto row = [&](int y) { return picture.constScanLine(height - 1 - y); };
    const auto blank
        = [&](int y) { return std::all_of(row(y), row(y) + width, [](uchar i) { return i == 0; }); };
    // How many pixels from x on are the same as x's, at most `most`.
    const auto sameFrom = [&](const uchar* pixels, int x, int most) {
        int same = 1;
        while (x + same < width && same < most && pixels[x + same] == pixels[x])
            ++same;
        return same;
    };
    QByteArray runs;
    const auto pair = [&runs](int first, int second) {
        runs.append(char(first));
        runs.append(char(second));
    };
    int y = 0;
    while (y < height) {
        if (skipsFirstColour && blank(y)) {
            // Blank rows are jumped over; those at the top are left to the picture's end.
            int rows = 1;
            while (y + rows < height && rows < 255 && blank(y + rows))
                ++rows;
            // These rows are the last stored ones, so nothing is left to draw and the end code can
            // follow at once.
            if (y + rows == height)
                break;
            // The pair 0, 2 announces a jump, and the next pair gives its columns and rows. Each
            // is one byte, so 300 blank rows before a drawn one need jumps of 255 and 45.
            pair(0, 2);
            pair(0, rows);
            y += rows;
            continue;
        }
        const uchar* pixels = row(y);
        int x = 0;
        while (x < width) {
            if (skipsFirstColour && pixels[x] == 0) {
                const int zeros = sameFrom(pixels, x, width);
                if (x + zeros == width)
                    break; // the row's end leaves them
                // Fewer than four zeros are written as ordinary pixels. A longer gap of 257
                // becomes a jump of 255, and the two zeros left over are written.
                if (zeros >= 4) {
                    const int jump = std::min(zeros, 255);
                    pair(0, 2);
                    pair(jump, 0);
                    x += jump;
                    continue;
                }
            }
            const int same = sameFrom(pixels, x, 255);
            if (same >= 3) {
                // At 4 bits a run's byte names two alternating colours, so the index is put in
                // both halves: 5 becomes 0x55.
                pair(same, bits == 4 ? (pixels[x] << 4) | pixels[x] : pixels[x]);
                x += same;
                continue;
            }
            // A stretch of changing pixels, given as they are where it is three or more long.
            int end = x;
            // The stretch stops where three equal pixels begin, or four skippable zeros, since
            // those are better given as a run or a jump. For 1 2 3 3 3 it ends after two pixels.
            while (end < width && end - x < 255 && sameFrom(pixels, end, 3) < 3
                && !(skipsFirstColour && pixels[end] == 0 && sameFrom(pixels, end, 4) == 4))
                ++end;
            const int stretch = std::max(1, end - x);
            // A literal stretch is marked by 0 and its length, but lengths 0, 1 and 2 already mean
            // row end, picture end and jump. One or two pixels are therefore written as runs of
            // one.
            if (stretch < 3) {
                for (int i = 0; i < stretch; ++i)
                    pair(1, bits == 4 ? (pixels[x + i] << 4) | pixels[x + i] : pixels[x + i]);
            } else {
                pair(0, stretch);
                QByteArray given;
                if (bits == 8) {
                    given = QByteArray(reinterpret_cast<const char*>(pixels + x), stretch);
                } else {
                    // Two pixels share a byte, the first in the high half: 1 2 3 4 5 becomes 12 34
                    // 50.
                    for (int i = 0; i < stretch; i += 2)
                        given.append(char((pixels[x + i] << 4) | (i + 1 < stretch ? pixels[x + i + 1] : 0)));
                }
                // Literal data must fill whole 16-bit words; without the extra byte a decoder
                // would read the following codes one byte off.
                if (given.size() % 2 != 0)
                    given.append(char(0));
                runs += given;
            }
            x += stretch;
        }
        pair(0, 0); // the row's end
        ++y;
    }
    pair(0, 1); // the picture's end
    return bitmapOfRuns(picture.size(), bits, picture.colorTable(), runs);
}

// Sizes the pixel data so that the file comes out near fileBytes. With 8 bits, 2000 bytes and 10
// rows, 922 remain after the headers and palette; 22 go to end codes and 900 to 450 runs, 45 a
// row. The runs pay no heed to the width: 45 of them cover 11,475 pixels.
QByteArray rleBitmapOfFewBytes(const QSize& size, int bits, int fileBytes)
{
    const QList<QRgb> colours = greys(1 << bits);
    const qsizetype pixelBytes = fileBytes - (14 + 40 + 4 * colours.size());
    // Each row's end and the picture's, then as many runs of 255 pixels as there are bytes left,
    // spread over the rows.
    const qsizetype runs = std::max<qsizetype>(0, (pixelBytes - 2 * size.height() - 2) / 2);
    QByteArray pixels;
    for (int y = 0; y < size.height(); ++y) {
        // The difference of two running totals spreads the remainder without losing a run: 10 runs
        // over 4 rows give 2, 3, 2 and 3.
        const qsizetype rowRuns = runs * (y + 1) / size.height() - runs * y / size.height();
        for (qsizetype i = 0; i < rowRuns; ++i) {
            pixels.append(char(255));
            // Multiplying by 17 repeats a four-bit index in both halves of the byte.
            pixels.append(char(((y + i) % colours.size()) * (bits == 4 ? 17 : 1)));
        }
        pixels.append("\x00\x00", 2);
    }
    pixels.append("\x00\x01", 2);
    return bitmapOfRuns(size, bits, colours, pixels);
}

void GifCodes::put(int code, int bits)
{
    // New codes go above the bits still waiting, so the first code takes the lowest bits. Codes 4,
    // 1, 5 of three bits make 0x14C: the byte 4C leaves at once and one bit, 1, waits. A code must
    // fit in its width, or it would spill into the next.
    held_ |= quint32(code) << heldBits_;
    heldBits_ += bits;
    while (heldBits_ >= 8) {
        data_.append(char(held_ & 0xFF));
        held_ >>= 8;
        heldBits_ -= 8;
    }
}

QByteArray GifCodes::blocks() const
{
    // Works on a copy, so the bits still waiting stay in place and the object can take more codes
    // afterwards.
    QByteArray data = data_;
    if (heldBits_ > 0)
        data.append(char(held_ & 0xFF));
    QByteArray blocks;
    // A block's length is one byte, so data is cut at 255: 600 bytes become blocks of 255, 255 and
    // 90. With three length bytes and the closing zero that makes 604.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        blocks.append(char(block.size()));
        blocks += block;
    }
    blocks.append(char(0));
    return blocks;
}

// Ends right after the minimum code size, so the caller has to add the data blocks, the zero that
// closes them and the trailer. The colours given must be as many as the packed byte announces.
QByteArray gifUpToItsPixels(const QSize& size, char packed, const QByteArray& colours, int codeBits)
{
    QByteArray gif("GIF89a", 6);
    appendLittleEndian16(gif, size.width());
    appendLittleEndian16(gif, size.height());
    gif.append(packed);
    gif.append("\x00\x00", 2);
    gif.append(colours);
    gif.append(char(0x2C));
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, size.width());
    appendLittleEndian16(gif, size.height());
    gif.append(char(0));
    gif.append(char(codeBits));
    return gif;
}

QByteArray gifFrameClaiming(const QSize& size)
{
    // A table of two colours; codes of three bits: clear (4), then end (5), in one byte.
    QByteArray gif = gifUpToItsPixels(size, char(0x80), QByteArray("\xD0\x30\x30\x30\x50\xD0", 6), 2);
    gif.append(char(1));
    // 4 | 5 << 3 is 44: the low three bits hold clear and the next three end, so the frame has no
    // pixel at all.
    gif.append(char(4 | 5 << 3));
    gif.append(char(0));
    gif.append(char(0x3B));
    return gif;
}

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which jpegFailed
// casts to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

// Libjpeg's own handler ends the process, and a replacement must not return to the library. The
// jump goes back to the caller's setjmp, which then returns 1.
[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->failed, 1);
}

void jpegQuiet(j_common_ptr, int) { }

// Lists one scan for the DC coefficients of all components, then one for each AC coefficient of
// each component, as a progressive AC scan may not mix components. Three components give 1 + 3 *
// 63 = 190 scans, and twice that when refined.
std::vector<jpeg_scan_info> scriptOf(JpegScans scans, int components)
{
    std::vector<jpeg_scan_info> script;
    const auto scan = [&](std::initializer_list<int> indexes, int start, int end, int high, int low) {
        jpeg_scan_info info {};
        info.comps_in_scan = int(indexes.size());
        std::copy(indexes.begin(), indexes.end(), info.component_index);
        info.Ss = start;
        info.Se = end;
        info.Ah = high;
        info.Al = low;
        script.push_back(info);
    };
    // When refined, the first pass leaves out the lowest bit of each coefficient (low = 1), and a
    // second pass of the same scans supplies it (high = 1, low = 0).
    const bool refined = scans == JpegScans::OneCoefficientEachRefined;
    const auto allComponents = [&](int high, int low) {
        if (components == 1)
            scan({ 0 }, 0, 0, high, low);
        else
            scan({ 0, 1, 2 }, 0, 0, high, low);
    };
    allComponents(0, refined ? 1 : 0);
    for (int c = 0; c < components; ++c) {
        for (int k = 1; k < 64; ++k)
            scan({ c }, k, k, 0, refined ? 1 : 0);
    }
    if (refined) {
        allComponents(1, 0);
        for (int c = 0; c < components; ++c) {
            for (int k = 1; k < 64; ++k)
                scan({ c }, k, k, 1, 0);
        }
    }
    return script;
}

} // namespace

QByteArray jpegOfInks(const QImage& picture, bool ycck)
{
    jpeg_compress_struct out {};
    JpegError error {};
    out.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    unsigned char* written = nullptr;
    unsigned long writtenSize = 0;
    const QImage colours = picture.convertToFormat(QImage::Format_RGB32);
    // The vector and the result are made before setjmp, because a longjmp would not run
    // destructors of objects created after it.
    std::vector<unsigned char> row(size_t(colours.width()) * 4);
    QByteArray result;
    jpeg_create_compress(&out);
    // This is 0 on the first pass. A libjpeg error returns here with 1, skips the block and
    // reaches the clean-up with the result still empty.
    if (setjmp(error.failed) == 0) {
        jpeg_mem_dest(&out, &written, &writtenSize);
        out.image_width = JDIMENSION(colours.width());
        out.image_height = JDIMENSION(colours.height());
        out.input_components = 4;
        out.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&out);
        // Must follow jpeg_set_defaults, which chooses a colour space of its own. For YCCK,
        // libjpeg converts the CMYK rows itself.
        jpeg_set_colorspace(&out, ycck ? JCS_YCCK : JCS_CMYK);
        jpeg_set_quality(&out, 90, TRUE);
        jpeg_start_compress(&out, TRUE);
        while (out.next_scanline < out.image_height) {
            const QRgb* pixels = reinterpret_cast<const QRgb*>(colours.constScanLine(int(out.next_scanline)));
            for (int x = 0; x < colours.width(); ++x) {
                // Adobe's inverted inks: 255 is none. Black takes what the three share.
                const int black = std::max({ qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x]) });
                // For RGB 200, 100, 50 black is 200 and the inks are 255, 127 and 63; multiplied
                // by 200 / 255 they come back near the original. Pure black would divide by zero
                // and gets no coloured ink.
                const auto ink = [black](int level) { return black == 0 ? 255 : level * 255 / black; };
                unsigned char* at = &row[size_t(x) * 4];
                at[0] = (unsigned char)ink(qRed(pixels[x]));
                at[1] = (unsigned char)ink(qGreen(pixels[x]));
                at[2] = (unsigned char)ink(qBlue(pixels[x]));
                at[3] = (unsigned char)black;
            }
            JSAMPROW rows[] = { row.data() };
            jpeg_write_scanlines(&out, rows, 1);
        }
        jpeg_finish_compress(&out);
        // Buffer and size are settled by jpeg_finish_compress, so they are copied after it.
        // Libjpeg allocated the buffer with malloc, hence the free below.
        result = QByteArray(reinterpret_cast<const char*>(written), qsizetype(writtenSize));
    }
    jpeg_destroy_compress(&out);
    std::free(written);
    return result;
}

// Carries the quantised coefficients from one file to another without decoding to pixels, so
// changing the scans, the entropy coding or the restart interval costs no quality.
QByteArray jpegRewritten(const QByteArray& jpeg, JpegScans scans, bool arithmetic, int restartInterval)
{
    jpeg_decompress_struct in {};
    jpeg_compress_struct out {};
    JpegError inError {}, outError {};
    in.err = jpeg_std_error(&inError.manager);
    inError.manager.error_exit = jpegFailed;
    inError.manager.emit_message = jpegQuiet;
    out.err = jpeg_std_error(&outError.manager);
    outError.manager.error_exit = jpegFailed;
    outError.manager.emit_message = jpegQuiet;
    unsigned char* written = nullptr;
    unsigned long writtenSize = 0;
    std::vector<jpeg_scan_info> script;
    QByteArray result;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    // Each side has its own jump buffer, and an error on either leads past the block to the shared
    // clean-up.
    if (setjmp(inError.failed) == 0 && setjmp(outError.failed) == 0) {
        jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
        jpeg_read_header(&in, TRUE);
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
        // Copies size, sampling and quantisation tables, and resets the rest to defaults. The
        // settings below must therefore come after it.
        jpeg_copy_critical_parameters(&in, &out);
        out.arith_code = arithmetic ? TRUE : FALSE;
        out.optimize_coding = arithmetic ? FALSE : TRUE;
        out.restart_interval = unsigned(restartInterval);
        if (scans == JpegScans::LibjpegProgressive) {
            jpeg_simple_progression(&out);
        } else if (scans != JpegScans::Sequential) {
            script = scriptOf(scans, out.num_components);
            // Libjpeg keeps this pointer and reads it while writing, so the script is declared
            // outside the block and must not change until compression ends.
            out.scan_info = script.data();
            out.num_scans = int(script.size());
        }
        jpeg_mem_dest(&out, &written, &writtenSize);
        jpeg_write_coefficients(&out, coefficients);
        // The coefficient arrays belong to the decompressor and are read until this call returns,
        // so the input is finished after it.
        jpeg_finish_compress(&out);
        jpeg_finish_decompress(&in);
        result = QByteArray(reinterpret_cast<const char*>(written), qsizetype(writtenSize));
    }
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(written);
    return result;
}

// Compresses row by row from one buffer, so the raw picture is never held whole. The callback gets
// the row number and must fill width times components samples; what it leaves unset keeps the
// previous row's values.
QByteArray jpegOfRows(const QSize& size, const JpegCoding& coding, const std::function<void(int, uchar*)>& row)
{
    jpeg_compress_struct out {};
    JpegError error {};
    out.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    unsigned char* written = nullptr;
    unsigned long writtenSize = 0;
    const int components = coding.grey ? 1 : 3;
    std::vector<unsigned char> samples(size_t(size.width()) * size_t(components));
    QByteArray result;
    jpeg_create_compress(&out);
    if (setjmp(error.failed) == 0) {
        jpeg_mem_dest(&out, &written, &writtenSize);
        out.image_width = JDIMENSION(size.width());
        out.image_height = JDIMENSION(size.height());
        out.input_components = components;
        out.in_color_space = coding.grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&out);
        jpeg_set_quality(&out, coding.quality, TRUE);
        // By default libjpeg samples brightness twice as finely as colour in both directions.
        // Setting it to 1 x 1 gives colour the same resolution.
        if (!coding.grey && coding.fullChroma)
            out.comp_info[0].h_samp_factor = out.comp_info[0].v_samp_factor = 1;
        out.arith_code = coding.arithmetic ? TRUE : FALSE;
        out.optimize_coding = coding.arithmetic ? FALSE : TRUE;
        if (coding.progressive)
            jpeg_simple_progression(&out);
        jpeg_start_compress(&out, TRUE);
        while (out.next_scanline < out.image_height) {
            row(int(out.next_scanline), samples.data());
            JSAMPROW rows[] = { samples.data() };
            jpeg_write_scanlines(&out, rows, 1);
        }
        jpeg_finish_compress(&out);
        result = QByteArray(reinterpret_cast<const char*>(written), qsizetype(writtenSize));
    }
    jpeg_destroy_compress(&out);
    std::free(written);
    return result;
}

QByteArray oneColourJpeg(const QSize& size, const QColor& colour, const JpegCoding& coding)
{
    const int components = coding.grey ? 1 : 3;
    // With one component only the first byte is copied, so a grey picture takes the colour's red
    // value.
    const uchar rgb[3] = { uchar(colour.red()), uchar(colour.green()), uchar(colour.blue()) };
    return jpegOfRows(size, coding, [&](int, uchar* samples) {
        for (int x = 0; x < size.width(); ++x)
            std::memcpy(samples + size_t(x) * size_t(components), rgb, size_t(components));
    });
}

// Imitates a photograph with a smooth slope, large squares and fine grain, then plain sky from the
// fraction plainFrom of the height downwards. At 0.5 and 1000 rows the sky starts at row 500; at 1
// there is none.
QByteArray photographJpeg(const QSize& size, const JpegCoding& coding, double plainFrom)
{
    const int components = coding.grey ? 1 : 3;
    // Kept outside the callback so that the grain runs on from row to row. Its fixed start gives
    // the same picture on each call.
    quint32 noise = 12345;
    return jpegOfRows(size, coding, [&](int y, uchar* samples) {
        const bool plain = y >= plainFrom * size.height();
        const double down = double(y) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            uchar* at = samples + size_t(x) * size_t(components);
            if (plain) {
                const uchar sky[3] = { 90, 140, 200 };
                std::memcpy(at, sky, size_t(components));
                continue;
            }
            noise = noise * 1103515245u + 12345u;
            // Five of the upper bits give a grain from -16 to 15; the lowest bits of this
            // generator repeat too soon.
            const int grain = int((noise >> 16) & 31) - 16;
            const double across = double(x) / size.width();
            // In the middle of the picture this is 60 + 30 + 20 = 110 before the grain.
            const int level = int(60 + 120 * across * (1 - down) + 40 * down) + grain;
            const int square = ((x / 300 + y / 300) & 1) * 30;
            const int channels[3] = { level, level * 4 / 5 + square + grain / 2, 255 - level };
            for (int c = 0; c < components; ++c)
                at[c] = uchar(std::clamp(channels[c], 0, 255));
        }
    });
}

QByteArray tiledJpeg(const QSize& size, int tile, const JpegCoding& coding, int levels, int seed)
{
    const int components = coding.grey ? 1 : 3;
    // At least two steps keep the divisor below from being zero. Three give the samples 0, 127 and
    // 255.
    const int steps = std::max(2, levels);
    // The standard fixes this generator's output, and a plain remainder is used in place of a
    // library distribution, whose results may differ between implementations. One seed thus gives
    // the same tile everywhere.
    std::mt19937 random(std::uint32_t(seed) + 1);
    std::vector<uchar> square(size_t(tile) * size_t(tile) * size_t(components));
    for (uchar& sample : square)
        sample = uchar(int(random() % std::uint32_t(steps)) * 255 / (steps - 1));
    return jpegOfRows(size, coding, [&](int y, uchar* samples) {
        // Row and column wrap at the tile's side, which must be above zero: with a tile of 8, row
        // 10 repeats row 2.
        const uchar* row = square.data() + size_t(y % tile) * size_t(tile) * size_t(components);
        for (int x = 0; x < size.width(); ++x)
            std::memcpy(samples + size_t(x) * size_t(components), row + size_t(x % tile) * size_t(components),
                size_t(components));
    });
}

// Copies the file and writes each refinement scan the given number of times. An empty array means
// that no scan refines anything, or that a scan is cut short.
QByteArray jpegWithRefinementsRepeated(const QByteArray& jpeg, int times)
{
    QByteArray made;
    bool refined = false;
    qsizetype at = 0;
    for (qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2)); scan >= 0 && scan + 4 < jpeg.size();
         scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2), scan + 2)) {
        const qsizetype header = 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
        // Its data runs to the first marker that is neither a stuffed zero nor a restart.
        qsizetype end = scan + header;
        while (end + 1 < jpeg.size()
            && !(uchar(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 && (uchar(jpeg[end + 1]) & 0xF8) != 0xD0))
            ++end;
        if (scan + header > jpeg.size() || end + 1 >= jpeg.size())
            return {};
        // Its high bit of approximation, the header's last byte's high nibble: a refinement.
        if ((uchar(jpeg[scan + header - 1]) >> 4) == 0)
            continue;
        // Takes all that was not yet copied up to this scan's end, tables included, and then adds
        // times - 1 copies of the scan alone.
        made += jpeg.mid(at, end - at);
        for (int i = 1; i < times; ++i)
            made += jpeg.mid(scan, end - scan);
        at = end;
        refined = true;
    }
    return refined ? made + jpeg.mid(at) : QByteArray();
}

QByteArray jpegWithBytesAfterAScan(const QSize& size, qsizetype bytes, CommentBeside comment, int scans)
{
    JpegCoding coding;
    coding.grey = true;
    coding.progressive = true;
    const QByteArray jpeg = oneColourJpeg(size, QColor(120, 120, 120), coding);
    const qsizetype frame = jpegMarkerAt(jpeg, 0xC2);
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (frame < 0 || lastScan < frame || end < lastScan)
        return {};
    QByteArray left;
    std::uint32_t state = 2654435761u;
    while (left.size() < bytes) {
        state = state * 1664525u + 1013904223u;
        const uchar byte = uchar(state >> 24);
        // A 0xFF would begin a marker and end the stretch early, so it is replaced.
        left += char(byte == 0xFF ? 0x7F : byte);
    }
    QByteArray commentSegments;
    for (qsizetype written = 0; written < bytes;) {
        // A segment holds at most 65533 bytes of payload, so 100,000 are split into 65533 and
        // 34467.
        const qsizetype length = std::min<qsizetype>(65533, bytes - written);
        commentSegments += jpegSegment(0xFE, QByteArray(length, 'c'));
        written += length;
    }
    // Refinements of AC coefficients 1 to 63 from their second bit, with the tables in force.
    QByteArray empty;
    for (int i = 0; i < scans; ++i)
        empty += QByteArray("\xFF\xDA\x00\x08\x01", 5) + jpeg.at(frame + 10) + QByteArray("\x00\x01\x3F\x10", 4);
    // The loose bytes follow the last scan's data directly. Comments, if asked for there, come
    // next, then the empty scans and the end marker.
    QByteArray made = jpeg.left(end) + left;
    if (comment == CommentBeside::AfterTheBytes)
        made += commentSegments;
    made += empty + jpeg.mid(end);
    // Done last: everything added so far lies behind lastScan, so that offset from the original
    // file still holds.
    if (comment == CommentBeside::BeforeTheScan)
        made.insert(lastScan, commentSegments);
    return made;
}
