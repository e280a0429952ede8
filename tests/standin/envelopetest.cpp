// The server API envelope: how the stand-in reads a request and what it answers.

#include "apierror.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using standin::ApiError;
using standin::StandinServer;

namespace {

// Sends requests to a server running inside the test process and checks the HTTP status and the
// numeric error member that come back. The fixture starts a fresh server for each of its tests and
// then builds the client from it, whereas the token and plain HTTP tests build their own servers
// because they need other options. Bodies written by hand go out through post, while call is given
// an action name and optional extra members. One test also reads the server's request log to see
// what was parsed.
class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes googletest skip the test body, so a test that runs has a
        // started server and a client.
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        client = std::make_unique<TestClient>(server);
    }

    // Members are destroyed in reverse order, so the server outlives the client that was built
    // from it.
    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(EnvelopeTest, PingAnswersOkOverVerifiedHttps)
{
    // The server has default options here, so TLS on the loopback address is the expected default.
    // The prefix leaves the port open.
    EXPECT_TRUE(server.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
    const TestClient::Reply reply = client->call(QStringLiteral("GetPing"));
    ASSERT_TRUE(reply.answered()) << httplib::to_string(reply.error);
    EXPECT_EQ(reply.status, 200);
    const QJsonObject answer = reply.json();
    EXPECT_EQ(answer.value(QLatin1String("GetPing")).toString(), QStringLiteral("OK"));
    // Qt reports JSON numbers as doubles, so this refuses a missing member or a text such as "0".
    // The -1 on the next line keeps an unusable value from passing as 0.
    EXPECT_TRUE(answer.value(QLatin1String("error")).isDouble());
    EXPECT_EQ(answer.value(QLatin1String("error")).toInt(-1), 0);
}

// One row of the table: a body and the error number it must lead to. The name goes into the trace,
// so a failure tells which row it came from.
struct EnvelopeCase {
    const char* name;
    QByteArray body; // TOKEN stands for the expected client token
    int error;
};

// The HTTP status stays 200 for refused bodies too, so the error member alone carries the outcome.
// A body that is not a JSON object is malformed, while an object whose action is absent, empty or
// not a string lacks its action.
TEST_F(EnvelopeTest, EveryBodyGetsStatus200AndTheMatchingErrorNumber)
{
    const EnvelopeCase cases[] = {
        { "ping", R"({"action":"GetPing","guid":"TOKEN"})", ApiError::None },
        { "members beyond the envelope", R"({"action":"GetPing","guid":"TOKEN","lang":"fr","n":1})",
            ApiError::None },
        { "unknown action", R"({"action":"GetNothing","guid":"TOKEN"})", ApiError::UnknownAction },
        { "action differs in case", R"({"action":"getping","guid":"TOKEN"})", ApiError::UnknownAction },
        { "wrong guid", R"({"action":"GetPing","guid":"00000000-0000-0000-0000-000000000000"})",
            ApiError::BadClientToken },
        { "missing guid", R"({"action":"GetPing"})", ApiError::BadClientToken },
        { "guid is a number", R"({"action":"GetPing","guid":42})", ApiError::BadClientToken },
        { "form encoding", "action=GetPing&guid=TOKEN", ApiError::MalformedRequest },
        { "JSON array", R"([{"action":"GetPing","guid":"TOKEN"}])", ApiError::MalformedRequest },
        { "JSON string", R"("GetPing")", ApiError::MalformedRequest },
        { "truncated JSON", R"({"action":"GetPing","guid":"TOKEN")", ApiError::MalformedRequest },
        { "empty body", "", ApiError::MalformedRequest },
        { "missing action", R"({"guid":"TOKEN"})", ApiError::MissingAction },
        { "action is a number", R"({"action":7,"guid":"TOKEN"})", ApiError::MissingAction },
        { "action is empty", R"({"action":"","guid":"TOKEN"})", ApiError::MissingAction },
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // QByteArray::replace changes its object, so it works on a copy of the const row.
        // "action=GetPing&guid=TOKEN" thus goes out with the right token, and its refusal comes
        // from the encoding alone.
        const QByteArray body = QByteArray(c.body).replace("TOKEN", TestClient::defaultToken().toUtf8());
        const TestClient::Reply reply = client->post(body);
        // A fatal check ends the whole test, so the rows after an unanswered one are not tried.
        ASSERT_TRUE(reply.answered()) << httplib::to_string(reply.error);
        EXPECT_EQ(reply.status, 200);
        const QJsonValue error = reply.json().value(QLatin1String("error"));
        EXPECT_TRUE(error.isDouble()) << reply.body;
        EXPECT_EQ(error.toInt(-1), c.error) << reply.body;
    }
}

TEST_F(EnvelopeTest, BodyIsReadAsJsonWhateverTheContentType)
{
    // The first literal ends with the quote that opens the guid value, and the last one adds the
    // closing quote and brace.
    const QByteArray body = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
    for (const char* contentType :
        { "application/x-www-form-urlencoded", "application/json", "text/plain" }) {
        SCOPED_TRACE(contentType);
        const TestClient::Reply reply = client->post(body, contentType);
        EXPECT_EQ(reply.json().value(QLatin1String("GetPing")).toString(), QStringLiteral("OK"))
            << reply.body;
    }
}

TEST_F(EnvelopeTest, LargeBodyLabelledAsFormIsAccepted)
{
    // Past 8 KiB an HTTP library that parses forms itself refuses the request.
    const QString note(20000, QLatin1Char('x'));
    // The note's 20000 characters alone exceed 8192 bytes, whatever the other members add.
    const TestClient::Reply reply
        = client->call(QStringLiteral("GetPing"), { { QStringLiteral("note"), note } });
    ASSERT_TRUE(reply.answered()) << httplib::to_string(reply.error);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value(QLatin1String("error")).toInt(-1), 0) << reply.body.substr(0, 200);
    // Fatal, because first() needs a non-empty list.
    ASSERT_EQ(server.requests().size(), 1);
    // Comparing lengths shows that the log keeps the whole text and not a shortened one.
    EXPECT_EQ(server.requests().first().body.value(QLatin1String("note")).toString().size(), note.size());
}

TEST_F(EnvelopeTest, PostToAnotherPathIsNotFound)
{
    const QByteArray body = R"({"action":"GetPing","guid":")" + TestClient::defaultToken().toUtf8() + R"("})";
    // The same body is accepted at "/", so the 404 can come only from the path.
    const TestClient::Reply reply = client->post(body, "application/x-www-form-urlencoded", "/api");
    ASSERT_TRUE(reply.answered());
    EXPECT_EQ(reply.status, 404);
}

// One row: the token the server is set up with and the guid sent to it. A nullopt guid leaves the
// member out, which differs from sending an empty one.
struct TokenCase {
    const char* name;
    QString serverToken;
    std::optional<QString> sentGuid;
    int error;
};

// An empty server token turns the check off, so both an arbitrary guid and a missing one give no
// error. With a token set, even the default token is refused if it differs.
TEST(ClientTokenTest, ServerChecksTheTokenItWasGiven)
{
    const TokenCase cases[] = {
        { "custom token sent", QStringLiteral("custom-token"), QStringLiteral("custom-token"),
            ApiError::None },
        { "default token to a custom server", QStringLiteral("custom-token"), TestClient::defaultToken(),
            ApiError::BadClientToken },
        { "empty token accepts any guid", QString(), QStringLiteral("whatever"), ApiError::None },
        { "empty token accepts no guid", QString(), std::nullopt, ApiError::None },
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandinServer::Options options;
        options.clientToken = c.serverToken;
        // The token is handed over at construction, so each row needs a server of its own.
        StandinServer server(options);
        ASSERT_TRUE(server.start());
        TestClient client(server);
        QJsonObject body { { QStringLiteral("action"), QStringLiteral("GetPing") } };
        if (c.sentGuid) {
            body.insert(QStringLiteral("guid"), *c.sentGuid);
        }
        const TestClient::Reply reply = client.post(QJsonDocument(body).toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.json().value(QLatin1String("error")).toInt(-1), c.error) << reply.body;
    }
}

TEST(PlainHttpTest, ServesTheApiWithoutTls)
{
    StandinServer::Options options;
    options.tls = false;
    StandinServer server(options);
    ASSERT_TRUE(server.start());
    // The base URL ends in a slash and carries the port the server really got.
    EXPECT_EQ(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));

    TestClient client(server);
    const TestClient::Reply reply = client.call(QStringLiteral("GetPing"));
    ASSERT_TRUE(reply.answered()) << httplib::to_string(reply.error);
    EXPECT_EQ(reply.json().value(QLatin1String("GetPing")).toString(), QStringLiteral("OK"));

    // A TLS client gets no answer from it.
    httplib::SSLClient tls("127.0.0.1", server.port());
    // The limits keep the test from hanging if the plain server goes on waiting for more bytes
    // after the TLS greeting.
    tls.set_connection_timeout(2);
    tls.set_read_timeout(2);
    // With verification off, a certificate problem cannot be what makes the next call fail.
    tls.enable_server_certificate_verification(false);
    EXPECT_FALSE(tls.Post("/", "{}", "application/json"));
}

} // namespace
