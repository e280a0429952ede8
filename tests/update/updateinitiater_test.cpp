/*
 * Exercises the installer from both sides: its Linux shell script is really run against a
 * throw-away program folder, while its Windows batch text is made and read line by line. Releasing
 * an installer (resetting its pointer) is what starts the script, so the folder, the fields and
 * the pace have to be set before that. The script tests then wait for two signs together, the end
 * of the log and the witness file of the program that was started, and compare log and disk with
 * what was laid out. The pace is written into the script's text and also holds the releasing
 * program's own wait. An installer that a test wants for its text alone is cancelled before it
 * goes out of scope, since its end would otherwise start an update.
 */
#include "updateinitiater.h"

#include "modalanswerer.h"
#include "nuvoexception.h"
#include "programfolder.h"
#include "programupdates.h"
#include "zipfixture.h"
#include "zipshell.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using Nuvo::InstallerPace;
using Nuvo::UpdateInitiater;

// The script looks for the program's end every 50 ms, for up to 30 s, and the closing program
// does not wait after starting it: the roads below see every wait at work without waiting it out.
constexpr InstallerPace kQuickPace { 50, 600, 0 };

// Each line matches its pattern (a regular expression matched whole).
void expectLines(const QStringList& lines, const QStringList& patterns)
{
    // Keeps the loop below from reading past the shorter list. A fatal failure in a helper leaves
    // the helper, not the test that called it, so the caller's later checks still run.
    ASSERT_EQ(lines.size(), patterns.size()) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(patterns.at(i)));
        EXPECT_TRUE(pattern.match(lines.at(i)).hasMatch())
            << "line " << i << ": " << lines.at(i).toStdString()
            << "\n  expected: " << patterns.at(i).toStdString();
    }
}

// For paths placed inside a pattern: unescaped, the dot of settings.ini would match any character
// and a bracket or plus sign in a temporary folder's name would change the pattern's meaning.
QString quoted(const QString& text)
{
    return QRegularExpression::escape(text);
}

// Finds backups by their name: the executable's name, a hyphen and a stamp that begins with the
// year, hence the 2. The filter passes over quorvel itself and its script folder, and it lists
// files as well as folders.
QStringList backupFolders(const QString& app)
{
    return QDir(app).entryList({ "quorvel-2*" }, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The log's last lines when a step failed: the old program is put back and started.
const QStringList kRestoredAfterAFailure = {
    "\"\\.\\.\\.FAILED! \\(Error [1-9][0-9]*\\)\"",
    " \"Attempting to restore old application\"",
    "\"Launching application\\.\\.\\.\"",
    "\"\\.\\.\\. OLD app\"",
    "\"Removing temp folder\\.\\.\\.\"",
    "\"\\.\\.\\. removed\"",
    "\"DONE\"",
};

// Checks the stamp's shape and not its value, because the moment at which the script begins is not
// known to the test.
const QString kStarted = QStringLiteral("\"STARTED ON \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\"");

// The whole road with a live old process: the script starts while that process runs, has to wait
// for it, and then backs up, copies in, clears away and starts the new program.
TEST(UpdateInitiaterLinux, ASuccessfulUpdateReplacesTheProgramAndStartsTheNewOne)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    // What an earlier attempt left: the new script stands alone in a fresh folder.
    folder.addFile(folder.scriptFolder + "/stale.txt", "stale");
    // Its process id goes into the script. Tests that pass 0 instead give the script no process to
    // wait for.
    OldProcess old;
    const ScopedOverride pace(UpdateInitiater::pace, kQuickPace);

    // The installer's end writes the script into its folder and starts it; the pace set above has
    // to be in force by now, or the script would look once a second.
    folder.initiater(old.id()).reset(); // released, as the closing application does

    // The old program has not quit yet: the script waits, alone in its folder.
    EXPECT_EQ(QDir(folder.scriptFolder).entryList(QDir::Files), QStringList { "nuvo_updater.sh" });
    // No witness means that neither program was started while the old process was still there.
    EXPECT_FALSE(QFileInfo::exists(folder.witness));
    // From here on the script may go ahead; it finds out at its next look, at most about 50 ms
    // later.
    old.quit();

    // The script ends the log and the started program writes the witness. These are two processes,
    // so the test waits for both and does not lean on which comes first.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    // The first line tells which program ran, the others are the arguments that it was given: the
    // success flag and the version string.
    EXPECT_EQ(readAll(folder.witness), "new\n--nuvo-success\n1.0.2d0_64-bit\n");
    // Fourteen digits: four for the year and two each for month, day, hour, minute and second.
    const QString backup = quoted(folder.executable) + "-\\d{14}";
    // The order matters as much as the lines. Items are copied to the backup while the executable
    // is moved there, the new files come in only after that, and the backup goes only once the
    // copy is confirmed, so that a failure up to then can still be undone.
    expectLines(folder.scriptLog(),
        {
            kStarted,
            "\"Copying items to backup " + backup + "\"",
            "\"Looking for item " + quoted(folder.app + "/data") + "\"",
            "\"\\.\\.\\.found, copying\"",
            "\"\\.\\.\\.confirmed\"",
            "\"Looking for item " + quoted(folder.app + "/settings.ini") + "\"",
            "\"\\.\\.\\.found, copying\"",
            "\"\\.\\.\\.confirmed\"",
            "\"Moving the executable quorvel to backup\"",
            "\"\\.\\.\\.confirmed\"",
            "\"All items moved to backup\"",
            "\"Copying files from " + quoted(folder.newApp) + " to folder " + quoted(folder.app) + "\"",
            "\"\\.\\.\\.confirmed\"",
            "\"Removing backup\\.\\.\\.\"",
            "\"\\.\\.\\. removed\"",
            "\"Removing decompressed folder\\.\\.\\.\"",
            "\"\\.\\.\\. removed\"",
            "\"Launching application\\.\\.\\.\"",
            "\"\\.\\.\\. new app\"",
            "\"Removing temp folder\\.\\.\\.\"",
            "\"\\.\\.\\. removed\"",
            "\"DONE\"",
        });
    // The new data folder is merged into the old one: a.txt gets its new text, while keep.txt
    // stays with its old text.
    EXPECT_EQ(readAll(folder.app + "/data/a.txt"), "new a");
    EXPECT_EQ(readAll(folder.app + "/data/keep.txt"), "old keep");
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "new settings");
    // The log above has no search for notes.txt: a file that is not among the new version's items
    // is neither backed up nor changed.
    EXPECT_EQ(readAll(folder.app + "/notes.txt"), "old notes");
    EXPECT_EQ(readAll(folder.executable), folder.programText("new"));
    EXPECT_TRUE(backupFolders(folder.app).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.unpacked));
    // The script removes the folder that it lies in itself, just before it logs DONE.
    EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
}

// The copy fails after the executable was moved to the backup. At that point the program folder
// has no program to start, so the restore has to bring it back before the launch.
TEST(UpdateInitiaterLinux, ACopyInFailureRestoresTheOldProgramAndStartsIt)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    // The new version has a file where the old one has a folder: copying it in fails.
    QDir(folder.newApp + "/data").removeRecursively();
    folder.addFile(folder.newApp + "/data", "a file now");
    // Read before the release, since from then on the script may already be moving the file.
    const QByteArray oldProgram = readAll(folder.executable);
    const ScopedOverride pace(UpdateInitiater::pace, kQuickPace);

    // With 0 there is no old process that could hold the script back.
    folder.initiater(0).reset();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    // The restored program is told of the failure by its flag and gets no version.
    EXPECT_EQ(readAll(folder.witness), "old\n--nuvo-fail\n");
    const QStringList lines = folder.scriptLog();
    // Eight is the copy line plus the seven lines of kRestoredAfterAFailure. With a shorter log
    // the start of the slice below would be negative.
    ASSERT_GE(lines.size(), 8);
    expectLines(lines.mid(lines.size() - 8),
        QStringList {
            "\"Copying files from " + quoted(folder.newApp) + " to folder " + quoted(folder.app) + "\"" }
            + kRestoredAfterAFailure);
    EXPECT_EQ(readAll(folder.executable), oldProgram);
    EXPECT_EQ(readAll(folder.app + "/data/a.txt"), "old a");
    EXPECT_EQ(readAll(folder.app + "/data/keep.txt"), "old keep");
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "old settings");
    // The backup does not outlive the restore either.
    EXPECT_TRUE(backupFolders(folder.app).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
    EXPECT_TRUE(QFileInfo::exists(folder.newApp)); // the unpacked package stays after a failure
}

// Two new items, a file and a folder, have no counterpart in the old program. There is nothing of
// them to back up, which is logged but does not count as a failure.
TEST(UpdateInitiaterLinux, AnItemMissingFromTheProgramFolderIsLoggedAndTheUpdateGoesOn)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    folder.addFile(folder.newApp + "/plugins/one.so", "plugin");
    folder.addFile(folder.newApp + "/extra.txt", "extra");
    folder.addFile(folder.log, "\"DONE\" of an earlier update\n");
    const ScopedOverride pace(UpdateInitiater::pace, kQuickPace);

    folder.initiater(0).reset();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    EXPECT_EQ(readAll(folder.witness), "new\n--nuvo-success\n1.0.2d0_64-bit\n");
    const QStringList lines = folder.scriptLog();
    EXPECT_EQ(lines.first(), "\"DONE\" of an earlier update"); // the log grows, run after run
    for (const QString& item : { QStringLiteral("extra.txt"), QStringLiteral("plugins") }) {
        SCOPED_TRACE(item.toStdString());
        // indexOf compares whole lines as plain text, so the path goes in unescaped here. It gives
        // -1 for a line that is missing, which the next check catches before the position is used.
        const qsizetype at = lines.indexOf("\"Looking for item " + folder.app + "/" + item + "\"");
        ASSERT_GE(at, 0);
        // The two lines that follow the search show its order: first as a file, then as a folder,
        // and only then is the item given up.
        EXPECT_EQ(lines.mid(at + 1, 2),
            (QStringList { "\"...not found as file, trying as directory\"", "\"...NOT FOUND!\"" }));
    }
    EXPECT_TRUE(lines.contains("\"... new app\""));
    // The plugins folder was not in the program folder before, so the copy has to make it along
    // with its file.
    EXPECT_EQ(readAll(folder.app + "/plugins/one.so"), "plugin");
    EXPECT_EQ(readAll(folder.app + "/extra.txt"), "extra");
    EXPECT_FALSE(QFileInfo::exists(folder.unpacked));
}

// Making the backup folder is the script's first step after the wait. When it fails nothing has
// been moved yet, but the old program has quit, so the script still goes through the restore and
// starts it again.
TEST(UpdateInitiaterLinux, ABackupFolderThatCannotBeMadeStopsTheUpdateBeforeAnythingMoves)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    // The backup folder is named by the second the script starts: every name of the next
    // minute is taken already, by a folder that is not the script's to remove.
    const QDateTime now = QDateTime::currentDateTime();
    // Covers the present second and the 59 after it. The script has to reach this step within that
    // minute, or it would find a free name and carry on with the update.
    for (int second = 0; second < 60; ++second) {
        const QString taken = folder.executable + "-" + now.addSecs(second).toString("yyyyMMddHHmmss");
        // The file inside shows at the end whether the script cleared a folder that it had not
        // made.
        folder.addFile(taken + "/someone else's.txt", "kept");
    }
    const QByteArray oldProgram = readAll(folder.executable);
    const ScopedOverride pace(UpdateInitiater::pace, kQuickPace);

    folder.initiater(0).reset();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    EXPECT_EQ(readAll(folder.witness), "old\n--nuvo-fail\n");
    // No line about copying stands between the start and the failure, which shows that the update
    // stopped before its first item.
    expectLines(folder.scriptLog(), QStringList { kStarted } + kRestoredAfterAFailure);
    EXPECT_EQ(readAll(folder.executable), oldProgram);
    EXPECT_EQ(readAll(folder.app + "/settings.ini"), "old settings");
    // Sixty and no more: the script took none of the folders away and added none of its own.
    EXPECT_EQ(backupFolders(folder.app).size(), 60);
    for (const QString& taken : backupFolders(folder.app))
        EXPECT_EQ(
            QDir(folder.app + "/" + taken).entryList(QDir::Files), QStringList { "someone else's.txt" });
}

// One script per sign, run side by side so that their waits overlap. They are started through the
// shell by hand and not by a release, because the test needs their exit codes.
TEST(UpdateInitiaterLinux, AProgramThatNeverQuitsIsLeftInPlace)
{
    // Either sign that the program still runs keeps the script waiting: the marker file, or,
    // once the marker has gone, the program's process.
    struct Case {
        const char* name;
        // A marker file is on disk before the script starts and stays there.
        bool marker;
        // The script gets the id of a process that goes on running.
        bool process;
    };
    const Case cases[] = { { "the marker stays", true, false }, { "the process stays", false, true } };
    // Ten looks, 20 ms apart.
    const InstallerPace quick { 20, 10, 0 };
    const ScopedOverride pace(UpdateInitiater::pace, quick);
    // What one script needs for as long as it runs. It is kept behind a pointer because a QProcess
    // can be neither copied nor moved. Members go in reverse order, so the script's process ends
    // before the folder that it works in is deleted.
    struct Run {
        ProgramFolder folder;
        OldProcess old;
        QProcess script;
        QByteArray program;
    };
    std::vector<std::unique_ptr<Run>> runs;
    // Started once, before either script, so its reading is at least as long as the time that each
    // of them has run.
    QElapsedTimer clock;
    clock.start();
    for (const Case& c : cases) {
        auto run = std::make_unique<Run>();
        ProgramFolder& folder = run->folder;
        folder.layOutUpdate();
        run->program = readAll(folder.executable);
        const QString marker = folder.root.filePath("marker");
        if (c.marker)
            writeAll(marker, "\n");
        // Made for its text. It is cancelled below, as its end at the close of this round would
        // otherwise start a second script in the same folder.
        const auto installer = folder.initiater(c.process ? run->old.id() : 0);
        // A release would make this folder; as the script is written by hand, the test makes it.
        ASSERT_TRUE(QDir().mkpath(folder.scriptFolder));
        const QString script = folder.scriptFolder + "/nuvo_updater.sh";
        // The marker's path goes in for both cases. In the process case the file was never made,
        // which looks to the script like a marker that has already gone.
        writeAll(script, installer->LinuxScriptText(folder.scriptFolder, marker).toUtf8());
        installer->Cancel();
        run->script.start(QStringLiteral("/bin/sh"), { script });
        ASSERT_TRUE(run->script.waitForStarted());
        runs.push_back(std::move(run));
    }
    // A loop of its own, so that both scripts are running before the first one is waited for.
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Run& run = *runs[i];
        ASSERT_TRUE(run.script.waitForFinished(60000));
        // Ten looks have nine pauses between them: (10 - 1) * 20 ms = 180 ms is the least that a
        // script which really waited can take.
        EXPECT_GE(clock.elapsed(), (quick.pollTries - 1) * quick.pollStepMs); // ten tries, 20 ms apart
        EXPECT_EQ(run.script.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.script.exitCode(), 1);
        // These two lines are the whole log. There is no DONE line on this road, which is why the
        // test waits for the script's process and not for the log.
        expectLines(run.folder.scriptLog(), { kStarted, "ERROR: Could not update app, it never quit" });
        // Nothing is started, since the old program is still running.
        EXPECT_FALSE(QFileInfo::exists(run.folder.witness));
        EXPECT_EQ(readAll(run.folder.executable), run.program);
        EXPECT_EQ(readAll(run.folder.app + "/settings.ini"), "old settings");
        EXPECT_TRUE(backupFolders(run.folder.app).isEmpty());
        // Giving up leaves the script's folder and the unpacked version on disk, unlike a failed
        // update, which removes the script's folder.
        EXPECT_TRUE(QFileInfo::exists(run.folder.scriptFolder));
        EXPECT_TRUE(QFileInfo::exists(run.folder.newApp));
    }
}

TEST(UpdateInitiaterLinux, AnUnpackedPackageWithoutPermissionsStillStartsTheNewProgram)
{
    ProgramFolder folder;
    folder.addProgram(folder.executable, "old");
    // Clears the place first, so that what lies there afterwards came out of the package.
    QDir(folder.unpacked).removeRecursively();
    // Packed elsewhere: no Unix permissions recorded, so the new program is not executable yet.
    const QString zip = folder.root.filePath("package.zip");
    makeZip(zip,
        { { "Quorvel/quorvel", folder.programText("new"), std::nullopt },
            { "Quorvel/readme.txt", "read me", std::nullopt } });
    Nuvo::ZipShell shell;
    shell.ExecuteMode = 1;
    QString unpackedInto;
    QObject::connect(&shell, &Nuvo::ZipShell::DecompressCompleted,
        [&](const QString&, const QString& containingFolder) { unpackedInto = containingFolder; });
    // The folder is read right after this call without an event loop in between, so the completion
    // signal has to arrive before Decompress returns.
    shell.Decompress(zip, folder.unpacked);
    ASSERT_EQ(unpackedInto, folder.unpacked);
    // The premise of the test: with a file that was executable already, a start of the new program
    // would prove nothing.
    ASSERT_FALSE(QFileInfo(folder.newApp + "/quorvel").isExecutable());
    const ScopedOverride pace(UpdateInitiater::pace, kQuickPace);

    folder.initiater(0).reset();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return folder.finished() && QFileInfo::exists(folder.witness); }, 30000))
        << readAll(folder.log).toStdString();
    // Written by the new program itself, so it was made executable somewhere between the unpacking
    // and its start.
    EXPECT_EQ(readAll(folder.witness), "new\n--nuvo-success\n1.0.2d0_64-bit\n");
    EXPECT_EQ(readAll(folder.app + "/readme.txt"), "read me");
}

// Every row spoils one condition and then releases the installer. The first three mean that there
// is no update to install and end without a word; the other four mean that something is wrong with
// the update and show a message. None may write a script or a log.
TEST(UpdateInitiaterRelease, InstallsNothingWithoutAnUpdateOrWithANameThatCannotBeUsed)
{
    struct Case {
        const char* name;
        // Runs once the folder is laid out and the installer is filled in, so a row can spoil
        // either the disk or a field.
        std::function<void(ProgramFolder&, UpdateInitiater&)> prepare;
        QString message; // empty: nothing is shown
    };
    const Case cases[] = {
        { "no replacement folder", [](ProgramFolder&, UpdateInitiater& i) { i.ReplacementAppFolder.clear(); },
            {} },
        { "the replacement folder was deleted",
            [](ProgramFolder& f, UpdateInitiater&) { QDir(f.newApp).removeRecursively(); }, {} },
        { "cancelled", [](ProgramFolder&, UpdateInitiater& i) { i.Cancel(); }, {} },
        { "a name that leads out of the folder",
            [](ProgramFolder&, UpdateInitiater& i) { i.ReplacementExecutableName = "../quorvel"; },
            "Could not complete update - The new executable's name is not a plain file name: "
            "\"../quorvel\"" },
        { "an empty name", [](ProgramFolder&, UpdateInitiater& i) { i.ReplacementExecutableName.clear(); },
            "Could not complete update - The new executable's name is not a plain file name: \"\"" },
        { "no new executable of that name",
            [](ProgramFolder&, UpdateInitiater& i) { i.ReplacementExecutableName = "absent"; },
            "Could not complete update - The new version has no executable named \"absent\"" },
        { "the program's executable is gone",
            [](ProgramFolder& f, UpdateInitiater&) { QFile::remove(f.executable); },
            "Could not complete update - The program's executable file was not found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.layOutUpdate();
        auto installer = folder.initiater(0);
        // An installer made bare has no message box, and the rows that expect a text would then
        // see none.
        installer->showMessage = ProgramUpdates::showInstallerMessage;
        c.prepare(folder, *installer);
        // Listed after the row's change, because some rows delete items themselves; what is
        // compared is the effect of the release alone.
        const QStringList before = QDir(folder.app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Has to be there before the release: the box comes up inside reset(), and its text is
        // read straight afterwards.
        ModalAnswerer answerer;

        installer.reset();

        EXPECT_EQ(answerer.texts(), c.message.isEmpty() ? QStringList() : QStringList { c.message });
        EXPECT_EQ(QDir(folder.app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
        EXPECT_FALSE(QFileInfo::exists(folder.log));
    }
}

// The same wrong name brings up a message in the test above. Here the callback is empty, and the
// release has to give up without calling it.
TEST(UpdateInitiaterRelease, AnInstallerWithoutAMessageBoxTellsNobody)
{
    // Made bare (by nobody who hands it the program's box) an installer has no message box.
    ProgramFolder folder;
    folder.layOutUpdate();
    auto installer = folder.initiater(0);
    EXPECT_FALSE(installer->showMessage);
    installer->ReplacementExecutableName = QStringLiteral("absent");
    ModalAnswerer answerer;

    installer.reset();

    EXPECT_TRUE(answerer.texts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.scriptFolder));
}

// The pace is written into the script: the program's own looks once a second, ten times; a
// scoped pace changes both for its scope only, and the pace that was in force comes back.
TEST(UpdateInitiaterPace, TheScriptWaitsAtThePaceInForce)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    const auto installer = folder.initiater(0); // for its text only: cancelled below
    // Makes the text anew at each call, so it shows the pace in force at that moment and not the
    // one at the installer's making. It gives the two lines after the loop's head, the pause and
    // the limit, or an empty list when there is no such loop.
    const auto waitLines = [&] {
        const QStringList lines = installer->LinuxScriptText(folder.scriptFolder, "/tmp/marker").split('\n');
        const qsizetype at = lines.indexOf("while program_running; do");
        return at < 0 ? QStringList() : lines.mid(at + 1, 2);
    };
    const QStringList programs = { "    sleep 1", "    if [ \"$TRY\" -eq 10 ]; then" };

    EXPECT_EQ(InstallerPace::current().pollStepMs, 1000);
    EXPECT_EQ(InstallerPace::current().pollTries, 10);
    EXPECT_EQ(InstallerPace::current().launchWaitMs, 1000);
    EXPECT_EQ(waitLines(), programs);
    {
        const ScopedOverride outer(UpdateInitiater::pace, InstallerPace { 2000, 4, 0 });
        // 2000 ms is a whole number of seconds and is written as a plain 2.
        EXPECT_EQ(waitLines(), (QStringList { "    sleep 2", "    if [ \"$TRY\" -eq 4 ]; then" }));
        {
            const ScopedOverride inner(UpdateInitiater::pace, InstallerPace { 50, 3, 0 });
            // 50 ms is a part of a second and is written with three decimals, as 0.050.
            EXPECT_EQ(waitLines(), (QStringList { "    sleep 0.050", "    if [ \"$TRY\" -eq 3 ]; then" }));
        }
        // The end of the inner scope brings back the outer override and not the program's own
        // pace: overrides nest.
        EXPECT_EQ(InstallerPace::current().pollStepMs, 2000);
    }
    EXPECT_EQ(waitLines(), programs);
    installer->Cancel();
}

// The closing program's wait after starting the script is the pace's launch wait: longer than
// the program's own here, so that only the pace can account for it.
TEST(UpdateInitiaterPace, TheClosingProgramWaitsTheLaunchWaitOfThePace)
{
    ProgramFolder folder;
    folder.layOutUpdate();
    const ScopedOverride pace(UpdateInitiater::pace, InstallerPace { 50, 600, 1200 });
    auto installer = folder.initiater(0);
    QElapsedTimer clock;
    clock.start();
    installer.reset();
    // A lower limit alone, since a busy machine may take any time longer.
    EXPECT_GE(clock.elapsed(), 1200);
    // The script is still at work in the folder when the release returns. It has to finish before
    // the test ends and the folder is deleted under it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.finished(); }, 30000)) << readAll(folder.log).toStdString();
    EXPECT_EQ(folder.scriptLog().last(), "\"DONE\"");
}

// An empty replacement folder is one of the states in which a release installs nothing, so this is
// how a cancelled installer is kept from acting when it goes.
TEST(UpdateInitiaterRelease, CancelEmptiesTheReplacementFolder)
{
    UpdateInitiater installer;
    installer.ReplacementAppFolder = QStringLiteral("/nowhere");
    installer.Cancel();
    EXPECT_TRUE(installer.ReplacementAppFolder.isEmpty());
}

// The batch text of the Windows program, for a program folder with the given new items.
class BatchScript : public ::testing::Test {
protected:
    // Puts the items into the new version's folder and makes the batch text from what lies there.
    // Items stay in that folder, so a test that calls this again with other items points
    // folder.newApp at a fresh one first.
    QString text(const QStringList& items)
    {
        for (const QString& item : items)
            folder.addFile(folder.newApp + "/" + item, "x");
        UpdateInitiater installer;
        installer.program = folder.running(42);
        // The slash at the end here, and the one on the script folder below, must not reach the
        // script: the placeholder test expects both paths without it.
        installer.ReplacementAppFolder = folder.newApp + "/";
        installer.ReplacementExecutableName = QStringLiteral("quorvel");
        const QString script = installer.WindowsScriptText(folder.scriptFolder + "/", "/tmp/marker");
        installer.Cancel();
        return script;
    }
    // Text that ends in a line end splits into one empty piece too many: "a", "b" and "" for two
    // lines. Without that piece the list's size equals the number of line ends.
    static QStringList lines(const QString& text)
    {
        QStringList result = text.split(QStringLiteral("\r\n"));
        result.removeLast(); // after the final line end
        return result;
    }

    ProgramFolder folder;
};

// The counts grow by 29 for each item: 137, 166, 195, 224. A change to the item template changes
// that step, a change elsewhere in the script changes the 137.
TEST_F(BatchScript, LinesEndInCrLfAndEachItemAddsItsBlock)
{
    struct Case {
        QStringList items;
        qsizetype lineCount;
    };
    const Case cases[] = {
        { {}, 137 },
        { { "data" }, 166 },
        { { "data", "lib" }, 195 },
        { { "data", "lib", "settings.ini" }, 224 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.join(',').toStdString());
        QTemporaryDir fresh;
        folder.newApp = fresh.filePath("Quorvel");
        QDir().mkpath(folder.newApp);
        // The executable lies in the folder in each case but adds no block, as the first row's 137
        // shows.
        folder.addFile(folder.newApp + "/quorvel", "exe");
        const QString script = text(c.items);
        EXPECT_TRUE(script.endsWith("\r\n"));
        EXPECT_EQ(script.count('\n'), c.lineCount);
        EXPECT_EQ(script.count("\r\n"), c.lineCount); // no line feed stands alone
        // With the two counts above this also rules out a carriage return that stands alone.
        EXPECT_EQ(script.count('\r'), c.lineCount);
        const QStringList all = lines(script);
        ASSERT_EQ(all.size(), c.lineCount);
        EXPECT_EQ(all.first(), "@ECHO OFF ");
        EXPECT_EQ(all.at(8), "SET APP_VERSION=1.0.2d0_64-bit");
        EXPECT_EQ(all.last(),
            "RMDIR /S /Q \"%TEMP_FOLDER_PATH%\" >> \"%LOGGER%\" 2>&1 && ( ECHO \"... removed\" >> "
            "\"%LOGGER%\" 2>&1 "
            "&& ( ECHO \"DONE\" >> \"%LOGGER%\" 2>&1 ) ) || ( ECHO \"... FAILED!\" >> \"%LOGGER%\" 2>&1 )");
        // Neither the markers around the item template nor an unfilled placeholder may be left in
        // the text.
        EXPECT_FALSE(script.contains("PSEUDO-ARRAY"));
        EXPECT_FALSE(script.contains("@@"));
    }
}

TEST_F(BatchScript, PlaceholdersAreFilledFromTheProgramAndTheUpdate)
{
    const QStringList all = lines(text({}));
    EXPECT_EQ(all.mid(6, 8),
        (QStringList {
            "SET APP_NAME=quorvel",
            "SET APP_PARENT=" + folder.app,
            "SET APP_VERSION=1.0.2d0_64-bit",
            "SET NEW_APP_NAME=quorvel",
            "SET NEW_APP_PARENT=" + folder.newApp,
            "SET TEMP_FOLDER_PATH=" + folder.scriptFolder,
            "SET DECOMPRESSED_FOLDER_PATH=" + folder.unpacked,
            "SET PID_FILE=/tmp/marker",
        }));
    // The batch script's wait: once the marker file has gone it jumps out of its loop.
    EXPECT_EQ(all.at(28), "\tIF NOT EXIST \"%PID_FILE%\" (");
    EXPECT_EQ(all.at(29), "\t\tGOTO :program_exited");
}

TEST_F(BatchScript, TheItemBlockStandsOncePerItemBetweenItsEmptyLines)
{
    const QString before
        = "REM only looping through space delimited elements of a string. Below is a template for "
          "moving one such file.";
    {
        const QStringList all = lines(text({}));
        const qsizetype at = all.indexOf(before);
        ASSERT_GE(at, 0);
        // Without items the template leaves nothing but the empty lines around it.
        EXPECT_EQ(all.mid(at + 1, 4), (QStringList { "", "", "", "REM" }));
        EXPECT_EQ(all.at(at + 5), "REM Move the executable to backup");
    }
    // The executable and ".DS_Store" never enter, in any letter case; "\" and "$" stay as they are.
    QTemporaryDir fresh;
    folder.newApp = fresh.filePath("Quorvel");
    QDir().mkpath(folder.newApp);
    // Four names go in and two blocks come out. They stand in the order of their names and not in
    // the order given here, so a\b$c comes first.
    const QStringList all = lines(text({ "QUORVEL", ".ds_store", "my data", "a\\b$c" }));
    const qsizetype at = all.indexOf(before);
    ASSERT_GE(at, 0);
    const QStringList first = all.mid(at + 1, 32);
    EXPECT_EQ(first.mid(0, 8),
        (QStringList { "", "", "SET THIS_ITEM=a\\b$c", "SET THIS_PATH=%APP_PARENT%\\%THIS_ITEM%",
            "ECHO \"Looking for item %THIS_PATH%\" >> \"%LOGGER%\" 2>&1", "IF EXIST \"%THIS_PATH%\" (",
            "\tGOTO :copy_a\\b$c", ")" }));
    EXPECT_EQ(first.at(16), ":copy_a\\b$c");
    EXPECT_EQ(first.at(28), ":finished_with_a\\b$c");
    EXPECT_EQ(first.mid(29, 2), (QStringList { "", "" }));
    // The second SET line stands 29 lines after the first: index 31 against 2 when counted from
    // the same place, and so index 1 in this slice, which begins 30 lines further on.
    const QStringList second = all.mid(at + 1 + 30, 32);
    EXPECT_EQ(second.at(1), "SET THIS_ITEM=my data");
    // The label has an underscore for the blank, while THIS_ITEM keeps the name as it is on disk.
    EXPECT_EQ(second.at(5), "\tGOTO :copy_my_data");
    EXPECT_EQ(second.at(15), ":copy_my_data");
    EXPECT_EQ(second.at(27), ":finished_with_my_data");
    EXPECT_EQ(second.mid(28, 4), (QStringList { "", "", "", "REM" }));
    EXPECT_EQ(all.filter("SET THIS_ITEM=").size(), 2);
}

// A value that would change the meaning of the script has to stop it from being made. That goes
// for special characters in names and in the program's path, and for two items whose labels would
// be the same.
TEST_F(BatchScript, ValuesThatTheBatchSyntaxCannotCarryAreRefused)
{
    struct Case {
        const char* name;
        QStringList items;
        QString executableFolder; // empty: the fixture's
    };
    // "my data" and "my_data" would both get the label copy_my_data, and a GOTO would land at the
    // first of them. Batch labels do not tell letter case apart either, so "Data_x" and "data x"
    // clash as well.
    const Case cases[] = {
        { "a percent sign in an item", { "100%" }, {} },
        { "an ampersand in an item", { "a&b" }, {} },
        { "a double quote in an item", { "say \"hi\"" }, {} },
        { "a parenthesis in an item, which becomes a label", { "lib (old)" }, {} },
        { "a line break in an item", { "two\nlines" }, {} },
        { "two items with one label", { "my data", "my_data" }, {} },
        { "two items with one label but for letter case", { "Data_x", "data x" }, {} },
        { "a percent sign in the program's folder", {}, "100%" },
        { "a caret in the program's folder", {}, "a^b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so that an item refused in one case cannot be the
        // reason for the refusal in the next.
        ProgramFolder fresh;
        // Linux allows quotes, ampersands and even line breaks in file names, which is why these
        // items can be real files.
        for (const QString& item : c.items)
            fresh.addFile(fresh.newApp + "/" + item, "x");
        UpdateInitiater installer;
        installer.program = fresh.running(42);
        if (!c.executableFolder.isEmpty())
            installer.program.executableFile = fresh.root.filePath(c.executableFolder) + "/quorvel";
        installer.ReplacementAppFolder = fresh.newApp;
        installer.ReplacementExecutableName = QStringLiteral("quorvel");
        EXPECT_THROW(installer.WindowsScriptText(fresh.scriptFolder, "/tmp/marker"), Nuvo::NuvoException);
        // Still needed after the exception: the replacement folder is set, and the installer goes
        // at the end of this round.
        installer.Cancel();
    }
}

// The values have to go in without being read again. A second pass would turn the item
// @@APP_NAME@@ into quorvel, and an item named like the end marker could cut the template short.
TEST_F(BatchScript, AValueIsNeverTakenForAPlaceholderOrAMarker)
{
    QTemporaryDir fresh;
    folder.newApp = fresh.filePath("Quorvel");
    QDir().mkpath(folder.newApp);
    const QStringList all = lines(text({ "@@APP_NAME@@", "REM END PSEUDO-ARRAY" }));
    EXPECT_EQ(all.filter("SET THIS_ITEM=").size(), 2);
    EXPECT_TRUE(all.contains("SET THIS_ITEM=@@APP_NAME@@"));
    EXPECT_TRUE(all.contains("SET THIS_ITEM=REM END PSEUDO-ARRAY"));
}

TEST(UpdateInitiaterHelpers, ShellQuoteGivesOneWordThatTheShellTakesLiterally)
{
    const QString values[] = {
        "plain",
        "with blanks",
        "it's",
        "$(touch /tmp/quoted) `id` $HOME ${x}",
        "\"double\" \\back\\",
        "two\nlines",
        "* ? [a]",
        "-n",
        "",
        "'",
    };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        QProcess shell;
        // The shell itself is the judge. printf repeats its format for each word and puts nothing
        // between them, so "with blanks" would come out as "withblanks" if the quoting let it fall
        // into two words.
        shell.start(QStringLiteral("/bin/sh"), { "-c", "printf %s " + UpdateInitiater::ShellQuote(value) });
        ASSERT_TRUE(shell.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), value);
    }
}

// The variables are numbered from 0. The form ${ITEM_3-unset} gives "unset" only if the variable
// was not set at all, which shows that nothing follows the last item.
TEST(UpdateInitiaterHelpers, ArrayToShellScriptAssignsEachItemLiterally)
{
    const QStringList items { "first", "it's $(id)", "a\nb" };
    const QString assignments = UpdateInitiater::ArrayToShellScript(items, "ITEM");
    QProcess shell;
    // printf is added without a separator, so the assignments have to end in one of their own.
    shell.start(QStringLiteral("/bin/sh"),
        { "-c", assignments + "printf '%s|' \"$ITEM_0\" \"$ITEM_1\" \"$ITEM_2\" \"${ITEM_3-unset}\"" });
    ASSERT_TRUE(shell.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), "first|it's $(id)|a\nb|unset|");
    EXPECT_EQ(UpdateInitiater::ArrayToShellScript({}, "ITEM"), QString());
    // The name becomes part of each variable's name, where a blank cannot stand.
    EXPECT_THROW(UpdateInitiater::ArrayToShellScript(items, "BAD NAME"), Nuvo::NuvoException);
}

TEST(UpdateInitiaterHelpers, PathsManifestAndNames)
{
    struct PathCase {
        QString path;
        QString expected;
    };
    // Any number of slashes at the end is cut off, which leaves an empty string for the root
    // folder.
    const PathCase paths[]
        = { { "/opt/quorvel", "/opt/quorvel" }, { "/opt/quorvel//", "/opt/quorvel" }, { "/", "" } };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(UpdateInitiater::ShellPathQuote(c.path), c.expected);
    }

    QTemporaryDir folder;
    for (const char* name : { "b.txt", "Quorvel", ".DS_STORE", "a", ".hidden" })
        writeAll(folder.filePath(name), "x");
    // Five files, three listed: Quorvel is the executable in another letter case and .DS_STORE is
    // left out. Other hidden files count as items, and the list is sorted.
    EXPECT_EQ(
        UpdateInitiater::GetManifest(folder.path(), "quorvel"), (QStringList { ".hidden", "a", "b.txt" }));
    // QDir takes an empty path for the current folder, so the files of an unrelated folder would
    // be listed without this refusal.
    EXPECT_THROW(UpdateInitiater::GetManifest(QString(), "quorvel"), Nuvo::NuvoException);

    // A backslash is refused here although Linux allows it in a name and the items of the batch
    // script may contain it.
    const std::pair<QString, bool> names[] = { { "quorvel", true }, { "Quorvel Beta", true }, { "", false },
        { ".", false }, { "..", false }, { "a/b", false }, { "../quorvel", false }, { "a\\b", false } };
    for (const auto& [name, plain] : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Nuvo::isPlainFileName(name), plain);
    }
}

} // namespace
