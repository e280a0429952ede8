// Injected failures: error numbers, HTTP statuses, dropped connections, delays and canned answers.

#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using standin::Failure;
using standin::RawRequest;
using standin::RawResponse;
using standin::StandinServer;

namespace {

// Makes the server fail on purpose and checks what a client then sees. The parametrised suite runs
// each kind of failure with and without TLS, against an action and a GET path, and counts handler
// calls to tell whether the operation ran. Other tests cover which requests a failure touches,
// canned answers, and the raw bytes on a dropped connection. Failures and canned answers are set
// on a running server under an action name or path, and last until they are replaced by an empty
// one or cleared.
constexpr int kNoErrorMember = -1;

// One failure and what must follow from it. When no answer arrives, status is 0 and error is
// kNoErrorMember.
struct FailureCase {
    const char* name;
    Failure failure;
    bool answered; // an HTTP answer arrives at all
    int status; // its status
    int error; // its "error" member, or kNoErrorMember
    bool handlerRuns;
};

// A Failure lists the error number, HTTP status, drop flag and delay in milliseconds; zero or
// false leaves that part out. A delay comes before whatever else is set, and a status wins over an
// error number: { 4242, 502, false, 0 } gives a 502 without an error member.
const FailureCase kFailureCases[] = {
    { "ErrorNumber", { 4242, 0, false, 0 }, true, 200, 4242, false },
    { "HttpStatus", { 0, 503, false, 0 }, true, 503, kNoErrorMember, false },
    { "Drop", { 0, 0, true, 0 }, false, 0, kNoErrorMember, false },
    { "DelayOnly", { 0, 0, false, 60 }, true, 200, 0, true },
    { "DelayThenErrorNumber", { 4242, 0, false, 60 }, true, 200, 4242, false },
    { "DelayThenDrop", { 0, 0, true, 60 }, false, 0, kNoErrorMember, false },
    { "StatusBeforeErrorNumber", { 4242, 502, false, 0 }, true, 502, kNoErrorMember, false },
};

// Selects between the two kinds of key a failure can be set under.
enum class Target { Action, GetPath };

using FailureParam = std::tuple<bool /*tls*/, Target, FailureCase>;

// Puts a counting handler behind both an action and a GET path, so that one test body serves
// either target.
class FailureTest : public ::testing::TestWithParam<FailureParam> {
protected:
    void SetUp() override
    {
        StandinServer::Options options;
        options.tls = std::get<0>(GetParam());
        server = std::make_unique<StandinServer>(options);
        // Registered before start. The action returns an empty object, and the server itself adds
        // the error number 0 that the test later reads.
        server->registerAction(QStringLiteral("CountCalls"), [this](const QJsonObject&) {
            ++calls;
            return QJsonObject {};
        });
        server->registerGet(QStringLiteral("/v1/current.json"), [this](const RawRequest&) {
            ++calls;
            // A GET answer brings its own error member, so both targets can be checked alike after
            // the failure is cleared.
            return RawResponse { 200, QStringLiteral("application/json"), R"({"error":0})", {} };
        });
        ASSERT_TRUE(server->start());
        client = std::make_unique<TestClient>(*server);
    }

    // Must name the same target as send(), or the failure would be set for a request that is not
    // made.
    QString key() const
    {
        return std::get<1>(GetParam()) == Target::Action ? QStringLiteral("CountCalls")
                                                         : QStringLiteral("/v1/current.json");
    }

    TestClient::Reply send()
    {
        return std::get<1>(GetParam()) == Target::Action ? client->call(QStringLiteral("CountCalls"))
                                                         : client->get("/v1/current.json");
    }

    // Atomic, because the handlers run on the server's side while the test reads the count.
    // Declared before the server, it is destroyed after it, so a handler still running cannot
    // reach a dead counter.
    std::atomic<int> calls { 0 };
    std::unique_ptr<StandinServer> server;
    std::unique_ptr<TestClient> client;
};

// Sends one request with the failure set and one after clearing it. The second shows that the
// server has gone back to the registered operation.
TEST_P(FailureTest, FailureReplacesTheAnswerUntilCleared)
{
    const FailureCase& c = std::get<2>(GetParam());
    server->setFailure(key(), c.failure);

    // The steady clock is not moved by changes to the system time.
    const auto begin = std::chrono::steady_clock::now();
    const TestClient::Reply reply = send();
    const auto elapsedMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
              .count();

    EXPECT_EQ(reply.answered(), c.answered) << httplib::to_string(reply.error);
    if (c.answered) {
        EXPECT_EQ(reply.status, c.status);
        // An HTTP status failure must not bring an error number along, so there the member has to
        // be absent.
        if (c.error != kNoErrorMember) {
            EXPECT_EQ(reply.json().value(QLatin1String("error")).toInt(-1), c.error) << reply.body;
        } else {
            EXPECT_FALSE(reply.json().contains(QLatin1String("error"))) << reply.body;
        }
    } else {
        EXPECT_NE(reply.error, httplib::Error::Success);
        EXPECT_EQ(reply.status, 0);
    }
    // Only a delay by itself still lets the operation run; an error number, a status or a drop
    // takes its place.
    EXPECT_EQ(calls.load(), c.handlerRuns ? 1 : 0);
    // The lower bound proves the delay was kept, and the upper one leaves 3 seconds for a slow
    // machine. A delay of 60 must take at least 60 and less than 3060 ms.
    EXPECT_GE(elapsedMs, c.failure.delayMs);
    EXPECT_LT(elapsedMs, c.failure.delayMs + 3000);
    EXPECT_EQ(server->requests().size(), 1) << "a failed request is still logged";

    server->clearFailures();
    const TestClient::Reply after = send();
    ASSERT_TRUE(after.answered()) << httplib::to_string(after.error);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.json().value(QLatin1String("error")).toInt(-1), 0);
}

// Builds names such as "TlsActionErrorNumber". Googletest needs them unique and made of letters,
// digits and underscores, so the names in the table must keep to that.
std::string failureParamName(const ::testing::TestParamInfo<FailureParam>& info)
{
    return std::string(std::get<0>(info.param) ? "Tls" : "Plain")
        + (std::get<1>(info.param) == Target::Action ? "Action" : "Get") + std::get<2>(info.param).name;
}

// Gives 2 transports x 2 targets x 7 failures = 28 tests.
INSTANTIATE_TEST_SUITE_P(Kinds, FailureTest,
    ::testing::Combine(::testing::Bool(), ::testing::Values(Target::Action, Target::GetPath),
        ::testing::ValuesIn(kFailureCases)),
    failureParamName);

TEST(FailureScopeTest, FailureHitsOnlyItsKeyAndAnEmptyFailureRemovesIt)
{
    StandinServer server;
    server.registerAction(QStringLiteral("Other"), [](const QJsonObject&) { return QJsonObject {}; });
    ASSERT_TRUE(server.start());
    TestClient client(server);

    server.setFailure(QStringLiteral("Other"), Failure { 4242, 0, false, 0 });
    // API calls are posted to "/" as well, yet this failure must leave them alone, as the GetPing
    // below shows.
    server.setFailure(QStringLiteral("/"), Failure { 0, 500, false, 0 }); // a GET path, not the API
    EXPECT_EQ(client.call(QStringLiteral("GetPing")).json().value(QLatin1String("error")).toInt(-1), 0);
    EXPECT_EQ(client.call(QStringLiteral("Other")).json().value(QLatin1String("error")).toInt(-1), 4242);

    // A Failure with no part set removes the entry, without touching failures under other keys.
    server.setFailure(QStringLiteral("Other"), Failure {});
    EXPECT_EQ(client.call(QStringLiteral("Other")).json().value(QLatin1String("error")).toInt(-1), 0);
}

// A refusal whose "error" is a text, and a 200 answer that is no JSON: what a server in trouble
// may answer, which the program must tell from a status and from each other.
TEST(FailureScopeTest, ACannedAnswerTakesThePlaceOfTheOperationUntilCleared)
{
    StandinServer server;
    std::atomic<int> calls { 0 };
    server.registerAction(QStringLiteral("CountCalls"), [&calls](const QJsonObject&) {
        ++calls;
        return QJsonObject {};
    });
    ASSERT_TRUE(server.start());
    TestClient client(server);

    server.setCannedAnswer(QStringLiteral("CountCalls"), R"({"error":"404"})");
    const TestClient::Reply refused = client.call(QStringLiteral("CountCalls"));
    EXPECT_EQ(refused.status, 200);
    // The whole object is compared, so the server may not add an error number of its own. The text
    // "404" also differs from the number 404.
    EXPECT_EQ(refused.json(), (QJsonObject { { "error", "404" } })) << refused.body;
    EXPECT_EQ(client.call(QStringLiteral("GetPing")).json().value(QLatin1String("error")).toInt(-1), 0);

    server.setCannedAnswer(QStringLiteral("CountCalls"), "<html>busy</html>");
    const TestClient::Reply unreadable = client.call(QStringLiteral("CountCalls"));
    EXPECT_EQ(unreadable.status, 200);
    EXPECT_EQ(unreadable.body, "<html>busy</html>");
    EXPECT_EQ(calls.load(), 0);
    // Two calls of CountCalls and one of GetPing.
    EXPECT_EQ(server.requests().size(), 3) << "a canned answer's request is still logged";

    server.clearFailures();
    EXPECT_EQ(client.call(QStringLiteral("CountCalls")).json().value(QLatin1String("error")).toInt(-1), 0);
    server.setCannedAnswer(QStringLiteral("CountCalls"), R"({"error":"404"})");
    // Empty bytes take the canned answer away, rather than making the server send an empty body.
    server.setCannedAnswer(QStringLiteral("CountCalls"), {});
    EXPECT_EQ(client.call(QStringLiteral("CountCalls")).json().value(QLatin1String("error")).toInt(-1), 0);
    // The handler ran once after clearFailures() and once after the canned answer was emptied.
    EXPECT_EQ(calls.load(), 2);
}

// Sends `request` on a fresh connection and returns every byte of the answer (decrypted for
// TLS) until the server closes or resets the connection; "timed out" if it does neither.
std::string exchange(int port, bool tls, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "no socket";
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A silent server makes the read fail with EAGAIN after 3 seconds. This covers TLS too, since
    // OpenSSL reads from the same descriptor.
    const timeval timeout { 3, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }

    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    if (tls) {
        context = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        // A new client context does not verify the certificate by default; only the bytes of the
        // answer matter here.
        if (SSL_connect(ssl) != 1) {
            SSL_free(ssl);
            SSL_CTX_free(context);
            ::close(fd);
            return "no handshake";
        }
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    } else {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }

    std::string received;
    char buffer[1024];
    for (;;) {
        // An orderly close returns 0 without setting errno, so a value left from an earlier call
        // could be taken for a timeout.
        errno = 0;
        const int n = tls ? SSL_read(ssl, buffer, sizeof buffer)
                          : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
        // Zero means the peer closed, and a negative value a reset or a timeout. Bytes received
        // before that are kept.
        if (n <= 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                received += "timed out";
            }
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    if (ssl) {
        // SSL_set_fd leaves the descriptor to the caller, so freeing the SSL object does not close
        // the socket.
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    ::close(fd);
    return received;
}

TEST(DropTest, ConnectionEndsBeforeAnyByteOfTheAnswer)
{
    const std::string body
        = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toStdString() + R"("})";
    // "Connection: close" has the server end the connection after its answer, which is what
    // exchange() waits for. The length is taken from the body, since too large a value would leave
    // the server waiting for more.
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\n"
                                "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const bool tls : { false, true }) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        StandinServer::Options options;
        options.tls = tls;
        StandinServer server(options);
        ASSERT_TRUE(server.start());
        // Run first without a failure, so that the empty result below can only come from the drop.
        // The status line compared is 15 characters long.
        ASSERT_EQ(exchange(server.port(), tls, request).substr(0, 15), "HTTP/1.1 200 OK")
            << "the exchange works";

        server.setFailure(QStringLiteral("GetPing"), Failure { 0, 0, true, 0 });
        // An empty result also rules out "timed out" and "no handshake": the connection was made
        // and then ended without a byte of answer.
        EXPECT_EQ(exchange(server.port(), tls, request), "");
    }
}

TEST(DropTest, ClientThatGivesUpDuringADelayLeavesTheServerRunning)
{
    // The server then writes a large answer into a connection the client has closed; that must
    // neither end this process nor stop the server.
    for (const bool tls : { false, true }) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        StandinServer::Options options;
        options.tls = tls;
        StandinServer server(options);
        server.registerAction(QStringLiteral("GetBig"), [](const QJsonObject&) {
            // 1 << 20 is 1048576 characters.
            return QJsonObject { { QStringLiteral("data"), QString(1 << 20, QLatin1Char('x')) } };
        });
        ASSERT_TRUE(server.start());
        // The server waits 100 ms while the client gives up after 20 ms, so the answer is written
        // when the client has gone.
        server.setFailure(QStringLiteral("GetBig"), Failure { 0, 0, false, 100 });

        {
            QString url = server.baseUrl();
            // Removes the trailing slash, as httplib::Client takes only scheme, host and port.
            url.chop(1);
            httplib::Client impatient(url.toStdString());
            impatient.enable_server_certificate_verification(false);
            // The arguments are seconds and microseconds, so this is 20 ms.
            impatient.set_read_timeout(0, 20000);
            const QByteArray body
                = R"({"action":"GetBig","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
            EXPECT_FALSE(
                impatient.Post("/", body.constData(), static_cast<size_t>(body.size()), "application/json"));
        }
        // The server has run out its delay, written into the closed connection and let it go.
        const auto handled
            = [&server] { return !server.requests().isEmpty() && server.openConnections() == 0; };
        // Waiting for the logged request as well as for zero connections matters: before the
        // server has taken the connection up, the count could be zero too. The deadline turns a
        // hang into a failed check.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!handled() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(handled());

        // A fresh connection shows that the server still serves after the failed write.
        TestClient client(server);
        EXPECT_EQ(client.call(QStringLiteral("GetPing")).json().value(QLatin1String("GetPing")).toString(),
            QStringLiteral("OK"));
    }
}

} // namespace
