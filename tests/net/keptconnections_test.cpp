// Consecutive requests to a server share a connection, and nothing else of a request outlives it.

#include "httpclient.h"
#include "standinserver.h"
#include "testcertificate.h"
#include "testhttpserver.h"
#include "truststore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using standin::StandinServer;

namespace {

// The fixtures macro has to expand to a string literal, since the path is joined to it at compile
// time.
const QString kTestCa = QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem");

// Wraps a text as a complete answer. Routes that need more, such as /moved with its Location, add
// it to the returned value.
standin::RawResponse plain(const QString& text, int status = 200)
{
    return standin::RawResponse { status, QStringLiteral("text/plain"), text.toUtf8(), {} };
}

// A stand-in whose GET routes tell what reached them, trusted through the test CA.
class KeptConnectionTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is set for each test and removed again
    // afterwards. A test may point it elsewhere in between without affecting the next one.
    void SetUp() override { qputenv("QUORVEL_CA_FILE", kTestCa.toUtf8()); }
    void TearDown() override { qunsetenv("QUORVEL_CA_FILE"); }

    // The routes are registered before the server starts, so the first request already finds them.
    // A failed start is reported with EXPECT, because ASSERT can't be used in a function that
    // returns a value; the server is returned even then.
    std::unique_ptr<StandinServer> startServer(StandinServer::Options options = {})
    {
        auto server = std::make_unique<StandinServer>(options);
        // Echoes the Authorization header, so a body of "none" proves that no credentials arrived.
        server->registerGet(QStringLiteral("/auth"), [](const standin::RawRequest& request) {
            return plain(request.headers.value(QStringLiteral("authorization"), QStringLiteral("none")));
        });
        // Leads to /auth: a client that follows ends up with that route's 200, one that doesn't
        // reports the 302 itself.
        server->registerGet(QStringLiteral("/moved"), [](const standin::RawRequest&) {
            standin::RawResponse moved = plain(QStringLiteral("moved"), 302);
            moved.headers.insert(QStringLiteral("Location"), QStringLiteral("/auth"));
            return moved;
        });
        QString error;
        EXPECT_TRUE(server->start(&error)) << error.toStdString();
        return server;
    }

    // The base URL ends in a slash, so the path's own leading slash is dropped: "/auth" adds
    // "auth", and "/" adds nothing. The path must therefore begin with a slash.
    static HttpRequest get(const StandinServer& server, const QString& path)
    {
        HttpRequest request;
        // Bounded by the program's own transfer limit: these tests show what reaches the server,
        // not how soon, and a machine that leaves the test's threads few turns can take seconds
        // to complete a handshake.
        request.url = server.baseUrl() + path.mid(1);
        return request;
    }

    // Turns the GET of the base URL into a POST whose JSON body names the action. The token is the
    // one of default options, which holds for each server here because no test changes it.
    static HttpRequest api(const StandinServer& server, const QString& action)
    {
        HttpRequest request = get(server, QStringLiteral("/"));
        request.method = "POST";
        request.body = QJsonDocument(
            QJsonObject { { "action", action }, { "guid", StandinServer::Options().clientToken } })
                           .toJson(QJsonDocument::Compact);
        return request;
    }
};

TEST_F(KeptConnectionTest, ConsecutiveRequestsToAServerShareOneConnection)
{
    // The count must hold for both schemes. Each round has a server of its own, so its counters
    // start from zero.
    for (const bool tls : { true, false }) {
        SCOPED_TRACE(tls ? "https" : "http");
        StandinServer::Options options;
        options.tls = tls;
        const auto server = startServer(options);
        for (int i = 0; i < 20; ++i) {
            // Even rounds post to the API and odd ones get /auth, so the 20 requests change
            // method, body and path each time and must still stay on one connection.
            const HttpResponse response = HttpClient::send(
                i % 2 ? get(*server, QStringLiteral("/auth")) : api(*server, QStringLiteral("GetPing")));
            ASSERT_TRUE(response.answered()) << i << ": " << response.error.toStdString();
            EXPECT_EQ(response.status, 200) << i;
        }
        EXPECT_EQ(server->requests().size(), 20);
        EXPECT_EQ(server->connectionsUsed(), 1);
    }
}

TEST_F(KeptConnectionTest, AThreadsConnectionsCloseWhenItEnds)
{
    const auto server = startServer();
    HttpResponse response;
    // The request is sent from a thread of its own because connections are kept per thread.
    // Joining it both ends that thread and makes it safe to read the response here.
    std::thread worker([&] { response = HttpClient::send(get(*server, QStringLiteral("/auth"))); });
    worker.join();
    ASSERT_TRUE(response.answered()) << response.error.toStdString();
    // The server sees the close a little later than the client makes it, so the count is polled
    // rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 5000);
}

// Each case sends `first`, then `second` on the same connection, and checks what the second did.
TEST_F(KeptConnectionTest, NothingOfARequestReachesTheNextOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Either function changes a plain GET of /auth before it is sent. An empty `second` leaves
    // that request as it is, so anything unusual in it can only come from the first.
    struct Case {
        const char* name;
        std::function<void(HttpRequest& first)> first;
        std::function<void(HttpRequest& second)> second;
        std::function<void(const HttpResponse& answer, const standin::LoggedRequest& seen)> check;
        // False only for the body limit: with maxBodyBytes at 1, the four bytes of "none" can't
        // arrive whole, so the pair isn't expected to share a connection.
        bool firstKeepsItsConnection = true;
    };
    const QString file = folder.filePath(QStringLiteral("first.txt"));
    const Case cases[] = {
        { "credentials",
            [](HttpRequest& r) {
                // If these stayed behind, /auth would answer the second request with "Basic dTpw",
                // the encoded "u:p", instead of "none".
                r.user = QStringLiteral("u");
                r.password = QStringLiteral("p");
            },
            {},
            [](const HttpResponse& answer, const standin::LoggedRequest& seen) {
                EXPECT_EQ(answer.body, "none");
                EXPECT_FALSE(seen.headers.contains(QStringLiteral("authorization")));
            } },
        { "redirect opt-in", [](HttpRequest& r) { r.followRedirects = true; },
            [](HttpRequest& r) { r.url.replace(QStringLiteral("/auth"), QStringLiteral("/moved")); },
            [](const HttpResponse& answer, const standin::LoggedRequest& seen) {
                // Had the opt-in carried over, the answer would be the 200 of /auth, and the
                // server would have logged three requests instead of two.
                EXPECT_EQ(answer.status, 302) << "not followed without the opt-in";
                EXPECT_EQ(seen.path, QStringLiteral("/moved"));
            } },
        { "output file", [&file](HttpRequest& r) { r.outputFile = file; }, {},
            [&file](const HttpResponse& answer, const standin::LoggedRequest&) {
                // Both answers read "none", so a second one written over the file would leave the
                // same text there. Only the body in memory tells that case apart; one that was
                // appended would show up as "nonenone".
                EXPECT_EQ(answer.body, "none") << "the answer is kept in memory again";
                QFile written(file);
                ASSERT_TRUE(written.open(QIODevice::ReadOnly));
                EXPECT_EQ(written.readAll(), "none") << "only the first answer went to the file";
            } },
        { "method and body",
            [](HttpRequest& r) {
                r.method = "POST";
                r.body = "{\"action\":\"GetPing\"}";
            },
            {},
            [](const HttpResponse& answer, const standin::LoggedRequest& seen) {
                EXPECT_EQ(answer.body, "none");
                EXPECT_EQ(seen.method, QStringLiteral("GET"));
                // A body left behind after the method was reset would still give itself away by
                // its length header.
                EXPECT_FALSE(seen.headers.contains(QStringLiteral("content-length")));
            } },
        { "headers",
            [](HttpRequest& r) {
                r.headers.append({ QByteArrayLiteral("X-Probe"), QByteArrayLiteral("first") });
            },
            {},
            [](const HttpResponse&, const standin::LoggedRequest& seen) {
                // Logged headers are looked up by lower-case names, so X-Probe is sought as
                // x-probe.
                EXPECT_FALSE(seen.headers.contains(QStringLiteral("x-probe")));
            } },
        { "body limit", [](HttpRequest& r) { r.maxBodyBytes = 1; }, {},
            [](const HttpResponse& answer, const standin::LoggedRequest&) { EXPECT_EQ(answer.body, "none"); },
            false }, // a transfer cut short closes its connection
    };
    const auto server = startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one server, so the log is emptied to make the count of two below cover
        // this pair alone.
        server->clearRequests();
        HttpRequest first = get(*server, QStringLiteral("/auth"));
        c.first(first);
        // The answer is ignored on purpose: some cases, such as the body limit, don't let the
        // first request end normally.
        HttpClient::send(first);
        HttpRequest second = get(*server, QStringLiteral("/auth"));
        // Calling an empty std::function throws, and several cases leave this one empty.
        if (c.second)
            c.second(second);
        const HttpResponse answer = HttpClient::send(second);
        ASSERT_TRUE(answer.answered()) << answer.error.toStdString();
        const QList<standin::LoggedRequest> seen = server->requests();
        // Has to hold before last() is used, which needs a list that isn't empty, and it makes
        // last() the second request.
        ASSERT_EQ(seen.size(), 2);
        c.check(answer, seen.last());
        if (c.firstKeepsItsConnection) {
            EXPECT_EQ(server->connectionsUsed(), 1) << "both requests went over one kept connection";
        }
    }
}

// The inner request is sent from the outer one's progress callback, while the outer transfer is
// still in progress on this thread. If both used one handle, the inner settings would disturb the
// outer transfer.
TEST_F(KeptConnectionTest, ARequestMadeWhileAnotherRunsOnTheThreadGetsAHandleOfItsOwn)
{
    const auto server = startServer();
    HttpResponse inner;
    bool asked = false;
    const HttpClient::Progress progress = [&](qint64, qint64) {
        // Progress can be reported more than once, so the flag lets only the first report send a
        // request. It is set before sending, and the inner request gets no callback, so nothing
        // nests further.
        if (asked)
            return;
        asked = true;
        HttpRequest request = get(*server, QStringLiteral("/auth"));
        // Only the inner request has credentials, which lets the two bodies show whether the
        // settings stayed apart.
        request.user = QStringLiteral("inner");
        inner = HttpClient::send(request);
    };
    const HttpResponse outer = HttpClient::send(get(*server, QStringLiteral("/auth")), progress);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(inner.answered()) << inner.error.toStdString();
    ASSERT_TRUE(outer.answered()) << outer.error.toStdString();
    // A user without a password is sent as the name and a colon; these six bytes encode to eight
    // characters without padding.
    EXPECT_EQ(inner.body, "Basic aW5uZXI6"); // "inner:"
    EXPECT_EQ(outer.body, "none");
}

TEST_F(KeptConnectionTest, AConnectionTheServerClosedIsReplacedWithoutAnError)
{
    // Closed at once (a server that goes away), or at the end of its idle time, which over TLS
    // sends the alert that announces the close before the connection ends. An HTTPS and a plain
    // server close their kept connections side by side: the client keeps one for each. The
    // servers closed at once keep an idle connection as long as the suite's others do, so that
    // on a busy machine neither closes it by its idle time before the test closes it.
    enum class Close { Now, IdleTimeOut };
    for (const Close close : { Close::Now, Close::IdleTimeOut }) {
        std::vector<std::unique_ptr<StandinServer>> servers;
        for (const bool tls : { true, false }) {
            StandinServer::Options options;
            options.tls = tls;
            if (close == Close::IdleTimeOut)
                options.idleTimeoutSeconds = 1;
            // Both servers are asked before either is closed, so the client holds two kept
            // connections at the same time.
            servers.push_back(startServer(options));
            const HttpResponse first = HttpClient::send(api(*servers.back(), QStringLiteral("GetPing")));
            ASSERT_TRUE(first.answered()) << first.error.toStdString();
        }
        // In the idle round nothing is done here: the servers end the connections themselves after
        // their one second.
        for (const auto& server : servers) {
            if (close == Close::Now)
                server->closeConnections();
        }
        for (const auto& server : servers) {
            SCOPED_TRACE(std::string(server->baseUrl().startsWith("https") ? "https, " : "http, ")
                + (close == Close::Now ? "now" : "idle"));
            // The next request must not start before the server has let go of the old connection,
            // or it could still be served on that one and prove nothing. Five seconds leave ample
            // room for the idle time of one.
            QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 5000);

            // A POST, which is never sent twice: it must go out on a new connection at once.
            const HttpResponse next = HttpClient::send(api(*server, QStringLiteral("GetPing")));
            ASSERT_TRUE(next.answered()) << next.error.toStdString();
            EXPECT_EQ(next.status, 200);
            // One request before the close and one after it; a repeated POST would make it three.
            // The two connections are the closed one and its replacement.
            EXPECT_EQ(server->requests().size(), 2);
            EXPECT_EQ(server->connectionsUsed(), 2);
        }
    }
}

TEST_F(KeptConnectionTest, APostWhoseKeptConnectionDropsIsNotSentAgain)
{
    const auto server = startServer();
    // Atomic because the action runs on the server's side while this thread waits in send().
    std::atomic<int> calls { 0 };
    server->registerAction(QStringLiteral("CountCalls"), [&calls](const QJsonObject&) {
        ++calls;
        return QJsonObject {};
    });
    // Leaves a kept connection behind, so that the drop below hits a reused connection and not a
    // new one.
    ASSERT_TRUE(HttpClient::send(api(*server, QStringLiteral("GetPing"))).answered());

    server->setFailure(QStringLiteral("CountCalls"), standin::Failure { .drop = true });
    const HttpResponse dropped = HttpClient::send(api(*server, QStringLiteral("CountCalls")));
    EXPECT_FALSE(dropped.answered());
    EXPECT_FALSE(dropped.error.isEmpty());
    int received = 0;
    // Counts what reached the server, by adding 1 for each logged request of this action. The log
    // includes requests whose connection was then dropped, which `calls` does not.
    for (const standin::LoggedRequest& request : server->requests())
        received += request.action == QLatin1String("CountCalls");
    EXPECT_EQ(received, 1) << "the server may have carried it out: it is not repeated";

    server->clearFailures();
    const HttpResponse next = HttpClient::send(api(*server, QStringLiteral("CountCalls")));
    ASSERT_TRUE(next.answered()) << next.error.toStdString();
    EXPECT_EQ(next.status, 200);
    // Only the last request ran the action: the dropped one was logged but never got as far as the
    // handler.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(KeptConnectionTest, CertificateChecksHoldForAServerReachedBefore)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        QString host;
        bool selfSigned;
    };
    const Case cases[] = {
        { "signed by no trusted CA", QStringLiteral("127.0.0.1"), true },
        { "for another host", QStringLiteral("other.example"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trusted = startServer();
        // Remembered before the stop, so that the second server can be given the same port and
        // looks like the same server to the client.
        const int port = trusted->port();
        ASSERT_TRUE(HttpClient::send(get(*trusted, QStringLiteral("/auth"))).answered());

        // Another server on the same address and port, with a certificate that must be refused.
        trusted->stop();
        // Each case gets its own folder, named after it with dashes for spaces, because the
        // certificate files have fixed names and would overwrite each other.
        const QString where = folder.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
        ASSERT_TRUE(QDir().mkpath(where));
        const TestCertificate certificate = makeTestCertificate(where, c.host, c.selfSigned);
        ASSERT_FALSE(certificate.certFile.isEmpty());
        StandinServer::Options options;
        options.port = port;
        options.certFile = certificate.certFile;
        options.keyFile = certificate.keyFile;
        const auto impostor = startServer(options);
        const HttpResponse refused = HttpClient::send(get(*impostor, QStringLiteral("/auth")));
        EXPECT_EQ(refused.failure, HttpFailure::Tls) << refused.error.toStdString();
        // The refusal falls within the handshake, before any HTTP request is sent.
        EXPECT_TRUE(impostor->requests().isEmpty());
    }
}

TEST_F(KeptConnectionTest, AKeptConnectionIsNotReusedOnceItsCaIsNoLongerTrusted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A readable certificate that simply didn't sign the server's own. The trust store therefore
    // loads without a problem, and the refusal is due to the missing trust alone.
    const TestCertificate other = makeTestCertificate(folder.path(), QStringLiteral("127.0.0.1"), true);
    ASSERT_FALSE(other.certFile.isEmpty());
    const auto server = startServer();
    ASSERT_TRUE(HttpClient::send(get(*server, QStringLiteral("/auth"))).answered());

    qputenv("QUORVEL_CA_FILE", other.certFile.toUtf8());
    // A reused connection would need no new handshake and would simply answer, so this fails as it
    // should only if the changed setting is noticed before a connection is chosen.
    const HttpResponse refused = HttpClient::send(get(*server, QStringLiteral("/auth")));
    EXPECT_EQ(refused.failure, HttpFailure::Tls) << refused.error.toStdString();
    // Still only the request made while the CA was trusted.
    EXPECT_EQ(server->requests().size(), 1);
}

TEST(TrustStoreTest, IsReadOncePerSettingAndFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A copy, because the test changes the file and the fixture is shared with other tests.
    const QString copy = folder.filePath(QStringLiteral("ca.pem"));
    ASSERT_TRUE(QFile::copy(kTestCa, copy));

    qputenv("QUORVEL_CA_FILE", copy.toUtf8());
    const std::shared_ptr<const TrustStore> first = TrustStore::current();
    EXPECT_TRUE(first->problem().isEmpty()) << first->problem().toStdString();
    // Compares the pointers, so it holds only if the very same store object is handed out again.
    EXPECT_EQ(TrustStore::current(), first) << "the same file is not read again";

    // Another CA written into the same file is read again.
    {
        // The inner scope closes the file, which writes the added byte out before the store is
        // asked for again. A line break changes the file but not its certificates.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\n");
    }
    const std::shared_ptr<const TrustStore> changed = TrustStore::current();
    // `first` still holds the old store, so a new one can't have been given the same address by
    // chance.
    EXPECT_NE(changed, first);

    qputenv("QUORVEL_CA_FILE", folder.filePath(QStringLiteral("missing.pem")).toUtf8());
    EXPECT_FALSE(TrustStore::current()->problem().isEmpty());
    // These tests have no fixture to clean up after them, so they remove the variable themselves.
    qunsetenv("QUORVEL_CA_FILE");
}

TEST(TrustStoreTest, AnUnreadableCaFileTrustsNoServer)
{
    StandinServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("QUORVEL_CA_FILE", folder.filePath(QStringLiteral("missing.pem")).toUtf8());
    HttpRequest request;
    request.url = server.baseUrl();
    const HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.failure, HttpFailure::Tls);
    // The message has to name the file, since the failure kind alone would look like a fault of
    // the server's certificate.
    EXPECT_TRUE(response.error.contains(QStringLiteral("missing.pem"))) << response.error.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    qunsetenv("QUORVEL_CA_FILE");
}

// A port that tests use to reach nothing was let go at once, so that a server started beside the
// test (the suite runs tests side by side) could take it, and the request meant to be refused
// reached that server. It stays taken: a server that asks for it, with the address reuse the
// stand-in sets, is refused it, and a request to it finds nothing.
TEST(ClosedPortTest, NoServerCanTakeIt)
{
    const int port = closedPort();
    ASSERT_GT(port, 0);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind() expects the port in network byte order. The cast loses nothing, as a port fits in 16
    // bits.
    address.sin_port = htons(quint16(port));
    EXPECT_NE(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "the port was free";
    ::close(server);

    HttpRequest request;
    request.url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // Keeps the test short should the connection attempt hang instead of being refused.
    request.connectTimeoutMs = 5000;
    EXPECT_EQ(HttpClient::send(request).failure, HttpFailure::Connect);
}

} // namespace
