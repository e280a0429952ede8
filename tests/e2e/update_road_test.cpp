#include "app.h"
#include "nuvoupdatewindow.h"
#include "nuvosupport.h"
#include "programupdates.h"
#include "standinfixture.h"
#include "updatechecker.h"
#include "updatefeed.h"
#include "updateinformation.h"
#include "updateinitiater.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// A program that writes who it is and the arguments it was started with into the witness file.
QByteArray programText(const QString& name, const QString& witness)
{
    return QStringLiteral("#!/bin/sh\n{ echo %1; for a in \"$@\"; do echo \"$a\"; done; } > '%2'\n")
        .arg(name, witness)
        .toUtf8();
}

// The update package: the new program in a folder of its own, as the maker packs it.
QByteArray makePackage(const QString& path, const QByteArray& program, const QByteArray& data)
{
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(archive);
    if (!archive)
        return {};
    zip_dir_add(archive, "Quorvel", ZIP_FL_ENC_UTF_8);
    const auto add = [&](const char* name, const QByteArray& bytes, quint32 mode) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16);
    };
    add("Quorvel/quorvel", program, 0100755);
    add("Quorvel/data.txt", data, 0100644);
    EXPECT_EQ(zip_close(archive), 0);
    return readAll(path);
}

// A process that stands for the running program until the road makes it quit.
struct RunningProgram {
    RunningProgram()
    {
        process.start(QStringLiteral("sleep"), { QStringLiteral("600") });
        process.waitForStarted();
    }
    ~RunningProgram() { quit(); }
    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

// The whole update road: a throw-away program folder checks the stand-in's feed, which offers a
// newer version; the window downloads, checks and unpacks it; "Quit && Install" quits, and the
// script replaces the folder and starts the new version.
class UpdateRoad : public StandinFixture {
protected:
    void TearDown() override
    {
        if (App::instance()->UpdateInitiater) {
            App::instance()->UpdateInitiater->Cancel();
            App::instance()->UpdateInitiater.reset();
        }
        StandinFixture::TearDown();
    }
};

TEST_F(UpdateRoad, AnOfferedVersionReplacesTheProgramFolderAndStartsTheNewProgram)
{
    ASSERT_TRUE(App::instance());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString programFolder = root.filePath(QStringLiteral("Quorvel"));
    const QString executable = programFolder + QStringLiteral("/quorvel");
    const QString witness = root.filePath(QStringLiteral("started.txt"));
    writeAll(executable, programText(QStringLiteral("old"), witness), true);
    writeAll(programFolder + QStringLiteral("/data.txt"), "old data");
    writeAll(programFolder + QStringLiteral("/mine.txt"), "kept");

    // The feed offers version 1.1 with its package.
    const QByteArray newProgram = programText(QStringLiteral("new"), witness);
    const QByteArray package
        = makePackage(root.filePath(QStringLiteral("package.zip")), newProgram, "new data");
    QString error;
    ASSERT_TRUE(standin::UpdateFeed::publishPackage(
        server().store(), QStringLiteral("Quorvel-1.1.zip"), package, &error))
        << error.toStdString();
    const QJsonObject entry { { "AppName", "Quorvel" }, { "Version", "1.1" },
        { "ReleaseNotes", "<p>Faster.</p>" },
        { "LinuxBinary64bit",
            QJsonObject { { "URL", "{{base}}/update/packages/Quorvel-1.1.zip" },
                { "Hash",
                    QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex()) },
                { "ExecutableName", "quorvel" } } } };
    ASSERT_TRUE(standin::UpdateFeed::setEntries(server().store(), QJsonArray { entry }, &error))
        << error.toStdString();

    RunningProgram running;
    QList<int> quits;
    NuvoUpdateWindow::Hooks windowHooks;
    windowHooks.quit = [&](int code) {
        // The program ends: its process goes, and the application lets the armed installer go.
        quits << code;
        running.quit();
        App::instance()->UpdateInitiater.reset();
    };
    windowHooks.executableFile = [&] { return executable; };
    Nuvo::InstallerSlot& programSlot = ProgramUpdates::of(*App::instance())->installerSlot();
    windowHooks.installerSlot = &programSlot;

    // The program, started from its folder, checks the feed; the window installs over the same
    // program. The script looks for the program's end every 50 ms, and the closing program does
    // not wait after starting it.
    const ScopedOverride pace(Nuvo::UpdateInitiater::pace, Nuvo::InstallerPace { 50, 600, 0 });
    QFile key(fixturePath(QStringLiteral("update/feed-key.pub.hex")));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    {
        auto checker
            = std::make_shared<Nuvo::UpdateChecker>(programFolder, QStringLiteral("Nuvo_Preferences"));
        ProgramUpdates::useProgramWindows(*checker, &programSlot);
        checker->hooks.executableFile = [executable] { return executable; };
        checker->ServerPublicRSAKey = QString::fromLatin1(key.readAll().trimmed());
        checker->UpdateURL = server().baseUrl() + QStringLiteral("update/desktop/UpdateInformation.json");
        // The offer opens the program's update window, here with the road's own hooks.
        checker->chooseUpdate = [&](Nuvo::UpdateChecker& self,
                                    const QList<Nuvo::UpdateInformationPtr>& updates) {
            NuvoUpdateWindow::instance(windowHooks)->ChooseUpdate(self.weak_from_this().lock(), updates);
        };
        QSignalSpy complete(checker.get(), &Nuvo::UpdateChecker::ExecuteAsyncComplete);
        checker->ExecuteAsync();
        ASSERT_TRUE(complete.wait(20000)) << "the check did not end";
        EXPECT_EQ(checker->Result(), Nuvo::UpdateChecker::ResultType::Available);
    } // from here on only the window holds the checker
    QPointer<NuvoUpdateWindow> window = NuvoUpdateWindow::openWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->btnOK()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->CurrentStage() != NuvoUpdateWindow::Stage::Downloading; }, 20000));
    ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall)
        << window->lblInstallMessage()->text().toStdString();
    const QString unpacked = root.filePath(QStringLiteral("Quorvel/Quorvel- decompressed"));
    EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/Quorvel/quorvel")));
    // The installer waits for this road's stand-in of the running program.
    window->Initiater()->program.processId = running.process.processId();

    window->btnOK()->click(); // "Quit && Install"
    EXPECT_EQ(quits, QList<int> { 0 });
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);

    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(witness).count('\n') >= 3; }, 30000))
        << readAll(executable + QStringLiteral(" Update Log.txt")).toStdString();
    EXPECT_EQ(readAll(witness), "new\n--nuvo-success\n1.0.2d0_64-bit\n");
    EXPECT_EQ(readAll(executable), newProgram);
    EXPECT_EQ(readAll(programFolder + QStringLiteral("/data.txt")), "new data");
    EXPECT_EQ(readAll(programFolder + QStringLiteral("/mine.txt")), "kept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(unpacked); }, 10000))
        << "the unpacked copy goes";
    EXPECT_FALSE(App::instance()->UpdateInitiater);
}

} // namespace
