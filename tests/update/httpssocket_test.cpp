#include "httpssocket.h"
#include "standinfixture.h"
#include "testhttpserver.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Nuvo::HTTPSSocket;

// A plain HTTP server whose /protected asks for "feed:secret" and records what each request
// carried.
class HTTPSSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.routes().Get(
            "/protected", [this](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard guard(lock);
                    seen.push_back(request.headers);
                }
                const std::string expected
                    = "Basic " + QByteArray::fromStdString("feed:" + password).toBase64().toStdString();
                if (request.get_header_value("Authorization") == expected) {
                    response.set_content("inside", "text/plain");
                    return;
                }
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"feed\"");
            });
        server.start();
    }

    QString url(const std::string& userInfo = {}) const
    {
        return QStringLiteral("http://") + QString::fromStdString(userInfo)
            + QStringLiteral("127.0.0.1:%1/protected").arg(server.port());
    }

    std::vector<httplib::Headers> requests()
    {
        std::lock_guard guard(lock);
        return seen;
    }

    TestHttpServer server;
    std::string password = "secret";
    std::mutex lock;
    std::vector<httplib::Headers> seen;
};

TEST_F(HTTPSSocketTest, CredentialsFromTheUrlAnswerTheChallengeOnly)
{
    struct Case {
        const char* name;
        std::string userInfo;
        std::string password; // the one the server expects
        QString user, expectedPassword;
        int status;
        size_t requests; // the first without credentials, then the answer to the challenge
    };
    const Case cases[] = {
        { "user and password", "feed:secret@", "secret", "feed", "secret", 200, 2 },
        { "encoded @ in the password", "feed:se%40cret@", "se@cret", "feed", "se@cret", 200, 2 },
        { "empty password", "feed:@", "", "feed", "", 200, 2 },
        { "no colon: no credentials", "feed@", "secret", "", "", 401, 1 },
        { "none", "", "secret", "", "", 401, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(lock);
            seen.clear();
        }
        password = c.password;
        HTTPSSocket socket;
        socket.Get(url(c.userInfo), 5);
        EXPECT_EQ(socket.HTTPStatusCode(), c.status);
        EXPECT_EQ(socket.Username, c.user);
        EXPECT_EQ(socket.Password, c.expectedPassword);
        EXPECT_FALSE(socket.Secure());
        EXPECT_EQ(socket.Port(), 80);
        const std::vector<httplib::Headers> all = requests();
        ASSERT_EQ(all.size(), c.requests);
        EXPECT_EQ(all.front().count("Authorization"), 0u) << "nothing before the server asks";
    }
}

TEST_F(HTTPSSocketTest, ALaterRequestForgetsTheCredentialsButKeepsTheHeaders)
{
    HTTPSSocket socket;
    socket.SetRequestHeader("X-Kept", "1");
    EXPECT_EQ(socket.Get(url("feed:secret@"), 5), QByteArray("inside"));
    EXPECT_EQ(socket.Get(url(), 5), QByteArray());
    EXPECT_EQ(socket.HTTPStatusCode(), 401);
    EXPECT_TRUE(socket.Username.isEmpty());
    const std::vector<httplib::Headers> all = requests();
    ASSERT_EQ(all.size(), 3u) << "the second request's challenge is not answered with the first pair";
    for (const httplib::Headers& headers : all) {
        EXPECT_EQ(headers.count("X-Kept"), 1u);
        ASSERT_EQ(headers.count("Cache-Control"), 1u);
        EXPECT_EQ(headers.find("Cache-Control")->second, "private, no-cache, max-age=0");
        EXPECT_EQ(headers.count("Pragma"), 1u);
    }
}

// The stand-in speaks HTTPS only: an answer from it shows that TLS was used.
class HTTPSSocketTlsTest : public StandinFixture { };

TEST_F(HTTPSSocketTlsTest, TlsAndPortFollowTheSchemeOrForceSecure)
{
    server().registerGet(QStringLiteral("/hello"), [](const standin::RawRequest&) {
        standin::RawResponse response;
        response.body = "hello";
        return response;
    });
    const QString port = QString::number(server().port());
    struct Case {
        const char* name;
        QString url;
        bool force;
        bool secure;
        int port;
        bool answered;
    };
    const Case cases[] = {
        { "https in capitals", QStringLiteral("HTTPS://127.0.0.1:%1/hello").arg(port), false, true, 443,
            true },
        { "a leading blank", QStringLiteral(" https://127.0.0.1:%1/hello").arg(port), false, true, 443,
            true },
        { "http forced over TLS", QStringLiteral("http://127.0.0.1:%1/hello").arg(port), true, true, 443,
            true },
        { "http", QStringLiteral("http://127.0.0.1:%1/hello").arg(port), false, false, 80, false },
        { "another scheme", QStringLiteral("ftp://127.0.0.1:%1/hello").arg(port), false, false, 80, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPSSocket socket;
        socket.ForceSecure = c.force;
        const QByteArray body = socket.Get(c.url, 5);
        EXPECT_EQ(socket.Secure(), c.secure);
        EXPECT_EQ(socket.Port(), c.port);
        EXPECT_EQ(socket.HTTPStatusCode() == 200, c.answered) << socket.ErrorText().toStdString();
        EXPECT_EQ(body, c.answered ? QByteArray("hello") : QByteArray());
    }
}

} // namespace
