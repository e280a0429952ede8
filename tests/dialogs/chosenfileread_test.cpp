// The read of a chosen picture file at the program's end: stopped, and waited for a moment at
// most. A read that sees no stop (a decode past the last byte of its file, which asks the file for
// nothing more) does not hold the program's end.

#include "chosenfileread.h"
#include "testinchild.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>

#include <gtest/gtest.h>

// Run only by the test below, in a process of its own: a chosen file's read held, past any stop,
// until the process ends, then the program ends.
TEST(ChosenFileReadAtTheEnd, DISABLED_AProgramThatEndsWhileAReadSeesNoStop)
{
    static QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("chosen.jpg"));
    ASSERT_TRUE(writeFile(path, jpegOf(Qt::blue, 400, 300)));
    static std::atomic<bool> reading { false };
    ChosenFileRead::Request request;
    request.path = path;
    request.maxKb = 512;
    request.canvasSize = QSize(100, 100);
    // Holds the read for good, as a decode that sees no stop would, but for the process's end.
    request.gate = [](const QString&) {
        reading = true;
        reading.notify_all();
        for (;;)
            reading.wait(true);
    };
    static const auto read = ChosenFileRead::start(request, [](const ChosenFileRead::Result&) { });
    ASSERT_TRUE(QTest::qWaitFor([] { return reading.load(); }, 30000));
    std::printf("reading\n");
    std::fflush(stdout);
}

TEST(ChosenFileReadAtTheEnd, TheProgramEndsAMomentAfterItsReadsAreStopped)
{
    QProcess child;
    startTestInChild(child, QStringLiteral("ChosenFileReadAtTheEnd.DISABLED_AProgramThatEndsWhileAReadSeesNoStop"));
    ASSERT_TRUE(child.waitForStarted(30000));
    const QByteArray said = childSaid(child, "reading\n");
    ASSERT_TRUE(said.contains("reading\n")) << said.toStdString();
    // Were its read waited for, the program would never end.
    const bool ended = child.waitForFinished(60000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "the program's end waited for a read that sees no stop";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << (said + child.readAllStandardOutput()).toStdString();
}
