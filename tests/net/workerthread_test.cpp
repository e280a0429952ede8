#include "httptask.h"
#include "silenttransfer.h"
#include "testhttpserver.h"
#include "workerthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// A job that runs until it is cancelled, checking its flag as a transfer does; it gives up
// after ten seconds, so that a worker nobody cancels fails the test instead of hanging it.
struct Job {
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> ended { false };

    WorkerThread::Job body()
    {
        return [this](const WorkerThread::CancelFlag& cancelled) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!cancelled->load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = cancelled->load();
            ended = true;
        };
    }
};

TEST(WorkerThread, DestroyingTheWorkerCancelsAndJoinsItsRun)
{
    const int threadsBefore = WorkerThread::liveCount();
    Job job;
    {
        WorkerThread worker;
        EXPECT_TRUE(worker.isCancelled()) << "nothing runs before the first start";
        worker.start(job.body());
        EXPECT_FALSE(worker.isCancelled());
        EXPECT_EQ(WorkerThread::liveCount(), threadsBefore + 1);
    }
    EXPECT_TRUE(job.ended);
    EXPECT_TRUE(job.sawCancel);
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
}

TEST(WorkerThread, StartingAgainEndsTheEarlierRunFirst)
{
    WorkerThread worker;
    Job first;
    Job second;
    std::atomic<bool> firstEndedBeforeSecond { false };
    worker.start(first.body());
    worker.start([&](const WorkerThread::CancelFlag& cancelled) {
        firstEndedBeforeSecond = first.ended.load();
        second.body()(cancelled);
    });
    EXPECT_TRUE(first.sawCancel);
    EXPECT_FALSE(worker.isCancelled()) << "the new run has a flag of its own";
    worker.cancel();
    worker.join();
    EXPECT_TRUE(firstEndedBeforeSecond);
    EXPECT_TRUE(second.sawCancel);
}

TEST(WorkerThread, CancelAndJoinAllEndsEveryRunningWorker)
{
    const int threadsBefore = WorkerThread::liveCount();
    Job jobs[3];
    WorkerThread workers[3];
    for (int i = 0; i < 3; ++i)
        workers[i].start(jobs[i].body());
    // One that has ended on its own but was never joined counts as well.
    WorkerThread finished;
    finished.start([](const WorkerThread::CancelFlag&) {});
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore + 4);

    QElapsedTimer clock;
    clock.start();
    WorkerThread::cancelAndJoinAll();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(jobs[i].ended);
        EXPECT_TRUE(jobs[i].sawCancel);
        EXPECT_TRUE(workers[i].isCancelled());
    }
    // The owners' own cancel and join afterwards do nothing more.
    workers[0].cancel();
    workers[0].join();
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
}

// The close of the run: a transfer to a server that never answers is cancelled and its worker
// joined; nothing reaches the task afterwards, and the task no longer counts as running.
TEST(WorkerThread, CancelAndJoinAllStopsARunningTransfer)
{
    const int threadsBefore = WorkerThread::liveCount();
    SilentTransfer transfer;
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(transfer.progress.wait(5000)) << "the transfer reports itself under way";

    QElapsedTimer clock;
    clock.start();
    WorkerThread::cancelAndJoinAll();
    EXPECT_LT(clock.elapsed(), 5000) << "far sooner than the transfer's own 20 s time-out";
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
    EXPECT_FALSE(transfer.task.isRunning());
    transfer.expectNothingDelivered();
}

} // namespace
