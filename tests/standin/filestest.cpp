// Files served under /files/, public and behind Basic credentials.

#include "files.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <httplib.h>

using standin::Files;
using standin::StandinServer;

namespace {

// Publishes files in the server's store and fetches them over HTTP, checking status, content type,
// body and the demand for credentials. The fixture registers the file handler before it starts the
// server; files are then published while it runs and are served at once. This helper builds the
// Authorization value from "user:password", taken as UTF-8 bytes and encoded in base64. Failures
// set on the server under a file's path apply to that file as they do to other GET paths.
std::string basic(const std::string& credentials)
{
    return "Basic " + QByteArray::fromStdString(credentials).toBase64().toStdString();
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Files::registerOn(server);
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    // Leaving out user and password makes the file public. A failed assertion here ends only this
    // helper, and the calling test goes on.
    void publish(const QString& path, const QByteArray& body, const QString& contentType,
        const QString& user = {}, const QString& password = {})
    {
        QString error;
        ASSERT_TRUE(Files::publish(server.store(), path, body, contentType, user, password, &error))
            << error.toStdString();
    }

    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(FilesTest, PublicFileIsServedWithItsContentType)
{
    // 4 + 2000 + 2 = 2006 bytes, most of them zero, so a body cut at the first zero byte would be
    // noticed.
    const QByteArray picture
        = QByteArray::fromHex("ffd8ffe0") + QByteArray(2000, '\0') + QByteArray::fromHex("ffd9");
    publish(QStringLiteral("/files/pictures/sun.jpg"), picture, QStringLiteral("image/jpeg"));
    publish(
        QStringLiteral("/files/data.json"), R"({"main":{"temp":21.5}})", QStringLiteral("application/json"));

    const TestClient::Reply jpeg = client->get("/files/pictures/sun.jpg");
    ASSERT_TRUE(jpeg.answered());
    EXPECT_EQ(jpeg.status, 200);
    EXPECT_EQ(jpeg.contentType, "image/jpeg");
    EXPECT_EQ(QByteArray::fromStdString(jpeg.body), picture);

    const TestClient::Reply json = client->get("/files/data.json?refresh=1");
    EXPECT_EQ(json.status, 200) << "the query string does not change the path";
    EXPECT_EQ(json.contentType, "application/json");
    EXPECT_EQ(json.body, R"({"main":{"temp":21.5}})");
}

// The password holds a colon, so "camuser:pa:ss wörd" must be split at the first one, into
// "camuser" and "pa:ss wörd". User and password are compared exactly, while the scheme name may be
// in either case.
TEST_F(FilesTest, ProtectedFileAsksForCredentialsUntilItGetsTheRightOnes)
{
    publish(QStringLiteral("/files/cam/snapshot.jpg"), "snapshot", QStringLiteral("image/jpeg"),
        QStringLiteral("camuser"), QStringLiteral("pa:ss wörd"));
    // A second file with its own credentials shows that a login valid for one file does not open
    // another.
    publish(QStringLiteral("/files/cam/other.jpg"), "other", QStringLiteral("image/jpeg"),
        QStringLiteral("otheruser"), QStringLiteral("other"));

    // In the rows, substr(6) cuts off "Basic ", which leaves the base64 part to be put behind
    // another scheme name.
    const struct {
        const char* name;
        httplib::Headers headers;
        int status;
    } cases[] = {
        { "no credentials", {}, 401 },
        { "wrong password", { { "Authorization", basic("camuser:pa:ss") } }, 401 },
        { "wrong user", { { "Authorization", basic("CamUser:pa:ss wörd") } }, 401 },
        { "another file's credentials", { { "Authorization", basic("otheruser:other") } }, 401 },
        { "password with a trailing blank", { { "Authorization", basic("camuser:pa:ss wörd ") } }, 401 },
        { "another scheme", { { "Authorization", "Bearer " + basic("camuser:pa:ss wörd").substr(6) } }, 401 },
        { "not base64", { { "Authorization", "Basic ***" } }, 401 },
        { "scheme without credentials", { { "Authorization", "Basic" } }, 401 },
        { "right credentials", { { "Authorization", basic("camuser:pa:ss wörd") } }, 200 },
        { "scheme in lower case", { { "Authorization", "basic " + basic("camuser:pa:ss wörd").substr(6) } },
            200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestClient::Reply reply = client->get("/files/cam/snapshot.jpg", c.headers);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            const auto challenge = reply.headers.find("WWW-Authenticate");
            // Fatal, because the iterator is dereferenced on the next line.
            ASSERT_NE(challenge, reply.headers.end());
            EXPECT_EQ(challenge->second, R"(Basic realm="Quorvel stand-in", charset="UTF-8")");
            // A refusal must not hand out the file's content in its body.
            EXPECT_NE(reply.body, "snapshot");
        } else {
            EXPECT_EQ(reply.body, "snapshot");
        }
    }
}

TEST_F(FilesTest, PasswordWithoutUserStillProtects)
{
    // The program sends no credentials for a password without a user name, so such a file
    // stays closed to it.
    publish(QStringLiteral("/files/locked.jpg"), "locked", QStringLiteral("image/jpeg"), {},
        QStringLiteral("only"));
    EXPECT_EQ(client->get("/files/locked.jpg").status, 401);
    // Basic credentials may have an empty user name: ":only" is no user and the password "only".
    EXPECT_EQ(client->get("/files/locked.jpg", { { "Authorization", basic(":only") } }).status, 200);
}

// Paths are matched whole and with regard to case. A different case, an added slash, a missing
// extension or the bare prefix finds nothing.
TEST_F(FilesTest, UnknownPathsAreNotFound)
{
    publish(QStringLiteral("/files/Sun.jpg"), "sun", QStringLiteral("image/jpeg"));
    for (const char* path :
        { "/files/sun.jpg", "/files/", "/files/Sun.jpg/", "/files/Sun", "/files/nothing" }) {
        SCOPED_TRACE(path);
        const TestClient::Reply reply = client->get(path);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, 404);
    }
    // Shows that the file was there all along, so the 404s come from the paths.
    EXPECT_EQ(client->get("/files/Sun.jpg").status, 200);
}

TEST_F(FilesTest, PublishReplacesAndWithdrawRemoves)
{
    publish(QStringLiteral("/files/a.txt"), "first", QStringLiteral("text/plain"), QStringLiteral("u"),
        QStringLiteral("p"));
    // Publishing under an existing path replaces body, content type and credentials together;
    // leaving the credentials out makes the file public.
    publish(QStringLiteral("/files/a.txt"), "second", QStringLiteral("text/csv"));
    const TestClient::Reply replaced = client->get("/files/a.txt");
    EXPECT_EQ(replaced.status, 200) << "the new version is public";
    EXPECT_EQ(replaced.body, "second");
    EXPECT_EQ(replaced.contentType, "text/csv");

    // A file without content still exists, so it gives 200 with an empty body and not 404.
    publish(QStringLiteral("/files/empty.txt"), QByteArray(), QStringLiteral("text/plain"));
    const TestClient::Reply empty = client->get("/files/empty.txt");
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.empty());

    EXPECT_TRUE(Files::withdraw(server.store(), QStringLiteral("/files/a.txt")));
    // The result tells whether there was something to remove, so a second withdrawal returns
    // false.
    EXPECT_FALSE(Files::withdraw(server.store(), QStringLiteral("/files/a.txt")));
    EXPECT_EQ(client->get("/files/a.txt").status, 404);

    // A path must begin with "/files/" and have a name after it; each of these breaks that rule
    // and must be refused with a reason.
    for (const char* path : { "/files/", "/other/a.txt", "files/a.txt", "" }) {
        SCOPED_TRACE(path);
        // Declared inside the loop, so a reason left by an earlier path cannot satisfy the check.
        QString error;
        EXPECT_FALSE(Files::publish(
            server.store(), QString::fromLatin1(path), "x", QStringLiteral("text/plain"), {}, {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(FilesTest, FailuresCanBeInjectedForOneFile)
{
    publish(QStringLiteral("/files/slow.jpg"), "slow", QStringLiteral("image/jpeg"));
    publish(QStringLiteral("/files/fine.jpg"), "fine", QStringLiteral("image/jpeg"));
    // The key is the full path, so the other file keeps its normal answer.
    server.setFailure(QStringLiteral("/files/slow.jpg"), standin::Failure { 0, 503, false, 0 });
    EXPECT_EQ(client->get("/files/slow.jpg").status, 503);
    EXPECT_EQ(client->get("/files/fine.jpg").status, 200);
}

} // namespace
