// Operations and GET routes registered on a running server.

#include "apierror.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using standin::ApiError;
using standin::RawRequest;
using standin::RawResponse;
using standin::StandinServer;

namespace {

// Registers handlers on a server that is already listening, sends it requests and checks what each
// handler was given and how its result became the reply. The fixture builds a new server and
// client for each test, so a route added in one test is unknown in the next. Several handlers
// write into locals of the test body through references, and the server outlives those locals, so
// no request may be sent once the body has ended.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use client
        // without checking it for null.
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    // A reply without a numeric error member gives -1, so a missing number is not mistaken for
    // error 0.
    int errorOf(const TestClient::Reply& reply) const
    {
        return reply.json().value(QLatin1String("error")).toInt(-1);
    }

    // The server is declared before the client that is built on it, so it is destroyed after it.
    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(RegistrationTest, HandlerGetsTheWholeRequestAndItsAnswerGetsErrorZero)
{
    QJsonObject seen;
    server.registerAction(QStringLiteral("GetEcho"), [&seen](const QJsonObject& request) {
        seen = request;
        return QJsonObject { { QStringLiteral("echo"), request.value(QLatin1String("text")) } };
    });
    const TestClient::Reply reply
        = client->call(QStringLiteral("GetEcho"), { { QStringLiteral("text"), QStringLiteral("héllo") } });
    // The whole object is compared, so an extra member would fail too. The handler returned only
    // echo, which means the error 0 was added by the server.
    EXPECT_EQ(reply.json(),
        (QJsonObject {
            { QStringLiteral("echo"), QStringLiteral("héllo") }, { QStringLiteral("error"), 0 } }));
    // The call passed only text, yet the handler also sees the action and the token that went with
    // the request.
    EXPECT_EQ(seen.value(QLatin1String("action")).toString(), QStringLiteral("GetEcho"));
    EXPECT_EQ(seen.value(QLatin1String("guid")).toString(), TestClient::defaultToken());
    EXPECT_EQ(seen.value(QLatin1String("text")).toString(), QStringLiteral("héllo"));
}

struct HandlerCase {
    const char* name;
    StandinServer::Handler handler;
    int error;
};

TEST_F(RegistrationTest, ErrorNumberComesFromTheHandlerOrItsFailure)
{
    // An error number set by the handler is kept (17 stays 17), an empty object becomes None and
    // an exception becomes OperationFailed. The throwing lambda has to spell out its return type,
    // because one deduced from its body would be void.
    const HandlerCase cases[] = {
        { "answers its own error",
            [](const QJsonObject&) {
                return QJsonObject { { QStringLiteral("error"), 17 } };
            },
            17 },
        { "answers nothing", [](const QJsonObject&) { return QJsonObject {}; }, ApiError::None },
        { "throws", [](const QJsonObject&) -> QJsonObject { throw std::runtime_error("broken"); },
            ApiError::OperationFailed },
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is registered on each pass, so the second and third cases also rely on the
        // new handler replacing the previous one.
        server.registerAction(QStringLiteral("SetThing"), c.handler);
        const TestClient::Reply reply = client->call(QStringLiteral("SetThing"));
        ASSERT_TRUE(reply.answered());
        // The HTTP status stays 200 even when the handler throws; only the error member tells the
        // failure.
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(errorOf(reply), c.error) << reply.body;
    }
}

TEST_F(RegistrationTest, RegisteringAgainReplacesTheOperation)
{
    server.registerAction(QStringLiteral("GetPing"), [](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("GetPing"), QStringLiteral("busy") } };
    });
    EXPECT_EQ(client->call(QStringLiteral("GetPing")).json().value(QLatin1String("GetPing")).toString(),
        QStringLiteral("busy"));
}

TEST_F(RegistrationTest, GetRouteGetsQueryAndHeadersAndShapesTheAnswer)
{
    // The handler writes seen under this mutex. The test takes the lock only after get has
    // returned, because holding it during the request would keep the handler from finishing.
    std::mutex mutex;
    RawRequest seen;
    server.registerGet(QStringLiteral("/v1/current.json"), [&](const RawRequest& request) {
        std::lock_guard guard(mutex);
        seen = request;
        RawResponse response;
        // A status other than the usual 200 shows that the handler's own value is sent.
        response.status = 201;
        response.contentType = QStringLiteral("application/json; charset=utf-8");
        // The bytes are spelled out as UTF-8. A hex escape runs on while hex digits follow, so the
        // j ends the one before it, while a letter from a to f would be swallowed.
        response.body = QByteArray("{\"temp_c\":21.5,\"text\":\"d\xc3\xa9j\xc3\xa0\"}");
        response.headers.insert(QStringLiteral("X-Standin-Route"), QStringLiteral("current"));
        return response;
    });

    const TestClient::Reply reply
        = client->get("/v1/current.json?key=k1&q=Lyon&q=Paris", { { "Accept-Language", "fr" } });
    ASSERT_TRUE(reply.answered());
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.body, "{\"temp_c\":21.5,\"text\":\"d\xc3\xa9j\xc3\xa0\"}");
    auto header = reply.headers.find("X-Standin-Route");
    // This has to be an ASSERT, as the next line dereferences the iterator.
    ASSERT_NE(header, reply.headers.end());
    EXPECT_EQ(header->second, "current");

    std::lock_guard guard(mutex);
    EXPECT_EQ(seen.path, QStringLiteral("/v1/current.json"));
    EXPECT_EQ(seen.query.value(QStringLiteral("key")), QStringLiteral("k1"));
    // Both values of the repeated q must arrive. Sorting keeps the check independent of the order
    // in which they are returned.
    QStringList places = seen.query.values(QStringLiteral("q"));
    places.sort();
    EXPECT_EQ(places, (QStringList { QStringLiteral("Lyon"), QStringLiteral("Paris") }));
    EXPECT_EQ(seen.headers.value(QStringLiteral("accept-language")), QStringLiteral("fr"));
}

TEST_F(RegistrationTest, GetWithoutRouteOrWithFailingRouteIsAnHttpError)
{
    server.registerGet(QStringLiteral("/broken"),
        [](const RawRequest&) -> RawResponse { throw std::runtime_error("broken"); });
    EXPECT_EQ(client->get("/nowhere").status, 404);
    EXPECT_EQ(client->get("/v1/current.json/extra").status, 404);
    EXPECT_EQ(client->get("/broken").status, 500);
}

TEST_F(RegistrationTest, PrefixRouteTakesWhatNoExactRouteTakesAndTheLongestPrefixWins)
{
    // Builds a handler that answers with its label and the path it was given, so the body shows
    // which route was chosen. Only the pointer is captured, so pass string literals, which last as
    // long as the program.
    const auto answering = [](const char* route) {
        return [route](const RawRequest& request) {
            RawResponse response;
            response.contentType = QStringLiteral("text/plain");
            response.body = QByteArray(route) + ' ' + request.path.toUtf8();
            return response;
        };
    };
    // The shorter prefix goes in first: a lookup that took the first match would answer "files"
    // for /files/cam/live.jpg and fail.
    server.registerGetPrefix(QStringLiteral("/files/"), answering("files"));
    server.registerGetPrefix(QStringLiteral("/files/cam/"), answering("cam"));
    server.registerGet(QStringLiteral("/files/cam/fixed.jpg"), answering("exact"));

    // /files/camera.jpg begins with /files/cam but not with /files/cam/, so the shorter prefix
    // takes it. /files lacks the final slash and matches nothing, letter case counts, and a prefix
    // must stand at the start of the path.
    const struct {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        { "/files/a.json", 200, "files /files/a.json" },
        { "/files/", 200, "files /files/" },
        { "/files/cam/live.jpg?t=1", 200, "cam /files/cam/live.jpg" },
        { "/files/cam/fixed.jpg", 200, "exact /files/cam/fixed.jpg" },
        { "/files/camera.jpg", 200, "files /files/camera.jpg" },
        { "/files", 404, nullptr },
        { "/Files/a.json", 404, nullptr },
        { "/other/files/a.json", 404, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TestClient::Reply reply = client->get(c.path);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, c.status);
        // A null body marks a case where only the status is checked.
        if (c.body) {
            EXPECT_EQ(reply.body, c.body);
        }
    }

    // The prefix is replaced after it has already answered requests, so the change must apply to a
    // route in use.
    server.registerGetPrefix(QStringLiteral("/files/"), answering("again"));
    EXPECT_EQ(client->get("/files/a.json").body, "again /files/a.json") << "registering again replaces";
}

} // namespace
