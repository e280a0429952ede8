#include "app.h"
#include "programfolder.h"
#include "updateinitiater.h"

#include <QFileInfo>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Nuvo::UpdateInitiater;

App& app()
{
    return *App::instance();
}

// An installer with nothing to install that notes when it is let go.
std::shared_ptr<UpdateInitiater> noted(QStringList& released, const QString& name)
{
    return std::shared_ptr<UpdateInitiater>(
        new UpdateInitiater, [&released, name](UpdateInitiater* installer) {
            released.append(name + (installer->ReplacementAppFolder.isEmpty() ? " (cancelled)" : " (armed)"));
            installer->Cancel();
            delete installer;
        });
}

TEST(UpdateArming, StartUpdateHoldsTheNewInstallerAndLetsTheEarlierOneGo)
{
    QStringList released;
    auto first = noted(released, "first");
    first->ReplacementAppFolder = QStringLiteral("/nowhere");
    Nuvo::StartUpdate(first);
    first.reset();
    EXPECT_TRUE(released.isEmpty());

    Nuvo::StartUpdate(noted(released, "second"));
    // Let go as it stood: an installer released without Cancel would install.
    EXPECT_EQ(released, QStringList { "first (armed)" });
    ASSERT_NE(app().UpdateInitiater, nullptr);

    app().UpdateInitiater->ReplacementAppFolder = QStringLiteral("/nowhere");
    Nuvo::CancelUpdate();
    EXPECT_EQ(released, (QStringList { "first (armed)", "second (cancelled)" }));
    EXPECT_EQ(app().UpdateInitiater, nullptr);

    Nuvo::CancelUpdate(); // nothing held: nothing happens
    EXPECT_EQ(released.size(), 2);
}

TEST(UpdateArming, ClosingTheApplicationInstallsTheArmedUpdate)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    Nuvo::StartUpdate(folder.initiater(0));

    app().Event_Close();

    EXPECT_EQ(app().UpdateInitiater, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    EXPECT_EQ(readAll(folder.witness), "new\n--nuvo-success\n1.0.2d0_64-bit\n");
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "new settings");
}

TEST(UpdateArming, ClosingTheApplicationAfterCancelInstallsNothing)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    Nuvo::StartUpdate(folder.initiater(0));
    Nuvo::CancelUpdate();

    app().Event_Close();

    EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
    EXPECT_FALSE(QFileInfo::exists(folder.log));
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "old settings");
}

} // namespace
