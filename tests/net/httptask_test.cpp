#include "httptask.h"
#include "silenttransfer.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr size_t chunkSize = 1024;
constexpr size_t chunkCount = 40;

// /slow sends its body in chunks, a little at a time, and counts the chunks it sent; /long
// would take ten times as long, so only a stopped transfer ends early. The server tells when it
// is done with an answer, whether it was sent whole or the client went away.
class HttpTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.routes().Get(
            "/(slow|long)", [this](const httplib::Request& request, httplib::Response& response) {
                const size_t chunks = request.matches[1] == "slow" ? chunkCount : chunkCount * 10;
                response.set_content_provider(
                    chunkSize * chunks, "application/octet-stream",
                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                        // The pace of a slow server, so that progress arrives in several steps.
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        const std::string chunk(chunkSize, char('a' + (offset / chunkSize) % 26));
                        ++chunksSent;
                        return sink.write(chunk.data(), chunk.size());
                    },
                    [this](bool) {
                        std::lock_guard guard(lock);
                        ++answersEnded;
                        ended.notify_all();
                    });
            });
        server.start();
    }

    HttpRequest slowRequest(const char* path = "/slow") const
    {
        HttpRequest request;
        request.url = QString::fromStdString(server.url(path));
        request.totalTimeoutMs = 20000;
        return request;
    }

    // Waits until part of the body has arrived, so that the server is inside its answer.
    static bool waitForBody(QSignalSpy& progress)
    {
        for (;;) {
            for (const QList<QVariant>& arguments : progress) {
                if (arguments.at(0).toLongLong() > 0)
                    return true;
            }
            if (!progress.wait(5000))
                return false;
        }
    }

    // Waits until the server is done with its first answer.
    bool waitForTheServerToEnd()
    {
        std::unique_lock guard(lock);
        return ended.wait_for(guard, std::chrono::seconds(10), [this] { return answersEnded > 0; });
    }

    // The server stopped well before the end of /long: the client had gone.
    void expectTransferStopped()
    {
        ASSERT_TRUE(waitForTheServerToEnd()) << "the server is still sending";
        EXPECT_LT(chunksSent.load(), int(chunkCount * 5));
    }

    TestHttpServer server;
    std::atomic<int> chunksSent { 0 };
    std::mutex lock;
    std::condition_variable ended;
    int answersEnded = 0;
};

TEST_F(HttpTaskTest, DeliversProgressAndTheResultOnTheOwningThread)
{
    HttpTask task;
    QList<QThread*> deliveringThreads;
    qint64 lastReceived = -1;
    qint64 lastTotal = 0;
    bool progressWentBack = false;
    QObject::connect(&task, &HttpTask::progress, [&](qint64 received, qint64 total) {
        deliveringThreads.append(QThread::currentThread());
        progressWentBack = progressWentBack || received < lastReceived;
        lastReceived = received;
        lastTotal = total;
    });
    QSignalSpy finished(&task, &HttpTask::finished);

    ASSERT_TRUE(task.start(slowRequest()));
    EXPECT_TRUE(task.isRunning());
    EXPECT_FALSE(task.start(slowRequest())) << "a running task takes no second request";
    ASSERT_TRUE(finished.wait(15000));

    const auto response = finished.at(0).at(0).value<HttpResponse>();
    EXPECT_TRUE(response.answered()) << response.error.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), qsizetype(chunkSize * chunkCount));
    EXPECT_FALSE(task.isRunning());
    ASSERT_GT(deliveringThreads.size(), 1) << "progress arrives in steps";
    for (QThread* thread : deliveringThreads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_FALSE(progressWentBack);
    EXPECT_EQ(lastReceived, qint64(chunkSize * chunkCount));
    EXPECT_EQ(lastTotal, qint64(chunkSize * chunkCount));
}

TEST_F(HttpTaskTest, CancelStopsTheTransferAndDeliversNothingAfterwards)
{
    const int threadsBefore = WorkerThread::liveCount();
    HttpTask task;
    QSignalSpy progress(&task, &HttpTask::progress);
    QSignalSpy finished(&task, &HttpTask::finished);
    ASSERT_TRUE(task.start(slowRequest("/long")));
    ASSERT_TRUE(waitForBody(progress));
    task.cancel();
    EXPECT_FALSE(task.isRunning());
    const qsizetype progressAtCancel = progress.count();

    // Once the worker has ended, whatever it posted before it noticed is in the queue: none of
    // it may be delivered.
    task.wait();
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(progress.count(), progressAtCancel);
    expectTransferStopped();
    EXPECT_FALSE(task.isRunning());

    // The task can be used again after a cancel.
    ASSERT_TRUE(task.start(slowRequest()));
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(finished.at(0).at(0).value<HttpResponse>().status, 200);
}

TEST_F(HttpTaskTest, DestroyingARunningTaskStopsAndJoinsItsWorker)
{
    const int threadsBefore = WorkerThread::liveCount();
    {
        HttpTask task;
        QSignalSpy progress(&task, &HttpTask::progress);
        ASSERT_TRUE(task.start(slowRequest("/long")));
        ASSERT_TRUE(waitForBody(progress));
        EXPECT_EQ(WorkerThread::liveCount(), threadsBefore + 1);
    }
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore) << "the worker ended with its task";
    // Events posted by the worker for the destroyed task must not be delivered anywhere.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    expectTransferStopped();
}

// A server that accepts and then says nothing gives the transfer no data to notice a cancel
// by: the cancel must still end it long before its time-out.
TEST(HttpTaskSilence, CancellingATransferThatReceivesNothingEndsItPromptly)
{
    SilentTransfer transfer;
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(transfer.progress.wait(5000)) << "the transfer reports itself under way";

    QElapsedTimer clock;
    clock.start();
    transfer.task.cancel();
    transfer.task.wait();
    EXPECT_LT(clock.elapsed(), 5000) << "far sooner than the transfer's own 20 s time-out";
    transfer.expectNothingDelivered();
}

} // namespace
