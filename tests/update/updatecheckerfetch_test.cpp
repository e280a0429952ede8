// The update check against the stand-in's feed: pre-check, fetch, answers, retry dialog,
// keep-alive and the update window.

#include "modalanswerer.h"
#include "nuvoexception.h"
#include "nuvoupdatewindow.h"
#include "pendingchecks.h"
#include "popupmenu.h"
#include "programupdates.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "updatechecker.h"
#include "updatefeed.h"
#include "updateinitiater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace Nuvo {

// Reaches the checker's private members whose edge cases (the allowed interactions, the retry
// offered on an error) these tests check.
class UpdateCheckerTestAccess {
public:
    static bool IsAllowed(const UpdateChecker& checker, quint32 mask) { return checker.IsAllowed(mask); }
    static UpdateChecker::NextStep HandleError(UpdateChecker& checker, const QString& message)
    {
        return checker.HandleError(message);
    }
    static void AsyncHTTP_Error(UpdateChecker& checker, std::shared_ptr<RuntimeException> error)
    {
        checker.AsyncHTTP_Error(nullptr, std::move(error));
    }
};

} // namespace Nuvo

namespace {

using Nuvo::UpdateChecker;
using Result = Nuvo::UpdateChecker::ResultType;
using standin::UpdateFeed;

QString feedKey()
{
    QFile file(QStringLiteral(QUORVEL_UPDATE_FIXTURES "/feed-key.pub.hex"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(file.readAll().trimmed());
}

NuvoUpdateWindow* openUpdateWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* open = qobject_cast<NuvoUpdateWindow*>(window))
            return open;
    }
    return nullptr;
}

void closeUpdateWindows()
{
    while (NuvoUpdateWindow* window = openUpdateWindow()) {
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class UpdateCheckerFetchTest : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        checker = make();
    }

    void TearDown() override
    {
        checker.reset();
        pending->clear();
        closeUpdateWindows();
        StandinFixture::TearDown();
    }

    // A checker as the program makes one: with the program's windows and a list of pending
    // checks, in a program folder of our own, so that the folder test sees a writable one.
    std::shared_ptr<UpdateChecker> make(const QString& url = {})
    {
        auto made = std::make_shared<UpdateChecker>(folder.path(), QStringLiteral("Nuvo_Preferences"));
        ProgramUpdates::useProgramWindows(*made, nullptr);
        made->AsyncCheckers = pending;
        made->hooks.executableFile = [this] { return folder.filePath(QStringLiteral("quorvel")); };
        made->ServerPublicRSAKey = feedKey();
        made->UpdateURL = url.isEmpty() ? feedUrl() : url;
        return made;
    }

    QString feedUrl() const
    {
        return server_().baseUrl() + QStringLiteral("update/desktop/UpdateInformation.json");
    }
    standin::StandinServer& server_() const { return const_cast<UpdateCheckerFetchTest*>(this)->server(); }

    int feedRequests()
    {
        int count = 0;
        for (const standin::LoggedRequest& request : server().requests())
            count += request.path == QLatin1String(UpdateFeed::kFeedPath) ? 1 : 0;
        return count;
    }

    // Runs the asynchronous check to its end.
    void run(UpdateChecker& target)
    {
        QSignalSpy complete(&target, &UpdateChecker::ExecuteAsyncComplete);
        target.ExecuteAsync();
        ASSERT_TRUE(complete.wait(20000)) << "the check did not end";
    }

    QTemporaryDir folder;
    std::shared_ptr<Nuvo::PendingChecks> pending = std::make_shared<Nuvo::PendingChecks>();
    std::shared_ptr<UpdateChecker> checker;
};

TEST_F(UpdateCheckerFetchTest, ANewCheckerHasNotCheckedYet)
{
    EXPECT_EQ(checker->Result(), Result::Unchecked);
    EXPECT_FALSE(checker->DryRun());
    EXPECT_EQ(checker->AllowedInteraction, 65535u);
    EXPECT_FALSE(checker->AllowRedirection);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_THROW(UpdateChecker(QString(), QStringLiteral("Nuvo_Preferences")), NilObjectException);
}

TEST_F(UpdateCheckerFetchTest, FeedAnswersWithoutDialog)
{
    server().registerGet(QStringLiteral("/moved-feed"), [](const standin::RawRequest&) {
        standin::RawResponse moved;
        moved.status = 301;
        moved.headers.insert(QStringLiteral("Location"), QString::fromLatin1(UpdateFeed::kFeedPath));
        return moved;
    });
    struct Case {
        const char* name;
        int httpStatus; // injected at the feed; 0: none
        bool offer;
        QStringList skipped;
        QString path; // empty: the feed
        Result expected;
        bool window;
    };
    const Case cases[] = {
        { "400", 400, false, {}, {}, Result::NotFound, false },
        { "403", 403, false, {}, {}, Result::NotFound, false },
        { "404", 404, false, {}, {}, Result::NotFound, false },
        { "499", 499, false, {}, {}, Result::NotFound, false },
        { "300", 300, false, {}, {}, Result::Redirected, false },
        { "302", 302, false, {}, {}, Result::Redirected, false },
        { "399", 399, false, {}, {}, Result::Redirected, false },
        { "a redirect that is not allowed", 0, false, {}, QStringLiteral("moved-feed"), Result::Redirected,
            false },
        { "the default feed: nothing newer", 0, false, {}, {}, Result::NoUpdate, false },
        { "only a skipped version is newer", 0, true, { QStringLiteral("1.1.0") }, {}, Result::IgnoredOnly,
            false },
        { "an offered update", 0, true, {}, {}, Result::Available, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalAnswerer answerer;
        server().clearRequests();
        standin::Failure failure;
        failure.httpStatus = c.httpStatus;
        server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), failure);
        ASSERT_TRUE(UpdateFeed::setOffer(server().store(), c.offer));
        auto target = make(c.path.isEmpty() ? QString() : server().baseUrl() + c.path);
        target->ResetIgnored(); // the cases share one preference file
        for (const QString& version : c.skipped)
            target->IgnoreVersion(version);
        run(*target);

        EXPECT_EQ(target->Result(), c.expected);
        EXPECT_TRUE(answerer.texts().isEmpty()) << answerer.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(feedRequests(), 1);
        EXPECT_FALSE(pending->checkers().contains(target)) << "no longer held once answered";
        NuvoUpdateWindow* window = openUpdateWindow();
        ASSERT_EQ(window != nullptr, c.window);
        if (window) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->Checker(), target) << "the window keeps the checker";
            ASSERT_EQ(window->pumUpdates()->RowCount(), 1);
            EXPECT_EQ(window->CurrentUpdate()->Version, QStringLiteral("1.1.0"));
        }
        closeUpdateWindows();
    }
}

TEST_F(UpdateCheckerFetchTest, AServerErrorOffersTheRetryDialog)
{
    // A server error page goes to the packet check, which fails on its marker.
    standin::Failure failure;
    failure.httpStatus = 500;
    server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), failure);
    std::atomic<int> seen { 0 };
    server().setRequestObserver([&](const standin::LoggedRequest& request) {
        // The observer sees a request before its failure is applied: the second attempt finds
        // the feed working again.
        if (request.path == QLatin1String(UpdateFeed::kFeedPath) && ++seen == 2)
            server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), standin::Failure());
    });
    {
        ModalAnswerer answerer;
        answerer.press(QStringLiteral("Try Again"));
        run(*checker);
        ASSERT_EQ(answerer.texts().size(), 1);
        EXPECT_EQ(answerer.texts().first(),
            QStringLiteral("An error has occurred. Would you like to try again now or later?"));
        EXPECT_EQ(answerer.explanations().first(),
            QStringLiteral("The update packet signature marker was incorrect."));
        EXPECT_EQ(answerer.buttons().first(), QStringLiteral("Try Again|Later"));
    }
    EXPECT_EQ(feedRequests(), 2) << "\"Try Again\" fetches once more";
    EXPECT_EQ(checker->Result(), Result::NoUpdate);
    server().setRequestObserver({});

    // "Later" ends the check.
    server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), failure);
    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
    run(*checker);
    EXPECT_EQ(answerer.texts().size(), 1);
    EXPECT_EQ(feedRequests(), 3);
    EXPECT_EQ(checker->Result(), Result::Error);
}

TEST_F(UpdateCheckerFetchTest, AFeedSignedOverBytesThatAreNotUtf8IsOfferedAsItCame)
{
    QFile file(QStringLiteral(QUORVEL_UPDATE_FIXTURES "/packets/feed-latin1.packet"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string packet = file.readAll().toStdString();
    // Served without a character set, as a feed's plain file is.
    TestHttpServer feed;
    feed.routes().Get(
        "/UpdateInformation.json", [packet](const httplib::Request&, httplib::Response& response) {
            response.set_content(packet, "application/octet-stream");
        });
    feed.start();

    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
    auto target = make(QString::fromStdString(feed.url("/UpdateInformation.json")));
    target->AllowedInteraction = 65535 & ~UpdateChecker::UpdateWindow; // no window: the result tells
    run(*target);
    EXPECT_TRUE(answerer.explanations().isEmpty())
        << answerer.explanations().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(target->Result(), Result::Available);
}

TEST_F(UpdateCheckerFetchTest, AClosedPortIsATransportError)
{
    auto target = make(
        QStringLiteral("https://127.0.0.1:%1/update/desktop/UpdateInformation.json").arg(closedPort()));
    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
    run(*target);
    EXPECT_EQ(target->Result(), Result::Error);
    ASSERT_EQ(answerer.texts().size(), 1);
    ASSERT_TRUE(target->LastError);
    EXPECT_EQ(answerer.explanations().first(), target->LastError->Message());
    EXPECT_FALSE(target->LastError->Message().isEmpty());

    // Without the retry dialog the error ends the check at once, with no dialog.
    target->AllowedInteraction = 0xffff & ~UpdateChecker::RetryDialog;
    run(*target);
    EXPECT_EQ(target->Result(), Result::Error);
    EXPECT_EQ(answerer.texts().size(), 1);
}

TEST_F(UpdateCheckerFetchTest, AnEmptyTransportMessageIsNamedAfterItsClass)
{
    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
    Nuvo::UpdateCheckerTestAccess::AsyncHTTP_Error(*checker, std::make_shared<NetworkException>(QString()));
    ASSERT_EQ(answerer.explanations().size(), 1);
    EXPECT_EQ(answerer.explanations().first(), QString());
    ASSERT_TRUE(checker->LastError);
    EXPECT_EQ(
        checker->LastError->Message(), QStringLiteral("An exception of type NetworkException has occurred"));
    EXPECT_EQ(checker->Result(), Result::Error);
}

TEST_F(UpdateCheckerFetchTest, InteractionBits)
{
    struct Case {
        quint32 allowed, mask;
        bool expected;
    };
    const Case cases[] = {
        { 0, 0, true },
        { 0, 8, false },
        { 0, 128, false },
        { 65535, 0, false },
        { 65535, 8, true },
        { 65535, 128, true },
        { 65535, 136, true },
        { 8, 136, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowed << " & " << c.mask);
        checker->AllowedInteraction = c.allowed;
        EXPECT_EQ(Nuvo::UpdateCheckerTestAccess::IsAllowed(*checker, c.mask), c.expected);
    }
    // The flags are the bits that the interaction's numbers name.
    EXPECT_EQ(UpdateChecker::RetryDialog, 8u);
    EXPECT_EQ(UpdateChecker::UpdateWindow, 128u);
    ModalAnswerer answerer;
    checker->AllowedInteraction = 0xffff & ~UpdateChecker::RetryDialog;
    EXPECT_EQ(Nuvo::UpdateCheckerTestAccess::HandleError(*checker, QStringLiteral("x")),
        UpdateChecker::NextStep::Done);
    EXPECT_EQ(checker->Result(), Result::Error);
    EXPECT_TRUE(answerer.texts().isEmpty());
}

TEST_F(UpdateCheckerFetchTest, ThePrecheckStopsAtTheFirstFailure)
{
    int toolRuns = 0;
    int folderTests = 0;
    QStringList logLines;
    auto& hooks = checker->hooks;
    const auto workingFolder = hooks.executableFile;
    hooks.runToolCheck = [&](QString* output) {
        ++toolRuns;
        *output = QStringLiteral("  cp not found \n");
        return 1;
    };
    hooks.systemLog = [&](int level, const QString& line) {
        EXPECT_EQ(level, 1002);
        logLines.append(line);
    };
    hooks.executableFile = [&] {
        ++folderTests;
        return workingFolder();
    };

    // An open update window: nothing else runs.
    NuvoUpdateWindow::instance();
    checker->LastError = std::make_shared<NetworkException>(QStringLiteral("earlier"));
    checker->ExecuteAsync();
    EXPECT_EQ(checker->Result(), Result::WindowOpen);
    EXPECT_EQ(toolRuns, 0);
    EXPECT_TRUE(checker->LastError) << "kept";
    closeUpdateWindows();

    // The tool fails twice: two log lines, and the folder is not tested.
    checker->ExecuteAsync();
    EXPECT_EQ(checker->Result(), Result::ToolMissing);
    EXPECT_FALSE(checker->LastError) << "cleared";
    EXPECT_EQ(toolRuns, 2);
    EXPECT_EQ(logLines,
        QStringList(
            2, QStringLiteral("Nuvo.UpdateChecker.OSIsSupported: Tool not available, code 1: cp not found")));
    EXPECT_EQ(folderTests, 0);

    // A folder that cannot be written.
    hooks.runToolCheck = [](QString*) { return 0; };
    hooks.executableFile = [] { return QStringLiteral("/nonexistent/quorvel/quorvel"); };
    checker->ExecuteAsync();
    EXPECT_EQ(checker->Result(), Result::FolderLocked);

    // A blank address raises only after the tests before it passed, with the dry run ended.
    hooks.executableFile = workingFolder;
    checker->AllowedInteraction = 0;
    checker->TestUpdate(QStringLiteral("[]"));
    EXPECT_TRUE(checker->DryRun());
    checker->UpdateURL = QStringLiteral("   ");
    EXPECT_THROW(checker->ExecuteAsync(), Nuvo::NuvoException);
    EXPECT_FALSE(checker->DryRun());
    EXPECT_EQ(checker->Result(), Result::NoUpdate) << "unchanged";
    EXPECT_EQ(feedRequests(), 0);
}

// What a run killed while it removed an earlier attempt's folder leaves beside the program is on
// its way out: a read-only file in it does not lock the program folder for every update after.
TEST_F(UpdateCheckerFetchTest, ARemovalsLeftoverBesideTheProgramLocksNothing)
{
    checker->hooks.runToolCheck = [](QString*) { return 0; };
    struct Case {
        const char* name;
        QString item;
        Result result;
    };
    const Case cases[] = {
        { "a removal's leftover", QStringLiteral(".quorvel-removing-0123456789abcdef"), Result::Fetching },
        { "a folder of the program's", QStringLiteral("data"), Result::FolderLocked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString locked = folder.filePath(c.item + QStringLiteral("/App/locked"));
        QDir().mkpath(QFileInfo(locked).path());
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        checker->ExecuteAsync();
        EXPECT_EQ(checker->Result(), c.result);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(folder.filePath(c.item)).removeRecursively();
    }
}

TEST_F(UpdateCheckerFetchTest, TheCheckerKeepsItselfAliveWhileItsRequestRuns)
{
    std::weak_ptr<UpdateChecker> weak = checker;
    QSignalSpy destroyed(checker.get(), &QObject::destroyed);
    checker->ExecuteAsync();
    // A second start while the first is pending: the checker stands in the list once.
    checker->ExecuteAsync();
    EXPECT_EQ(pending->checkers().count(checker), 1);
    checker.reset();
    ASSERT_FALSE(weak.expired()) << "the pending request holds it";
    ASSERT_TRUE(destroyed.wait(20000));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(feedRequests(), 1) << "the first request's handlers were detached before it was sent";
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Nuvo_Preferences")))) << "written when it went";
}

TEST_F(UpdateCheckerFetchTest, TheBlockingCheckSendsA403ToThePacketCheck)
{
    standin::Failure failure;
    failure.httpStatus = 403;
    server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), failure);
    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    checker->Execute();
    EXPECT_EQ(checker->Result(), Result::Error);
    EXPECT_EQ(answerer.explanations(),
        QStringList { QStringLiteral("The update packet signature marker was incorrect.") });

    failure.httpStatus = 404;
    server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), failure);
    checker->Execute();
    EXPECT_EQ(checker->Result(), Result::NotFound);

    server().setFailure(QString::fromLatin1(UpdateFeed::kFeedPath), standin::Failure());
    checker->AllowRedirection = true;
    checker->Execute();
    EXPECT_EQ(checker->Result(), Result::NoUpdate);
#pragma GCC diagnostic pop
    EXPECT_EQ(feedRequests(), 3);
}

TEST_F(UpdateCheckerFetchTest, ATestRunRetriesTheSameDataUntilLater)
{
    ModalAnswerer answerer;
    answerer.press(QStringLiteral("Later"));
    checker->TestUpdate(QStringLiteral("not json"));
    EXPECT_EQ(checker->Result(), Result::Error);
    ASSERT_EQ(answerer.explanations().size(), 1);
    EXPECT_TRUE(
        answerer.explanations().first().startsWith(QStringLiteral("The update data cannot be read.")));

    // With an update window open, a test run does nothing.
    NuvoUpdateWindow::instance();
    checker->TestUpdate(QStringLiteral("[]"));
    EXPECT_EQ(checker->Result(), Result::WindowOpen);
}

} // namespace

// The check really looks for every tool that the installer's script runs: with a search path
// that lacks one of them, it names that one.
TEST(UpdateCheckerTools, TheCheckLooksForEveryToolOfTheInstallersScript)
{
    const auto check = UpdateChecker::systemHooks().runToolCheck;
    QString output;
    EXPECT_EQ(check(&output), 0) << output.toStdString();

    const QStringList tools = Nuvo::UpdateInitiater::scriptTools();
    ASSERT_TRUE(tools.contains("date"));
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    for (const QString& tool : tools) {
        if (tool == "date" || tool.startsWith('/'))
            continue;
        const QString found = QStandardPaths::findExecutable(tool);
        ASSERT_FALSE(found.isEmpty()) << tool.toStdString();
        ASSERT_TRUE(QFile::link(found, bin.filePath(tool)));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const int code = check(&output);
    qputenv("PATH", path);
    EXPECT_NE(code, 0);
    EXPECT_EQ(output.trimmed(), "date not found");
}
