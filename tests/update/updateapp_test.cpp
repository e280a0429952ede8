#include "app.h"
#include "installerslot.h"
#include "modalanswerer.h"
#include "programfolder.h"
#include "programupdates.h"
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
    // The script looks for the program's end every 50 ms; the closing program does not wait.
    const Nuvo::ScopedInstallerPace pace(Nuvo::InstallerPace { 50, 600, 0 });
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

// The program's start-up hands the update module a slot over the application's own member.
TEST(UpdateArming, TheProgramsSlotIsTheApplicationsMember)
{
    ASSERT_TRUE(ProgramUpdates::of(app()));
    Nuvo::InstallerSlot* slot = Nuvo::InstallerSlot::current();
    ASSERT_TRUE(slot);
    QStringList released;
    const auto held = noted(released, "held");
    Nuvo::StartUpdate(held);
    EXPECT_EQ(app().UpdateInitiater, held);
    EXPECT_EQ(slot->armed(), held);
    Nuvo::CancelUpdate();
    EXPECT_EQ(app().UpdateInitiater, nullptr);
}

// A slot of its own is in force while it lives, over its own member, then the one before it
// again; slots may end in any order.
TEST(UpdateArming, TheSlotMadeLastIsInForceWhileItLives)
{
    Nuvo::InstallerSlot* program = Nuvo::InstallerSlot::current();
    ASSERT_TRUE(program);
    std::shared_ptr<UpdateInitiater> first;
    std::shared_ptr<UpdateInitiater> second;
    auto firstSlot = std::make_unique<Nuvo::InstallerSlot>(first, nullptr);
    auto secondSlot = std::make_unique<Nuvo::InstallerSlot>(second, nullptr);
    EXPECT_EQ(Nuvo::InstallerSlot::current(), secondSlot.get());
    QStringList released;
    Nuvo::StartUpdate(noted(released, "in the second"));
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    EXPECT_FALSE(app().UpdateInitiater);

    firstSlot.reset(); // out of order: the second stays in force
    EXPECT_EQ(Nuvo::InstallerSlot::current(), secondSlot.get());
    Nuvo::CancelUpdate();
    EXPECT_EQ(released, QStringList { "in the second (cancelled)" });
    secondSlot.reset();
    EXPECT_EQ(Nuvo::InstallerSlot::current(), program);
}

// An armed installer that cannot install tells the user through the program's message box,
// unless it was given a box of its own.
TEST(UpdateArming, AnArmedInstallerTellsTheUserThroughTheProgramsMessageBox)
{
    struct Case {
        const char* name;
        bool ownBox;
        QStringList dialogs;
        QStringList own;
    };
    const QString text
        = QStringLiteral("Could not complete update - The new version has no executable named \"absent\"");
    const Case cases[] = {
        { "the program's box", false, { text }, {} },
        { "a box of its own", true, {}, { text } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.layOutUpdate();
        auto installer = std::make_shared<UpdateInitiater>();
        EXPECT_TRUE(installer->showMessage) << "made in the program, it has the program's box";
        installer->program = folder.running(0);
        installer->ReplacementAppFolder = folder.newApp;
        installer->ReplacementExecutableName = QStringLiteral("absent");
        QStringList own;
        installer->showMessage = nullptr;
        if (c.ownBox)
            installer->showMessage = [&own](const QString& shown) { own << shown; };
        ModalAnswerer answerer;
        Nuvo::StartUpdate(std::move(installer));

        app().Event_Close();

        EXPECT_EQ(answerer.texts(), c.dialogs);
        EXPECT_EQ(own, c.own);
        EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
    }
}

} // namespace
