/*
 * Drives whole update attempts against servers on the loopback address: the download, the check of
 * its digest, the unpacking, the preparing of an installer, and the different ways in which an
 * attempt can end. An attempt goes forward through its stages until it is ready, failed or
 * cancelled, and the tests follow it through its signals while they run the event loop. The
 * digest, the unpacking and the sweep of the unpacked folder run beside the thread that owns the
 * attempt, and files are deleted on a separate removal thread. To show what the owner's thread
 * does by itself, the tests hold those threads at a gate and look at the disk meanwhile. Cancel
 * comes before DeleteLeftovers where an attempt is stopped, and FinishRemovals has to return
 * before the disk can be checked for what was really deleted.
 */
#include "app.h"
#include "binaryinformation.h"
#include "httpsocketasync.h"
#include "installationparts.h"
#include "installerslot.h"
#include "nuvosupport.h"
#include "programupdates.h"
#include "removalthread.h"
#include "servedpackage.h"
#include "testhttpserver.h"
#include "updateinformation.h"
#include "updateinitiater.h"
#include "updateinstallation.h"
#include "zipfixture.h"
#include "zipshell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Nuvo::UpdateInstallation;
using Stage = UpdateInstallation::Stage;
using Failure = UpdateInstallation::Failure;

// How long a test waits for an installation to settle. The waits return as soon as it has, and a
// hang still fails them; on a busy machine (a process given a twentieth of a core beside other
// sessions) a package of 100,000 entries took over 20 s to be refused on the clock, for under a
// second of the process's processor time.
constexpr int kSettlesWithinMs = 120'000;

// Cancels an attempt however the test leaves it, and deletes what it left on disk.
struct CancelledAtExit {
    // A reference, so the attempt has to be declared before this guard and is still there when the
    // guard goes.
    UpdateInstallation& installation;
    ~CancelledAtExit()
    {
        // First the cancel, which stops the work that could still write into the folders deleted
        // next.
        installation.Cancel();
        installation.DeleteLeftovers();
    }
};

// An installation with nothing but loopback servers and a throw-away program folder around it.
class UpdateInstallationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fatal, because programSlot() below follows this pointer.
        ASSERT_TRUE(App::instance()) << "arming hands the installer to the program's application object";
        // Without a slot ArmInstaller has nowhere to put the installer. Attempts that a test makes
        // for itself get one only where the test needs it.
        installation_.setInstallerSlot(programSlot());
        ASSERT_TRUE(watchdog() && unpackerIn(installation_)) << "the parts that the tests look at";
        ASSERT_TRUE(folder_.isValid());
        QDir(folder_.path()).mkpath(QStringLiteral("program"));
        // A path only: no such file is made here, and the one test that needs a real program
        // writes it itself.
        executable_ = QDir(folder_.path()).filePath(QStringLiteral("program/quorvel"));
        // The first two folders have to be passed over, one for its underscore and one for its
        // dot, so that Quorvel is taken for the new version.
        setPackage(zipOf(
            { { "_MACOSX/", {}, {}, false }, { ".hidden/", {}, {}, false }, { "Quorvel/", {}, {}, false },
                { "Quorvel/quorvel", QByteArray("#!/bin/sh\necho new\n"), 0100755, false } }));
        package_.serveOn(server_);
        // A package that trickles in, so that the download still runs when it is cancelled.
        ServedPackage::serveSlowlyOn(server_);
        server_.start();
    }

    void TearDown() override
    {
        // Nothing prepared or armed here may install anything when the test program ends.
        installation_.Cancel();
        installation_.DeleteLeftovers();
        // The application's member outlives the fixture, so an installer still armed here would be
        // carried into the next test.
        EXPECT_FALSE(App::instance()->UpdateInitiater);
    }

    // The slot that the program's start-up made over the application's member.
    static Nuvo::InstallerSlot* programSlot()
    {
        return &ProgramUpdates::of(*App::instance())->installerSlot();
    }

    // Uses one file again and again and gives back its bytes, so a later call does not change a
    // package that was already handed on. The file lies beside the program folder and not in it,
    // where it would disturb the counts taken there.
    QByteArray zipOf(const QList<ZipEntry>& entries)
    {
        const QString zip = QDir(folder_.path()).filePath(QStringLiteral("made.zip"));
        makeZip(zip, entries);
        return readAll(zip);
    }
    // For archives whose entries have to be described by hand, such as one that declares another
    // size than it has.
    QByteArray rawZipOf(const QList<RawZipEntry>& entries)
    {
        const QString zip = QDir(folder_.path()).filePath(QStringLiteral("made.zip"));
        makeRawZip(zip, entries);
        return readAll(zip);
    }
    void setPackage(const QByteArray& package) { package_.set(package); }
    // To be asked for after setPackage, as the tests take it for the digest of the package that is
    // served at that moment.
    QString packageHash() const { return package_.hash(); }
    QString packageUrl() const { return ServedPackage::url(server_); }
    QString unpackFolder(const QString& appName = QStringLiteral("Quorvel")) const
    {
        return QDir(folder_.path())
            .filePath(QStringLiteral("program/") + appName + QStringLiteral("- decompressed"));
    }

    // Starts the installation of an entry with one binary.
    void start(const QString& url, const QString& hash, const QString& appName = QStringLiteral("Quorvel"),
        const QString& executableName = QStringLiteral("quorvel"))
    {
        // The version shows up in the name of the downloaded file, "Quorvel 1.1.zip".
        startOn(installation_, url, hash, appName, executableName, QStringLiteral("1.1"));
    }

    // Starts an attempt of `installation` at the package at `url` for this test's program; an
    // empty version leaves the entry's as it is made.
    void startOn(UpdateInstallation& installation, const QString& url, const QString& hash,
        const QString& appName = QStringLiteral("Quorvel"),
        const QString& executableName = QStringLiteral("quorvel"), const QString& version = QString())
    {
        auto entry = std::make_shared<Nuvo::UpdateInformation>();
        entry->AppName = appName;
        if (!version.isEmpty())
            entry->Version = version;
        auto binary = std::make_shared<Nuvo::BinaryInformation>(true);
        binary->URL = url;
        binary->Hash = hash;
        binary->ExecutableName = executableName;
        installation.Start(entry, binary, executable_);
    }

    // Waits until the attempt has left the download, the check and the unpacking behind.
    bool finished()
    {
        // Runs the event loop while it waits, which the attempt needs to get from one stage to the
        // next. True means that it has ended in one of three ways, so a test still has to check in
        // which; false means that the time ran out.
        return QTest::qWaitFor(
            [&] {
                const Stage stage = installation_.CurrentStage();
                return stage == Stage::ReadyToInstall || stage == Stage::Failed || stage == Stage::Cancelled;
            },
            kSettlesWithinMs);
    }

    QTimer* watchdog() const { return watchdogIn(installation_); }

    QList<Stage> stages() const
    {
        // The stages in the order in which they were signalled. Idle is not among them, as an
        // attempt is in it from the beginning.
        QList<Stage> entered;
        for (const QList<QVariant>& arguments : stageSpy_)
            entered << arguments.at(0).value<Stage>();
        return entered;
    }

    // The order of these members counts: they go in reverse, the spies before the attempt that
    // they watch, the attempt before the server that it talks to, and the folder last.
    QTemporaryDir folder_;
    QString executable_;
    TestHttpServer server_;
    ServedPackage package_;
    UpdateInstallation installation_;
    QSignalSpy stageSpy_ { &installation_, &UpdateInstallation::StageChanged };
    QSignalSpy progressSpy_ { &installation_, &UpdateInstallation::Progressed };
};

TEST_F(UpdateInstallationTest, AGoodPackageIsDownloadedCheckedUnpackedAndPreparedInThatOrder)
{
    EXPECT_EQ(installation_.CurrentStage(), Stage::Idle);
    // The digest is given in capital letters: the comparison must not depend on letter case.
    start(packageUrl(), packageHash().toUpper());
    // Start has signalled a single stage when it returns; the later ones need the event loop,
    // which has not run yet.
    EXPECT_EQ(stages(), QList<Stage> { Stage::Downloading });
    EXPECT_TRUE(watchdog()->isActive()) << "the watchdog runs from the start";
    const QString downloaded = installation_.DownloadFile();
    EXPECT_EQ(QFileInfo(downloaded).fileName(), QStringLiteral("Quorvel 1.1.zip"));
    const QString temporary = QFileInfo(downloaded).absolutePath();
    // Two lists with different purposes: a cancel removes the whole folder that was made for the
    // download, while this stage's other list names just the package in it.
    EXPECT_EQ(installation_.DeleteOnCancel(), QStringList { temporary });
    EXPECT_EQ(installation_.DeleteOnClose(), QStringList { downloaded });

    ASSERT_TRUE(finished());
    ASSERT_EQ(installation_.CurrentStage(), Stage::ReadyToInstall)
        << installation_.failureMessage().toStdString();
    EXPECT_EQ(stages(),
        (QList<Stage> { Stage::Downloading, Stage::Checking, Stage::Unpacking, Stage::ReadyToInstall }));
    EXPECT_EQ(installation_.failure(), Failure::None);
    EXPECT_FALSE(watchdog()->isActive());
    // The unpacked folder has joined the list, so a cancel from here on removes it as well.
    EXPECT_EQ(installation_.DeleteOnCancel(), (QStringList { temporary, unpackFolder() }));
    EXPECT_FALSE(QFileInfo::exists(downloaded)) << "the package goes once unpacked";
    EXPECT_TRUE(QFileInfo::exists(unpackFolder() + QStringLiteral("/Quorvel/quorvel")));

    const std::shared_ptr<Nuvo::UpdateInitiater> prepared = installation_.Initiater();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->ReplacementAppFolder, QDir(unpackFolder()).filePath(QStringLiteral("Quorvel")));
    EXPECT_EQ(prepared->ReplacementExecutableName, QStringLiteral("quorvel"));
    EXPECT_EQ(prepared->program.executableFile, executable_);
    EXPECT_FALSE(App::instance()->UpdateInitiater) << "prepared, not armed";

    installation_.ArmInstaller();
    // The very installer that was prepared, not a copy, which is why a later cancel of the attempt
    // can still reach it. The cancel in TearDown does so here, and nothing is installed.
    EXPECT_EQ(App::instance()->UpdateInitiater, prepared);
    // Without a cancel, the package and its folder go: the installer needs only the unpacked copy.
    installation_.DeleteLeftovers();
    EXPECT_TRUE(QFileInfo::exists(unpackFolder()));
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

// Each row spoils one step of an attempt and names the last stage that it reaches, the kind of
// failure and the text shown for it. After that the row is cancelled, and nothing of it may be
// left on disk.
TEST_F(UpdateInstallationTest, EachFailureEndsInItsKindAndTextAndLeavesNothingAfterACancel)
{
    const QString base = QString::fromStdString(server_.url("/"));
    // Nothing listens on this port, so the connection itself fails and no HTTP status comes into
    // play.
    const QString closed = QStringLiteral("http://127.0.0.1:%1/Quorvel.zip").arg(closedPort());
    const QByteArray good = package_.bytes();
    struct Case {
        const char* name;
        QString url;
        QByteArray package;
        int status;
        // False hands the attempt a fixed digest that does not belong to the package.
        bool rightHash;
        QString appName;
        // Without the final Failed, which the comparison adds for each row.
        QList<Stage> stages;
        Failure failure;
        QString message; // a pattern
    };
    // Anchored at both ends, because match() is content with a pattern found anywhere in the text.
    const QString generic = QStringLiteral("^An error has occurred\\.$");
    // The stages show where a fault is noticed. A 404 gets as far as the check and is reported as
    // a status although its digest is right. Names that climb out are met in three places: "..%2F"
    // in the address, which decodes to "../", ends the attempt while downloading, one inside the
    // archive makes it a bad archive, and one in the application's name is refused when its folder
    // is to be made. The last row's entry holds 8 MiB of zeros but declares 100 bytes.
    const Case cases[] = {
        { "404 with a body", packageUrl(), good, 404, true, "Quorvel",
            { Stage::Downloading, Stage::Checking }, Failure::HttpStatus, generic },
        { "another digest", packageUrl(), good, 200, false, "Quorvel",
            { Stage::Downloading, Stage::Checking }, Failure::DigestMismatch,
            QStringLiteral("^The downloaded file appears to be corrupted\\.$") },
        { "not an archive", packageUrl(), "this is no zip archive", 200, true, "Quorvel",
            { Stage::Downloading, Stage::Checking, Stage::Unpacking }, Failure::BadArchive, generic },
        { "a name leading out of the folder", packageUrl(),
            zipOf({ { "App/", {}, {}, false }, { "../escaped", "x", {}, false } }), 200, true, "Quorvel",
            { Stage::Downloading, Stage::Checking, Stage::Unpacking }, Failure::BadArchive, generic },
        { "only files", packageUrl(), zipOf({ { "quorvel", "#!/bin/sh\n", 0100755, false } }), 200, true,
            "Quorvel", { Stage::Downloading, Stage::Checking, Stage::Unpacking },
            Failure::NoApplicationFolder, generic },
        { "only hidden and underscore folders", packageUrl(),
            zipOf({ { ".git/", {}, {}, false }, { "_x/file", "x", {}, false } }), 200, true, "Quorvel",
            { Stage::Downloading, Stage::Checking, Stage::Unpacking }, Failure::NoApplicationFolder,
            generic },
        { "a package name that climbs out", base + "..%2Fescaped.zip", good, 200, true, "Quorvel",
            { Stage::Downloading }, Failure::UnsafeName, generic },
        { "an application name with a folder in it", packageUrl(), good, 200, true, "../escaped",
            { Stage::Downloading, Stage::Checking, Stage::Unpacking }, Failure::UnsafeName, generic },
        { "nothing listens", closed, good, 200, true, "Quorvel", { Stage::Downloading }, Failure::Transport,
            QStringLiteral("^.+  \\(-?\\d+\\)$") },
        { "a package that unpacks a thousand times over", packageUrl(),
            rawZipOf({ storedEntry("Quorvel/quorvel", "#!/bin/sh\n"),
                zeroFilledEntry("Quorvel/data", 256 << 20) }),
            200, true, "Quorvel", { Stage::Downloading, Stage::Checking, Stage::Unpacking },
            Failure::BadArchive, generic },
        { "a package of 100,000 entries", packageUrl(),
            [this] {
                // The program is the first entry and the loop adds the numbers 1 to 99,999, which
                // makes 100,000. The archive is built along with the table, before the first row
                // runs.
                QList<RawZipEntry> entries { storedEntry("Quorvel/quorvel", "#!/bin/sh\n") };
                for (int i = 1; i < 100000; ++i)
                    entries << storedEntry("Quorvel/" + QByteArray::number(i), {});
                return rawZipOf(entries);
            }(),
            200, true, "Quorvel", { Stage::Downloading, Stage::Checking, Stage::Unpacking },
            Failure::BadArchive, generic },
        { "an entry that inflates past the size it declares", packageUrl(),
            rawZipOf({ storedEntry("Quorvel/quorvel", "#!/bin/sh\n"),
                zeroFilledEntry("Quorvel/data", 8 << 20, 100) }),
            200, true, "Quorvel", { Stage::Downloading, Stage::Checking, Stage::Unpacking },
            Failure::BadArchive, generic },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPackage(c.package);
        package_.setStatus(c.status);
        // Not the fixture's attempt: each row begins at Idle and has a spy of its own.
        UpdateInstallation installation;
        const CancelledAtExit cancelled { installation };
        QSignalSpy entered(&installation, &UpdateInstallation::StageChanged);
        startOn(installation, c.url,
            c.rightHash ? packageHash() : QStringLiteral("00112233445566778899aabbccddeeff"), c.appName);
        // Waits for Failed alone, so a row that wrongly becomes ready runs into the time limit and
        // fails here with its stage printed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return installation.CurrentStage() == Stage::Failed; }, kSettlesWithinMs))
            << static_cast<int>(installation.CurrentStage());
        QList<Stage> seen;
        for (const QList<QVariant>& arguments : entered)
            seen << arguments.at(0).value<Stage>();
        EXPECT_EQ(seen, c.stages + QList<Stage> { Stage::Failed });
        EXPECT_EQ(installation.failure(), c.failure);
        EXPECT_TRUE(QRegularExpression(c.message).match(installation.failureMessage()).hasMatch())
            << installation.failureMessage().toStdString();
        EXPECT_FALSE(installation.Initiater());
        EXPECT_FALSE(watchdogIn(installation)->isActive());
        // Looked at before the cancel below: the attempt has to clear away a half-unpacked package
        // by itself.
        if (c.failure == Failure::BadArchive) {
            EXPECT_FALSE(QFileInfo::exists(unpackFolder())) << "a package unpacked in part leaves nothing";
        }
        // Where the climbing names would have landed: "../escaped" seen from the unpacking folder
        // is program/escaped, and an application named "../escaped" would get its folder one level
        // above the program's.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder_.path()).filePath(QStringLiteral("program/escaped"))));
        EXPECT_FALSE(
            QFileInfo::exists(QDir(folder_.path()).filePath(QStringLiteral("escaped- decompressed"))));

        // Copied first, so the check below does not depend on what the lists hold once the files
        // were deleted.
        const QStringList left = installation.DeleteOnCancel() + installation.DeleteOnClose();
        installation.Cancel();
        installation.DeleteLeftovers();
        for (const QString& item : left)
            EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
        EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
    }
}

// First the test keeps the attempt alive with reports of its own, then it falls silent and lets
// the watchdog end the attempt.
TEST_F(UpdateInstallationTest, SilenceTripsTheWatchdogAndProgressKeepsItAway)
{
    SilentListener silent;
    // Shortened so that the test does not wait five seconds.
    EXPECT_EQ(watchdog()->interval(), UpdateInstallation::kTimeoutMs);
    // Set before start(), which sets the watchdog running.
    watchdog()->setInterval(300);
    start(QStringLiteral("http://127.0.0.1:%1/Quorvel.zip").arg(silent.port()), packageHash());
    ASSERT_EQ(installation_.CurrentStage(), Stage::Downloading);

    // Reports a little apart, together longer than the limit: none of the gaps is long enough.
    QTimer reports;
    // Ten reports 60 ms apart take 600 ms, twice the watchdog's 300 ms. The attempt lives through
    // them only if each report starts the count anew.
    reports.setInterval(60);
    int sent = 0;
    bool failedEarly = false;
    QObject::connect(&reports, &QTimer::timeout, [&] {
        // Looked at before the report is passed on, and kept once true, so a failure between two
        // reports is not lost.
        failedEarly = failedEarly || installation_.CurrentStage() == Stage::Failed;
        // Calls the attempt's own handler in place of the socket, which has nothing to report from
        // a silent server.
        installation_.hsSocket_ReceivingProgressed(++sent, 100);
        if (sent == 10)
            reports.stop();
    });
    reports.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent == 10; }, 10000));
    EXPECT_FALSE(failedEarly);
    // The silent server's own transfer may report nothing received besides.
    ASSERT_GE(progressSpy_.size(), 10);
    EXPECT_EQ(progressSpy_.last(), (QList<QVariant> { qint64(10), qint64(100) })) << "as received, unscaled";

    // No report follows the tenth, so the watchdog runs out about 300 ms after it.
    ASSERT_TRUE(finished());
    EXPECT_EQ(stages(), (QList<Stage> { Stage::Downloading, Stage::Failed }));
    EXPECT_EQ(installation_.failure(), Failure::TimedOut);
    EXPECT_EQ(installation_.failureMessage(), QStringLiteral("The operation has timed out."));
    EXPECT_FALSE(watchdog()->isActive());
}

TEST_F(UpdateInstallationTest, ACancelledAttemptStopsAndIgnoresWhatStillArrives)
{
    start(ServedPackage::slowUrl(server_), packageHash());
    // Waits for a first report, so that the cancel meets a transfer that is under way and not one
    // that has yet to begin.
    ASSERT_TRUE(progressSpy_.wait(10000)) << "the download runs";
    const QString temporary = QFileInfo(installation_.DownloadFile()).absolutePath();
    installation_.Cancel();
    EXPECT_EQ(installation_.CurrentStage(), Stage::Cancelled);
    EXPECT_EQ(stages(), (QList<Stage> { Stage::Downloading, Stage::Cancelled }));
    EXPECT_FALSE(watchdog()->isActive());

    // Reports that were already on their way change nothing; a finished unpacking only deletes
    // the package.
    const qsizetype progressBefore = progressSpy_.size();
    // The handlers are called by hand, as a signal already queued would call them after the
    // cancel. Each has to notice the cancelled stage before it does its usual work; otherwise the
    // watchdog could start again or a further stage be signalled.
    installation_.hsSocket_ReceivingProgressed(900000, 1000000);
    installation_.hsSocket_FileReceived(QString(), 200, installation_.DownloadFile());
    installation_.shZipper_Error();
    // A file made for this call, so that its absence afterwards can be put down to the handler.
    const QString late = QDir(folder_.path()).filePath(QStringLiteral("late.zip"));
    writeAll(late, "late");
    installation_.shZipper_DecompressCompleted(
        late, QDir(folder_.path()).filePath(QStringLiteral("program")));
    EXPECT_FALSE(QFileInfo::exists(late));
    EXPECT_EQ(progressSpy_.size(), progressBefore);
    EXPECT_FALSE(watchdog()->isActive());
    EXPECT_EQ(stages(), (QList<Stage> { Stage::Downloading, Stage::Cancelled }));
    EXPECT_FALSE(installation_.Initiater());

    installation_.DeleteLeftovers();
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

// The digest and the unpacking run beside the thread that owns the attempt: an event queued
// there as either begins is handled while it still runs; the unpacking reports its progress and
// a cancel stops it.
TEST_F(UpdateInstallationTest, TheUnpackingLeavesItsOwnersThreadFreeAndStopsWhenCancelled)
{
    // 48 MiB of zeros: a small package to download, but long enough to unpack for an event posted
    // at the beginning to be handled in the middle.
    setPackage(rawZipOf(
        { storedEntry("Quorvel/quorvel", "#!/bin/sh\n"), zeroFilledEntry("Quorvel/data", 48 << 20) }));
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled while unpacking" : "unpacked");
        UpdateInstallation installation;
        installation.setInstallerSlot(programSlot());
        const CancelledAtExit cancelled { installation };
        QSignalSpy entered(&installation, &UpdateInstallation::StageChanged);
        QList<Stage> seenStages;
        bool runningThen = false;
        // Stays -1 if the queued event is not handled at all, so the 0 expected below cannot come
        // about by default.
        qsizetype unpackReportsThen = -1;
        QList<QList<qint64>> unpackReports;
        QObject::connect(&installation, &UpdateInstallation::Progressed, [&](qint64 done, qint64 total) {
            // The signal serves the download as well; the stage tells its reports from those of
            // the unpacking.
            if (installation.CurrentStage() == Stage::Unpacking)
                unpackReports.append({ done, total });
        });
        QList<Stage> whileChecking;
        // The handler looks at nothing itself but posts an event. A look from inside the signal
        // would see the right stage even if the work then blocked this thread, whereas a posted
        // event is handled in time only if the thread is free.
        QObject::connect(&installation, &UpdateInstallation::StageChanged, [&](Stage stage) {
            if (stage == Stage::Checking) {
                QMetaObject::invokeMethod(
                    &installation, [&] { whileChecking << installation.CurrentStage(); },
                    Qt::QueuedConnection);
                return;
            }
            if (stage != Stage::Unpacking)
                return;
            QMetaObject::invokeMethod(
                &installation,
                [&] {
                    seenStages << installation.CurrentStage();
                    runningThen = unpackerIn(installation)->IsRunning();
                    unpackReportsThen = unpackReports.size();
                    // The cancel comes from the owner's event loop while the worker is busy, just
                    // as a click in the window would.
                    if (cancel)
                        installation.Cancel();
                },
                Qt::QueuedConnection);
        });
        startOn(installation, packageUrl(), packageHash());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Stage stage = installation.CurrentStage();
                return stage == Stage::ReadyToInstall || stage == Stage::Failed || stage == Stage::Cancelled;
            },
            30000));
        // A digest worked out on this thread would have let the event through only after the stage
        // had moved on.
        EXPECT_EQ(whileChecking, QList<Stage> { Stage::Checking }) << "handled before the digest was known";
        EXPECT_EQ(seenStages, QList<Stage> { Stage::Unpacking }) << "handled before the unpacking ended";
        EXPECT_TRUE(runningThen);
        EXPECT_EQ(unpackReportsThen, 0) << "queued before the first report";
        QList<Stage> seen;
        for (const QList<QVariant>& arguments : entered)
            seen << arguments.at(0).value<Stage>();
        if (cancel) {
            EXPECT_EQ(seen,
                (QList<Stage> { Stage::Downloading, Stage::Checking, Stage::Unpacking, Stage::Cancelled }));
            EXPECT_FALSE(unpackerIn(installation)->IsRunning()) << "stopped when Cancel returns";
            EXPECT_FALSE(installation.Initiater());
            // Delivers what the worker may have posted before it stopped, so that a late signal
            // would show up in the next check.
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(installation.CurrentStage(), Stage::Cancelled) << "nothing arrives afterwards";
            const QStringList left = installation.DeleteOnCancel() + installation.DeleteOnClose();
            installation.DeleteLeftovers();
            for (const QString& item : left)
                EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
        } else {
            ASSERT_EQ(installation.CurrentStage(), Stage::ReadyToInstall)
                << installation.failureMessage().toStdString();
            // last() may not be called on an empty list, hence a check that ends the test.
            ASSERT_FALSE(unpackReports.isEmpty());
            EXPECT_EQ(unpackReports.last().at(0), unpackReports.last().at(1)) << "the bar ends full";
            EXPECT_EQ(QFileInfo(unpackFolder() + QStringLiteral("/Quorvel/data")).size(), 48 << 20);
        }
    }
}

// Whichever way an attempt ends, the folder made for its download goes with it, and so does the
// unpacked copy unless the installer was armed (below); the program's end waits for the removal.
TEST_F(UpdateInstallationTest, NoEndLeavesTheDownloadsTemporaryFolderBehind)
{
    // The download's folder is made in the system's temporary folder. Pointing that at an empty
    // folder of the test's own means that whatever is found there came from an attempt.
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Puts the variable back even when a failed check leaves the test early. It is declared after
    // the folder and so acts before the folder is deleted.
    struct Restore {
        QByteArray value;
        ~Restore()
        {
            // qgetenv gives an empty value for a variable that was not set, and such a variable
            // has to be taken away again, not set to nothing.
            if (value.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", value);
        }
    } restore { saved };
    // The premise of the checks below: Qt has taken up the new place. Otherwise they would look
    // into a folder that no attempt uses.
    ASSERT_EQ(QDir::tempPath(), QDir(temporary.path()).canonicalPath());

    // Destroyed lets the attempt go without a word, Closed calls DeleteLeftovers first, and
    // Cancelled calls Cancel before that. The first two have to cope with work that is still
    // running.
    enum class End { Destroyed, Closed, Cancelled };
    enum class When { Downloading, Unpacking, Failed, Ready };
    struct Case {
        const char* name;
        When when;
        End end;
        // Whether the unpacked copy may outlive the attempt. No row arms the installer, so it is
        // false throughout.
        bool unpackedStays;
    };
    const Case cases[] = {
        { "the program quits during the download", When::Downloading, End::Destroyed, false },
        { "the window closes during the download", When::Downloading, End::Closed, false },
        { "cancelled during the download", When::Downloading, End::Cancelled, false },
        { "the program quits during the unpacking", When::Unpacking, End::Destroyed, false },
        { "the window closes after a failure", When::Failed, End::Closed, false },
        { "the window closes when ready", When::Ready, End::Closed, false },
        { "the program quits when ready", When::Ready, End::Destroyed, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, as the server keeps the status from the round before.
        package_.setStatus(c.when == When::Failed ? 404 : 200);
        // The large package is for the row that ends during the unpacking, which has to be still
        // running when the end comes.
        setPackage(c.when == When::Unpacking ? rawZipOf({ storedEntry("Quorvel/quorvel", "#!/bin/sh\n"),
                       zeroFilledEntry("Quorvel/data", 48 << 20) })
                                             : zipOf({ { "Quorvel/", {}, {}, false },
                                                 { "Quorvel/quorvel", "#!/bin/sh\n", 0100755, false } }));
        auto installation = std::make_unique<UpdateInstallation>();
        bool endedWhileUnpacking = false;
        if (c.when == When::Unpacking) {
            QObject::connect(installation.get(), &UpdateInstallation::StageChanged, [&](Stage stage) {
                if (stage != Stage::Unpacking)
                    return;
                // The attempt must not be destroyed inside its own signal, where its code is still
                // on the call stack. A timer of 0 ms puts that off until the event loop has taken
                // over again.
                QTimer::singleShot(0, [&] {
                    endedWhileUnpacking = unpackerIn(*installation)->IsRunning();
                    installation.reset();
                });
            });
        }
        startOn(*installation, c.when == When::Downloading ? ServedPackage::slowUrl(server_) : packageUrl(),
            packageHash());
        // Looked at straight after the start: the attempt has made its folder, and the rounds
        // before have left none behind.
        ASSERT_EQ(QDir(temporary.path()).entryList({ QStringLiteral("nuvo-*") }, QDir::Dirs).size(), 1);
        switch (c.when) {
        case When::Downloading:
            ASSERT_TRUE(QSignalSpy(installation.get(), &UpdateInstallation::Progressed).wait(10000));
            break;
        case When::Unpacking:
            // The wait is for the attempt's own end, brought about by the timer above.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !installation; }, 30000));
            EXPECT_TRUE(endedWhileUnpacking);
            break;
        case When::Failed:
        case When::Ready:
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const Stage stage = installation->CurrentStage();
                    return stage == Stage::ReadyToInstall || stage == Stage::Failed;
                },
                kSettlesWithinMs));
            ASSERT_EQ(
                installation->CurrentStage(), c.when == When::Ready ? Stage::ReadyToInstall : Stage::Failed);
            break;
        }
        // In the unpacking row the attempt has gone already and there is nothing left to end.
        if (installation) {
            if (c.end == End::Cancelled)
                installation->Cancel();
            // As the window's close does, in whatever stage the attempt is.
            if (c.end != End::Destroyed)
                installation->DeleteLeftovers();
            installation.reset();
        }
        // Files are deleted on the removal thread; without this wait the listings below could
        // still find some that are about to go.
        Nuvo::FinishRemovals();
        EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList {});
        EXPECT_EQ(QFileInfo::exists(unpackFolder()), c.unpackedStays);
        EXPECT_EQ(
            QDir(unpackFolder() + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            c.unpackedStays ? QStringList { "Quorvel- decompressed" } : QStringList {});
        QDir(unpackFolder()).removeRecursively();
    }
    package_.setStatus(200);
}

// Removing an attempt's files takes seconds for a package of many thousand: none of it runs on
// the thread that owns the attempt. With the removal thread held busy, each of these returns
// while what it removes is still on disk (moved out of its place), and all of it goes once the
// removal thread is free.
TEST_F(UpdateInstallationTest, RemovalsRunBesideTheOwnersThread)
{
    enum class Action {
        FirstAttempt,
        NextAttempt,
        NextAttemptLongName,
        StopWhenUnpacked,
        GoneWhileUnpacking,
        ClosedWhenReady
    };
    struct Case {
        const char* name;
        Action action;
    };
    const Case cases[] = {
        { "a first attempt, with no earlier folder to remove", Action::FirstAttempt },
        { "the next attempt removes the earlier one's folder first", Action::NextAttempt },
        // Its folder's name takes 244 of the 255 bytes that a name may have.
        { "the same, for an application's name of 230 characters", Action::NextAttemptLongName },
        { "Stop just after the unpacking ends", Action::StopWhenUnpacked },
        { "the program quits while the package unpacks", Action::GoneWhileUnpacking },
        { "the window closes when ready", Action::ClosedWhenReady },
    };
    QList<RawZipEntry> entries { storedEntry("Quorvel/quorvel", "#!/bin/sh\n") };
    // 200 small files beside the program, enough to tell a folder that is still whole from one
    // that was deleted.
    for (int i = 0; i < 200; ++i)
        entries << storedEntry("Quorvel/part" + QByteArray::number(i), "p");
    setPackage(rawZipOf(entries));
    const QString program = QFileInfo(executable_).absolutePath();
    // Counts hidden items too, at every depth. What is to be removed is first moved to a hidden
    // name in this same folder, so the count falls only when the files are really deleted.
    const auto itemsInProgram = [&] {
        int count = 0;
        QDirIterator it(
            program, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool next = c.action == Action::NextAttempt || c.action == Action::NextAttemptLongName;
        const QString appName = c.action == Action::NextAttemptLongName ? QString(230, QLatin1Char('Q'))
                                                                        : QStringLiteral("Quorvel");
        const QString unpacked = unpackFolder(appName);
        // What an earlier attempt would have left under the very name that this one needs for its
        // unpacking.
        if (next) {
            ASSERT_TRUE(QDir().mkpath(unpacked + "/Earlier"));
            for (int i = 0; i < 200; ++i)
                writeAll(unpacked + "/Earlier/" + QString::number(i), "old");
        }
        auto installation = std::make_unique<UpdateInstallation>();
        installation->setInstallerSlot(programSlot());
        // The unpacking is held where the case needs it, and the removal thread behind work
        // that waits for the test.
        const Nuvo::ZipShell::GatePoint at = c.action == Action::GoneWhileUnpacking
            ? Nuvo::ZipShell::GatePoint::EntryWritten
            : Nuvo::ZipShell::GatePoint::Unpacked;
        std::atomic<bool> held { false };
        const bool holdUnpacking
            = c.action == Action::StopWhenUnpacked || c.action == Action::GoneWhileUnpacking;
        unpackerIn(*installation)
            ->setTestGate([&](Nuvo::ZipShell::GatePoint point, const std::atomic<bool>& cancelled) {
                // The gate is called at more than one point, and for a written entry again and
                // again. The first call at the wanted point holds the worker; held then lets later
                // ones pass.
                if (!holdUnpacking || point != at || held.load())
                    return;
                // Tells the test that the worker stands still; the worker then sleeps for as long
                // as the flag is false. Only a cancel ends that, be it called or brought about by
                // the attempt's end.
                held.store(true);
                cancelled.wait(false);
            });
        std::atomic<bool> busy { true };
        // Occupies the removal thread: it sleeps while busy is true, and what is queued after it
        // has to wait. The lambda refers to a local variable, so it has to be released before the
        // round ends.
        Nuvo::RemoveLater([&busy] { busy.wait(true); });

        startOn(*installation, packageUrl(), packageHash(), appName);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Either the worker stands at the gate or the attempt went through to its end. The
                // rows without a hold take the second way.
                const Stage stage = installation->CurrentStage();
                return held.load() || stage == Stage::ReadyToInstall || stage == Stage::Failed;
            },
            kSettlesWithinMs));
        // In these rows the installer is armed, and the unpacked copy has to survive
        // DeleteLeftovers.
        const bool armed = c.action == Action::FirstAttempt || next;
        switch (c.action) {
        case Action::FirstAttempt:
        case Action::NextAttempt:
        case Action::NextAttemptLongName:
            ASSERT_EQ(installation->CurrentStage(), Stage::ReadyToInstall)
                << installation->failureMessage().toStdString();
            if (next) {
                EXPECT_FALSE(QFileInfo::exists(unpacked + "/Earlier")) << "out of the new version's way";
                // 200 files of the earlier folder and at least 200 of the new one at the same
                // time: the old ones were moved aside and not deleted.
                EXPECT_GE(itemsInProgram(), 200 + 200) << "the earlier folder was removed on this thread";
            }
            // The arming has to come first. It is what makes DeleteLeftovers spare the unpacked
            // copy, which goes in the row where the window closes unarmed.
            installation->ArmInstaller();
            installation->DeleteLeftovers();
            break;
        case Action::StopWhenUnpacked:
            // Wakes the worker at its gate as well; without a cancel it would stay there.
            installation->Cancel();
            installation->DeleteLeftovers();
            EXPECT_FALSE(QFileInfo::exists(unpacked));
            // The folder has gone from its place but its files are still counted, now under the
            // hidden name.
            EXPECT_GE(itemsInProgram(), 200) << "the unpacked files were removed on this thread";
            break;
        case Action::GoneWhileUnpacking:
            // The attempt's end has to release the held worker by itself, as nobody calls Cancel
            // here.
            installation.reset();
            EXPECT_FALSE(QFileInfo::exists(unpacked));
            // The worker was stopped after its first entry, so no more than one item can be
            // counted on.
            EXPECT_GE(itemsInProgram(), 1) << "the unpacked files were removed on this thread";
            break;
        case Action::ClosedWhenReady:
            ASSERT_EQ(installation->CurrentStage(), Stage::ReadyToInstall);
            installation->DeleteLeftovers();
            EXPECT_FALSE(QFileInfo::exists(unpacked));
            EXPECT_GE(itemsInProgram(), 200) << "the unpacked files were removed on this thread";
            break;
        }
        // The work that keeps the thread busy is one of them, and at least one real removal waits
        // behind it.
        EXPECT_GE(Nuvo::PendingRemovals(), 2);

        // The new value has to be stored before the notice: a thread that wakes up looks at the
        // value again and would go back to sleep.
        busy.store(false);
        busy.notify_all();
        Nuvo::FinishRemovals();
        if (armed) {
            // Nothing queued before the unpacking reaches what it unpacked.
            EXPECT_EQ(QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { "Quorvel" });
            // The unpacking folder, the Quorvel folder in it and 201 files, the program and its
            // 200 parts: 203 items.
            EXPECT_EQ(itemsInProgram(), 1 + 1 + 201) << "the unpacked copy alone, for the armed installer";
            // Takes the installer back, after which DeleteLeftovers may remove the unpacked copy
            // as well.
            installation->Cancel();
            installation->DeleteLeftovers();
            Nuvo::FinishRemovals();
        }
        installation.reset();
        Nuvo::FinishRemovals();
        // The program folder ends up empty, since this test writes no executable into it.
        EXPECT_EQ(itemsInProgram(), 0);
    }
}

// A run killed while its removal thread deleted an earlier attempt's folder leaves what was not
// deleted yet beside the program, under its hidden name; one killed while it unpacked leaves the
// unpacking folder itself, which the update check's walk leaves to the next attempt. The next
// attempt hands either to the removal thread as it starts, and goes on while it is deleted.
TEST_F(UpdateInstallationTest, AnAttemptRemovesWhatAKilledRunLeftBesideTheProgram)
{
    struct Case {
        const char* name;
        QString leftover;
    };
    // The first leftover is already hidden under a removal's name; the second has the name that
    // the new attempt is about to use itself.
    const Case cases[] = {
        { "a removal cut short", QStringLiteral(".quorvel-removing-0123456789abcdef") },
        { "an unpacking cut short", QStringLiteral("Quorvel- decompressed") },
    };
    const QString program = QFileInfo(executable_).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString leftover = program + "/" + c.leftover;
        ASSERT_TRUE(QDir().mkpath(leftover + "/Quorvel"));
        for (int i = 0; i < 200; ++i)
            writeAll(leftover + "/Quorvel/" + QString::number(i), "old");
        auto installation = std::make_unique<UpdateInstallation>();
        installation->setInstallerSlot(programSlot());
        std::atomic<bool> busy { true };
        Nuvo::RemoveLater([&busy] { busy.wait(true); });
        // Read once the blocking work is queued, so that the one more expected below is the
        // leftover alone.
        const int pending = Nuvo::PendingRemovals();

        startOn(*installation, packageUrl(), packageHash());
        // No event loop has run since the start, so the leftover has to be handed over inside
        // Start itself.
        EXPECT_EQ(Nuvo::PendingRemovals(), pending + 1) << "handed to the removal thread";
        int files = 0;
        for (QDirIterator it(program, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();
             it.next())
            ++files;
        // The 200 files are the leftover's alone, as nothing of the new package can have been
        // unpacked yet.
        EXPECT_EQ(files, 200) << "not deleted on this thread";
        // A hidden leftover is in nobody's way and may keep its name until it is deleted. The
        // unpacking folder has to be moved at once, because the new package goes into that very
        // place.
        if (!c.leftover.startsWith(QLatin1Char('.'))) {
            EXPECT_FALSE(QFileInfo::exists(leftover)) << "out of the new version's way at once";
        }

        busy.store(false);
        busy.notify_all();
        Nuvo::FinishRemovals();
        // Looks for an old file and not for the folder, whose name the new version takes again.
        EXPECT_FALSE(QFileInfo::exists(leftover + "/Quorvel/0"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Stage stage = installation->CurrentStage();
                return stage == Stage::ReadyToInstall || stage == Stage::Failed;
            },
            kSettlesWithinMs));
        // The removal of the old files does no harm to the attempt that goes on beside it.
        EXPECT_EQ(installation->CurrentStage(), Stage::ReadyToInstall)
            << installation->failureMessage().toStdString();
        installation->Cancel();
        installation->DeleteLeftovers();
        installation.reset();
        Nuvo::FinishRemovals();
        EXPECT_EQ(
            QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {});
    }
}

// The sweep of the ".DS_Store" files and the listing of the unpacked folder, which a package of
// many thousand entries makes long, run on the worker once the package was deleted: the thread
// that owns the attempt is free until they end, and a cancel meanwhile stops them.
TEST_F(UpdateInstallationTest, TheUnpackedFolderIsSweptAndListedBesideItsOwnersThread)
{
    // The name stands at three depths and in two letter cases, so the sweep has to go into
    // subfolders and must not depend on case.
    setPackage(zipOf({ { ".DS_Store", "x", {}, false }, { "Quorvel/", {}, {}, false },
        { "Quorvel/.DS_Store", "x", {}, false }, { "Quorvel/sub/.ds_store", "x", {}, false },
        { "Quorvel/quorvel", QByteArray("#!/bin/sh\n"), 0100755, false } }));
    const QStringList swept { unpackFolder() + "/.DS_Store", unpackFolder() + "/Quorvel/.DS_Store",
        unpackFolder() + "/Quorvel/sub/.ds_store" };
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled while the worker sweeps" : "swept and listed");
        UpdateInstallation installation;
        installation.setInstallerSlot(programSlot());
        const CancelledAtExit cancelled { installation };
        std::atomic<bool> held { false };
        std::atomic<bool> release { false };
        std::thread::id gateThread;
        // Called on the worker before the sweep. It looks at two flags in turn because either may
        // end the wait, the test's release or the attempt's cancel.
        installation.setTestGate([&](const std::atomic<bool>& stopped) {
            // Written before held is set and read after held was seen as true. That order makes a
            // plain variable enough for two threads.
            gateThread = std::this_thread::get_id();
            held.store(true);
            while (!release.load() && !stopped.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // Connected after the attempt's own handler: runs as soon as that has returned.
        Stage afterHandler = Stage::Idle;
        bool packageGoneThen = false;
        QObject::connect(unpackerIn(installation), &Nuvo::ZipShell::DecompressCompleted, &installation,
            [&](const QString& zipFile, const QString&) {
                afterHandler = installation.CurrentStage();
                packageGoneThen = !QFileInfo::exists(zipFile);
            });

        startOn(installation, packageUrl(), packageHash());
        // The wait runs the event loop of this thread, so a sweep on this thread would leave no
        // one to see the flag while it holds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, kSettlesWithinMs))
            << "the owner's thread answers while the worker holds";
        EXPECT_NE(gateThread, std::this_thread::get_id());
        EXPECT_EQ(afterHandler, Stage::Unpacking) << "the handler returned before the sweep";
        EXPECT_TRUE(packageGoneThen) << "the package goes first";
        EXPECT_EQ(installation.CurrentStage(), Stage::Unpacking);
        // There is no installer yet, because the folder that it is to install is known only after
        // the listing.
        EXPECT_FALSE(installation.Initiater());
        for (const QString& file : swept)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString() << " is swept on the worker, later";
        if (cancel) {
            installation.Cancel();
            EXPECT_EQ(installation.CurrentStage(), Stage::Cancelled);
            // Lets anything that the worker posted before it stopped arrive now, when the checks
            // can still see it.
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(installation.CurrentStage(), Stage::Cancelled) << "nothing arrives afterwards";
            EXPECT_FALSE(installation.Initiater());
            // The files are still there straight after the cancel; the guard deletes them with the
            // whole folder when the round ends.
            for (const QString& file : swept)
                EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString() << ": the sweep stopped";
            continue;
        }
        // From here on the worker may sweep and list, and the result comes back to this thread
        // through the event loop.
        release.store(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return installation.CurrentStage() != Stage::Unpacking; }, kSettlesWithinMs));
        ASSERT_EQ(installation.CurrentStage(), Stage::ReadyToInstall)
            << installation.failureMessage().toStdString();
        for (const QString& file : swept)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(unpackFolder() + "/Quorvel/quorvel"));
        ASSERT_TRUE(installation.Initiater());
        EXPECT_EQ(installation.Initiater()->ReplacementAppFolder, unpackFolder() + "/Quorvel");
    }
}

TEST_F(UpdateInstallationTest, ACancelWhenReadyDropsThePreparedAndTheArmedInstaller)
{
    start(packageUrl(), packageHash());
    ASSERT_TRUE(finished());
    ASSERT_EQ(installation_.CurrentStage(), Stage::ReadyToInstall);
    // A reference of the test's own: it keeps the installer alive once the attempt and the
    // application have both let go of it, so that its emptied folder can still be read.
    const std::shared_ptr<Nuvo::UpdateInitiater> prepared = installation_.Initiater();
    installation_.ArmInstaller();
    ASSERT_EQ(App::instance()->UpdateInitiater, prepared);

    // One call has to undo three things: the attempt's own reference, the application's, and the
    // installer's readiness to act when its last owner goes.
    installation_.Cancel();
    EXPECT_FALSE(installation_.Initiater());
    EXPECT_FALSE(App::instance()->UpdateInitiater);
    EXPECT_TRUE(prepared->ReplacementAppFolder.isEmpty()) << "cancelled: installs nothing";
    installation_.ArmInstaller();
    EXPECT_FALSE(App::instance()->UpdateInitiater) << "nothing to arm once cancelled";
    installation_.DeleteLeftovers();
    EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
}

// Only the user's "Quit && Install" arms the installer: an attempt let go while it is ready
// (its window closes as the program quits) installs nothing, and neither does one that had no
// slot to arm in. The program here is real, so a script that ran would leave its folder and log.
TEST_F(UpdateInstallationTest, AReadyAttemptLetGoUnarmedInstallsNothing)
{
    struct Case {
        const char* name;
        // False leaves the attempt without a place for its installer and without the message box
        // that comes with the slot.
        bool slot; // handed the program's slot
        bool armPressed; // ArmInstaller called before the attempt goes
    };
    const Case cases[] = {
        { "ready, never armed", true, false },
        { "no slot to arm in", false, true },
    };
    // Were a script started, it would give up on this running process within a second.
    const ScopedOverride pace(Nuvo::UpdateInitiater::pace, Nuvo::InstallerPace { 50, 20, 0 });
    // The program has to exist here: without its file the installer would refuse to act in any
    // case, and the test would prove nothing.
    writeAll(executable_, "#!/bin/sh\necho old\n");
    QFile::setPermissions(
        executable_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString program = QFileInfo(executable_).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto installation = std::make_unique<UpdateInstallation>();
        installation->setInstallerSlot(c.slot ? programSlot() : nullptr);
        startOn(*installation, packageUrl(), packageHash());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Stage stage = installation->CurrentStage();
                return stage == Stage::ReadyToInstall || stage == Stage::Failed;
            },
            kSettlesWithinMs));
        ASSERT_EQ(installation->CurrentStage(), Stage::ReadyToInstall)
            << installation->failureMessage().toStdString();
        // A weak pointer, because a shared one would keep the installer alive beyond the attempt,
        // and it is the installer's end that would start a script.
        const std::weak_ptr<Nuvo::UpdateInitiater> prepared = installation->Initiater();
        ASSERT_FALSE(prepared.expired());
        EXPECT_EQ(static_cast<bool>(prepared.lock()->showMessage), c.slot)
            << "it tells the user through the slot's message box";
        // Without a slot this call has no effect and leaves the installer with the attempt,
        // unarmed.
        if (c.armPressed)
            installation->ArmInstaller();
        EXPECT_FALSE(App::instance()->UpdateInitiater) << "nothing armed";
        installation->DeleteLeftovers(); // as its window does when it closes
        Nuvo::FinishRemovals();
        // Listed once the unpacked files have gone, so that the one thing that could change the
        // folder before the comparison is the end of the attempt.
        const QStringList before
            = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        installation.reset();

        // The installer has really been destroyed, so its chance to start a script has passed when
        // the disk is looked at.
        EXPECT_TRUE(prepared.expired());
        // The folder that a script would be written to, and below it the log that it would write.
        EXPECT_FALSE(QFileInfo::exists(executable_ + QStringLiteral("-tempfolder")))
            << "no script was written";
        EXPECT_FALSE(QFileInfo::exists(executable_ + QStringLiteral(" Update Log.txt")));
        EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(readAll(executable_), QByteArray("#!/bin/sh\necho old\n"));
        EXPECT_FALSE(App::instance()->UpdateInitiater);
        QDir(unpackFolder()).removeRecursively();
    }
}

TEST_F(UpdateInstallationTest, TheNewVersionIsTheFirstPlainFolderAndItsProgramTheBinarysOrTheRunningOne)
{
    struct Case {
        const char* name;
        QList<ZipEntry> entries;
        QString executableName;
        QString folder;
        QString executable;
    };
    // Beta stands first in the archive but Alpha is taken, as the folders are listed by name. The
    // last two rows hold no program at all and still become ready: whether the executable exists
    // is checked when the installer is released. An empty name is replaced by the file name of the
    // running program.
    const Case cases[] = {
        { "a file and a folder",
            { { "readme.txt", "read me", {}, false }, { "App/", {}, {}, false },
                { "App/quorvel.bin", "#!/bin/sh\n", 0100755, false } },
            "quorvel.bin", "App", "quorvel.bin" },
        { "two folders: the first listed", { { "Beta/", {}, {}, false }, { "Alpha/", {}, {}, false } }, "x",
            "Alpha", "x" },
        { "no executable name: the running program's", { { "App/", {}, {}, false } }, "", "App", "quorvel" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPackage(zipOf(c.entries));
        UpdateInstallation installation;
        const CancelledAtExit cancelled { installation };
        auto entry = std::make_shared<Nuvo::UpdateInformation>();
        entry->AppName = QStringLiteral("Quorvel");
        auto binary = std::make_shared<Nuvo::BinaryInformation>(false);
        binary->URL = packageUrl();
        binary->Hash = packageHash();
        binary->ExecutableName = c.executableName;
        installation.Start(entry, binary, executable_);
        // Waits until the attempt has left its three working stages, so a failure ends the wait as
        // well and is reported with its message below.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return installation.CurrentStage() != Stage::Downloading
                    && installation.CurrentStage() != Stage::Checking
                    && installation.CurrentStage() != Stage::Unpacking;
            },
            kSettlesWithinMs));
        ASSERT_EQ(installation.CurrentStage(), Stage::ReadyToInstall)
            << installation.failureMessage().toStdString();
        ASSERT_TRUE(installation.Initiater());
        EXPECT_EQ(installation.Initiater()->ReplacementAppFolder, QDir(unpackFolder()).filePath(c.folder));
        EXPECT_EQ(installation.Initiater()->ReplacementExecutableName, c.executable);
        // Without the cancel the installer would go unused at the end of the round; with it the
        // unpacked folder is free to be deleted here and checked at once.
        installation.Cancel();
        installation.DeleteLeftovers();
        EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
    }
}

} // namespace
