#pragma once

#include "updateinitiater.h"
#include "zipfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline const QString kVersion = QStringLiteral("1.0.2d0");

// A throw-away program folder laid out as an update leaves it: the running program with its
// files, and beside it the unpacked package holding the new version's application folder.
// Each program, when started, writes its label and its arguments, one a line, to `witness`.
class ProgramFolder {
public:
    ProgramFolder()
    {
        app = root.filePath("app");
        executable = app + "/quorvel";
        unpacked = app + "/Quorvel- decompressed";
        newApp = unpacked + "/Quorvel";
        witness = root.filePath("started");
        log = app + "/quorvel Update Log.txt";
        scriptFolder = app + "/quorvel-tempfolder";
        QDir().mkpath(newApp);
    }

    QByteArray programText(const QByteArray& label) const
    {
        const QByteArray part = Nuvo::UpdateInitiater::ShellQuote(witness + ".part").toUtf8();
        return "#!/bin/sh\nprintf '%s\\n' " + label + " \"$@\" > " + part + " && mv " + part + " "
            + Nuvo::UpdateInitiater::ShellQuote(witness).toUtf8() + "\n";
    }
    void addProgram(const QString& path, const QByteArray& label, bool executableBit = true) const
    {
        writeAll(path, programText(label));
        QFile::setPermissions(path,
            executableBit ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void addFile(const QString& path, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, content);
    }

    // The old program with a data folder and a settings file, and a new version that replaces
    // some of them.
    void layOutUpdate() const
    {
        addProgram(executable, "old");
        addFile(app + "/data/a.txt", "old a");
        addFile(app + "/data/keep.txt", "old keep");
        addFile(app + "/settings.ini", "old settings");
        addFile(app + "/notes.txt", "old notes");
        addProgram(newApp + "/quorvel", "new", false);
        addFile(newApp + "/data/a.txt", "new a");
        addFile(newApp + "/settings.ini", "new settings");
    }

    Nuvo::UpdateInitiater::RunningProgram running(qint64 processId) const
    {
        return { executable, processId, kVersion };
    }

    std::unique_ptr<Nuvo::UpdateInitiater> initiater(qint64 processId) const
    {
        auto installer = std::make_unique<Nuvo::UpdateInitiater>();
        installer->program = running(processId);
        installer->ReplacementAppFolder = newApp;
        installer->ReplacementExecutableName = QStringLiteral("quorvel");
        return installer;
    }

    // The lines the script wrote itself (the tools' own messages left out).
    QStringList scriptLog() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith('"') || line.startsWith(" \"") || line.startsWith("ERROR:"))
                lines.append(line);
        }
        return lines;
    }
    bool finished() const
    {
        const QStringList lines = scriptLog();
        return !lines.isEmpty()
            && (lines.last() == "\"DONE\"" || lines.last() == "\"... FAILED!\""
                || lines.last().startsWith("ERROR:"));
    }

    QTemporaryDir root;
    QString app, executable, unpacked, newApp, witness, log, scriptFolder;
};

// A process that stands for the running program until the test ends it.
class OldProcess {
public:
    OldProcess()
    {
        process.start(QStringLiteral("sleep"), { QStringLiteral("600") });
        process.waitForStarted();
    }
    ~OldProcess() { quit(); }
    qint64 id() const { return process.processId(); }
    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(); // reaped, so that its id is gone
    }
    QProcess process;
};
