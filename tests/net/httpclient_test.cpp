#include "httpclient.h"
#include "testhttpserver.h"
#include "workerthread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Routes shared by the tests below: /auth echoes the Authorization header it received.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& routes = server.routes();
        routes.Get("/auth", [this](const httplib::Request& request, httplib::Response& response) {
            ++authRequests;
            response.set_content(request.has_header("Authorization")
                    ? request.get_header_value("Authorization")
                    : std::string("none"),
                "text/plain");
        });
        routes.Get("/to-other-host", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/auth", "localhost"));
        });
        routes.Get("/to-same-host", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/auth"));
        });
        routes.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/hostname");
        });
        routes.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 201;
            response.set_header("X-Method", request.method);
            response.set_content(request.get_header_value("X-Probe") + "|" + request.body, "text/plain");
        });
        routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "text/plain");
        });
        server.start();
    }

    static HttpResponse get(const std::string& url, const QString& user = {}, const QString& password = {},
        bool followRedirects = false)
    {
        HttpRequest request;
        request.url = QString::fromStdString(url);
        request.user = user;
        request.password = password;
        request.followRedirects = followRedirects;
        request.connectTimeoutMs = 2000;
        request.totalTimeoutMs = 5000;
        return HttpClient::send(request);
    }

    std::atomic<int> authRequests { 0 };
    TestHttpServer server;
};

TEST_F(HttpClientTest, BasicCredentialsAreSentOnlyWithAUserName)
{
    struct Case {
        QString user, password;
        std::string expected;
    };
    const Case cases[] = {
        { "u", "", "Basic dTo=" }, // "u:" - an empty password is still sent with the user
        { "u", "p", "Basic dTpw" }, // "u:p"
        { "", "secret", "none" }, // a password alone sends no credentials
        { "", "", "none" },
        { QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "x", "Basic w6l0w6k6eA==" }, // UTF-8 user name
    };
    for (const Case& c : cases) {
        const HttpResponse response = get(server.url("/auth"), c.user, c.password);
        ASSERT_TRUE(response.answered()) << response.error.toStdString();
        EXPECT_EQ(response.body.toStdString(), c.expected) << "user '" << c.user.toStdString() << "'";
    }
}

TEST_F(HttpClientTest, ARedirectIsFollowedOnlyWhenTheCallerAsks)
{
    // By default the redirect itself is the answer, and its target hears nothing.
    HttpRequest byDefault;
    byDefault.url = QString::fromStdString(server.url("/to-same-host"));
    const HttpResponse kept = HttpClient::send(byDefault);
    ASSERT_TRUE(kept.answered()) << kept.error.toStdString();
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.header("Location").toStdString(), server.url("/auth"));
    EXPECT_EQ(kept.finalUrl.toStdString(), server.url("/to-same-host"));
    EXPECT_EQ(authRequests.load(), 0);

    const HttpResponse followed = get(server.url("/to-same-host"), {}, {}, true);
    ASSERT_TRUE(followed.answered()) << followed.error.toStdString();
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body.toStdString(), "none");
    EXPECT_EQ(followed.finalUrl.toStdString(), server.url("/auth"));
    EXPECT_EQ(authRequests.load(), 1);
}

TEST_F(HttpClientTest, CredentialsFollowARedirectOnlyToTheSameHost)
{
    const HttpResponse sameHost = get(server.url("/to-same-host"), "u", "p", true);
    ASSERT_TRUE(sameHost.answered()) << sameHost.error.toStdString();
    EXPECT_EQ(sameHost.body.toStdString(), "Basic dTpw");

    const HttpResponse otherHost = get(server.url("/to-other-host"), "u", "p", true);
    ASSERT_TRUE(otherHost.answered()) << otherHost.error.toStdString();
    EXPECT_EQ(otherHost.status, 200);
    EXPECT_EQ(otherHost.body.toStdString(), "none");
    EXPECT_TRUE(otherHost.finalUrl.contains("localhost")) << otherHost.finalUrl.toStdString();
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken)
{
    for (const char* url : { "file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url",
             "", "http://", "/relative/path" }) {
        HttpRequest request;
        request.url = QString::fromUtf8(url);
        const HttpResponse response = HttpClient::send(request);
        EXPECT_EQ(response.failure, HttpFailure::BadUrl) << url;
        EXPECT_FALSE(response.error.isEmpty()) << url;
        EXPECT_TRUE(response.body.isEmpty()) << url;
    }

    // A redirect to another scheme is refused too, and nothing of the target is read.
    const HttpResponse redirected = get(server.url("/to-file"), {}, {}, true);
    EXPECT_FALSE(redirected.answered());
    EXPECT_EQ(redirected.status, 0);
    EXPECT_TRUE(redirected.body.isEmpty());
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndKeepsTheAnswer)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QString::fromStdString(server.url("/echo"));
    request.headers.append({ QByteArrayLiteral("X-Probe"), QByteArrayLiteral("probe value") });
    request.body = "{\"a\":1}";
    const HttpResponse response = HttpClient::send(request);
    ASSERT_TRUE(response.answered()) << response.error.toStdString();
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body.toStdString(), "probe value|{\"a\":1}");
    EXPECT_EQ(response.header("x-method").toStdString(), "POST");

    const HttpResponse missing = get(server.url("/nowhere"));
    ASSERT_TRUE(missing.answered());
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HttpClientTest, AnswersLargerThanTheLimitFailAndFilesReceiveTheBody)
{
    HttpRequest request;
    request.url = QString::fromStdString(server.url("/big"));
    request.maxBodyBytes = 1000;
    const HttpResponse tooLarge = HttpClient::send(request);
    EXPECT_EQ(tooLarge.failure, HttpFailure::TooLarge);
    EXPECT_TRUE(tooLarge.body.isEmpty());

    QTemporaryDir folder;
    request.outputFile = folder.filePath("download.bin");
    const HttpResponse toFile = HttpClient::send(request); // the memory limit does not apply to files
    ASSERT_TRUE(toFile.answered()) << toFile.error.toStdString();
    EXPECT_TRUE(toFile.body.isEmpty());
    QFile file(request.outputFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x'));
}

TEST(HttpClientBounds, AServerThatNeverAnswersEndsAtTheTimeOut)
{
    SilentListener silent;
    HttpRequest request;
    request.url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
    request.connectTimeoutMs = 400;
    request.totalTimeoutMs = 600;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.failure, HttpFailure::Timeout);
    EXPECT_FALSE(response.error.isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(HttpClientBounds, AConnectTimeOutAloneStillBoundsTheTransfer)
{
    EXPECT_EQ(HttpClient::transferLimit.get(), 30000) << "the bound of the program itself";

    // The same bound, shortened so the test need not wait it out. The connection succeeds at
    // once, so only the overall limit can end this request; the connect time-out is shorter
    // still, so a request that ended at it would end too early.
    constexpr int limitMs = 700;
    {
        const ScopedOverride shortened(HttpClient::transferLimit, limitMs);
        ASSERT_EQ(HttpClient::transferLimit.get(), limitMs);
        SilentListener silent;
        HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
        request.connectTimeoutMs = 250;
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = HttpClient::send(request);
        EXPECT_EQ(response.failure, HttpFailure::Timeout);
        EXPECT_GE(clock.elapsed(), limitMs - 100);
        EXPECT_LT(clock.elapsed(), limitMs + 5000);
    }
    EXPECT_EQ(HttpClient::transferLimit.get(), 30000) << "restored after the scope";
}

// A server on loopback, written byte by byte, for what a library's server will not do: its
// thread serves the connections it accepts one after another as `serve` says, and goes with it.
class RawServer {
public:
    RawServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 4) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot open the raw server");
        port_ = ntohs(address.sin_port);
    }
    ~RawServer()
    {
        leave_ = true;
        leave_.notify_all();
        ::shutdown(listener_, SHUT_RDWR); // ends an accept still waiting
        if (thread_.joinable())
            thread_.join();
        for (const int connection : connections_)
            ::close(connection);
        ::close(listener_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void start(std::function<void(RawServer&)> serve)
    {
        thread_ = std::thread([this, serve = std::move(serve)] { serve(*this); });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/raw").arg(port_); }

    // For `serve`: the next connection, once its request is read whole (-1 once the server goes);
    // text sent on it, back once the client has it; a wait until the server goes.
    int nextRequest()
    {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return -1;
        connections_.push_back(connection);
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        return connection;
    }
    static void sendWhole(int connection, const std::string& text)
    {
        ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
        // Loopback hands the bytes over at once; none left unacknowledged means the client has them.
        int unacknowledged = 0;
        while (::ioctl(connection, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)
            std::this_thread::yield();
    }
    void waitUntilGone() { leave_.wait(false); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
    std::atomic<bool> leave_ { false };
    std::thread thread_;
};

std::string answerOf(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// A server that sends something on an idle kept connection, without closing it, has closed it or
// will (a 408 that announces its close, say): the next request goes out on a new connection
// rather than reading that as its answer.
TEST(HttpClientBounds, AKeptConnectionOnWhichTheServerSpokeIsNotUsedAgain)
{
    // Before the server, whose thread uses them until it goes.
    std::promise<void> spoke;
    std::atomic<bool> speak { false };
    RawServer server;
    server.start([&](RawServer& self) {
        const int first = self.nextRequest();
        RawServer::sendWhole(first, answerOf("first"));
        speak.wait(false);
        RawServer::sendWhole(
            first, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        spoke.set_value();
        if (const int second = self.nextRequest(); second >= 0)
            RawServer::sendWhole(second, answerOf("second"));
        self.waitUntilGone();
    });
    HttpRequest request;
    request.url = server.url();
    request.totalTimeoutMs = 10000;
    const HttpResponse first = HttpClient::send(request);
    EXPECT_EQ(first.status, 200) << first.error.toStdString();
    EXPECT_EQ(first.body, "first");

    speak = true;
    speak.notify_all();
    ASSERT_EQ(spoke.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const HttpResponse second = HttpClient::send(request);
    EXPECT_EQ(second.status, 200) << second.error.toStdString();
    EXPECT_EQ(second.body, "second");
}

// A cancel ends a transfer whose server has gone silent, whether it sent nothing or stopped in
// the middle of a body, within a tenth of a second. The cancel is set once the transfer waits
// (the server has read the request, or the client has reported the bytes it received), either as
// the program's workers do, or by setting a flag of its own.
TEST(HttpClientBounds, ACancelEndsATransferWhoseServerSaysNothingAtOnce)
{
    constexpr int kPartialBody = 1000;
    const std::string partial
        = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n"
        + std::string(kPartialBody, 'x');
    struct Case {
        const char* what;
        std::string answer;
        bool byWorker;
    };
    const Case cases[] = {
        { "silent after the request, a worker's cancel", "", true },
        { "silent after the request, a flag of its own", "", false },
        { "stopped mid-body, a worker's cancel", partial, true },
        { "stopped mid-body, a flag of its own", partial, false },
    };
    using Clock = std::chrono::steady_clock;
    // One transfer of the case, cancelled once it waits: how long after its cancel it ended.
    const auto cancelledTransferMs = [&](const Case& c) -> qint64 {
        // Takes one connection, reads its request, sends the case's answer and says nothing more.
        std::promise<void> answeredPromise;
        std::future<void> answered = answeredPromise.get_future();
        RawServer server;
        server.start([&](RawServer& self) {
            const int connection = self.nextRequest();
            if (connection >= 0 && !c.answer.empty())
                RawServer::sendWhole(connection, c.answer);
            answeredPromise.set_value();
            self.waitUntilGone();
        });
        std::promise<void> bodyReceived;
        std::atomic<bool> bodySeen { false };
        std::atomic<bool> ownFlag { false };
        HttpResponse response;
        Clock::time_point returned;

        WorkerThread worker;
        worker.start([&](const WorkerThread::CancelFlag& cancelled) {
            HttpRequest request;
            request.url = server.url();
            request.totalTimeoutMs = 20000;
            const HttpClient::Progress progress = [&](qint64 received, qint64) {
                if (received >= kPartialBody && !bodySeen.exchange(true))
                    bodyReceived.set_value();
            };
            response = HttpClient::send(request, progress, c.byWorker ? cancelled.get() : &ownFlag);
            returned = Clock::now();
        });
        EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (!c.answer.empty()) {
            EXPECT_EQ(
                bodyReceived.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }

        const Clock::time_point cancelledAt = Clock::now();
        if (c.byWorker)
            worker.cancel();
        else
            ownFlag = true;
        worker.join();
        const auto tookMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelledAt).count();
        EXPECT_EQ(response.failure, HttpFailure::Cancelled) << response.error.toStdString();
        EXPECT_EQ(response.error, QStringLiteral("The transfer was cancelled"));
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.body.isEmpty());
        return tookMs;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A worker's cancel wakes the transfer; a flag of its own is looked at every 25 ms. Left to
        // libcurl, the cancel waits for its next timer: 200 ms after the connection began (its
        // happy-eyeballs timer), then a second each. On the clock, so the best of three: a busy
        // machine may keep the woken thread waiting for a processor once.
        qint64 leastMs = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3 && leastMs >= 100; ++round)
            leastMs = std::min<qint64>(leastMs, cancelledTransferMs(c));
        EXPECT_LT(leastMs, 100) << "the transfer ended " << leastMs << " ms after its cancel, at the least";
    }
}

TEST(HttpClientBounds, NothingListeningIsAConnectFailure)
{
    HttpRequest request;
    request.url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
    const HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.failure, HttpFailure::Connect);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.isEmpty());
}

TEST(HttpClientUrls, DisplayUrlDropsCredentials)
{
    EXPECT_EQ(HttpClient::displayUrl("https://user:secret@cam.example/snap.jpg?x=1"),
        QStringLiteral("https://cam.example/snap.jpg?x=1"));
    EXPECT_EQ(HttpClient::displayUrl("http://cam.example:81/a"), QStringLiteral("http://cam.example:81/a"));
    EXPECT_FALSE(HttpClient::displayUrl("https://user:secret@cam.example/").contains("secret"));
}

} // namespace
