#include "httptask.h"
#include "testhttpserver.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr size_t chunkSize = 1024;
constexpr size_t chunkCount = 40;

// /slow sends its body in chunks, a little at a time, and counts the chunks it sent.
class HttpTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // /slow takes about a second; /long would take ten, so only a stopped transfer ends early.
        server.routes().Get(
            "/(slow|long)", [this](const httplib::Request& request, httplib::Response& response) {
                const size_t chunks = request.matches[1] == "slow" ? chunkCount : chunkCount * 10;
                response.set_content_provider(chunkSize * chunks, "application/octet-stream",
                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                        const std::string chunk(chunkSize, char('a' + (offset / chunkSize) % 26));
                        ++chunksSent;
                        return sink.write(chunk.data(), chunk.size());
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

    // The server stops producing well before the end of /long once the client has gone.
    void expectTransferStopped()
    {
        const int sent = chunksSent;
        QTest::qWait(300);
        EXPECT_EQ(chunksSent.load(), sent) << "the server is still sending";
        EXPECT_LT(sent, int(chunkCount * 5));
    }

    TestHttpServer server;
    std::atomic<int> chunksSent { 0 };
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
    ASSERT_FALSE(deliveringThreads.isEmpty());
    for (QThread* thread : deliveringThreads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_FALSE(progressWentBack);
    EXPECT_EQ(lastReceived, qint64(chunkSize * chunkCount));
    EXPECT_EQ(lastTotal, qint64(chunkSize * chunkCount));
}

TEST_F(HttpTaskTest, CancelStopsTheTransferAndDeliversNothingAfterwards)
{
    HttpTask task;
    QSignalSpy progress(&task, &HttpTask::progress);
    QSignalSpy finished(&task, &HttpTask::finished);
    ASSERT_TRUE(task.start(slowRequest("/long")));
    ASSERT_TRUE(progress.wait(5000));
    task.cancel();
    const qsizetype progressAtCancel = progress.count();

    QTest::qWait(1500); // longer than the transfer needs to notice
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(progress.count(), progressAtCancel);
    expectTransferStopped();
    EXPECT_FALSE(task.isRunning());

    // The task can be used again after a cancel.
    ASSERT_TRUE(task.start(slowRequest()));
    ASSERT_TRUE(finished.wait(15000));
}

TEST_F(HttpTaskTest, DestroyingARunningTaskIsSafe)
{
    {
        HttpTask task;
        QSignalSpy progress(&task, &HttpTask::progress);
        ASSERT_TRUE(task.start(slowRequest("/long")));
        ASSERT_TRUE(progress.wait(5000));
    }
    // Events posted by the worker for the destroyed task must not be delivered anywhere.
    QTest::qWait(1500);
    expectTransferStopped();
}

} // namespace
