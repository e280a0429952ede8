#include "accounts.h"
#include "appfixture.h"
#include "cipherfile.h"
#include "connectorapi.h"
#include "dataapi.h"
#include "settings.h"
#include "testhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The account operations of the application object, against answers the test chooses.
class AppAccountsTest : public AppFixture {
protected:
    // The base fixture must be set up before the database is opened. If opening fails, the fatal
    // assertion makes GoogleTest skip the test body.
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(app().ConnexionLocalDB());
    }

    // The reply is captured by value because the handler runs after this function has returned.
    // The handler ignores the request, so wrong credentials have to be played by choosing a
    // failing reply. Tests call this again for the same action to change the answer.
    void answer(const QString& action, const QJsonObject& reply)
    {
        server().registerAction(action, [reply](const QJsonObject&) { return reply; });
    }

    // The texts, including the password 'x', differ from what a sign-in stores, so a leftover row
    // can be told from a new one. A failed assertion leaves only this helper, not the calling
    // test.
    void addClientRows(const QList<qint64>& ids)
    {
        for (const qint64 id : ids) {
            const auto result = cipherfile::run(databaseFile(), Settings::databaseKey(),
                QStringLiteral(
                    "INSERT INTO client (id, nom, prenom, email, password) VALUES (%1, 'Old', 'Row', "
                    "'old@example.com', 'x');")
                    .arg(id));
            ASSERT_TRUE(result.ok) << result.error.toStdString();
        }
    }
};

// The password member is a trap: the stored row must have an empty password, holding neither this
// value nor the one the user typed.
const QJsonObject kProfile { { "error", 0 }, { "id", 42 }, { "weatherapi", "weather-key" },
    { "nom", "Martin" }, { "prenom", "Léa" }, { "email", "lea.martin@example.com" },
    { "password", "server-side value" } };

TEST_F(AppAccountsTest, SigningInRemembersExactlyOneUserWithoutThePassword)
{
    answer("GetProfil", kProfile);
    // Three starting points: no row, a row that already has id 42, and two rows of other users.
    // All must end as the single row 42.
    for (const QList<qint64>& before : { QList<qint64> {}, QList<qint64> { 42 }, QList<qint64> { 7, 8 } }) {
        SCOPED_TRACE(before.size());
        // Clears the row 42 left by the round before; otherwise the second round would add its own
        // 42 beside it.
        cipherfile::run(databaseFile(), Settings::databaseKey(), "DELETE FROM client;");
        addClientRows(before);
        app().UserID = 0;
        app().WeatherApi.clear();

        EXPECT_TRUE(app().ConnectUser("lea.martin@example.com", "s3cret 'quoted'"));
        EXPECT_EQ(app().UserID, 42u);
        EXPECT_EQ(app().WeatherApi, QStringLiteral("weather-key"));
        EXPECT_EQ(clientRows(),
            (QList<QVariantList> { { qint64(42), QStringLiteral("Martin"), QString::fromUtf8("Léa"),
                "lea.martin@example.com", "" } }));
    }
    const auto sent = requestsFor("GetProfil");
    ASSERT_FALSE(sent.isEmpty());
    // The maps must match exactly, so an extra or a missing member fails. The guid and action
    // members are sent although the caller passes only the email and the password.
    EXPECT_EQ(sent.last().memberKinds,
        (QMap<QString, QString> {
            { "email", "string" }, { "password", "string" }, { "guid", "string" }, { "action", "string" } }));
    EXPECT_EQ(sent.last().body.value("password").toString(), QStringLiteral("s3cret 'quoted'"));
}

TEST_F(AppAccountsTest, AProfileWithoutOptionalMembersStoresEmptyTexts)
{
    // The answer has no "error" member either, and that counts as success. The old weather key
    // must be replaced by an empty text, not kept.
    answer("GetProfil", QJsonObject { { "id", 5 } });
    app().WeatherApi = QStringLiteral("stale");
    EXPECT_TRUE(app().ConnectUser("a@b.example", "pw"));
    EXPECT_EQ(app().UserID, 5u);
    EXPECT_EQ(app().WeatherApi, QString());
    EXPECT_EQ(clientRows(), (QList<QVariantList> { { qint64(5), "", "", "", "" } }));
}

TEST_F(AppAccountsTest, AFailedSignInChangesNothing)
{
    addClientRows({ 7 });
    const auto before = clientRows();
    app().UserID = 7;
    app().WeatherApi = QStringLiteral("kept");

    // The answer carries a usable id, 99, so this shows that a non-zero error wins over the id.
    answer("GetProfil", QJsonObject { { "error", 1 }, { "id", 99 } });
    EXPECT_FALSE(app().ConnectUser("a@b.example", "wrong"));
    server().setFailure("GetProfil", { 0, 500, false, 0 });
    EXPECT_FALSE(app().ConnectUser("a@b.example", "pw"));
    unplugServer();
    EXPECT_FALSE(app().ConnectUser("a@b.example", "pw"));

    EXPECT_EQ(app().UserID, 7u);
    EXPECT_EQ(app().WeatherApi, QStringLiteral("kept"));
    EXPECT_EQ(clientRows(), before);
}

TEST_F(AppAccountsTest, ASignInAnswerWithoutAPositiveUserIdSignsNobodyIn)
{
    struct Case {
        const char* name;
        QJsonValue id; // undefined: the answer has no "id"
        quint64 signedIn; // 0: the sign-in fails
    };
    // The error is 0 in all these answers, so the id alone decides. A fraction is cut, not
    // rounded: 12.9 gives 12. Text is read up to its first letter, so "12abc" gives 12 while "abc"
    // gives nothing. The largest accepted id here is the signed 64-bit maximum; 1e30 is refused,
    // not clamped to it.
    const Case cases[] = {
        { "no id", QJsonValue::Undefined, 0 },
        { "id 0", 0, 0 },
        { "negative id", -5, 0 },
        { "id as letters", "abc", 0 },
        { "empty text", "", 0 },
        { "negative text", "-3", 0 },
        { "null", QJsonValue::Null, 0 },
        { "beyond 64 bits", 1e30, 0 },
        { "an object", QJsonObject { { "id", 12 } }, 0 },
        // What reads as a positive whole number is an id.
        { "id 12", 12, 12 },
        { "id as digits", "12", 12 },
        { "digits then letters", "12abc", 12 },
        { "a fraction", 12.9, 12 },
        { "the largest id", qint64(9223372036854775807LL), 9223372036854775807ULL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cipherfile::run(databaseFile(), Settings::databaseKey(), "DELETE FROM client;");
        addClientRows({ 7 });
        const auto before = clientRows();
        app().UserID = 7;
        app().WeatherApi = QStringLiteral("kept");
        // The new key and name make a wrongly accepted answer visible: in a refused case the old
        // key "kept" and the old row must survive.
        QJsonObject reply { { "error", 0 }, { "weatherapi", "new-key" }, { "nom", "Martin" } };
        if (!c.id.isUndefined())
            reply.insert("id", c.id);
        answer("GetProfil", reply);

        EXPECT_EQ(app().ConnectUser("lea.martin@example.com", "pw"), c.signedIn != 0);
        if (c.signedIn == 0) {
            EXPECT_EQ(app().UserID, 7u);
            EXPECT_EQ(app().WeatherApi, QStringLiteral("kept"));
            EXPECT_EQ(clientRows(), before);
        } else {
            EXPECT_EQ(app().UserID, c.signedIn);
            EXPECT_EQ(app().WeatherApi, QStringLiteral("new-key"));
            ASSERT_EQ(clientRows().size(), 1);
            EXPECT_EQ(clientRows().first().value(0).toULongLong(), c.signedIn);
        }
    }
}

TEST_F(AppAccountsTest, TheAnswerOfTheHostARedirectNamesSignsNobodyIn)
{
    // The server redirects the sign-in to another host, which would accept anything.
    TestHttpServer elsewhere;
    // Atomic because the handler runs on the server's side while the test reads the counter.
    std::atomic<int> reached { 0 };
    elsewhere.routes().Post(".*", [&reached](const httplib::Request&, httplib::Response& response) {
        ++reached;
        response.set_content(R"({"error":0,"id":66,"nom":"Intruder"})", "application/json");
    });
    elsewhere.start();
    TestHttpServer redirecting;
    // Status 307 asks the client to repeat the POST with the same body, so following it would hand
    // the password to the other host. The handler refers to `elsewhere`, which is declared first
    // and so outlives this server.
    redirecting.routes().Post("/", [&elsewhere](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(elsewhere.url("/"), 307);
    });
    redirecting.start();
    qputenv("QUORVEL_SERVER", QByteArray::fromStdString(redirecting.url("/")));

    EXPECT_FALSE(app().ConnectUser("lea.martin@example.com", "s3cret"));
    // Nothing may arrive at all: ignoring the other host's answer would not be enough, as the
    // credentials would already have been sent.
    EXPECT_EQ(reached.load(), 0);
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_TRUE(clientRows().isEmpty());
}

TEST_F(AppAccountsTest, ExistUserNeedsASuccessfulAnswerWithAnId)
{
    struct Case {
        QJsonObject reply;
        bool exists;
    };
    // Both conditions are needed: id 0 or no id means no account even when the error is 0, and
    // error 4 outweighs id 7. An error sent as the text "0" counts as success.
    const Case cases[] = {
        { { { "error", 0 }, { "id", 7 } }, true },
        { { { "error", 0 }, { "id", 0 } }, false },
        { { { "error", 0 } }, false },
        { { { "error", "0" }, { "id", 3 } }, true },
        { { { "error", 4 }, { "id", 7 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.reply).toJson(QJsonDocument::Compact).toStdString());
        answer("ExistProfil", c.reply);
        EXPECT_EQ(app().ExistUser("someone@example.com"), c.exists);
    }
    const auto sent = requestsFor("ExistProfil");
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().body.value("email").toString(), QStringLiteral("someone@example.com"));

    unplugServer();
    EXPECT_FALSE(app().ExistUser("someone@example.com"));
}

TEST_F(AppAccountsTest, CreateUserAsksForAnAccountWithExactlyEmailAndMode)
{
    // Unlike ExistUser, creating an account succeeds on the error code alone; this answer has no
    // id.
    answer("SetProfil", QJsonObject { { "error", 0 } });
    EXPECT_TRUE(app().CreateUser("new@example.com"));
    const auto sent = requestsFor("SetProfil");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().memberKinds,
        (QMap<QString, QString> {
            { "email", "string" }, { "mode", "string" }, { "guid", "string" }, { "action", "string" } }));
    EXPECT_EQ(sent.first().body.value("mode").toString(), QStringLiteral("create"));

    answer("SetProfil", QJsonObject { { "error", 12 } });
    EXPECT_FALSE(app().CreateUser("new@example.com"));
    unplugServer();
    EXPECT_FALSE(app().CreateUser("new@example.com"));
}

TEST_F(AppAccountsTest, SigningOutForgetsEveryRememberedUser)
{
    addClientRows({ 7, 8 });
    app().UserID = 7;
    app().WeatherApi = QStringLiteral("kept");
    // User 7 is signed in, yet row 8 must go as well: the whole table is emptied. The weather key
    // stays in memory.
    app().DisconnectUser();
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_EQ(app().WeatherApi, QStringLiteral("kept"));
    EXPECT_TRUE(clientRows().isEmpty());

    // Signing out with nobody signed in and no row left must do no harm.
    app().DisconnectUser();
    EXPECT_TRUE(clientRows().isEmpty());
    EXPECT_EQ(app().UserID, 0u);
}

TEST_F(AppAccountsTest, SigningOutSaysWhenTheRememberedUserCannotBeForgotten)
{
    // Another program holding the file, or a file that refuses to be written.
    std::shared_ptr<ConnectorAPI> holder;
    struct Case {
        const char* name;
        std::function<void()> breakFile;
        QString error; // part of what the database said
    };
    const Case cases[] = {
        { "the file refuses writes",
            [this] {
                // The trigger makes a DELETE fail with a chosen message while inserts still work,
                // so no file permissions need changing.
                const auto made = cipherfile::run(databaseFile(), Settings::databaseKey(),
                    "CREATE TRIGGER refuse BEFORE DELETE ON client BEGIN "
                    "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;");
                ASSERT_TRUE(made.ok) << made.error.toStdString();
            },
            "attempt to write a readonly database" },
        { "another program holds the file",
            [&holder] {
                // A second connection to the same database. It is kept in the outer `holder`, so
                // its exclusive transaction stays open after this function and its local `lock`
                // have ended.
                holder = std::make_shared<ConnectorAPI>(ConnectorAPI::ModeSQL::SQLite, "Quorvel", 0,
                    "marlox_quorvel", QString(), Settings::databaseKey());
                ASSERT_TRUE(holder->Open) << holder->ErrorMessage.toStdString();
                DataApi lock(holder);
                lock.CreateAlter("BEGIN EXCLUSIVE;");
                ASSERT_TRUE(lock.NoError) << lock.ErrorMessage.toStdString();
            },
            "locked" },
        { "no local database", [this] { app().LocalDB.reset(); }, "not open" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app().ConnexionLocalDB());
        // The row has to go in before breakFile runs, because the exclusive lock would refuse this
        // insert too.
        addClientRows({ 7 });
        app().UserID = 7;
        c.breakFile();

        QString error;
        EXPECT_FALSE(app().DisconnectUser(&error));
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        // Signed out for this run all the same.
        EXPECT_EQ(app().UserID, 0u);

        // Closing the second connection ends its lock, which the read and the cleanup below need.
        holder.reset();
        EXPECT_EQ(clientRows().size(), 1);
        // The trigger is dropped first, or it would abort the DELETE that follows. IF EXISTS is
        // needed because only the first case creates it.
        cipherfile::run(
            databaseFile(), Settings::databaseKey(), "DROP TRIGGER IF EXISTS refuse; DELETE FROM client;");
    }

    // A file that can be written forgets the user, with nothing to report.
    ASSERT_TRUE(app().ConnexionLocalDB());
    addClientRows({ 7 });
    // Starts with an old text to show that a successful sign-out clears the caller's string and
    // does not merely leave it alone.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(app().DisconnectUser(&error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(clientRows().isEmpty());
}

TEST_F(AppAccountsTest, TheWholeAccountRoadAgainstTheServersOwnAccounts)
{
    QList<standin::Mail> mails;
    QMutex mailsLock;
    standin::Accounts::registerOn(server(), [&](const standin::Mail& mail) {
        QMutexLocker locker(&mailsLock);
        mails.append(mail);
    });

    EXPECT_FALSE(app().ExistUser("Chloe.Durand@example.com"));
    EXPECT_TRUE(app().CreateUser("Chloe.Durand@example.com"));
    // The account was created with capitals and is looked up in lower case, so the address must
    // match regardless of case.
    EXPECT_TRUE(app().ExistUser("chloe.durand@example.com"));
    QString password;
    {
        // The lock is held for this block only, so a callback during the later requests would not
        // have to wait for it.
        QMutexLocker locker(&mailsLock);
        ASSERT_EQ(mails.size(), 1);
        password = mails.first().password;
    }
    EXPECT_FALSE(app().ConnectUser("Chloe.Durand@example.com", password + "x"));
    EXPECT_EQ(app().UserID, 0u);
    ASSERT_TRUE(app().ConnectUser("Chloe.Durand@example.com", password));
    // The expected id is read from the server's own store, so the test does not depend on how ids
    // are given out.
    const qint64 id = standin::Accounts::findAccount(server().store(), "Chloe.Durand@example.com");
    EXPECT_EQ(app().UserID, static_cast<quint64>(id));
    ASSERT_EQ(clientRows().size(), 1);
    EXPECT_EQ(clientRows().first().value(0).toLongLong(), id);
    // Column 4 is the password: it stays empty even after a sign-in with the real one.
    EXPECT_EQ(clientRows().first().value(4).toString(), QString());
}

} // namespace
