#include "fetchbounds.h"
#include "httpfetch.h"
#include "testhttpserver.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& routes = server.routes();
        routes.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("type=" + request.get_header_value("Content-type") + " auth="
                    + (request.has_header("Authorization") ? request.get_header_value("Authorization")
                                                           : std::string("none")),
                "text/plain");
        });
        routes.Get("/latin1", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("caf\xE9"), "text/plain; charset=ISO-8859-1");
        });
        routes.Get("/utf8", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("caf\xC3\xA9"), "application/json");
        });
        routes.Get("/bytes", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("\x00\x01\xFF", 3), "image/jpeg");
        });
        routes.Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/utf8", "localhost"), 301);
        });
        routes.Get("/gone", [](const httplib::Request&, httplib::Response& response) {
            response.status = 410;
            response.set_content("error page", "text/plain");
        });
        server.start();
    }

    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

    TestHttpServer server;
};

TEST_F(HttpFetchTest, SendsTheHeaderAndCredentialsOnlyWithBasicAuthAndALogin)
{
    struct Case {
        bool basicAuth;
        QString login, password;
        const char* expected;
    };
    const Case cases[] = {
        { true, "u", "p", "type=application/json auth=Basic dTpw" },
        { true, "u", "", "type=application/json auth=Basic dTo=" },
        { true, "", "p", "type=application/json auth=none" }, // a password alone sends nothing
        { false, "u", "p", "type=application/json auth=none" },
    };
    for (const Case& c : cases) {
        HttpFetch http;
        http.SetRequestHeader("Content-type", "application/json");
        http.BasicAuth = c.basicAuth;
        http.Login = c.login;
        http.Password = c.password;
        http.ConnectTimeout = 1;
        EXPECT_EQ(http.QuickGetStr(url("/echo")).toStdString(), c.expected);
        EXPECT_TRUE(http.LastMethodSuccess);
    }
}

TEST_F(HttpFetchTest, TextIsDecodedByItsCharsetAndBytesArriveUnchanged)
{
    HttpFetch http;
    EXPECT_EQ(http.QuickGetStr(url("/latin1")), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(http.QuickGetStr(url("/utf8")), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(http.QuickGet(url("/bytes")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_TRUE(http.LastMethodSuccess);
}

TEST_F(HttpFetchTest, PicturesAndDocumentsThatMovedAreFetchedWhereTheyAre)
{
    HttpFetch http;
    EXPECT_EQ(http.QuickGetStr(url("/moved")), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_TRUE(http.LastMethodSuccess);
    EXPECT_EQ(http.QuickGet(url("/moved")), QByteArray("caf\xC3\xA9"));
}

TEST_F(HttpFetchTest, AFailedRequestGivesNothingAndSaysSo)
{
    struct Case {
        const char* label;
        QString url;
    };
    const Case cases[] = {
        { "error status", url("/gone") },
        { "nothing listening", QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()) },
        { "not a web address", QStringLiteral("file:///etc/hostname") },
    };
    for (const Case& c : cases) {
        HttpFetch http;
        http.ConnectTimeout = 1;
        EXPECT_TRUE(http.QuickGetStr(c.url).isEmpty()) << c.label;
        EXPECT_FALSE(http.LastMethodSuccess) << c.label;
        EXPECT_TRUE(http.QuickGet(c.url).isEmpty()) << c.label;
        EXPECT_FALSE(http.LastMethodSuccess) << c.label;
        EXPECT_FALSE(http.LastErrorText.isEmpty()) << c.label;
    }
}

} // namespace

// A worker's scope bounds every fetch made inside it: its deadline is shared by the fetches that
// follow one another, its cancel flag ends a transfer that has no data to deliver, and outside
// the scope a fetch has its own bound again.
TEST(HttpFetchBounds, AScopesDeadlineAndCancelEndAFetchFromASilentServer)
{
    SilentListener silent;
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
    QElapsedTimer clock;

    {
        ScopedFetchBounds bounds(nullptr, 600);
        clock.start();
        HttpFetch first;
        EXPECT_TRUE(first.QuickGet(url).isEmpty());
        EXPECT_FALSE(first.LastMethodSuccess);
        EXPECT_GE(clock.elapsed(), 500);
        // The deadline has passed: the fetches that follow fail at once. Fifty of them, each
        // given 600 ms of its own, would take 30 s.
        for (int i = 0; i < 50; ++i) {
            HttpFetch next;
            EXPECT_TRUE(next.QuickGet(url).isEmpty());
            EXPECT_FALSE(next.LastMethodSuccess);
        }
        EXPECT_LT(clock.elapsed(), 5000) << "the fetches share the scope's 600 ms";
    }
    EXPECT_EQ(ScopedFetchBounds::remainingMs(), 0);
    EXPECT_EQ(ScopedFetchBounds::cancelFlag(), nullptr);

    // Cancelled once its transfer is under way: a listener of its own, which no fetch above
    // reached.
    SilentListener cancelled;
    const QString cancelledUrl = QStringLiteral("http://127.0.0.1:%1/").arg(cancelled.port());
    std::atomic<bool> cancel { false };
    std::thread canceller([&cancel, &cancelled] {
        EXPECT_TRUE(cancelled.waitForConnection(60000));
        cancel = true;
    });
    {
        ScopedFetchBounds bounds(&cancel, 0);
        clock.start();
        HttpFetch fetch;
        EXPECT_TRUE(fetch.QuickGetStr(cancelledUrl).isEmpty());
        EXPECT_FALSE(fetch.LastMethodSuccess);
        EXPECT_LT(clock.elapsed(), 5000) << "cancelled long before the 30 s transfer bound";
    }
    canceller.join();
}
