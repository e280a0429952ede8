// The program's side of the update module: what the update checker and the installer get from
// the program's windows and application object.

#include "appfixture.h"
#include "modalanswerer.h"
#include "nuvoupdatewindow.h"
#include "pendingchecks.h"
#include "programupdates.h"
#include "updatechecker.h"
#include "updatefeed.h"

#include <QApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using ProgramUpdatesTest = AppFixture;

void closeUpdateWindows()
{
    while (NuvoUpdateWindow* window = NuvoUpdateWindow::openWindow()) {
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ProgramUpdatesTest, ACheckerAsksTheProgramsWindows)
{
    ProgramUpdates* updates = ProgramUpdates::of(app());
    ASSERT_TRUE(updates) << "the start-up made it";
    QTemporaryDir folder;
    const std::shared_ptr<Nuvo::UpdateChecker> checker = updates->makeChecker(folder.path());
    ASSERT_TRUE(checker->chooseUpdate && checker->askTryAgain && checker->updateWindowOpen);

    // Whether an update window is open: the program's windows answer.
    EXPECT_FALSE(checker->UpdateWindowIsOpen());
    NuvoUpdateWindow::instance();
    EXPECT_TRUE(checker->UpdateWindowIsOpen());
    closeUpdateWindows();
    EXPECT_FALSE(checker->UpdateWindowIsOpen());

    // The retry dialog, answered either way.
    for (const QString& button : { QStringLiteral("Try Again"), QStringLiteral("Later") }) {
        SCOPED_TRACE(button.toStdString());
        ModalAnswerer answerer;
        answerer.press(button);
        EXPECT_EQ(checker->askTryAgain(QStringLiteral("why")), button == QLatin1String("Try Again"));
        EXPECT_EQ(answerer.texts(),
            QStringList { QStringLiteral("An error has occurred. Would you like to try again now or later?") });
        EXPECT_EQ(answerer.explanations(), QStringList { QStringLiteral("why") });
        EXPECT_EQ(answerer.buttons(), QStringList { QStringLiteral("Try Again|Later") });
    }

    // The offer opens the update window, which holds the checker.
    const auto entry = std::make_shared<Nuvo::UpdateInformation>(QJsonObject { { "AppName", "Quorvel" },
        { "Version", "1.1" },
        { "LinuxBinary64bit",
            QJsonObject { { "URL", "https://update.example/q.zip" }, { "Hash", "00" } } } });
    checker->chooseUpdate(*checker, { entry });
    NuvoUpdateWindow* window = NuvoUpdateWindow::openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Checker(), checker);
    EXPECT_EQ(window->installerSlot(), &updates->installerSlot()) << "it arms in the program's slot";
    closeUpdateWindows();
}

// A checker that the program made stands in the run's pending checks while its request runs,
// and the run lets it go when its event loop ends, even with the answer still to come.
TEST_F(ProgramUpdatesTest, ThePendingChecksGoWhenTheEventLoopEnds)
{
    ProgramUpdates* updates = ProgramUpdates::of(app());
    ASSERT_TRUE(updates);
    QTemporaryDir folder;
    std::shared_ptr<Nuvo::UpdateChecker> checker = updates->makeChecker(folder.path());
    checker->hooks.executableFile = [&folder] { return folder.filePath(QStringLiteral("quorvel")); };
    checker->UpdateURL = server().baseUrl() + QStringLiteral("update/desktop/UpdateInformation.json");
    checker->AllowedInteraction = 0; // however the request ends, nothing is shown
    // The loop ends before the request goes out; were it sent, the answer would come too late.
    standin::Failure slow;
    slow.delayMs = 2000;
    server().setFailure(QString::fromLatin1(standin::UpdateFeed::kFeedPath), slow);

    checker->ExecuteAsync();
    ASSERT_EQ(updates->pendingChecks().checkers(), QList<std::shared_ptr<Nuvo::UpdateChecker>> { checker });
    const std::weak_ptr<Nuvo::UpdateChecker> weak = checker;
    checker.reset();
    EXPECT_FALSE(weak.expired()) << "the pending checks hold it";

    QTimer::singleShot(0, &app(), [] { QCoreApplication::exit(0); });
    EXPECT_EQ(app().exec(), 0);
    EXPECT_TRUE(updates->pendingChecks().isEmpty());
    EXPECT_TRUE(weak.expired());
    server().setFailure(QString::fromLatin1(standin::UpdateFeed::kFeedPath), standin::Failure());
}

} // namespace
