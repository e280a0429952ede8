#include "httpsocketasync.h"
#include "testhttpserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Nuvo::HTTPSocketAsync;

// /download sends 40 chunks of 1024 bytes, 40960 in all, and takes at least 200 ms at 5 ms a
// chunk. /long sends ten times as many, 409600 bytes, and takes at least 2 s.
constexpr size_t kChunk = 1024;
constexpr size_t kChunks = 40;

// What the server saw of one request.
struct Seen {
    // Without the query: a request for /page?x=1 is noted as /page.
    std::string path;
    // A multimap, so count() also shows a header that was sent twice.
    httplib::Headers headers;
};

// A server that records every request: /page answers a fixed text, /moved redirects to /page,
// /protected asks for "feed:secret", /latin and /binary answer other encodings, /download sends
// its body slowly in chunks and /long would take far longer.
class HTTPSocketAsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routes are all set before start(), so no request can meet a half-built table.
        auto& routes = server.routes();
        // Runs ahead of the routes, so requests that end in a redirect or a 401 are noted as well.
        // Returning Unhandled lets the matching route answer afterwards.
        routes.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard guard(lock);
            seen.push_back({ request.path, request.headers });
            return httplib::Server::HandlerResponse::Unhandled;
        });
        routes.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            // Valid UTF-8 with no charset declared, which the encoding test relies on.
            response.set_content("h\xc3\xa9llo", "text/plain");
        });
        routes.Get("/moved",
            [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/page"); });
        routes.Get("/protected", [](const httplib::Request& request, httplib::Response& response) {
            const std::string expected = "Basic " + QByteArray("feed:secret").toBase64().toStdString();
            if (request.get_header_value("Authorization") == expected) {
                response.set_content("inside", "text/plain");
                return;
            }
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"feed realm\"");
            // The refusal has a body too, so a test can tell a delivered 401 from an empty answer.
            response.set_content("who are you", "text/plain");
        });
        routes.Get("/latin", [](const httplib::Request&, httplib::Response& response) {
            // The byte e9 alone is an é in ISO-8859-1 but not valid UTF-8, so only the declared
            // charset can explain it.
            response.set_content("caf\xe9", "text/plain; charset=ISO-8859-1");
        });
        routes.Get("/binary", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("caf\xe9\xff", "application/octet-stream");
        });
        routes.Get("/(download|long)", [](const httplib::Request& request, httplib::Response& response) {
            // matches[1] is the word the pattern's group caught, either "download" or "long".
            const size_t chunks = request.matches[1] == "download" ? kChunks : kChunks * 10;
            // The whole length is given up front, and the provider is then called again with a
            // growing offset until that many bytes are written.
            response.set_content_provider(
                kChunk * chunks, "application/zip", [](size_t offset, size_t, httplib::DataSink& sink) {
                    // The pace of a slow server, so that progress arrives in several steps.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // Each chunk repeats one letter chosen by its place: offset 2048 gives 'c',
                    // and after 'z' it begins again at 'a'.
                    const std::string chunk(kChunk, char('a' + (offset / kChunk) % 26));
                    // A failed write, as when the client has gone, returns false and ends the body
                    // early.
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        server.start();
    }

    QString url(const std::string& path, const std::string& userInfo = {}) const
    {
        // `userInfo` brings its own '@', as in "feed:secret@". Only the host part goes through
        // arg(), so a "%40" in the user info is not taken for a place marker.
        return QStringLiteral("http://") + QString::fromStdString(userInfo)
            + QStringLiteral("127.0.0.1:%1").arg(server.port()) + QString::fromStdString(path);
    }

    std::vector<Seen> requests()
    {
        std::lock_guard guard(lock);
        return seen;
    }

    // The headers of the last request the server saw.
    httplib::Headers lastHeaders()
    {
        std::lock_guard guard(lock);
        return seen.empty() ? httplib::Headers() : seen.back().headers;
    }

    TestHttpServer server;
    std::mutex lock;
    std::vector<Seen> seen;
};

// The arguments of the one ContentReceived that a Get delivers.
struct Answer {
    QString url;
    int status = 0;
    QByteArray content;
};

// Call it right after Get, before any events are handled: the spy is set up only here and would
// miss an answer delivered earlier.
Answer waitForContent(HTTPSocketAsync& socket)
{
    QSignalSpy spy(&socket, &HTTPSocketAsync::ContentReceived);
    EXPECT_TRUE(spy.wait(10000)) << "no answer";
    // After a timeout the answer is empty with status 0, so the caller's checks fail without
    // reading a signal that never came.
    if (spy.isEmpty())
        return {};
    EXPECT_EQ(spy.at(0).at(0).value<HTTPSocketAsync*>(), &socket);
    return { spy.at(0).at(1).toString(), spy.at(0).at(2).toInt(), spy.at(0).at(3).toByteArray() };
}

TEST_F(HTTPSocketAsyncTest, CredentialsInTheUrlBecomeABasicHeaderAndLeaveTheUrl)
{
    struct Case {
        const char* name;
        std::string userInfo;
        const char* authorization; // expected header, nullptr: none
        QString user, password;
    };
    // The name and password are split at the colon first and decoded after: "fe%40ed:se%3Acret"
    // gives "fe@ed" and "se:cret", and the header encodes "fe@ed:se:cret".
    const Case cases[] = {
        { "user and password", "feed:secret@", "Basic ZmVlZDpzZWNyZXQ=", "feed", "secret" },
        { "percent-encoded @ and : decoded", "fe%40ed:se%3Acret@", "Basic ZmVAZWQ6c2U6Y3JldA==", "fe@ed",
            "se:cret" },
        { "empty password", "feed:@", "Basic ZmVlZDo=", "feed", "" },
        { "a name without a colon is no credential", "feed@", nullptr, "", "" },
        { "an empty name is no credential", ":secret@", nullptr, "", "" },
        { "none", "", nullptr, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPSocketAsync socket;
        socket.Get(url("/page?x=1", c.userInfo), false);
        const Answer answer = waitForContent(socket);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content, QByteArray("h\xc3\xa9llo"));
        EXPECT_EQ(socket.Username(), c.user);
        EXPECT_EQ(socket.Password(), c.password);
        // Stops the test here if nothing was noted, since back() needs an element.
        ASSERT_FALSE(requests().empty());
        EXPECT_EQ(requests().back().path, "/page");
        const httplib::Headers headers = lastHeaders();
        if (c.authorization) {
            ASSERT_EQ(headers.count("Authorization"), 1u);
            EXPECT_EQ(headers.find("Authorization")->second, c.authorization);
        } else {
            EXPECT_EQ(headers.count("Authorization"), 0u);
        }
        // The answer's URL never carries credentials.
        EXPECT_FALSE(answer.url.contains(QLatin1Char('@'))) << answer.url.toStdString();
    }
}

TEST_F(HTTPSocketAsyncTest, EveryRequestSendsItsOwnHeadersOnly)
{
    HTTPSocketAsync socket;
    socket.Get(url("/protected", "feed:secret@"), false);
    EXPECT_EQ(waitForContent(socket).content, QByteArray("inside"));

    // A later request without credentials sends none and answers no challenge with the old pair.
    socket.SetRequestHeader("X-Leftover", "1");
    // The same socket is used again on purpose: neither the earlier credentials nor the header set
    // just before this Get may go out with it.
    socket.Get(url("/protected"), false);
    const Answer refused = waitForContent(socket);
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(socket.Username().isEmpty());
    const std::vector<Seen> all = requests();
    // One request for each Get; a third would mean that the 401 was answered with the old pair.
    ASSERT_EQ(all.size(), 2u) << "the challenge is not answered";
    const httplib::Headers& headers = all.back().headers;
    EXPECT_EQ(headers.count("Authorization"), 0u);
    EXPECT_EQ(headers.count("X-Leftover"), 0u);
    ASSERT_EQ(headers.count("Cache-Control"), 1u);
    EXPECT_EQ(headers.find("Cache-Control")->second, "private, no-cache, max-age=0");
    ASSERT_EQ(headers.count("Pragma"), 1u);
    EXPECT_EQ(headers.find("Pragma")->second, "no-cache");
}

TEST_F(HTTPSocketAsyncTest, AChallengeIsAnsweredByTheHandler)
{
    HTTPSocketAsync socket;
    QString askedRealm;
    socket.AuthenticationRequested = [&](const QString& realm, QString& name, QString& password) {
        askedRealm = realm;
        name = QStringLiteral("feed");
        password = QStringLiteral("secret");
        return true;
    };
    socket.Get(url("/protected"), false);
    const Answer answer = waitForContent(socket);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content, QByteArray("inside"));
    // The realm comes without the quotes it has in the WWW-Authenticate header.
    EXPECT_EQ(askedRealm, QStringLiteral("feed realm"));
    // The first request goes without credentials and gets the 401, the second carries the
    // handler's pair.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(HTTPSocketAsyncTest, RedirectsAreJudgedAgainstTheUrlSent)
{
    struct Case {
        const char* name;
        QString url;
        bool allow;
        int status;
        QByteArray content;
        QString answeredUrl;
    };
    const QString page = url("/page");
    // A forbidden redirect is delivered as a 302 with no content and with the target's URL, not
    // the one asked for. In the case with other letters only scheme and host may differ, so the
    // path is put back in lower case.
    const Case cases[] = {
        { "no redirect", page, false, 200, "h\xc3\xa9llo", page },
        { "the same URL in other letters",
            page.toUpper().replace(QStringLiteral("/PAGE"), QStringLiteral("/page")), false, 200,
            "h\xc3\xa9llo", {} },
        { "a forbidden redirect", url("/moved"), false, 302, {}, page },
        { "a forbidden redirect with credentials", url("/moved", "feed:secret@"), false, 302, {}, page },
        { "an allowed redirect", url("/moved"), true, 200, "h\xc3\xa9llo", page },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPSocketAsync socket;
        socket.Get(c.url, c.allow);
        const Answer answer = waitForContent(socket);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.content, c.content);
        // An empty `answeredUrl` leaves the URL unchecked.
        if (!c.answeredUrl.isEmpty()) {
            EXPECT_EQ(answer.url, c.answeredUrl);
        }
        EXPECT_EQ(socket.AllowRedirection(), c.allow);
    }
}

TEST_F(HTTPSocketAsyncTest, ContentIsMarkedUtf8OnlyWhenItIsAndDeclaresNothing)
{
    struct Case {
        const char* path;
        QString encoding;
        QByteArray content;
    };
    // ContentEncoding() names the character set: the declared one, else UTF-8 if the bytes are
    // valid as such, else nothing. The ff in /binary rules out UTF-8.
    const Case cases[] = {
        { "/page", QStringLiteral("UTF-8"), "h\xc3\xa9llo" },
        { "/latin", QStringLiteral("ISO-8859-1"), "caf\xe9" },
        { "/binary", QString(), "caf\xe9\xff" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HTTPSocketAsync socket;
        socket.Get(url(c.path), false);
        EXPECT_EQ(waitForContent(socket).content, c.content) << "passed on unchanged";
        EXPECT_EQ(socket.ContentEncoding(), c.encoding);
    }
}

TEST_F(HTTPSocketAsyncTest, DownloadsIntoAFileWithProgress)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("package.zip"));
    HTTPSocketAsync socket;
    QSignalSpy progress(&socket, &HTTPSocketAsync::ReceivingProgressed);
    QSignalSpy received(&socket, &HTTPSocketAsync::FileReceived);
    QSignalSpy content(&socket, &HTTPSocketAsync::ContentReceived);
    // A download reaches FileReceived whatever AllowRedirection says.
    socket.Get(url("/download"), file, false);
    ASSERT_TRUE(received.wait(15000));

    EXPECT_EQ(received.at(0).at(1).toString(), url("/download"));
    EXPECT_EQ(received.at(0).at(2).toInt(), 200);
    EXPECT_EQ(received.at(0).at(3).toString(), file);
    EXPECT_EQ(QFileInfo(file).size(), qint64(kChunk * kChunks));
    EXPECT_GT(progress.count(), 1) << "progress arrives in steps";
    // The second argument is the running total of bytes, so the last one equals the file's size.
    EXPECT_EQ(progress.last().at(1).toLongLong(), qint64(kChunk * kChunks));
    EXPECT_EQ(content.count(), 0);
}

TEST_F(HTTPSocketAsyncTest, ACancelledDownloadDeliversNothingAndLeavesNoFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("package.zip"));
    HTTPSocketAsync socket;
    QSignalSpy progress(&socket, &HTTPSocketAsync::ReceivingProgressed);
    QSignalSpy received(&socket, &HTTPSocketAsync::FileReceived);
    QSignalSpy errors(&socket, &HTTPSocketAsync::Error);
    // /long is still being sent when the first bytes arrive, which leaves time to cancel midway.
    socket.Get(url("/long"), file, true);
    // Wait until part of the body is in the file.
    while (progress.isEmpty() || progress.last().at(1).toLongLong() == 0)
        ASSERT_TRUE(progress.wait(10000));

    socket.Disconnect();
    // Checked before any event is handled: the file must be gone by the time Disconnect() returns.
    EXPECT_FALSE(QFile::exists(file));
    // Events queued before the cancel may still be waiting. The count is taken first and the queue
    // is run afterwards, so any that got through would show.
    const qsizetype progressAtCancel = progress.count();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(errors.count(), 0) << "cancelling is silent";
    EXPECT_EQ(progress.count(), progressAtCancel);
    EXPECT_FALSE(QFile::exists(file));

    // The client serves a new request afterwards.
    socket.Get(url("/page"), false);
    EXPECT_EQ(waitForContent(socket).status, 200);
}

TEST_F(HTTPSocketAsyncTest, ATransportFailureArrivesAsError)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("package.zip"));
    HTTPSocketAsync socket;
    QSignalSpy errors(&socket, &HTTPSocketAsync::Error);
    socket.Get(QStringLiteral("http://127.0.0.1:%1/feed").arg(closedPort()), file, false);
    ASSERT_TRUE(errors.wait(10000));
    const auto error = errors.at(0).at(1).value<std::shared_ptr<RuntimeException>>();
    ASSERT_TRUE(error);
    // The signal carries the base type, so the cast checks which exception it really holds.
    EXPECT_NE(dynamic_cast<NetworkException*>(error.get()), nullptr);
    EXPECT_FALSE(error->Message().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(HTTPSocketAsyncTest, GetSyncFollowsRedirectsAndGivesTheStatus)
{
    HTTPSocketAsync socket;
    EXPECT_EQ(socket.GetSync(url("/moved"), 5), QByteArray("h\xc3\xa9llo"));
    EXPECT_EQ(socket.HTTPStatusCode(), 200);
    // Nothing here allowed redirects, so GetSync itself must have turned them on.
    EXPECT_TRUE(socket.AllowRedirection());
    EXPECT_EQ(socket.GetSync(url("/protected", "feed:secret@"), 5), QByteArray("inside"));
    // A refusal by the server is an ordinary answer with its body and status; only a failed
    // connection, as below, throws.
    EXPECT_EQ(socket.GetSync(url("/protected"), 5), QByteArray("who are you"));
    EXPECT_EQ(socket.HTTPStatusCode(), 401);
    EXPECT_THROW(
        socket.GetSync(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), 5), NetworkException);
}

} // namespace
