/*
 * Runs the program's start-up against a local encrypted database and a test HTTP server, and
 * checks which window comes first, which messages appear, what the server was asked and what the
 * database holds afterwards. A test lays down the database with makeDatabase, calls runStartup,
 * then looks through shownWindow, requestsFor and readDatabase. Both database helpers go through
 * cipherfile, so the program's own connector is not used to judge its own work. A start that goes
 * through gives kStillRunning and one that gives up gives 0. Tests that start more than once share
 * one application object, so they clear its windows, user id or connection between runs.
 */
#include "appfixture.h"
#include "cipherfile.h"
#include "modalanswerer.h"
#include "nuvoupdatewindow.h"
#include "pendingchecks.h"
#include "programupdates.h"
#include "settings.h"
#include "testhttpserver.h"
#include "updatechecker.h"
#include "updatefeed.h"
#include "w_connexion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using StartupTest = AppFixture;

// The update checks of this run whose request is pending.
QList<std::shared_ptr<Nuvo::UpdateChecker>> pendingChecks()
{
    // A run without a ProgramUpdates object counts as having no pending check, so callers get an
    // empty list instead of a null pointer. The list holds shared pointers, so a caller that
    // copies one keeps that checker alive after the run lets it go.
    const ProgramUpdates* updates = ProgramUpdates::of(*App::instance());
    return updates ? updates->pendingChecks().checkers() : QList<std::shared_ptr<Nuvo::UpdateChecker>>();
}

// Compared character by character with what SQLite stored for the table in a later test, so
// spacing and line joins matter here. SQLite keeps the text of a CREATE statement as it was
// written, not a normalised form.
const QString kClientSchema = QStringLiteral(
    "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), email VARCHAR(100), "
    "password IMAGE, PRIMARY KEY(id));");

// Makes a database file as an earlier run would have left it.
void makeDatabase(const QString& path, const QString& key, qint64 version, bool withClientTable,
    const QList<qint64>& clientIds = {})
{
    // The folder must be there before the database file can be created in it. A failed ASSERT
    // leaves this helper only, not the test that called it, which goes on with whatever file there
    // is.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QString sql
        = QStringLiteral("CREATE TABLE versioncontrol (id INTEGER NOT NULL PRIMARY KEY, version INTEGER "
                         "NOT NULL); INSERT INTO versioncontrol (id, version) VALUES (1, %1);")
              .arg(version);
    // The table has to exist before the rows below go in, so a list of ids is only usable together
    // with withClientTable.
    if (withClientTable)
        sql += kClientSchema;
    // Rows are inserted in list order: { 7, 9 } puts 7 in first, which is what the "two rows" case
    // relies on.
    for (const qint64 id : clientIds)
        sql += QStringLiteral("INSERT INTO client (id, nom, prenom, email, password) VALUES (%1, 'N', 'P', "
                              "'user%1@example.com', '');")
                   .arg(id);
    const auto result = cipherfile::run(path, key, sql);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
}

// Opens the file with the program's own key, so it cannot read one made with another key. It
// returns a value, which rules out ASSERT; after a failure the test goes on with whatever rows
// came back, and the comparison that follows can fail as well.
QList<QVariantList> readDatabase(const QString& path, const QString& sql)
{
    const auto result = cipherfile::run(path, Settings::databaseKey(), sql);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    return result.rows;
}

TEST_F(StartupTest, FirstStartCreatesAnEncryptedDatabaseAndOpensTheSignInWindow)
{
    // In place before the start, so that a message shown on the way is caught. An empty texts()
    // afterwards is the proof that the start asked or reported nothing.
    ModalAnswerer answerer;
    EXPECT_EQ(runStartup(), kStillRunning);

    EXPECT_TRUE(answerer.texts().isEmpty());
    EXPECT_NE(shownWindow("W_Connexion"), nullptr);
    EXPECT_EQ(shownWindow("W_Project"), nullptr);
    // 0 is the value for nobody signed in; the cases of the next test show the same for ids that
    // are not positive.
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_EQ(requestsFor("GetPing").size(), 1);

    // The program's folder and its database file are the owner's only.
    ASSERT_TRUE(QFileInfo::exists(databaseFile()));
    // The mask leaves only the read bits of the group and of others, so the result is 0 exactly
    // when neither can read.
    EXPECT_EQ(QFileInfo(programFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(databaseFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Without the key the file is not even recognised as a database...
    const auto locked
        = cipherfile::shell(databaseFile(), QStringLiteral("SELECT count(*) FROM sqlite_master;\n"));
    EXPECT_NE(locked.exitCode, 0) << locked.output.toStdString();
    EXPECT_TRUE(locked.output.contains(QStringLiteral("not a database"))) << locked.output.toStdString();
    // ...and with it the schema is at version 1 with an empty table of remembered users.
    const auto unlocked = cipherfile::shell(databaseFile(),
        QStringLiteral("PRAGMA key = '%1';\nSELECT id || ':' || version FROM versioncontrol;\n"
                       "SELECT 'clients=' || count(*) FROM client;\n")
            .arg(Settings::databaseKey()));
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.output.toStdString();
    EXPECT_TRUE(unlocked.output.contains(QStringLiteral("1:1\n"))) << unlocked.output.toStdString();
    EXPECT_TRUE(unlocked.output.contains(QStringLiteral("clients=0\n"))) << unlocked.output.toStdString();

    // The update check was started with the program's folder: its preference file is there
    // once the check has ended.
    ASSERT_TRUE(waitForUpdateChecks());
    EXPECT_TRUE(QFileInfo::exists(programFolder() + QStringLiteral("/Nuvo_Preferences")));
}

// Takes the table of remembered users through its edge cases: the first row decides, and an id
// that is not above 0 is treated like an empty table.
TEST_F(StartupTest, TheRememberedUserChoosesTheFirstWindow)
{
    // The ids are the rows put into the client table; window and userId are what the start has to
    // end with.
    struct Case {
        const char* name;
        QList<qint64> ids;
        const char* window;
        quint64 userId;
    };
    const Case cases[] = {
        { "remembered user 42", { 42 }, "W_Project", 42 },
        { "nobody remembered", {}, "W_Connexion", 0 },
        { "two rows: the first one counts", { 7, 9 }, "W_Project", 7 },
        { "an id of 0 names nobody", { 0 }, "W_Connexion", 0 },
        { "a negative id names nobody", { -5 }, "W_Connexion", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // makeDatabase uses plain CREATE TABLE statements, which fail on a file that has those
        // tables already, so each case starts from no file.
        QFile::remove(databaseFile());
        makeDatabase(databaseFile(), Settings::databaseKey(), 1, true, c.ids);
        // Cleared so that an id left by the case before cannot pass for one read from the
        // database: without it the empty table after user 42 would start with 42 still set.
        app().UserID = 0;

        ModalAnswerer answerer;
        EXPECT_EQ(runStartup(), kStillRunning);
        EXPECT_TRUE(answerer.texts().isEmpty());
        EXPECT_NE(shownWindow(c.window), nullptr);
        // The window that must not be there. Checking both names catches a start that opens the
        // right window and the wrong one together.
        const QString other = QString::fromLatin1(c.window) == "W_Project" ? "W_Connexion" : "W_Project";
        EXPECT_EQ(shownWindow(other), nullptr);
        EXPECT_EQ(app().UserID, c.userId);
        // shownWindow would otherwise find this case's window during the next one.
        closeAllWindows();
    }
}

TEST_F(StartupTest, SchemaUpgradeKeepsLaterVersionsAndAFailedReadMeansSigningIn)
{
    // Version 0: the table of remembered users is added and the version becomes 1.
    makeDatabase(databaseFile(), Settings::databaseKey(), 0, false);
    // Only the database step runs here, without the server check or a window, so the upgrade from
    // 0 to 1 is seen by itself.
    ASSERT_TRUE(app().ConnexionLocalDB());
    // Lets go of the program's connection before the file is read from outside, and before it is
    // removed further down.
    app().LocalDB.reset();
    // The outer list is the rows and the inner one the columns: one row with id 1 and version 1. A
    // second row would fail this too.
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT id, version FROM versioncontrol;"),
        (QList<QVariantList> { { qint64(1), qint64(1) } }));
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT count(*) FROM client;"),
        (QList<QVariantList> { { qint64(0) } }));

    // Version 2, written by a later schema: nothing is created and 2 is written back. Reading
    // the remembered user fails, so the user signs in.
    QFile::remove(databaseFile());
    makeDatabase(databaseFile(), Settings::databaseKey(), 2, false);
    ModalAnswerer answerer;
    // The missing client table is not an error that stops the start: no message is shown and the
    // result is the same as with nobody remembered.
    EXPECT_EQ(runStartup(), kStillRunning);
    EXPECT_TRUE(answerer.texts().isEmpty());
    EXPECT_NE(shownWindow("W_Connexion"), nullptr);
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT version FROM versioncontrol WHERE id = 1;"),
        (QList<QVariantList> { { qint64(2) } }));
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT count(*) FROM sqlite_master WHERE name = 'client';"),
        (QList<QVariantList> { { qint64(0) } }));
}

// Version 1 alone does not prove that the client table is there. The start has to put it back, or
// the sign-in further down could not be stored.
TEST_F(StartupTest, AVersionOneFileWithoutItsClientTableGetsItBackAndRemembersSignInsAgain)
{
    makeDatabase(databaseFile(), Settings::databaseKey(), 1, false);
    {
        ModalAnswerer answerer;
        EXPECT_EQ(runStartup(), kStillRunning);
        EXPECT_TRUE(answerer.texts().isEmpty());
    }
    EXPECT_NE(shownWindow("W_Connexion"), nullptr);
    EXPECT_EQ(app().UserID, 0u);
    // SQLite stores the statement without its closing semicolon, so one is added before comparing
    // with kClientSchema, which has it.
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT sql || ';' FROM sqlite_master WHERE name = 'client';"),
        (QList<QVariantList> { { kClientSchema } }));
    EXPECT_EQ(readDatabase(databaseFile(), "SELECT id, version FROM versioncontrol;"),
        (QList<QVariantList> { { qint64(1), qint64(1) } }));

    // A sign-in is remembered, and the next start opens that user's projects.
    server().registerAction("GetProfil", [](const QJsonObject&) {
        return QJsonObject { { "error", 0 }, { "id", 42 } };
    });
    // The server's answer carries id 42, and that id, not the email, is what the client table is
    // expected to hold afterwards.
    ASSERT_TRUE(app().ConnectUser("lea@example.com", "pw"));
    EXPECT_EQ(
        readDatabase(databaseFile(), "SELECT id FROM client;"), (QList<QVariantList> { { qint64(42) } }));
    closeAllWindows();
    // Together with the closed windows and the cleared user id this stands for a new run of the
    // program: the 42 found below can then only have come from the database file.
    app().LocalDB.reset();
    app().UserID = 0;
    EXPECT_EQ(runStartup(), kStillRunning);
    EXPECT_NE(shownWindow("W_Project"), nullptr);
    EXPECT_EQ(app().UserID, 42u);
}

TEST_F(StartupTest, AnUnusableDatabaseFileStopsTheStartWithLocalDbError)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
    };
    // Both files fail at the first read, for different reasons: one has no database in it, the
    // other is a sound database under a key the program does not use.
    const Case cases[] = {
        { "a file that is not a database",
            [](const QString& path) {
                // A failed open leaves only this lambda. The content matters, since SQLite takes
                // an empty file for a new database; 37 bytes repeated 200 times give 7400.
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("This is a text file, not a database.\n").repeated(200));
            } },
        { "a database encrypted with another key",
            [](const QString& path) { makeDatabase(path, QStringLiteral("other-key"), 1, true, { 42 }); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(databaseFile());
        // The text-file case writes straight to the path and needs the folder; makeDatabase would
        // make it by itself.
        ASSERT_TRUE(QDir().mkpath(programFolder()));
        c.make(databaseFile());
        // Taken after the file is made and before the start, to be compared byte for byte at the
        // end of the case.
        const QByteArray before = [&] {
            QFile file(databaseFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        server().clearRequests();

        ModalAnswerer answerer;
        // 0 instead of kStillRunning: the start gave up after its message and did not enter normal
        // running.
        EXPECT_EQ(runStartup(), 0);
        EXPECT_EQ(answerer.texts(), QStringList { QStringLiteral("Quorvel\r\nLocal DB error") });
        EXPECT_EQ(answerer.titles(), QStringList { QStringLiteral("Quorvel") });
        EXPECT_EQ(shownWindow("W_Connexion"), nullptr);
        EXPECT_EQ(shownWindow("W_Project"), nullptr);
        // The database step comes before the server is asked, so a failure there must leave no
        // ping. The log was cleared above, which limits this to the present case.
        EXPECT_TRUE(requestsFor("GetPing").isEmpty());
        // The user's file is left as it was.
        QFile file(databaseFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

TEST_F(StartupTest, AServerThatDoesNotAnswerStopsTheStartWithDatabaseConnectionError)
{
    struct Case {
        const char* name;
        std::function<void()> breakServer;
    };
    const Case cases[] = {
        { "nothing listens", [] { unplugServer(); } },
        { "the server is not OK",
            [this] {
                // A well-formed answer whose value is not the expected one: reaching the server is
                // not enough, the start also looks at what it says.
                server().registerAction("GetPing", [](const QJsonObject&) {
                    return QJsonObject { { "GetPing", "maintenance" } };
                });
            } },
        { "the server answers an error status",
            [this] {
                server().setFailure("GetPing", { 0, 503, false, 0 });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakServer();
        ModalAnswerer answerer;
        EXPECT_EQ(runStartup(), 0);
        EXPECT_EQ(answerer.texts(), QStringList { QStringLiteral("Quorvel\r\nDatabase connection Error") });
        EXPECT_EQ(shownWindow("W_Connexion"), nullptr);
        EXPECT_EQ(shownWindow("W_Project"), nullptr);
        // The database step ran first.
        EXPECT_TRUE(QFileInfo::exists(databaseFile()));
        // Points the program back at the test server, so that the next case fails for its own
        // reason and not because the first one unplugged it.
        qputenv("QUORVEL_SERVER", server().baseUrl().toUtf8());
    }
}

// The start-up's update check runs against the feed address in the settings (the stand-in's,
// signed with the test key): the default feed lists nothing newer, an offer opens the window.
TEST_F(StartupTest, TheUpdateCheckAsksTheFeedOnceAndOpensTheWindowOnlyForAnOffer)
{
    // The plain feed goes first, so its check that no update window is shown cannot be upset by
    // the window of the offer.
    for (const bool offer : { false, true }) {
        SCOPED_TRACE(offer ? "a newer version offered" : "the default feed");
        ASSERT_TRUE(standin::UpdateFeed::setOffer(server().store(), offer));
        server().clearRequests();
        ModalAnswerer answerer;
        EXPECT_EQ(runStartup(), kStillRunning);
        // Nothing but the run's pending checks holds the checker.
        ASSERT_EQ(pendingChecks().size(), 1);
        // This copy keeps the checker alive once the run drops it from its pending list, so
        // Result() can still be read after completion.
        const std::shared_ptr<Nuvo::UpdateChecker> checker = pendingChecks().first();
        // Attached while the check is pending. wait() runs the event loop and succeeds only for a
        // signal that arrives during the wait, so nothing that runs the loop may come between.
        QSignalSpy complete(checker.get(), &Nuvo::UpdateChecker::ExecuteAsyncComplete);
        ASSERT_TRUE(complete.wait(15000));

        int feedRequests = 0;
        // The log also holds the start's other requests, such as the ping; only an exact match of
        // the feed's path adds one.
        for (const standin::LoggedRequest& request : server().requests())
            feedRequests += request.path == QLatin1String(standin::UpdateFeed::kFeedPath) ? 1 : 0;
        EXPECT_EQ(feedRequests, 1);
        EXPECT_TRUE(answerer.texts().isEmpty()) << answerer.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(checker->Result(),
            offer ? Nuvo::UpdateChecker::ResultType::Available : Nuvo::UpdateChecker::ResultType::NoUpdate);
        EXPECT_EQ(shownWindow(QStringLiteral("NuvoUpdateWindow")) != nullptr, offer);
        closeAllWindows();
    }
}

// A press and release of the left button on the control, sent the way the window system sends
// them (to the control's window), so that a window that a modal one blocks gets nothing.
void clickAsTheUserDoes(QWidget* control)
{
    QWidget* window = control->window();
    // A widget has no window handle until its native window exists, so the control's window must
    // have been shown first.
    ASSERT_TRUE(window->windowHandle());
    // The click goes to the window in its own coordinates. A 100 by 30 button placed at (20, 40)
    // directly in the window has its centre at (49, 14), which maps to (69, 54).
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

TEST_F(StartupTest, OnAFreshMachineTheUpdateWindowAnswersInFrontOfTheSignInWindow)
{
    ASSERT_TRUE(standin::UpdateFeed::setOffer(server().store(), true));
    ModalAnswerer answerer;
    EXPECT_EQ(runStartup(), kStillRunning);
    auto* signIn = qobject_cast<W_Connexion*>(shownWindow(QStringLiteral("W_Connexion")));
    ASSERT_TRUE(signIn) << "nobody has signed in on this machine";
    ASSERT_EQ(pendingChecks().size(), 1);
    const std::shared_ptr<Nuvo::UpdateChecker> checker = pendingChecks().first();
    QSignalSpy complete(checker.get(), &Nuvo::UpdateChecker::ExecuteAsyncComplete);
    ASSERT_TRUE(complete.wait(15000));
    // A QPointer turns null if the window is deleted, so the wait after the click below can look
    // at it whether closing hides the window or destroys it.
    QPointer<NuvoUpdateWindow> update
        = qobject_cast<NuvoUpdateWindow*>(shownWindow(QStringLiteral("NuvoUpdateWindow")));
    ASSERT_TRUE(update);
    // The window has to be on screen before it can become active or take clicks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(update));
    EXPECT_TRUE(QTest::qWaitForWindowActive(update)) << "the update window comes in front";
    EXPECT_TRUE(signIn->isVisible());

    // The sign-in window still holds the program's other windows and still answers itself...
    EXPECT_EQ(signIn->windowModality(), Qt::ApplicationModal);
    clickAsTheUserDoes(signIn->pb_connect());
    // The message comes from the window's own check of the empty email field, so seeing it proves
    // that the click got through although the update window is in front.
    EXPECT_EQ(signIn->l_message()->text(), QStringLiteral("Email can't be empty"));
    // ...and the update window answers its buttons at once: "Remind Me Later" closes it.
    clickAsTheUserDoes(update->btnCancel());
    // Deleted and hidden both count as closed. The wait keeps the event loop running, for up to
    // five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !update || !update->isVisible(); }, 5000))
        << "the click did not reach the update window";
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_TRUE(answerer.texts().isEmpty()) << answerer.texts().join(QLatin1Char('|')).toStdString();
    closeAllWindows();
}

} // namespace
