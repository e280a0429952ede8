// The read of a chosen picture file at the program's end: stopped as the end begins, and joined,
// also a read that sees its stop only past the end's deadline: never left running while the
// program's static objects go.

#include "chosenfileread.h"
#include "programend.h"
#include "testinchild.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Set once the read held at its gate has been let go, past the end's deadline. Atomics, which
// nothing destroys.
std::atomic<bool> reading { false };
std::atomic<bool> letGo { false };

// Destroyed with the program's static objects, after the application object and the end's wait
// for the reads: says whether the read was let go and joined before then.
struct AtTheEnd {
    AtTheEnd() = default;
    AtTheEnd(const AtTheEnd&) = delete;
    AtTheEnd& operator=(const AtTheEnd&) = delete;
    ~AtTheEnd()
    {
        std::printf(letGo ? "joined by the end\n" : "left running\n");
        std::fflush(stdout);
    }
};

} // namespace

// Run only by the test below, in a process of its own: a chosen file's read held past the end's
// deadline, as a read that sees its stop late would be, then let go.
TEST(ChosenFileReadAtTheEnd, DISABLED_AProgramThatEndsWhileAReadSeesNoStop)
{
    static QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("chosen.jpg"));
    ASSERT_TRUE(writeFile(path, jpegOf(Qt::blue, 400, 300)));
    static AtTheEnd atTheEnd;
    static std::mutex lock;
    static std::condition_variable begun;
    ProgramEnd::whenBegun([] { begun.notify_all(); });
    ChosenFileRead::Request request;
    request.path = path;
    request.maxKb = 512;
    request.canvasSize = QSize(100, 100);
    request.gate = [](const QString&) {
        reading = true;
        reading.notify_all();
        std::unique_lock guard(lock);
        begun.wait(guard, [] { return ProgramEnd::begun(); });
        // Until its deadline has passed: nothing else is to end the wait.
        begun.wait_until(
            guard, ProgramEnd::deadline() + std::chrono::milliseconds(100), [] { return false; });
        letGo = true;
    };
    static const auto read = ChosenFileRead::start(request, [](const ChosenFileRead::Result&) { });
    ASSERT_TRUE(QTest::qWaitFor([] { return reading.load(); }, 30000));
    std::printf("reading\n");
    std::fflush(stdout);
}

TEST(ChosenFileReadAtTheEnd, AReadThatSeesItsStopLateIsJoinedNotLeftRunning)
{
    QProcess child;
    startTestInChild(child, QStringLiteral("ChosenFileReadAtTheEnd.DISABLED_AProgramThatEndsWhileAReadSeesNoStop"));
    ASSERT_TRUE(child.waitForStarted(30000));
    const QByteArray said = childSaid(child, "reading\n");
    ASSERT_TRUE(said.contains("reading\n")) << said.toStdString();
    const ChildEnd end = childEnded(child, said, 60000);
    ASSERT_TRUE(end.ended) << "the program's end waited for good";
    const QByteArray& output = end.output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("joined by the end\n")) << output.toStdString();
}
