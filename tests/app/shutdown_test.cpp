#include "app.h"
#include "httptask.h"
#include "silenttransfer.h"
#include "testhttpserver.h"
#include "workerthread.h"

#include <QElapsedTimer>
#include <QTimer>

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
