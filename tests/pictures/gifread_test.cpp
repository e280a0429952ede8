// GIFs read by giflib a line at a time: every form gives the pixels Qt's GIF reader gives for its
// first frame, whole and (area averaged) at smaller sizes, cut short too; a read is stopped
// between lines, and a read smaller than the screen holds a band of its rows.

#include "areascaler.h"
#include "gifread.h"
#include "memorybudgets.h"
#include "outcomename.h"
#include "picturedecoder.h"
#include "processmemory.h"
#include "processortime.h"
#include "testpictures.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace {

using Outcome = PictureDecoder::Outcome;

std::string sizeName(const QSize& size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// A GIF as giflib's encoder writes it, in one of its forms.
struct GifForm {
    const char* what;
    QSize screen { 61, 47 };
    QRect frame { 0, 0, 61, 47 };
    // Bits of the colour table the frame's codes are made for (2 to 256 colours).
    int bits = 8;
    // Where the colours are: the screen's table, the frame's own (the screen's then has other
    // colours), or none (the screen's table taken out of the file once written).
    enum class Table { Global, Local, None } table = Table::Global;
    // The screen's table cut down to this many bits once written: indices past it (-1: not).
    int tableCutTo = -1;
    int transparent = -1;
    int background = 1;
    bool interlaced = false;
    // A second frame after the first, which no reader shows first.
    bool secondFrame = false;
    int disposal = 0;
    bool gif87 = false;
    // Qt's reader draws the screen around a frame of its own table in a colour of that table
    // before it has read it: whatever its memory held. Transparent, it shows nothing.
    bool hiddenColoursUndefined = false;
};

int gifWritten(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

ColorMapObject* colourMap(int bits, int seed)
{
    const int count = 1 << bits;
    std::vector<GifColorType> colours(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        colours[size_t(i)] = { GifByteType((i * 37 + seed * 91) & 255),
            GifByteType((i * 101 + seed * 13) & 255), GifByteType((i * 53 + 200 - seed * 7) & 255) };
    }
    return GifMakeMapObject(count, colours.data());
}

// The rows of a frame in the order an interlaced file holds them.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    const int starts[] = { 0, 4, 2, 1 };
    const int steps[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass])
            order.push_back(y);
    }
    return order;
}

QByteArray gifOfForm(const GifForm& form)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gifWritten, &error);
    if (!gif)
        return {};
    EGifSetGifVersion(gif, !form.gif87);
    ColorMapObject* global = colourMap(form.bits, 1);
    ColorMapObject* local = form.table == GifForm::Table::Local ? colourMap(form.bits, 2) : nullptr;
    bool written = EGifPutScreenDesc(
                       gif, form.screen.width(), form.screen.height(), form.bits, form.background, global)
        != GIF_ERROR;
    if (form.transparent >= 0 || form.disposal) {
        const GifByteType control[4] = { GifByteType(form.disposal << 2 | (form.transparent >= 0 ? 1 : 0)),
            10, 0, GifByteType(std::max(0, form.transparent)) };
        written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
    }
    const auto frameWritten = [&](const QRect& frame, int seed) {
        if (EGifPutImageDesc(gif, frame.x(), frame.y(), frame.width(), frame.height(), form.interlaced, local)
            == GIF_ERROR)
            return false;
        std::vector<GifPixelType> line(size_t(frame.width()));
        unsigned noise = unsigned(seed);
        for (const int y : rowOrder(frame.height(), form.interlaced)) {
            for (int x = 0; x < frame.width(); ++x) {
                noise = noise * 1103515245u + 12345u;
                // Runs of a colour, stripes and noise, every index of the table among them.
                const int index = (x / 5 + y / 3) % 3 == 0 ? int(noise >> 16) : (x + 2 * y) / 4;
                line[size_t(x)] = GifPixelType(index & ((1 << form.bits) - 1));
            }
            if (EGifPutLine(gif, line.data(), frame.width()) == GIF_ERROR)
                return false;
        }
        return true;
    };
    written = written && frameWritten(form.frame, 7);
    if (form.secondFrame)
        written = written && frameWritten(QRect(0, 0, form.screen.width(), form.screen.height()), 11);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    if (local)
        GifFreeMapObject(local);
    if (!written)
        return {};
    const int tableBytes = 3 << form.bits;
    if (form.table == GifForm::Table::None) {
        bytes[10] = char(uchar(bytes[10]) & 0x7F);
        bytes.remove(13, tableBytes);
    } else if (form.tableCutTo >= 0) {
        bytes[10] = char((uchar(bytes[10]) & 0xF8) | (form.tableCutTo - 1));
        bytes.remove(13 + (3 << form.tableCutTo), tableBytes - (3 << form.tableCutTo));
    }
    return bytes;
}

// A GIF of one colour of `size` whose codes give as many pixels as LZW lets them: the table
// filled with ever longer runs of the colour, then its longest run again and again, a run of 4091
// pixels every 12 bits.
QByteArray longestCodesGif(const QSize& size)
{
    QByteArray gif = gifUpToItsPixels(size, char(0x80), QByteArray("\x20\x60\xA0\xE0\xC0\x40", 6), 2);
    GifCodes codes;
    int bits = 3;
    int next = 6;
    bool first = true;
    const auto put = [&](int code) {
        codes.put(code, bits);
        if (code == 4) {
            bits = 3;
            next = 6;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096 && ++next >= (1 << bits) && bits < 12) {
            ++bits;
        }
    };
    const qint64 pixels = qint64(size.width()) * size.height();
    put(4);
    put(0);
    qint64 given = 1;
    // Each code the one the table is about to hold: the run before it and one more.
    while (next < 4096 && given < pixels) {
        const qint64 run = next - 4;
        if (given + run > pixels)
            break;
        put(next);
        given += run;
    }
    while (given < pixels) {
        const qint64 run = std::min<qint64>(pixels - given, next - 1 - 4);
        put(run == 1 ? 0 : int(run) + 4);
        given += run;
    }
    put(5);
    gif += codes.blocks();
    gif.append(char(0x3B));
    return gif;
}

// Where a GIF's first frame's compressed pixels begin (its code size), found as a reader walks to
// them.
qsizetype frameDataAt(const QByteArray& gif)
{
    const auto u8 = [&gif](qsizetype at) { return at < gif.size() ? int(uchar(gif[at])) : 0; };
    qsizetype at = 13 + ((u8(10) & 0x80) ? 3 * (2 << (u8(10) & 7)) : 0);
    while (u8(at) == 0x21) {
        at += 2;
        while (u8(at) != 0)
            at += 1 + u8(at);
        ++at;
    }
    return at + 10 + ((u8(at + 9) & 0x80) ? 3 * (2 << (u8(at + 9) & 7)) : 0);
}

// What PictureDecoder gives for `bytes` read whole and at sizes below, against Qt's reader: whole,
// the same pixels at the size its header gives (the screen, brought to it by area averaging where
// the header names another), or no picture where Qt's reader gives none; smaller, that averaged.
// A GIF of `size` of 256 colours whose codes are each one pixel, as wide as the table then makes
// them: a clear code before every `clearEvery` codes (0: only before the first, so that the table
// fills at 4096 codes and stays full).
QByteArray pixelCodesGif(const QSize& size, int clearEvery)
{
    QByteArray colours;
    for (int i = 0; i < 256; ++i)
        colours += QByteArray(1, char(i)) + char(255 - i) + char(i * 7);
    QByteArray gif = gifUpToItsPixels(size, char(0xF7), colours, 8);
    GifCodes codes;
    int bits = 9;
    int next = 258;
    bool first = true;
    const auto put = [&](int code) {
        codes.put(code, bits);
        if (code == 256) {
            bits = 9;
            next = 258;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096 && ++next >= (1 << bits) && bits < 12) {
            ++bits;
        }
    };
    put(256);
    for (int i = 0; i < size.width() * size.height(); ++i) {
        if (clearEvery > 0 && i > 0 && i % clearEvery == 0)
            put(256);
        put((i % size.width() * 7 + i / size.width() * 13) & 255);
    }
    put(257);
    gif += codes.blocks();
    gif.append(char(0x3B));
    return gif;
}

void expectReadAsQtReads(const QByteArray& bytes, bool hiddenColoursUndefined = false)
{
    const QImage whole = readerImage(bytes, {}, "gif");
    const PictureDecoder decoder;
    const PictureDecoder::Pixels read = decoder.read(bytes);
    if (whole.isNull()) {
        EXPECT_NE(nameOf(read.outcome), nameOf(Outcome::Read));
        return;
    }
    ASSERT_EQ(nameOf(read.outcome), nameOf(Outcome::Read));
    const QSize own = readerSize(bytes, "gif");
    const QImage expected = own == whole.size() ? whole : AreaScaler::scaled(whole, own);
    EXPECT_EQ(read.image.format(), expected.format());
    if (hiddenColoursUndefined) {
        EXPECT_TRUE(read.image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << "differs from Qt's reader's";
    } else {
        EXPECT_TRUE(read.image == expected) << "differs from Qt's reader's";
    }
    const QSize sizes[] = { QSize((own.width() + 1) / 2, (own.height() + 1) / 2),
        QSize(std::max(1, own.width() * 37 / 100), std::max(1, own.height() * 37 / 100)),
        QSize(own.width(), std::max(1, own.height() / 3)), QSize(1, 1) };
    for (const QSize& size : sizes) {
        SCOPED_TRACE("at " + sizeName(size));
        const PictureDecoder::Pixels pixels = decoder.read(bytes, size);
        ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
        const QImage scaled = AreaScaler::scaled(whole, size);
        EXPECT_EQ(pixels.image.format(), scaled.format());
        EXPECT_TRUE(pixels.image == scaled) << "differs from Qt's reader's, area averaged";
    }
}

} // namespace

// Every form of GIF giflib's encoder writes reads as Qt's reader reads its first frame: its
// screen, form, colours from either table, its background or transparent colour where the frame
// leaves the screen, interlaced frames (small ones in Qt's own order), a frame partly off its
// screen, indices past its table, no table at all; whole, smaller, and cut short anywhere in its
// pixels (the rest of the screen as Qt's reader leaves it).
TEST(GifReadTest, EveryFormReadsAsQtsReaderReadsItsFirstFrame)
{
    using Table = GifForm::Table;
    std::vector<GifForm> forms = {
        { "256 colours on its screen" },
        { "2 colours", { 61, 47 }, { 0, 0, 61, 47 }, 1 },
        { "16 colours, GIF87a", { 61, 47 }, { 0, 0, 61, 47 }, 4, Table::Global, -1, -1, 1, false, false, 0,
            true },
        { "a transparent colour", { 61, 47 }, { 0, 0, 61, 47 }, 8, Table::Global, -1, 5 },
        { "a frame within its screen, on its background", { 80, 60 }, { 7, 5, 61, 47 }, 8 },
        { "a frame within its screen, on its transparent colour", { 80, 60 }, { 7, 5, 61, 47 }, 4,
            Table::Global, -1, 3 },
        { "a table of its own", { 61, 47 }, { 0, 0, 61, 47 }, 8, Table::Local },
        { "a table of its own, transparent, within its screen", { 80, 60 }, { 3, 9, 61, 47 }, 6, Table::Local,
            -1, 9, 1, false, false, 0, false, true },
        { "no table", { 61, 47 }, { 0, 0, 61, 47 }, 4, Table::None },
        { "indices past its table", { 61, 47 }, { 0, 0, 61, 47 }, 8, Table::Global, 3 },
        { "indices past its table, within its screen", { 70, 50 }, { 4, 2, 61, 47 }, 8, Table::Global, 2 },
        { "a frame partly off its screen", { 50, 40 }, { 30, 20, 61, 47 }, 8 },
        { "a frame right of its screen", { 20, 40 }, { 30, 0, 61, 47 }, 8 },
        { "a frame below its screen", { 80, 20 }, { 0, 30, 61, 47 }, 8 },
        { "a screen of no size", { 0, 0 }, { 6, 4, 61, 47 }, 8 },
        { "interlaced", { 61, 47 }, { 0, 0, 61, 47 }, 8, Table::Global, -1, -1, 1, true },
        { "interlaced within its screen", { 80, 60 }, { 7, 5, 61, 47 }, 8, Table::Global, -1, 2, 1, true },
        { "interlaced, partly off its screen", { 50, 40 }, { 10, 20, 61, 47 }, 8, Table::Global, -1, -1, 1,
            true },
        { "two frames, the first restored after", { 61, 47 }, { 0, 0, 30, 20 }, 8, Table::Global, -1, -1, 1,
            false, true, 3 },
        { "one row", { 300, 1 }, { 0, 0, 300, 1 }, 8 },
        { "one column", { 1, 300 }, { 0, 0, 1, 300 }, 8, Table::Global, -1, -1, 1, true },
    };
    for (int height = 1; height <= 9; ++height) {
        static std::vector<std::string> names;
        names.push_back("interlaced, " + std::to_string(height) + " rows high");
        forms.push_back(
            { names.back().c_str(), { 13, 12 }, { 0, 0, 13, height }, 3, Table::Global, -1, -1, 1, true });
    }
    for (const GifForm& form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray gif = gifOfForm(form);
        ASSERT_FALSE(gif.isEmpty());
        ASSERT_FALSE(readerImage(gif, {}, "gif").isNull());
        expectReadAsQtReads(gif, form.hiddenColoursUndefined);
        // Cut in its pixels, at their first byte and further on, and before the block that ends
        // them.
        const qsizetype dataAt = frameDataAt(gif);
        ASSERT_LT(dataAt, gif.size());
        std::vector<qsizetype> cuts;
        for (const double part : { 0.0, 0.1, 0.37, 0.5, 0.81, 0.99 })
            cuts.push_back(dataAt + 2 + qsizetype(part * double(gif.size() - dataAt - 3)));
        cuts.push_back(gif.size() - 2);
        cuts.push_back(gif.size() - 1);
        for (const qsizetype at : cuts) {
            SCOPED_TRACE("cut after " + std::to_string(at) + " of " + std::to_string(gif.size()) + " bytes");
            expectReadAsQtReads(gif.left(at), form.hiddenColoursUndefined);
        }
    }
    // A file of codes as long as LZW makes them.
    {
        SCOPED_TRACE("the longest codes");
        expectReadAsQtReads(longestCodesGif(QSize(301, 207)));
    }
    // Codes of a pixel each: a clear code before every one, before every 1000th (the table grows
    // to codes of 11 bits), and only the first (it fills, and codes go on past it).
    for (const int clearEvery : { 1, 1000, 0 }) {
        SCOPED_TRACE("a code a pixel, a clear code every " + std::to_string(clearEvery));
        expectReadAsQtReads(pixelCodesGif(QSize(211, 97), clearEvery));
    }
}

// Codes no encoder writes, which giflib decodes otherwise than Qt's reader (a code past the one
// the table is about to hold, a code size past 8 bits): a small screen is read by Qt's reader, as
// it reads it; a large one gives no picture.
TEST(GifReadTest, CodesGiflibDecodesOtherwiseAreReadByQtsReaderOnlyOnASmallScreen)
{
    const auto withCodes = [](const QSize& size, int codeBits, const std::vector<int>& codes) {
        QByteArray gif = gifUpToItsPixels(
            size, char(0x81), QByteArray("\x20\x60\xA0\xE0\xC0\x40\x10\x20\x30\x90\xA0\xB0", 12), codeBits);
        GifCodes packed;
        for (const int code : codes)
            packed.put(code, codeBits + 1);
        gif += packed.blocks();
        gif.append(char(0x3B));
        return gif;
    };
    // Clear, a colour, then a code one past the table's next: Qt's reader repeats the last run.
    const std::vector<int> pastTheTable = { 4, 1, 7, 5 };
    const std::vector<int> wideCodes = { 512, 1, 2, 3, 1, 513 };
    for (const auto& [what, codeBits, codes] : { std::tuple { "a code past the table", 2, pastTheTable },
             std::tuple { "codes of 10 bits", 9, wideCodes } }) {
        SCOPED_TRACE(what);
        const QByteArray small = withCodes(QSize(4, 3), codeBits, codes);
        const QImage whole = readerImage(small, {}, "gif");
        ASSERT_FALSE(whole.isNull());
        expectReadAsQtReads(small);
        const QByteArray large = withCodes(QSize(2000, 1000), codeBits, codes);
        ASSERT_FALSE(readerImage(large, {}, "gif").isNull());
        EXPECT_EQ(nameOf(PictureDecoder().read(large, QSize(200, 100)).outcome), nameOf(Outcome::Unreadable));
    }
}

namespace {

// The processor time the reading thread takes from a stop requested once it has spent `afterMs`
// in a read of `bytes` at `size`, to its read's end; and what that read gave.
struct Stopped {
    double afterStopMs = 0;
    bool endedFirst = false;
    Outcome outcome = Outcome::Unreadable;
};

double clockMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Stopped stoppedAfter(const QByteArray& bytes, const QSize& size, double afterMs)
{
    Stopped stopped;
    const PictureDecoder::Stop stop;
    std::atomic<bool> started { false };
    std::atomic<bool> done { false };
    std::atomic<bool> released { false };
    clockid_t clock {};
    double startedAtMs = 0;
    double endedAtMs = 0;
    std::thread thread([&] {
        pthread_getcpuclockid(pthread_self(), &clock);
        startedAtMs = threadProcessorMs();
        started = true;
        stopped.outcome = PictureDecoder(stop).read(bytes, size).outcome;
        endedAtMs = threadProcessorMs();
        done = true;
        while (!released)
            QThread::yieldCurrentThread();
    });
    while (!started)
        QThread::yieldCurrentThread();
    while (!done && clockMs(clock) - startedAtMs < afterMs)
        QThread::yieldCurrentThread();
    stopped.endedFirst = done;
    stop.request();
    const double stoppedAtMs = clockMs(clock);
    released = true;
    thread.join();
    stopped.afterStopMs = endedAtMs - stoppedAtMs;
    return stopped;
}

} // namespace

// A GIF of 35 KB whose one frame of 9000 x 9000 is given by codes each as long as LZW makes them:
// Qt's reader decoded it whole into its screen of 309 MiB, seconds of processor time in which a
// stop was seen only between pieces of 4 KiB of the file. Read a line at a time, a stop is seen
// within a small part of that, read whole or smaller.
TEST(GifReadTest, AStopEndsTheReadOfAGifOfTheLongestCodesBetweenItsLines)
{
    const QByteArray gif = longestCodesGif(QSize(9000, 9000));
    ASSERT_LT(gif.size(), 40'000);
    const ScopedOverride bound(PictureDecoder::processorBoundMs, 600'000);
    // A tenth of a second at most, and some more for a sanitizer build's allocator giving back a
    // screen read whole: its shadow of the 309 MiB screen is cleared as the screen goes, 0.2 to
    // 0.7 s of the thread's time that no other build spends. Read whole by Qt's reader, it took
    // 430-460 ms from the stop, and seconds in a sanitizer build.
#ifdef __SANITIZE_ADDRESS__
    constexpr double kMostMs = 1200;
#else
    constexpr double kMostMs = 150;
#endif
    for (const QSize& size : { QSize(200, 200), QSize(3000, 3000), QSize() }) {
        SCOPED_TRACE("at " + sizeName(size));
        const Stopped read = stoppedAfter(gif, size, 50);
        ASSERT_FALSE(read.endedFirst) << "ended before its stop";
        EXPECT_EQ(nameOf(read.outcome), nameOf(Outcome::Stopped));
        EXPECT_LT(read.afterStopMs, kMostMs) << "milliseconds of processor time after the stop";
    }
}

// The same GIF interlaced: its frame's indices, 81 MB, are kept while its passes come. They were
// cleared, and so given their pages, as its decode began, 0.6 to 2.1 s at load before the stop
// was next looked at. The stop is now looked at before any of them is touched, and after each
// line, which writes no more than its row and the seven below it that its pass copies it into.
TEST(GifReadTest, AStopIsLookedAtBeforeAnInterlacedFramesIndicesAreTouched)
{
    const QSize own(9000, 9000);
    QByteArray gif = longestCodesGif(own);
    ASSERT_LT(gif.size(), 40'000);
    const qsizetype descriptor = frameDataAt(gif) - 1;
    gif[descriptor] = char(gif[descriptor] | 0x40);
    const qint64 keptBytes = qint64(own.width()) * own.height();
    const qint64 lineBytes = 8 * qint64(own.width());
    // What the process holds beside the indices: the decode's table, a line, the rows' counts.
    constexpr qint64 kBesideBytes = 4 << 20;
    std::vector<uchar> row(size_t(own.width()) * 4);
    struct Case {
        const char* what;
        // The look at which the stop is asked for, counted from the first rows asked.
        int stopAtLook;
    };
    const Case cases[] = {
        { "at the first look", 1 },
        { "after a line", 2 },
        { "after a hundred lines", 101 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        GifScreen screen(gif);
        ASSERT_EQ(screen.start([] { return true; }), GifScreen::Start::Ready);
        ASSERT_EQ(screen.size(), own);
        int looks = 0;
        // What the process holds more at the stop (less, where the allocator gave pages back
        // meanwhile, as a sanitizer's does): measured at the stop, once.
        std::optional<qint64> touchedBytes;
        const bool given = screen.rows(0, 1, row.data(), qsizetype(row.size()), [&] {
            if (++looks < c.stopAtLook)
                return true;
            touchedBytes = (statusKilobytes("VmRSS:") - heldKilobytes) * 1024;
            return false;
        });
        EXPECT_FALSE(given) << "the stop ends the read";
        EXPECT_EQ(looks, c.stopAtLook);
        ASSERT_TRUE(touchedBytes.has_value()) << "the stop was looked at";
        EXPECT_LT(*touchedBytes, (c.stopAtLook - 1) * lineBytes + kBesideBytes)
            << "bytes the process took before the stop was seen, of " << keptBytes << " kept";
    }
}

// Read at 200 x 200, the same GIF holds the result, its sums and a band of the screen's rows: the
// process's peak stays far below its screen (309 MiB, which Qt's reader held whole), and the read
// is counted so. Its pixels are what Qt's reader gives, brought to that size.
TEST(GifReadTest, AGifReadSmallHoldsABandOfItsScreenNotTheWhole)
{
    const QSize own(9000, 9000);
    const QByteArray gif = longestCodesGif(own);
    const qsizetype screenBytes = qsizetype(own.width()) * own.height() * 4;
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(gif);
    ASSERT_EQ(nameOf(header.outcome), nameOf(Outcome::Read));
    ASSERT_EQ(header.size, own);
    const QSize small(200, 200);
    const qsizetype counted = PictureDecoder::decodeBytesAt(header, small);
    EXPECT_GE(counted, qsizetype(small.width()) * small.height() * 4 + 14 * own.width() * 4);
    EXPECT_LT(counted, screenBytes / 32);
    EXPECT_GE(PictureDecoder::decodeBytesAt(header, own), screenBytes);

    resetPeakMemory();
    const qint64 heldKilobytes = statusKilobytes("VmRSS:");
    const PictureDecoder::Pixels pixels = decoder.read(gif, small);
    const qint64 peakBytes = (statusKilobytes("VmHWM:") - heldKilobytes) * 1024;
    ASSERT_EQ(nameOf(pixels.outcome), nameOf(Outcome::Read));
    EXPECT_LT(peakBytes, screenBytes / 16) << "bytes at the peak over the read";
    EXPECT_LT(peakBytes, counted + counted / 10 + (4 << 20)) << "bytes at the peak over the read";
    // One colour, all of it.
    ASSERT_EQ(pixels.image.size(), small);
    const QRgb colour = qRgb(0x20, 0x60, 0xA0);
    EXPECT_EQ(pixels.image.pixel(0, 0), colour);
    EXPECT_EQ(pixels.image.pixel(199, 199), colour);
}
