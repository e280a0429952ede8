// A picture file read beside the window's thread: it waits for its share of the reading budget
// there, never on the window's thread; what it gives is told on the application's thread; a read
// let go tells nothing.

#include "budgetholder.h"
#include "memorybudgets.h"
#include "picturefileread.h"
#include "readingbudget.h"
#include "readingthreads.h"
#include "threadprocessortime.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Waits, handling events, until no read is under way and what they gave is told.
bool readsSettled()
{
    const bool settled = QTest::qWaitFor([] { return PictureFileRead::underWay() == 0; }, 60000);
    QCoreApplication::processEvents();
    return settled;
}

} // namespace

TEST(PictureFileReadTest, ReadsBesideTheWindowAndTellsOnItsThread)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    const QByteArray png = encodedImage(detailed(1000, 600, 1), "PNG");
    std::optional<QImage> told;
    bool onTheApplicationsThread = false;
    {
        BudgetHolder holder;
        const PictureFileRead read(png, 0, [&](const QImage& pixels) {
            told = pixels;
            onTheApplicationsThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        // It waits for room beside this thread, which handles events meanwhile.
        QTest::qWait(50);
        EXPECT_FALSE(told.has_value()) << "read with no room in the budget";
        EXPECT_TRUE(read.pending());
        holder.letGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 60000));
        EXPECT_FALSE(read.pending());
    }
    EXPECT_EQ(told->size(), QSize(1000, 600));
    EXPECT_TRUE(onTheApplicationsThread);
    EXPECT_TRUE(readsSettled());

    // No side longer than asked.
    told.reset();
    const PictureFileRead smaller(png, 250, [&](const QImage& pixels) { told = pixels; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 60000));
    EXPECT_EQ(told->size(), QSize(250, 150));
}

// Each read is read at the size it was asked, however soon its thread runs: here each read's thread
// has read it before its constructor goes on, as a busy machine may order them.
TEST(PictureFileReadTest, AReadWhoseThreadRunsBeforeItsConstructorEndsReadsAtTheSizeAsked)
{
    struct Case {
        const char* what;
        int maxSide;
        QSize shown;
        QSize expected;
    };
    const Case cases[] = {
        { "its own size", 0, QSize(), QSize(1000, 600) },
        { "no side longer than 250", 250, QSize(), QSize(250, 150) },
        { "no side longer than 600", 600, QSize(), QSize(600, 360) },
        { "for a place of 400 x 400", 0, QSize(400, 400), QSize(400, 400) },
    };
    ASSERT_TRUE(readsSettled());
    const ScopedOverride<void (*)()> handedOver(PictureFileRead::handedOver, [] {
        QDeadlineTimer deadline(60000);
        while (PictureFileRead::underWay() > 0 && !deadline.hasExpired())
            std::this_thread::yield();
    });
    const QByteArray png = encodedImage(detailed(1000, 600, 4), "PNG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QImage> told;
        const auto tell = [&](const QImage& pixels) { told = pixels; };
        const PictureFileRead read
            = c.shown.isEmpty() ? PictureFileRead(png, c.maxSide, tell) : PictureFileRead(png, c.shown, tell);
        EXPECT_EQ(PictureFileRead::underWay(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 60000));
        EXPECT_EQ(told->size(), c.expected);
    }
}

// Read for a place that stretches it over a number of pixels: it comes no wider and no taller than
// that place, and no smaller on either side than the place or its own size, whatever its shape.
TEST(PictureFileReadTest, APictureReadForWhereItIsShownIsNoLargerThanThatPlace)
{
    struct Case {
        const char* what;
        QSize own;
        QSize expected;
    };
    const QSize shown(800, 610);
    const Case cases[] = {
        { "a photograph's shape, larger", QSize(4000, 3000), QSize(800, 610) },
        { "wider than the place", QSize(4000, 1000), QSize(800, 610) },
        { "taller than the place", QSize(900, 5000), QSize(800, 610) },
        { "larger on one side only", QSize(1000, 600), QSize(800, 600) },
        { "a column of one pixel", QSize(1, 100000), QSize(1, 610) },
        { "smaller than the place", QSize(300, 200), QSize(300, 200) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(c.own, QImage::Format_RGB32);
        picture.fill(QColor(30, 160, 90));
        std::optional<QImage> told;
        const PictureFileRead read(
            encodedImage(picture, "PNG"), shown, [&](const QImage& pixels) { told = pixels; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 60000));
        EXPECT_EQ(told->size(), c.expected);
        if (!told->isNull()) {
            EXPECT_EQ(told->pixelColor(told->width() / 2, told->height() / 2), QColor(30, 160, 90));
        }
    }
    EXPECT_TRUE(readsSettled());
}

TEST(PictureFileReadTest, WhatGivesNoPictureIsToldAsNone)
{
    struct Case {
        const char* what;
        QByteArray file;
        // A read past its processor bound: the least bound, so that it passes it whatever the
        // build and the machine's load.
        bool pastItsBound = false;
    };
    const Case cases[] = {
        { "not a picture", QByteArray("<html>Not found</html>") },
        { "a PNG whose pixels are damaged", damagedPng() },
        { "a PNG cut after its header", cutPng() },
        { "a GIF on a screen of 12000 x 12000", gifOnScreen({ 1, 1 }, { 12000, 12000 }) },
        { "a progressive JPEG claiming 16000 x 16000", claimingProgressiveJpeg(16000, 16000, 1) },
        { "a JPEG of 4000 x 4000 of 20,000 scans past its bound", progressiveJpeg(4000, 4000, 20000), true },
        { "a bitmap of 2,280 bytes of runs claiming 851,968 x 200, RLE8",
            rleBitmapOfFewBytes(QSize(851968, 200), 8, 2280) },
        { "a bitmap of 2,280 bytes of runs claiming 851,968 x 200, RLE4",
            rleBitmapOfFewBytes(QSize(851968, 200), 4, 2280) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedOverride bound(
            PictureDecoder::processorBoundMs, c.pastItsBound ? 1 : PictureDecoder::processorBoundMs.get());
        // Read whole, and for a place of the update window's size, as that window reads its picture.
        for (const QSize& shown : { QSize(), QSize(800, 610) }) {
            SCOPED_TRACE(shown.isEmpty() ? "whole" : "for a place");
            std::optional<QImage> told;
            const auto tell = [&](const QImage& pixels) { told = pixels; };
            const PictureFileRead read
                = shown.isEmpty() ? PictureFileRead(c.file, 0, tell) : PictureFileRead(c.file, shown, tell);
            ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 60000));
            EXPECT_TRUE(told->isNull());
        }
    }
    EXPECT_TRUE(readsSettled());
}

TEST(PictureFileReadTest, AReadLetGoTellsNothing)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    bool told = false;
    {
        BudgetHolder holder;
        {
            const PictureFileRead read(
                encodedImage(detailed(400, 300, 2), "PNG"), 0, [&](const QImage&) { told = true; });
            QTest::qWait(10);
        }
        // Let go while it waited for room: its stop ends the wait.
        EXPECT_TRUE(QTest::qWaitFor([] { return PictureFileRead::underWay() == 0; }, 60000))
            << "a read let go went on waiting for room";
    }
    // Let go once read, before it was told: no event is handled meanwhile.
    {
        const PictureFileRead read(
            encodedImage(detailed(400, 300, 3), "PNG"), 0, [&](const QImage&) { told = true; });
        QDeadlineTimer deadline(60000);
        while (PictureFileRead::underWay() > 0 && !deadline.hasExpired())
            std::this_thread::yield();
        ASSERT_EQ(PictureFileRead::underWay(), 0);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(told);
}

// Reads of windows that wait long for room in the reading budget (or run long), as many as run at
// once, keep no read asked after them waiting whose own room has space: a small picture asked
// after them is read and told while they all still wait, with as many threads as the machine
// gives and with the one a machine of two cores gives.
TEST(PictureFileReadTest, ReadsThatWaitLongKeepNoNewReadWaiting)
{
    // Large reads (a 1000 x 600 picture read whole) take the budget's room, which a holder fills;
    // a small picture's read takes the small reads' room.
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 1 << 20);
    const QByteArray large = encodedImage(detailed(1000, 600, 4), "PNG");
    const QByteArray photograph = encodedImage(detailed(60, 40, 5), "PNG");
    const struct {
        const char* what;
        int threads;
    } cases[] = {
        { "as many threads as the machine gives", 0 },
        { "one thread, as a machine of two cores gives", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedOverride<int>> machine;
        if (c.threads > 0)
            machine.emplace(ReadingThreads::machineCountOverride, c.threads);
        const int filling = ReadingThreads::machineCount();
        int told = 0;
        std::vector<std::unique_ptr<PictureFileRead>> waiting;
        {
            BudgetHolder holder;
            for (int i = 0; i < filling; ++i)
                waiting.push_back(std::make_unique<PictureFileRead>(large, 0, [&told](const QImage&) { ++told; }));
            std::optional<QImage> shown;
            const PictureFileRead asked(photograph, 0, [&shown](const QImage& pixels) { shown = pixels; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 60000)) << "waits behind the large reads";
            EXPECT_EQ(shown->size(), QSize(60, 40));
            EXPECT_EQ(told, 0) << "the large reads still wait for room";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return told == filling; }, 60000)) << "the large reads end once there is room";
        EXPECT_TRUE(readsSettled());
    }
}

// The walk of a chosen file's headers that finds its size, before it is read, looks at the read's
// stop as every step after it does: over 50 MB of restart markers before its frame, a read whose
// stop is requested walks a few steps, not the whole file, and gives no picture.
TEST(PictureFileReadTest, AStopIsSeenInTheWalkThatFindsAFilesSize)
{
    const QByteArray small = jpegWritten(detailed(8, 8, 3), false, 90);
    const QByteArray restarts
        = jpegWithScanTail(QByteArray("\xFF\xD9", 2), ScanTail::RestartMarkers, 50'000'000).chopped(2);
    const QByteArray file = small.left(2) + restarts + small.mid(2);
    // Processor time of this thread, the least of three: what the work itself takes.
    const auto leastMs = [](const auto& work) {
        double least = 1e12;
        for (int i = 0; i < 3; ++i) {
            const double start = threadProcessorMs();
            work();
            least = std::min(least, threadProcessorMs() - start);
        }
        return least;
    };
    const double walkMs = leastMs([&] { EXPECT_EQ(PictureDecoder::examine(file).size, QSize(8, 8)); });
    PictureDecoder::Stop stop;
    stop.request();
    const double stoppedMs
        = leastMs([&] { EXPECT_TRUE(PictureFileRead::readForShown(file, QSize(8, 8), stop).isNull()); });
    EXPECT_LT(stoppedMs, walkMs / 4) << stoppedMs << " ms stopped, " << walkMs << " ms for the whole walk";
}
