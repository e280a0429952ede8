// Starting, binding and stopping the server.

#include "connectiondropper.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using standin::StandinServer;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(QUORVEL_FIXTURES_DIR "/") + QLatin1String(name);
}

TEST(LifecycleTest, BusyPortFailsWithAReason)
{
    StandinServer first;
    ASSERT_TRUE(first.start());
    StandinServer::Options options;
    options.port = first.port();
    StandinServer second(options);
    QString error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_TRUE(error.contains(QString::number(first.port()))) << error.toStdString();
    EXPECT_FALSE(second.isRunning());
}

struct CertificateCase {
    const char* name;
    QString cert;
    QString key;
};

TEST(LifecycleTest, UnusableCertificateFailsWithAReason)
{
    const CertificateCase cases[] = {
        { "missing certificate", fixture("no-such-cert.pem"), fixture("standin-key.pem") },
        { "missing key", fixture("standin-cert.pem"), fixture("no-such-key.pem") },
        { "key of another certificate", fixture("test-ca.pem"), fixture("standin-key.pem") },
        { "certificate given as key", fixture("standin-cert.pem"), fixture("standin-cert.pem") },
    };
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandinServer::Options options;
        options.certFile = c.cert;
        options.keyFile = c.key;
        StandinServer server(options);
        QString error;
        EXPECT_FALSE(server.start(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("certificate"))) << error.toStdString();
    }
}

TEST(LifecycleTest, UnusableDataDirectoryFailsWithAReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    StandinServer::Options options;
    options.dataDir = file.fileName();
    StandinServer server(options);
    QString error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("taken"))) << error.toStdString();
}

TEST(LifecycleTest, FixedPortIsUsedAndShownInTheBaseUrl)
{
    int port = 0;
    {
        StandinServer probe;
        ASSERT_TRUE(probe.start());
        port = probe.port();
    }
    StandinServer::Options options;
    options.port = port;
    StandinServer server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.baseUrl(), QStringLiteral("https://127.0.0.1:%1/").arg(port));
    EXPECT_TRUE(TestClient(server).call(QStringLiteral("GetPing")).answered());
}

TEST(LifecycleTest, StopClosesThePortAndStartServesAgain)
{
    StandinServer server;
    ASSERT_TRUE(server.start());
    const int firstPort = server.port();
    EXPECT_TRUE(server.start()) << "starting a running server changes nothing";
    EXPECT_EQ(server.port(), firstPort);

    StandinServer::Options probeOptions;
    probeOptions.port = firstPort;
    StandinServer probe(probeOptions); // only to reach the old port after stop()
    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.port(), 0);
    ASSERT_TRUE(probe.start()) << "the port is free again after stop()";
    probe.stop();

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.isRunning());
    const TestClient::Reply reply = TestClient(server).call(QStringLiteral("GetPing"));
    EXPECT_EQ(reply.json().value(QLatin1String("GetPing")).toString(), QStringLiteral("OK"));
}

TEST(LifecycleTest, StopDoesNotWaitForAClientThatWantsToKeepItsConnection)
{
    StandinServer::Options options;
    options.idleTimeoutSeconds = 30;
    StandinServer server(options);
    ASSERT_TRUE(server.start());
    QString url = server.baseUrl();
    url.chop(1);
    httplib::Client client(url.toStdString());
    client.set_ca_cert_path(TestClient::caFile());
    client.set_keep_alive(true);
    const QByteArray body = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
    ASSERT_TRUE(client.Post("/", body.constData(), static_cast<size_t>(body.size()), "application/json"));

    const auto begin = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "not the 30 s idle time";
}

TEST(LifecycleTest, ConnectionsStayOpenForTheNextRequestAndSendWithoutDelay)
{
    for (const bool tls : { true, false }) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        StandinServer::Options options;
        options.tls = tls;
        StandinServer server(options);
        ASSERT_TRUE(server.start());
        QString url = server.baseUrl();
        url.chop(1);
        httplib::Client client(url.toStdString());
        client.set_ca_cert_path(TestClient::caFile());
        client.set_keep_alive(true);
        const QByteArray body
            = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
        for (int i = 0; i < 3; ++i) {
            const httplib::Result result
                = client.Post("/", body.constData(), static_cast<size_t>(body.size()), "application/json");
            ASSERT_TRUE(result) << httplib::to_string(result.error());
            EXPECT_NE(result->get_header_value("Connection"), "close");
        }
        EXPECT_EQ(server.connectionsUsed(), 1);

        // An answer's headers and body go out in separate writes; with Nagle's algorithm on, the
        // body would wait for the client's delayed acknowledgement.
        const std::vector<int> open = standin::ConnectionDropper::openConnections(server.port());
        ASSERT_EQ(open.size(), 1u);
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        ASSERT_EQ(::getsockopt(open.front(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        EXPECT_NE(noDelay, 0);
    }
}

// Each kept connection holds a worker while it waits for its next request; the workers start as
// connections come, and none waits for another connection's idle time to end. Told by the order
// of events, not by the time the requests take, which a busy machine stretches: each new client is
// answered while every connection before it is still kept open. A server that served one kept
// connection at a time would answer a client only once an earlier connection had idled out and
// closed (the clients wait past the idle time, so that it is the order that fails, not a wait).
TEST(LifecycleTest, ManyKeptConnectionsAreServedAtOnce)
{
    constexpr int kIdleSeconds = 60;
    StandinServer::Options options;
    options.tls = false;
    options.idleTimeoutSeconds = kIdleSeconds;
    StandinServer server(options);
    ASSERT_TRUE(server.start());
    QString url = server.baseUrl();
    url.chop(1);
    const QByteArray body = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
    constexpr int kClients = 24;
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < kClients; ++k) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", client " << k);
            if (round == 0) {
                clients.push_back(std::make_unique<httplib::Client>(url.toStdString()));
                clients.back()->set_keep_alive(true);
                clients.back()->set_read_timeout(2 * kIdleSeconds, 0);
                clients.back()->set_tcp_nodelay(true);
            }
            const httplib::Result result
                = clients[size_t(k)]->Post("/", body.constData(), size_t(body.size()), "application/json");
            ASSERT_TRUE(result) << httplib::to_string(result.error());
            EXPECT_EQ(result->status, 200);
            // Its connection and every earlier client's, none closed for it.
            ASSERT_EQ(server.openConnections(), round == 0 ? k + 1 : kClients)
                << "answered only once an earlier kept connection had closed";
        }
    }
    // The second round went over the connections of the first.
    EXPECT_EQ(server.connectionsUsed(), kClients);
    EXPECT_EQ(server.requests().size(), 2 * kClients);
    // Stopping closes the kept connections rather than waiting for their idle time: well within
    // half of it at any load (it takes milliseconds).
    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(kIdleSeconds / 2))
        << "not the idle time";
}

TEST(LifecycleTest, StopCutsADelayedAnswerShortAndResetsItsConnection)
{
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setFailure(QStringLiteral("GetPing"), standin::Failure { .delayMs = 30000 });

    std::optional<TestClient::Reply> reply;
    std::thread waiting([&server, &reply] { reply = TestClient(server).call(QStringLiteral("GetPing")); });
    while (server.requests().isEmpty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto begin = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "not the 30 s delay";
    waiting.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->answered()) << reply->status;
}

TEST(LifecycleTest, DestructionStopsServing)
{
    int port = 0;
    {
        StandinServer server;
        ASSERT_TRUE(server.start());
        port = server.port();
    }
    httplib::SSLClient client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.enable_server_certificate_verification(false);
    const httplib::Result result = client.Post("/", "{}", "application/json");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Connection);
}

} // namespace
