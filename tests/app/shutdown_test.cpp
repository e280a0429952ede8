#include "app.h"
#include "budgetholder.h"
#include "chosenfileread.h"
#include "httptask.h"
#include "livefetcher.h"
#include "memorybudgets.h"
#include "picturefileread.h"
#include "picturememory.h"
#include "qvapi.h"
#include "silenttransfer.h"
#include "testhttpserver.h"
#include "testinchild.h"
#include "workerthread.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// The user quits while a transfer runs (a download of the updater, say) against a server that
// accepts and never answers: the close cancels the transfer and joins its worker before it
// completes, nothing reaches the task afterwards, and the quit does not wait for the time-out.
TEST(AppShutdown, QuittingCancelsAndJoinsARunningTransfer)
{
    App& app = *App::instance();
    const int threadsBefore = WorkerThread::liveCount();
    SilentTransfer transfer;
    HttpTask& task = transfer.task;

    // Quit from inside the event loop, as the menu does, once the transfer reports itself under way.
    bool runningAtQuit = false;
    QObject::connect(&task, &HttpTask::progress, &task, [&] {
        if (runningAtQuit)
            return;
        runningAtQuit = task.isRunning() && WorkerThread::liveCount() == threadsBefore + 1;
        app.Quit();
    });
    constexpr int stillRunning = 77;
    QTimer::singleShot(10000, &task, [] { QCoreApplication::exit(stillRunning); });
    ASSERT_TRUE(transfer.start());

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(app.exec(), 0);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(runningAtQuit);
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore) << "the worker was joined by the close";
    EXPECT_FALSE(task.isRunning());

    transfer.expectNothingDelivered();
}

} // namespace

namespace {

// The reads under way at the end, held by its own test below: their pictures, and whether the
// fetched one's read has returned.
std::atomic<bool> fetchedReadReturned { false };

// Destroyed with the program's static objects, after the application object and the end's waits
// for the reads: says what is left running then.
struct LeftAtTheEnd {
    LeftAtTheEnd() = default;
    LeftAtTheEnd(const LeftAtTheEnd&) = delete;
    LeftAtTheEnd& operator=(const LeftAtTheEnd&) = delete;
    ~LeftAtTheEnd()
    {
        std::printf("left: %d window reads, %d dialog reads, %d workers, fetched read %s\n",
            PictureFileRead::underWay(), ChosenFileRead::underWay(), WorkerThread::liveCount(),
            fetchedReadReturned ? "returned" : "under way");
        std::fflush(stdout);
    }
};

QByteArray pngOf(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Run only by the test below, in a process of its own: the update window's read of its picture,
// a dialog's read of a chosen file and a read of a fetched picture are under way, all waiting for
// room in a reading budget that the test holds to the process's end (so that only their stops end
// them), and the user quits.
TEST(AppEnd, DISABLED_TheUserQuitsWhileReadsAreUnderWay)
{
    static LeftAtTheEnd left;
    static const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    static const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    // Let go with the program's static objects, after the end.
    static BudgetHolder holder;
    static QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray png = pngOf(1000, 700);

    const PictureFileRead windowsRead(png, QSize(800, 610), [](const QImage&) {});

    const QString path = folder.filePath(QStringLiteral("chosen.png"));
    QFile chosen(path);
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly) && chosen.write(png) == png.size());
    chosen.close();
    ChosenFileRead::Request request;
    request.path = path;
    request.maxKb = 4096;
    request.canvasSize = QSize(100, 100);
    const auto dialogsRead = ChosenFileRead::start(request, [](const ChosenFileRead::Result&) {});

    LiveFetcher fetcher;
    const auto record = std::make_shared<int>(0);
    std::atomic<bool> fetching { false };
    ASSERT_TRUE(fetcher.request(record, [&fetching, png]() -> LiveFetcher::Delivery {
        fetching = true;
        QVApi::ReadHTTPPicture(png);
        fetchedReadReturned = true;
        return nullptr;
    }));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fetching.load() && PictureFileRead::underWay() == 1 && ChosenFileRead::underWay() == 1;
        },
        30000));
    std::printf("quitting\n");
    std::fflush(stdout);
    QElapsedTimer ending;
    QObject context;
    QObject::connect(
        App::instance(), &QCoreApplication::aboutToQuit, &context, [&ending] { ending.start(); });
    QTimer::singleShot(0, App::instance(), [] { App::instance()->Quit(); });
    EXPECT_EQ(App::instance()->exec(), 0);
    std::printf("quit took %lld ms\n", static_cast<long long>(ending.elapsed()));
    std::fflush(stdout);
}

// The program's end stops every read at once, the fetched picture's too, and waits for them
// together: it ends within its deadline however long the reads would have waited, and leaves no
// read running (none detached) once the application object has gone.
TEST(AppEnd, EveryReadUnderWayIsStoppedAndJoined)
{
    QProcess child;
    startTestInChild(child, QStringLiteral("AppEnd.DISABLED_TheUserQuitsWhileReadsAreUnderWay"));
    ASSERT_TRUE(child.waitForStarted(30000));
    const QByteArray said = childSaid(child, "quitting\n");
    ASSERT_TRUE(said.contains("quitting\n")) << said.toStdString();
    QElapsedTimer ending;
    ending.start();
    // Unstopped, the fetched picture's read would wait for room for good, and so would the end.
    const ChildEnd end = childEnded(child, said, 20000);
    const qint64 endedMs = ending.elapsed();
    const QByteArray& output = end.output;
    ASSERT_TRUE(end.ended) << "the end waited for a read that was not stopped\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("left: 0 window reads, 0 dialog reads, 0 workers, fetched read returned"))
        << output.toStdString();
    // The end's deadline, with room for a busy machine and the process's own going.
    RecordProperty("endedMs", int(endedMs));
    EXPECT_LT(endedMs, 3 * 500) << output.toStdString();
}

namespace {

// The memory given back at the end, held by its own test below: whether its walk has begun, and
// whether it has returned.
std::atomic<bool> givingBack { false };
std::atomic<bool> gaveBack { false };

// A walk of the heaps that takes a while: a process that does not wait for it ends before it
// returns.
void slowGiveBack()
{
    givingBack = true;
    QThread::msleep(300);
    gaveBack = true;
}

// Destroyed with the program's static objects, after the application object and the end's waits.
struct GiveBackLeft {
    GiveBackLeft() = default;
    GiveBackLeft(const GiveBackLeft&) = delete;
    GiveBackLeft& operator=(const GiveBackLeft&) = delete;
    ~GiveBackLeft()
    {
        std::printf("give-back %s\n", gaveBack ? "returned" : "under way");
        std::fflush(stdout);
    }
};

} // namespace

// Run only by the test below, in a process of its own: the pictures of a project have gone, their
// memory is being given back to the system, and the user quits.
TEST(AppEnd, DISABLED_TheUserQuitsWhileMemoryIsGivenBack)
{
    static GiveBackLeft left;
    static const ScopedOverride slow(PictureMemory::giveBackWork, &slowGiveBack);
    PictureMemory::instance().giveBackSoon();
    ASSERT_TRUE(QTest::qWaitFor([] { return givingBack.load(); }, 30000));
    std::printf("quitting\n");
    std::fflush(stdout);
    QTimer::singleShot(0, App::instance(), [] { App::instance()->Quit(); });
    EXPECT_EQ(App::instance()->exec(), 0);
}

// The thread that gives freed memory back is waited for by the end, as the reads are: none of the
// program's threads is left running while its static objects go.
TEST(AppEnd, TheMemoryGivenBackIsWaitedFor)
{
    QProcess child;
    startTestInChild(child, QStringLiteral("AppEnd.DISABLED_TheUserQuitsWhileMemoryIsGivenBack"));
    ASSERT_TRUE(child.waitForStarted(30000));
    const QByteArray said = childSaid(child, "quitting\n");
    ASSERT_TRUE(said.contains("quitting\n")) << said.toStdString();
    const ChildEnd end = childEnded(child, said, 20000);
    const QByteArray& output = end.output;
    ASSERT_TRUE(end.ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("give-back returned\n")) << output.toStdString();
}
