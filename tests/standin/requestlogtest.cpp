// The request log tests read to see what the program sent.

#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <mutex>

using standin::LoggedRequest;
using standin::StandinServer;

namespace {

// Sends requests through the client and then reads back what the server noted about them. The log
// is read as soon as the client call returns, so an entry has to be in place by then. Each test
// has its own server whose log starts empty, which is why the tests can expect exact sizes.
class RequestLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(RequestLogTest, ApiRequestKeepsActionBodyMemberKindsAndHeaders)
{
    // Covers the JSON kinds, with 3 both as a number and as text, so that a log which guessed the
    // kind from the content would be caught.
    const QJsonObject params {
        { QStringLiteral("name"), QStringLiteral("Lise \"L\" Ørsted") },
        { QStringLiteral("count"), 3 },
        { QStringLiteral("ratio"), 0.5 },
        { QStringLiteral("enabled"), true },
        { QStringLiteral("disabled"), false },
        { QStringLiteral("note"), QJsonValue::Null },
        { QStringLiteral("tags"), QJsonArray { 1, 2 } },
        { QStringLiteral("extra"), QJsonObject { { QStringLiteral("a"), 1 } } },
        { QStringLiteral("countAsText"), QStringLiteral("3") },
    };
    // The token is written out only because the extra headers come after it in the argument list.
    const TestClient::Reply reply = client->call(
        QStringLiteral("GetPing"), params, TestClient::defaultToken(), { { "X-Quorvel-Probe", "yes" } });
    ASSERT_TRUE(reply.answered());

    const QList<LoggedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 1);
    // The reference points into the local list, which must therefore stay alive while request is
    // used.
    const LoggedRequest& request = log.first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/"));
    EXPECT_EQ(request.action, QStringLiteral("GetPing"));

    // Eleven entries: the nine parameters plus action and guid. The maps are compared whole, so a
    // missing or an additional member fails.
    const QMap<QString, QString> expectedKinds {
        { QStringLiteral("action"), QStringLiteral("string") },
        { QStringLiteral("guid"), QStringLiteral("string") },
        { QStringLiteral("name"), QStringLiteral("string") },
        { QStringLiteral("count"), QStringLiteral("number") },
        { QStringLiteral("ratio"), QStringLiteral("number") },
        { QStringLiteral("enabled"), QStringLiteral("bool") },
        { QStringLiteral("disabled"), QStringLiteral("bool") },
        { QStringLiteral("note"), QStringLiteral("null") },
        { QStringLiteral("tags"), QStringLiteral("array") },
        { QStringLiteral("extra"), QStringLiteral("object") },
        { QStringLiteral("countAsText"), QStringLiteral("string") },
    };
    EXPECT_EQ(request.memberKinds, expectedKinds);

    // The logged body holds the parameters together with the two members that the client adds.
    QJsonObject expectedBody = params;
    expectedBody.insert(QStringLiteral("action"), QStringLiteral("GetPing"));
    expectedBody.insert(QStringLiteral("guid"), TestClient::defaultToken());
    EXPECT_EQ(request.body, expectedBody);

    EXPECT_EQ(request.headers.value(QStringLiteral("x-quorvel-probe")), QStringLiteral("yes"));
    // The request is labelled as a form, yet its body was logged as a JSON object, so this header
    // does not decide how the body is read.
    EXPECT_EQ(request.headers.value(QStringLiteral("content-type")),
        QStringLiteral("application/x-www-form-urlencoded"));
    // Header names are logged in lower case, as the lookup of x-quorvel-probe above needs. The
    // loop extends the check to headers the test did not set itself.
    for (const QString& name : request.headers.keys()) {
        EXPECT_EQ(name, name.toLower());
    }
}

TEST_F(RequestLogTest, GetRequestHasPathAndQueryButNoAction)
{
    // %C3%89 is the UTF-8 form of É. The log must hold the decoded text, and the path must end
    // before the question mark.
    client->get("/v1/current.json?q=Saint-%C3%89tienne&lang=fr");
    const QList<LoggedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().method, QStringLiteral("GET"));
    EXPECT_EQ(log.first().path, QStringLiteral("/v1/current.json"));
    EXPECT_TRUE(log.first().action.isEmpty());
    EXPECT_TRUE(log.first().body.isEmpty());
    EXPECT_EQ(log.first().query.value(QStringLiteral("q")), QStringLiteral("Saint-Étienne"));
    EXPECT_EQ(log.first().query.value(QStringLiteral("lang")), QStringLiteral("fr"));
}

TEST_F(RequestLogTest, RejectedRequestsAreLoggedInOrder)
{
    // The replies are ignored here; what counts is that each request leaves an entry, in the order
    // sent.
    client->post("not json");
    client->call(QStringLiteral("GetNothing"));
    client->call(QStringLiteral("GetPing"), {}, QStringLiteral("wrong"));
    const QList<LoggedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 3);
    // No action can be read from text that is not JSON, so the entry is kept with both fields
    // empty.
    EXPECT_TRUE(log[0].action.isEmpty());
    EXPECT_TRUE(log[0].body.isEmpty());
    EXPECT_EQ(log[1].action, QStringLiteral("GetNothing"));
    EXPECT_EQ(log[2].action, QStringLiteral("GetPing"));
    // The token is logged as it was sent, even when it is the wrong one.
    EXPECT_EQ(log[2].body.value(QLatin1String("guid")).toString(), QStringLiteral("wrong"));

    // Clearing drops the three old entries but does not stop the logging: the next request brings
    // the size to 1, not 4.
    server.clearRequests();
    EXPECT_TRUE(server.requests().isEmpty());
    client->call(QStringLiteral("GetPing"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RequestLogTest, ObserverSeesEachRequest)
{
    // Guards seen, which the observer fills while requests are handled. The observer is set before
    // the first request so that none is missed.
    std::mutex mutex;
    QStringList seen;
    server.setRequestObserver([&](const LoggedRequest& request) {
        std::lock_guard guard(mutex);
        seen.append(request.method + QLatin1Char(' ') + request.path + QLatin1Char(' ') + request.action);
    });
    client->call(QStringLiteral("GetPing"));
    client->get("/files/a.txt");
    std::lock_guard guard(mutex);
    // The action always follows a space, so the GET entry, which has no action, ends in one.
    EXPECT_EQ(seen, (QStringList { QStringLiteral("POST / GetPing"), QStringLiteral("GET /files/a.txt ") }));
}

} // namespace
