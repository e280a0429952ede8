// Feeds damaged picture files to the bounded decoder for a given time and records the slowest:
// each input is examined, its header read (from the bytes alone and from what examine gave), its
// decode counted at a few sizes, its pixels read at its own size, at smaller sizes (odd ones and
// 1 x 1 among them) and at the smaller size a refused read names, and read once more as the
// reading budget reads a file; a picture that read is then brought smaller by area averaging.
// Fails when one call took longer than the limit (the decoder bounds each read, not the half
// dozen reads made here of one input), when a read grew the process's peak memory past what the
// decoder counted it allocates at the size it reads at (a tenth more, and 4 MiB for its reader's
// own state), or any call past twice what a read may take (MemoryBudgets::decodeLimitMiB), whatever
// it was counted, or when a read broke what the decoder
// promises of what it gives (a picture read at exactly the size asked, a refused read naming a
// smaller size). Writes the input of the slowest call to a file either way, and each failing one
// beside it. A call's time is the processor time of the thread that reads: on a busy machine the
// time on the clock also counts the other programs' turns, and it is reported beside.
//
//   picture_fuzz [--seconds N] [--limit-ms N] [--seed N] [--out FILE] [--corpus DIR]
//
// With --corpus, the files in the folder are read first and then mutated with the rest; with
// --seconds 0 only they and the built-in files are read, which times (or reproduces) an input
// found before. A crash writes the input it was reading to FILE.crash, and a call that holds its
// thread four times the limit (or the clock twelve times) writes its input to FILE.hang and ends
// the run.
//
// The inputs start from honest files of every kind the decoder reads (JPEGs baseline,
// progressive and grey, written again in other scan layouts with Huffman and arithmetic coding;
// PNGs of every colour type and depth, interlaced or not; GIFs; bitmaps; icons) and from the
// hostile shapes the tests make (files claiming huge pictures, thousands of scans, compressed
// texts, cut and damaged data). They are mutated byte by byte and by their structure: a JPEG's
// marker segments duplicated, dropped, swapped, its scans repeated, their spectral bands,
// successive approximation and components changed, its frame's precision, size, sampling and
// components changed; a PNG's chunks retyped, resized, moved, duplicated, its header's fields and
// its inflated pixel rows changed, each chunk's CRC made right so that libpng reads on; a GIF's
// screen, frames and codes; a bitmap's and an icon's header fields; and two files spliced.

#include "allocatorhooks.h"
#include "areascaler.h"
#include "memorybudgets.h"
#include "picturedecoder.h"
#include "processmemory.h"
#include "readingbudget.h"
#include "fuzzoptions.h"
#include "testpictures.h"
#include "threadprocessortime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Inputs are kept under a megabyte: what the decoder promises to read within about three seconds
// of its thread, whatever the bytes.
constexpr qsizetype kMostBytes = 1'000'000;

// ---- Numbers in files

uint u8(const QByteArray& bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? uchar(bytes.at(at)) : 0;
}

uint be16(const QByteArray& bytes, qsizetype at)
{
    return u8(bytes, at) << 8 | u8(bytes, at + 1);
}

quint32 be32(const QByteArray& bytes, qsizetype at)
{
    return quint32(be16(bytes, at)) << 16 | be16(bytes, at + 2);
}

uint le16(const QByteArray& bytes, qsizetype at)
{
    return u8(bytes, at) | u8(bytes, at + 1) << 8;
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return le16(bytes, at) | quint32(le16(bytes, at + 2)) << 16;
}

void put8(QByteArray& bytes, qsizetype at, uint value)
{
    if (at >= 0 && at < bytes.size())
        bytes[at] = char(value & 0xFF);
}

void putBe16(QByteArray& bytes, qsizetype at, uint value)
{
    put8(bytes, at, value >> 8);
    put8(bytes, at + 1, value);
}

void putBe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    putBe16(bytes, at, value >> 16);
    putBe16(bytes, at + 2, value & 0xFFFF);
}

void putLe16(QByteArray& bytes, qsizetype at, uint value)
{
    put8(bytes, at, value);
    put8(bytes, at + 1, value >> 8);
}

void putLe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    putLe16(bytes, at, value & 0xFFFF);
    putLe16(bytes, at + 2, value >> 16);
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value & 0xFF);
    return bytes;
}

QByteArray be32Bytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    putBe32(bytes, 0, value);
    return bytes;
}

// ---- PNG files

quint32 crc32Of(const char* data, qsizetype size)
{
    static const std::vector<quint32> table = [] {
        std::vector<quint32> entries(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ uchar(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray typeAndData = type.left(4) + data;
    return be32Bytes(quint32(data.size())) + typeAndData
        + be32Bytes(crc32Of(typeAndData.constData(), typeAndData.size()));
}

// A zlib stream, as a PNG's pixels, compressed texts and colour profiles hold one.
QByteArray zlibOf(const QByteArray& bytes)
{
    return qCompress(bytes, 9).mid(4);
}

const char kPngSignature[] = "\x89PNG\r\n\x1A\n";

// A PNG written here, of every colour type and depth the format has (Qt's writer writes a few),
// interlaced or not, its rows filtered by every filter in turn, of samples that change along them.
// `blank`: every sample zero, and no filter: a file of a few kilobytes that inflates to a large
// picture, as an honest picture of one colour does.
QByteArray pngOf(int width, int height, int colourType, int depth, bool interlaced, bool transparency,
    int seed, bool blank = false)
{
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    QByteArray header = be32Bytes(quint32(width)) + be32Bytes(quint32(height));
    header += char(depth);
    header += char(colourType);
    header += QByteArray(2, '\0');
    header += char(interlaced ? 1 : 0);
    QByteArray png(kPngSignature, 8);
    png += pngChunk("IHDR", header);
    const int sampleMax = depth == 16 ? 0xFFFF : (1 << depth) - 1;
    if (colourType == 3) {
        QByteArray palette;
        for (int i = 0; i <= sampleMax; ++i)
            palette += bytesOf({ i * 37 + seed, i * 91, 255 - i * 13 });
        png += pngChunk("PLTE", palette);
        if (transparency) {
            QByteArray alpha;
            for (int i = 0; i <= sampleMax / 2; ++i)
                alpha += char(i * 255 / std::max(1, sampleMax));
            png += pngChunk("tRNS", alpha);
        }
    } else if (transparency && colourType == 0) {
        png += pngChunk("tRNS", QByteArray { char(0), char(depth == 16 ? 0x12 : 1) });
    } else if (transparency && colourType == 2) {
        png += pngChunk("tRNS", QByteArray(6, char(1)));
    }
    struct Pass {
        int x, y, dx, dy;
    };
    const std::vector<Pass> passes = interlaced ? std::vector<Pass> { { 0, 0, 8, 8 }, { 4, 0, 8, 8 },
        { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } }
                                                : std::vector<Pass> { { 0, 0, 1, 1 } };
    QByteArray rows;
    for (const Pass& pass : passes) {
        const int passWidth = (width - pass.x + pass.dx - 1) / pass.dx;
        const int passHeight = (height - pass.y + pass.dy - 1) / pass.dy;
        if (passWidth <= 0 || passHeight <= 0)
            continue;
        const qsizetype rowBytes = (qsizetype(passWidth) * channels * depth + 7) / 8;
        for (int y = 0; y < passHeight; ++y) {
            if (blank) {
                rows += QByteArray(rowBytes + 1, '\0');
                continue;
            }
            rows += char((y + seed) % 5);
            for (qsizetype i = 0; i < rowBytes; ++i)
                rows += char((i * 7 + y * 13 + seed * 29) & 0xFF);
        }
    }
    png += pngChunk("IDAT", zlibOf(rows));
    png += pngChunk("IEND", {});
    return png;
}

struct PngChunk {
    qsizetype at;
    quint32 length;
    QByteArray type;
    // Past its CRC; may lie past the file's end.
    qint64 end;
};

QList<PngChunk> pngChunks(const QByteArray& png)
{
    QList<PngChunk> chunks;
    if (!png.startsWith(QByteArray(kPngSignature, 8)))
        return chunks;
    for (qint64 at = 8; at + 12 <= png.size() && chunks.size() < 4096;) {
        const quint32 length = be32(png, at);
        const qint64 end = at + 12 + qint64(length);
        chunks.append({ qsizetype(at), length, png.mid(at + 4, 4), end });
        at = end;
    }
    return chunks;
}

void fixCrc(QByteArray& png, const PngChunk& chunk)
{
    if (chunk.end <= png.size())
        putBe32(png, chunk.end - 4, crc32Of(png.constData() + chunk.at + 4, qsizetype(chunk.length) + 4));
}

void fixCrcs(QByteArray& png)
{
    for (const PngChunk& chunk : pngChunks(png))
        fixCrc(png, chunk);
}

// ---- JPEG files

struct JpegSegment {
    // Where it begins (its fill bytes included), where its marker's 0xFF is, and past its end (a
    // scan's: past its entropy-coded data).
    qsizetype at;
    qsizetype markerAt;
    uint marker;
    qsizetype end;
    qsizetype body() const { return markerAt + 4; }
};

bool isFrame(uint marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where the entropy-coded data from `at` ends: at the next marker that is neither a stuffed zero
// nor a restart.
qsizetype entropyEnd(const QByteArray& jpeg, qsizetype at)
{
    for (qsizetype i = at; i + 1 < jpeg.size(); ++i) {
        const uint next = u8(jpeg, i + 1);
        if (u8(jpeg, i) == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
            return i;
    }
    return jpeg.size();
}

QList<JpegSegment> jpegSegments(const QByteArray& jpeg)
{
    QList<JpegSegment> segments;
    if (u8(jpeg, 0) != 0xFF || u8(jpeg, 1) != 0xD8)
        return segments;
    qsizetype at = 2;
    while (at + 1 < jpeg.size() && segments.size() < 8192) {
        if (u8(jpeg, at) != 0xFF) {
            at = jpeg.indexOf('\xFF', at);
            if (at < 0)
                break;
            continue;
        }
        qsizetype markerAt = at;
        while (markerAt + 1 < jpeg.size() && u8(jpeg, markerAt + 1) == 0xFF)
            ++markerAt;
        if (markerAt + 1 >= jpeg.size())
            break;
        const uint marker = u8(jpeg, markerAt + 1);
        if (marker == 0xD9) {
            segments.append({ at, markerAt, marker, markerAt + 2 });
            break;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at = markerAt + 2;
            continue;
        }
        qsizetype end = std::min(jpeg.size(), markerAt + 2 + qsizetype(be16(jpeg, markerAt + 2)));
        if (marker == 0xDA)
            end = entropyEnd(jpeg, end);
        end = std::max(end, markerAt + 2);
        segments.append({ at, markerAt, marker, end });
        at = end;
    }
    return segments;
}

// ---- GIF files

struct GifBlock {
    qsizetype at;
    // 0x21 (an extension), 0x2C (a frame) or 0x3B (the trailer).
    uint kind;
    qsizetype end;
};

// Past a chain of sub-blocks from `at`.
qsizetype subBlocksEnd(const QByteArray& gif, qsizetype at)
{
    while (at < gif.size() && u8(gif, at) != 0)
        at += 1 + u8(gif, at);
    return std::min(gif.size(), at + 1);
}

QList<GifBlock> gifBlocks(const QByteArray& gif)
{
    QList<GifBlock> blocks;
    if (!gif.startsWith("GIF8"))
        return blocks;
    qsizetype at = 13 + ((u8(gif, 10) & 0x80) ? 3 * (2 << (u8(gif, 10) & 7)) : 0);
    while (at < gif.size() && blocks.size() < 4096) {
        const uint kind = u8(gif, at);
        qsizetype end;
        if (kind == 0x21) {
            end = subBlocksEnd(gif, at + 2);
        } else if (kind == 0x2C) {
            const uint packed = u8(gif, at + 9);
            const qsizetype data = at + 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
            end = subBlocksEnd(gif, data + 1);
        } else if (kind == 0x3B) {
            end = at + 1;
        } else {
            break;
        }
        blocks.append({ at, kind, std::min(end, gif.size()) });
        if (kind == 0x3B)
            break;
        at = end;
    }
    return blocks;
}

enum class Kind { Other, Jpeg, Png, Gif, Bmp, Ico };

Kind kindOf(const QByteArray& bytes)
{
    if (u8(bytes, 0) == 0xFF && u8(bytes, 1) == 0xD8)
        return Kind::Jpeg;
    if (bytes.startsWith("\x89PNG"))
        return Kind::Png;
    if (bytes.startsWith("GIF8"))
        return Kind::Gif;
    if (bytes.startsWith("BM"))
        return Kind::Bmp;
    if (bytes.size() >= 6 && le16(bytes, 0) == 0 && (le16(bytes, 2) == 1 || le16(bytes, 2) == 2))
        return Kind::Ico;
    return Kind::Other;
}

// ---- The built-in files

struct Shape {
    QByteArray name;
    QByteArray bytes;
};

QList<Shape> builtInShapes()
{
    QList<Shape> shapes;
    const auto add = [&shapes](const QByteArray& name, const QByteArray& bytes) {
        if (!bytes.isEmpty())
            shapes.append({ name, bytes });
    };
    // JPEGs of Qt's writer.
    const QImage colour = detailed(48, 32, 1);
    const QImage grey = detailed(40, 24, 2).convertToFormat(QImage::Format_Grayscale8);
    add("baseline JPEG 48 x 32", jpegWritten(colour, false, 75));
    add("progressive JPEG 48 x 32", jpegWritten(colour, true, 90));
    add("grey baseline JPEG", jpegWritten(grey, false));
    add("grey progressive JPEG", jpegWritten(grey, true));
    add("JPEG 1 x 1", jpegWritten(detailed(1, 1, 3), false));
    add("progressive JPEG 17 x 9", jpegWritten(detailed(17, 9, 4), true, 100));
    add("baseline JPEG 300 x 200", jpegWritten(detailed(300, 200, 5), false, 85));
    add("JPEG of one colour", jpegOf(QColor(200, 30, 90)));
    // The same coefficients in every scan layout, Huffman and arithmetic coded.
    const std::pair<const char*, JpegScans> layouts[] = { { "sequential", JpegScans::Sequential },
        { "libjpeg's progressive", JpegScans::LibjpegProgressive },
        { "one coefficient a scan", JpegScans::OneCoefficientEach },
        { "one coefficient a scan, refined", JpegScans::OneCoefficientEachRefined } };
    const std::pair<const char*, QByteArray> bases[]
        = { { "colour", jpegWritten(detailed(40, 40, 6), false) }, { "grey", jpegWritten(grey, false) } };
    for (const auto& [baseName, base] : bases) {
        for (const auto& [layoutName, layout] : layouts) {
            for (const bool arithmetic : { false, true }) {
                add(QByteArray("JPEG rewritten, ") + baseName + ", " + layoutName
                        + (arithmetic ? ", arithmetic" : ", Huffman"),
                    jpegRewritten(base, layout, arithmetic));
            }
        }
    }
    // PNGs of Qt's writer, and of every colour type and depth, interlaced or not.
    const std::pair<const char*, QImage::Format> formats[]
        = { { "RGB32", QImage::Format_RGB32 }, { "ARGB32", QImage::Format_ARGB32 },
              { "Grayscale8", QImage::Format_Grayscale8 }, { "Grayscale16", QImage::Format_Grayscale16 },
              { "RGBA64", QImage::Format_RGBA64 }, { "RGBX64", QImage::Format_RGBX64 },
              { "Mono", QImage::Format_Mono }, { "Indexed8", QImage::Format_Indexed8 } };
    int seed = 10;
    for (const auto& [formatName, format] : formats) {
        const QImage picture = detailed(33, 21, seed++, QImage::Format_ARGB32).convertToFormat(format);
        add(QByteArray("PNG of Qt's writer, ") + formatName, encodedImage(picture, "PNG"));
    }
    struct PngKind {
        int colourType;
        std::vector<int> depths;
    };
    const PngKind pngKinds[] = { { 0, { 1, 2, 4, 8, 16 } }, { 2, { 8, 16 } }, { 3, { 1, 2, 4, 8 } },
        { 4, { 8, 16 } }, { 6, { 8, 16 } } };
    for (const PngKind& kind : pngKinds) {
        for (const int depth : kind.depths) {
            for (const bool interlaced : { false, true }) {
                const bool transparency = kind.colourType < 4 && (depth + interlaced) % 2 == 0;
                const int width = 1 + (seed * 7) % 40;
                const int height = 1 + (seed * 5) % 30;
                add("PNG of colour type " + QByteArray::number(kind.colourType) + ", "
                        + QByteArray::number(depth) + " bits" + (interlaced ? ", interlaced" : "")
                        + (transparency ? ", tRNS" : "") + ", " + QByteArray::number(width) + " x "
                        + QByteArray::number(height),
                    pngOf(width, height, kind.colourType, depth, interlaced, transparency, seed));
                ++seed;
            }
        }
    }
    add("interlaced RGBA PNG 200 x 150", pngOf(200, 150, 6, 8, true, false, 3));
    add("PNG 1 x 1", pngOf(1, 1, 2, 8, false, false, 4));
    add("blank 16-bit grey PNG 3000 x 2000", pngOf(3000, 2000, 0, 16, false, false, 0, true));
    add("blank interlaced palette PNG 4000 x 3000", pngOf(4000, 3000, 3, 8, true, false, 0, true));
    // GIFs.
    add("GIF 64 x 48", gifOf(detailed(64, 48, 7)));
    add("GIF 1 x 1", gifOf(detailed(1, 1, 8)));
    add("GIF 8 x 8 on a screen of 300 x 200", gifOnScreen(QSize(8, 8), QSize(300, 200)));
    add("GIF 40 x 30 on its own screen", gifOnScreen(QSize(40, 30), QSize(40, 30)));
    // Bitmaps.
    int bitmapSeed = 20;
    for (const QImage::Format format :
        { QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8, QImage::Format_Mono }) {
        add("BMP of Qt's writer, format " + QByteArray::number(int(format)),
            encodedImage(
                detailed(33, 17, bitmapSeed++, QImage::Format_ARGB32).convertToFormat(format), "BMP"));
    }
    add("RLE8 bitmap 300 x 200", rleBitmap(QSize(300, 200), true));
    add("RLE8 bitmap 64 x 64 cut", rleBitmap(QSize(64, 64), false));
    // Runs of every kind (runs, stretches, jumps, rows ended early) over a picture with wide areas
    // of its first colour, at 8 and 4 bits.
    for (const int bits : { 8, 4 }) {
        QList<QRgb> table;
        for (int i = 0; i < (1 << bits); ++i)
            table.append(qRgb(i * 255 / ((1 << bits) - 1), (i * 97) % 256, 128));
        QImage indexed = detailed(90, 70, 40 + bits, QImage::Format_RGB32)
                             .convertToFormat(QImage::Format_Indexed8, table);
        for (int y = 0; y < 70; ++y)
            std::memset(indexed.scanLine(y) + (y < 20 ? 0 : 60), 0, size_t(y < 20 ? 90 : 30));
        add("RLE" + QByteArray::number(bits) + " bitmap 90 x 70 with jumps",
            rleBitmapOf(indexed, bits, true));
    }
    // Icons.
    const QByteArray iconPng = encodedImage(detailed(32, 32, 30, QImage::Format_ARGB32), "PNG");
    add("icon of a PNG", iconHolding(iconPng, QSize(32, 32)));
    add("icon of a PNG, its directory saying 256 x 256", iconHolding(iconPng, QSize(256, 256)));
    add("icon of Qt's writer", encodedImage(detailed(32, 32, 31, QImage::Format_ARGB32), "ICO"));
    add("icon of Qt's writer, 8 bits",
        encodedImage(detailed(16, 16, 32).convertToFormat(QImage::Format_Indexed8), "ICO"));
    // Hostile shapes: each small, claiming far more work or memory than it holds.
    add("progressiveJpeg 64 x 64, 200 scans more", progressiveJpeg(64, 64, 200));
    add("progressiveJpeg 256 x 256, 2000 scans more", progressiveJpeg(256, 256, 2000));
    add("progressiveJpegOfEmptyScans 2000 x 2000, 200 scans", progressiveJpegOfEmptyScans(2000, 2000, 200));
    add("progressiveJpegOfEmptyScans 2000 x 2000, 200 scans, arithmetic",
        progressiveJpegOfEmptyScans(2000, 2000, 200, true));
    add("progressiveJpegOfEmptyScans 8000 x 8000, 3000 scans", progressiveJpegOfEmptyScans(8000, 8000, 3000));
    add("claimingProgressiveJpeg 4000 x 3000 grey", claimingProgressiveJpeg(4000, 3000, 1));
    add("claimingProgressiveJpeg 3000 x 2000 colour", claimingProgressiveJpeg(3000, 2000, 3));
    add("claimingProgressiveJpeg 65500 x 65500", claimingProgressiveJpeg(65500, 65500, 3));
    add("claimingMultiScanJpeg 3000 x 2000", claimingMultiScanJpeg(3000, 2000));
    add("claimingBaselineJpeg 8000 x 8000", claimingBaselineJpeg(8000, 8000));
    add("claimingBaselineJpeg 1000 x 700", claimingBaselineJpeg(1000, 700));
    add("smallPngClaiming 20000 x 20000", smallPngClaiming(20000, 20000));
    add("smallPngClaiming 3000 x 2000", smallPngClaiming(3000, 2000));
    add("smallPngClaiming 1000000 x 1", smallPngClaiming(1000000, 1));
    add("pngWithTextChunks 3 of 50000 bytes", pngWithTextChunks(3, 50000));
    add("pngWithTextChunks 2 of 20000 bytes after its pixels", pngWithTextChunks(2, 20000, true));
    add("damagedPng", damagedPng());
    add("cutPng", cutPng());
    add("claimingGif", claimingGif());
    add("gifOnScreen 1 x 1 on 3000 x 3000", gifOnScreen(QSize(1, 1), QSize(3000, 3000)));
    add("gifFrameClaiming 3000 x 3000", gifFrameClaiming(QSize(3000, 3000)));
    add("gifFrameClaiming 200 x 100", gifFrameClaiming(QSize(200, 100)));
    add("rleBitmap 3000 x 3000 cut", rleBitmap(QSize(3000, 3000), false));
    add("icon of smallPngClaiming 5000 x 5000", iconHolding(smallPngClaiming(5000, 5000), QSize(16, 16)));
    return shapes;
}

// ---- Mutations

class Mutator {
public:
    explicit Mutator(quint32 seed) : random_(seed) { }

    int below(qsizetype bound)
    {
        return bound <= 0 ? 0 : int(random_.bounded(quint32(std::min<qsizetype>(bound, 0x7FFFFFFF))));
    }
    bool chance(int percent) { return below(100) < percent; }
    quint32 any() { return random_.generate(); }
    template <typename T, size_t N> T oneOf(const T (&values)[N]) { return values[below(qsizetype(N))]; }

    uint boundary16()
    {
        static const uint values[] = { 0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 0x7F, 0x80, 0xFF, 0x100,
            0x3FFF, 0x4000, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 16383, 16385, 65500, 65501, 0xFFFE, 0xFFFF };
        return chance(15) ? any() & 0xFFFF : oneOf(values);
    }
    quint32 boundary32()
    {
        static const quint32 values[]
            = { 0, 1, 2, 3, 8, 13, 0xFF, 0x100, 0xFFFF, 0x10000, 16384, 65500, 1000000, 1000001, 8000000,
                  0x3FFFFFFF, 0x40000000, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF };
        return chance(15) ? any() : oneOf(values);
    }
    // A side: mostly one a read takes in a moment, now and then a boundary.
    uint side16() { return chance(60) ? uint(1 + below(chance(50) ? 64 : 1200)) : boundary16(); }

    // An offset in the file, within its headers half of the time.
    qsizetype offsetIn(qsizetype size)
    {
        return chance(50) ? below(std::min<qsizetype>(size, 64)) : below(size);
    }

    QByteArray mutate(QByteArray input, const QList<QByteArray>& pool)
    {
        const int steps = 1 + below(chance(20) ? 8 : 2);
        for (int step = 0; step < steps; ++step) {
            bool moved = false;
            if (chance(60)) {
                switch (kindOf(input)) {
                case Kind::Jpeg:
                    moved = jpegMove(input, pool);
                    break;
                case Kind::Png:
                    moved = pngMove(input, pool);
                    break;
                case Kind::Gif:
                    moved = gifMove(input, pool);
                    break;
                case Kind::Bmp:
                    moved = bmpMove(input);
                    break;
                case Kind::Ico:
                    moved = icoMove(input, pool);
                    break;
                case Kind::Other:
                    break;
                }
            }
            if (!moved)
                byteMove(input, pool);
        }
        // Byte moves break a PNG's CRCs, which libpng checks before it reads a chunk: mostly made
        // right, so that what lies behind them is read.
        if (kindOf(input) == Kind::Png && chance(75))
            fixCrcs(input);
        if (input.size() > kMostBytes)
            input.truncate(kMostBytes - below(1000));
        return input;
    }

private:
    const QByteArray& otherOf(const QList<QByteArray>& pool, Kind kind)
    {
        for (int tries = 0; tries < 16; ++tries) {
            const QByteArray& other = pool.at(below(pool.size()));
            if (kindOf(other) == kind)
                return other;
        }
        return pool.at(below(pool.size()));
    }

    void byteMove(QByteArray& bytes, const QList<QByteArray>& pool)
    {
        const qsizetype size = bytes.size();
        const qsizetype at = offsetIn(size + 1);
        switch (below(12)) {
        case 0:
            if (size > 0)
                bytes[std::min(at, size - 1)] = char(u8(bytes, std::min(at, size - 1)) ^ (1u << below(8)));
            break;
        case 1: {
            static const uint interesting[] = { 0x00, 0x01, 0x02, 0x08, 0x10, 0x11, 0x22, 0x40, 0x7F, 0x80,
                0xC0, 0xC2, 0xC4, 0xD0, 0xD8, 0xD9, 0xDA, 0xDB, 0xDD, 0xFE, 0xFF };
            if (size > 0)
                put8(bytes, std::min(at, size - 1), chance(50) ? oneOf(interesting) : any());
            break;
        }
        case 2: {
            QByteArray inserted;
            for (int i = 1 + below(16); i > 0; --i)
                inserted += char(any());
            bytes.insert(at, inserted);
            break;
        }
        case 3:
            bytes.remove(at, 1 + below(chance(80) ? 8 : 256));
            break;
        case 4: {
            const qsizetype from = below(size + 1);
            const QByteArray piece = bytes.mid(from, 1 + below(chance(80) ? 16 : 512));
            bytes.insert(below(size + 1), piece.repeated(1 + below(chance(90) ? 2 : 64)));
            break;
        }
        case 5: {
            const uint value = boundary16();
            if (chance(50))
                putBe16(bytes, at, value);
            else
                putLe16(bytes, at, value);
            break;
        }
        case 6: {
            const quint32 value = boundary32();
            if (chance(50))
                putBe32(bytes, at, value);
            else
                putLe32(bytes, at, value);
            break;
        }
        case 7:
            if (size > 2)
                bytes.truncate(2 + below(size - 2));
            break;
        case 8: { // this file's start, another's end
            const QByteArray& other = pool.at(below(pool.size()));
            bytes = bytes.left(below(size + 1)) + other.mid(below(other.size() + 1));
            break;
        }
        case 9: { // a piece of another file inside
            const QByteArray& other = pool.at(below(pool.size()));
            const qsizetype from = below(other.size() + 1);
            bytes.insert(at, other.mid(from, 1 + below(chance(80) ? 64 : 4096)));
            break;
        }
        case 10: // a marker of its own
            bytes.insert(
                below(size + 1), QByteArray(1, '\xFF') + char(chance(50) ? 0xC0 + below(64) : any()));
            break;
        default: // cut anywhere
            bytes.truncate(below(size + 1));
            break;
        }
    }

    // -- JPEG

    bool jpegMove(QByteArray& jpeg, const QList<QByteArray>& pool)
    {
        const QList<JpegSegment> segments = jpegSegments(jpeg);
        if (segments.isEmpty())
            return false;
        const auto pick = [&](auto wanted) -> const JpegSegment* {
            std::vector<const JpegSegment*> found;
            for (const JpegSegment& segment : segments) {
                if (wanted(segment.marker))
                    found.push_back(&segment);
            }
            return found.empty() ? nullptr : found[size_t(below(qsizetype(found.size())))];
        };
        const auto anyTable = [](uint marker) {
            return isFrame(marker) || marker == 0xDA || marker == 0xC4 || marker == 0xDB || marker == 0xDD
                || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        };
        const auto frameIds = [&] {
            std::vector<uint> ids;
            if (const JpegSegment* frame = pick(isFrame)) {
                const uint count = u8(jpeg, frame->body() + 5);
                for (uint i = 0; i < std::min(count, 10u); ++i)
                    ids.push_back(u8(jpeg, frame->body() + 6 + 3 * i));
            }
            return ids;
        };
        switch (below(13)) {
        case 0: { // a segment twice
            const JpegSegment* segment = pick(anyTable);
            if (!segment)
                return false;
            const QByteArray copy = jpeg.mid(segment->at, segment->end - segment->at);
            const qsizetype where = chance(50) ? segment->end : segments.at(below(segments.size())).at;
            jpeg.insert(where, copy);
            return true;
        }
        case 1: { // a segment dropped
            const JpegSegment* segment = pick(anyTable);
            if (!segment)
                return false;
            jpeg.remove(segment->at, segment->end - segment->at);
            return true;
        }
        case 2: { // a scan repeated
            const JpegSegment* scan = pick([](uint marker) { return marker == 0xDA; });
            if (!scan)
                return false;
            const QByteArray copy = jpeg.mid(scan->at, scan->end - scan->at);
            int times = chance(5) ? 1 + below(3000) : chance(20) ? 1 + below(200) : 1 + below(8);
            times = int(
                std::min<qsizetype>(times, (kMostBytes - jpeg.size()) / std::max<qsizetype>(1, copy.size())));
            if (times <= 0)
                return false;
            jpeg.insert(scan->end, copy.repeated(times));
            return true;
        }
        case 3:
        case 4: { // a scan's header
            const JpegSegment* scan = pick([](uint marker) { return marker == 0xDA; });
            if (!scan)
                return false;
            const qsizetype body = scan->body();
            const uint count = u8(jpeg, body);
            const qsizetype band = body + 1 + 2 * qsizetype(count);
            switch (below(7)) {
            case 0: {
                static const uint starts[] = { 0, 0, 1, 1, 2, 5, 6, 62, 63, 64, 0xFF };
                put8(jpeg, band, chance(80) ? oneOf(starts) : any());
                break;
            }
            case 1: {
                static const uint ends[] = { 0, 1, 5, 62, 63, 63, 64, 0xFF };
                put8(jpeg, band + 1, chance(80) ? oneOf(ends) : any());
                break;
            }
            case 2:
                put8(jpeg, band + 2, chance(80) ? (below(4) << 4 | below(4)) : (below(16) << 4 | below(16)));
                break;
            case 3: {
                const std::vector<uint> ids = frameIds();
                if (count > 0)
                    put8(jpeg, body + 1 + 2 * below(count),
                        !ids.empty() && chance(80) ? ids[size_t(below(qsizetype(ids.size())))] : any());
                break;
            }
            case 4:
                if (count > 0)
                    put8(jpeg, body + 2 + 2 * below(count), chance(80) ? (below(4) << 4 | below(4)) : any());
                break;
            case 5: { // another number of components, its length made right
                const std::vector<uint> ids = frameIds();
                const int wanted = chance(80) ? 1 + below(4) : below(8);
                QByteArray header;
                header += char(wanted);
                for (int i = 0; i < wanted; ++i) {
                    const uint id = i < int(count) && chance(70) ? u8(jpeg, body + 1 + 2 * i)
                        : !ids.empty()                           ? ids[size_t(below(qsizetype(ids.size())))]
                                                                 : any();
                    header += char(id);
                    header += char(i < int(count) ? u8(jpeg, body + 2 + 2 * i) : 0);
                }
                header += jpeg.mid(band, 3);
                const qsizetype headerEnd = scan->markerAt + 2 + be16(jpeg, scan->markerAt + 2);
                QByteArray segment = QByteArray("\xFF\xDA", 2);
                segment += QByteArray(2, '\0');
                putBe16(segment, 2, uint(header.size() + 2));
                segment += header;
                jpeg.replace(scan->markerAt, std::min(headerEnd, jpeg.size()) - scan->markerAt, segment);
                break;
            }
            default:
                put8(jpeg, body, chance(70) ? below(6) : any());
                break;
            }
            return true;
        }
        case 5:
        case 6: { // the frame
            const JpegSegment* frame = pick(isFrame);
            if (!frame)
                return false;
            const qsizetype body = frame->body();
            const uint count = u8(jpeg, body + 5);
            const qsizetype component = body + 6 + 3 * qsizetype(below(std::max(1u, count)));
            switch (below(9)) {
            case 0: {
                static const uint precisions[] = { 8, 8, 12, 16, 0, 1, 7, 255 };
                put8(jpeg, body, oneOf(precisions));
                break;
            }
            case 1:
                putBe16(jpeg, body + 1, side16());
                break;
            case 2:
                putBe16(jpeg, body + 3, side16());
                break;
            case 3:
                put8(jpeg, component + 1, chance(80) ? ((1 + below(4)) << 4 | (1 + below(4))) : any());
                break;
            case 4:
                put8(jpeg, component + 2, chance(80) ? below(4) : any());
                break;
            case 5:
                put8(
                    jpeg, component, count > 0 && chance(60) ? u8(jpeg, body + 6 + 3 * below(count)) : any());
                break;
            case 6: { // another number of components, its length made right
                static const int counts[] = { 1, 2, 3, 4, 0, 5, 10, 11 };
                const int wanted = oneOf(counts);
                QByteArray components;
                for (int i = 0; i < wanted; ++i) {
                    if (i < int(count))
                        components += jpeg.mid(body + 6 + 3 * i, 3);
                    else
                        components += bytesOf({ i + 1, 0x11, chance(70) ? 0 : below(4) });
                }
                QByteArray segment(6, '\0');
                segment[0] = '\xFF';
                segment[1] = char(frame->marker);
                putBe16(segment, 2, uint(8 + components.size()));
                segment += jpeg.mid(body, 5);
                segment += char(chance(90) ? wanted : any());
                segment += components;
                jpeg.replace(frame->markerAt, frame->end - frame->markerAt, segment);
                break;
            }
            case 7:
                put8(jpeg, body + 5, chance(70) ? below(6) : any());
                break;
            default: {
                static const uint frames[] = { 0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC9, 0xCA, 0xCB, 0xCD, 0xCF };
                put8(jpeg, frame->markerAt + 1, oneOf(frames));
                break;
            }
            }
            return true;
        }
        case 7: { // a restart interval
            if (const JpegSegment* restart = pick([](uint marker) { return marker == 0xDD; })) {
                putBe16(jpeg, restart->body(), chance(50) ? below(4) : boundary16());
                return true;
            }
            const JpegSegment* scan = pick([](uint marker) { return marker == 0xDA; });
            QByteArray segment("\xFF\xDD\x00\x04", 4);
            segment += QByteArray(2, '\0');
            putBe16(segment, 4, chance(50) ? below(4) : boundary16());
            jpeg.insert(scan ? scan->at : segments.at(below(segments.size())).at, segment);
            return true;
        }
        case 8: { // a Huffman table
            const JpegSegment* table = pick([](uint marker) { return marker == 0xC4; });
            if (!table)
                return false;
            static const uint classes[]
                = { 0x00, 0x01, 0x10, 0x11, 0x02, 0x03, 0x12, 0x13, 0x04, 0x20, 0xFF };
            const qsizetype body = table->body();
            switch (below(3)) {
            case 0:
                put8(jpeg, body, oneOf(classes));
                break;
            case 1:
                put8(jpeg, body + 1 + below(16), chance(50) ? below(4) : any());
                break;
            default:
                put8(jpeg, body + 17 + below(std::max<qsizetype>(1, table->end - body - 17)), any());
                break;
            }
            return true;
        }
        case 9: { // a quantization table
            const JpegSegment* table = pick([](uint marker) { return marker == 0xDB; });
            if (!table)
                return false;
            static const uint kinds[] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x13, 0xFF };
            if (chance(40))
                put8(jpeg, table->body(), oneOf(kinds));
            else
                put8(jpeg, table->body() + 1 + below(64), chance(50) ? 0 : any());
            return true;
        }
        case 10: { // a marker inside a scan's data: a restart, a stuffed zero, or another
            const JpegSegment* scan = pick([](uint marker) { return marker == 0xDA; });
            if (!scan)
                return false;
            const qsizetype dataAt = scan->markerAt + 2 + be16(jpeg, scan->markerAt + 2);
            if (dataAt >= scan->end)
                return false;
            const uint marker = chance(50) ? 0xD0 + below(8) : chance(30) ? 0x00 : any();
            jpeg.insert(dataAt + below(scan->end - dataAt + 1), QByteArray(1, '\xFF') + char(marker));
            return true;
        }
        case 11: { // two segments in the other order
            if (segments.size() < 3)
                return false;
            const int first = below(segments.size() - 1);
            const JpegSegment& one = segments.at(first);
            const JpegSegment& two = segments.at(first + 1);
            if (two.marker == 0xD9)
                return false;
            jpeg.replace(one.at, two.end - one.at,
                jpeg.mid(two.at, two.end - two.at) + jpeg.mid(one.at, one.end - one.at));
            return true;
        }
        default: { // this file's headers, another's scans
            const QByteArray& other = otherOf(pool, Kind::Jpeg);
            const QList<JpegSegment> otherSegments = jpegSegments(other);
            const auto firstScan = [](const QList<JpegSegment>& list) -> qsizetype {
                for (const JpegSegment& segment : list) {
                    if (segment.marker == 0xDA)
                        return segment.at;
                }
                return -1;
            };
            const qsizetype here = firstScan(segments);
            const qsizetype there = firstScan(otherSegments);
            if (here < 0 || there < 0)
                return false;
            jpeg = jpeg.left(here) + other.mid(there);
            return true;
        }
        }
    }

    // -- PNG

    QByteArray pngChunkOfItsOwn()
    {
        switch (below(12)) {
        case 0:
            return pngChunk("tEXt", QByteArray("Comment\0a text", 14));
        case 1: { // a compressed text, inflating to a little
            const int inflated = chance(80) ? 1 + below(2000) : 1 + below(200000);
            return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlibOf(QByteArray(inflated, 'a')));
        }
        case 2:
            return pngChunk(
                "iTXt", QByteArray("Comment\0\1\0en\0\0", 14) + zlibOf(QByteArray(1 + below(5000), 'b')));
        case 3: {
            QByteArray profile;
            for (int i = below(600); i > 0; --i)
                profile += char(any());
            return pngChunk("iCCP", QByteArray("icc\0\0", 5) + zlibOf(profile));
        }
        case 4: { // a palette of any length
            QByteArray palette;
            for (int i = (chance(70) ? 3 : 1) * below(300); i > 0; --i)
                palette += char(any());
            return pngChunk("PLTE", palette);
        }
        case 5:
            return pngChunk("tRNS", QByteArray(below(300), char(any())));
        case 6:
            return pngChunk("gAMA", be32Bytes(chance(50) ? 45455 : boundary32()));
        case 7:
            return pngChunk("sBIT", QByteArray(1 + below(4), char(below(17))));
        case 8:
            return pngChunk("bKGD", QByteArray(oneOf({ 1, 2, 6 }), char(any())));
        case 9:
            return pngChunk("pHYs", be32Bytes(boundary32()) + be32Bytes(boundary32()) + char(below(2)));
        case 10:
            return pngChunk("sRGB", QByteArray(1, char(below(5))));
        default: {
            static const char* const types[] = { "cHRM", "hIST", "sPLT", "tIME", "oFFs", "eXIf", "acTL",
                "fcTL", "fdAT", "IDAT", "IHDR", "IEND", "abcd" };
            QByteArray data;
            for (int i = below(40); i > 0; --i)
                data += char(any());
            return pngChunk(QByteArray(oneOf(types), 4), data);
        }
        }
    }

    bool pngMove(QByteArray& png, const QList<QByteArray>& pool)
    {
        QList<PngChunk> chunks = pngChunks(png);
        if (chunks.isEmpty())
            return false;
        const PngChunk chunk = chunks.at(below(chunks.size()));
        const auto withinFile = [&png](const PngChunk& c) { return c.end <= png.size(); };
        switch (below(12)) {
        case 0: { // another type
            static const char* const types[]
                = { "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "sBIT", "iCCP", "zTXt", "tEXt", "iTXt",
                      "bKGD", "pHYs", "sRGB", "cHRM", "acTL", "fcTL", "fdAT", "CgBI", "idat" };
            png.replace(chunk.at + 4, 4, QByteArray(oneOf(types), 4));
            fixCrc(png, chunk);
            return true;
        }
        case 1: { // another length: the field alone, or the data resized to it
            if (chance(40)) {
                putBe32(png, chunk.at,
                    chance(50) ? boundary32()
                               : quint32(std::max<qint64>(0, qint64(chunk.length) + below(9) - 4)));
                return true;
            }
            if (!withinFile(chunk))
                return false;
            const quint32 length = chance(60) ? quint32(below(chunk.length + 9)) : quint32(below(64));
            QByteArray data = png.mid(chunk.at + 8, std::min<qsizetype>(length, chunk.length));
            while (quint32(data.size()) < length)
                data += char(any());
            png.replace(chunk.at, chunk.end - chunk.at, pngChunk(chunk.type, data));
            return true;
        }
        case 2: { // a chunk twice
            if (!withinFile(chunk))
                return false;
            png.insert(chance(50) ? chunk.end : chunks.at(below(chunks.size())).at,
                png.mid(chunk.at, chunk.end - chunk.at));
            return true;
        }
        case 3:
            png.remove(chunk.at, std::min<qint64>(chunk.end, png.size()) - chunk.at);
            return true;
        case 4: { // a chunk elsewhere
            if (!withinFile(chunk))
                return false;
            const QByteArray moved = png.mid(chunk.at, chunk.end - chunk.at);
            png.remove(chunk.at, moved.size());
            const QList<PngChunk> rest = pngChunks(png);
            png.insert(rest.isEmpty() ? 8 : rest.at(below(rest.size())).at, moved);
            return true;
        }
        case 5:
        case 6: { // the header's fields
            const PngChunk& header = chunks.first();
            const qsizetype body = header.at + 8;
            switch (below(6)) {
            case 0:
                putBe32(png, body, chance(60) ? quint32(side16()) : boundary32());
                break;
            case 1:
                putBe32(png, body + 4, chance(60) ? quint32(side16()) : boundary32());
                break;
            case 2: {
                static const uint depths[] = { 0, 1, 2, 3, 4, 5, 8, 16, 32, 255 };
                put8(png, body + 8, oneOf(depths));
                break;
            }
            case 3: {
                static const uint colours[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 255 };
                put8(png, body + 9, oneOf(colours));
                break;
            }
            case 4: {
                static const uint interlaces[] = { 0, 1, 2, 255 };
                put8(png, body + 12, oneOf(interlaces));
                break;
            }
            default:
                put8(png, body + 10 + below(2), chance(50) ? 1 : any());
                break;
            }
            fixCrc(png, header);
            return true;
        }
        case 7: { // bytes of a chunk's data
            if (!withinFile(chunk) || chunk.length == 0)
                return false;
            for (int i = 1 + below(4); i > 0; --i) {
                const qsizetype at = chunk.at + 8 + below(chunk.length);
                put8(png, at, chance(50) ? u8(png, at) ^ (1u << below(8)) : any());
            }
            fixCrc(png, chunk);
            return true;
        }
        case 8: { // a pixel chunk in two
            const PngChunk* pixels = nullptr;
            for (const PngChunk& c : chunks) {
                if (c.type == "IDAT" && withinFile(c))
                    pixels = &c;
            }
            if (!pixels)
                return false;
            const QByteArray data = png.mid(pixels->at + 8, pixels->length);
            const qsizetype split = below(data.size() + 1);
            png.replace(pixels->at, pixels->end - pixels->at,
                pngChunk("IDAT", data.left(split)) + (chance(20) ? pngChunkOfItsOwn() : QByteArray())
                    + pngChunk("IDAT", data.mid(split)));
            return true;
        }
        case 9: { // a chunk of its own among the others
            const qsizetype at = chunks.size() > 1 ? chunks.at(1 + below(chunks.size() - 1)).at : chunk.at;
            png.insert(chance(90) ? at : 8, pngChunkOfItsOwn());
            return true;
        }
        case 10:
            return pixelRowsMove(png, chunks);
        default: { // this file's header, another's chunks
            const QByteArray& other = otherOf(pool, Kind::Png);
            const QList<PngChunk> otherChunks = pngChunks(other);
            if (otherChunks.size() < 2 || chunks.first().end > png.size())
                return false;
            png = png.left(chunks.first().end) + other.mid(otherChunks.at(1).at);
            return true;
        }
        }
    }

    // The pixel rows the PNG's pixel chunks inflate to, changed (their filters, their length, a
    // few samples) and compressed again into one chunk.
    bool pixelRowsMove(QByteArray& png, const QList<PngChunk>& chunks)
    {
        QByteArray stream;
        qsizetype first = -1;
        qint64 last = -1;
        for (const PngChunk& chunk : chunks) {
            if (chunk.type == "IDAT" && chunk.end <= png.size()) {
                stream += png.mid(chunk.at + 8, chunk.length);
                if (first < 0)
                    first = chunk.at;
                last = chunk.end;
            }
        }
        if (first < 0)
            return false;
        // qUncompress wants the inflated length before the stream: a bound on it.
        const qint64 expected = std::min<qint64>(16 << 20,
            (qint64(std::min<quint32>(be32(png, 16), 1 << 20)) * 8 + 1)
                * std::min<quint32>(be32(png, 20), 1 << 20));
        QByteArray rows = qUncompress(be32Bytes(quint32(std::max<qint64>(expected, 16))) + stream);
        if (rows.isEmpty())
            return false;
        switch (below(4)) {
        case 0:
            for (int i = 1 + below(8); i > 0; --i)
                put8(rows, below(rows.size()), chance(70) ? below(5) : any());
            break;
        case 1:
            rows.truncate(below(rows.size() + 1));
            break;
        case 2:
            rows += QByteArray(1 + below(chance(80) ? 64 : 100000), char(any()));
            break;
        default:
            for (int i = 1 + below(16); i > 0; --i)
                put8(rows, below(rows.size()), any());
            break;
        }
        png.replace(first, last - first, pngChunk("IDAT", zlibOf(rows)));
        return true;
    }

    // -- GIF

    bool gifMove(QByteArray& gif, const QList<QByteArray>& pool)
    {
        const QList<GifBlock> blocks = gifBlocks(gif);
        std::vector<const GifBlock*> frames;
        for (const GifBlock& block : blocks) {
            if (block.kind == 0x2C)
                frames.push_back(&block);
        }
        const GifBlock* frame = frames.empty() ? nullptr : frames[size_t(below(qsizetype(frames.size())))];
        switch (below(8)) {
        case 0:
            putLe16(gif, 6 + 2 * below(2), side16());
            return true;
        case 1:
            put8(gif, 10, chance(50) ? (u8(gif, 10) & 0x80) | below(8) : any());
            return true;
        case 2:
            if (!frame)
                return false;
            if (chance(80))
                putLe16(gif, frame->at + 1 + 2 * below(4), chance(50) ? side16() : below(64));
            else
                put8(gif, frame->at + 9, any());
            return true;
        case 3: {
            if (!frame)
                return false;
            const uint packed = u8(gif, frame->at + 9);
            const qsizetype codeSize = frame->at + 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
            static const uint sizes[] = { 0, 1, 2, 3, 7, 8, 11, 12, 13, 255 };
            put8(gif, codeSize, oneOf(sizes));
            return true;
        }
        case 4: { // a control block before a frame: how it is disposed of, and a transparent colour
            QByteArray control("\x21\xF9\x04", 3);
            control += char(below(8) << 2 | below(2));
            control += QByteArray(2, char(below(3)));
            control += char(any());
            control += '\0';
            gif.insert(frame ? frame->at : std::min<qsizetype>(gif.size(), 13), control);
            return true;
        }
        case 5: {
            if (blocks.isEmpty())
                return false;
            const GifBlock& block = blocks.at(below(blocks.size()));
            if (chance(50))
                gif.insert(block.end,
                    gif.mid(block.at, block.end - block.at).repeated(1 + below(chance(90) ? 2 : 100)));
            else
                gif.remove(block.at, block.end - block.at);
            return true;
        }
        case 6: { // a sub-block's length
            if (!frame)
                return false;
            const uint packed = u8(gif, frame->at + 9);
            qsizetype at = frame->at + 11 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
            for (int skip = below(4); skip > 0 && at < gif.size() && u8(gif, at) != 0; --skip)
                at += 1 + u8(gif, at);
            put8(gif, at, chance(50) ? 0 : any());
            return true;
        }
        default: { // this file's screen, another's blocks
            const QByteArray& other = otherOf(pool, Kind::Gif);
            const QList<GifBlock> otherBlocks = gifBlocks(other);
            if (blocks.isEmpty() || otherBlocks.isEmpty())
                return false;
            gif = gif.left(blocks.first().at) + other.mid(otherBlocks.first().at);
            return true;
        }
        }
    }

    // -- Bitmaps and icons: fields of their headers.

    void field(QByteArray& bytes, qsizetype at, int width)
    {
        if (width == 1)
            put8(bytes, at, chance(50) ? below(3) : any());
        else if (width == 2)
            putLe16(bytes, at, chance(50) ? side16() : boundary16());
        else
            putLe32(bytes, at, chance(40) ? side16() : boundary32());
    }

    bool bmpMove(QByteArray& bmp)
    {
        static const std::pair<int, int> fields[]
            = { { 2, 4 }, { 10, 4 }, { 14, 4 }, { 18, 4 }, { 22, 4 }, { 26, 2 }, { 28, 2 }, { 30, 4 },
                  { 34, 4 }, { 46, 4 }, { 50, 4 }, { 54, 4 }, { 58, 4 }, { 62, 4 }, { 66, 4 } };
        const auto [at, width] = oneOf(fields);
        if (at == 28) {
            static const uint depths[] = { 0, 1, 2, 4, 8, 15, 16, 24, 32, 64 };
            putLe16(bmp, at, oneOf(depths));
        } else if (at == 30) {
            putLe32(bmp, at, chance(80) ? below(7) : any());
        } else if (at == 22 && chance(30)) {
            putLe32(bmp, at, quint32(-qint32(side16()))); // top-down
        } else {
            field(bmp, at, width);
        }
        return true;
    }

    bool icoMove(QByteArray& icon, const QList<QByteArray>& pool)
    {
        const qsizetype offset = le32(icon, 18);
        const qsizetype length = le32(icon, 14);
        // The PNG an icon holds, mutated as a PNG.
        if (offset + 8 <= icon.size() && icon.mid(offset, 8) == QByteArray(kPngSignature, 8) && chance(50)) {
            QByteArray png = icon.mid(offset, length);
            if (!pngMove(png, pool))
                return false;
            if (chance(75))
                fixCrcs(png);
            icon = icon.left(offset) + png + icon.mid(offset + length);
            if (chance(90))
                putLe32(icon, 14, quint32(png.size()));
            return true;
        }
        static const std::pair<int, int> directory[] = { { 2, 2 }, { 4, 2 }, { 6, 1 }, { 7, 1 }, { 8, 1 },
            { 10, 2 }, { 12, 2 }, { 14, 4 }, { 18, 4 } };
        static const std::pair<int, int> bitmap[]
            = { { 0, 4 }, { 4, 4 }, { 8, 4 }, { 12, 2 }, { 14, 2 }, { 16, 4 }, { 32, 4 } };
        if (chance(50) && offset + 40 <= icon.size()) {
            const auto [at, width] = oneOf(bitmap);
            if (at == 14)
                putLe16(icon, offset + at, oneOf({ 0, 1, 4, 8, 16, 24, 32, 33 }));
            else
                field(icon, offset + at, width);
        } else {
            const auto [at, width] = oneOf(directory);
            field(icon, at, width);
        }
        return true;
    }

    QRandomGenerator random_;
};

// ---- Crashes and hangs

// The input being read, for the handlers that write it out: set before each input.
std::atomic<const char*> currentData { nullptr };
std::atomic<qsizetype> currentSize { 0 };
char crashPath[4096];
char hangPath[4096];

void writeCurrent(const char* path)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        return;
    const char* data = currentData.load();
    qsizetype left = currentSize.load();
    while (data && left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(file);
}

void onDeath()
{
    writeCurrent(crashPath);
    static const char told[] = "picture_fuzz: the input being read is written to the crash file\n";
    [[maybe_unused]] const ssize_t written = ::write(2, told, sizeof told - 1);
}

void onSignal(int signal)
{
    onDeath();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeOnCrash()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers report the fault themselves, then call this.
    __sanitizer_set_death_callback(onDeath);
    const int kDeadly[] = { SIGABRT };
#else
    const int kDeadly[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
#endif
    for (const int deadly : kDeadly)
        std::signal(deadly, onSignal);
}

// Ends the run when an input holds its thread far past the limit: writes the input, says so,
// and exits with a failure. Looks at the reading thread's processor time and at the clock.
class Watchdog {
public:
    Watchdog(qint64 limitMs) : limitNs_(limitMs * 1'000'000)
    {
        pthread_getcpuclockid(pthread_self(), &clock_);
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }
    void started()
    {
        startNs_ = processorNs();
        startWallNs_ = wallNs();
    }

private:
    qint64 processorNs() const
    {
        timespec now {};
        clock_gettime(clock_, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    static qint64 wallNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void watch()
    {
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 spent = processorNs() - startNs_.load();
            const qint64 onClock = wallNs() - startWallNs_.load();
            if (startWallNs_.load() > 0 && (spent > 4 * limitNs_ || onClock > 12 * limitNs_)) {
                writeCurrent(hangPath);
                std::fprintf(stderr,
                    "picture_fuzz: an input has held its thread %lld ms (%lld ms on the clock): written to "
                    "%s\n",
                    static_cast<long long>(spent / 1'000'000), static_cast<long long>(onClock / 1'000'000),
                    hangPath);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const qint64 limitNs_;
    clockid_t clock_ {};
    std::atomic<qint64> startNs_ { 0 };
    std::atomic<qint64> startWallNs_ { 0 };
    std::atomic<bool> done_ { false };
    std::thread thread_;
};

// ---- How far a call grows the process's peak memory

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator keeps what is given back in a quarantine of 256 MB before it maps or
// gives it out again, so the process's peak there counts every block a call allocated one after
// another (a scaling's bands, each converted and let go), not what it held at once. In such a
// build the peak is that of the blocks the allocator has given out and not had back, told by its
// own hooks.
struct HeldBlocks {
    static inline std::atomic<qint64> held { 0 };
    static inline std::atomic<qint64> peak { 0 };

    static void given(const volatile void*, size_t bytes)
    {
        const qint64 now = held.fetch_add(qint64(bytes)) + qint64(bytes);
        qint64 most = peak.load();
        while (now > most && !peak.compare_exchange_weak(most, now)) { }
    }
    static void takenBack(const volatile void* block) { held.fetch_sub(qint64(__sanitizer_get_allocated_size(block))); }
};
#endif

// Sets the peak back to what the process holds now; gives what that was.
qint64 peakSetBackKiB()
{
#ifdef __SANITIZE_ADDRESS__
    static const int installed = __sanitizer_install_malloc_and_free_hooks(HeldBlocks::given, HeldBlocks::takenBack);
    (void)installed;
    const qint64 now = HeldBlocks::held.load();
    HeldBlocks::peak = now;
    return now / 1024;
#else
    resetPeakMemory();
    return statusKilobytes("VmRSS:");
#endif
}

qint64 peakKiB()
{
#ifdef __SANITIZE_ADDRESS__
    return HeldBlocks::peak.load() / 1024;
#else
    return statusKilobytes("VmHWM:");
#endif
}

// Whether the process's peak memory can be set back: where it cannot, growth is not measured.
bool peakResets()
{
    const qint64 setBackKiB = peakSetBackKiB();
    return peakKiB() <= setBackKiB + 1024;
}


// ---- Reading an input

// How far a read counted to allocate `counted` bytes may grow the peak: a tenth more, and a little
// for its reader's own state and the allocator's rounding; and never past twice what any read may
// take, whatever it was counted (a read counted past that is refused, not made).
constexpr qint64 kReadSlackKiB = 4 * 1024;
qint64 readBoundKiB(qsizetype counted)
{
    return std::min(qint64(counted + counted / 10) / 1024 + kReadSlackKiB,
        2 * qint64(MemoryBudgets::decodeLimitMiB.get()) * 1024);
}

// A call's processor time and how far it grew the process's peak memory.
struct Call {
    QByteArray name;
    qint64 ns = 0;
    qint64 grownKiB = 0;
    // How far it may grow the peak: a read, twice what any read may take; a scaling, twice what
    // AreaScaler::bytesFor counts for it, and a little.
    qint64 boundKiB = 0;
    // Whether its time is held to the limit: a read's is, the scaling of a picture read (the
    // harness's own call, whose work is its source's pixels) is only reported.
    bool bounded = true;
};

struct Reading {
    // The whole input's, and its slowest call's.
    qint64 ns = 0;
    qint64 slowestCallNs = 0;
    QByteArray slowestCall;
    std::vector<Call> calls;
    QStringList faults;
    bool readWhole = false;
};

QByteArray sizeText(const QSize& size)
{
    return QByteArray::number(size.width()) + " x " + QByteArray::number(size.height());
}

class Reader {
public:
    Reader(bool measureMemory, Watchdog& watchdog) : measureMemory_(measureMemory), watchdog_(watchdog) { }

    Reading read(const QByteArray& bytes, Mutator& mutator)
    {
        reading_ = {};
        const qint64 startNs = threadProcessorNs();
        PictureDecoder::Header examined;
        measure("examine", [&] { examined = PictureDecoder::examine(bytes); });
        const PictureDecoder decoder;
        PictureDecoder::Header header;
        measure("header", [&] { header = decoder.header(bytes); });
        PictureDecoder::Header headerAfterExamine;
        measure("header after examine", [&] { headerAfterExamine = decoder.header(bytes, examined); });
        if (header.outcome != headerAfterExamine.outcome || header.size != headerAfterExamine.size)
            fault("header and header after examine differ: " + sizeText(header.size) + " against "
                + sizeText(headerAfterExamine.size));

        const QSize own = headerAfterExamine.outcome == PictureDecoder::Outcome::Read
            ? headerAfterExamine.size
            : examined.outcome == PictureDecoder::Outcome::Read ? examined.size
                                                                : QSize(64, 48);
        const auto smaller = [&](int width, int height) {
            return QSize(std::clamp(width, 1, std::max(1, own.width())),
                std::clamp(height, 1, std::max(1, own.height())));
        };
        const QSize odd = smaller((own.width() * 2 / 3) | 1, (own.height() / 3) | 1);
        const QSize randomSize = smaller(1 + mutator.below(own.width()), 1 + mutator.below(own.height()));
        measure("counts", [&] {
            for (const QSize& size : { QSize(), own, odd, QSize(1, 1), randomSize, own * 2 }) {
                PictureDecoder::decodeBytesAt(examined, size);
                const QSize within = PictureDecoder::largestSizeWithin(examined, size);
                if (within.isValid() && size.isValid()
                    && (within.width() > size.width() || within.height() > size.height()))
                    fault("largestSizeWithin " + sizeText(size) + " gave " + sizeText(within));
            }
        });

        std::vector<QImage> images;
        QSize refusedFor;
        QSize refusedSmaller;
        // What a read at `size` (its own size where invalid) is counted to allocate, as the
        // decoder counts it from either header (its own size is the one each names).
        const auto counted = [&](const QSize& size) {
            qsizetype most = 0;
            for (const PictureDecoder::Header* given : { &examined, &headerAfterExamine }) {
                if (given->outcome == PictureDecoder::Outcome::Read)
                    most = std::max(most, PictureDecoder::decodeBytesAt(*given, size));
            }
            return most;
        };
        const auto readAt = [&](const QByteArray& name, const QSize& size, bool withHeader) {
            PictureDecoder::Pixels pixels;
            measure(
                name + " at " + (size.isValid() ? sizeText(size) : QByteArray("its own size")),
                [&] {
                    pixels = withHeader ? decoder.read(headerAfterExamine, bytes, size)
                                        : decoder.read(bytes, size);
                },
                readBoundKiB(counted(size)));
            check(name, pixels, size.isValid() ? size : own);
            if (pixels.outcome == PictureDecoder::Outcome::Read && !pixels.image.isNull())
                images.push_back(pixels.image);
            if (pixels.outcome == PictureDecoder::Outcome::Refused && !refusedSmaller.isValid()) {
                refusedFor = size;
                refusedSmaller = pixels.smaller;
            }
            return pixels;
        };
        reading_.readWhole = readAt("read", QSize(), false).outcome == PictureDecoder::Outcome::Read;
        // A picture that reads whole within the bounds shows at every smaller size: read there,
        // or refused naming a smaller size (a picture read whole and brought smaller holds the
        // scaling's result beside its whole). Unreadable for anything but its processor time, or
        // refused naming none, it breaks that.
        const auto smallerRead = [&](const QSize& size, const PictureDecoder::Pixels& pixels,
                                     const QByteArray& call) {
            const bool refused = pixels.outcome == PictureDecoder::Outcome::Refused
                ? !pixels.smaller.isValid() || pixels.smaller.isEmpty()
                : pixels.outcome == PictureDecoder::Outcome::Unreadable && !pixels.overran;
            if (reading_.readWhole && refused && size.width() <= own.width() && size.height() <= own.height())
                fault("read whole at " + sizeText(own) + ", but " + call + " "
                    + (pixels.outcome == PictureDecoder::Outcome::Refused ? "refused naming no smaller size"
                                                                          : "unreadable"));
        };
        for (const QSize& size : { odd, QSize(1, 1), randomSize })
            smallerRead(size, readAt("read", size, true), "read at " + sizeText(size));
        if (refusedSmaller.isValid() && !refusedSmaller.isEmpty())
            readAt("read at the smaller size refused for "
                    + (refusedFor.isValid() ? sizeText(refusedFor) : QByteArray("its own size")),
                refusedSmaller, true);

        // readFile counts its read at the size of its own within 4096 pixels a side, from the
        // file's headers and again from its reader's where that names another size.
        qsizetype fileCounted = ReadingBudget::headerBytes(bytes);
        for (const PictureDecoder::Header* given : { &examined, &headerAfterExamine }) {
            if (given->outcome != PictureDecoder::Outcome::Read)
                continue;
            QSize within = given->size;
            if (within.width() > 4096 || within.height() > 4096)
                within = within.scaled(QSize(4096, 4096), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            fileCounted = std::max(fileCounted, counted(within));
        }
        PictureDecoder::Pixels file;
        measure(
            "readFile within 4096", [&] { file = ReadingBudget::readFile(bytes, 4096); },
            readBoundKiB(fileCounted));
        smallerRead(own.boundedTo(QSize(4096, 4096)), file, "readFile within 4096");
        if (file.outcome == PictureDecoder::Outcome::Read) {
            if (file.image.isNull())
                fault("readFile read a null picture");
            else if (file.image.width() > 4096 || file.image.height() > 4096)
                fault("readFile within 4096 gave " + sizeText(file.image.size()));
            else
                images.push_back(file.image);
        }

        if (!images.empty()) {
            const QImage& image = images[size_t(mutator.below(qsizetype(images.size())))];
            const QSize to(1 + mutator.below(image.width()), 1 + mutator.below(image.height()));
            QImage scaled;
            const qint64 counted = AreaScaler::bytesFor(image.format(), image.size(), to);
            measure(
                "AreaScaler::scaled to " + sizeText(to), [&] { scaled = AreaScaler::scaled(image, to); },
                2 * counted / 1024 + 64 * 1024, false);
            if (scaled.size() != to)
                fault("AreaScaler::scaled of " + sizeText(image.size()) + " to " + sizeText(to) + " gave "
                    + sizeText(scaled.size()));
        }
        reading_.ns = threadProcessorNs() - startNs;
        return std::move(reading_);
    }

private:
    template <typename Work>
    void measure(const QByteArray& name, Work work,
        qint64 boundKiB = 2 * qint64(MemoryBudgets::decodeLimitMiB.get()) * 1024, bool bounded = true)
    {
        qint64 rssKiB = 0;
        if (measureMemory_)
            rssKiB = peakSetBackKiB();
        watchdog_.started();
        const qint64 startNs = threadProcessorNs();
        work();
        Call call { name, threadProcessorNs() - startNs, 0, boundKiB, bounded };
        if (bounded && call.ns > reading_.slowestCallNs) {
            reading_.slowestCallNs = call.ns;
            reading_.slowestCall = call.name;
        }
        if (measureMemory_)
            call.grownKiB = std::max<qint64>(0, peakKiB() - rssKiB);
        reading_.calls.push_back(std::move(call));
    }

    void fault(const QByteArray& what) { reading_.faults << QString::fromUtf8(what); }

    // What the decoder promises of what a read gives.
    void check(const QByteArray& name, const PictureDecoder::Pixels& pixels, const QSize& asked)
    {
        const QByteArray call = name + " at " + sizeText(asked);
        switch (pixels.outcome) {
        case PictureDecoder::Outcome::Read:
            if (pixels.image.isNull())
                fault(call + ": read a null picture");
            else if (pixels.image.size() != asked)
                fault(call + ": read a picture of " + sizeText(pixels.image.size()));
            break;
        case PictureDecoder::Outcome::Refused:
            if (!pixels.smaller.isValid() || pixels.smaller.isEmpty()
                || pixels.smaller.width() > asked.width() || pixels.smaller.height() > asked.height()
                || pixels.smaller == asked)
                fault(call + ": refused, naming " + sizeText(pixels.smaller));
            break;
        case PictureDecoder::Outcome::Stopped:
            fault(call + ": stopped, with no stop requested");
            break;
        case PictureDecoder::Outcome::Unreadable:
            break;
        }
    }

    const bool measureMemory_;
    Watchdog& watchdog_;
    Reading reading_;
};

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void printCalls(FILE* stream, const Reading& reading)
{
    for (const Call& call : reading.calls) {
        std::fprintf(stream, "    %s: %.1f ms, peak grown %lld MiB\n", call.name.constData(),
            double(call.ns) / 1e6, static_cast<long long>(call.grownKiB / 1024));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::optional<FuzzOptions> given = fuzzOptions(application.arguments(), "picture_fuzz",
        { .seconds = 5, .limitMs = 5000, .seed = 0, .out = QStringLiteral("slowest-picture.bin"), .corpus = {} });
    if (!given)
        return 2;
    const FuzzOptions& options = *given;
    Mutator mutator(options.seed);
    // Readers' complaints about damaged files, thousands a second, tell nothing here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qstrncpy(
        crashPath, QFile::encodeName(options.out + QStringLiteral(".crash")).constData(), sizeof crashPath);
    qstrncpy(hangPath, QFile::encodeName(options.out + QStringLiteral(".hang")).constData(), sizeof hangPath);
    writeOnCrash();

    QList<Shape> shapes = builtInShapes();
    if (!options.corpus.isEmpty()) {
        const QDir folder(options.corpus);
        QList<Shape> given;
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                given.append({ QFile::encodeName(name), file.readAll() });
        }
        shapes = given + shapes;
    }
    QList<QByteArray> corpus;
    for (const Shape& shape : shapes)
        corpus << shape.bytes;
    const qsizetype seeds = corpus.size();

    const bool measureMemory = peakResets();
    if (!measureMemory)
        std::printf("the process's peak memory cannot be set back here: its growth is not measured\n");
    const qint64 memoryBoundKiB = 2 * qint64(MemoryBudgets::decodeLimitMiB.get()) * 1024;
    Watchdog watchdog(options.limitMs);
    Reader reader(measureMemory, watchdog);

    qint64 inputs = 0;
    qint64 readWhole = 0;
    qint64 overLimit = 0;
    qint64 overMemory = 0;
    qint64 faulty = 0;
    qint64 failuresWritten = 0;
    qint64 slowestOnClockMs = -1;
    qint64 slowestInputNs = 0;
    qint64 mostGrownKiB = 0;
    QByteArray mostGrownCall;
    // The input whose one call took longest, as read.
    Reading slowest;
    QByteArray slowestInput;
    // The slowest inputs found so far, each with its time, are mutated further; and so are
    // mutated inputs that still read whole, which reach deeper than those that do not.
    std::vector<std::pair<qint64, QByteArray>> slow;
    // Mutated from them, each a few seconds, they take a third of the run at most.
    bool fromSlow = false;
    qint64 slowSpentNs = 0;
    QList<QByteArray> reading;
    QElapsedTimer run;
    run.start();
    const qint64 runMs = qint64(options.seconds * 1000);
    while (run.elapsed() < runMs || inputs < seeds) {
        QByteArray input;
        if (inputs < seeds)
            input = corpus.at(inputs);
        else if ((fromSlow = !slow.empty() && mutator.chance(20) && slowSpentNs < run.nsecsElapsed() / 3))
            input = mutator.mutate(slow.at(size_t(mutator.below(qsizetype(slow.size())))).second, corpus);
        else if (!reading.isEmpty() && mutator.chance(40))
            input = mutator.mutate(reading.at(mutator.below(reading.size())), corpus);
        else
            input = mutator.mutate(corpus.at(mutator.below(corpus.size())), corpus);

        currentData = input.constData();
        currentSize = input.size();
        QElapsedTimer clock;
        clock.start();
        const Reading result = reader.read(input, mutator);
        if (fromSlow)
            slowSpentNs += result.ns;
        const qint64 onClockMs = clock.elapsed();
        slowestOnClockMs = std::max(slowestOnClockMs, onClockMs);
        const qint64 ms = result.ns / 1'000'000;
        const qint64 callMs = result.slowestCallNs / 1'000'000;
        ++inputs;
        if (result.readWhole) {
            ++readWhole;
            // The slow ones are kept apart.
            if (inputs > seeds && result.slowestCallNs < 50'000'000) {
                if (reading.size() < 256)
                    reading << input;
                else
                    reading[mutator.below(reading.size())] = input;
            }
        }
        if (inputs <= seeds) {
            std::printf(
                "shape %lld (%s, %lld bytes%s): %lld ms, its slowest call %lld ms (%lld ms on the clock)\n",
                static_cast<long long>(inputs), shapes.at(inputs - 1).name.constData(),
                static_cast<long long>(input.size()), result.readWhole ? ", read" : "",
                static_cast<long long>(ms), static_cast<long long>(callMs),
                static_cast<long long>(onClockMs));
        }

        QStringList failures;
        if (callMs > options.limitMs) {
            ++overLimit;
            failures << QStringLiteral("%1 took %2 ms, against %3 ms")
                            .arg(QString::fromUtf8(result.slowestCall))
                            .arg(callMs)
                            .arg(options.limitMs);
        }
        bool grewTooMuch = false;
        for (const Call& call : result.calls) {
            if (call.bounded && call.grownKiB > mostGrownKiB) {
                mostGrownKiB = call.grownKiB;
                mostGrownCall = call.name;
            }
            if (call.grownKiB > call.boundKiB) {
                grewTooMuch = true;
                failures << QStringLiteral("%1 grew the peak memory by %2 MiB, against %3 MiB")
                                .arg(QString::fromUtf8(call.name))
                                .arg(call.grownKiB / 1024)
                                .arg(call.boundKiB / 1024);
            }
        }
        if (grewTooMuch)
            ++overMemory;
        if (!result.faults.isEmpty()) {
            ++faulty;
            failures += result.faults;
        }
        if (!failures.isEmpty()) {
            const QString path = options.out + QStringLiteral(".fail-%1").arg(++failuresWritten);
            if (failuresWritten <= 20)
                writeBytes(path, input);
            std::printf("input %lld (%lld bytes%s): %s\n", static_cast<long long>(inputs),
                static_cast<long long>(input.size()),
                failuresWritten <= 20 ? qPrintable(QStringLiteral(", written to ") + path) : "",
                qPrintable(failures.join(QStringLiteral("; "))));
            printCalls(stdout, result);
            std::fflush(stdout);
        }

        if (result.slowestCallNs > slowest.slowestCallNs) {
            slowest = result;
            slowestInput = input;
        }
        slowestInputNs = std::max(slowestInputNs, result.ns);
        if (slow.size() < 64) {
            slow.emplace_back(result.slowestCallNs, input);
        } else {
            auto fastest = std::min_element(slow.begin(), slow.end(),
                [](const auto& one, const auto& other) { return one.first < other.first; });
            if (result.slowestCallNs > fastest->first)
                *fastest = { result.slowestCallNs, input };
        }
        if (inputs % 500 == 0) {
            std::printf(
                "%lld inputs, %lld s, slowest call %lld ms, slowest input %lld ms (%lld ms on the clock), "
                "peak grown %lld MiB at most\n",
                static_cast<long long>(inputs), static_cast<long long>(run.elapsed() / 1000),
                static_cast<long long>(slowest.slowestCallNs / 1'000'000),
                static_cast<long long>(slowestInputNs / 1'000'000), static_cast<long long>(slowestOnClockMs),
                static_cast<long long>(mostGrownKiB / 1024));
            std::fflush(stdout);
        }
    }
    currentData = nullptr;
    currentSize = 0;

    writeBytes(options.out, slowestInput);
    std::sort(
        slow.begin(), slow.end(), [](const auto& one, const auto& other) { return one.first > other.first; });
    std::printf("slowest calls of the inputs kept:");
    for (size_t i = 0; i < std::min<size_t>(8, slow.size()); ++i)
        std::printf(" %.0f ms (%lld bytes)", double(slow[i].first) / 1e6,
            static_cast<long long>(slow[i].second.size()));
    std::printf("\nthe input of the slowest call, call by call:\n");
    printCalls(stdout, slowest);
    const double seconds = double(run.elapsed()) / 1000;
    std::printf(
        "seed %u: %lld inputs in %.0f s (%.1f a second, %lld read whole), slowest call %lld ms of processor "
        "time (%s, of %lld bytes written to %s), slowest input %lld ms, %lld over %lld ms; peak memory "
        "grown %lld MiB at most (%s), %lld past %lld MiB; %lld with faults in what a read gave; slowest "
        "on the clock %lld ms\n",
        options.seed, static_cast<long long>(inputs), seconds, double(inputs) / std::max(seconds, 0.001),
        static_cast<long long>(readWhole), static_cast<long long>(slowest.slowestCallNs / 1'000'000),
        slowest.slowestCall.constData(), static_cast<long long>(slowestInput.size()), qPrintable(options.out),
        static_cast<long long>(slowestInputNs / 1'000'000), static_cast<long long>(overLimit),
        static_cast<long long>(options.limitMs), static_cast<long long>(mostGrownKiB / 1024),
        mostGrownCall.isEmpty() ? "none" : mostGrownCall.constData(), static_cast<long long>(overMemory),
        static_cast<long long>(memoryBoundKiB / 1024), static_cast<long long>(faulty),
        static_cast<long long>(slowestOnClockMs));
    return overLimit == 0 && overMemory == 0 && faulty == 0 ? 0 : 1;
}
