// Picture files read with bounds: hostile files end as unreadable within a bound of processor
// time, a read can be stopped from another thread, and honest files read exactly as QImageReader
// reads them.

#include "allocatorhooks.h"
#include "areaaverage.h"
#include "areascaler.h"
#include "decoderparts.h"
#include "memorybudgets.h"
#include "outcomename.h"
#include "picturedecoder.h"
#include "processmemory.h"
#include "processortime.h"
#include "readingbudget.h"
#include "testpictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace {

using Outcome = PictureDecoder::Outcome;

// Whether the process's peak during a read is what the read allocates: not in a sanitizer build,
// whose allocator keeps what is given back out of use for a while and adds a shadow and guards to
// every block (there reads are checked by their pixels alone).
#ifdef __SANITIZE_ADDRESS__
constexpr bool kPeakIsWhatReadsAllocate = false;
#else
constexpr bool kPeakIsWhatReadsAllocate = true;
#endif

// How soon a read sees its stop, in its thread's processor time: the sanitizer slows the read's own
// work about three times (its allocator's is not counted).
#ifdef __SANITIZE_ADDRESS__
constexpr double kStopSeenMs = 300;
#else
constexpr double kStopSeenMs = 100;
#endif

double processorMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The least number of eighths of `own` (rounded up, as libjpeg scales) that is at least `size`
// each way: what a JPEG is decoded at to be read at `size`.
QSize jpegEighthsAtLeast(const QSize& own, const QSize& size)
{
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize decoded((own.width() * eighths + 7) / 8, (own.height() * eighths + 7) / 8);
        if (decoded.width() >= size.width() && decoded.height() >= size.height())
            return decoded;
    }
    return own;
}

// A read on a thread of its own, stopped from this one once its thread has taken `stopAfterMs`
// of processor time in it (or it has ended first).
struct StoppedRead {
    PictureDecoder::Pixels pixels;
    // The read's processor time, and its thread's when the stop was requested.
    double readMs = 0;
    double stoppedAtMs = 0;
    bool endedFirst = false;
    // The read's own processor time from the stop until it ended (in a sanitizer build, see
    // LargeBlocks).
    double afterStopMs = 0;
};

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator marks every byte it gives out and takes back in a shadow of its own,
// an eighth of the size: for a picture of hundreds of megabytes read whole, 0.1 to 1 s of the
// thread's processor time, page faults mostly, that no other build spends (there the block is
// mapped, touched row by row as it is decoded, and unmapped; a JPEG's coefficients are mapped so
// in every build). A read cannot look at its stop
// inside the allocator, so in such a build a stopped read is timed from the later of the stop and
// the moment its last large block was given to it, to the moment it begins to give them back.
struct LargeBlocks {
    static constexpr size_t kLargeBytes = size_t(16) << 20;
    static constexpr int kMostEvents = 64;

    // Watched on the reading thread alone, for its read.
    static inline thread_local bool watched = false;
    static inline thread_local int givenCount = 0;
    static inline thread_local double givenAtMs[kMostEvents] {};
    static inline thread_local int freedCount = 0;
    static inline thread_local double freedAtMs[kMostEvents] {};

    static void given(const volatile void*, size_t bytes)
    {
        if (watched && bytes >= kLargeBytes && givenCount < kMostEvents)
            givenAtMs[givenCount++] = threadProcessorMs();
    }
    static void takenBack(const volatile void* block)
    {
        if (watched && freedCount < kMostEvents && __sanitizer_get_allocated_size(block) >= kLargeBytes)
            freedAtMs[freedCount++] = threadProcessorMs();
    }
    static void install()
    {
        static const int installed = __sanitizer_install_malloc_and_free_hooks(given, takenBack);
        (void)installed;
    }
};
#endif

StoppedRead readStoppedAfter(const QByteArray& bytes, const QSize& size, double stopAfterMs)
{
    StoppedRead stopped;
    const PictureDecoder::Stop stop;
    std::atomic<bool> started { false };
    std::atomic<bool> done { false };
    // The thread's clock is read here until the stop: the thread stays until then, even when its
    // read ends first (a thread that has ended has no clock).
    std::atomic<bool> released { false };
    clockid_t clock {};
    int clockError = 0;
    double startedAtMs = 0;
    std::vector<double> givenAtMs;
    std::vector<double> freedAtMs;
#ifdef __SANITIZE_ADDRESS__
    LargeBlocks::install();
#endif
    std::thread thread([&] {
        clockError = pthread_getcpuclockid(pthread_self(), &clock);
        const PictureDecoder decoder(stop);
        startedAtMs = threadProcessorMs();
#ifdef __SANITIZE_ADDRESS__
        LargeBlocks::watched = true;
#endif
        started = true;
        stopped.pixels = decoder.read(bytes, size);
        stopped.readMs = threadProcessorMs() - startedAtMs;
#ifdef __SANITIZE_ADDRESS__
        LargeBlocks::watched = false;
        givenAtMs.assign(LargeBlocks::givenAtMs, LargeBlocks::givenAtMs + LargeBlocks::givenCount);
        freedAtMs.assign(LargeBlocks::freedAtMs, LargeBlocks::freedAtMs + LargeBlocks::freedCount);
#endif
        done = true;
        while (!released)
            QThread::yieldCurrentThread();
    });
    while (!started)
        QThread::yieldCurrentThread();
    EXPECT_EQ(clockError, 0);
    while (!done && processorMs(clock) - startedAtMs < stopAfterMs)
        QThread::yieldCurrentThread();
    stopped.endedFirst = done;
    stop.request();
    // Read after the request: the reading thread may run on while this one waits for a processor
    // between its last look and the request, and that time is not the stop's.
    stopped.stoppedAtMs = processorMs(clock) - startedAtMs;
    released = true;
    thread.join();
    // A read that ended as the stop came, before it saw it, ended on its own too: only a read that
    // saw the stop says so.
    stopped.endedFirst = stopped.pixels.outcome != PictureDecoder::Outcome::Stopped;
    double from = stopped.stoppedAtMs;
    for (const double givenAt : givenAtMs)
        from = std::max(from, givenAt - startedAtMs);
    stopped.afterStopMs = stopped.readMs - from;
    for (const double freedAt : freedAtMs) {
        if (freedAt - startedAtMs >= from) {
            stopped.afterStopMs = freedAt - startedAtMs - from;
            break;
        }
    }
    return stopped;
}

} // namespace

// Files a server could send, each small: unbounded, QImageReader takes seconds to minutes of
// processor time on the first three (or allocates a screen that is no part of the picture), and
// finds no pixels in the last two. Each ends as unreadable, its read cut within a few seconds of
// processor time.
TEST(PictureDecoderTest, HostilePicturesEndAsUnreadableWithinTheirBound)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize size;
        int boundMs;
        // Whether its header reads within the bound.
        bool headerReads;
    };
    const Case cases[] = {
        // Its decode asks for no bytes once it has the 35 of the file: the bound is checked when
        // the decode ends, and the picture is unreadable all the same.
        { "a 1 x 1 GIF on a 4000 x 4000 screen", gifOnScreen(QSize(1, 1), QSize(4000, 4000)), {}, 1, true },
        { "a 4000 x 4000 progressive JPEG of 20,000 scans, at 400 x 400", progressiveJpeg(4000, 4000, 20000),
            QSize(400, 400), 100, true },
        { "a 512 x 512 progressive JPEG of 100,000 scans", progressiveJpeg(512, 512, 100000), {}, 100, true },
        { "a PNG whose pixels are damaged", damagedPng(), {}, 2000, true },
        { "a PNG cut after its header", cutPng(), {}, 2000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        ScopedOverride bound(PictureDecoder::processorBoundMs, c.boundMs);
        const PictureDecoder decoder;

        double before = threadProcessorMs();
        const PictureDecoder::Header header = decoder.header(c.bytes);
        EXPECT_LT(threadProcessorMs() - before, 3000.0);
        if (c.boundMs > 1) {
            EXPECT_EQ(nameOf(header.outcome), nameOf(c.headerReads ? Outcome::Read : Outcome::Unreadable));
        }

        before = threadProcessorMs();
        const PictureDecoder::Pixels pixels = decoder.read(c.bytes, c.size);
        EXPECT_LT(threadProcessorMs() - before, 3000.0);
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
        EXPECT_TRUE(pixels.image.isNull());
    }
}

// A long read on another thread, stopped from this one once it is under way, ends at once as
// stopped; with the processor bound far away, only the stop can have ended it.
TEST(PictureDecoderTest, AStopFromAnotherThreadEndsALongRead)
{
    const QByteArray jpeg = progressiveJpeg(4000, 4000, 20000);
    ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
    // Under way for a tenth of a second of its thread's time: a whole read takes tens of seconds.
    const StoppedRead read = readStoppedAfter(jpeg, QSize(400, 400), 100);
    ASSERT_FALSE(read.endedFirst);
    EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Stopped));
    EXPECT_TRUE(read.pixels.image.isNull());
    EXPECT_LT(read.readMs, 5000.0);
}

// A read through a plain reading function, which knows no stop, is stopped by the stop in force on
// its thread; its header as well. Scopes nest, and the outer one is in force again once the inner
// one ends.
TEST(PictureDecoderTest, AStopInForceStopsTheReadsOfItsThread)
{
    const QByteArray png = encodedImage(detailed(40, 30), "PNG");
    const auto plainRead = [](const QByteArray& bytes) { return PictureDecoder().read(bytes).image; };
    PictureDecoder::Stop outer;
    PictureDecoder::Stop inner;
    inner.request();
    {
        PictureDecoder::StopInForce outerScope(outer);
        EXPECT_FALSE(plainRead(png).isNull());
        {
            PictureDecoder::StopInForce innerScope(inner);
            EXPECT_TRUE(plainRead(png).isNull());
            EXPECT_EQ(nameOf(PictureDecoder().header(png).outcome), nameOf(Outcome::Stopped));
            EXPECT_EQ(nameOf(PictureDecoder().read(png).outcome), nameOf(Outcome::Stopped));
        }
        EXPECT_FALSE(plainRead(png).isNull());
        outer.request();
        EXPECT_TRUE(plainRead(png).isNull());
    }
    EXPECT_FALSE(plainRead(png).isNull());
    // A decoder's own stop holds without a scope.
    EXPECT_EQ(nameOf(PictureDecoder(inner).read(png).outcome), nameOf(Outcome::Stopped));
}

// Honest files read exactly as QImageReader reads them, at their own size, smaller (a JPEG
// decoding smaller), at an odd size and larger; their headers give what their pixels take. A JPEG
// read smaller is what QImageReader gives at the eighths of its size it decodes at, brought to
// the size by area averaging; any other picture is its whole as QImageReader reads it, brought
// to the size the same way. JPEGs of every coding and of four inks included (read as Qt's reader
// converted them: Adobe's inverted CMYK).
TEST(PictureDecoderTest, HonestPicturesReadAsQImageReaderReadsThem)
{
    QImage clear = detailed(120, 90, 2, QImage::Format_ARGB32);
    const struct {
        const char* what;
        QByteArray bytes;
        bool jpeg = false;
    } files[] = {
        { "a JPEG", encodedImage(detailed(320, 240, 1), "JPEG", 85), true },
        { "a grey JPEG",
            encodedImage(detailed(320, 240, 4).convertToFormat(QImage::Format_Grayscale8), "JPEG"), true },
        { "a progressive JPEG", jpegWritten(detailed(320, 240, 2), true, 90), true },
        { "an arithmetic JPEG",
            jpegRewritten(jpegWritten(detailed(320, 240, 3), false, 90), JpegScans::LibjpegProgressive, true),
            true },
        { "a CMYK JPEG", jpegOfInks(detailed(320, 240, 5), false), true },
        { "a YCCK JPEG", jpegOfInks(detailed(320, 240, 6), true), true },
        { "a PNG", encodedImage(detailed(200, 150, 5), "PNG") },
        { "a PNG with alpha", encodedImage(clear, "PNG") },
        { "an indexed PNG",
            encodedImage(detailed(100, 80, 6).convertToFormat(QImage::Format_Indexed8), "PNG") },
        { "a GIF", gifOnScreen(QSize(64, 48), QSize(64, 48)) },
        { "a BMP", encodedImage(detailed(50, 40, 7), "BMP") },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const QImage whole = readerImage(file.bytes);
        ASSERT_FALSE(whole.isNull());
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(file.bytes);
        EXPECT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(header.size, whole.size());
        EXPECT_EQ(header.pixelBytes, whole.sizeInBytes());
        // A progressive JPEG keeps its coefficients beside its pixels: a mapping for each
        // component, in whole pages, its rows' pointers ahead of its blocks. A PNG, libpng's two
        // rows (8 bytes a pixel at most), its inflating state and the pointer to each row; a
        // bitmap, a row of the file (4 bytes a pixel at most).
        const bool png = file.bytes.startsWith("\x89PNG");
        const bool bitmap = file.bytes.startsWith("BM");
        EXPECT_GE(header.decodeBytes, header.pixelBytes + header.coefficientBytes);
        EXPECT_LE(header.decodeBytes,
            header.pixelBytes + header.coefficientBytes + (header.coefficientBytes > 0 ? 3 * 8192 : 0)
                + (png ? 16 * header.size.width() + 8 * header.size.height() + (96 << 10) : 0)
                + (bitmap ? 4 * header.size.width() : 0));
        // Never without alpha for pixels that have it (a GIF's header cannot tell).
        EXPECT_TRUE(header.alpha || !whole.hasAlphaChannel());
        EXPECT_EQ(decoder.read(file.bytes).image, whole);
        const QSize sizes[]
            = { whole.size(), whole.size() / 2, whole.size() / 4, QSize(37, 23), whole.size() * 2 };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const PictureDecoder::Pixels pixels = decoder.read(file.bytes, size);
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_EQ(pixels.image.size(), size);
            const QImage expected = size == whole.size() ? whole
                : file.jpeg ? AreaScaler::scaled(readerImage(file.bytes, jpegEighthsAtLeast(whole.size(), size)), size)
                            : AreaScaler::scaled(whole, size);
            EXPECT_EQ(pixels.image, expected);
            EXPECT_EQ(pixels.image.format(), expected.format());
        }
    }
}

// A GIF's header gives its first frame when its logical screen is more than ten times as large (and
// over 2000 pixels), but its reading allocates the screen up to ten times 16384 pixels: the reading
// gives no more than the size asked, and what it allocates counts the screen.
TEST(PictureDecoderTest, AGifGivesNoMoreThanAskedAndCountsItsScreen)
{
    const QByteArray gif = gifOnScreen(QSize(100, 100), QSize(2500, 2500));
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(gif);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(header.size, QSize(100, 100));
    EXPECT_EQ(header.pixelBytes, 100 * 100 * 4);
    const qsizetype screen = qsizetype(2500) * 2500 * 4;
    // The screen, and the picture brought down from it a band of rows at a time.
    EXPECT_GE(header.decodeBytes, screen + 100 * 100 * 4);
    EXPECT_LT(header.decodeBytes, screen + screen / 16) << "nothing like a second screen";
    EXPECT_EQ(readerImage(gif).size(), QSize(2500, 2500)) << "QImageReader gives the screen";
    for (const QSize& size : { QSize(), QSize(100, 100), QSize(40, 30), QSize(300, 300) }) {
        SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
        const PictureDecoder::Pixels pixels = decoder.read(gif, size);
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image.size(), size.isValid() ? size : QSize(100, 100));
        EXPECT_GE(PictureDecoder::decodeBytesAt(header, size), screen);
    }
}

// What a read at a size allocates: a JPEG decodes at the smallest number of eighths of its size
// no smaller than that size, other formats whole; what bringing the pixels to that size by area
// averaging takes comes on top, unless the decode has that size already.
TEST(PictureDecoderTest, WhatAReadAtASizeAllocates)
{
    const QByteArray jpeg = encodedImage(detailed(800, 600, 1), "JPEG");
    const QByteArray png = encodedImage(detailed(800, 600, 1), "PNG");
    const qsizetype whole = 800 * 600 * 4;
    // A PNG read whole holds libpng's two rows (8 bytes a pixel at most) and its inflating state,
    // and the pointer to each row.
    const qsizetype pngWhole = whole + 2 * 800 * 8 + (96 << 10) + 600 * 8;
    const struct {
        const char* what;
        const QByteArray& bytes;
        QSize size;
        qsizetype bytesAt;
    } cases[] = {
        { "a JPEG at its size", jpeg, QSize(800, 600), whole },
        { "a JPEG at no size", jpeg, QSize(), whole },
        { "a JPEG at a half", jpeg, QSize(400, 300), whole / 4 },
        // Decoded at three eighths, 300 x 225, then brought to that size by area averaging.
        { "a JPEG between a half and a quarter", jpeg, QSize(300, 200),
            300 * 225 * 4 + AreaScaler::bytesFor(QImage::Format_RGB32, QSize(300, 225), QSize(300, 200)) },
        { "a JPEG at an eighth", jpeg, QSize(100, 75), whole / 64 },
        { "a JPEG below an eighth", jpeg, QSize(20, 10),
            whole / 64 + AreaScaler::bytesFor(QImage::Format_RGB32, QSize(100, 75), QSize(20, 10)) },
        { "a JPEG larger", jpeg, QSize(1600, 1200),
            whole + AreaScaler::bytesFor(QImage::Format_RGB32, QSize(800, 600), QSize(1600, 1200)) },
        { "a PNG at its size", png, QSize(800, 600), pngWhole },
        { "a PNG larger", png, QSize(1600, 1200),
            pngWhole + AreaScaler::bytesFor(QImage::Format_RGB32, QSize(800, 600), QSize(1600, 1200)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureDecoder::Header header = PictureDecoder().header(c.bytes);
        ASSERT_EQ(header.pixelBytes, whole);
        EXPECT_EQ(PictureDecoder::decodeBytesAt(header, c.size), c.bytesAt);
    }
    // Smaller, a PNG is decoded a band of rows at a time, each brought into the result as it
    // comes: what area averaging takes, with a band of its rows and libpng's, never the whole.
    const qsizetype scaling = AreaScaler::bytesFor(QImage::Format_RGB32, QSize(800, 600), QSize(400, 300));
    const qsizetype pngAtAHalf = PictureDecoder::decodeBytesAt(PictureDecoder().header(png), QSize(400, 300));
    EXPECT_GT(pngAtAHalf, scaling + 800 * 4);
    EXPECT_LT(pngAtAHalf, scaling + whole / 4);
    EXPECT_EQ(PictureDecoder::decodeBytesAt(PictureDecoder().header("no picture"), QSize()), 0);
}

// Every read is bounded by the memory a picture may take while it is decoded: a file whose decode
// passes it at every size is unreadable, a GIF whose small frame lies on a screen that passes it
// too, while a JPEG that decodes smaller, or a PNG that is read smaller a band of rows at a time,
// is refused at its own size and read small within it. The
// bound is the decoder's own count: Qt's limit, which is the whole process's, is left as it is.
TEST(PictureDecoderTest, AReadPastTheDecodingLimitIsUnreadable)
{
    const int qtLimit = QImageReader::allocationLimit();
    const int largestRead = MemoryBudgets::decodeLimitMiB.get();
    ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 1);
    const QByteArray jpeg = encodedImage(detailed(1000, 1000, 3), "JPEG");
    const QByteArray png = encodedImage(detailed(1000, 1000, 3), "PNG");
    const QByteArray gif = gifOnScreen(QSize(10, 10), QSize(3000, 3000));
    const PictureDecoder decoder;
    EXPECT_EQ(nameOf(decoder.read(png).outcome), nameOf(Outcome::Refused));
    EXPECT_EQ(nameOf(decoder.read(png, QSize(125, 125)).outcome), nameOf(Outcome::Read));
    EXPECT_EQ(nameOf(decoder.read(jpeg).outcome), nameOf(Outcome::Refused));
    EXPECT_EQ(nameOf(decoder.read(gif).outcome), nameOf(Outcome::Unreadable));
    EXPECT_EQ(nameOf(decoder.read(gif, QSize(5, 5)).outcome), nameOf(Outcome::Unreadable));
    const PictureDecoder::Pixels small = decoder.read(jpeg, QSize(125, 125));
    EXPECT_EQ(nameOf(small.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(small.image.size(), QSize(125, 125));
    // A header is no decode.
    EXPECT_EQ(nameOf(decoder.header(png).outcome), nameOf(Outcome::Read));
    EXPECT_EQ(nameOf(decoder.header(gif).outcome), nameOf(Outcome::Read));
    EXPECT_EQ(QImageReader::allocationLimit(), qtLimit);
    // A backstop no read that the count admits can meet: four times the largest, as Qt counts a
    // grey picture at 32 bits a pixel.
    EXPECT_GE(qtLimit, 4 * largestRead);
}

// A progressive or multi-scan JPEG keeps the coefficients of its whole picture, whatever size it is
// read at: a file of a few hundred bytes whose frame claims a huge picture would take hundreds of
// megabytes and seconds of processor time. What its frame claims is counted, and one that passes
// the memory a read may take is refused before anything is decoded, in a fraction of the processor
// time its decode took (3.6 s and 508 MB for 16000 x 16000 read at 200 x 150).
TEST(PictureDecoderTest, AJpegThatKeepsItsCoefficientsIsCountedByThemAndRefusedBeforeDecoding)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
        qsizetype coefficientBytes;
    } cases[] = {
        { "16000 x 16000, grey", claimingProgressiveJpeg(16000, 16000, 1), QSize(16000, 16000),
            qsizetype(2000) * 2000 * 128 },
        { "24000 x 24000, grey", claimingProgressiveJpeg(24000, 24000, 1), QSize(24000, 24000),
            qsizetype(3000) * 3000 * 128 },
        { "8000 x 8000 in three components", claimingProgressiveJpeg(8000, 8000, 3), QSize(8000, 8000),
            qsizetype(3) * 1000 * 1000 * 128 },
        { "a sequential 8000 x 8000 whose first scan holds one component of three",
            claimingMultiScanJpeg(8000, 8000), QSize(8000, 8000), qsizetype(3) * 1000 * 1000 * 128 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_LT(c.bytes.size(), 1000);
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(c.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(header.coefficientBytes, c.coefficientBytes);
        for (const QSize& size : { QSize(200, 150), QSize(), QSize(1, 1) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            EXPECT_GE(PictureDecoder::decodeBytesAt(header, size), c.coefficientBytes);
            EXPECT_FALSE(PictureDecoder::largestSizeWithin(header, size).isValid());
            const double before = threadProcessorMs();
            const PictureDecoder::Pixels pixels = decoder.read(c.bytes, size);
            EXPECT_LT(threadProcessorMs() - before, 100.0) << "milliseconds of processor time";
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
            EXPECT_TRUE(pixels.image.isNull());
        }
    }
}

// The bound admits honest photographs: one of 48 megapixels, progressive with 4:2:0 sampling,
// keeps 144 MB of coefficients beside 192 MB of pixels read whole, and reads at any size.
TEST(PictureDecoderTest, AProgressivePhotographOf48MegapixelsReadsSmallAndWhole)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(detailed(8000, 6000, 11)));
    }
    ASSERT_TRUE(jpeg.contains(QByteArray("\xFF\xC2", 2))) << "a progressive frame";
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(jpeg);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(header.coefficientBytes, qsizetype(1000 * 750 + 2 * 500 * 375) * 128);
    // Each component's coefficients mapped whole, in large pages of 2 MiB: 46 of them for its
    // 96 MB of brightness, 12 for each colour's 24 MB.
    EXPECT_EQ(
        PictureDecoder::decodeBytesAt(header, QSize()), qsizetype(46 + 2 * 12) * (2 << 20) + 8000 * 6000 * 4);
    for (const QSize& size : { QSize(400, 300), QSize(8000, 6000) }) {
        SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
        EXPECT_EQ(PictureDecoder::largestSizeWithin(header, size), size);
        // Beside the window's thread, as pictures are read: this one takes over a second whole.
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = decoder.read(jpeg, size); }).join();
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image.size(), size);
    }
}

// A read whose decode would pass the memory bound where a smaller size fits is refused without
// decoding, and names the largest size of its shape that fits, which then reads; a baseline JPEG
// that passes its processor bound at a half or more of its size is refused the same way, while
// one that decodes whole whatever the size asked (a progressive JPEG, a PNG) is unreadable.
TEST(PictureDecoderTest, ARefusedReadNamesASmallerSizeThatReads)
{
    const QByteArray jpeg = encodedImage(detailed(2000, 1500, 4), "JPEG");
    const QByteArray progressive = progressiveJpeg(2000, 1500, 0);
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(jpeg);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    {
        ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 8);
        for (const QSize& size : { QSize(), QSize(1900, 1425), QSize(3000, 2250) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const double before = threadProcessorMs();
            const PictureDecoder::Pixels refused = decoder.read(jpeg, size);
            EXPECT_LT(threadProcessorMs() - before, 100.0) << "milliseconds of processor time";
            ASSERT_EQ(nameOf(refused.outcome), nameOf(Outcome::Refused));
            EXPECT_TRUE(refused.image.isNull());
            // Six eighths, decoded at that size: seven eighths and any size above take more.
            EXPECT_EQ(refused.smaller, QSize(1500, 1125));
            EXPECT_EQ(PictureDecoder::largestSizeWithin(header, size), refused.smaller);
            EXPECT_LE(PictureDecoder::decodeBytesAt(header, refused.smaller), 8 << 20);
            const PictureDecoder::Pixels smaller = decoder.read(jpeg, refused.smaller);
            EXPECT_EQ(nameOf(smaller.outcome), nameOf(Outcome::Read));
            EXPECT_EQ(smaller.image.size(), refused.smaller);
        }
    }
    {
        // A bound a thousandth of what the decode takes.
        ScopedOverride bound(PictureDecoder::processorBoundMs, 1);
        ScopedOverride work(PictureDecoder::workPerProcessorBound, std::numeric_limits<qint64>::max());
        const PictureDecoder::Pixels refused = decoder.read(jpeg);
        ASSERT_EQ(nameOf(refused.outcome), nameOf(Outcome::Refused));
        EXPECT_EQ(refused.smaller, QSize(1000, 750));
        EXPECT_EQ(nameOf(decoder.read(progressive).outcome), nameOf(Outcome::Unreadable));
        EXPECT_EQ(nameOf(decoder.read(jpeg, QSize(250, 187)).outcome), nameOf(Outcome::Unreadable));
        EXPECT_EQ(
            nameOf(decoder.read(encodedImage(detailed(2000, 1500, 4), "PNG"), QSize(1000, 750)).outcome),
            nameOf(Outcome::Unreadable));
    }
    EXPECT_EQ(nameOf(decoder.read(jpeg, QSize(1000, 750)).outcome), nameOf(Outcome::Read));
}

// An icon's directory may say 16 x 16 of a picture thousands of pixels wide, which Qt's reader
// decodes whole: the icon is counted, and read, by the picture it holds; read smaller, that
// picture is decoded a band of rows at a time, never whole.
TEST(PictureDecoderTest, AnIconIsCountedByThePictureItHolds)
{
    const QByteArray png = encodedImage(detailed(3000, 2000, 6), "PNG");
    const QByteArray icon = iconHolding(png, QSize(16, 16));
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(icon);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(header.size, QSize(3000, 2000));
    const qsizetype whole = qsizetype(3000) * 2000 * 4;
    EXPECT_EQ(header.pixelBytes, whole);
    EXPECT_GE(PictureDecoder::decodeBytesAt(header, QSize()), whole);
    EXPECT_LT(PictureDecoder::decodeBytesAt(header, QSize(16, 16)), whole / 8);
    // As QImageReader reads it: the picture whole, then brought to the size asked.
    const QImage expected = AreaScaler::scaled(readerImage(icon), QSize(16, 16));
    EXPECT_EQ(decoder.read(icon, QSize(16, 16)).image, expected);
    // Within a bound that its whole picture passes.
    ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 16);
    EXPECT_EQ(decoder.read(icon, QSize(16, 16)).image, expected);
    EXPECT_EQ(nameOf(decoder.read(icon).outcome), nameOf(Outcome::Refused));
    EXPECT_EQ(PictureDecoder::largestSizeWithin(header, QSize(16, 16)), QSize(16, 16));
}

// Only formats whose decode is counted are read: JPEG, PNG, GIF, BMP and icons. The others
// Qt reads here (netpbm, X bitmaps and pixmaps) are no picture.
TEST(PictureDecoderTest, OnlyFormatsThatAreCountedAreRead)
{
    const QImage picture = detailed(40, 30, 8);
    const struct {
        const char* format;
        bool read;
    } formats[] = { { "JPEG", true }, { "PNG", true }, { "BMP", true }, { "ICO", true }, { "PPM", false },
        { "PGM", false }, { "PBM", false }, { "XBM", false }, { "XPM", false } };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const QByteArray bytes = encodedImage(picture, f.format);
        ASSERT_FALSE(readerImage(bytes).isNull()) << "QImageReader reads it";
        const PictureDecoder decoder;
        EXPECT_EQ(
            nameOf(decoder.header(bytes).outcome), nameOf(f.read ? Outcome::Read : Outcome::Unreadable));
        const PictureDecoder::Pixels pixels = decoder.read(bytes);
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(f.read ? Outcome::Read : Outcome::Unreadable));
        if (f.read) {
            EXPECT_EQ(pixels.image, readerImage(bytes));
        }
    }
}

// A picture read smaller is brought to the size asked on the reading thread, a band of rows at a
// time: a 1-bit page of 10,000 x 14,000 inflates in a few tens of milliseconds, and its scaling to
// a tenth takes several times that. A PNG is decoded a band at a time as it is scaled; a bitmap
// is read whole, then scaled. A stop requested a quarter into the read ends it within a band:
// the read takes little more than the time to the stop, far less than the read whole (timed in
// the same run).
TEST(PictureDecoderTest, AStopDuringAScalingEndsItsRead)
{
    // Only the stop ends these reads: the instrumented scaling of a sanitizer build takes seconds.
    const ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
    QImage page(10000, 14000, QImage::Format_Mono);
    page.fill(1);
    for (int y = 0; y < page.height(); y += 9)
        std::memset(page.scanLine(y), 0x33, size_t(page.bytesPerLine()));
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "a PNG, decoded in bands", encodedImage(page, "PNG") },
        { "a bitmap, read whole", encodedImage(page, "BMP") },
    };
    page = QImage();
    const QSize small(1000, 1400);
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        // The least of three runs.
        double readMs = INFINITY;
        for (int run = 0; run < 3; ++run) {
            const double before = threadProcessorMs();
            ASSERT_EQ(PictureDecoder().read(file.bytes, small).image.size(), small);
            readMs = std::min(readMs, threadProcessorMs() - before);
        }
        const StoppedRead read = readStoppedAfter(file.bytes, small, readMs / 4);
        EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Stopped));
        EXPECT_TRUE(read.pixels.image.isNull());
        EXPECT_LT(read.readMs, readMs * 3 / 4) << "read in " << readMs << " ms, stopped at " << read.stoppedAtMs;
    }
}

// JPEGs libjpeg writes, whatever their scans: one for each coefficient of each component (190),
// each of them refined (380), Huffman or arithmetic-coded, read as the plain reader reads them; so
// does a picture of one colour whose arithmetic coding takes a few hundred bytes.
TEST(PictureDecoderTest, HonestJpegsOfEveryScanLayoutReadAsThePlainReaderReadsThem)
{
    const QByteArray photograph = jpegWritten(detailed(1600, 1200, 3), false, 90);
    QImage oneColour(8000, 6000, QImage::Format_RGB32);
    oneColour.fill(QColor(90, 140, 200));
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
    } honest[] = {
        { "libjpeg's progressive script", jpegRewritten(photograph, JpegScans::LibjpegProgressive, false), {} },
        { "a scan for each coefficient", jpegRewritten(photograph, JpegScans::OneCoefficientEach, false), {} },
        { "each of them refined", jpegRewritten(photograph, JpegScans::OneCoefficientEachRefined, false), {} },
        { "a scan for each coefficient, arithmetic",
            jpegRewritten(photograph, JpegScans::OneCoefficientEach, true), QSize(400, 300) },
        { "each of them refined, arithmetic", jpegRewritten(photograph, JpegScans::OneCoefficientEachRefined, true),
            {} },
        { "one colour of 8000 x 6000, arithmetic",
            jpegRewritten(jpegWritten(oneColour, false, 80), JpegScans::Sequential, true), {} },
    };
    for (const auto& c : honest) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        // Beside the window's thread, as pictures are read.
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(c.bytes, c.size); }).join();
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image, readerImage(c.bytes, c.size));
    }
    EXPECT_LT(honest[5].bytes.size(), 1000) << "a few hundred bytes for 48 megapixels";
}

namespace {

// Files of a few hundred bytes to 50 KB whose frames claim large grey pictures, each a file that
// took a reading thread seconds: empty scans (each a pass over every block of the picture), with a
// restart after every block (which takes libjpeg far longer than the block), or after a comment
// whose length word is less than itself (the scans were listed up to it and no further, while the
// decoder read on).
struct HostileJpeg {
    const char* what;
    QByteArray bytes;
    QSize own;
    bool grey = true;
};

std::vector<HostileJpeg> hostileJpegs()
{
    EmptyScansBefore restarts;
    restarts.restartEachBlock = true;
    EmptyScansBefore commentOf0;
    commentOf0.commentLength = 0;
    EmptyScansBefore commentOf1;
    commentOf1.commentLength = 1;
    return {
        { "10,800 x 10,800, arithmetic, 260 scans restarted at every block",
            progressiveJpegOfEmptyScans(10800, 10800, 260, true, restarts), QSize(10800, 10800) },
        { "10,800 x 10,800, Huffman, 80 scans restarted at every block",
            progressiveJpegOfEmptyScans(10800, 10800, 80, false, restarts), QSize(10800, 10800) },
        { "12,800 x 12,800, 5,000 scans after a comment of length 0",
            progressiveJpegOfEmptyScans(12800, 12800, 5000, false, commentOf0), QSize(12800, 12800) },
        { "12,800 x 12,800, 5,000 scans after a comment of length 1",
            progressiveJpegOfEmptyScans(12800, 12800, 5000, true, commentOf1), QSize(12800, 12800) },
        { "4000 x 4000 in colour, 3,000 scans refining every block", progressiveJpeg(4000, 4000, 3000),
            QSize(4000, 4000), false },
    };
}

// An honest progressive JPEG of `size` pixels, as libjpeg's own script writes it: one colour.
QByteArray honestJpegOf(const QSize& size, bool grey)
{
    QImage picture(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    picture.fill(QColor(120, 130, 140));
    return jpegWritten(picture, true, 85);
}

// The processor time, in milliseconds, of a read on this thread: the least of `runs`.
double readMs(const QByteArray& bytes, const QSize& size, PictureDecoder::Pixels* pixels = nullptr, int runs = 1)
{
    double least = INFINITY;
    for (int run = 0; run < runs; ++run) {
        const double before = threadProcessorMs();
        PictureDecoder::Pixels read = PictureDecoder().read(bytes, size);
        least = std::min(least, threadProcessorMs() - before);
        if (pixels)
            *pixels = std::move(read);
    }
    return least;
}

// A hostile file and an honest one read at `size` one after the other on a thread of their own,
// beside the window's: their processor times and what each gave.
struct ReadBesideHonest {
    double honestMs = 0;
    double hostileMs = 0;
    PictureDecoder::Pixels honest;
    PictureDecoder::Pixels hostile;
};

ReadBesideHonest readBesideHonest(const QByteArray& honest, const QByteArray& hostile, const QSize& size)
{
    ReadBesideHonest read;
    std::thread([&] {
        read.honestMs = readMs(honest, size, &read.honest);
        read.hostileMs = readMs(hostile, size, &read.hostile);
    }).join();
    return read;
}

} // namespace

// A hostile JPEG's read ends, whatever its scans, restarts and markers, within a few times what an
// honest file of its pixels takes (progressive, as they claim to be) and what an honest file of its
// bytes takes (the most scans an encoder writes, refinements of a smooth picture: libjpeg's 390),
// each timed in the same run on a thread beside the window's: libjpeg is looked at between the
// rows of every scan. They took 5 to 12 seconds, and 50 for the scans after a short comment. Each
// file (by its place among hostileJpegs()) a test of its own, timing its own honest files, so that
// on a busy machine they run side by side.
// In the order of hostileJpegs().
const char* const kHostileJpegNames[] = {
    "Arithmetic260ScansRestartedAtEveryBlock",
    "Huffman80ScansRestartedAtEveryBlock",
    "ScansAfterACommentOfLength0",
    "ScansAfterACommentOfLength1",
    "ColourOf3000RefiningScans",
};

class PictureDecoderHostileJpegTest : public ::testing::TestWithParam<int> { };

TEST_P(PictureDecoderHostileJpegTest, EndsWithinAFewTimesWhatAnHonestFileOfItsPixelsTakes)
{
    const QByteArray refined = jpegRewritten(
        jpegWritten(detailed(4000, 3000, 11), false, 85), JpegScans::OneCoefficientEachRefined, true);
    double refinedMs = 0;
    std::thread([&] { refinedMs = readMs(refined, QSize(500, 375)); }).join();
    const double msPerByte = refinedMs / double(refined.size());
    const std::vector<HostileJpeg> files = hostileJpegs();
    ASSERT_EQ(files.size(), std::size(kHostileJpegNames)) << "a test for each file";
    const HostileJpeg& file = files[size_t(GetParam())];
    SCOPED_TRACE(file.what);
    ASSERT_FALSE(file.bytes.isEmpty());
    EXPECT_LT(file.bytes.size(), 2 << 20);
    const QByteArray honest = honestJpegOf(file.own, file.grey);
    // At an eighth: a whole read takes what its pixels take beside.
    const QSize size = file.own / 8;
    const auto [honestMs, hostileMs, honestPixels, pixels] = readBesideHonest(honest, file.bytes, size);
    ASSERT_EQ(nameOf(honestPixels.outcome), nameOf(Outcome::Read));
    // About three times an honest file's pixels and its bytes (those of a larger smooth
    // picture take libjpeg three times as long a byte), and a tenth of a second for any read;
    // some end as read, a grey picture, within that. The bound is fixed so that honest files
    // read at a load of 30 as at none, while what libjpeg takes over a buffer of hundreds of
    // megabytes moves many times over with the machine's load (the honest files here took
    // 0.27 to 2.6 s at an eighth): the margin is wide, and a read looked at nowhere (a minute
    // for the 5,000 scans) passes it all the same.
    EXPECT_TRUE(pixels.outcome != Outcome::Read || pixels.image.size() == size);
    EXPECT_LT(hostileMs, 30 * honestMs + 8 * msPerByte * double(file.bytes.size()) + 2000)
        << "an honest file of its pixels took " << honestMs << " ms, of its bytes "
        << msPerByte * double(file.bytes.size()) << " ms";
}

INSTANTIATE_TEST_SUITE_P(Files, PictureDecoderHostileJpegTest, ::testing::Range(0, int(std::size(kHostileJpegNames))),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(kHostileJpegNames[info.param]); });

// A stop is seen within a tenth of a second of the reading thread's time, whatever the file's
// scans (or the read has ended on its own before it): before, only between two scans the listing
// had found, or between pieces of its bytes (1.3 to 3.1 s after the stop).
TEST(PictureDecoderTest, AStopEndsAHostileJpegsReadWithinATenthOfASecond)
{
    ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
    for (const HostileJpeg& file : hostileJpegs()) {
        SCOPED_TRACE(file.what);
        const StoppedRead read = readStoppedAfter(file.bytes, file.own / 8, 100);
        if (read.endedFirst) {
            // Its scans showed they hold no data before the stop came: it ended sooner on its own.
            EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Unreadable));
            EXPECT_LT(read.readMs, 100 + kStopSeenMs);
            continue;
        }
        EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Stopped));
        EXPECT_LT(read.afterStopMs, kStopSeenMs) << "milliseconds of processor time after the stop";
    }
}

// A read on the window's thread (a save decodes its stored pictures there) takes no more than a
// second of its processor time for a file under a megabyte, whatever the picture it claims.
TEST(PictureDecoderTest, AHostileJpegHoldsTheWindowsThreadNoMoreThanASecond)
{
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
#ifdef __SANITIZE_ADDRESS__
    // The bound of a sanitizer build, and its allocator's time to give a picture read whole back.
    const double mostMs = 1.5 * 1000 + 600;
#else
    // Its second, the one step between two looks its watch forgives (a busy machine's scheduler
    // can make one step that long: 1,120 ms were seen at a load of 45), and a tenth of a second
    // to wind down.
    const double mostMs = 1000 + double(DecoderParts::ReadWatch::kMostForgivenNs) / 1e6 + 100;
#endif
    for (const HostileJpeg& file : hostileJpegs()) {
        SCOPED_TRACE(file.what);
        for (const QSize& size : { QSize(), file.own / 8 }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            EXPECT_LT(readMs(file.bytes, size), mostMs);
        }
    }
}

namespace {

// The files of the issue's kind whose scans hold no data: each scan, but the first, a pass over
// every block of a picture the file does not hold.
std::vector<HostileJpeg> jpegsOfEmptyScans(int side, int largerSide)
{
    EmptyScansBefore restarts;
    restarts.restartEachBlock = true;
    EmptyScansBefore commentOf0;
    commentOf0.commentLength = 0;
    return {
        { "arithmetic, 40 scans restarted at every block", progressiveJpegOfEmptyScans(side, side, 40, true, restarts),
            QSize(side, side) },
        { "arithmetic, 260 scans restarted at every block",
            progressiveJpegOfEmptyScans(side, side, 260, true, restarts), QSize(side, side) },
        { "Huffman, 80 scans restarted at every block", progressiveJpegOfEmptyScans(side, side, 80, false, restarts),
            QSize(side, side) },
        { "5,000 scans after a comment of length 0",
            progressiveJpegOfEmptyScans(largerSide, largerSide, 5000, false, commentOf0),
            QSize(largerSide, largerSide) },
    };
}

} // namespace

// A JPEG whose scans, one after another, have no data for libjpeg to decode (it fills their blocks
// from nothing, a restart after each looked for in vain) ends as unreadable once its scans show
// it, within what an honest file of its pixels takes (timed in the same run): not at its processor
// bound, which let these files hold a reading thread four to six seconds, three to four times an
// honest file.
TEST(PictureDecoderTest, AJpegWhoseScansHoldNoDataEndsOnceItsScansShowIt)
{
    for (const HostileJpeg& file : jpegsOfEmptyScans(10800, 12800)) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        EXPECT_LT(file.bytes.size(), 1 << 20);
        const QByteArray honest = honestJpegOf(file.own, true);
        const QSize size = file.own / 8;
        const auto [honestMs, hostileMs, honestPixels, pixels] = readBesideHonest(honest, file.bytes, size);
        ASSERT_EQ(nameOf(honestPixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
        EXPECT_FALSE(pixels.overran) << "ended by its processor bound, after " << hostileMs << " ms";
        // At most what an honest frame of its size is allowed (its blocks kept and the passes an
        // honest script makes over them), as an honest file's read of its pixels does, with room for
        // a busy machine, on which a hostile read's passes over its coefficients (first touches of
        // their pages) stretch more than an honest read's decode.
        EXPECT_LT(hostileMs, 3 * honestMs + 50) << "an honest file of its pixels took " << honestMs << " ms";
    }
}

// The coefficients libjpeg keeps of a progressive picture are given back as its read ends, however
// it ended: a read that finished, one ended as unreadable, one that was stopped. Nothing else gives
// them back (they are mapped for the read, not taken from the allocator).
TEST(PictureDecoderTest, AReadGivesBackItsCoefficientsHoweverItEnded)
{
    const QByteArray photograph = jpegWritten(detailed(6000, 4000, 5), true, 85);
    // Its first scan writes every block, which the 16 KB of its scans' data earn; its random scans
    // after it then cost far more than their bytes earn.
    const QByteArray hostile = greyJpegOfRepeatedScans(10800, 10800, 40, RepeatedScan::FirstAc, 400);
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
        Outcome outcome;
        bool stopped;
    } reads[] = {
        { "an honest photograph, at an eighth", photograph, QSize(750, 500), Outcome::Read, false },
        { "a hostile file, at an eighth", hostile, QSize(1350, 1350), Outcome::Unreadable, false },
        { "a file of 20,000 scans, stopped", progressiveJpeg(6000, 6000, 20000), QSize(600, 600), Outcome::Stopped,
            true },
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        const qsizetype coefficientBytes = PictureDecoder().header(read.bytes).coefficientBytes;
        ASSERT_GT(coefficientBytes, qsizetype(64) << 20);
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        qint64 peakKilobytes = 0;
        for (int run = 0; run < 3; ++run) {
            PictureDecoder::Pixels pixels;
            if (read.stopped) {
                const ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
                pixels = readStoppedAfter(read.bytes, read.size, 100).pixels;
            } else {
                std::thread([&] {
                    resetPeakMemory();
                    pixels = PictureDecoder().read(read.bytes, read.size);
                    peakKilobytes = std::max(peakKilobytes, statusKilobytes("VmHWM:") - heldKilobytes);
                }).join();
            }
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(read.outcome));
        }
        if (!read.stopped) {
            EXPECT_GT(peakKilobytes * 1024, coefficientBytes / 2) << "kB at the peak: its coefficients were not written";
        }
        EXPECT_LT((statusKilobytes("VmRSS:") - heldKilobytes) * 1024, coefficientBytes / 2) << "kB held after three reads";
    }
}

// A photograph cut short (a download that ended early) or with a byte gone wrong reads as Qt's
// reader reads it, pixel for pixel: libjpeg fills what is missing, in the one scan where the data
// ran out or went wrong, however many restart markers it then looks for in vain.
TEST(PictureDecoderTest, ACutOrDamagedPhotographReadsAsQtsReaderReadsIt)
{
    const QByteArray baseline = jpegWritten(detailed(1600, 1200, 7), false, 85);
    const struct {
        const char* what;
        QByteArray bytes;
    } photographs[] = {
        { "baseline", baseline },
        { "baseline, a restart after every MCU", jpegRewritten(baseline, JpegScans::Sequential, false, 1) },
        { "progressive", jpegRewritten(baseline, JpegScans::LibjpegProgressive, false) },
        { "progressive, a restart after every MCU", jpegRewritten(baseline, JpegScans::LibjpegProgressive, false, 1) },
        { "arithmetic, progressive, a restart after every MCU",
            jpegRewritten(baseline, JpegScans::LibjpegProgressive, true, 1) },
    };
    for (const auto& photograph : photographs) {
        ASSERT_FALSE(photograph.bytes.isEmpty()) << photograph.what;
        const qsizetype size = photograph.bytes.size();
        const auto flippedAt = [&photograph](qsizetype at) {
            QByteArray flipped = photograph.bytes;
            flipped[at] = char(flipped.at(at) ^ 0x10);
            return flipped;
        };
        const struct {
            std::string what;
            QByteArray bytes;
        } damaged[] = {
            { "cut at a tenth", photograph.bytes.left(size / 10) },
            { "cut at a half", photograph.bytes.left(size / 2) },
            { "cut at nine tenths", photograph.bytes.left(size * 9 / 10) },
            { "a bit flipped at a tenth", flippedAt(size / 10) },
            { "a bit flipped half way", flippedAt(size / 2) },
        };
        for (const auto& file : damaged) {
            SCOPED_TRACE(std::string(photograph.what) + ", " + file.what);
            for (const QSize& at : { QSize(1600, 1200), QSize(200, 150) }) {
                SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(at.width()).arg(at.height()).toStdString());
                PictureDecoder::Pixels pixels;
                std::thread([&] { pixels = PictureDecoder().read(file.bytes, at); }).join();
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
                const QImage reader = readerImage(file.bytes, at);
                EXPECT_EQ(pixels.image, reader);
            }
        }
    }
}

namespace {

// Files under a megabyte whose frames claim pictures far larger than their bytes hold, each of
// which held a reading thread seconds at an eighth: arithmetic progressive files whose scans hold
// nothing (each a pass over every block of a component, libjpeg asking for no byte more), a small
// baseline file whose frame was rewritten, one empty arithmetic scan.
std::vector<HostileJpeg> jpegsClaimingMoreThanTheirBytesHold()
{
    return {
        { "grey 12,800 x 12,800, 500 empty arithmetic scans",
            progressiveJpegOfEmptyScans(12800, 12800, 500, true), QSize(12800, 12800) },
        { "grey 12,800 x 12,800, 5,000 empty arithmetic scans",
            progressiveJpegOfEmptyScans(12800, 12800, 5000, true), QSize(12800, 12800) },
        { "colour 6000 x 4000, 500 empty arithmetic scans", colourJpegOfEmptyScans(6000, 4000, 500),
            QSize(6000, 4000), false },
        { "colour 6000 x 4000, 5,000 empty arithmetic scans", colourJpegOfEmptyScans(6000, 4000, 5000),
            QSize(6000, 4000), false },
        { "grey 13,000 x 13,000, 2,000 empty arithmetic scans",
            progressiveJpegOfEmptyScans(13000, 13000, 2000, true), QSize(13000, 13000) },
        { "a 64 x 64 baseline file whose frame claims 65,000 x 65,000",
            jpegClaiming(jpegWritten(detailed(64, 64, 3), false, 85), 65000, 65000), QSize(65000, 65000),
            false },
        { "one empty arithmetic scan over 65,500 x 4,096", jpegOfOneEmptyScan(65500, 4096),
            QSize(65500, 4096) },
    };
}

} // namespace

// Such a file's scans earn libjpeg no more work than the fewest bytes an honest picture takes (one
// colour of 8000 x 6000, arithmetic-coded in 211 bytes, read whole) and what an honest frame of
// its size costs beside its bytes (a progressive frame, at most the 2.8 million blocks a read may
// keep: about 1.1 s of work): it ends as unreadable, for the work its scans did past what they
// earned (not for its processor bound), at every size. The verdict and the work are counted, not
// timed, so that they are the same on a busy machine. They took 1.8 to 6.4 s at an eighth.
TEST(PictureDecoderTest, AJpegClaimingMoreThanItsBytesHoldEndsWithinWhatAnHonestFrameOfItsSizeEarns)
{
    // What is judged is the count. The processor bound behind it is moved far off, so that a thread
    // slowed by a busy machine or a sanitizer build (the first touch of a page of kept
    // coefficients takes several times as long then) is not ended by it before its count ends it.
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    QImage oneColour(8000, 6000, QImage::Format_RGB32);
    oneColour.fill(QColor(90, 140, 200));
    const QByteArray fewest = jpegRewritten(jpegWritten(oneColour, false, 80), JpegScans::Sequential, true);
    ASSERT_LT(fewest.size(), 1000);
    PictureDecoder::Pixels fewestPixels;
    std::thread([&] { fewestPixels = PictureDecoder().read(fewest, QSize()); }).join();
    ASSERT_EQ(nameOf(fewestPixels.outcome), nameOf(Outcome::Read));
    EXPECT_LE(fewestPixels.work, fewestPixels.workEarned);
    for (const HostileJpeg& file : jpegsClaimingMoreThanTheirBytesHold()) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        EXPECT_LT(file.bytes.size(), 1 << 20);
        for (const QSize& size : { file.own / 8, file.own / 2, file.own / 32 }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            PictureDecoder::Pixels pixels;
            std::thread([&] { pixels = PictureDecoder().read(file.bytes, size); }).join();
            EXPECT_NE(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
            if (pixels.outcome == Outcome::Refused)
                continue;
            constexpr qint64 kMostFrameWork = 1'150'000'000;
            EXPECT_LT(pixels.workEarned, fewestPixels.workEarned + kMostFrameWork);
            // It ended at the row of blocks that went past what it earned, or, once its scan's few
            // bytes had run out, past the work every read may do.
            EXPECT_GT(pixels.work, std::min<qint64>(pixels.workEarned, 20'000'000));
            EXPECT_LT(pixels.work, pixels.workEarned + 2'000'000);
        }
    }
}

namespace {

// The files of empty scans the padding is added to (`which`: 0 to 4): as many scans as the padding
// once earned, 5, 50, 500 and 5000 KB of it over 12,800 x 12,800, and one sequential scan over
// 65,496 x 65,496 with 500 KB. Each padded before its frame and between its scans with each kind of
// padding earns what the bare file earns, and ends unreadable by the count.
void expectPaddingEarnsAJpegNoWork(int which)
{
    // What is judged is the count, as above: the processor bound behind it is moved far off (the
    // free work and the least bound are both a tenth of a second, so that on a busy machine either
    // may come first).
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const JpegPadding paddings[] = { JpegPadding::Comment, JpegPadding::Application, JpegPadding::HuffmanTable,
        JpegPadding::QuantizationTable, JpegPadding::FillBytes };
    const char* const paddingNames[] = { "comments", "application segments", "Huffman tables", "quantization tables",
        "fill bytes" };
    const RepeatedScan scans[] = { RepeatedScan::FirstAc, RepeatedScan::Dc, RepeatedScan::AcRefinement };
    const char* const scanNames[] = { "empty AC scans", "DC scans", "AC refinements" };
    struct File {
        std::string what;
        QByteArray bare;
        QSize own;
    };
    const int kilobytesOf[] = { 5, 50, 500, 5000, 500 };
    const int kilobytes = kilobytesOf[which];
    const File file = which < 4
        ? File { std::to_string(kilobytes) + " KB, " + scanNames[which % 3],
              greyJpegOfRepeatedScans(12800, 12800, std::max(5, kilobytes), scans[which % 3]), QSize(12800, 12800) }
        : File { "500 KB, one sequential scan over 65,496 x 65,496", jpegOfOneEmptyScan(65496, 65496),
              QSize(65496, 65496) };
    const auto read = [](const QByteArray& bytes, const QSize& size) {
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(bytes, size); }).join();
        return pixels;
    };
    ASSERT_FALSE(file.bare.isEmpty()) << file.what;
    const QSize size = file.own / 8;
    const PictureDecoder::Pixels bare = read(file.bare, size);
    ASSERT_EQ(nameOf(bare.outcome), nameOf(Outcome::Unreadable)) << file.what;
    ASSERT_FALSE(bare.overran) << file.what;
    for (size_t p = 0; p < std::size(paddings); ++p) {
        for (const bool betweenScans : { false, true }) {
            SCOPED_TRACE(file.what + ", " + paddingNames[p] + (betweenScans ? " between the scans" : " before the frame"));
            const QByteArray padded = jpegPadded(file.bare, paddings[p], kilobytes * 1000, betweenScans);
            ASSERT_GT(padded.size(), file.bare.size() + kilobytes * 900);
            const PictureDecoder::Pixels pixels = read(padded, size);
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
            EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
            EXPECT_EQ(pixels.workEarned, bare.workEarned);
            EXPECT_EQ(pixels.work, bare.work);
        }
    }
}

} // namespace

// Segments and bytes that carry nothing of the picture earn a JPEG's read nothing: files of empty
// scans over a picture they do not hold, padded with comments, application segments, the same
// table again and again or fill bytes, before the frame or between the scans, from 5 KB to 5 MB of
// it, do the very work of the same files without it, and end as unreadable for it. Each byte of
// padding earned 2,000 passes over blocks: 50 KB of it held a reading thread a second, 5 MB of it
// 35 seconds. Each file a test of its own, so that on a busy machine they run side by side.
TEST(PictureDecoderTest, PaddingEarnsAJpegOf5KBOfEmptyAcScansNoWork)
{
    expectPaddingEarnsAJpegNoWork(0);
}

TEST(PictureDecoderTest, PaddingEarnsAJpegOf50KBOfDcScansNoWork)
{
    expectPaddingEarnsAJpegNoWork(1);
}

TEST(PictureDecoderTest, PaddingEarnsAJpegOf500KBOfAcRefinementsNoWork)
{
    expectPaddingEarnsAJpegNoWork(2);
}

TEST(PictureDecoderTest, PaddingEarnsAJpegOf5000KBOfEmptyAcScansNoWork)
{
    expectPaddingEarnsAJpegNoWork(3);
}

TEST(PictureDecoderTest, PaddingEarnsAJpegOfOneScanOver65496SquaredNoWork)
{
    expectPaddingEarnsAJpegNoWork(4);
}

// Honest pictures whose scans' bytes come late, or are few, read as Qt's reader reads them, at
// every size their memory allows: a blank slide in libjpeg's progressive script, arithmetic-coded,
// whose first six scans take 294 bytes for millions of blocks and whose 140 KB come after them, in
// the refinement of its DC coefficients; pictures of one colour, sequential in 127 bytes or in the
// progressive script. The count is of the whole file's scan data, not of what libjpeg has taken so
// far: they were unreadable at every size.
TEST(PictureDecoderTest, HonestJpegsWhoseBytesComeLateRead)
{
    QImage picture(8000, 6000, QImage::Format_RGB32);
    picture.fill(QColor(226, 226, 226));
    const QByteArray slide = jpegRewritten(jpegWritten(picture, false, 90), JpegScans::LibjpegProgressive, true);
    picture = QImage(12800, 12800, QImage::Format_Grayscale8);
    picture.fill(QColor(120, 120, 120));
    const QByteArray oneGrey = jpegWritten(picture, false, 90);
    picture = QImage();
    const struct {
        const char* what;
        QByteArray bytes;
        std::vector<QSize> sizes;
    } files[] = {
        { "a blank slide, arithmetic, progressive", slide, { QSize(1000, 750), QSize(2000, 1500), QSize(4000, 3000) } },
        { "grey of one colour, arithmetic", jpegRewritten(oneGrey, JpegScans::Sequential, true),
            { QSize(1600, 1600), QSize(6400, 6400), QSize(12800, 12800) } },
        { "grey of one colour, arithmetic, progressive", jpegRewritten(oneGrey, JpegScans::LibjpegProgressive, true),
            { QSize(1600, 1600) } },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        for (const QSize& size : file.sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            PictureDecoder::Pixels pixels;
            std::thread([&] { pixels = PictureDecoder().read(file.bytes, size); }).join();
            ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_LE(pixels.work, pixels.workEarned);
            EXPECT_TRUE(pixels.image == readerImage(file.bytes, size)) << "not as Qt's reader reads it";
        }
    }
}

namespace {

struct FlatJpeg {
    std::string what;
    QByteArray bytes;
    QSize own;
};

// A screenshot's, a diagram's or a logo's picture in baseline, progressive, arithmetic and
// arithmetic progressive coding.
std::vector<FlatJpeg> flatJpegsOf(const char* what, FlatPicture kind, const QSize& size)
{
    const QByteArray baseline = jpegWritten(flatPicture(kind, size), false, 90);
    return {
        { std::string(what) + ", baseline", baseline, size },
        { std::string(what) + ", progressive", jpegRewritten(baseline, JpegScans::LibjpegProgressive, false), size },
        { std::string(what) + ", arithmetic", jpegRewritten(baseline, JpegScans::Sequential, true), size },
        { std::string(what) + ", arithmetic, progressive", jpegRewritten(baseline, JpegScans::LibjpegProgressive, true),
            size },
    };
}

// The files of one of the flat pictures, each made by the test that reads them.
struct FlatJpegs {
    const char* name;
    std::vector<FlatJpeg> (*files)();
};

const FlatJpegs kFlatJpegs[] = {
    { "Screenshot", [] { return flatJpegsOf("a screenshot", FlatPicture::Screenshot, QSize(2560, 1440)); } },
    { "Diagram", [] { return flatJpegsOf("a diagram", FlatPicture::Diagram, QSize(4000, 3000)); } },
    { "Logo", [] { return flatJpegsOf("a logo", FlatPicture::Logo, QSize(4000, 4000)); } },
    { "LogoOf390ArithmeticScans",
        [] {
            const QSize size(4000, 4000);
            const QByteArray baseline = jpegWritten(flatPicture(FlatPicture::Logo, size), false, 90);
            return std::vector<FlatJpeg> { { "a logo, 390 scans, arithmetic",
                jpegRewritten(baseline, JpegScans::OneCoefficientEachRefined, true), size } };
        } },
    { "OneColourArithmetic",
        [] {
            QImage oneColour(8000, 6000, QImage::Format_RGB32);
            oneColour.fill(QColor(90, 140, 200));
            return std::vector<FlatJpeg> { { "one colour of 8000 x 6000, arithmetic",
                jpegRewritten(jpegWritten(oneColour, false, 80), JpegScans::Sequential, true), oneColour.size() } };
        } },
    { "GreyOf12800SquaredProgressive",
        [] {
            return std::vector<FlatJpeg> { { "grey, 12,800 x 12,800, progressive",
                honestJpegOf(QSize(12800, 12800), true), QSize(12800, 12800) } };
        } },
};

} // namespace

// Honest pictures whose scans hold few bytes for their blocks read as the plain reader reads them,
// at their size and smaller, however they are coded: screenshots, diagrams and logos (a few bytes a
// block, most blocks one colour), and a grey picture of 12,800 x 12,800 in libjpeg's progressive
// script. Their verdict is counted from their bytes, not timed: the same on a busy machine. Each
// picture's files a test of their own, so that on a busy machine they run side by side.
class PictureDecoderFlatJpegTest : public ::testing::TestWithParam<FlatJpegs> { };

TEST_P(PictureDecoderFlatJpegTest, ReadsWhateverFewBytesItsBlocksTake)
{
    for (const FlatJpeg& file : GetParam().files()) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        const PictureDecoder::Header header = PictureDecoder().header(file.bytes);
        for (const QSize& size : { file.own / 8, file.own / 2 + QSize(1, 1) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            // Only where its decode fits the memory a read may take.
            if (PictureDecoder::largestSizeWithin(header, size) != size)
                continue;
            PictureDecoder::Pixels pixels;
            std::thread([&] { pixels = PictureDecoder().read(file.bytes, size); }).join();
            ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            ASSERT_EQ(pixels.image.size(), size);
            // Pixel for pixel where the plain reader's whole takes little.
            if (size == file.own / 8) {
                EXPECT_EQ(pixels.image, readerImage(file.bytes, size));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureDecoderFlatJpegTest, ::testing::ValuesIn(kFlatJpegs),
    [](const ::testing::TestParamInfo<FlatJpegs>& info) { return std::string(info.param.name); });

namespace {

// Where the first stuffed zero (a 0xFF data byte, followed by 0x00) from `fraction` of a baseline
// JPEG's scan data on lies, or -1.
qsizetype stuffedZeroNear(const QByteArray& jpeg, double fraction)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (scan < 0)
        return -1;
    const qsizetype dataAt = scan + 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const qsizetype from = dataAt + qsizetype(double(end - dataAt) * fraction);
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\x00", 2), from);
    return at >= 0 && at < end ? at : -1;
}

} // namespace

// A baseline photograph with no restart markers whose scan has one stuffed zero changed into a
// marker (a comment, a start or end of the picture, a table, a scan), or that is cut short, at 10
// to 90 % of its scan: read as Qt's plain reader reads it, the rest of the scan filled, at its size
// and smaller (the plain reader's pixels at the eighths it decodes at, brought to the size by area
// averaging). Such a file gave the caution icon at every size where its marker came before half the
// scan's rows.
TEST(PictureDecoderTest, ABaselinePhotographWithAByteGoneWrongReadsAsThePlainReaderReadsIt)
{
    int plainReads = 0;
    for (const QSize& own : { QSize(1600, 1200), QSize(3000, 2000) }) {
        const QByteArray photograph = jpegWritten(detailed(own.width(), own.height(), 7), false, 90);
        ASSERT_FALSE(photograph.contains(QByteArray("\xFF\xDD", 2))) << "no restart interval";
        struct Damaged {
            std::string what;
            QByteArray bytes;
        };
        std::vector<Damaged> damaged;
        for (const double fraction : { 0.1, 0.3, 0.5, 0.9 }) {
            const std::string at = std::to_string(int(fraction * 100)) + " % into the scan";
            const qsizetype zero = stuffedZeroNear(photograph, fraction);
            ASSERT_GE(zero, 0) << at;
            for (const char marker : { '\xFE', '\xD8', '\xD9', '\xC4', '\xDA' }) {
                QByteArray bytes = photograph;
                bytes[zero + 1] = marker;
                damaged.push_back(
                    { "FF 00 made FF " + QByteArray(1, marker).toHex().toUpper().toStdString() + " " + at,
                        bytes });
            }
            damaged.push_back({ "cut " + at, photograph.left(zero) });
        }
        for (const Damaged& file : damaged) {
            SCOPED_TRACE(
                QStringLiteral("%1 x %2, ").arg(own.width()).arg(own.height()).toStdString() + file.what);
            const QImage plain = readerImage(file.bytes);
            if (plain.isNull())
                continue;
            ++plainReads;
            for (const QSize& size : { own, own / 3 }) {
                SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
                PictureDecoder::Pixels pixels;
                std::thread([&] { pixels = PictureDecoder().read(file.bytes, size); }).join();
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
                const QImage expected = size == own
                    ? plain
                    : AreaScaler::scaled(readerImage(file.bytes, jpegEighthsAtLeast(own, size)), size);
                EXPECT_EQ(pixels.image, expected);
            }
        }
    }
    // The plain reader reads those with a comment or an end where data was due, and those cut short
    // (a start of a picture, a table or a scan there is an error to it).
    EXPECT_EQ(plainReads, 2 * 4 * 3);
}

// A small baseline picture behind 16 MB of colour profile in 255 segments, whose read passed its
// processor bound on its markers, is unreadable: no smaller size would read its markers faster,
// so it is not named one (which read them again, its bound spent twice). A photograph whose pixels
// took the time is still refused naming half its size.
TEST(PictureDecoderTest, AJpegThatSpentItsBoundOnItsMarkersIsNotReadAgainSmaller)
{
    const QByteArray behindProfile
        = jpegWithProfileSegments(jpegWritten(detailed(64, 64, 2), false, 85), 255);
    ASSERT_GT(behindProfile.size(), 16'000'000);
    // It reads within its bound (the best of three reads: its copies of the profile are first
    // touches of 32 MB of pages, which take a busy machine or a sanitizer build several times as
    // long).
    Outcome best = Outcome::Unreadable;
    for (int round = 0; round < 3 && best != Outcome::Read; ++round)
        best = PictureDecoder().read(behindProfile).outcome;
    ASSERT_EQ(nameOf(best), nameOf(Outcome::Read));
    const QByteArray photograph = encodedImage(detailed(2000, 1500, 4), "JPEG");
    // The photograph's bound: more than reading its markers takes (its scans' data walked, its
    // headers read: the best of three, four times over, as a busy machine stretches it), far less
    // than decoding its pixels does. A bound of 1 ms was spent on its markers beside a busy build.
    double markersMs = INFINITY;
    for (int round = 0; round < 3; ++round) {
        const double before = threadProcessorMs();
        EXPECT_EQ(nameOf(PictureDecoder().header(photograph).outcome), nameOf(Outcome::Read));
        markersMs = std::min(markersMs, threadProcessorMs() - before);
    }
    // No time at all for the markers' file. The read's watch forgives one step between its looks
    // of up to 150 ms, as a host's jump may charge, and this read is nearly all one step: its
    // markers pass in a fraction of a millisecond, before its first look, and its profile is then
    // assembled whole (2 to 100 ms of processor time beside a build, as its first touches of 16 MB
    // of pages take; more beside a busy suite). Against a base of 1 ms, a tenth of a millisecond
    // in a JPEG's bound, that step forgiven left only the decode of its 64 x 64 pixels to judge,
    // and a busy machine's read came back read. Against none, what the watch charges beyond its one
    // forgiven step passes it, however the read's time falls between its looks.
    ScopedOverride bound(PictureDecoder::processorBoundMs, 0);
    ScopedOverride work(PictureDecoder::workPerProcessorBound, std::numeric_limits<qint64>::max());
    const PictureDecoder::Pixels markers = PictureDecoder().read(behindProfile);
    EXPECT_EQ(nameOf(markers.outcome), nameOf(Outcome::Unreadable));
    EXPECT_TRUE(markers.overran);
    EXPECT_FALSE(markers.smaller.isValid()) << markers.smaller.width() << " x " << markers.smaller.height();
    ScopedOverride photographBound(PictureDecoder::processorBoundMs, std::max(1, int(std::ceil(4 * markersMs))));
    const PictureDecoder::Pixels pixels = PictureDecoder().read(photograph);
    EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Refused));
    EXPECT_EQ(pixels.smaller, QSize(1000, 750));
}

// A save decodes every stored picture on the window's thread: a stored JPEG whose scans hold no
// data holds it no longer than an honest picture of its size does, read there the same way in the
// same run. Such a file held it to its one second's cap, several times an honest picture.
TEST(PictureDecoderTest, ASaveIsHeldNoLongerByAJpegOfEmptyScansThanByAnHonestPicture)
{
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    const auto windowsThreadMs = [](const QByteArray& bytes) {
        double least = INFINITY;
        for (int run = 0; run < 3; ++run) {
            const double before = threadProcessorMs();
            ReadingBudget::readFile(bytes);
            least = std::min(least, threadProcessorMs() - before);
        }
        return least;
    };
    for (const HostileJpeg& file : jpegsOfEmptyScans(3000, 3000)) {
        SCOPED_TRACE(file.what);
        const QByteArray honest = honestJpegOf(file.own, true);
        ASSERT_FALSE(ReadingBudget::readFile(honest).image.isNull());
        const double honestMs = windowsThreadMs(honest);
        const double hostileMs = windowsThreadMs(file.bytes);
        EXPECT_LT(hostileMs, 2 * honestMs + 20) << "an honest picture of its size took " << honestMs << " ms";
    }
}

namespace {

// Every honest JPEG of `own` reads within half its processor bound, at its own size and every
// smaller one, whatever its coding and scans, on the machine the tests run on however busy (quiet,
// they take a third of it at most): a busy machine, which may double the processor time of the
// same work, gives the same verdict (libjpeg's own files of 390 scans came back unreadable at some
// loads and not at others), and so do the sanitizers. Read beside the window's thread, as pictures
// are. A photograph of 48 megapixels is read in its two extreme codings.
// `at`: the sizes read, as the divisors of its own (1: whole, 2: a half and a pixel, 8: an eighth).
void expectHonestJpegsReadWithinHalfTheirBound(
    const QSize& own, const std::vector<std::string>& only = {}, const std::vector<int>& at = { 1, 2, 8 })
{
    const ScopedOverride half(PictureDecoder::processorBoundMs, PictureDecoder::processorBoundMs.get() / 2);
    const QByteArray baseline = jpegWritten(detailed(own.width(), own.height(), 11), false, 85);
    const bool large = own.width() > 4000;
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "baseline", baseline },
        { "progressive", large ? QByteArray() : jpegRewritten(baseline, JpegScans::LibjpegProgressive, false) },
        { "arithmetic", large ? QByteArray() : jpegRewritten(baseline, JpegScans::Sequential, true) },
        { "arithmetic, progressive", large ? QByteArray() : jpegRewritten(baseline, JpegScans::LibjpegProgressive, true) },
        { "390 scans", large ? QByteArray() : jpegRewritten(baseline, JpegScans::OneCoefficientEachRefined, false) },
        { "390 scans, arithmetic", jpegRewritten(baseline, JpegScans::OneCoefficientEachRefined, true) },
    };
    for (const auto& file : files) {
        if (file.bytes.isEmpty()
            || (!only.empty() && std::find(only.begin(), only.end(), file.what) == only.end()))
            continue;
        SCOPED_TRACE(QStringLiteral("%1 x %2, %3").arg(own.width()).arg(own.height()).arg(file.what).toStdString());
        for (const int divisor : at) {
            const QSize size = divisor == 1 ? own : divisor == 2 ? own / 2 + QSize(1, 1) : own / divisor;
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            PictureDecoder::Pixels pixels;
            double ms = 0;
            std::thread([&] { ms = readMs(file.bytes, size, &pixels); }).join();
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read)) << ms << " ms";
            EXPECT_EQ(pixels.image.size(), size);
        }
    }
}

} // namespace

TEST(PictureDecoderTest, HonestJpegsOf12MegapixelsReadWithinHalfTheirBound)
{
    expectHonestJpegsReadWithinHalfTheirBound(QSize(4000, 3000));
}

// Each coding a test of its own, so that on a busy machine they run side by side.
TEST(PictureDecoderTest, HonestBaselineJpegsOf48MegapixelsReadWithinHalfTheirBound)
{
    expectHonestJpegsReadWithinHalfTheirBound(QSize(8000, 6000), { "baseline" });
}

// Each size a test of its own too: read at all three, the file of 390 arithmetic scans is the
// suite's longest test on a busy machine.
TEST(PictureDecoderTest, HonestJpegsOf48MegapixelsIn390ArithmeticScansReadWholeWithinHalfTheirBound)
{
    expectHonestJpegsReadWithinHalfTheirBound(QSize(8000, 6000), { "390 scans, arithmetic" }, { 1 });
}

TEST(PictureDecoderTest, HonestJpegsOf48MegapixelsIn390ArithmeticScansReadAtAHalfWithinHalfTheirBound)
{
    expectHonestJpegsReadWithinHalfTheirBound(QSize(8000, 6000), { "390 scans, arithmetic" }, { 2 });
}

TEST(PictureDecoderTest, HonestJpegsOf48MegapixelsIn390ArithmeticScansReadAtAnEighthWithinHalfTheirBound)
{
    expectHonestJpegsReadWithinHalfTheirBound(QSize(8000, 6000), { "390 scans, arithmetic" }, { 8 });
}

// A JPEG whose decode fills the memory a read may take reads at every smaller size, as every other
// kind does: decoded at the eighths of its size it needs and brought smaller by area averaging, its
// scaling comes on top of the bound where what it decodes fits. It was refused just below its own
// size, naming the size of an eighth less.
TEST(PictureDecoderTest, AJpegThatReadsWholeReadsAtEverySmallerSize)
{
    JpegCoding arithmetic;
    arithmetic.arithmetic = true;
    const struct {
        const char* what;
        QByteArray bytes;
        int limitMiB;
    } files[] = {
        { "a photograph", jpegWritten(detailed(1600, 1200, 7), false, 85), 10 },
        // Its decode nearly the whole bound, so that its scaling passes it by most of its size.
        { "a photograph that fills the bound", jpegWritten(detailed(1800, 1400, 7), false, 85), 10 },
        // Its coefficients kept beside its pixels.
        { "a progressive photograph", jpegWritten(detailed(1200, 1000, 8), true, 85), 10 },
        // Its scaling far more than the room libjpeg has beside its own needs (as one colour of
        // 8000 x 6000 has beside the bound of 336 MiB): libjpeg was left nothing, and it was
        // unreadable just below its own size.
        { "one colour filling a bound of 64 MiB",
            oneColourJpeg(QSize(4000, 3900), QColor(90, 140, 200), arithmetic), 64 },
    };
    // What is judged here is memory. The processor bound is moved off: the test reads on the
    // window's thread, where a file under a megabyte may take a second at most, and one colour of
    // 15.6 megapixels read a pixel smaller takes 0.6 s of it on a quiet machine (1 s in a
    // sanitizer build, whose bound there is 1.5 s), more beside a busy suite.
    const ScopedOverride noTimeBound(PictureDecoder::processorBoundMs, 20'000);
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ScopedOverride limit(MemoryBudgets::decodeLimitMiB, file.limitMiB);
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(file.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        const QSize own = header.size;
        ASSERT_EQ(nameOf(decoder.read(file.bytes).outcome), nameOf(Outcome::Read));
        for (const QSize& size : { own - QSize(1, 1), own * 15 / 16, own * 7 / 8 + QSize(1, 1), own / 2 + QSize(1, 1),
                 own / 3, QSize(1, 1) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            EXPECT_EQ(PictureDecoder::largestSizeWithin(header, size), size);
            const PictureDecoder::Pixels pixels = decoder.read(file.bytes, size);
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_EQ(pixels.image.size(), size);
        }
    }
}

// The program shows no text of a picture: a PNG's texts are never inflated, before its pixels or
// after them. Fourteen compressed texts inflating to 7.9 MB each took 2 s and 570 MB to read the
// header of a 1 x 1 picture; now the picture reads in milliseconds, and its texts count for
// nothing in what its decode allocates.
TEST(PictureDecoderTest, APngsTextsAreNeverInflated)
{
    const QByteArray plain = encodedImage(detailed(16, 16, 1), "PNG");
    const QImage picture = readerImage(plain);
    const qsizetype plainBytes = PictureDecoder().header(plain).decodeBytes;
    for (const bool afterPixels : { false, true }) {
        SCOPED_TRACE(afterPixels ? "texts after the pixels" : "texts before the pixels");
        const QByteArray png = pngWithTextChunks(14, 7'900'000, afterPixels);
        const PictureDecoder decoder;
        const double before = threadProcessorMs();
        const PictureDecoder::Header header = decoder.header(png);
        const PictureDecoder::Pixels pixels = decoder.read(png);
        const PictureDecoder::Pixels small = decoder.read(png, QSize(8, 8));
        // Inflating one text takes tens of milliseconds, fourteen several hundred.
        EXPECT_LT(threadProcessorMs() - before, 100.0) << "milliseconds of processor time";
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(header.decodeBytes, plainBytes);
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image, picture);
        EXPECT_TRUE(pixels.image.textKeys().isEmpty());
        EXPECT_EQ(nameOf(small.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(small.image.size(), QSize(8, 8));
    }
    // A PNG with a text of its own reads as QImageReader reads its pixels.
    QImage described = detailed(60, 40, 12);
    described.setText(QStringLiteral("Comment"), QStringLiteral("A picture with a text of its own"));
    const QByteArray png = encodedImage(described, "PNG");
    const PictureDecoder::Header header = PictureDecoder().header(png);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(header.decodeBytes, PictureDecoder().header(encodedImage(detailed(60, 40, 12), "PNG")).decodeBytes)
        << "its text counts for nothing";
    EXPECT_EQ(PictureDecoder().read(png).image, readerImage(png));
}

// A picture whose whole read fits the memory a read may take reads at every size: a read at a
// smaller size took the whole picture and a copy of it in a form the scaling takes (a 16-bit PNG
// of 5000 x 5000, 200 MB, took 400), and no smaller size fitted either, so the picture read at
// none but its own. Shown here against a limit of 8 MiB, with pictures that take 0.7 to 5.1 MiB
// read whole: the verdict is the same whatever size is asked, and each read at a size has that
// size.
TEST(PictureDecoderTest, APictureWhoseWholeReadFitsReadsAtEverySize)
{
    ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 10);
    QImage deep(800, 800, QImage::Format_RGBA64);
    deep.fill(QColor(128, 128, 128));
    QImage deepOpaque(900, 600, QImage::Format_RGBX64);
    deepOpaque.fill(QColor(90, 140, 200));
    QImage greyDeep(1400, 1400, QImage::Format_Grayscale16);
    greyDeep.fill(QColor(100, 100, 100));
    QImage clear = detailed(1100, 1100, 3, QImage::Format_ARGB32);
    clear.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    QImage page(2000, 2800, QImage::Format_Mono);
    page.fill(1);
    for (int y = 0; y < page.height(); y += 40)
        std::memset(page.scanLine(y), 0, size_t(page.bytesPerLine()));
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "a 16-bit PNG with alpha, opaque grey", encodedImage(deep, "PNG") },
        { "a 16-bit PNG of 900 x 600", encodedImage(deepOpaque, "PNG") },
        { "a 16-bit grey PNG", encodedImage(greyDeep, "PNG") },
        { "a PNG with transparency", encodedImage(clear, "PNG") },
        { "a 1-bit scanned page", encodedImage(page, "PNG") },
        { "a bitmap of runs", rleBitmap(QSize(2000, 2000), true) },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(file.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        const QSize own = header.size;
        EXPECT_LE(PictureDecoder::decodeBytesAt(header, own), 10 << 20);
        // Near its own size, what a 1-bit or 16-bit grey picture gives in the form the scaling
        // works in (32 or 64 bits a pixel) may itself pass the bound: refused there, it names a
        // smaller size that reads. From half its size down, every size reads.
        const QSize sizes[] = { own, own * 3 / 4, own / 2, QSize(37, 23), own / 10, QSize(1, 1) };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const bool small = size.width() <= own.width() / 2;
            const QSize within = PictureDecoder::largestSizeWithin(header, size);
            ASSERT_TRUE(within.isValid());
            const PictureDecoder::Pixels pixels = decoder.read(file.bytes, size);
            if (small || size == own) {
                EXPECT_EQ(within, size);
                EXPECT_LE(PictureDecoder::decodeBytesAt(header, size), 10 << 20);
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
                EXPECT_EQ(pixels.image.size(), size);
            } else if (pixels.outcome != Outcome::Read) {
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Refused));
                EXPECT_EQ(pixels.smaller, within);
                const PictureDecoder::Pixels smaller = decoder.read(file.bytes, pixels.smaller);
                EXPECT_EQ(nameOf(smaller.outcome), nameOf(Outcome::Read));
                EXPECT_EQ(smaller.image.size(), pixels.smaller);
            }
        }
        // Smaller, a picture is its own brought down: the middle of the half is the middle's colour.
        const QImage whole = decoder.read(file.bytes).image;
        const QImage half = decoder.read(file.bytes, own / 2).image;
        ASSERT_FALSE(half.isNull());
        const QColor middle = whole.pixelColor(own.width() / 2, own.height() / 2 + 3);
        const QColor halfMiddle = half.pixelColor(own.width() / 4, own.height() / 4 + 1);
        EXPECT_NEAR(halfMiddle.redF(), middle.redF(), 0.2);
        EXPECT_NEAR(halfMiddle.alphaF(), middle.alphaF(), 0.2);
    }
}

// A grey picture whose whole takes all but a little of the memory a read may take reads at its own
// size; brought smaller, its scaling needs a few rows and columns of sums beside the whole, and it
// read at no smaller size at all (unreadable, naming none). Small, it reads; near its own size,
// where the result itself is large, it names a smaller size that reads.
TEST(PictureDecoderTest, APictureWhoseWholeFillsTheBoundReadsSmallToo)
{
    ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 10);
    // Beside its pixels, a PNG read whole holds libpng's rows, its inflating state and the pointer
    // to each row, about 170 KB here.
    QImage grey(3200, 3220, QImage::Format_Grayscale8);
    grey.fill(QColor(70, 70, 70));
    grey.setPixelColor(0, 0, QColor(200, 200, 200));
    QImage deep(2260, 2275, QImage::Format_Grayscale16);
    deep.fill(QColor(140, 140, 140));
    for (const QByteArray& bytes : { encodedImage(grey, "PNG"), encodedImage(deep, "PNG") }) {
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        const QSize own = header.size;
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(own.width()).arg(own.height()).toStdString());
        ASSERT_GT(PictureDecoder::decodeBytesAt(header, own), (10 << 20) - (100 << 10));
        EXPECT_EQ(nameOf(decoder.read(bytes).outcome), nameOf(Outcome::Read));
        for (const QSize& size : { own * 3 / 4, own / 2, own / 10, QSize(37, 23), QSize(1, 1) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            PictureDecoder::Pixels pixels = decoder.read(bytes, size);
            if (size.width() > own.width() / 4 && pixels.outcome != Outcome::Read) {
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Refused));
                EXPECT_EQ(pixels.smaller, PictureDecoder::largestSizeWithin(header, size));
                pixels = decoder.read(bytes, pixels.smaller);
            }
            ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_LE(pixels.image.width(), size.width());
            EXPECT_NEAR(pixels.image.pixelColor(pixels.image.width() / 2, pixels.image.height() / 2).red(),
                own.width() > 3000 ? 70 : 140, 1);
        }
    }
}

// A bitmap whose file ends before its rows do reads as far as it goes; Qt's reader leaves the rows
// it lacks as the memory it wrote into held, and they showed pixels of pictures freed before it
// (three in four of them, here). They are the palette's first colour.
TEST(PictureDecoderTest, TheRowsABitmapLacksAreItsFirstColourNotFreedMemory)
{
    QImage picture(200, 150, QImage::Format_Indexed8);
    QList<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys.append(qRgb(i, i, i));
    picture.setColorTable(greys);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, uint(1 + (x + y) % 200));
    QByteArray bytes = encodedImage(picture, "BMP");
    const qsizetype pixelsAt = qFromLittleEndian<quint32>(bytes.constData() + 10);
    ASSERT_EQ(bytes.size(), pixelsAt + 200 * 150);
    // Rows are stored from the bottom up: the file keeps the lower half.
    bytes.truncate(pixelsAt + 200 * 75);
    for (int i = 0; i < 8; ++i) {
        QImage freed(200, 150, QImage::Format_Indexed8);
        freed.fill(0x5A);
    }
    const PictureDecoder::Pixels pixels = PictureDecoder().read(bytes);
    ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
    const QImage image = pixels.image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), picture.size());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            wrong += image.pixel(x, y) != (y < 75 ? qRgb(0, 0, 0) : picture.pixel(x, y));
    EXPECT_EQ(wrong, 0);

    // A file far too short for its rows is read only where what its reader makes from nothing is
    // small: the same header claiming 3000 x 65535 with two bytes of pixels took a second and more
    // of the reading thread, read whole and brought smaller, for 1,080 bytes.
    QByteArray claiming = bytes.left(pixelsAt + 2);
    qToLittleEndian<qint32>(3000, claiming.data() + 18);
    qToLittleEndian<qint32>(65535, claiming.data() + 22);
    for (const QSize& size : { QSize(), QSize(300, 200) }) {
        const double before = threadProcessorMs();
        const PictureDecoder::Pixels read = PictureDecoder().read(claiming, size);
        EXPECT_LT(threadProcessorMs() - before, 100.0) << "milliseconds of processor time";
        EXPECT_EQ(nameOf(read.outcome), nameOf(Outcome::Unreadable));
    }
}

// A bitmap compressed by runs gives at most a run of 255 pixels for each two of its bytes (a row's
// end or a jump moves on with none), and its reader gives every pixel its runs leave the first
// colour. One of 2,280 bytes claiming 851,968 x 200 had every row it claims ended in its bytes, and
// was read whole: 3.4 s of the reading thread for a picture of 170 megapixels it never held. A
// file whose runs can give only a small part of its pixels is read as a cut file: only where what
// its reader makes from nothing is small.
TEST(PictureDecoderTest, ABitmapWhoseRunsGiveASmallPartOfItsPixelsIsReadOnlyWhereItIsSmall)
{
    for (const int bits : { 8, 4 }) {
        SCOPED_TRACE(bits == 8 ? "RLE8" : "RLE4");
        const QByteArray claiming = rleBitmapOfFewBytes(QSize(851968, 200), bits, 2280);
        ASSERT_EQ(claiming.size(), 2280);
        const PictureDecoder decoder;
        const PictureDecoder::Header header = decoder.header(claiming);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(header.size, QSize(851968, 200));
        EXPECT_FALSE(PictureDecoder::largestSizeWithin(header, header.size).isValid());
        for (const QSize& size : { QSize(), QSize(4000, 1), QSize(400, 300) }) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const double before = threadProcessorMs();
            const PictureDecoder::Pixels pixels = decoder.read(claiming, size);
            EXPECT_LT(threadProcessorMs() - before, 100.0) << "milliseconds of processor time";
            EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
            EXPECT_TRUE(pixels.image.isNull());
        }
        // The same bytes claiming a picture whose decode from nothing is small read as they go.
        const QByteArray small = rleBitmapOfFewBytes(QSize(20000, 200), bits, 2280);
        const PictureDecoder::Pixels pixels = decoder.read(small);
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        ASSERT_EQ(pixels.image.size(), QSize(20000, 200));
        // The bottom row's runs, then the first colour.
        const int bottom = pixels.image.height() - 1;
        const int runs = bits == 8 ? 2 : 4;
        EXPECT_EQ(pixels.image.pixel(0, bottom), qRgb(0, 0, 0));
        EXPECT_EQ(pixels.image.pixel(255, bottom), bits == 8 ? qRgb(1, 1, 1) : qRgb(17, 17, 17));
        EXPECT_EQ(pixels.image.pixel(runs * 255 - 1, bottom), pixels.image.pixel((runs - 1) * 255, bottom));
        EXPECT_EQ(pixels.image.pixel(runs * 255 + 1, bottom), qRgb(0, 0, 0));
    }
}

// Bitmaps compressed by runs as encoders write them (runs of one colour, stretches given as they
// are, and, where the first colour is left to the reader, jumps within and over rows and rows ended
// early) read pixel for pixel as the picture written, large and small, at 4 and 8 bits a pixel.
TEST(PictureDecoderTest, BitmapsOfRunsAnEncoderWroteReadPixelForPixel)
{
    // A photograph in `levels` greys.
    const auto photograph = [](const QSize& size, int levels) {
        const QImage colour = detailed(size.width(), size.height(), 7);
        QImage indexed(size, QImage::Format_Indexed8);
        QList<QRgb> greys;
        for (int i = 0; i < levels; ++i)
            greys.append(qRgb(i * 255 / (levels - 1), i * 255 / (levels - 1), i * 255 / (levels - 1)));
        indexed.setColorTable(greys);
        for (int y = 0; y < size.height(); ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            uchar* to = indexed.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                to[x] = uchar(qGray(from[x]) * levels / 256);
        }
        return indexed;
    };
    // Flat areas in `colours` colours on the first colour: its top quarter, a margin on its right
    // and a window in its middle are the first colour, the rest bands of the others.
    const auto flat = [](const QSize& size, int colours) {
        QImage indexed(size, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < colours; ++i)
            table.append(qRgb(255 - i * 200 / colours, (i * 97) % 256, (i * 53) % 256));
        indexed.setColorTable(table);
        const int w = size.width();
        const int h = size.height();
        for (int y = 0; y < h; ++y) {
            uchar* row = indexed.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const bool blank = y < h / 4 || x >= w - w / 6
                    || (std::abs(x - w / 2) < w / 10 && std::abs(y - h * 5 / 8) < h / 10);
                row[x] = blank
                    ? 0
                    : uchar(1 + ((x / std::max(1, w / 9)) + (y / std::max(1, h / 7))) % (colours - 1));
            }
        }
        return indexed;
    };
    struct Case {
        const char* what;
        QImage picture;
        int bits;
        bool skipsFirstColour;
    };
    // The large ones pass the 32 megapixels that a cut file's decode is held to.
    const Case cases[] = {
        { "flat areas, RLE8, large, with jumps and rows ended", flat({ 7000, 5000 }, 200), 8, true },
        { "flat areas, RLE4, with jumps and rows ended", flat({ 2000, 1500 }, 16), 4, true },
        { "flat areas, RLE8, small, every pixel given", flat({ 301, 203 }, 200), 8, false },
        { "a photograph, RLE8, large", photograph({ 5800, 5800 }, 256), 8, false },
        { "a photograph, RLE4, with jumps over its black", photograph({ 2000, 1500 }, 16), 4, true },
        { "a photograph, RLE8, small, with jumps over its black", photograph({ 257, 131 }, 256), 8, true },
        { "a photograph, RLE4, small", photograph({ 301, 203 }, 16), 4, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = rleBitmapOf(c.picture, c.bits, c.skipsFirstColour);
        const PictureDecoder::Pixels pixels = PictureDecoder().read(bytes);
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        const QImage& read = pixels.image;
        ASSERT_EQ(read.size(), c.picture.size());
        ASSERT_EQ(read.format(), QImage::Format_Indexed8);
        EXPECT_EQ(read.colorTable(), c.picture.colorTable());
        int wrongRows = 0;
        for (int y = 0; y < read.height(); ++y)
            wrongRows
                += std::memcmp(read.constScanLine(y), c.picture.constScanLine(y), size_t(read.width())) != 0;
        EXPECT_EQ(wrongRows, 0);
    }
}

// A bitmap of runs read smaller is its whole read brought to the size, pixel for pixel, whatever
// its runs do. Those that stay within their rows are walked a band of rows at a time, from the
// bottom up, and turned the right way up after (on the bottom row, a run is cut at its end); those
// that pass their row's end elsewhere (Qt's reader writes on into the rows below) or end inside a
// run are read whole. Runs of every kind at random, at 4 and 8 bits, in colour tables of every
// size (some shorter than the indexes used).
TEST(PictureDecoderTest, ABitmapOfRunsReadSmallerIsItsWholeReadBroughtToTheSize)
{
    std::mt19937 random(59);
    const auto below = [&random](int n) { return n <= 0 ? 0 : int(random() % unsigned(n)); };
    int inBands = 0;
    int readWhole = 0;
    for (int i = 0; i < 600; ++i) {
        const int bits = i % 2 ? 4 : 8;
        // 0: runs of any length anywhere; 1: runs within their rows; 2: the same, but the bottom
        // row's pass its end.
        const int kind = i % 3;
        // More than the 16 rows of a band, so that a read in bands counts less than one whole.
        const QSize size(1 + below(40), 17 + below(40));
        const int w = size.width();
        QByteArray runs;
        const auto add = [&runs](int byte) { runs.append(char(byte)); };
        int x = 0;
        int y = 0;
        while (y < size.height() && below(300) != 0) {
            const int room = w - x;
            const bool staysInRows = kind == 1 || (kind == 2 && y > 0);
            switch (below(5)) {
            case 0: { // a run of one value
                const int count = staysInRows ? (room > 0 ? 1 + below(room) : 0) : 1 + below(255);
                if (count == 0)
                    break;
                add(count);
                add(below(256));
                x = std::min(x + count, w);
                break;
            }
            case 1: { // a stretch given as it is
                const int count = staysInRows ? (room >= 3 ? 3 + below(room - 2) : 0) : 3 + below(253);
                if (count == 0)
                    break;
                add(0);
                add(count);
                // On the bottom row the reader keeps those up to its end, and reads their bytes
                // alone, padded as it counts them.
                const int kept = y == 0 ? std::min(count, room) : count;
                const int bytes = bits == 8 ? kept : (kept + 1) / 2;
                for (int b = 0; b < bytes; ++b)
                    add(below(256));
                if (bits == 8 ? (kept & 1) != 0 : (((kept & 3) + 1) & 2) == 2)
                    add(0);
                x = std::min(x + count, w);
                break;
            }
            case 2: { // a jump, kept within the picture as the reader keeps it
                if (staysInRows && room <= 1)
                    break;
                const int right = staysInRows ? below(room) : below(256);
                const int up = below(4);
                add(0);
                add(2);
                add(right);
                add(up);
                x = std::min(x + right, w - 1);
                y = std::min(y + up, size.height() - 1);
                break;
            }
            default: // the row's end
                add(0);
                add(0);
                x = 0;
                ++y;
            }
        }
        if (below(4) != 0)
            runs.append("\x00\x01", 2);
        if (kind == 0)
            runs.truncate(runs.size() - below(3));
        QList<QRgb> colours;
        for (int c = 1 + below(1 << bits); c > 0; --c)
            colours.append(qRgb(below(256), below(256), below(256)));
        const QByteArray bytes = bitmapOfRuns(size, bits, colours, runs);
        QSize at(1 + below(w), 1 + below(size.height()));
        if (at == size)
            at.rheight() -= 1;
        SCOPED_TRACE(QStringLiteral("case %1: %2 x %3 at %4 bits, read at %5 x %6")
                         .arg(i)
                         .arg(w)
                         .arg(size.height())
                         .arg(bits)
                         .arg(at.width())
                         .arg(at.height())
                         .toStdString());
        const PictureDecoder decoder;
        const PictureDecoder::Pixels whole = decoder.read(bytes);
        const PictureDecoder::Pixels smaller = decoder.read(bytes, at);
        ASSERT_EQ(nameOf(smaller.outcome), nameOf(whole.outcome));
        if (whole.outcome == Outcome::Read) {
            const QImage expected = AreaScaler::scaled(whole.image, at);
            ASSERT_EQ(smaller.image.size(), at);
            EXPECT_TRUE(smaller.image == expected);
            EXPECT_EQ(smaller.image.dotsPerMeterX(), expected.dotsPerMeterX());
        }
        // What a read counts tells how it reads: in bands, a band of rows; whole, all of them.
        const qsizetype wholeBytes = qsizetype(size.height()) * ((w + 3) & ~3)
            + AreaScaler::bytesFor(QImage::Format_Indexed8, size, at);
        const PictureDecoder::Header header = decoder.header(bytes);
        if (header.outcome == Outcome::Read)
            ++(PictureDecoder::decodeBytesAt(header, at) < wholeBytes ? inBands : readWhole);
    }
    // Most of those that stay within their rows read in bands; many others whole.
    EXPECT_GT(inBands, 300);
    EXPECT_GT(readWhole, 100);
}

// An honest bitmap of runs read small holds a band of its rows, never the whole: one of 8000 x
// 6000 counts 48 MB read whole, and a few at 400 x 300. Its rows are stored from the bottom up; the
// result is the right way up (its top row white, its bottom black) and is its whole read brought
// to the size.
TEST(PictureDecoderTest, AnHonestBitmapOfRunsReadSmallHoldsABandOfItsRows)
{
    const QByteArray bytes = rleBitmap(QSize(8000, 6000), true);
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(bytes);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    const QSize at(400, 300);
    EXPECT_GE(PictureDecoder::decodeBytesAt(header, header.size), qsizetype(8000) * 6000);
    EXPECT_LT(PictureDecoder::decodeBytesAt(header, at), qsizetype(4) << 20);
    const PictureDecoder::Pixels pixels = decoder.read(bytes, at);
    ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
    ASSERT_EQ(pixels.image.size(), at);
    EXPECT_GT(qGray(pixels.image.pixel(0, 0)), 250);
    EXPECT_LT(qGray(pixels.image.pixel(399, 299)), 5);
    const PictureDecoder::Pixels whole = decoder.read(bytes);
    ASSERT_EQ(nameOf(whole.outcome), nameOf(Outcome::Read));
    EXPECT_TRUE(pixels.image == AreaScaler::scaled(whole.image, at));
}

// A picture read at a smaller size is the area average of its whole, colours and transparency
// alike, whatever its kind: each pixel within 2 levels of 255 (premultiplied) of the exact average
// of what it covers. Qt's own smooth scaling missed it by up to 150 levels for 16-bit pictures with
// transparency (alpha 28 where the picture's is 146), kept 1-bit and palette pictures in their own
// form (off by up to 250), and scaled a band at a time it moved fine lines at the bands' edges.
TEST(PictureDecoderTest, APictureReadSmallerIsTheAreaAverageOfItsWhole)
{
    // Noise in every channel at full depth, and a third of its pixels fully transparent, hiding a
    // loud colour; a fine line every seven rows.
    const auto noisy = [](QImage::Format format, const QSize& size, unsigned seed) {
        QImage picture(size, QImage::Format_RGBA64);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const quint16 level = quint16(seed >> 8);
                const bool hidden = (seed >> 29) % 3 == 0;
                const bool line = y % 7 == 0;
                picture.setPixelColor(x, y,
                    hidden ? QColor::fromRgba64(65535, 0, 65535, 0)
                           : QColor::fromRgba64(line ? 0 : level, quint16(x * 65535 / size.width()),
                               quint16(y * 65535 / size.height()), quint16(20000 + level % 45535)));
            }
        }
        return format == QImage::Format_RGBA64 ? picture : picture.convertToFormat(format);
    };
    QImage page(701, 523, QImage::Format_Mono);
    page.fill(1);
    for (int y = 0; y < page.height(); y += 3)
        std::memset(page.scanLine(y), 0x55, size_t(page.bytesPerLine()));
    QImage palette = noisy(QImage::Format_ARGB32, { 303, 211 }, 5).convertToFormat(QImage::Format_Indexed8);
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "8-bit colour", encodedImage(noisy(QImage::Format_RGB32, { 310, 230 }, 1), "PNG") },
        { "8-bit with alpha", encodedImage(noisy(QImage::Format_ARGB32, { 310, 230 }, 2), "PNG") },
        { "16-bit colour", encodedImage(noisy(QImage::Format_RGBX64, { 310, 230 }, 3), "PNG") },
        { "16-bit with alpha", encodedImage(noisy(QImage::Format_RGBA64, { 1000, 1000 }, 4), "PNG") },
        { "8-bit grey", encodedImage(noisy(QImage::Format_Grayscale8, { 310, 230 }, 6), "PNG") },
        { "16-bit grey", encodedImage(noisy(QImage::Format_Grayscale16, { 310, 230 }, 7), "PNG") },
        { "a palette with alpha", encodedImage(palette, "PNG") },
        { "a palette, opaque", encodedImage(noisy(QImage::Format_RGB32, { 303, 211 }, 8).convertToFormat(QImage::Format_Indexed8), "PNG") },
        { "1 bit", encodedImage(page, "PNG") },
        { "a bitmap", encodedImage(noisy(QImage::Format_RGB32, { 310, 230 }, 9), "BMP") },
        { "a GIF", gifOf(noisy(QImage::Format_RGB32, { 310, 230 }, 10)) },
        { "an icon holding a PNG", iconHolding(encodedImage(noisy(QImage::Format_ARGB32, { 300, 300 }, 11), "PNG"), { 16, 16 }) },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const QImage whole = readerImage(file.bytes);
        ASSERT_FALSE(whole.isNull());
        const QSize own = whole.size();
        const QSize sizes[] = { own / 2, QSize(own.width() * 37 / 100, own.height() * 37 / 100),
            QSize(int(own.width() / 7.9), int(own.height() / 7.9)), QSize(6, 6), QSize(1, own.height() / 3) };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const PictureDecoder::Pixels pixels = PictureDecoder().read(file.bytes, size);
            ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_LE(largestError(pixels.image, areaAverage(whole, size)), 2.0);
        }
    }
}

// A file of a hundred bytes or so whose header claims a picture of hundreds of megapixels gives its
// reader every byte at once; the reader then decoded the whole claimed picture from nothing,
// asking nothing more of the file, and a stop was seen only when that ended (2 s for a baseline
// JPEG of 16384 x 16384, read whole as the picture dialog reads it). A stop requested once such a
// read is under way ends it at once, or the read has ended already (refused at that size, or
// read), within a fraction of that decode.
TEST(PictureDecoderTest, AStopEndsTheReadOfAShortFileClaimingAHugePicture)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "a baseline JPEG claiming 16384 x 16384 grey", claimingBaselineJpeg(16384, 16384) },
        { "a GIF claiming 6000 x 6000", gifFrameClaiming(QSize(6000, 6000)) },
        { "a bitmap of runs claiming 16384 x 16384", rleBitmap(QSize(16384, 16384), false) },
    };
    // The JPEG is stopped within its decode of 256 MiB of pixels, which a sanitizer build's
    // allocator takes a while longer to give back; a busy machine may double the processor time
    // of the same work. The decode it stopped took 2 s.
#ifdef __SANITIZE_ADDRESS__
    constexpr double kMostMs = 2000;
#else
    constexpr double kMostMs = 1000;
#endif
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        EXPECT_LT(file.bytes.size(), 2000);
        // Under way for 50 ms of its thread's time, or ended.
        const StoppedRead read = readStoppedAfter(file.bytes, QSize(), 50);
        if (!read.endedFirst) {
            EXPECT_NE(nameOf(read.pixels.outcome), nameOf(Outcome::Read));
            EXPECT_TRUE(read.pixels.image.isNull());
        }
        EXPECT_LT(read.readMs, kMostMs) << "milliseconds of processor time";
    }
    // Smaller, such a JPEG is what a download of a picture of its size cut short after its first
    // blocks is, which Qt's reader reads: its four million blocks decoded from nothing cost what an
    // honest frame of its size costs, and it reads, within a fraction of what its whole decode
    // took (170 ms at a quarter).
    const QByteArray jpeg = claimingBaselineJpeg(16384, 16384);
    const double before = threadProcessorMs();
    const PictureDecoder::Pixels small = PictureDecoder().read(jpeg, QSize(4096, 4096));
    EXPECT_LT(threadProcessorMs() - before, 500.0) << "milliseconds of processor time";
    EXPECT_EQ(nameOf(small.outcome), nameOf(Outcome::Read));
    EXPECT_FALSE(small.overran);
}

namespace {

// A PNG of every form libpng writes, which Qt's writer does not all make: grey of 1 to 16 bits,
// a palette of any depth, transparency by a colour, gamma, a profile, interlacing.
struct PngForm {
    const char* what;
    int colour;
    int depth;
    bool transparency = false;
    bool gamma = false;
    bool profile = false;
    bool interlaced = false;
    QSize size { 157, 103 };
};

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Noise, with a fine line every seven rows; a palette of 200 colours, some indices past it (which
// Qt's reader clears), and, with transparency, a third of them clear. The colour or grey made
// transparent is one the rows hold.
QByteArray pngOfForm(const PngForm& form)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The forms written are all valid: libpng's error (which would end the process) never comes.
    png_set_write_fn(png, &bytes, pngWrite, nullptr);
    // Indices past the palette are written as a damaged file holds them.
    png_set_check_for_invalid_index(png, 0);
    const int width = form.size.width();
    const int height = form.size.height();
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), form.depth, form.colour,
        form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    const int channels = form.colour == PNG_COLOR_TYPE_RGB ? 3
        : form.colour == PNG_COLOR_TYPE_GRAY_ALPHA         ? 2
        : form.colour == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
                                                           : 1;
    const int levels = form.colour == PNG_COLOR_TYPE_PALETTE ? std::min(200, 1 << form.depth) : 1 << form.depth;
    std::vector<png_color> palette;
    std::vector<png_byte> clear;
    if (form.colour == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < levels; ++i) {
            palette.push_back({ png_byte(i * 37), png_byte(255 - i), png_byte(i * i) });
            clear.push_back(png_byte(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255));
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (form.transparency)
            png_set_tRNS(png, info, clear.data(), int(clear.size()), nullptr);
    } else if (form.transparency) {
        png_color_16 colour {};
        colour.gray = png_uint_16(levels / 3);
        colour.red = colour.green = colour.blue = png_uint_16(levels / 3);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (form.gamma)
        png_set_gAMA(png, info, 1 / 1.8);
    std::vector<png_byte> profile;
    if (form.profile) {
        const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        profile.assign(icc.begin(), icc.end());
        png_set_iCCP(png, info, "Adobe RGB", PNG_COMPRESSION_TYPE_BASE, profile.data(), png_uint_32(profile.size()));
    }
    png_set_pHYs(png, info, 5669, 2834, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const int sampleBytes = form.depth == 16 ? 2 : 1;
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> rows(rowBytes * size_t(height));
    unsigned seed = unsigned(form.colour * 100 + form.depth);
    for (int y = 0; y < height; ++y) {
        png_bytep row = rows.data() + rowBytes * size_t(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1103515245u + 12345u;
                // Now and then the transparent colour whole, or past the palette.
                const bool marked = (seed >> 28) % 4 == 0;
                quint32 sample = seed >> 12;
                if (form.colour == PNG_COLOR_TYPE_PALETTE)
                    sample = marked ? quint32(levels + (seed >> 20) % 40) % (1u << form.depth) : sample % quint32(levels);
                else
                    sample = y % 7 == 0 ? 0 : marked && c < channels - (form.colour & 4 ? 1 : 0) ? quint32(levels / 3) : sample % quint32(levels);
                if (sampleBytes == 2) {
                    row[(size_t(x) * channels + c) * 2] = png_byte(sample >> 8);
                    row[(size_t(x) * channels + c) * 2 + 1] = png_byte(sample);
                } else if (form.depth == 8) {
                    row[size_t(x) * channels + c] = png_byte(sample);
                } else {
                    const int bit = x * form.depth;
                    row[bit / 8] |= png_byte(sample << (8 - form.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        pointers[size_t(y)] = rows.data() + rowBytes * size_t(y);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace

// A PNG read smaller than its size is what Qt's reader gives of it whole, brought to that size by
// area averaging: the same pixels, form, colour space and density, for every form a PNG takes;
// in an icon too, and with the last byte of its end chunk's check missing (which Qt's reader
// supplies).
TEST(PictureDecoderTest, EveryFormOfPngReadSmallerIsItsWholeAveraged)
{
    const PngForm forms[] = {
        { "grey, 1 bit", PNG_COLOR_TYPE_GRAY, 1 },
        { "grey, 1 bit, transparent", PNG_COLOR_TYPE_GRAY, 1, true },
        { "grey, 2 bits", PNG_COLOR_TYPE_GRAY, 2 },
        { "grey, 4 bits, transparent", PNG_COLOR_TYPE_GRAY, 4, true },
        { "grey, 8 bits", PNG_COLOR_TYPE_GRAY, 8 },
        { "grey, 8 bits, transparent", PNG_COLOR_TYPE_GRAY, 8, true },
        { "grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16 },
        { "grey, 16 bits, transparent", PNG_COLOR_TYPE_GRAY, 16, true },
        { "grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8 },
        { "grey and alpha, 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16 },
        { "palette, 1 bit", PNG_COLOR_TYPE_PALETTE, 1 },
        { "palette, 2 bits, transparent", PNG_COLOR_TYPE_PALETTE, 2, true },
        { "palette, 4 bits", PNG_COLOR_TYPE_PALETTE, 4 },
        { "palette, 8 bits", PNG_COLOR_TYPE_PALETTE, 8 },
        { "palette, 8 bits, transparent", PNG_COLOR_TYPE_PALETTE, 8, true },
        { "colour", PNG_COLOR_TYPE_RGB, 8 },
        { "colour, transparent", PNG_COLOR_TYPE_RGB, 8, true },
        { "colour, 16 bits", PNG_COLOR_TYPE_RGB, 16 },
        { "colour and alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8 },
        { "colour and alpha, 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16 },
        { "colour with gamma", PNG_COLOR_TYPE_RGB, 8, false, true },
        { "grey, 16 bits, with gamma", PNG_COLOR_TYPE_GRAY, 16, false, true },
        { "colour and alpha with a profile", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true },
        { "colour, interlaced", PNG_COLOR_TYPE_RGB, 8, false, false, false, true },
        { "palette, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false, false, true },
        { "one row", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, false, { 3001, 1 } },
        { "one column", PNG_COLOR_TYPE_GRAY, 2, false, false, false, false, { 1, 2003 } },
    };
    for (const PngForm& form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray png = pngOfForm(form);
        const QImage whole = readerImage(png);
        ASSERT_FALSE(whole.isNull());
        const PictureDecoder decoder;
        EXPECT_EQ(decoder.read(png).image, whole);
        const QByteArray endCheckCut = png.chopped(1);
        EXPECT_EQ(readerImage(endCheckCut), whole);
        const QSize own = whole.size();
        const QSize sizes[] = { QSize((own.width() + 1) / 2, (own.height() + 1) / 2),
            QSize(std::max(1, own.width() * 37 / 100), std::max(1, own.height() * 37 / 100)),
            QSize(std::max(1, own.width() / 16), std::max(1, own.height() / 16)), QSize(own.width(), std::max(1, own.height() / 3)),
            QSize(1, 1) };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const QImage expected = AreaScaler::scaled(whole, size);
            for (const QByteArray& bytes : { png, iconHolding(png, QSize(16, 16)), endCheckCut }) {
                const PictureDecoder::Pixels pixels = decoder.read(bytes, size);
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
                EXPECT_EQ(pixels.image, expected);
                EXPECT_EQ(pixels.image.format(), expected.format());
                EXPECT_EQ(pixels.image.colorSpace(), expected.colorSpace());
                EXPECT_EQ(pixels.image.dotsPerMeterX(), expected.dotsPerMeterX());
                EXPECT_EQ(pixels.image.dotsPerMeterY(), expected.dotsPerMeterY());
            }
        }
    }
}

// A PNG read smaller than its size is decoded a band of rows at a time, each brought into the
// result as it comes: its read holds the result, its sums and a band, never the whole picture,
// and reads where the whole would pass the memory a read may take. An interlaced one gives its
// rows in passes over the whole picture, and is still read whole.
TEST(PictureDecoderTest, APngReadSmallerHoldsABandOfItsRowsNotTheWhole)
{
    const QSize own(3000, 2000);
    const QSize small(300, 200);
    const QByteArray png = pngOfForm({ "grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16, false, false, false, false, own });
    const QByteArray interlaced
        = pngOfForm({ "grey, 16 bits, interlaced", PNG_COLOR_TYPE_GRAY, 16, false, false, false, true, own });
    const QImage expected = AreaScaler::scaled(readerImage(png), small);
    const qsizetype whole = qsizetype(own.width()) * own.height() * 2;
    const PictureDecoder::Header header = PictureDecoder().header(png);
    ASSERT_EQ(header.pixelBytes, whole);
    const qsizetype counted = PictureDecoder::decodeBytesAt(header, small);
    EXPECT_GE(counted, qsizetype(small.width()) * small.height() * 4 + 16 * own.width() * 2);
    EXPECT_LT(counted, whole / 8);
    EXPECT_GE(PictureDecoder::decodeBytesAt(PictureDecoder().header(interlaced), small), whole);

    // A read may take less than the whole picture, more than a band.
    const ScopedOverride limit(MemoryBudgets::decodeLimitMiB, int(whole / 4 >> 20));
    const PictureDecoder::Pixels pixels = PictureDecoder().read(png, small);
    ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
    EXPECT_EQ(pixels.image, expected);
    const QSize named = PictureDecoder::largestSizeWithin(header, own);
    EXPECT_TRUE(named.isValid() && named.width() < own.width()) << "a size smaller than its own reads";
    EXPECT_EQ(nameOf(PictureDecoder().read(png, named).outcome), nameOf(Outcome::Read));
    EXPECT_NE(nameOf(PictureDecoder().read(png).outcome), nameOf(Outcome::Read));
    EXPECT_NE(nameOf(PictureDecoder().read(interlaced, small).outcome), nameOf(Outcome::Read));
}

namespace {

// A PNG of `size` whose samples are all zero (black, or the grey or colour made transparent when
// `transparency`), written by libpng a row at a time: a few hundred kilobytes for hundreds of
// megabytes of pixels.
QByteArray pngOfZeros(int colour, int depth, const QSize& size, bool transparency)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, pngWrite, nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), depth, colour,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (transparency) {
        png_color_16 clear {};
        png_set_tRNS(png, info, nullptr, 0, &clear);
    }
    png_write_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info), 0);
    for (int y = 0; y < size.height(); ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Where the chunk of `type` begins in `png`, and the whole chunk (length, type, data, check).
struct PngChunk {
    qsizetype at = -1;
    QByteArray bytes;
};

PngChunk pngChunkOf(const QByteArray& png, const char* type)
{
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type)
            return { at, png.mid(at, 12 + length) };
        at += 12 + length;
    }
    return {};
}

QByteArray pngChunkMade(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    const QByteArray typeAndData = chunk.mid(4);
    QByteArray check(4, '\0');
    qToBigEndian(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size()))),
        check.data());
    return chunk + check;
}

// `png` with its transparency chunk moved after its pixels, just before its end: libpng takes no
// transparency from there.
QByteArray pngTransparencyAfterPixels(const QByteArray& png)
{
    const PngChunk transparency = pngChunkOf(png, "tRNS");
    QByteArray moved = png;
    moved.remove(transparency.at, transparency.bytes.size());
    moved.insert(pngChunkOf(moved, "IEND").at, transparency.bytes);
    return moved;
}

// `png` with its transparency chunk's data replaced by `data`, its check made right.
QByteArray pngTransparencyOf(const QByteArray& png, const QByteArray& data)
{
    const PngChunk transparency = pngChunkOf(png, "tRNS");
    QByteArray changed = png;
    changed.replace(transparency.at, transparency.bytes.size(), pngChunkMade("tRNS", data));
    return changed;
}

// `png` with its transparency chunk's check wrong: libpng drops an ancillary chunk so.
QByteArray pngTransparencyMisChecked(const QByteArray& png)
{
    const PngChunk transparency = pngChunkOf(png, "tRNS");
    QByteArray changed = png;
    changed[transparency.at + transparency.bytes.size() - 1]
        = char(changed[transparency.at + transparency.bytes.size() - 1] ^ 0x5A);
    return changed;
}

} // namespace

// Whatever a PNG's chunks make of its form, a read never allocates past what it was counted: a
// file whose transparency libpng takes no notice of (after its pixels, of the wrong length, with
// a wrong check) is read the way it was counted, in bands, and gives what Qt's reader gives of it
// whole, brought to the size; the process's peak during the read stays within its count.
TEST(PictureDecoderTest, APngReadSmallerTakesNoMoreThanItsReadWasCounted)
{
    constexpr bool measured = kPeakIsWhatReadsAllocate;
    const QSize own(4000, 3000);
    const QSize small(200, 150);
    const QByteArray colour = pngOfZeros(PNG_COLOR_TYPE_RGB, 8, own, true);
    const QByteArray deepColour = pngOfZeros(PNG_COLOR_TYPE_RGB, 16, own, true);
    const QByteArray deepGrey = pngOfZeros(PNG_COLOR_TYPE_GRAY, 16, own, true);
    const QByteArray grey = pngOfZeros(PNG_COLOR_TYPE_GRAY, 8, own, true);
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "colour, transparency after its pixels", pngTransparencyAfterPixels(colour) },
        { "colour of 16 bits, transparency after its pixels", pngTransparencyAfterPixels(deepColour) },
        { "grey of 16 bits, transparency after its pixels", pngTransparencyAfterPixels(deepGrey) },
        { "grey, transparency of the wrong length", pngTransparencyOf(grey, QByteArray(4, '\0')) },
        { "grey of 16 bits, transparency of the wrong length",
            pngTransparencyOf(deepGrey, QByteArray(6, '\0')) },
        { "colour, transparency of the wrong length", pngTransparencyOf(colour, QByteArray(2, '\0')) },
        { "colour, transparency with a wrong check", pngTransparencyMisChecked(colour) },
        { "colour, transparency before its pixels", colour },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const QImage whole = readerImage(file.bytes);
        ASSERT_EQ(whole.size(), own);
        const QImage expected = AreaScaler::scaled(whole, small);
        const PictureDecoder::Header header = PictureDecoder().header(file.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        const qsizetype counted = PictureDecoder::decodeBytesAt(header, small);
        PictureDecoder::Pixels pixels;
        qint64 peakKilobytes = 0;
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        std::thread([&] {
            resetPeakMemory();
            pixels = PictureDecoder().read(header, file.bytes, small);
            peakKilobytes = statusKilobytes("VmHWM:") - heldKilobytes;
        }).join();
        if (measured) {
            EXPECT_LE(peakKilobytes * 1024, counted + counted / 10)
                << "kB at the peak, " << counted / 1024 << " kB counted";
        }
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image, expected);
    }
}

namespace {

// The process's peak during `read`, on a thread of its own, beyond what it held before, in bytes.
template <typename Read>
qint64 peakBytesOf(Read read)
{
    qint64 peakKilobytes = 0;
    const qint64 heldKilobytes = statusKilobytes("VmRSS:");
    std::thread([&] {
        resetPeakMemory();
        read();
        peakKilobytes = statusKilobytes("VmHWM:") - heldKilobytes;
    }).join();
    return peakKilobytes * 1024;
}

} // namespace

// A PNG read whole is read by Qt's reader, which hands libpng a pointer to each of its rows, and
// libpng holds its rows beside the picture: a picture of a million rows, or of one row of a million
// pixels, takes as much again as its pixels, and its read is counted so (it was counted for its
// pixels alone: 16 MB where it took 24). Qt's bitmap reader reads each row of a bitmap of 16 to 32
// bits a pixel into a row of its own first (13.5 MB where 7.6 were counted for one row of two
// million pixels). Their pixels are Qt's reader's.
TEST(PictureDecoderTest, APngOrBitmapReadWholeTakesNoMoreThanItsReadWasCounted)
{
    const auto wideBitmap = [](int width, QImage::Format format) {
        QImage row(width, 2, format);
        row.fill(QColor(30, 90, 150, 200));
        return encodedImage(row, "BMP");
    };
    constexpr bool measured = kPeakIsWhatReadsAllocate;
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "a bitmap of 24 bits, 2,000,000 x 2", wideBitmap(2'000'000, QImage::Format_RGB32) },
        { "a bitmap of 32 bits, 1,000,000 x 2", wideBitmap(1'000'000, QImage::Format_ARGB32) },
        { "grey, 16 x 1,000,000", pngOfZeros(PNG_COLOR_TYPE_GRAY, 8, QSize(16, 1'000'000), false) },
        { "grey, 1 x 1,000,000", pngOfZeros(PNG_COLOR_TYPE_GRAY, 8, QSize(1, 1'000'000), false) },
        { "colour with alpha, 1,000,000 x 2", pngOfZeros(PNG_COLOR_TYPE_RGB_ALPHA, 8, QSize(1'000'000, 2), false) },
        { "colour of 16 bits, 500,000 x 3", pngOfZeros(PNG_COLOR_TYPE_RGB, 16, QSize(500'000, 3), false) },
    };
    // The allocator keeps blocks given back for the next (its threshold for mapping a block of
    // its own grows with the blocks it has mapped), so that a later read may reuse what an earlier
    // one took and not grow the process's peak: the bitmaps, whose rows take least, come first.
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const QImage expected = readerImage(file.bytes);
        ASSERT_FALSE(expected.isNull());
        const PictureDecoder::Header header = PictureDecoder().header(file.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        const qsizetype counted = PictureDecoder::decodeBytesAt(header, header.size);
        PictureDecoder::Pixels pixels;
        const qint64 peak = peakBytesOf([&] { pixels = PictureDecoder().read(header, file.bytes, QSize()); });
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image, expected);
        if (measured) {
            EXPECT_LE(peak, counted + counted / 10) << "bytes at the peak, " << counted << " counted";
        }
    }
}

namespace {

// A GIF of a screen `screen` (a table of two colours) whose one frame, `frameWidth` wide and of no
// height, lies at row `frameTop` (below the screen), its codes of `codeBits` (1: a size not decoded
// here, which Qt's reader reads) in one block of two bytes: a clear code and the end where 2.
QByteArray gifOfAFrameBelow(const QSize& screen, int frameWidth, int frameTop, int codeBits)
{
    QByteArray gif = gifUpToItsPixels(screen, char(0x80), QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6), codeBits);
    // The frame's top, width and height, over the whole screen as written.
    qToLittleEndian(quint16(frameTop), gif.data() + 22);
    qToLittleEndian(quint16(frameWidth), gif.data() + 24);
    qToLittleEndian(quint16(0), gif.data() + 26);
    gif.append(QByteArray("\x02\x2C\x00\x00\x3B", 5));
    return gif;
}

} // namespace

// A GIF whose reader's header names more than the screen its decode draws: Qt's reader takes the
// screen's side for the frame's extent where it is more than ten times the frame's and 200 pixels
// (its decode: 16384), so that a screen of 21488 x 3000 whose frame of no height lies at row 19590
// is named 21488 x 19590 and drawn 21488 x 3000. Its size is the one named, from the file's own
// headers too, and a read at it brings the screen larger: counted whole (1.8 GB there), it is
// refused where that passes what a read may take (it read, holding 1.6 GB, within a share counted
// for the screen alone), and read at the smaller size named within its count, with Qt's reader's
// pixels brought to that size. Codes decoded here and codes read by Qt's reader alike.
TEST(PictureDecoderTest, AGifNamedLargerThanItsScreenReadsWithinItsCount)
{
    constexpr bool measured = kPeakIsWhatReadsAllocate;
    const struct {
        const char* what;
        QByteArray bytes;
        QSize named;
        bool wholeFits;
    } files[] = {
        { "21488 x 3000 named 21488 x 19590, codes read by Qt's reader",
            gifOfAFrameBelow(QSize(21488, 3000), 3906, 19590, 1), QSize(21488, 19590), false },
        { "21488 x 3000 named 21488 x 19590, codes decoded here", gifOfAFrameBelow(QSize(21488, 3000), 3906, 19590, 2),
            QSize(21488, 19590), false },
        { "8000 x 8000 named 8000 x 9100, codes read by Qt's reader",
            gifOfAFrameBelow(QSize(8000, 8000), 3906, 9100, 1), QSize(8000, 9100), false },
        { "3000 x 2010 named 100 x 2500, codes read by Qt's reader", gifOfAFrameBelow(QSize(3000, 2010), 100, 2500, 1),
            QSize(100, 2500), true },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_EQ(file.bytes.size(), 35);
        ASSERT_EQ(readerSize(file.bytes), file.named);
        const PictureDecoder::Header header = PictureDecoder().header(file.bytes);
        ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(header.size, file.named);
        EXPECT_EQ(PictureDecoder::examine(file.bytes).size, file.named);

        QSize at = file.named;
        if (!file.wholeFits) {
            const PictureDecoder::Pixels whole = PictureDecoder().read(header, file.bytes, QSize());
            ASSERT_EQ(nameOf(whole.outcome), nameOf(Outcome::Refused));
            at = whole.smaller;
            ASSERT_TRUE(at.isValid() && !at.isEmpty());
            EXPECT_LT(at.width(), file.named.width());
        }
        const QImage qtWhole = readerImage(file.bytes);
        const QImage expected = AreaScaler::scaled(qtWhole, at);
        ASSERT_EQ(expected.size(), at);
        const qsizetype counted = PictureDecoder::decodeBytesAt(header, at);

        PictureDecoder::Pixels pixels;
        const qint64 readPeak
            = peakBytesOf([&] { pixels = PictureDecoder().read(header, file.bytes, file.wholeFits ? QSize() : at); });
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image, expected);
        // As a file is read for a window, once more within the longer side named where its own
        // size is refused.
        PictureDecoder::Pixels fileRead;
        const qint64 filePeak = peakBytesOf([&] { fileRead = ReadingBudget::readFileOrSmaller(file.bytes, 0); });
        ASSERT_EQ(nameOf(fileRead.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(fileRead.image, AreaScaler::scaled(qtWhole, fileRead.image.size()));
        const qsizetype fileCounted = PictureDecoder::decodeBytesAt(header, fileRead.image.size());
        if (measured) {
            EXPECT_LE(readPeak, counted + counted / 10) << "bytes at the peak, " << counted << " counted";
            EXPECT_LE(filePeak, fileCounted + fileCounted / 10) << "bytes at the peak, " << fileCounted << " counted";
        }
    }
}

namespace {

// Blocks of the sizes a small read allocates, filled and given back to the allocator, which hands
// them out again: where a decode writes nothing, its pixels hold this pattern, not zeros.
void allocatorMemoryFilled()
{
    for (size_t bytes = 16; bytes <= (size_t(1) << 20); bytes *= 2) {
        std::vector<void*> blocks;
        for (size_t i = 0; i < 8; ++i) {
            void* block = std::malloc(bytes + 8 * i);
            std::memset(block, 0xA5, bytes + 8 * i);
            // Kept from being taken for unused: the pattern is written.
            __asm__ volatile("" : : "r"(block) : "memory");
            blocks.push_back(block);
        }
        for (void* block : blocks)
            std::free(block);
    }
}

// The pixels of `png`, of 16-bit colour with a transparent colour, as its transparency gives
// them: its colours as Qt's reader reads them without it (Qt's reader leaves libpng's rows at
// three samples a pixel in rows of four when it has it), the alpha none where a pixel is of the
// transparent colour, whole elsewhere.
QImage withAlphaOfColour(const QByteArray& png, quint16 transparent, int* clearPixels)
{
    const PngChunk transparency = pngChunkOf(png, "tRNS");
    QImage read = readerImage(QByteArray(png).remove(transparency.at, transparency.bytes.size()))
                      .convertToFormat(QImage::Format_RGBA64);
    *clearPixels = 0;
    for (int y = 0; y < read.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgba64*>(read.scanLine(y));
        for (int x = 0; x < read.width(); ++x, ++pixel) {
            const bool clear = pixel->red() == transparent && pixel->green() == transparent
                && pixel->blue() == transparent;
            pixel->setAlpha(clear ? 0 : 0xFFFF);
            *clearPixels += clear ? 1 : 0;
        }
    }
    return read;
}

} // namespace

// A PNG of 16-bit colour made transparent by one colour has 64-bit pixels with alpha, which libpng
// writes whole only when told to make the colour its alpha (else three samples a pixel, packed):
// read whole and smaller, interlaced or not, in an icon too, every pixel is its colour, with the
// alpha that colour says, whatever the memory of its pixels held before (memory filled with a
// pattern first), and the pixels read smaller are those read whole brought to the size.
TEST(PictureDecoderTest, APngOf16BitColourWithATransparentColourHasEveryAlphaWritten)
{
    const quint16 transparent = (1 << 16) / 3;
    const PngForm forms[] = {
        { "colour, 16 bits, transparent", PNG_COLOR_TYPE_RGB, 16, true },
        { "colour, 16 bits, transparent, interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, false, true },
        { "colour, 16 bits, transparent, 2 x 2", PNG_COLOR_TYPE_RGB, 16, true, false, false, false,
            { 2, 2 } },
        { "colour, 16 bits, transparent, 2000 x 300", PNG_COLOR_TYPE_RGB, 16, true, false, false, false,
            { 2000, 300 } },
    };
    for (const PngForm& form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray png = pngOfForm(form);
        ASSERT_EQ(readerImage(png).format(), QImage::Format_RGBA64);
        int clearPixels = 0;
        const QImage whole = withAlphaOfColour(png, transparent, &clearPixels);
        ASSERT_EQ(whole.size(), form.size);
        if (form.size.width() > 2) {
            ASSERT_GT(clearPixels, 0);
        }
        const QSize own = whole.size();
        const QSize sizes[] = { own, QSize((own.width() + 1) / 2, (own.height() + 1) / 2),
            QSize(std::max(1, own.width() / 7), std::max(1, own.height() / 5)), QSize(1, 1) };
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
            const QImage expected = size == own ? whole : AreaScaler::scaled(whole, size);
            for (const QByteArray& bytes : { png, iconHolding(png, QSize(16, 16)) }) {
                allocatorMemoryFilled();
                const PictureDecoder::Pixels pixels = PictureDecoder().read(bytes, size);
                ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
                EXPECT_EQ(pixels.image, expected);
            }
        }
    }
}

namespace {

// The least processor time of three reads of `bytes` whole, each on a thread of its own, in
// milliseconds; the outcome of the last.
double leastReadMs(const QByteArray& bytes, Outcome* outcome)
{
    double least = INFINITY;
    for (int round = 0; round < 3; ++round) {
        std::thread([&] {
            const double from = threadProcessorMs();
            *outcome = PictureDecoder().read(bytes).outcome;
            least = std::min(least, threadProcessorMs() - from);
        }).join();
    }
    return least;
}

} // namespace

// A file's markers are read in time that grows with their bytes: segments of a colour profile's
// kind by the hundred thousand (each of four bytes) took libjpeg, which kept them in a list it
// walked from its start for each one it added, time that grew with their square (400 KB: 11 to 14
// s, 1 MB: 104 s), in its read of the headers, where nothing looked at the stop or the bound.
// Ten times the segments now take about ten times as long, and the picture behind them reads.
TEST(PictureDecoderTest, MarkersByTheHundredThousandAreReadInTimeThatGrowsWithTheirBytes)
{
    const QByteArray small = jpegWritten(detailed(8, 8, 3), false, 90);
    const QImage expected = PictureDecoder().read(small).image;
    ASSERT_FALSE(expected.isNull());
    Outcome fewer = Outcome::Unreadable;
    Outcome more = Outcome::Unreadable;
    const QByteArray fewerBytes = jpegAfterEmptyProfileSegments(small, 40'000);
    const QByteArray moreBytes = jpegAfterEmptyProfileSegments(small, 400'000);
    const double fewerMs = leastReadMs(fewerBytes, &fewer);
    const double moreMs = leastReadMs(moreBytes, &more);
    EXPECT_EQ(nameOf(fewer), nameOf(Outcome::Read));
    EXPECT_EQ(nameOf(more), nameOf(Outcome::Read));
    EXPECT_EQ(PictureDecoder().read(moreBytes).image, expected);
    // Linear: about 10 (less where the read of the picture itself counts); their square: 100.
    EXPECT_LT(moreMs, 30 * std::max(fewerMs, 0.05))
        << fewerMs << " ms for 40 KB, " << moreMs << " ms for 400 KB";
}

// A stop is seen within a tenth of a second wherever a read is: in the decoder's walk of the
// file's markers and in libjpeg's read of its headers too, over 50 MB of restart markers, fill
// bytes or bytes skipped before its frame, or 400 KB of empty profile segments (a read that ends
// first ends within its bound); the walk alone sees it within a few milliseconds.
TEST(PictureDecoderTest, AStopIsSeenWhileAJpegsMarkersAreRead)
{
    ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
    const QByteArray small = jpegWritten(detailed(8, 8, 3), false, 90);
    const QByteArray restarts
        = jpegWithScanTail(QByteArray("\xFF\xD9", 2), ScanTail::RestartMarkers, 50'000'000).chopped(2);
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "50 MB of restart markers", small.left(2) + restarts + small.mid(2) },
        { "400 KB of empty profile segments", jpegAfterEmptyProfileSegments(small, 400'000) },
        // One run, which the walk of the markers took as one step: a stop was seen 42 to 46 ms
        // late.
        { "50 MB of fill bytes", small.left(2) + QByteArray(50'000'000, char(0xFF)) + small.mid(2) },
        { "50 MB of bytes skipped before a marker", small.left(2) + QByteArray(50'000'000, char(0x01)) + small.mid(2) },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const StoppedRead read = readStoppedAfter(file.bytes, QSize(), 20);
        if (read.endedFirst) {
            EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Read));
            continue;
        }
        EXPECT_EQ(nameOf(read.pixels.outcome), nameOf(Outcome::Stopped));
        EXPECT_LT(read.afterStopMs, kStopSeenMs) << "milliseconds of processor time after the stop";
    }
    // The walk alone, with the stop in force on its thread already requested: nothing is known,
    // and it ends within its first mebibyte of a run, however long the run (a walk of 50 MB of
    // fill bytes takes some 45 ms: the best of three, so that a busy machine does not judge).
    PictureDecoder::Stop stop;
    stop.request();
    PictureDecoder::StopInForce scope(stop);
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        double leastMs = INFINITY;
        for (int run = 0; run < 3; ++run) {
            const double before = threadProcessorMs();
            EXPECT_EQ(nameOf(PictureDecoder::examine(file.bytes).outcome), nameOf(Outcome::Stopped));
            leastMs = std::min(leastMs, threadProcessorMs() - before);
        }
        EXPECT_LT(leastMs, 15.0) << "milliseconds of processor time after the stop";
    }
}

namespace {

// `jpeg` with its colour profile `icc` in `pieces` APP2 segments after its start, in the order
// `order` gives (each its number in the sequence, from 1), each saying the sequence has `count`.
QByteArray jpegWithProfile(
    const QByteArray& jpeg, const QByteArray& icc, const std::vector<int>& order, int count)
{
    const int pieces = int(order.size());
    const qsizetype each = (icc.size() + pieces - 1) / pieces;
    QByteArray carried;
    for (const int number : order) {
        QByteArray segment = QByteArray("ICC_PROFILE\0", 12) + char(number) + char(count);
        segment += icc.mid((number - 1) * each, each);
        carried += QByteArray("\xFF\xE2", 2);
        carried += char(((segment.size() + 2) >> 8) & 0xFF);
        carried += char((segment.size() + 2) & 0xFF);
        carried += segment;
    }
    return jpeg.left(2) + carried + jpeg.mid(2);
}

} // namespace

// A JPEG's colour profile is the one libjpeg assembles from its pieces (each numbered, in any
// order): carried with its pixels as Qt's reader carries it; none where its pieces do not make one
// (one missing, one twice, counts that differ). Its bytes are counted in its read: a profile of 16
// MB on a picture of 8 x 8 took twice that beside a count of 0.1 MB.
TEST(PictureDecoderTest, AJpegsColourProfileIsKeptAsLibjpegAssemblesItAndCountedInItsRead)
{
    // What is judged here is the profile kept and its bytes counted, not time. The processor bound
    // is moved off: the test reads on the window's thread, and the picture of 8 x 8 behind 16 MB of
    // profile has the bound of a small picture (about a tenth of a second), which its profile's
    // assembly, first touches of 16 MB of pages, takes 2 to 100 ms of beside a build and passed
    // beside a busy suite (unreadable after 829 ms).
    const ScopedOverride noTimeBound(PictureDecoder::processorBoundMs, 20'000);
    const QByteArray photograph = jpegWritten(detailed(64, 48, 2), false, 90);
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_FALSE(icc.isEmpty());
    const struct {
        const char* what;
        std::vector<int> order;
        int count;
        bool kept;
    } cases[] = {
        { "in one piece", { 1 }, 1, true },
        { "in three pieces", { 1, 2, 3 }, 3, true },
        { "in three pieces out of order", { 3, 1, 2 }, 3, true },
        { "a piece missing", { 1, 3 }, 3, false },
        { "a piece twice", { 1, 2, 2 }, 2, false },
        { "a piece numbered past the count", { 1, 4 }, 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = jpegWithProfile(photograph, icc, c.order, c.count);
        const PictureDecoder::Pixels pixels = PictureDecoder().read(bytes);
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(pixels.image.colorSpace().isValid(), c.kept);
        if (c.kept) {
            EXPECT_EQ(pixels.image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
        }
        // Qt's reader joins the pieces in the order they come.
        if (c.kept && std::is_sorted(c.order.begin(), c.order.end())) {
            EXPECT_EQ(pixels.image.colorSpace(), readerImage(bytes).colorSpace());
        }
    }
    const QByteArray behindProfile = jpegWithProfileSegments(jpegWritten(detailed(8, 8, 2), false, 85), 255);
    ASSERT_GT(behindProfile.size(), 16'000'000);
    const PictureDecoder::Header header = PictureDecoder().header(behindProfile);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    const qsizetype counted = PictureDecoder::decodeBytesAt(header, header.size);
    EXPECT_GE(counted, 255 * (65519 - 14)) << "its profile's bytes";
    PictureDecoder::Pixels pixels;
    const qint64 peak = peakBytesOf([&] { pixels = PictureDecoder().read(header, behindProfile, QSize()); });
    ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
    if (kPeakIsWhatReadsAllocate) {
        EXPECT_LE(peak, counted + counted / 10) << "bytes at the peak, " << counted << " counted";
    }
}

// Only bytes that libjpeg's decoding takes earn a JPEG's read its work: a frame of 65,496 x
// 65,496 whose one scan holds a small picture's 130 bytes or nothing, then restart markers where no
// restart interval is set (libjpeg's decoding ends at the first), zero bytes (which decode as
// nothing does) or stuffed zeros (which it decodes, and then decodes the rest from nothing), from 5
// KB to 500 KB; a grey progressive 12,800 x 12,800 whose first scan ends in 50 KB of restart
// markers. Each was read and shown after seconds (its bytes counted as the scan's data); each ends
// unreadable by its count within the work every read may do beside what the largest honest frame
// of one scan costs, and what the walk of the file counts
// of its scans' data leaves out what libjpeg never decodes.
TEST(PictureDecoderTest, BytesLibjpegNeverDecodesEarnNothing)
{
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const QByteArray baseline = jpegClaiming(
        jpegWritten(detailed(64, 64, 5).convertToFormat(QImage::Format_Grayscale8), false, 75), 65496, 65496);
    const QByteArray arithmetic = jpegOfOneEmptyScan(65496, 65496);
    ASSERT_FALSE(baseline.isEmpty());
    ASSERT_FALSE(arithmetic.isEmpty());
    const struct {
        const char* what;
        QByteArray bare;
    } frames[] = { { "baseline", baseline }, { "arithmetic, its scan empty", arithmetic } };
    const ScanTail tails[] = { ScanTail::RestartMarkers, ScanTail::ZeroBytes, ScanTail::StuffedZeros };
    const char* const tailNames[] = { "restart markers", "zero bytes", "stuffed zeros" };
    const auto read = [](const QByteArray& bytes, const QSize& size) {
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(bytes, size); }).join();
        return pixels;
    };
    // What every read may do without a byte and the most an honest frame of one scan costs beside
    // its bytes, and what the few bytes taken paid for past it (a row of blocks, the blocks decoded
    // of stuffed zeros).
    constexpr qint64 kFreeWork = 20'000'000 + 346'500'000;
    constexpr qint64 kARowPast = 10'000'000;
    for (const auto& frame : frames) {
        const QSize size(65496 / 8, 65496 / 8);
        const PictureDecoder::Pixels bare = read(frame.bare, size);
        for (size_t t = 0; t < std::size(tails); ++t) {
            for (const qsizetype bytes : { 5'000, 500'000 }) {
                SCOPED_TRACE(
                    std::string(frame.what) + ", " + std::to_string(bytes) + " bytes of " + tailNames[t]);
                const PictureDecoder::Pixels pixels
                    = read(jpegWithScanTail(frame.bare, tails[t], bytes), size);
                EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
                EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
                EXPECT_LT(pixels.work, kFreeWork + kARowPast);
                // Bytes libjpeg takes (a Huffman-coded scan's zero bytes are codes) earn as they are
                // taken, and no more once its data has run out.
                const bool takenAsData = tails[t] == ScanTail::StuffedZeros
                    || (tails[t] == ScanTail::ZeroBytes && frame.bare == baseline);
                if (!takenAsData) {
                    EXPECT_EQ(pixels.workEarned, bare.workEarned);
                }
            }
        }
    }
    const QByteArray progressive = claimingProgressiveJpeg(12800, 12800, 1);
    const qsizetype end = progressive.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const PictureDecoder::Pixels bare = read(progressive, QSize(1600, 1600));
    const PictureDecoder::Pixels pixels = read(
        jpegWithScanTail(progressive.left(end + 2), ScanTail::RestartMarkers, 50'000), QSize(1600, 1600));
    // Its one scan passes its frame once: less than an honest picture of its size costs, so that it
    // reads, as it does without the markers.
    EXPECT_EQ(nameOf(pixels.outcome), nameOf(bare.outcome));
    EXPECT_FALSE(pixels.overran);
    EXPECT_EQ(pixels.workEarned, bare.workEarned);
    EXPECT_EQ(pixels.work, bare.work);
}

// A scan's data earns what libjpeg's decoding took of it, measured where the decoding stopped: the
// bytes it left after its data (which libjpeg skips looking for the next marker) earn nothing,
// whatever segments follow them. A grey 4000 x 4000 whose last scan's data is followed by 50 KB
// of such bytes, then 220 refinements that hold no data (more work than its 63 KB of data earn,
// less than they and 50 KB more would): with a comment of 50 KB after those bytes, the scan's take
// was counted up to the next scan, the comment in it, and the file read, where it ends as the same
// file without the comment, or with it before the scan, does.
TEST(PictureDecoderTest, BytesLeftAfterAScansDataEarnNothingWhateverSegmentsFollowThem)
{
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const QSize size(4000, 4000);
    const auto read = [](const QByteArray& bytes) {
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(bytes, QSize(500, 500)); }).join();
        return pixels;
    };
    const PictureDecoder::Pixels honest = read(jpegWithBytesAfterAScan(size, 0, CommentBeside::None, 0));
    ASSERT_EQ(nameOf(honest.outcome), nameOf(Outcome::Read));
    const PictureDecoder::Pixels bare = read(jpegWithBytesAfterAScan(size, 50'000, CommentBeside::None, 220));
    ASSERT_EQ(nameOf(bare.outcome), nameOf(Outcome::Unreadable));
    EXPECT_FALSE(bare.overran);
    const struct {
        const char* what;
        CommentBeside comment;
    } forms[] = {
        { "a comment after the bytes", CommentBeside::AfterTheBytes },
        { "a comment before the scan", CommentBeside::BeforeTheScan },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray bytes = jpegWithBytesAfterAScan(size, 50'000, form.comment, 220);
        ASSERT_GT(bytes.size(), 100'000);
        const PictureDecoder::Pixels pixels = read(bytes);
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
        EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
        EXPECT_EQ(pixels.work, bare.work);
    }
}

// Honest files whose restart intervals are a block or a row of blocks read as the plain reader
// reads them, in every coding: the markers libjpeg takes between their intervals are their data.
TEST(PictureDecoderTest, HonestJpegsWithRestartIntervalsRead)
{
    const QByteArray photograph = jpegWritten(detailed(1600, 1200, 3), false, 90);
    QImage oneColour(4000, 3000, QImage::Format_RGB32);
    oneColour.fill(QColor(90, 140, 200));
    const QByteArray flat = jpegWritten(oneColour, false, 80);
    const struct {
        const char* what;
        QByteArray jpeg;
        JpegScans scans;
        bool arithmetic;
    } codings[] = {
        { "a photograph, sequential", photograph, JpegScans::Sequential, false },
        { "a photograph, sequential, arithmetic", photograph, JpegScans::Sequential, true },
        { "a photograph, progressive", photograph, JpegScans::LibjpegProgressive, false },
        { "a photograph, progressive, arithmetic", photograph, JpegScans::LibjpegProgressive, true },
        { "one colour, sequential, arithmetic", flat, JpegScans::Sequential, true },
        { "one colour, progressive, arithmetic", flat, JpegScans::LibjpegProgressive, true },
    };
    for (const auto& c : codings) {
        // A block; a row of the photograph's MCUs (1600 / 16); a row of the flat picture's (4000 / 16).
        for (const int interval : { 1, 100, 250 }) {
            SCOPED_TRACE(std::string(c.what) + ", a restart every " + std::to_string(interval) + " MCUs");
            const QByteArray bytes = jpegRewritten(c.jpeg, c.scans, c.arithmetic, interval);
            ASSERT_FALSE(bytes.isEmpty());
            PictureDecoder::Pixels pixels;
            std::thread([&] { pixels = PictureDecoder().read(bytes, QSize()); }).join();
            ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
            EXPECT_LE(pixels.work, pixels.workEarned);
            EXPECT_TRUE(pixels.image == readerImage(bytes)) << "not as Qt's reader reads it";
        }
    }
}

namespace {

// An honest file whose scans hold next to nothing for most of its blocks reads, at each of
// `sizes` (eighths of its size), as Qt's reader reads it, and within what it earned.
void expectReadsAsQtsReader(const QByteArray& bytes, const std::vector<QSize>& sizes)
{
    ASSERT_FALSE(bytes.isEmpty());
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QStringLiteral("at %1 x %2").arg(size.width()).arg(size.height()).toStdString());
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(bytes, size); }).join();
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        EXPECT_LE(pixels.work, pixels.workEarned);
        EXPECT_TRUE(pixels.image == readerImage(bytes, size)) << "not as Qt's reader reads it";
    }
}

} // namespace

// Honest pictures whose data runs out long before their blocks do, each as cjpeg writes it from a
// plain picture, read at an eighth and a half as Qt's reader reads them: a download cut short, a
// photograph whose lower part is one colour in arithmetic coding (its encoder leaves out the zeros
// of a plain stretch, so its data ends where that begins), one colour arithmetic-coded, in one scan
// or in libjpeg's progressive script. Blocks decoded once a scan's data had run out were paid by a
// tenth of a second of work alone, whatever the frame: each was unreadable.
TEST(PictureDecoderTest, AFullColourPhotographCutShortReads)
{
    JpegCoding coding;
    coding.fullChroma = true;
    coding.quality = 90;
    const QByteArray whole = photographJpeg(QSize(12000, 8000), coding);
    expectReadsAsQtsReader(whole.left(whole.size() * 3 / 10), { QSize(1500, 1000) });
}

TEST(PictureDecoderTest, AnArithmeticPhotographWhoseLowerPartIsOneColourReads)
{
    JpegCoding coding;
    coding.arithmetic = true;
    expectReadsAsQtsReader(photographJpeg(QSize(12000, 9000), coding, 0.2), { QSize(1500, 1125) });
}

TEST(PictureDecoderTest, HonestJpegsOfOneColourReadInEveryCodingAndScript)
{
    JpegCoding arithmetic;
    arithmetic.arithmetic = true;
    JpegCoding arithmeticProgressive = arithmetic;
    arithmeticProgressive.progressive = true;
    arithmeticProgressive.grey = true;
    JpegCoding huffmanProgressive;
    huffmanProgressive.progressive = true;
    huffmanProgressive.grey = true;
    const struct {
        const char* what;
        QByteArray bytes;
        std::vector<QSize> sizes;
    } files[] = {
        { "colour of 12,000 x 8,000, arithmetic", oneColourJpeg(QSize(12000, 8000), QColor(90, 140, 200), arithmetic),
            { QSize(1500, 1000), QSize(6000, 4000) } },
        { "grey of 12,800 x 12,800, arithmetic, progressive",
            oneColourJpeg(QSize(12800, 12800), QColor(120, 120, 120), arithmeticProgressive), { QSize(1600, 1600) } },
        { "grey of 12,800 x 12,800, progressive",
            oneColourJpeg(QSize(12800, 12800), QColor(120, 120, 120), huffmanProgressive), { QSize(1600, 1600) } },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        EXPECT_LT(file.bytes.size(), 1 << 20);
        expectReadsAsQtsReader(file.bytes, file.sizes);
    }
}

namespace {

// An honest frame's coding, for a picture of one colour of 16,000 x 12,000.
struct HonestCoding {
    const char* name;
    const char* what;
    bool arithmetic;
    bool fullChroma;
    bool progressive;
};

const HonestCoding kHonestCodings[] = {
    { "ArithmeticColoursAtHalfSize", "arithmetic, colours at half size", true, false, false },
    { "HuffmanColoursAtFullSize", "Huffman, colours at full size", false, true, false },
    { "ArithmeticColoursAtFullSize", "arithmetic, colours at full size", true, true, false },
    { "ProgressiveColoursAtFullSize", "progressive, colours at full size", false, true, true },
    { "ArithmeticProgressiveColoursAtFullSize", "arithmetic progressive, colours at full size", true, true, true },
};

} // namespace

// What tells a hostile file from those is what its frame claims beyond what an honest picture of
// its size costs, not that its data ran out: one colour of 16,000 x 12,000 reads at an eighth in
// every coding, its colours sampled at half its size or at its own (cjpeg's `-sample 1x1`: 9
// million blocks in 200 bytes of arithmetic coding, counted at 0.35 s of work as the rows of its
// MCUs made it 0.57 s, past the most a frame of one scan may cost), as Qt's reader reads it, where its memory allows (libjpeg
// keeps a progressive one's coefficients whole: 1.1 GB at full size), while a frame of 65,496 x
// 65,496 beside a small picture's 130 bytes, then restart markers, zero bytes or stuffed zeros, or
// beside nothing, ends as unreadable by its count within what the largest honest frame of one
// scan costs: about 0.35 s of counted work. Each coding a test of its own (making its picture takes
// seconds), whose honest read the hostile files' work must pass: so they pass the largest.
class PictureDecoderFarFrameTest : public ::testing::TestWithParam<HonestCoding> { };

TEST_P(PictureDecoderFarFrameTest, AFrameFarBeyondAnyHonestPictureOfItsBytesEndsWhereTheLargestHonestOneWouldRead)
{
    const HonestCoding& c = GetParam();
    JpegCoding coding;
    coding.arithmetic = c.arithmetic;
    coding.fullChroma = c.fullChroma;
    coding.progressive = c.progressive;
    const QSize eighth(2000, 1500);
    qint64 honestWork = 0;
    {
        SCOPED_TRACE(c.what);
        const QByteArray honest = oneColourJpeg(QSize(16000, 12000), QColor(90, 140, 200), coding);
        ASSERT_FALSE(honest.isEmpty());
        if (PictureDecoder::largestSizeWithin(PictureDecoder().header(honest), eighth) != eighth) {
            // The three sequential codings read: at least three honest frames judge the files.
            EXPECT_TRUE(c.progressive) << "a sequential frame refused for its memory";
            return;
        }
        PictureDecoder::Pixels honestPixels;
        std::thread([&] { honestPixels = PictureDecoder().read(honest, eighth); }).join();
        ASSERT_EQ(nameOf(honestPixels.outcome), nameOf(Outcome::Read));
        EXPECT_LE(honestPixels.work, honestPixels.workEarned);
        EXPECT_TRUE(honestPixels.image == readerImage(honest, eighth)) << "not as Qt's reader reads it";
        honestWork = honestPixels.work;
    }

    // The count is judged, not the time: the processor bound is moved far off.
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const QByteArray baseline = jpegClaiming(
        jpegWritten(detailed(64, 64, 5).convertToFormat(QImage::Format_Grayscale8), false, 75), 65496, 65496);
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "one empty arithmetic scan", jpegOfOneEmptyScan(65496, 65496) },
        { "130 bytes of a baseline scan", baseline },
        { "130 bytes, then 500 KB of restart markers", jpegWithScanTail(baseline, ScanTail::RestartMarkers, 500'000) },
        { "130 bytes, then 500 KB of zero bytes", jpegWithScanTail(baseline, ScanTail::ZeroBytes, 500'000) },
        { "130 bytes, then 500 KB of stuffed zeros", jpegWithScanTail(baseline, ScanTail::StuffedZeros, 500'000) },
    };
    // What every read may do, the most an honest frame of one scan costs beside its bytes, and a
    // row of blocks past it.
    constexpr qint64 kMostWork = 20'000'000 + 346'500'000 + 10'000'000;
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(file.bytes, QSize(8187, 8187)); }).join();
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
        EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
        EXPECT_LT(pixels.work, kMostWork);
        EXPECT_GT(pixels.work, honestWork) << "ended before the work of an honest frame " << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(HonestCodings, PictureDecoderFarFrameTest, ::testing::ValuesIn(kHonestCodings),
    [](const ::testing::TestParamInfo<HonestCoding>& info) { return std::string(info.param.name); });

namespace {

// Keeps the calling thread busy for `ms` of its processor time, looking at `watch` every tenth
// of a millisecond when `looking`; whether the last look let it go on.
bool busyFor(DecoderParts::ReadWatch& watch, double ms, bool looking)
{
    const qint64 until = threadProcessorNs() + qint64(ms * 1e6);
    qint64 nextLook = threadProcessorNs();
    bool goesOn = true;
    while (threadProcessorNs() < until) {
        if (looking && threadProcessorNs() >= nextLook) {
            goesOn = watch.mayGoOn();
            nextLook += 100'000;
        }
    }
    return watch.mayGoOn() && goesOn;
}

} // namespace

// A reading thread charged a tenth of a second in one step between two looks (as a virtual
// machine's host that takes its processor away charges it, reporting no stolen time) is not ended
// for that step near its bound: an honest read's verdict does not turn on it. A read that spends on
// is ended once what it spent beyond that one step passes the bound.
TEST(PictureDecoderTest, AJumpInAThreadsProcessorTimeDoesNotTurnAReadsVerdict)
{
    std::thread([] {
        DecoderParts::ReadWatch watch(std::nullopt);
        watch.setBoundNs(60'000'000);
        EXPECT_TRUE(busyFor(watch, 10, true));
        EXPECT_TRUE(busyFor(watch, 110, false)) << "ended by one step of 110 ms";
        EXPECT_TRUE(busyFor(watch, 20, true));
        EXPECT_FALSE(busyFor(watch, 60, true)) << "not ended past its bound";
        EXPECT_EQ(nameOf(watch.outcome()), nameOf(Outcome::Unreadable));
        EXPECT_TRUE(watch.overran());
    }).join();
}

namespace {

// A grey arithmetic progressive JPEG over `width` x `height` of `scans` first scans of its DC
// coefficients, each the same: libjpeg's first scan of a checker of 8 x 8 squares, black and white,
// over two rows of blocks as wide as the frame (each block's DC as far from the one before it as
// DC goes), after which libjpeg's decoding goes on from nothing down the rest of the frame, in
// differences of about four bits a block. The last scan's data is followed by `junkBytes` of random
// data, which its decoding takes as more of it.
QByteArray greyJpegOfLargestDcDifferences(int width, int height, int scans, int junkBytes)
{
    JpegCoding coding;
    coding.grey = true;
    coding.arithmetic = true;
    coding.progressive = true;
    coding.quality = 100;
    const QByteArray checker = jpegOfRows(QSize(width, 16), coding, [width](int y, uchar* samples) {
        for (int x = 0; x < width; ++x)
            samples[x] = (x / 8 + y / 8) % 2 ? 255 : 0;
    });
    const qsizetype frame = checker.indexOf(QByteArray("\xFF\xCA", 2));
    const qsizetype scan = checker.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype next = checker.indexOf(QByteArray("\xFF\xDA", 2), scan + 2);
    if (frame < 0 || scan < frame || next < 0)
        return {};
    QByteArray jpeg = checker.left(scan);
    jpeg[frame + 5] = char((height >> 8) & 0xFF);
    jpeg[frame + 6] = char(height & 0xFF);
    const QByteArray dc = checker.mid(scan, next - scan);
    for (int i = 0; i < scans; ++i)
        jpeg += dc;
    std::uint32_t state = 777;
    for (int i = 0; i < junkBytes; ++i) {
        state = state * 1664525u + 1013904223u;
        jpeg += char(state >> 24);
        if (uchar(state >> 24) == 0xFF)
            jpeg += '\0';
    }
    return jpeg + QByteArray("\xFF\xD9", 2);
}

} // namespace

// Arithmetic-coded progressive scans whose few bytes decode to far more than an encoder writes for
// them (each goes on from nothing once its data has run out, making of zero bits what the states
// its bytes left make: many coefficients a block, or the largest DC differences) end as unreadable
// by their count, which follows what the scans made: not read, nor ended by the processor bound
// behind it. They were counted as scans of nothing, and read: ten first AC scans of 6 KB of random
// data over 12,800 x 12,800 held a reading thread 2.4 to 2.7 s; 57 KB of DC scans then 500 KB of
// junk, 1.8 s. They end within 0.15 to 0.55 s.
TEST(PictureDecoderTest, ScansThatMakeMoreThanTheirBytesPayForEndByTheirCount)
{
    // What is judged is the count: the processor bound behind it is moved far off, as above.
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const struct {
        const char* what;
        QByteArray bytes;
    } files[] = {
        { "10 first AC scans of 6 KB of random data",
            greyJpegOfRepeatedScans(12800, 12800, 10, RepeatedScan::FirstAc, 6000) },
        { "40 DC scans of 6 KB of random data", greyJpegOfRepeatedScans(12800, 12800, 40, RepeatedScan::Dc, 6000) },
        { "10 AC refinements of 6 KB of random data",
            greyJpegOfRepeatedScans(12800, 12800, 10, RepeatedScan::AcRefinement, 6000) },
        { "25 DC scans of the largest differences, then 500 KB of junk",
            greyJpegOfLargestDcDifferences(12800, 12800, 25, 500'000) },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.isEmpty());
        PictureDecoder::Pixels pixels;
        double ms = 0;
        std::thread([&] { ms = readMs(file.bytes, QSize(1600, 1600), &pixels); }).join();
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable)) << "after " << ms << " ms";
        EXPECT_FALSE(pixels.overran) << "ended by its processor bound, after " << ms << " ms";
        // Before its bytes (those of its scans to come among them) had paid for what it did: what
        // its scans made from nothing is paid by what an honest frame of its size makes alone.
        EXPECT_LT(pixels.work, pixels.workEarned);
    }
}

namespace {

// An honest picture that Qt's reader reads whole: grey 4000 x 4000 tiled with one block of random
// pixels, written by libjpeg in its arithmetic progressive script at quality 90, then written
// again in a scan for each coefficient, each refined (2.4 MB). Every block being the same, the
// arithmetic coder learns it: each scan that refines a coefficient every block has holds a few
// bytes, and decodes the rest of its blocks from nothing.
QByteArray tiledGreyJpegInRefinements(const QSize& size)
{
    JpegCoding coding;
    coding.grey = true;
    coding.arithmetic = true;
    coding.progressive = true;
    coding.quality = 90;
    return jpegRewritten(tiledJpeg(size, 8, coding), JpegScans::OneCoefficientEachRefined, true);
}

} // namespace

// A picture tiled with one block is honest, whatever its scans make from nothing: each brings its
// band on as a progression does, and makes at most what its band holds, once. It was unreadable at
// every size, after 0.2 to 0.4 s: all that its scans made from nothing was held to the allowance of
// 40 ns a block, which its first passes of each coefficient passed by the 27th scan.
TEST(PictureDecoderTest, AJpegTiledWithOneBlockReadsAtEverySizeAsQtsReaderReadsIt)
{
    const QByteArray tiled = tiledGreyJpegInRefinements(QSize(4000, 4000));
    ASSERT_FALSE(tiled.isEmpty());
    for (const QSize& size : { QSize(500, 500), QSize(4000, 4000) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(tiled, size); }).join();
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read)) << "counted " << pixels.work << " of "
                                                                  << pixels.workEarned;
        EXPECT_EQ(pixels.image, readerImage(tiled, size));
    }
}

namespace {

JpegCoding tiledGrey()
{
    JpegCoding grey;
    grey.grey = true;
    grey.arithmetic = true;
    grey.progressive = true;
    grey.quality = 90;
    return grey;
}

JpegCoding tiledColour()
{
    JpegCoding colour = tiledGrey();
    colour.grey = false;
    return colour;
}

// A picture tiled with a square, and how to make it.
struct TiledJpeg {
    const char* name;
    QByteArray (*make)();
};

const QSize kTiledSize(2000, 2000);

const TiledJpeg kTiledJpegs[] = {
    { "GreyBlockLibjpegsScript", [] { return tiledJpeg(kTiledSize, 8, tiledGrey()); } },
    { "GreyBlockOneSequentialScan",
        [] { return jpegRewritten(tiledJpeg(kTiledSize, 8, tiledGrey()), JpegScans::Sequential, true); } },
    { "GreyBlockEachCoefficientRefined",
        [] {
            return jpegRewritten(tiledJpeg(kTiledSize, 8, tiledGrey()), JpegScans::OneCoefficientEachRefined, true);
        } },
    { "BlackAndWhiteBlockEachCoefficientRefined",
        [] {
            return jpegRewritten(
                tiledJpeg(kTiledSize, 8, tiledGrey(), 2, 5), JpegScans::OneCoefficientEachRefined, true);
        } },
    { "ColourBlockEachCoefficientRefined",
        [] {
            return jpegRewritten(
                tiledJpeg(kTiledSize, 8, tiledColour(), 256, 3), JpegScans::OneCoefficientEachRefined, true);
        } },
    { "ColourBlockEachCoefficientRefinedHuffman",
        [] {
            return jpegRewritten(
                tiledJpeg(kTiledSize, 8, tiledColour(), 256, 3), JpegScans::OneCoefficientEachRefined, false);
        } },
    { "GreySquareOf12EachCoefficientRefined",
        [] {
            return jpegRewritten(tiledJpeg(kTiledSize, 12, tiledGrey()), JpegScans::OneCoefficientEachRefined, true);
        } },
    { "GreySquareOf16AScanForEachCoefficient",
        [] { return jpegRewritten(tiledJpeg(kTiledSize, 16, tiledGrey()), JpegScans::OneCoefficientEach, true); } },
    // Each first pass makes a coefficient of every block; it takes a larger frame for them to pass
    // what scans passing again may make.
    { "GreyBlockOf4000SquaredAScanForEachCoefficient",
        [] {
            return jpegRewritten(
                tiledJpeg(QSize(4000, 4000), 8, tiledGrey(), 4), JpegScans::OneCoefficientEach, true);
        } },
};

} // namespace

// Pictures tiled with a square, in every script the test makers write: of one block (random grey
// levels, black and white, colours), or of several, whose blocks the coder learns less well. Each
// a test of its own, so that on a busy machine they run side by side.
class PictureDecoderTiledJpegTest : public ::testing::TestWithParam<TiledJpeg> { };

TEST_P(PictureDecoderTiledJpegTest, ReadsAsQtsReaderReadsIt)
{
    const QByteArray bytes = GetParam().make();
    ASSERT_FALSE(bytes.isEmpty());
    const QSize own = readerSize(bytes);
    for (const QSize& at : { QSize(own.width() / 8, own.height() / 8), own }) {
        SCOPED_TRACE(std::to_string(at.width()) + " x " + std::to_string(at.height()));
        PictureDecoder::Pixels pixels;
        std::thread([&] { pixels = PictureDecoder().read(bytes, at); }).join();
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read)) << "counted " << pixels.work << " of "
                                                                  << pixels.workEarned;
        if (pixels.outcome == Outcome::Read) {
            EXPECT_EQ(pixels.image, readerImage(bytes, at));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, PictureDecoderTiledJpegTest, ::testing::ValuesIn(kTiledJpegs),
    [](const ::testing::TestParamInfo<TiledJpeg>& info) { return std::string(info.param.name); });

// What tells such a picture from a hostile file is that its scans bring their bands on: the same
// picture with each refinement given again (libjpeg decodes them all the same, each making its
// band from nothing again) ends by its count, though its bytes earn far more than it does.
TEST(PictureDecoderTest, AJpegTiledWithOneBlockWhoseRefinementsPassAgainEndsByItsCount)
{
    ScopedOverride bound(PictureDecoder::processorBoundMs, 20 * PictureDecoder::processorBoundMs.get());
    const QByteArray tiled = tiledGreyJpegInRefinements(QSize(2000, 2000));
    const QByteArray again = jpegWithRefinementsRepeated(tiled, 5);
    ASSERT_FALSE(again.isEmpty());
    ASSERT_GT(again.size(), tiled.size());
    for (const QSize& size : { QSize(250, 250), QSize(2000, 2000) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        PictureDecoder::Pixels honest;
        PictureDecoder::Pixels pixels;
        std::thread([&] {
            honest = PictureDecoder().read(tiled, size);
            pixels = PictureDecoder().read(again, size);
        }).join();
        EXPECT_EQ(nameOf(honest.outcome), nameOf(Outcome::Read));
        EXPECT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Unreadable));
        EXPECT_FALSE(pixels.overran) << "ended by its processor bound";
        EXPECT_LT(pixels.work, pixels.workEarned);
    }
}
