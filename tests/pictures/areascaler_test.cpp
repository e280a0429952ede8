#include "areascaler.h"
#include "areaaverage.h"

#include <QColorSpace>
#include <QImage>
#include <QRgba64>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

double largestError(const QImage& source, const QSize& size)
{
    return largestError(AreaScaler::scaled(source, size), areaAverage(source, size));
}

// A picture of 16 bits a channel with what a scaling can get wrong: noise in every channel at
// full depth (every source pixel counts), gradients, and a fifth of its pixels fully transparent
// with a loud colour hidden in them.
QImage deepPicture(const QSize& size, unsigned seed)
{
    QImage picture(size, QImage::Format_RGBA64);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y) {
        QRgba64* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint16 noise = quint16(random());
            const bool hidden = (x / 3 + y / 2) % 5 == 0;
            const quint16 alpha
                = hidden ? 0 : quint16(std::min(65535, int(random() % 40000) + x * 30000 / size.width()));
            line[x] = hidden
                ? QRgba64::fromRgba64(65535, 0, 65535, 0)
                : QRgba64::fromRgba64(noise, quint16(y * 65535 / size.height()), quint16(random()), alpha);
        }
    }
    return picture;
}

// `picture` premultiplied a pixel at a time: Qt 6.4's own conversion of RGBA64 squares the alpha.
QImage deepPremultiplied(const QImage& picture)
{
    QImage premultiplied(picture.size(), QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgba64* from = reinterpret_cast<const QRgba64*>(picture.constScanLine(y));
        QRgba64* to = reinterpret_cast<QRgba64*>(premultiplied.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            to[x] = from[x].premultiplied();
    }
    return premultiplied;
}

// A picture with a colour table of 256 colours, opaque or not (some entries fully transparent,
// hiding a loud colour), in runs of indices.
QImage palettePicture(const QSize& size, bool withAlpha, unsigned seed)
{
    std::mt19937 random(seed);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i) {
        const int alpha = !withAlpha ? 255 : i % 9 == 0 ? 0 : int(random() % 256);
        colours.append(alpha == 0 ? qRgba(255, 0, 255, 0)
                                  : qRgba(random() % 256, random() % 256, random() % 256, alpha));
    }
    QImage picture(size, QImage::Format_Indexed8);
    picture.setColorTable(colours);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = uchar(x % 7 == 0 ? random() : (x + y * 3) / 5);
    }
    return picture;
}

// A page of one bit a pixel: noise, and lines one pixel wide.
QImage oneBitPicture(const QSize& size, QImage::Format format, unsigned seed)
{
    std::mt19937 random(seed);
    QImage picture(size, format);
    picture.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, x % 11 == 0 || y % 13 == 6 || random() % 3 == 0 ? 1 : 0);
    return picture;
}

// A kind of picture the decoder gives, made at a size.
struct Kind {
    const char* name;
    std::function<QImage(const QSize&)> make;
};

std::function<QImage(const QSize&)> deepAs(QImage::Format format)
{
    return [format](const QSize& size) { return deepPicture(size, 7).convertToFormat(format); };
}

const Kind kKinds[] = {
    { "8-bit RGB", deepAs(QImage::Format_RGB32) },
    { "8-bit RGB, 3 bytes", deepAs(QImage::Format_RGB888) },
    { "8-bit RGBA", deepAs(QImage::Format_ARGB32) },
    { "8-bit RGBA premultiplied", deepAs(QImage::Format_ARGB32_Premultiplied) },
    { "8-bit RGBA in byte order", deepAs(QImage::Format_RGBA8888) },
    { "16-bit RGB", deepAs(QImage::Format_RGBX64) },
    { "16-bit RGBA", deepAs(QImage::Format_RGBA64) },
    { "16-bit RGBA premultiplied",
        [](const QSize& size) { return deepPremultiplied(deepPicture(size, 7)); } },
    { "8-bit grey", deepAs(QImage::Format_Grayscale8) },
    { "16-bit grey", deepAs(QImage::Format_Grayscale16) },
    { "palette, opaque", [](const QSize& size) { return palettePicture(size, false, 3); } },
    { "palette with alpha", [](const QSize& size) { return palettePicture(size, true, 3); } },
    { "1-bit", [](const QSize& size) { return oneBitPicture(size, QImage::Format_Mono, 5); } },
    { "1-bit, least significant bit first",
        [](const QSize& size) { return oneBitPicture(size, QImage::Format_MonoLSB, 5); } },
};

struct Reduction {
    const char* name;
    double factor;
};

const Reduction kReductions[] = {
    { "1/2", 1 / 2.0 },
    { "1/3", 1 / 3.0 },
    { "0.37", 0.37 },
    { "1/7.9", 1 / 7.9 },
    { "1/100", 1 / 100.0 },
    { "1/166", 1 / 166.0 },
};

QSize reduced(const QSize& size, double factor)
{
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
        std::max(1, int(std::lround(size.height() * factor))));
}

// The threads of this process, by the ids the system gives them.
std::set<std::string> processThreads()
{
    std::set<std::string> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(entry.path().filename().string());
    return threads;
}

// The threads of this process that it did not have at `before`: those started since.
std::vector<std::string> startedSince(const std::set<std::string>& before)
{
    const std::set<std::string> now = processThreads();
    std::vector<std::string> started;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(started));
    return started;
}

// Ends the threads of Qt's pool (which made the test's pictures) and keeps those it starts from
// then on until the test ends, however long they idle: a piece of work handed to the pool then
// leaves a thread that the process did not have before.
class PoolThreadsKept {
public:
    PoolThreadsKept() { pool_.setExpiryTimeout(-1); }
    ~PoolThreadsKept() { pool_.setExpiryTimeout(expiry_); }
    PoolThreadsKept(const PoolThreadsKept&) = delete;
    PoolThreadsKept& operator=(const PoolThreadsKept&) = delete;

    // Ends the pool's threads, once their work is done: true once it has none. A thread it ended
    // may still be leaving the process (freeing what it holds) for a moment after.
    bool endThreads() { return pool_.waitForDone(); }

    // Ends the pool's threads and waits until the calling thread is the process's only one: true
    // once it is, false if other threads stay (as other tests' idle threads do for half a minute).
    bool endThreadsAndBeAlone()
    {
        if (!endThreads())
            return false;
        // A thread's end is no event one can wait on here: its leaving is looked for, often.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (processThreads().size() > 1) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    QThreadPool& pool_ = *QThreadPool::globalInstance();
    const int expiry_ = pool_.expiryTimeout();
};

// What `scaled` allocates while it runs, seen from `goOn`: the bytes the allocator has given out
// beyond what it had before the scaling, at their most. The heap's counts are the whole
// process's: they are the scaling's only while no other thread runs beside it.
struct AllocationWatch {
    static qint64 inUse()
    {
        const struct mallinfo2 now = mallinfo2();
        return qint64(now.uordblks + now.hblkhd);
    }

    qint64 before = inUse();
    qint64 most = 0;
    int asked = 0;
    int stopAfter = std::numeric_limits<int>::max();

    std::function<bool()> goOn()
    {
        return [this] {
            most = std::max(most, inUse() - before);
            return ++asked < stopAfter;
        };
    }
};

} // namespace

// Every kind of picture the decoder gives, at reductions from a half to 1/166, matches the exact
// area average of its premultiplied pixels within 2 levels a channel (alpha too).
TEST(AreaScalerTest, EveryKindMatchesItsAreaAverageAtEveryReduction)
{
    const QSize size(664, 500);
    for (const Kind& kind : kKinds) {
        const QImage picture = kind.make(size);
        ASSERT_FALSE(picture.isNull()) << kind.name;
        for (const Reduction& reduction : kReductions) {
            SCOPED_TRACE(std::string(kind.name) + " at " + reduction.name);
            const QSize to = reduced(size, reduction.factor);
            const QImage scaled = AreaScaler::scaled(picture, to);
            ASSERT_EQ(scaled.size(), to);
            EXPECT_EQ(scaled.format(),
                picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            EXPECT_LE(largestError(scaled, areaAverage(picture, to)), 2.0);
        }
    }
}

// Every format QImage has, not only those the decoder gives: each band is brought to the working
// form whatever the source's.
TEST(AreaScalerTest, EveryFormatMatchesItsAreaAverage)
{
    // Made from 8 bits a channel: Qt 6.4 converts RGBA64 to the 30-bit and floating-point formats
    // with colours and alpha of its own. The opaque ones from an opaque picture: Qt keeps alpha in
    // the two spare bits of the opaque 30-bit formats and reads it back.
    const QImage translucent = deepPicture(QSize(150, 120), 11).convertToFormat(QImage::Format_ARGB32);
    const QImage opaque = translucent.convertToFormat(QImage::Format_RGB32);
    for (int format = QImage::Format_Mono; format < QImage::NImageFormats; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const bool alpha = QImage(1, 1, QImage::Format(format)).hasAlphaChannel();
        const QImage picture = (alpha ? translucent : opaque).convertToFormat(QImage::Format(format));
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(largestError(picture, QSize(55, 44)), 2.0);
    }
}

// Pictures of one row or one column, to a few pixels or one, and sizes larger than the source on
// one side or both, where each pixel of the result takes the source pixels under it; and sides
// that share no factor with the size asked, whose sums pass 32 bits: down a result row at 16 bits
// (301), across a row at 16 bits (40001) and at 8 (8,500,001).
TEST(AreaScalerTest, OddShapesMatchTheirAreaAverage)
{
    struct Case {
        QSize from;
        QSize to;
        std::vector<QImage::Format> formats = { QImage::Format_ARGB32, QImage::Format_RGBA64 };
    };
    const Case cases[] = {
        { { 1, 5000 }, { 1, 30 } },
        { { 5000, 1 }, { 30, 1 } },
        { { 1, 5000 }, { 1, 1 } },
        { { 5000, 1 }, { 1, 1 } },
        { { 2000, 3 }, { 7, 1 } },
        { { 40, 1000 }, { 100, 10 } },
        { { 3, 5 }, { 8, 13 } },
        { { 1, 1 }, { 4, 3 } },
        { { 64, 64 }, { 63, 63 } },
        { { 301, 301 }, { 7, 1 } },
        { { 40001, 3 }, { 7, 2 } },
        { { 8500001, 1 }, { 7, 1 }, { QImage::Format_Mono } },
    };
    for (const Case& c : cases) {
        for (const QImage::Format format : c.formats) {
            SCOPED_TRACE(std::to_string(c.from.width()) + " x " + std::to_string(c.from.height()) + " to "
                + std::to_string(c.to.width()) + " x " + std::to_string(c.to.height()) + ", format "
                + std::to_string(format));
            const QImage picture = format == QImage::Format_Mono
                ? oneBitPicture(c.from, format, 13)
                : deepPicture(c.from, 13).convertToFormat(format);
            EXPECT_LE(largestError(picture, c.to), 2.0);
        }
    }
}

// Lines one pixel wide, across and down, some on the rows where one band of source rows ends and
// the next begins: each keeps its place (a band-by-band scaling moved them by a row there).
TEST(AreaScalerTest, FineLinesKeepTheirPlace)
{
    QImage lines(700, 700, QImage::Format_RGB32);
    lines.fill(Qt::white);
    for (int i = 0; i < 700; ++i) {
        for (int at : { 15, 16, 31, 32, 100, 237, 500 }) {
            lines.setPixel(i, at, qRgb(0, 0, 0));
            lines.setPixel(at, i, qRgb(200, 0, 0));
        }
        if (i % 9 == 4)
            for (int x = 0; x < 700; ++x)
                lines.setPixel(x, i, qRgb(0, 0, 160));
    }
    for (const QImage& picture : { lines, lines.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither) }) {
        for (const double factor : { 1 / 2.0, 1 / 3.0, 0.37, 1 / 7.9 }) {
            SCOPED_TRACE("format " + std::to_string(picture.format()) + " at " + std::to_string(factor));
            EXPECT_LE(largestError(picture, reduced(picture.size(), factor)), 2.0);
        }
    }
}

// Opaque pixels beside fully transparent ones whose colour (magenta) is hidden: the result is the
// opaque colour at the share of its area, with no magenta anywhere.
TEST(AreaScalerTest, TransparentPixelsHideTheirColour)
{
    QImage checkers(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < checkers.height(); ++y)
        for (int x = 0; x < checkers.width(); ++x)
            checkers.setPixel(x, y, (x + y) % 2 ? qRgba(255, 0, 255, 0) : qRgba(120, 120, 120, 255));
    QImage indexed(checkers.size(), QImage::Format_Indexed8);
    indexed.setColorTable({ qRgba(120, 120, 120, 255), qRgba(255, 0, 255, 0) });
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, uint((x + y) % 2));
    const std::pair<const char*, QImage> pictures[] = {
        { "8-bit", checkers },
        { "16-bit", checkers.convertToFormat(QImage::Format_RGBA64) },
        { "palette", indexed },
    };
    for (const auto& [name, picture] : pictures) {
        for (const QSize& to : { QSize(100, 67), QSize(111, 74), QSize(38, 25), QSize(7, 5) }) {
            SCOPED_TRACE(std::string(name) + " to " + std::to_string(to.width()));
            const QImage scaled = AreaScaler::scaled(picture, to);
            EXPECT_LE(largestError(scaled, areaAverage(picture, to)), 2.0);
            for (int y = 0; y < scaled.height(); ++y) {
                for (int x = 0; x < scaled.width(); ++x) {
                    const QRgb pixel = reinterpret_cast<const QRgb*>(scaled.constScanLine(y))[x];
                    ASSERT_EQ(qRed(pixel), qGreen(pixel)) << x << ", " << y;
                    ASSERT_EQ(qBlue(pixel), qGreen(pixel)) << x << ", " << y;
                }
            }
        }
    }
}

// A 16-bit picture with transparency, of mean alpha 146, read far smaller: its colours and alpha
// are its own (Qt's smooth scaling gave an alpha of about 80 and colours off by 60).
TEST(AreaScalerTest, ADeepPictureWithAlphaKeepsItsMeanAtALargeReduction)
{
    QImage picture(1000, 1000, QImage::Format_RGBA64);
    std::mt19937 random(17);
    for (int y = 0; y < picture.height(); ++y) {
        QRgba64* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = QRgba64::fromRgba64(quint16(random()), quint16(random()), quint16(x * 65),
                quint16(10000 + random() % 35000 + unsigned(y) * 20));
    }
    // The whole picture's mean alpha, its average at one pixel.
    const double meanAlpha = areaAverage(picture, QSize(1, 1)).front()[3];
    ASSERT_NEAR(meanAlpha, 146, 2);

    const QImage scaled = AreaScaler::scaled(picture, QSize(6, 6));
    EXPECT_LE(largestError(scaled, areaAverage(picture, QSize(6, 6))), 2.0);
    double scaledAlpha = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            scaledAlpha += qAlpha(scaled.pixel(x, y)) / 36.0;
    EXPECT_NEAR(scaledAlpha, meanAlpha, 1);
}

// The sizes asked: its own gives the source itself, none or an empty one or a null source give
// a null picture, and so does one too large for a picture (rows of 4 GB); a larger one repeats
// each pixel over the pixels it covers. The result is opaque or not as the source is, and carries
// what the source carries beyond its pixels.
TEST(AreaScalerTest, SizesFormatsAndWhatThePictureCarries)
{
    QImage picture = deepPicture(QSize(40, 30), 19).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(AreaScaler::scaled(picture, picture.size()).cacheKey(), picture.cacheKey());
    for (const QSize& empty : { QSize(), QSize(0, 10), QSize(10, 0), QSize(-3, 4) })
        EXPECT_TRUE(AreaScaler::scaled(picture, empty).isNull());
    EXPECT_TRUE(AreaScaler::scaled(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(AreaScaler::scaled(picture, QSize(1 << 30, 1)).isNull());

    const QImage larger = AreaScaler::scaled(picture, QSize(120, 60));
    ASSERT_EQ(larger.size(), QSize(120, 60));
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < larger.height(); ++y)
        for (int x = 0; x < larger.width(); ++x)
            ASSERT_EQ(larger.pixel(x, y), premultiplied.pixel(x / 3, y / 2)) << x << ", " << y;

    // A colour table shorter than the indices its pixels hold, as a damaged file can give.
    QImage shortPalette = palettePicture(QSize(40, 30), false, 1);
    shortPalette.setColorTable({ qRgb(10, 20, 30), qRgb(200, 100, 0) });
    const std::pair<QImage, bool> alphas[] = {
        { picture.convertToFormat(QImage::Format_RGB32), false },
        { picture, true },
        { palettePicture(QSize(40, 30), false, 1), false },
        { shortPalette, false },
        { palettePicture(QSize(40, 30), true, 1), true },
        { oneBitPicture(QSize(40, 30), QImage::Format_Mono, 1), false },
        { picture.convertToFormat(QImage::Format_Alpha8), true },
        { picture.convertToFormat(QImage::Format_Grayscale16), false },
        { picture.convertToFormat(QImage::Format_RGBX64), false },
        { picture.convertToFormat(QImage::Format_RGBA64), true },
    };
    for (const auto& [source, alpha] : alphas) {
        SCOPED_TRACE("format " + std::to_string(source.format()));
        const QImage scaled = AreaScaler::scaled(source, QSize(13, 9));
        EXPECT_EQ(scaled.format(), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        for (int y = 0; y < scaled.height() && !alpha; ++y)
            for (int x = 0; x < scaled.width(); ++x)
                ASSERT_EQ(qAlpha(reinterpret_cast<const QRgb*>(scaled.constScanLine(y))[x]), 255);
    }

    picture.setDotsPerMeterX(5905);
    picture.setDotsPerMeterY(2953);
    picture.setDevicePixelRatio(2);
    picture.setOffset(QPoint(7, -3));
    picture.setColorSpace(QColorSpace::DisplayP3);
    picture.setText(QStringLiteral("Description"), QStringLiteral("Platform 9"));
    const QImage scaled = AreaScaler::scaled(picture, QSize(13, 9));
    EXPECT_EQ(scaled.dotsPerMeterX(), 5905);
    EXPECT_EQ(scaled.dotsPerMeterY(), 2953);
    EXPECT_EQ(scaled.devicePixelRatio(), 2);
    // Not its offset, as QImage's own scaling.
    EXPECT_EQ(scaled.offset(), picture.scaled(QSize(13, 9)).offset());
    EXPECT_EQ(scaled.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(scaled.text(QStringLiteral("Description")), QStringLiteral("Platform 9"));
}

// `goOn` is asked before the first band and at least every 16 rows, of the source or of the
// result, whichever is longer; once it answers false the scaling ends there with no picture, and
// it is asked no more.
TEST(AreaScalerTest, GoOnIsAskedBeforeEachBandAndAFalseEndsTheScaling)
{
    const QImage picture = deepPicture(QSize(50, 1000), 23).convertToFormat(QImage::Format_ARGB32);
    struct Case {
        const char* name;
        QImage source;
        QSize to;
        int longerSide;
    };
    const Case cases[] = {
        { "smaller", picture, QSize(20, 10), 1000 },
        { "directly read", picture.convertToFormat(QImage::Format_RGB32), QSize(20, 10), 1000 },
        { "larger", picture.copy(0, 0, 50, 10), QSize(20, 1000), 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        EXPECT_FALSE(AreaScaler::scaled(c.source, c.to, [&asked] { return ++asked, true; }).isNull());
        EXPECT_GE(asked, (c.longerSide + 15) / 16);

        for (const int stopAt : { 1, 2, 10 }) {
            int askedThen = 0;
            EXPECT_TRUE(AreaScaler::scaled(c.source, c.to, [&] { return ++askedThen < stopAt; }).isNull());
            EXPECT_EQ(askedThen, stopAt);
        }
    }
}

// A source that gives its rows a band at a time, as a decoder does, each band a picture of its own
// that is let go before the next: asked for each band once, from the top down, every row in one of
// them, no more rows at a time than bandRowsOf says; scaled as the whole picture is. A band it
// cannot give ends the scaling.
TEST(AreaScalerTest, ASourceGivenABandAtATimeIsScaledAsItsWhole)
{
    const struct {
        const char* name;
        QImage picture;
        QSize to;
    } cases[] = {
        { "palette with alpha", palettePicture(QSize(203, 157), true, 41), QSize(67, 40) },
        { "deep with alpha", deepPicture(QSize(190, 230), 42), QSize(19, 23) },
        { "directly read", deepPicture(QSize(190, 230), 43).convertToFormat(QImage::Format_RGB32), QSize(100, 33) },
        { "one column", palettePicture(QSize(1, 999), false, 44), QSize(1, 10) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> asked;
        int failAt = -1;
        const AreaScaler::Rows rows { c.picture.size(), c.picture.format(), c.picture.hasAlphaChannel(),
            [&](int top, int count) {
                asked.emplace_back(top, count);
                if (int(asked.size()) == failAt)
                    return QImage();
                // A copy of its own, which the source would overwrite with its next rows.
                return c.picture.copy(0, top, c.picture.width(), count);
            } };
        const QImage whole = AreaScaler::scaled(c.picture, c.to);
        const QImage banded = AreaScaler::scaled(rows, c.to);
        EXPECT_EQ(banded, whole);
        EXPECT_EQ(banded.format(), whole.format());
        int next = 0;
        for (const auto& [top, count] : asked) {
            EXPECT_EQ(top, next);
            EXPECT_GE(count, 1);
            EXPECT_LE(count, AreaScaler::bandRowsOf(c.picture.width()));
            next = top + count;
        }
        EXPECT_EQ(next, c.picture.height());
        failAt = 2;
        asked.clear();
        EXPECT_TRUE(AreaScaler::scaled(rows, c.to).isNull());
        EXPECT_EQ(asked.size(), size_t(2));
    }
}

// The scaling runs on the calling thread alone, whose processor time the decoder counts: it hands
// no work to another thread (Qt converts large pictures on the threads of its pool). Seen from the
// threads the process has: the pool's are ended before each scaling, so that work handed to it
// starts a thread of its own, which stays until it is looked for. A conversion that Qt spreads
// over its pool shows that it does.
TEST(AreaScalerTest, RunsOnTheCallingThreadAlone)
{
    PoolThreadsKept pool;
    // Wide enough for bands of a few hundred thousand pixels.
    QImage page(20000, 200, QImage::Format_Mono);
    page.fill(0);
    const QImage wide = deepPicture(QSize(20000, 200), 31);
    const QImage pictures[] = {
        page,
        wide.convertToFormat(QImage::Format_Grayscale16),
        wide.convertToFormat(QImage::Format_RGBA8888),
        wide.convertToFormat(QImage::Format_RGB888),
        wide.convertToFormat(QImage::Format_ARGB32),
        wide.convertToFormat(QImage::Format_A2RGB30_Premultiplied),
    };

    ASSERT_TRUE(pool.endThreads());
    const std::set<std::string> beforeQt = processThreads();
    EXPECT_FALSE(wide.convertToFormat(QImage::Format_ARGB32_Premultiplied).isNull());
    ASSERT_FALSE(startedSince(beforeQt).empty()) << "Qt converts a whole picture on its pool";

    for (const QImage& picture : pictures) {
        SCOPED_TRACE("format " + std::to_string(picture.format()));
        ASSERT_TRUE(pool.endThreads());
        const std::set<std::string> before = processThreads();
        EXPECT_FALSE(AreaScaler::scaled(picture, QSize(picture.width() / 7, picture.height() / 7)).isNull());
        EXPECT_EQ(startedSince(before), std::vector<std::string>());
    }
}

// What bytesFor counts bounds what the scaling allocates, for extreme shapes and formats, and
// stays far below a copy of the whole source in working form.
TEST(AreaScalerTest, BytesForBoundsWhatTheScalingAllocates)
{
    // The sanitizer's allocator tells the C library's counts nothing: under it the extreme shapes
    // are scaled, and what they allocate is not measured.
#ifdef __SANITIZE_ADDRESS__
    constexpr bool measured = false;
#else
    constexpr bool measured = true;
#endif
    struct Case {
        const char* name;
        QImage source;
        QSize to;
    };
    QImage tall(1, 1000000, QImage::Format_ARGB32);
    tall.fill(QColor(10, 20, 30, 40));
    QImage wide(1000000, 1, QImage::Format_ARGB32);
    wide.fill(QColor(10, 20, 30, 40));
    QImage page(10000, 14000, QImage::Format_Mono);
    page.fill(1);
    QImage deep(5000, 5000, QImage::Format_RGBA64);
    deep.fill(QColor(128, 100, 50, 146));
    const Case cases[] = {
        { "1 x 1,000,000", tall, QSize(1, 600) },
        { "1,000,000 x 1", wide, QSize(600, 1) },
        { "1,000,000 x 1, larger", wide, QSize(1000001, 3) },
        { "10000 x 14000 Mono", page, QSize(1000, 1400) },
        { "5000 x 5000 RGBA64", deep, QSize(30, 30) },
        { "5000 x 5000 RGBA64 directly read", deep.convertToFormat(QImage::Format_RGBX64), QSize(30, 30) },
        { "64 x 64 palette", palettePicture(QSize(64, 64), true, 29), QSize(63, 63) },
    };
    // The heap's counts tell what the scaling allocates once the pool's threads, which made some
    // of the pictures, have left the process, and while no other thread runs beside it (none
    // starts, as the test above shows).
    PoolThreadsKept pool;
    ASSERT_TRUE(measured ? pool.endThreadsAndBeAlone() : pool.endThreads())
        << "threads of other tests stay in this process";
    const std::set<std::string> threads = processThreads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype counted = AreaScaler::bytesFor(c.source.format(), c.source.size(), c.to);
        AllocationWatch watch;
        // The large ones stop after a few bands: by then everything they allocate is held.
        watch.stopAfter = c.source.sizeInBytes() > 10'000'000 ? 8 : std::numeric_limits<int>::max();
        const QImage scaled = AreaScaler::scaled(c.source, c.to, watch.goOn());
        EXPECT_EQ(scaled.isNull(), watch.asked >= watch.stopAfter);
        EXPECT_EQ(startedSince(threads), std::vector<std::string>());
        if (measured) {
            EXPECT_GT(watch.most, 0);
            EXPECT_LE(watch.most, counted);
            // The band counted twice (a conversion may pass through a form of its own), no more.
            EXPECT_LE(counted, 2 * watch.most + 64 * 1024);
        }
        const double resultBytes = 4 * double(c.to.width()) * c.to.height();
        const double wholeInWorkingForm
            = double(c.source.width()) * c.source.height() * (c.source.depth() > 32 ? 8 : 4);
        if (c.source.sizeInBytes() > 10'000'000) {
            EXPECT_LT(double(counted) - resultBytes, wholeInWorkingForm / 50);
        }
    }
    EXPECT_EQ(AreaScaler::bytesFor(QImage::Format_ARGB32, QSize(100, 100), QSize(100, 100)), 0);
    EXPECT_EQ(AreaScaler::bytesFor(QImage::Format_ARGB32, QSize(100, 100), QSize()), 0);
    EXPECT_EQ(AreaScaler::bytesFor(QImage::Format_ARGB32, QSize(100, 100), QSize(INT_MAX, INT_MAX)),
        std::numeric_limits<qsizetype>::max());
}
