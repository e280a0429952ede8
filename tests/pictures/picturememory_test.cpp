// Pictures held as their files are read at their drawn size on threads beside the paints of the
// application's thread: a canvas that shows only a part of itself still has every zoom step read
// within the copies' budget, and the reads go on while the application's thread is busy.

#include "canvas.h"
#include "graphics.h"
#include "heldfile.h"
#include "memorybudgets.h"
#include "programend.h"
#include "readingbudget.h"
#include "readingthreads.h"
#include "testinchild.h"
#include "testpictures.h"
#include "waitforpicturereads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A picture of its own, held as its file.
Picture heldPicture(int width, int height, int seed)
{
    return heldFile(encodedImage(detailed(width, height, seed), "PNG"));
}

// The same of noise, as a photograph's file is: its bytes earn its decode, and it reads side by
// side with others as far as the budget holds them.
Picture heldPhotograph(int width, int height, unsigned seed)
{
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return heldFile(encodedImage(noise, "PNG"));
}

} // namespace

// A canvas larger than its window is painted only in parts, the part in view at most: each zoom
// step still has the pictures in view read at their new size, and the copies stay within their
// budget, as when the whole canvas shows.
TEST(PictureMemoryTest, AScrolledCanvasPaintedInPartsReadsEveryZoomStepWithinTheBudget)
{
    // A screen's worth (a dozen pictures at most in part in view, 60 KB each at most) fits the
    // budget twice over; a few steps' worth passes the ceiling.
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, 2048);
    const ScopedOverride ceiling(MemoryBudgets::scaledCopiesCeilingKilobytes, 4096);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();

    constexpr int kColumns = 6;
    QList<Picture> pictures;
    for (int i = 0; i < kColumns * kColumns; ++i)
        pictures.append(heldPicture(160, 120, i));
    ASSERT_TRUE(pictures.first().heldAsFile());
    int zoom = 100;
    const auto placeOf = [&zoom](int i) {
        return QRect((i % kColumns) * 170 * zoom / 100, (i / kColumns) * 130 * zoom / 100, 160 * zoom / 100,
            120 * zoom / 100);
    };

    QScrollArea area;
    area.resize(340, 260);
    auto* canvas = new Canvas;
    int paints = 0;
    canvas->onPaint = [&](Graphics& g) {
        ++paints;
        for (int i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures.at(i);
            const QRect at = placeOf(i);
            g.DrawPicture(p, at.x(), at.y(), at.width(), at.height(), 0, 0, p.width(), p.height());
        }
    };
    area.setWidget(canvas);
    // Each picture read is repainted where it shows, as the editor repaints its control.
    QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, canvas, [&](qint64 key) {
        for (int i = 0; i < pictures.size(); ++i) {
            if (pictures.at(i).cacheKey() == key)
                canvas->Refresh(QRegion(placeOf(i)) & canvas->visibleRegion());
        }
    });
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    for (int step = 0; step < 20; ++step) {
        zoom = 43 + 3 * step;
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        const QSize size = placeOf(0).size();
        canvas->resize(placeOf(kColumns * kColumns - 1).bottomRight().x() + 1,
            placeOf(kColumns * kColumns - 1).bottomRight().y() + 1);
        area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 2);
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
        const int before = paints;
        canvas->Refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints > before; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return PictureMemory::instance().pendingCount() == 0 && canvas->pendingRefresh().isEmpty();
            },
            60000));
        const QRect shown = canvas->visibleRegion().boundingRect();
        ASSERT_LT(shown.width(), canvas->width());
        ASSERT_LT(shown.height(), canvas->height());

        const QImage seen = area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int inView = 0;
        for (int i = 0; i < pictures.size(); ++i) {
            const QRect part = placeOf(i) & shown;
            if (part.isEmpty())
                continue;
            SCOPED_TRACE(testing::Message() << "picture " << i);
            ++inView;
            const QImage expected = pictures.at(i)
                                        .toImage(size)
                                        .convertToFormat(QImage::Format_RGB32)
                                        .copy(part.translated(-placeOf(i).topLeft()));
            ASSERT_EQ(seen.copy(QRect(canvas->mapTo(area.viewport(), part.topLeft()), part.size())), expected)
                << "shown as read at " << size.width() << " x " << size.height();
        }
        EXPECT_GE(inView, 4);
        EXPECT_LE(Graphics::keptPicturesKilobytes(), MemoryBudgets::scaledCopiesKilobytes.get());
    }
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

// A reading thread that ends a read starts the next at once, as far as the reading budget holds
// them: reads one after the other (the budget lets only one run at a time) of headers, and reads
// of pictures with room for all, come to their turn while the application's thread handles no
// event, and are delivered once it does. A read's pixels are held until the application's thread
// has kept them, counted in its share: with room for one read at a time, the next waits for that.
TEST(PictureMemoryTest, TheNextReadStartsWithoutWaitingForTheApplicationsThreadAsFarAsRoomHolds)
{
    const ScopedOverride noSmallRoom(MemoryBudgets::smallReadingBytes, 0);
    struct Case {
        const char* what;
        bool headers;
        qint64 budget;
        int comeWithNoEvent;
    };
    const Case cases[] = {
        { "headers, one at a time", true, 1, 4 },
        { "pictures, room for all", false, 64 << 20, 4 },
        { "pictures, one at a time", false, 1, 1 },
    };
    int seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedOverride budget(MemoryBudgets::readingBytes, c.budget);
        Graphics::forgetKept();
        QList<Picture> pictures;
        for (int i = 0; i < 4; ++i) {
            pictures.append(Picture::fromFileUnread(encodedImage(detailed(90, 60, ++seed), "PNG")));
            if (!c.headers) {
                ASSERT_TRUE(pictures.last().readHeader());
            }
        }
        QList<qint64> delivered;
        QObject context;
        QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, &context,
            [&](qint64 key) { delivered.append(key); });
        {
            ReadGate gate;
            for (const Picture& p : pictures) {
                if (c.headers)
                    // Asks for its header beside; a reading thread may have read it by the time
                    // the call returns.
                    (void)PictureMemory::instance().known(p);
                else
                    PictureMemory::instance().ask(p, QSize(45, 30));
            }
            ASSERT_EQ(PictureMemory::instance().pendingCount(), 4);
            EXPECT_TRUE(gate.reached(c.comeWithNoEvent)) << "each read came to its turn with no event handled";
            EXPECT_EQ(PictureMemory::instance().pendingCount(), 4) << "none delivered before its event";
            if (c.comeWithNoEvent < 4) {
                // Waiting, with no event handled, for the first read's pixels to be kept.
                EXPECT_EQ(ReadingBudget::waitingCount(), 4 - c.comeWithNoEvent);
            }
            ASSERT_TRUE(waitForPictureReads());
        }
        EXPECT_EQ(delivered.size(), 4);
        for (const Picture& p : pictures) {
            SCOPED_TRACE(p.cacheKey());
            EXPECT_TRUE(delivered.contains(p.cacheKey()));
        }
        EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    }
    Graphics::forgetKept();
}

namespace {

// A canvas showing pictures held as their files at their own places, each repainted where it
// shows once it is read, as the editor repaints its control.
struct PictureCanvas {
    explicit PictureCanvas(const QList<Picture>& shown) : pictures(shown)
    {
        canvas.resize(pictures.size() * 110, 100);
        canvas.onPaint = [this](Graphics& g) {
            ++paints;
            for (int i = 0; i < pictures.size(); ++i) {
                const Picture& p = pictures.at(i);
                const QRect at = placeOf(i);
                g.DrawPicture(p, at.x(), at.y(), at.width(), at.height(), 0, 0, p.width(), p.height());
            }
        };
        QObject::connect(
            &PictureMemory::instance(), &PictureMemory::pictureRead, &canvas, [this](qint64 key) {
                for (int i = 0; i < pictures.size(); ++i) {
                    if (pictures.at(i).cacheKey() == key)
                        canvas.Refresh(QRegion(placeOf(i)));
                }
            });
    }
    static QRect placeOf(int i) { return { i * 110, 0, 100, 100 }; }
    // Shown, then painted until what the paints asked for is read and repainted.
    bool settle()
    {
        return QTest::qWaitFor(
            [&] {
                return PictureMemory::instance().pendingCount() == 0 && canvas.pendingRefresh().isEmpty();
            },
            60000);
    }
    // Whether picture i shows as read at its drawn size.
    bool shows(int i)
    {
        const QImage seen = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected
            = pictures.at(i).toImage(placeOf(i).size()).convertToFormat(QImage::Format_RGB32);
        return seen.copy(placeOf(i)) == expected;
    }

    QList<Picture> pictures;
    Canvas canvas;
    int paints = 0;
};

} // namespace

// Two pictures that the copies' ceiling holds one at a time but not together, in one paint of all
// that shows: the one that finds no room is read once and not again while the screen shows the
// same, so the reads and the repaints come to an end; the other shows.
TEST(PictureMemoryTest, PicturesThatCannotAllHaveRoomAreReadOnceNotOverAndOver)
{
    // Each copy read at 100 x 100 takes 39 KB: one fits under the ceiling, two do not.
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, 16);
    const ScopedOverride ceiling(MemoryBudgets::scaledCopiesCeilingKilobytes, 60);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    // Counted on the reading threads, read on this one.
    std::atomic<int> reads { 0 };
    PictureMemory::setGate([&reads](qint64, const QSize&) { ++reads; });
    {
        PictureCanvas shown({ heldPicture(300, 300, 70), heldPicture(300, 300, 71) });
        shown.canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.canvas));
        ASSERT_TRUE(shown.settle());
        EXPECT_TRUE(shown.shows(0) || shown.shows(1)) << "one of them has room";
        const int readsSettled = reads.load(), paintsSettled = shown.paints;
        // The same screen painted whole again, and time to spin were anything left to spin.
        shown.canvas.Refresh();
        ASSERT_TRUE(shown.settle());
        QTest::qWait(400);
        EXPECT_EQ(reads.load(), readsSettled) << "no read asked again for the same screen";
        EXPECT_LE(shown.paints, paintsSettled + 1) << "and no repaint beyond the one asked for";
        EXPECT_LE(reads.load(), 4);
    }
    PictureMemory::setGate({});
    Graphics::forgetKept();
}

// The copies a screen shows are held by the last paint of all that shows that drew pictures: a
// paint that only measures (as the editor measures a control whose picture arrived) or that draws
// no picture (another window's) leaves them held, so the next repaint of the screen finds every
// one of them and reads nothing again.
TEST(PictureMemoryTest, APaintThatMeasuresOrDrawsNoPictureLeavesTheScreensCopiesHeld)
{
    // Each copy read at 100 x 100 takes 39 KB: the two pass the budget and fit under the ceiling.
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, 16);
    const ScopedOverride ceiling(MemoryBudgets::scaledCopiesCeilingKilobytes, 1024);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    const QList<Picture> pictures { heldPicture(300, 300, 90), heldPicture(300, 300, 91) };
    const auto drawAll = [&](Graphics& g) {
        for (int i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures.at(i);
            g.DrawPicture(p, i * 110, 0, 100, 100, 0, 0, p.width(), p.height());
        }
    };
    QImage screen(210, 100, QImage::Format_ARGB32_Premultiplied);
    const auto paintScreen = [&] {
        screen.fill(Qt::transparent);
        QPainter painter(&screen);
        Graphics g(painter);
        drawAll(g);
    };
    struct Case {
        const char* what;
        std::function<void()> paint;
    };
    const Case cases[] = {
        { "a paint that measures",
            [&] {
                QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&probe);
                Graphics g(painter);
                g.setMeasuring(true);
                drawAll(g);
            } },
        { "a paint that draws no picture",
            [&] {
                QImage other(50, 50, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&other);
                Graphics g(painter);
                g.FillRectangle(0, 0, 50, 50);
            } },
    };
    ReadGate gate;
    paintScreen();
    ASSERT_TRUE(waitForPictureReads());
    paintScreen();
    ASSERT_EQ(PictureMemory::instance().pendingCount(), 0);
    ASSERT_EQ(gate.sizesAsked().size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.paint();
        paintScreen();
        EXPECT_EQ(PictureMemory::instance().pendingCount(), 0) << "nothing asked again";
        for (int i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(qAlpha(screen.pixel(i * 110 + 50, 50)), 255) << "picture " << i << " shows";
        ASSERT_TRUE(waitForPictureReads());
    }
    EXPECT_EQ(gate.sizesAsked().size(), 2) << "each read once";
    Graphics::forgetKept();
}

// Copies read for a window that closed before it repainted hold no room from the next paint of all
// that shows on: a canvas that then shows only pictures held as their files shows each of them.
TEST(PictureMemoryTest, CopiesReadForAClosedWindowMakeWayForTheNextScreen)
{
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, 16);
    // Two copies read at 100 x 100 (39 KB each) and no more.
    const ScopedOverride ceiling(MemoryBudgets::scaledCopiesCeilingKilobytes, 100);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    {
        ReadGate gate;
        gate.hold();
        auto closed = std::make_unique<PictureCanvas>(QList<Picture> {
            heldPicture(300, 300, 80), heldPicture(300, 300, 81), heldPicture(300, 300, 82) });
        closed->canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&closed->canvas));
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed->paints > 0; }, 10000));
        ASSERT_TRUE(gate.reached(1));
        // Gone before its pictures arrive: they arrive all the same, for nothing.
        closed.reset();
        gate.release();
        ASSERT_TRUE(waitForPictureReads());
    }
    PictureCanvas next({ heldPicture(300, 300, 83), heldPicture(300, 300, 84) });
    next.canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next.canvas));
    for (int paint = 0; paint < 20 && !(next.shows(0) && next.shows(1)); ++paint) {
        next.canvas.Refresh();
        ASSERT_TRUE(next.settle());
    }
    EXPECT_TRUE(next.shows(0));
    EXPECT_TRUE(next.shows(1));
    EXPECT_LE(Graphics::keptPicturesKilobytes(), 100);
    Graphics::forgetKept();
}

// Run only by the test below, in a process of its own: asks for a read that takes tens of
// seconds unbounded (a progressive JPEG of 20,000 scans, read at a tenth of its size), says so
// once it is under way, and lets the program end.
TEST(PictureMemoryAtTheEnd, DISABLED_AProgramThatEndsWhileAReadIsUnderWay)
{
    const Picture picture = Picture::fromFileUnread(progressiveJpeg(4000, 4000, 20000));
    ASSERT_TRUE(picture.readHeader());
    std::atomic<bool> started { false };
    PictureMemory::setGate([&started](qint64, const QSize&) { started = true; });
    PictureMemory::instance().ask(picture, QSize(400, 400));
    const bool underWay = QTest::qWaitFor([&] { return started.load(); }, 30000);
    PictureMemory::setGate({});
    ASSERT_TRUE(underWay);
    std::printf("reading\n");
    std::fflush(stdout);
}

// The program's end waits for no picture read: one under way is stopped, and the process ends
// at once, not once the read would have ended (tens of seconds later).
namespace {

// Starts this test program again, running the one disabled case `name` of PictureMemoryAtTheEnd.
void startChild(QProcess& child, const char* name)
{
    startTestInChild(child, QStringLiteral("PictureMemoryAtTheEnd.") + QLatin1String(name));
}

} // namespace

TEST(PictureMemoryAtTheEnd, TheProgramEndsAtOnceWithAReadUnderWay)
{
    QProcess child;
    startChild(child, "DISABLED_AProgramThatEndsWhileAReadIsUnderWay");
    ASSERT_TRUE(child.waitForStarted(30000));
    const QByteArray said = childSaid(child, "reading\n");
    ASSERT_TRUE(said.contains("reading\n")) << said.toStdString();
    QElapsedTimer ending;
    ending.start();
    ASSERT_TRUE(child.waitForFinished(60000));
    const qint64 endedMs = ending.elapsed();
    RecordProperty("endedMs", int(endedMs));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << (said + child.readAllStandardOutput()).toStdString();
    // Unbounded, the read took 40 s; stopped, it ends at its next block of the file.
    EXPECT_LT(endedMs, 5000);
}

namespace {

// Set once the read held at the gate has been let go, past the end's deadline. An atomic, which
// nothing destroys.
std::atomic<bool> readLetGo { false };
std::atomic<bool> readHeld { false };

// Destroyed with the program's static objects, after the application object and the end's wait
// for the reads: says whether the read held past the deadline was still under way then.
struct AtTheEnd {
    AtTheEnd() = default;
    AtTheEnd(const AtTheEnd&) = delete;
    AtTheEnd& operator=(const AtTheEnd&) = delete;
    ~AtTheEnd()
    {
        const bool joined = readLetGo && PictureMemory::instance().pendingCount() == 0;
        std::printf(joined ? "joined by the end\n" : "still under way\n");
        std::fflush(stdout);
    }
};

} // namespace

// Run only by the test below, in a process of its own: a read held past the end's deadline (as
// one that sees its stop late would be), then let go.
TEST(PictureMemoryAtTheEnd, DISABLED_AProgramThatEndsBeforeAReadEnds)
{
    const Picture picture = Picture::fromFileUnread(encodedImage(detailed(400, 300, 60), "JPEG"));
    ASSERT_TRUE(picture.readHeader());
    ASSERT_FALSE(picture.toImage(QSize(200, 150)).isNull());
    static AtTheEnd atTheEnd;
    static std::mutex lock;
    static std::condition_variable begun;
    ProgramEnd::whenBegun([] { begun.notify_all(); });
    PictureMemory::setGate([](qint64, const QSize&) {
        readHeld = true;
        readHeld.notify_all();
        std::unique_lock guard(lock);
        begun.wait(guard, [] { return ProgramEnd::begun(); });
        // Until its deadline has passed: nothing else is to end the wait.
        begun.wait_until(
            guard, ProgramEnd::deadline() + std::chrono::milliseconds(100), [] { return false; });
        readLetGo = true;
    });
    PictureMemory::instance().ask(picture, QSize(100, 75));
    const bool held = QTest::qWaitFor([] { return readHeld.load(); }, 30000);
    ASSERT_TRUE(held);
    std::printf("reading\n");
    std::fflush(stdout);
}

// A read that outlasts the end's deadline is still joined before the program's static objects
// go, never left running beside them; it delivers nothing, and the program ends normally.
TEST(PictureMemoryAtTheEnd, AReadThatOutlastsTheEndsDeadlineIsJoinedAndDeliversNothing)
{
    QProcess child;
    startChild(child, "DISABLED_AProgramThatEndsBeforeAReadEnds");
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAllStandardOutput();
    EXPECT_TRUE(said.contains("reading\n")) << said.toStdString();
    EXPECT_TRUE(said.contains("joined by the end\n")) << said.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
}

// A GIF's reader tells the size of its first frame, but its reading allocates the whole logical
// screen: reads of such pictures are counted by what their decode allocates, so that they do not
// run side by side beyond the reading budget, and each gives no more than the size asked for.
TEST(PictureMemoryTest, AReadIsCountedByWhatItsDecodeAllocatesAndGivesNoMoreThanAsked)
{
    // What is counted is memory: however slowly the machine decodes these screens (busy, or under
    // the sanitizers), no read is cut short by its processor time.
    const ScopedOverride unbounded(PictureDecoder::processorBoundMs, 3'600'000);
    const Picture honest = Picture::fromFileUnread(gifOnScreen({ 100, 100 }, { 100, 100 }));
    ASSERT_TRUE(honest.readHeader());
    EXPECT_LT(honest.readingCountAt(QSize(50, 50)).bytes, 100 * 1024);

    QList<Picture> onLargeScreens;
    for (int i = 0; i < 3; ++i) {
        onLargeScreens.append(
            Picture::fromFileUnread(gifOnScreen({ 100, 100 + i }, { 5790, 5790 })));
        ASSERT_TRUE(onLargeScreens.last().readHeader());
        EXPECT_EQ(onLargeScreens.last().size(), QSize(100, 100 + i));
        EXPECT_GE(onLargeScreens.last().readingCountAt(QSize(50, 50)).bytes, qsizetype(5790) * 5790 * 4);
    }
    // Each read alone passes half the budget of reads at once: they run one after the other.
    const ScopedOverride readingBudget(
        MemoryBudgets::readingBytes, onLargeScreens.first().readingCountAt(QSize(50, 50)).bytes * 3 / 2);
    Graphics::forgetKept();
    std::mutex lock;
    int reading = 0, most = 0;
    PictureMemory::setGate([&](qint64, const QSize&) {
        {
            std::lock_guard guard(lock);
            most = std::max(most, ++reading);
        }
        // Long enough for the others to start beside it, were they let.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard guard(lock);
        --reading;
    });
    QList<qint64> delivered;
    QObject context;
    QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, &context,
        [&](qint64 key) { delivered.append(key); });
    for (const Picture& p : onLargeScreens)
        PictureMemory::instance().ask(p, QSize(50, 50));
    EXPECT_TRUE(waitForPictureReads());
    PictureMemory::setGate({});
    EXPECT_EQ(most, 1);
    EXPECT_EQ(delivered.size(), onLargeScreens.size());
    EXPECT_EQ(onLargeScreens.first().toImage(QSize(50, 50)).size(), QSize(50, 50));
    Graphics::forgetKept();
}

// Reads wait only for room for their own decode in the reading budget: a header read or a small
// read never waits behind large reads, whether they run or wait for room, and large honest reads
// run side by side as far as the budget holds them. What the kept pixels may hold has no say.
TEST(PictureMemoryTest, AReadWaitsOnlyForRoomForItsOwnDecode)
{
    if (std::max(1, QThread::idealThreadCount() - 1) < 3)
        GTEST_SKIP() << "fewer than three threads read beside the paints";
    // Whole reads of 1000 x 1000 take 4 MB and libpng's rows and their pointers: two fit the
    // budget together, a third does not. A header, or a picture read small, fits the room of
    // small reads.
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 1 << 20);
    const ScopedOverride kept(MemoryBudgets::keptPixelsBytes, 1 << 20);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();

    enum class Last { None, Small, Header };
    struct Case {
        const char* what;
        int large;
        Last last;
    };
    const Case cases[] = {
        { "two large reads run side by side", 2, Last::None },
        { "a header read runs beside a large read", 1, Last::Header },
        { "a small read passes a large read that waits", 3, Last::Small },
        { "a header read passes a large read that waits", 3, Last::Header },
    };
    int seed = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoldingGate gate;
        QList<Picture> large;
        for (int i = 0; i < c.large; ++i) {
            large.append(heldPhotograph(1000, 1000, unsigned(++seed)));
            ASSERT_GE(large.last().readingCountAt(large.last().size()).bytes, 4'000'000);
            ASSERT_LT(large.last().readingCountAt(large.last().size()).bytes, 4'000'000 + (192 << 10));
            PictureMemory::instance().ask(large.last(), large.last().size());
        }
        Picture last;
        if (c.last == Last::Small) {
            last = heldPicture(60, 40, ++seed);
            PictureMemory::instance().ask(last, QSize(30, 20));
        } else if (c.last == Last::Header) {
            last = Picture::fromFileUnread(encodedImage(detailed(60, 40, ++seed), "PNG"));
            EXPECT_FALSE(PictureMemory::instance().known(last));
        }
        for (int i = 0; i < std::min(c.large, 2); ++i) {
            EXPECT_TRUE(gate.cameIn(large.at(i).cacheKey())) << "large read " << i << " runs";
        }
        if (!last.isNull()) {
            EXPECT_TRUE(gate.cameIn(last.cacheKey())) << "not held behind the large reads";
        }
        if (c.large > 2) {
            EXPECT_FALSE(gate.hasCome(large.at(2).cacheKey())) << "past the budget, it waits";
        }
        gate.letAllGo();
        ASSERT_TRUE(waitForPictureReads());
        if (c.last == Last::Header) {
            EXPECT_EQ(last.size(), QSize(60, 40));
        }
        EXPECT_EQ(ReadingBudget::heldBytes(), 0) << "every share given back";
    }
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

// Reads that run long (held in the gate, as a hostile file's read holds its thread for seconds)
// fill every reading thread: a picture asked after them is read and delivered while they are all
// still held, with as many threads as the machine gives and with the one a machine of two cores
// gives; the long reads go on, and end as they would.
TEST(PictureMemoryTest, ReadsThatRunLongKeepNoNewReadWaiting)
{
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    const struct {
        const char* what;
        int threads;
    } cases[] = {
        { "as many threads as the machine gives", 0 },
        { "one thread, as a machine of two cores gives", 1 },
    };
    int seed = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedOverride<int>> machine;
        if (c.threads > 0)
            machine.emplace(ReadingThreads::machineCountOverride, c.threads);
        const int filling = ReadingThreads::machineCount();
        QList<qint64> delivered;
        QObject context;
        QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, &context,
            [&](qint64 key) { delivered.append(key); });
        HoldingGate gate;
        QList<Picture> held;
        for (int i = 0; i < filling; ++i) {
            held.append(heldPicture(60, 40, ++seed));
            PictureMemory::instance().ask(held.last(), QSize(30, 20));
        }
        for (const Picture& p : held)
            ASSERT_TRUE(gate.cameIn(p.cacheKey()));

        const Picture asked = heldPicture(60, 40, ++seed);
        gate.letGo(asked.cacheKey());
        PictureMemory::instance().ask(asked, QSize(30, 20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.contains(asked.cacheKey()); }, 60000))
            << "waits behind the long reads";
        EXPECT_TRUE(PictureMemory::instance().holds(PictureMemory::readKey(asked.cacheKey(), QSize(30, 20))));
        for (const Picture& p : held)
            EXPECT_FALSE(delivered.contains(p.cacheKey())) << "the long reads are still held";

        gate.letAllGo();
        ASSERT_TRUE(waitForPictureReads());
        for (const Picture& p : held) {
            EXPECT_TRUE(delivered.contains(p.cacheKey()));
            EXPECT_TRUE(PictureMemory::instance().holds(PictureMemory::readKey(p.cacheKey(), QSize(30, 20))));
        }
        EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    }
    Graphics::forgetKept();
}

// A header read decodes no pixels and leaves a PNG's texts unread: it is counted by the copy of
// its file it may make, never by the picture or the texts its file claims, so that header reads
// of large or text-laden files take the room of small reads. Within the room they take, they
// still run side by side only as far as the budget holds.
TEST(PictureMemoryTest, HeaderReadsAreCountedByTheirFilesNotByWhatTheyClaim)
{
    const QByteArray texts = pngWithTextChunks(2, 200'000);
    const qsizetype each = ReadingBudget::headerBytes(texts);
    EXPECT_EQ(each, ReadingBudget::countOf(texts.size())) << "its texts do not count";
    const QByteArray large = encodedImage(detailed(3000, 2000, 1), "PNG");
    const PictureDecoder::Header header = PictureDecoder().header(large);
    ASSERT_EQ(header.outcome, PictureDecoder::Outcome::Read);
    EXPECT_EQ(ReadingBudget::headerBytes(large), ReadingBudget::countOf(large.size()));
    EXPECT_LT(ReadingBudget::headerBytes(large), header.pixelBytes / 2) << "its pixels do not count";
    // Room for two of them at once, none in the small reads' room.
    const ScopedOverride reading(MemoryBudgets::readingBytes, each * 5 / 2);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    const int together = std::min(2, std::max(1, QThread::idealThreadCount() - 1));

    QList<Picture> pictures;
    for (int i = 0; i < 7; ++i)
        pictures.append(Picture::fromFileUnread(texts));
    {
        HoldingGate gate;
        for (const Picture& p : pictures)
            EXPECT_FALSE(PictureMemory::instance().known(p));
        // The first reads that room allows are in the gate together before any is let go; then
        // each is let go in the order asked, and the next comes once another has left.
        for (int i = 0; i < together; ++i)
            ASSERT_TRUE(gate.cameIn(pictures.at(i).cacheKey()));
        for (const Picture& p : pictures) {
            ASSERT_TRUE(gate.cameIn(p.cacheKey()));
            gate.letGo(p.cacheKey());
        }
        ASSERT_TRUE(waitForPictureReads());
        EXPECT_EQ(gate.mostAtOnce(), together) << "as many at once as room allows, never more";
    }
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.cacheKey());
        EXPECT_EQ(p.size(), QSize(16, 16));
    }
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
}

// The reading budget itself: the shares held at once never pass it, a stop ends a wait for room,
// and a share covers what its read calls on the same thread.
TEST(ReadingBudgetTest, SharesHeldAtOnceNeverPassTheBudget)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 10 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 2 << 20);
    const qsizetype most = (10 << 20) + (2 << 20);
    // Shares of every kind: the least any read takes, small ones, large ones, one of the whole
    // budget, and one counted past it (taken as the whole budget).
    const qsizetype sizes[] = { 0, 100'000, 500'000, 3 << 20, 6 << 20, 10 << 20, 40 << 20 };
    std::atomic<qsizetype> holding { 0 };
    std::atomic<qsizetype> peak { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const ReadingBudget::Share share
                    = ReadingBudget::take(sizes[(t + i) % std::size(sizes)]);
                EXPECT_TRUE(share.held());
                const qsizetype now = holding += share.bytes();
                qsizetype seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
                EXPECT_LE(ReadingBudget::heldBytes(), most);
                holding -= share.bytes();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(peak.load(), most);
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    EXPECT_EQ(ReadingBudget::countOf(40 << 20), 10 << 20) << "counted past the budget: the whole of it";
}

TEST(ReadingBudgetTest, AStopEndsAWaitForRoom)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 1 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    ReadingBudget::Share whole = ReadingBudget::take(1 << 20);
    ASSERT_TRUE(whole.held());
    struct Case {
        const char* what;
        bool inForce; // the stop in force on the waiting thread, or one handed to the wait
    };
    for (const Case c : { Case { "a stop handed to the wait", false }, Case { "the thread's stop", true } }) {
        SCOPED_TRACE(c.what);
        PictureDecoder::Stop stop;
        std::atomic<bool> waited { false };
        std::atomic<bool> held { true };
        std::thread waiting([&] {
            std::optional<PictureDecoder::StopInForce> scope;
            if (c.inForce)
                scope.emplace(stop);
            const ReadingBudget::Share share = ReadingBudget::take(1000, c.inForce ? nullptr : &stop);
            held = share.held();
            waited = true;
        });
        // The whole budget is held here until the end: only the stop ends that wait.
        stop.request();
        waiting.join();
        EXPECT_TRUE(waited);
        EXPECT_FALSE(held) << "a wait ended by a stop holds nothing";
        EXPECT_EQ(ReadingBudget::heldBytes(), 1 << 20);
    }
    whole.release();
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    const ReadingBudget::Share after = ReadingBudget::take(1000);
    EXPECT_TRUE(after.held()) << "room once the share is given back";
}

TEST(ReadingBudgetTest, AShareCoversWhatItsReadCallsOnItsThread)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 1 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    {
        const ReadingBudget::Share whole = ReadingBudget::take(1 << 20);
        // Were it counted again, this would wait for ever for room it holds itself.
        const ReadingBudget::Share within = ReadingBudget::take(1 << 19);
        EXPECT_TRUE(within.held());
        EXPECT_EQ(within.bytes(), 0);
        EXPECT_EQ(ReadingBudget::heldBytes(), 1 << 20);
        // Another thread finds no room.
        std::thread([] { EXPECT_FALSE(ReadingBudget::tryTake(1000).held()); }).join();
    }
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
}

// A read takes one share where it starts, and whatever it calls is covered by it: a thread that
// holds a share never waits for more. At the program's own budgets, two threads each take a share
// counted past the decode bound (which is taken as the bound) and ask again for their whole count
// within it, as a read's own calls would: were that counted again, each would wait for room that
// it, or the other, holds, for ever.
TEST(ReadingBudgetTest, AThreadThatHoldsAShareNeverWaitsForMore)
{
    const qsizetype past = qsizetype(MemoryBudgets::decodeLimitMiB.get()) * 1024 * 1024 * 3 / 2;
    // Ends every wait, should one form: the test then fails instead of hanging.
    const PictureDecoder::Stop stop;
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    int covered = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            const ReadingBudget::Share share = ReadingBudget::take(past, &stop);
            const ReadingBudget::Share within = ReadingBudget::take(past, &stop);
            const ReadingBudget::Share deeper = ReadingBudget::take(past * 2, &stop);
            std::lock_guard guard(lock);
            if (share.held() && within.held() && deeper.held() && within.bytes() == 0 && deeper.bytes() == 0)
                ++covered;
            ++ended;
            changed.notify_all();
        });
    }
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return ended == 2; }))
            << "a thread holding a share waited for more";
    }
    stop.request();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(covered, 2);
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
}

// The application's thread reads one picture at a time (a save asks for every stored picture's
// pixels) and never waits for the budget: while reads beside the paints hold all of it, its read
// goes on at once, and those reads find room again only once it has given its share back.
TEST(ReadingBudgetTest, TheApplicationsThreadNeverWaitsForRoom)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    // No copy of the pixels read is kept: each read takes its decode alone.
    const ScopedOverride kept(MemoryBudgets::keptPixelsBytes, 1 << 20);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    // Two whole reads of 1000 x 1000 (4 MB each) fill the budget, held in the gate.
    const Picture first = heldPhotograph(1000, 1000, 300), second = heldPhotograph(1000, 1000, 301);
    const Picture saved = heldPhotograph(1000, 1000, 302);
    Picture::forgetKeptPixels();
    HoldingGate gate;
    gate.letGo(saved.cacheKey());
    PictureMemory::instance().ask(first, first.size());
    PictureMemory::instance().ask(second, second.size());
    ASSERT_TRUE(gate.cameIn(first.cacheKey()));
    ASSERT_TRUE(gate.cameIn(second.cacheKey()));
    ASSERT_FALSE(ReadingBudget::fits(4 << 20)) << "the reads beside the paints hold the whole budget";

    // Read whole on this thread while they hold it, as a save reads it.
    const QImage pixels = saved.toImage();
    EXPECT_EQ(pixels.size(), QSize(1000, 1000));
    EXPECT_TRUE(gate.hasCome(saved.cacheKey()));
    EXPECT_EQ(ReadingBudget::heldBytes(), first.readingCountAt(first.size()).bytes + second.readingCountAt(second.size()).bytes)
        << "read while the others still held the budget, and its share given back as it ended";
    gate.letAllGo();
    ASSERT_TRUE(waitForPictureReads());
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

// Reads counted past the decode bound (files of a few hundred bytes that claim pictures of a
// gigabyte) each take a share of the bound and hold nothing more: any number of them, read beside
// the paints and on the application's thread at once, settle, each as no picture, and an honest
// picture asked after them is read.
TEST(PictureMemoryTest, ReadsCountedPastTheDecodeBoundNeverLockTheBudget)
{
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    QList<Picture> claiming;
    for (int i = 0; i < 3; ++i) {
        claiming.append(Picture::fromFileUnread(gifOnScreen({ 1 + i, 1 }, { 12000, 12000 })));
        claiming.append(Picture::fromFileUnread(claimingProgressiveJpeg(16000 + 8 * i, 16000, 1)));
    }
    // Their headers read beside the paints, as a paint has them read.
    for (const Picture& p : claiming)
        PictureMemory::instance().known(p);
    ASSERT_TRUE(waitForPictureReads());
    for (const Picture& p : claiming) {
        ASSERT_TRUE(p.known());
        ASSERT_FALSE(PictureDecoder::fitsAt(PictureDecoder::examine(p.fileBytes()), p.size()))
            << "claims past the decode bound";
        PictureMemory::instance().ask(p, p.size());
        PictureMemory::instance().ask(p, QSize(std::max(1, p.width() / 2), std::max(1, p.height() / 2)));
    }
    // A save's read of one of them on this thread, meanwhile.
    EXPECT_TRUE(claiming.first().toImage().isNull());
    const Picture honest = heldPicture(640, 480, 310);
    Picture::forgetKeptPixels();
    PictureMemory::instance().ask(honest, QSize(320, 240));
    ASSERT_TRUE(waitForPictureReads()) << "reads are still waiting for room";
    for (const Picture& p : claiming)
        EXPECT_TRUE(p.isNull()) << "a picture of a gigabyte reads at no size";
    EXPECT_EQ(honest.toImage(QSize(320, 240)).size(), QSize(320, 240));
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

// Large reads whose files' bytes do not earn their decode (a file of a few kilobytes whose picture
// decodes to tens of megabytes: one claiming a picture it does not hold, or a flat picture, as a
// screenshot or a diagram is) hold together one room of their own within the budget: as many of
// them read side by side as that room holds, so that honest pictures that compress well are not
// read one at a time, while what any number of such files make the process take stays within it.
// Photographs, whose files are a few dozen times smaller than their decode at most, are not held
// to it.
TEST(PictureMemoryTest, LargeReadsThatTheirFilesDoNotEarnShareARoomOfTheirOwn)
{
    if (std::max(1, QThread::idealThreadCount() - 1) < 2)
        GTEST_SKIP() << "one thread reads beside the paints";
    // Whole reads of 1500 x 1500 take 9 MB (no copy kept); small reads have no room of their own.
    const ScopedOverride reading(MemoryBudgets::readingBytes, 20 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    const ScopedOverride kept(MemoryBudgets::keptPixelsBytes, 1 << 20);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    QImage flat(1500, 1500, QImage::Format_RGB32);
    flat.fill(QColor(30, 90, 200));
    const QByteArray flatPng = encodedImage(flat, "PNG");
    ASSERT_LT(flatPng.size() * ReadingBudget::kUnearnedRatio, 9'000'000) << "its bytes do not earn its decode";
    EXPECT_TRUE(ReadingBudget::countOf(9'000'000, flatPng.size()).unearned);
    EXPECT_EQ(ReadingBudget::countOf(9'000'000, flatPng.size()).bytes, 9'000'000) << "counted by its decode";
    EXPECT_FALSE(ReadingBudget::countOf(9'000'000, 9'000'000 / 10).unearned);
    const struct {
        const char* what;
        std::function<Picture(int)> made;
        qint64 unearnedRoom;
        int together;
    } cases[] = {
        { "flat pictures, room for two", [&](int) { return heldFile(flatPng); }, 20 << 20, 2 },
        { "flat pictures, room for one", [&](int) { return heldFile(flatPng); }, 10 << 20, 1 },
        { "photographs", [](int i) { return heldPhotograph(1500, 1500, unsigned(400 + i)); }, 10 << 20, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedOverride unearned(MemoryBudgets::unearnedReadingBytes, c.unearnedRoom);
        QList<Picture> pictures;
        for (int i = 0; i < 3; ++i)
            pictures.append(c.made(i));
        Picture::forgetKeptPixels();
        HoldingGate gate;
        for (const Picture& p : pictures)
            PictureMemory::instance().ask(p, p.size());
        // The first reads that room allows are in the gate together before any is let go.
        for (int i = 0; i < c.together; ++i)
            ASSERT_TRUE(gate.cameIn(pictures.at(i).cacheKey()));
        for (const Picture& p : pictures) {
            ASSERT_TRUE(gate.cameIn(p.cacheKey()));
            gate.letGo(p.cacheKey());
        }
        ASSERT_TRUE(waitForPictureReads());
        EXPECT_EQ(gate.mostAtOnce(), c.together);
        EXPECT_EQ(ReadingBudget::heldBytes(), 0);
        EXPECT_EQ(ReadingBudget::unearnedHeldBytes(), 0);
        for (const Picture& p : pictures)
            EXPECT_EQ(p.toImage(p.size()).size(), QSize(1500, 1500));
    }
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

namespace {

// Threads that each take one share of the reading budget, note the order their shares were
// granted in, and hold them until let go: the budget's line seen from the order of events.
class Takers {
public:
    ~Takers()
    {
        {
            std::lock_guard guard(lock_);
            all_ = true;
        }
        changed_.notify_all();
        for (auto& [name, thread] : threads_)
            thread.join();
    }

    // A thread that takes a share of `count`; its wait ends with `stop`.
    void start(const std::string& name, ReadingBudget::Count count, const PictureDecoder::Stop& stop = {})
    {
        threads_.emplace_back(name, std::thread([this, name, count, stop] {
            const ReadingBudget::Share share = ReadingBudget::take(count, &stop);
            std::unique_lock guard(lock_);
            (share.held() ? granted_ : stopped_).push_back(name);
            changed_.notify_all();
            // Bounded, so that a test that fails to let it go ends all the same.
            changed_.wait_for(guard, std::chrono::seconds(60), [&] { return all_ || letGo_.contains(name); });
        }));
    }
    // Waits until `waiting` reads wait in the budget's line; false after 60 s.
    static bool inLine(int waiting)
    {
        return QTest::qWaitFor([waiting] { return ReadingBudget::waitingCount() == waiting; }, 60000);
    }
    // Waits until so many have been granted (or stopped); false after 60 s.
    bool granted(size_t count)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return granted_.size() >= count; });
    }
    bool stopped(size_t count)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return stopped_.size() >= count; });
    }
    std::vector<std::string> order()
    {
        std::lock_guard guard(lock_);
        return granted_;
    }
    void letGo(const std::string& name)
    {
        {
            std::lock_guard guard(lock_);
            letGo_.insert(name);
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> granted_;
    std::vector<std::string> stopped_;
    std::set<std::string> letGo_;
    bool all_ = false;
    std::vector<std::pair<std::string, std::thread>> threads_;
};

constexpr qsizetype kMiB = 1024 * 1024;

} // namespace

// At the program's own budgets: a large read that waits for room is not overtaken by the smaller
// reads asked after it, though they would fit beside the reads that hold the budget; they follow
// it in the order asked. A stop ends the first one's wait and takes it out of the line, and the
// ones behind it go on. Meanwhile the application's thread takes its share at once, and a thread
// that holds a share is covered at once.
TEST(ReadingBudgetTest, ReadsWaitTheirTurnInTheOrderAsked)
{
    ASSERT_EQ(MemoryBudgets::readingBytes.get(), 672 * kMiB);
    enum class Then { LetGo, Stop };
    for (const Then then : { Then::LetGo, Then::Stop }) {
        SCOPED_TRACE(then == Then::LetGo ? "the reads that hold it let go" : "the first one waiting stopped");
        Takers takers;
        // 400 MiB held: 272 MiB of room, which a read of 336 MiB (the decode bound) does not find.
        takers.start("holding", { 400 * kMiB, false });
        ASSERT_TRUE(takers.granted(1));
        const PictureDecoder::Stop stop;
        takers.start("large", { 336 * kMiB, false }, stop);
        ASSERT_TRUE(Takers::inLine(1));
        takers.start("second", { 100 * kMiB, false });
        ASSERT_TRUE(Takers::inLine(2));
        takers.start("third", { 100 * kMiB, false });
        ASSERT_TRUE(Takers::inLine(3)) << "the reads asked after the large one wait behind it";
        EXPECT_EQ(takers.order(), std::vector<std::string> { "holding" }) << "only the first holds a share";
        {
            // The application's thread waits in no line.
            const ReadingBudget::Share own = ReadingBudget::take(100 * kMiB);
            EXPECT_TRUE(own.held());
            EXPECT_EQ(ReadingBudget::heldBytes(), 500 * kMiB);
            // Nor does a thread that holds a share.
            std::thread([] {
                const ReadingBudget::Share share = ReadingBudget::take(ReadingBudget::Count { 10 * kMiB, false });
                const ReadingBudget::Share within = ReadingBudget::take(ReadingBudget::Count { 336 * kMiB, false });
                EXPECT_TRUE(share.held());
                EXPECT_TRUE(within.held());
                EXPECT_EQ(within.bytes(), 0);
            }).join();
        }
        EXPECT_EQ(ReadingBudget::waitingCount(), 3);
        if (then == Then::LetGo) {
            // Granted together, in the order asked, once there is room for the first of them.
            takers.letGo("holding");
            ASSERT_TRUE(takers.granted(4));
        } else {
            stop.request();
            ASSERT_TRUE(takers.stopped(1));
            ASSERT_TRUE(takers.granted(3)) << "those behind it go on once it leaves the line";
            std::vector<std::string> order = takers.order();
            std::sort(order.begin(), order.end());
            EXPECT_EQ(order, (std::vector<std::string> { "holding", "second", "third" }));
            EXPECT_EQ(ReadingBudget::heldBytes(), 600 * kMiB);
        }
        EXPECT_EQ(ReadingBudget::waitingCount(), 0);
    }
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
}

// At the program's own budgets: reads whose files do not earn their decode (forty small files
// whose icon directory says 16 x 16, each holding a picture of 134 MB) hold one decode's room
// together, whatever else the budget has room for; as many honest reads of that size run side by
// side as the budget holds.
TEST(ReadingBudgetTest, ReadsWhoseFilesDoNotEarnThemHoldOneDecodesRoom)
{
    const qsizetype each = qsizetype(5790) * 5790 * 4;
    const ReadingBudget::Count unearned = ReadingBudget::countOf(each, 300 * 1024);
    ASSERT_TRUE(unearned.unearned);
    const ReadingBudget::Count earned = ReadingBudget::countOf(each, each / 8);
    ASSERT_FALSE(earned.unearned);
    struct Case {
        const char* what;
        ReadingBudget::Count count;
        size_t together;
    };
    for (const Case& c : { Case { "unearned", unearned, 2 }, Case { "earned", earned, 5 } }) {
        SCOPED_TRACE(c.what);
        Takers takers;
        for (size_t i = 0; i < 6; ++i)
            takers.start(std::to_string(i), c.count);
        ASSERT_TRUE(takers.granted(c.together));
        ASSERT_TRUE(Takers::inLine(int(6 - c.together)));
        EXPECT_EQ(takers.order().size(), c.together);
        EXPECT_LE(ReadingBudget::unearnedHeldBytes(), qsizetype(MemoryBudgets::unearnedReadingBytes.get()));
        // One let go, the next in line takes its room.
        takers.letGo(takers.order().front());
        ASSERT_TRUE(takers.granted(c.together + 1));
        for (size_t i = 0; i < 6; ++i)
            takers.letGo(std::to_string(i));
        ASSERT_TRUE(takers.granted(6));
    }
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    EXPECT_EQ(ReadingBudget::unearnedHeldBytes(), 0);
}

// Each room has its line. Reads whose files do not earn them that wait for their own room hold
// back the unearned reads asked after them, never an honest read, which takes the budget's room
// they do not wait for (seven small hostile files asked before a photograph once held it until
// they had all settled). One that has its own room but waits for the budget's waits in that line
// with the honest reads, and none asked after it overtakes it there.
TEST(ReadingBudgetTest, AReadWhoseRoomHasSpaceNeverWaitsBehindOneWaitingForAnother)
{
    const qsizetype each = qsizetype(5790) * 5790 * 4;
    const ReadingBudget::Count unearned = ReadingBudget::countOf(each, 300 * 1024);
    const ReadingBudget::Count earned = ReadingBudget::countOf(each, each / 8);
    ASSERT_TRUE(unearned.unearned);
    ASSERT_FALSE(earned.unearned);
    {
        SCOPED_TRACE("unearned reads waiting for their room");
        Takers takers;
        takers.start("hostile 0", unearned);
        takers.start("hostile 1", unearned);
        ASSERT_TRUE(takers.granted(2));
        takers.start("hostile 2", unearned);
        ASSERT_TRUE(Takers::inLine(1));
        takers.start("hostile 3", unearned);
        ASSERT_TRUE(Takers::inLine(2));
        takers.start("photograph", earned);
        ASSERT_TRUE(takers.granted(3)) << "the photograph waits behind reads waiting for another room";
        EXPECT_EQ(takers.order().back(), "photograph");
        EXPECT_EQ(ReadingBudget::waitingCount(), 2);
        takers.letGo("hostile 0");
        ASSERT_TRUE(takers.granted(4));
        EXPECT_EQ(takers.order().back(), "hostile 2") << "unearned reads keep their order";
        takers.letGo("hostile 1");
        ASSERT_TRUE(takers.granted(5));
        EXPECT_EQ(takers.order().back(), "hostile 3");
        for (const char* name : { "hostile 2", "hostile 3", "photograph" })
            takers.letGo(name);
    }
    {
        SCOPED_TRACE("an unearned read waiting for the budget's room");
        const ScopedOverride reading(MemoryBudgets::readingBytes, 400 * kMiB);
        Takers takers;
        takers.start("holding", { 300 * kMiB, false });
        ASSERT_TRUE(takers.granted(1));
        takers.start("unearned", { 200 * kMiB, true });
        ASSERT_TRUE(Takers::inLine(1));
        takers.start("honest", { 50 * kMiB, false });
        ASSERT_TRUE(Takers::inLine(2)) << "it overtook the unearned read waiting for the same room";
        EXPECT_EQ(takers.order(), std::vector<std::string> { "holding" });
        // Granted together, once the budget has room for the first of them.
        takers.letGo("holding");
        ASSERT_TRUE(takers.granted(3));
        takers.letGo("unearned");
        takers.letGo("honest");
    }
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    EXPECT_EQ(ReadingBudget::unearnedHeldBytes(), 0);
}

// The reads beside the paints take their places in the reading budget's line when they are
// asked: a large read that waits for room is not overtaken by a smaller one asked after it that
// would fit once another read ends; it runs first, and the smaller one follows.
TEST(PictureMemoryTest, AReadThatWaitsIsNotOvertakenByOneAskedAfterIt)
{
    if (std::max(1, QThread::idealThreadCount() - 1) < 2)
        GTEST_SKIP() << "one thread reads beside the paints";
    // Whole reads of 1000 x 1000 take 4 MB, of 1500 x 1500 9 MB (no copy kept): two of the first
    // fill the budget, and the larger one waits until both have ended.
    const ScopedOverride reading(MemoryBudgets::readingBytes, 12 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    const ScopedOverride kept(MemoryBudgets::keptPixelsBytes, 1 << 20);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    const Picture first = heldPhotograph(1000, 1000, 500), second = heldPhotograph(1000, 1000, 501);
    const Picture large = heldPhotograph(1500, 1500, 502), after = heldPhotograph(1000, 1000, 503);
    Picture::forgetKeptPixels();
    {
        HoldingGate gate;
        PictureMemory::instance().ask(first, first.size());
        PictureMemory::instance().ask(second, second.size());
        ASSERT_TRUE(gate.cameIn(first.cacheKey()));
        ASSERT_TRUE(gate.cameIn(second.cacheKey()));
        PictureMemory::instance().ask(large, large.size());
        PictureMemory::instance().ask(after, after.size());
        // Room for the one asked after, not for the large one.
        gate.letGo(first.cacheKey());
        ASSERT_TRUE(QTest::qWaitFor([&] { return PictureMemory::instance().pendingCount() == 3; }, 60000));
        EXPECT_FALSE(gate.hasCome(after.cacheKey())) << "it overtook the large read that waits";
        gate.letGo(second.cacheKey());
        ASSERT_TRUE(gate.cameIn(large.cacheKey()));
        EXPECT_FALSE(gate.hasCome(after.cacheKey()));
        gate.letGo(large.cacheKey());
        ASSERT_TRUE(gate.cameIn(after.cacheKey()));
        gate.letGo(after.cacheKey());
        ASSERT_TRUE(waitForPictureReads());
    }
    for (const Picture& p : { first, second, large, after })
        EXPECT_EQ(p.toImage(p.size()).size(), p.size());
    EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}
