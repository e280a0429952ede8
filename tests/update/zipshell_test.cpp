/*
 * Drives ZipShell against archives made on the spot in temporary folders and checks the signals it
 * sent, the items on disk and its state afterwards. makeZip or makeRawZip writes an archive, a
 * shell call unpacks it, Events records the signals, and treeOf, readAll and permissionBits look
 * at the result. The fixture's shell and log serve a whole test, so cases in a loop clear the log
 * before each call. The worker tests park the background run at a gate point with HeldWorker, then
 * close or destroy the shell; they call FinishRemovals before expecting files to be gone, because
 * the removal runs on another thread.
 */
#include "zipshell.h"

#include "nuvoexception.h"
#include "nuvosupport.h"
#include "removalthread.h"
#include "zipfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <limits>
#include <memory>

namespace {

using Nuvo::ZipShell;

// Everything the shell reported, in order, and the operation it was in when it did.
struct Events {
    // Tests compare the whole list at once, so a missing, extra or misplaced signal fails as well
    // as a wrong text.
    QStringList log;
    // Only completed and error entries add to this list; "compressed" lines do not, so indexes
    // match those of log only while no compression has reported.
    QList<ZipShell::Operation> operations;

    // The lambdas hold this object's address and the connections have no context object to end
    // them, so an Events must stay where it was made and the shell must not emit after it is gone.
    explicit Events(ZipShell& shell)
    {
        QObject::connect(&shell, &ZipShell::DecompressCompleted,
            [this, &shell](const QString& zip, const QString& folder) {
                // The two-argument arg() fills both places in one pass, so a percent sign in the
                // first path is not taken for a placeholder.
                log.append(QStringLiteral("completed %1 -> %2").arg(zip, folder));
                // Read while the signal is being emitted: a synchronous unpacking is back at Idle
                // by the time Decompress returns, so asking later would not show this state.
                operations.append(shell.CurrentOperation());
            });
        QObject::connect(&shell, &ZipShell::Error, [this, &shell] {
            log.append(QStringLiteral("error"));
            operations.append(shell.CurrentOperation());
        });
        QObject::connect(&shell, &ZipShell::CompressCompleted,
            [this](const QString& zip) { log.append(QStringLiteral("compressed ") + zip); });
    }
};

// Every file and folder below root, as relative paths, folders ending in "/".
QStringList treeOf(const QString& root)
{
    QStringList items;
    // Hidden brings in dot names and System brings in broken links, so leftovers of either kind
    // show up in a comparison. Links are not followed, which keeps the walk inside root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        // A link to a folder answers isDir() with true, so it needs the second test to be listed
        // without the slash and told apart from a real folder.
        items.append(
            it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    // The iterator promises no order, so the sort is what makes the lists comparable. A missing
    // root gives an empty list just as an empty folder does; a test that cares about the
    // difference has to ask for existence too.
    items.sort();
    return items;
}

// Uses lstat, so a link would show its own bits and not those of its target. The mask 07777 keeps
// the set-id and sticky bits beside the nine usual ones: a file left at 04755 would not compare
// equal to 0755. An item that cannot be read gives 0, which is none of the expected modes.
mode_t permissionBits(const QString& path)
{
    struct stat info { };
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Googletest builds a new fixture for every test, so limits, gates and ExecuteMode set in one test
// do not reach the next.
class ZipShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // With 1 a synchronous Decompress announces its success through DecompressCompleted; with
        // 0 it reports only failures.
        shell.ExecuteMode = 1;
    }
    QString path(const QString& relative) const { return root.filePath(relative); }

    // Declared first and so destroyed last: the folder outlives the shell that works in it.
    QTemporaryDir root;
    ZipShell shell;
    Events events { shell };
};

// No event loop turns between the call and the checks, so a completion that was merely queued
// would leave the log empty and fail here.
TEST_F(ZipShellTest, UnpacksNestedFoldersWithTheirModesBeforeReturning)
{
    const QString zip = path("package.zip");
    makeZip(zip,
        {
            { "Quorvel/", {}, S_IFDIR | 0755 },
            { "Quorvel/quorvel", "#!/bin/sh\n", S_IFREG | 0755 },
            { "Quorvel/lib/", {}, S_IFDIR | 0750 },
            { "Quorvel/lib/libpart.so", QByteArray(100000, 'x'), S_IFREG | 0640 },
            { "Quorvel/share/docs/readme.txt", "no folder entries above me", S_IFREG | 0600 },
            { "Quorvel/dos.txt", "packed elsewhere", std::nullopt },
            { "Quorvel/setuid", "s", S_IFREG | 04755 },
        });
    const QString target = path("Quorvel- decompressed");

    shell.Decompress(zip, target);

    EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, target) });
    EXPECT_EQ(events.operations, QList<ZipShell::Operation> { ZipShell::Operation::Decompressing });
    EXPECT_EQ(shell.CurrentOperation(), ZipShell::Operation::Idle);
    EXPECT_TRUE(shell.resultFolderItem().isEmpty());
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(treeOf(target),
        (QStringList { "Quorvel/", "Quorvel/dos.txt", "Quorvel/lib/", "Quorvel/lib/libpart.so",
            "Quorvel/quorvel", "Quorvel/setuid", "Quorvel/share/", "Quorvel/share/docs/",
            "Quorvel/share/docs/readme.txt" }));
    EXPECT_EQ(readAll(target + "/Quorvel/lib/libpart.so"), QByteArray(100000, 'x'));
    EXPECT_EQ(readAll(target + "/Quorvel/share/docs/readme.txt"), "no folder entries above me");

    struct Mode {
        const char* item;
        mode_t expected;
    };
    // These modes have to come from the archive: under a umask of 022 a plainly created file would
    // end up as 0644, which is none of them. Items for which the archive records no mode, dos.txt
    // and the two share folders, are not in the table.
    const Mode modes[] = {
        { "Quorvel/quorvel", 0755 }, { "Quorvel/lib", 0750 }, { "Quorvel/lib/libpart.so", 0640 },
        { "Quorvel/share/docs/readme.txt", 0600 },
        { "Quorvel/setuid", 0755 }, // no set-id bit from a download
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.item);
        EXPECT_EQ(permissionBits(target + "/" + mode.item), mode.expected);
    }
}

TEST_F(ZipShellTest, WhereTheArchiveIsUnpacked)
{
    const QString zip = path("package.zip");
    makeZip(zip, { { "App/new.txt", "new", S_IFREG | 0644 } });

    // No target folder: beside the archive, and the completion names that folder.
    shell.Decompress(zip);
    EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, root.path()) });
    EXPECT_EQ(readAll(path("App/new.txt")), "new");

    // A missing target folder is made; one whose parent is missing is an error.
    events.log.clear();
    shell.Decompress(zip, path("made"));
    // Only the last level of a target is made. Here "missing" itself does not exist, so the call
    // fails, and it must not leave "missing" behind either.
    shell.Decompress(zip, path("missing/parent"));
    EXPECT_EQ(events.log,
        (QStringList {
            QStringLiteral("completed %1 -> %2").arg(zip, path("made")), QStringLiteral("error") }));
    EXPECT_EQ(readAll(path("made/App/new.txt")), "new");
    EXPECT_FALSE(QFileInfo::exists(path("missing")));

    // Files of the same names are replaced without a question, read-only ones included; others stay.
    ASSERT_TRUE(QDir().mkpath(path("again/App")));
    writeAll(path("again/App/new.txt"), "old");
    // Leaves the file at 0400, which an ordinary user cannot open for writing, so simply opening
    // the old file and overwriting it would fail here.
    QFile::setPermissions(path("again/App/new.txt"), QFileDevice::ReadOwner);
    writeAll(path("again/App/other.txt"), "other");
    events.log.clear();
    shell.Decompress(zip, path("again"));
    EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, path("again")) });
    EXPECT_EQ(readAll(path("again/App/new.txt")), "new");
    EXPECT_EQ(readAll(path("again/App/other.txt")), "other");
}

// In this mode the caller learns of success from the call returning without an error signal, and
// the files are there at once. The error handler already sees Idle, unlike the failed completion
// handler in mode 1 further down, after which the operation stays at Decompressing.
TEST_F(ZipShellTest, ASynchronousShellUnpacksWithoutAnEventUnlessItFails)
{
    shell.ExecuteMode = 0;
    const QString zip = path("package.zip");
    makeZip(zip, { { "App/file", "content", S_IFREG | 0644 } });

    shell.Decompress(zip, path("out"));
    EXPECT_TRUE(events.log.isEmpty());
    EXPECT_EQ(readAll(path("out/App/file")), "content");

    shell.Decompress(path("absent.zip"), path("out"));
    EXPECT_EQ(events.log, QStringList { "error" });
    EXPECT_EQ(events.operations, QList<ZipShell::Operation> { ZipShell::Operation::Idle });
}

TEST_F(ZipShellTest, AnArchiveWithAnEntryThatLeavesTheFolderIsRefusedWhole)
{
    struct Case {
        const char* name;
        ZipEntry entry;
    };
    // The target is out/in, so "../evil.txt" would land in out, and so would "App/../../evil.txt":
    // one step up leaves App, the second leaves in. On a POSIX system a backslash and "C:" are
    // ordinary characters in a name, yet such names must be refused all the same. For the link
    // entries the content is the path the link points to.
    const Case cases[] = {
        { "parent folder", { "../evil.txt", "x", S_IFREG | 0644 } },
        { "parent folder further down", { "App/../../evil.txt", "x", S_IFREG | 0644 } },
        { "parent folder between backslashes", { "App\\..\\..\\evil.txt", "x", S_IFREG | 0644 } },
        { "absolute", { "/tmp/evil.txt", "x", S_IFREG | 0644 } },
        { "absolute with a backslash", { "\\evil.txt", "x", S_IFREG | 0644 } },
        { "drive letter", { "C:/evil.txt", "x", std::nullopt } },
        { "link", { "App/link", "/etc/passwd", S_IFLNK | 0777 } },
        { "link to a folder", { "App/up", "..", S_IFLNK | 0777 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString zip = folder.filePath("package.zip");
        // A harmless entry first: it must not be written either.
        makeZip(zip, { { "App/first.txt", "first", S_IFREG | 0644 }, c.entry });
        // Two levels deep, so that a name climbing one or even two levels still lands inside this
        // case's own temporary folder, where the checks below look for it.
        const QString target = folder.filePath("out/in");
        ASSERT_TRUE(QDir().mkpath(target));
        events.log.clear();

        shell.Decompress(zip, target);

        EXPECT_EQ(events.log, QStringList { "error" });
        EXPECT_TRUE(treeOf(target).isEmpty()) << treeOf(target).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("out/evil.txt")));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("evil.txt")));
        EXPECT_FALSE(shell.errorText().isEmpty());
    }
}

// The entry's name is harmless, so checking names alone would let it pass; the shell has to look
// at what is already on disk. Following the link named App would put file.txt into outside.
TEST_F(ZipShellTest, ALinkAlreadyInTheTargetFolderIsNotFollowed)
{
    const QString outside = path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString target = path("out");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(outside, target + "/App"));
    const QString zip = path("package.zip");
    makeZip(zip, { { "App/file.txt", "through the link", S_IFREG | 0644 } });

    shell.Decompress(zip, target);

    EXPECT_EQ(events.log, QStringList { "error" });
    EXPECT_TRUE(treeOf(outside).isEmpty());
}

TEST_F(ZipShellTest, DamagedOrEmptyArchives)
{
    QByteArray data;
    for (int i = 0; i < 2000; ++i)
        data += "line " + QByteArray::number(i) + "\n";
    const QString good = path("good.zip");
    makeZip(good,
        { { "App/", {}, S_IFDIR | 0755 }, { "App/data.txt", data, S_IFREG | 0644, true },
            { "App/tail.txt", "tail", S_IFREG | 0644 } });
    const QByteArray bytes = readAll(good);
    // Can be found only because data.txt is stored uncompressed; in deflated data the text would
    // not appear and indexOf would give -1.
    const qsizetype inData = bytes.indexOf("line 1000");
    ASSERT_GT(inData, 0);
    QByteArray corrupt = bytes;
    // Changes one letter and no length, so the archive's structure still reads well and only the
    // entry's checksum gives the damage away.
    corrupt[inData] = 'L';

    struct Case {
        const char* name;
        QByteArray archive; // empty: the archive file is missing
        bool completes;
        QStringList tree;
    };
    // Four signature bytes and 18 zero bytes make the 22-byte end record, the whole of an archive
    // without entries.
    QByteArray empty("PK\x05\x06", 4);
    empty.append(18, '\0');
    // A zip file keeps its directory and end record at the back. Half a file has therefore lost
    // both, and one missing byte leaves the end record incomplete, although the data of every
    // entry is still there.
    const Case cases[] = {
        { "intact", bytes, true, { "App/", "App/data.txt", "App/tail.txt" } },
        { "empty archive", empty, true, {} },
        { "a damaged byte in an entry", corrupt, false, {} },
        { "cut in half", bytes.left(bytes.size() / 2), false, {} },
        { "cut short by one byte", bytes.left(bytes.size() - 1), false, {} },
        { "not an archive", "just text, no archive at all", false, {} },
        { "missing", {}, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString zip = folder.filePath("package.zip");
        if (!c.archive.isEmpty())
            writeAll(zip, c.archive);
        const QString target = folder.filePath("out");
        events.log.clear();

        shell.Decompress(zip, target);

        EXPECT_EQ(events.log,
            c.completes ? QStringList { QStringLiteral("completed %1 -> %2").arg(zip, target) }
                        : QStringList { "error" });
        // The tree is compared only after a success; a failed case is held to its single error and
        // an error text.
        if (c.completes) {
            EXPECT_EQ(treeOf(target), c.tree);
        } else {
            EXPECT_FALSE(shell.errorText().isEmpty());
        }
        if (c.completes && !c.tree.isEmpty()) {
            EXPECT_EQ(readAll(target + "/App/data.txt"), data);
        }
    }
}

TEST_F(ZipShellTest, APackageBeyondItsBoundsIsRefusedBeforeAnythingIsWritten)
{
    constexpr qint64 MiB = 1 << 20;
    const ZipShell::Limits standard;
    // Floor and ceiling are set to the same value, so the bound is 1 MiB whatever the size of the
    // archive.
    ZipShell::Limits oneMiB;
    oneMiB.maxBytes = MiB;
    oneMiB.minBytes = MiB;
    ZipShell::Limits tenEntries;
    tenEntries.maxEntries = 10;
    // The entries have no content, so it is their number and not their size that refuses them. The
    // count leaves out App/first.txt, which the loop puts in front: files(10) makes 11 entries,
    // files(9) exactly 10.
    const auto files = [](int count) {
        QList<RawZipEntry> entries;
        for (int i = 0; i < count; ++i)
            entries << storedEntry(QByteArray("App/file") + QByteArray::number(i), {});
        return entries;
    };
    struct Case {
        const char* name;
        ZipShell::Limits limits;
        QList<RawZipEntry> entries; // after a harmless first file
        bool completes;
    };
    // The standard bound for small packages is 64 MiB. 256 MiB of zeros pack into roughly a
    // quarter of a megabyte, and 64 times that is still below this floor, so the entry is refused.
    // Under the 1 MiB bound, three entries of 400 KiB fit singly but make 1200 KiB together. The
    // passing case is exact: 5 + 524288 + 524283 = 1048576 bytes. The last entry declares only
    // 1000 bytes and so passes any check of declared sizes; it has to be caught while it inflates.
    const Case cases[] = {
        { "one small entry that claims 2 GiB", standard,
            { zeroFilledEntry("App/huge", MiB, qint64(2) << 30) }, false },
        { "one entry that inflates 1000 times over, to 256 MiB", standard,
            { zeroFilledEntry("App/huge", 256 * MiB) }, false },
        { "100,000 empty entries", standard, files(100000), false },
        { "entries that together pass the bound", oneMiB,
            { zeroFilledEntry("App/a", 400 * 1024), zeroFilledEntry("App/b", 400 * 1024),
                zeroFilledEntry("App/c", 400 * 1024) },
            false },
        { "entries that together reach the bound", oneMiB,
            { zeroFilledEntry("App/a", 512 * 1024), zeroFilledEntry("App/b", 512 * 1024 - 5) }, true },
        { "one entry more than the bound", tenEntries, files(10), false },
        { "as many entries as the bound", tenEntries, files(9), true },
        { "an entry that inflates past the size it declares", standard,
            { zeroFilledEntry("App/liar", 8 * MiB, 1000) }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString zip = folder.filePath("package.zip");
        makeRawZip(zip, QList<RawZipEntry> { storedEntry("App/first.txt", "first") } + c.entries);
        const QString target = folder.filePath("out");
        events.log.clear();
        // The limits stay with the shell, which all cases share, so each case has to set its own.
        shell.setLimits(c.limits);

        shell.Decompress(zip, target);

        if (c.completes) {
            EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, target) })
                << shell.errorText().toStdString();
            EXPECT_EQ(readAll(target + "/App/first.txt"), "first");
            continue;
        }
        EXPECT_EQ(events.log, QStringList { "error" });
        EXPECT_FALSE(shell.errorText().isEmpty());
        // Checked straight after the call, without FinishRemovals: a synchronous failure must have
        // cleared its target by the time it returns, including App/first.txt if that was already
        // written.
        EXPECT_FALSE(QFileInfo::exists(target)) << treeOf(target).join(' ').toStdString();
        // What a lying entry inflates is counted before it is written: never past its claim.
        EXPECT_LE(shell.bytesWritten(), 1005);
    }
}

TEST(ZipShellLimits, TheBoundFollowsThePackageBetweenItsFloorAndItsCeiling)
{
    constexpr qint64 MiB = 1 << 20;
    const ZipShell::Limits limits;
    struct Case {
        qint64 package;
        qint64 bound;
    };
    // Between floor and ceiling the bound is 64 times the package: 2 MiB gives 128 MiB and 40 MiB
    // gives 2560 MiB. 1000 bytes would give 64000, so the floor of 64 MiB applies; at 64 MiB the
    // product is exactly the ceiling of 4 GiB. The largest qint64 cannot be multiplied by 64
    // without overflow and must still give the ceiling.
    const Case cases[] = {
        { 0, 64 * MiB },
        { 1000, 64 * MiB },
        { 2 * MiB, 128 * MiB },
        { 40 * MiB, 2560 * MiB },
        { 64 * MiB, qint64(4) << 30 },
        { qint64(1) << 40, qint64(4) << 30 },
        { std::numeric_limits<qint64>::max(), qint64(4) << 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(limits.maxBytesFor(c.package), c.bound);
    }
}

TEST_F(ZipShellTest, UnpackingOnTheWorkerReportsLaterOnTheShellsThread)
{
    const QString zip = path("package.zip");
    makeZip(zip,
        { { "Quorvel/", {}, S_IFDIR | 0755 }, { "Quorvel/quorvel", "#!/bin/sh\n", S_IFREG | 0755 },
            { "Quorvel/lib/libpart.so", QByteArray(300000, 'x'), S_IFREG | 0640 } });
    const QString target = path("Quorvel- decompressed");
    // Connected before the run starts, so that no report can be missed.
    QSignalSpy progress(&shell, &ZipShell::Progressed);

    shell.DecompressInBackground(zip, target);

    EXPECT_TRUE(events.log.isEmpty()) << "nothing is reported before the caller's thread turns";
    // Must hold even if the worker is already through: the run counts as over only when its end is
    // delivered on this thread, which needs the event loop.
    EXPECT_TRUE(shell.IsRunning());
    // Turns the event loop until the posted end arrives, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.log.isEmpty(); }, 20000));
    EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, target) });
    EXPECT_EQ(events.operations, QList<ZipShell::Operation> { ZipShell::Operation::Decompressing });
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(shell.CurrentOperation(), ZipShell::Operation::Idle);
    EXPECT_EQ(readAll(target + "/Quorvel/lib/libpart.so"), QByteArray(300000, 'x'));
    // An assertion that ends the test, because last() must not be called on an empty list.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0), progress.last().at(1)) << "the last report is the whole";

    // A failure arrives the same way.
    events.log.clear();
    shell.DecompressInBackground(path("absent.zip"), path("other"));
    EXPECT_TRUE(events.log.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.log.isEmpty(); }, 20000));
    EXPECT_EQ(events.log, QStringList { "error" });
}

// Holds the shell's worker at one point of its run until the run is cancelled, and tells the
// test when it got there; other points pass.
class HeldWorker {
public:
    // The gate runs on the worker and holds this object's address, so the run must be over, by
    // Close or by the shell's end, before the HeldWorker is destroyed.
    HeldWorker(ZipShell& shell, ZipShell::GatePoint at)
    {
        shell.setTestGate([this, at](ZipShell::GatePoint point, const std::atomic<bool>& cancelled) {
            // Holds once only. A point such as EntryWritten comes again for later entries, and
            // these pass freely once reached_ is set.
            if (point != at || reached_.load())
                return;
            // Stored before the notification, so a test thread that wakes, or that starts to wait
            // only now, finds the flag already true.
            reached_.store(true);
            reached_.notify_all();
            // Returns at once if the run is already cancelled; otherwise it sleeps until the shell
            // sets the flag and notifies its waiters.
            cancelled.wait(false);
        });
    }
    // Blocks the test's thread without turning its event loop, so that nothing the worker
    // posted is delivered meanwhile.
    void waitUntilHeld() const { reached_.wait(false); }

private:
    std::atomic<bool> reached_ { false };
};

// Every item below root, hidden ones (what waits for the removal thread) included.
int itemsBelow(const QString& root)
{
    return treeOf(root).size();
}

TEST_F(ZipShellTest, CloseOrTheShellsEndStopsAnUnpackingPartWayAndRemovesWhatItWrote)
{
    // The worker is held after this first entry of 5 bytes, so a bytesWritten() of 5 after Close
    // shows that none of the 20 entries of 1000 bytes followed.
    QList<RawZipEntry> entries { storedEntry("App/first.txt", "first") };
    for (int i = 0; i < 20; ++i)
        entries << storedEntry("App/more" + QByteArray::number(i), QByteArray(1000, 'm'));
    const QString zip = path("package.zip");
    makeRawZip(zip, entries);
    for (const bool destroyed : { false, true }) {
        SCOPED_TRACE(destroyed ? "the shell goes" : "Close");
        // Held by pointer so that the test can end the shell at a chosen moment, while seen and
        // held are still alive to receive whatever it does on its way out.
        auto unpacker = std::make_unique<ZipShell>();
        unpacker->ExecuteMode = 1;
        Events seen(*unpacker);
        HeldWorker held(*unpacker, ZipShell::GatePoint::EntryWritten);
        const QString target = path(destroyed ? "gone" : "closed");

        unpacker->DecompressInBackground(zip, target);
        held.waitUntilHeld();
        ASSERT_TRUE(QFileInfo::exists(target + "/App/first.txt"));

        // Both stop the worker where it is held: it never writes the rest.
        if (destroyed) {
            unpacker.reset();
        } else {
            unpacker->Close();
            EXPECT_FALSE(unpacker->IsRunning());
            EXPECT_EQ(unpacker->bytesWritten(), 5);
        }
        // Waits for the removal thread; looking at the disk before this could still find files
        // that are due to go.
        Nuvo::FinishRemovals();
        EXPECT_FALSE(QFileInfo::exists(target)) << treeOf(target).join(' ').toStdString();
        // The one item left is package.zip. Hidden names count as well, so nothing may remain
        // under a temporary name either.
        EXPECT_EQ(itemsBelow(root.path()), 1) << treeOf(root.path()).join(' ').toStdString();
        // Delivers whatever is still queued; without this a report posted before the stop would go
        // unnoticed and the next check would prove nothing.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(seen.log.isEmpty()) << "nothing is reported once stopped";
    }
}

// A stop that comes once the last block is written, before or after the end was posted, finds
// an unpacking that nobody will be told of: it goes like one stopped part-way.
TEST_F(ZipShellTest, AStopJustAfterTheLastBlockRemovesTheWholeUnpackingAndReportsNothing)
{
    // Kept in the fixture's root and not in the case's own folder, so that the listing at the end
    // shows only the target.
    const QString zip = path("package.zip");
    makeZip(zip,
        { { "Quorvel/", {}, S_IFDIR | 0755 }, { "Quorvel/quorvel", "#!/bin/sh\n", S_IFREG | 0755 },
            { "Quorvel/lib/libpart.so", QByteArray(3000, 'x'), S_IFREG | 0640 } });
    struct Case {
        const char* name;
        ZipShell::GatePoint at;
        bool destroyed;
        bool targetThere; // the target folder was there before
    };
    // At Unpacked the end has not been posted yet; at Reported it already waits in the event
    // queue, and the stop has to keep it from being announced when the queue is emptied. In the
    // last case the target and kept.txt were there before the run, so only what the run wrote may
    // go.
    const Case cases[] = {
        { "Close after the last block", ZipShell::GatePoint::Unpacked, false, false },
        { "Close after the end was posted", ZipShell::GatePoint::Reported, false, false },
        { "the shell goes after the last block", ZipShell::GatePoint::Unpacked, true, false },
        { "the shell goes after the end was posted", ZipShell::GatePoint::Reported, true, false },
        { "into a folder that was there", ZipShell::GatePoint::Reported, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString target = folder.filePath("Quorvel- decompressed");
        if (c.targetThere) {
            ASSERT_TRUE(QDir().mkpath(target));
            writeAll(target + "/kept.txt", "kept");
        }
        auto unpacker = std::make_unique<ZipShell>();
        unpacker->ExecuteMode = 1;
        Events seen(*unpacker);
        HeldWorker held(*unpacker, c.at);

        unpacker->DecompressInBackground(zip, target);
        held.waitUntilHeld();
        // Confirms that the last file is complete before the stop, so the empty listing later is
        // the work of a removal and not of an unpacking that never got this far.
        ASSERT_EQ(readAll(target + "/Quorvel/lib/libpart.so"), QByteArray(3000, 'x'));
        if (c.destroyed)
            unpacker.reset();
        else
            unpacker->Close();
        QCoreApplication::sendPostedEvents();
        Nuvo::FinishRemovals();

        EXPECT_TRUE(seen.log.isEmpty()) << "nothing is reported once stopped";
        const QStringList left = c.targetThere
            ? QStringList { "Quorvel- decompressed/", "Quorvel- decompressed/kept.txt" }
            : QStringList {};
        EXPECT_EQ(treeOf(folder.path()), left);
    }
}

// Close hands what the stopped unpacking wrote to the removal thread and returns: while that
// thread is busy with earlier work, the files are still on disk after Close.
TEST_F(ZipShellTest, CloseLeavesTheRemovalToTheRemovalThread)
{
    QList<RawZipEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries << storedEntry("App/file" + QByteArray::number(i), "x");
    const QString zip = path("package.zip");
    makeRawZip(zip, entries);
    HeldWorker held(shell, ZipShell::GatePoint::Unpacked);
    shell.DecompressInBackground(zip, path("out"));
    held.waitUntilHeld();

    std::atomic<bool> busy { true };
    // Queued before Close, so that what Close hands over has to wait behind it. The job refers to
    // the local busy, which must therefore live until FinishRemovals has seen the job end.
    Nuvo::RemoveLater([&busy] { busy.wait(true); });
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
    // A lower bound, because the archive and any folders are counted too. Hidden items count, so
    // the files may have been moved aside by now, but not deleted.
    EXPECT_GE(itemsBelow(root.path()), 50) << "removed before Close returned";
    // The job that is still blocking counts as pending, and Close has added at least one more.
    EXPECT_GE(Nuvo::PendingRemovals(), 2);

    // Has to come before FinishRemovals, which would otherwise wait for a job that never ends.
    busy.store(false);
    busy.notify_all();
    Nuvo::FinishRemovals();
    EXPECT_EQ(treeOf(root.path()), QStringList { "package.zip" });
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events.log.isEmpty());
}

TEST_F(ZipShellTest, AFailingCompletionHandlerEndsInErrorAndTheShellCanUnpackAgain)
{
    const QString zip = path("package.zip");
    makeZip(zip, { { "App/file", "content", S_IFREG | 0644 } });
    bool thrown = false;
    // Connected after the fixture's Events, and Qt calls handlers in the order of connection:
    // "completed" is logged first, then this one throws, and the shell turns the exception into an
    // Error signal.
    const auto connection = QObject::connect(&shell, &ZipShell::DecompressCompleted, [&thrown] {
        thrown = true;
        throw Nuvo::NuvoException(QStringLiteral("handler failed"), QStringLiteral("test"));
    });

    shell.Decompress(zip, path("out"));
    EXPECT_TRUE(thrown);
    EXPECT_EQ(events.log,
        (QStringList {
            QStringLiteral("completed %1 -> %2").arg(zip, path("out")), QStringLiteral("error") }));
    // Like any failure, it leaves the operation set until the next one.
    EXPECT_EQ(shell.CurrentOperation(), ZipShell::Operation::Decompressing);

    QObject::disconnect(connection);
    events.log.clear();
    // The operation still reads Decompressing from the failed run, so the shell must not take that
    // value alone as a sign that it is busy.
    shell.Decompress(zip, path("second"));
    EXPECT_EQ(events.log, QStringList { QStringLiteral("completed %1 -> %2").arg(zip, path("second")) });
    EXPECT_EQ(readAll(path("second/App/file")), "content");
}

// With both paths empty the exception goes straight to the caller and no Error is emitted; an
// archive that is named but absent is reported the other way round, through Error.
TEST_F(ZipShellTest, WithNeitherArchiveNorFolderDecompressRaisesAndReportsNothing)
{
    EXPECT_THROW(shell.Decompress(QString(), QString()), Nuvo::NuvoException);
    EXPECT_TRUE(events.log.isEmpty());
}

TEST_F(ZipShellTest, ContentsOfNamesTheFirstEntry)
{
    struct Case {
        const char* name;
        QList<ZipEntry> entries;
        QString expected;
    };
    // A folder's name comes back without its closing slash: "Quorvel/" gives "Quorvel".
    const Case cases[] = {
        { "one folder on top", { { "Quorvel/", {}, S_IFDIR | 0755 }, { "Quorvel/a", "a", S_IFREG | 0644 } },
            "Quorvel" },
        { "a file first", { { "readme.txt", "r", S_IFREG | 0644 } }, "readme.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = path("contents.zip");
        // Each case writes to the same path and relies on makeZip replacing the archive there; if
        // entries were added to it, "Quorvel/" would still come first in the second case.
        makeZip(zip, c.entries);
        EXPECT_EQ(shell.ContentsOf(zip), c.expected);
    }
    makeEmptyZip(path("empty.zip"));
    EXPECT_EQ(shell.ContentsOf(path("empty.zip")), QString());
    // An absent archive gives the same empty name as one without entries, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(shell.ContentsOf(path("absent.zip")), QString());
}

TEST_F(ZipShellTest, CompressNamesTheArchiveAndRaisesNothing)
{
    ASSERT_TRUE(QDir().mkpath(path("source")));
    ASSERT_TRUE(QDir().mkpath(path("into")));
    struct Case {
        const char* name;
        QString destination;
        QString expected;
    };
    // An existing folder as destination receives an archive named after the source, a file path is
    // taken as it stands, and with no destination the archive is named beside the source.
    const Case cases[] = {
        { "a folder", path("into"), path("into/source.zip") },
        { "a file", path("into/named.zip"), path("into/named.zip") },
        { "none", QString(), path("source.zip") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.Compress(path("source"), c.destination);
        EXPECT_EQ(shell.resultFolderItem(), c.expected);
        EXPECT_EQ(shell.CurrentOperation(), ZipShell::Operation::Idle);
    }
    // Events listens to CompressCompleted as well, so an empty log means that neither an error nor
    // a completion was signalled, even with ExecuteMode at 1.
    EXPECT_TRUE(events.log.isEmpty());
}

} // namespace
