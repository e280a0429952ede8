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

// The slot that the program's start-up made over the application's member.
Nuvo::InstallerSlot* programSlot()
{
    ProgramUpdates* updates = ProgramUpdates::of(app());
    return updates ? &updates->installerSlot() : nullptr;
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
    Nuvo::StartUpdate(programSlot(), first);
    first.reset();
    EXPECT_TRUE(released.isEmpty());

    Nuvo::StartUpdate(programSlot(), noted(released, "second"));
    // Let go as it stood: an installer released without Cancel would install.
    EXPECT_EQ(released, QStringList { "first (armed)" });
    ASSERT_NE(app().UpdateInitiater, nullptr);

    app().UpdateInitiater->ReplacementAppFolder = QStringLiteral("/nowhere");
    Nuvo::CancelUpdate(programSlot());
    EXPECT_EQ(released, (QStringList { "first (armed)", "second (cancelled)" }));
    EXPECT_EQ(app().UpdateInitiater, nullptr);

    Nuvo::CancelUpdate(programSlot()); // nothing held: nothing happens
    EXPECT_EQ(released.size(), 2);
}

TEST(UpdateArming, ClosingTheApplicationInstallsTheArmedUpdate)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    // The script looks for the program's end every 50 ms; the closing program does not wait.
    const ScopedOverride pace(Nuvo::UpdateInitiater::pace, Nuvo::InstallerPace { 50, 600, 0 });
    Nuvo::StartUpdate(programSlot(), folder.initiater(0));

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
    Nuvo::StartUpdate(programSlot(), folder.initiater(0));
    Nuvo::CancelUpdate(programSlot());

    app().Event_Close();

    EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
    EXPECT_FALSE(QFileInfo::exists(folder.log));
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "old settings");
}

// The program's start-up hands the update module a slot over the application's own member.
TEST(UpdateArming, TheProgramsSlotIsTheApplicationsMember)
{
    ASSERT_TRUE(ProgramUpdates::of(app()));
    Nuvo::InstallerSlot* slot = programSlot();
    ASSERT_TRUE(slot);
    QStringList released;
    const auto held = noted(released, "held");
    Nuvo::StartUpdate(slot, held);
    EXPECT_EQ(app().UpdateInitiater, held);
    EXPECT_EQ(slot->armed(), held);
    Nuvo::CancelUpdate(slot);
    EXPECT_EQ(app().UpdateInitiater, nullptr);
}

// Each slot arms over its own member only, whichever was made last; without a slot nothing is
// held, and cancelling through none touches no slot.
TEST(UpdateArming, ASlotArmsOverItsOwnMemberOnly)
{
    std::shared_ptr<UpdateInitiater> first;
    std::shared_ptr<UpdateInitiater> second;
    auto firstSlot = std::make_unique<Nuvo::InstallerSlot>(first, nullptr);
    auto secondSlot = std::make_unique<Nuvo::InstallerSlot>(second, nullptr);
    QStringList released;
    Nuvo::StartUpdate(firstSlot.get(), noted(released, "in the first"));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(app().UpdateInitiater);

    Nuvo::StartUpdate(nullptr, noted(released, "in none"));
    // Let go at once by the caller, as it stood.
    EXPECT_EQ(released, QStringList { "in none (cancelled)" });
    Nuvo::CancelUpdate(nullptr);
    EXPECT_TRUE(first) << "no slot given: none is disarmed";

    secondSlot.reset();
    EXPECT_TRUE(first);
    Nuvo::CancelUpdate(firstSlot.get());
    EXPECT_EQ(released, (QStringList { "in none (cancelled)", "in the first (cancelled)" }));
    EXPECT_FALSE(first);
    EXPECT_FALSE(app().UpdateInitiater);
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
        EXPECT_FALSE(installer->showMessage) << "made bare, it has no box until it is armed";
        installer->program = folder.running(0);
        installer->ReplacementAppFolder = folder.newApp;
        installer->ReplacementExecutableName = QStringLiteral("absent");
        QStringList own;
        if (c.ownBox)
            installer->showMessage = [&own](const QString& shown) { own << shown; };
        ModalAnswerer answerer;
        Nuvo::StartUpdate(programSlot(), std::move(installer));

        app().Event_Close();

        EXPECT_EQ(answerer.texts(), c.dialogs);
        EXPECT_EQ(own, c.own);
        EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
    }
}

} // namespace
