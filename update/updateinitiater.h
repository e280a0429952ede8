#pragma once

#include "overridable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Nuvo {

class InstallerSlot;

// True when name can stand as one file name inside a folder: not empty, not "." or "..", and
// without a folder separator or a NUL. Names that reach the disk from the update feed must pass.
bool isPlainFileName(const QString& name);

// How the installer paces its waits. The script looks for the program's end every pollStepMs,
// pollTries times before it gives up; the closing program waits launchWaitMs after starting the
// script, so that the script has started before the program's marker file goes. The program's
// own pace is a second between ten looks and a second's wait.
struct InstallerPace {
    int pollStepMs = 1000;
    int pollTries = 10;
    int launchWaitMs = 1000;

    // The pace in force: the program's own, unless a test replaced UpdateInitiater::pace.
    static InstallerPace current();
    // The step as the argument of the script's sleep, in seconds ("1", "0.05").
    QString pollStepSeconds() const;
};

// The installer of an unpacked update. It does nothing while the program runs: when its last
// holder lets it go (the application, as it closes), it writes the replace-and-relaunch script
// ("nuvo_updater.sh" here, "nuvo_updater.bat" in the Windows program) into a folder beside the
// program, starts it and waits a second, so that the program can finish quitting. The script
// waits for the program's process to end, backs up the items that the new version replaces,
// copies the new version over the program's folder, puts the backup back when a step fails,
// starts the new program (or the old one after a failure) and cleans up, logging every step to
// "<new executable> Update Log.txt" beside the program.
//
// Files are given by path; an empty path stands for none.
//
// How long the script and the closing program wait is the installer's pace (see InstallerPace);
// what the installer tells the user goes through its showMessage.
class UpdateInitiater {
public:
    // What the installer replaces: by default the running program. Tests point it at a
    // throw-away program folder and a process of their own.
    struct RunningProgram {
        QString executableFile; // the program's executable
        qint64 processId = 0; // the script waits until this process is gone
        QString version; // handed to the new program; empty: the running program's version
    };

    // Tells nobody until its maker or the slot that arms it gives it a message box.
    UpdateInitiater();
    // Runs the installation (RunScript).
    virtual ~UpdateInitiater();
    UpdateInitiater(const UpdateInitiater&) = delete;
    UpdateInitiater& operator=(const UpdateInitiater&) = delete;

    // The pace of every installer's waits (InstallerPace::current reads it); tests replace it for
    // a scope with a ScopedOverride, so that they see the script's waits at work without waiting
    // them out. Code only: no setting reaches it.
    static inline Overridable<InstallerPace> pace { InstallerPace {} };

    // From now on, letting the installer go installs nothing.
    virtual void Cancel();

    // The unpacked folder of the new version, whose whole content replaces the program's
    // folder; nothing is installed while it is empty.
    QString ReplacementAppFolder;
    // The new executable's file name inside ReplacementAppFolder.
    QString ReplacementExecutableName;

    RunningProgram program;
    // Tells the user why the installation could not run ("Could not complete update - ...");
    // none: nobody is told.
    std::function<void(const QString& text)> showMessage;

    // The replace-and-relaunch batch script of the Windows program, every line ended by CR LF.
    // Raises NuvoException when a path, name or version holds what the batch syntax cannot carry.
    QString WindowsScriptText(const QString& scriptFolder, const QString& markerFile) const;
    // The POSIX shell script that does the same on this system, every value quoted.
    QString LinuxScriptText(const QString& scriptFolder, const QString& markerFile) const;

    // The names of the items directly in folder, by name, without the new executable and
    // ".DS_Store" (letter case ignored): what the script backs up before the new version lands.
    static QStringList GetManifest(const QString& folder, const QString& executableName);
    // The running program's version text followed by its word size ("_64-bit").
    QString GetAppVersionForScript() const;
    // The native path without its trailing separators (the root gives an empty text); no quotes.
    static QString ShellPathQuote(const QString& path);
    // The text as one word of a POSIX shell: between single quotes, each single quote inside
    // written as '\'' so that nothing in it is expanded.
    static QString ShellQuote(const QString& text);
    // Shell assignments of the items to variableName_0, variableName_1, ..., one a line.
    static QString ArrayToShellScript(const QStringList& items, const QString& variableName);
    // The programs that the shell script runs besides the shell's own commands, for the update
    // check to find before it offers an update.
    static QStringList scriptTools();

private:
    void RunScript();
    void RunScriptWindows(const QString& scriptFolder, const QString& markerFile);
    void RunScriptLinux(const QString& scriptFolder, const QString& markerFile);
    // Gives the written file, or an empty path after telling the user that writing failed.
    QString SaveScript(const QString& text, const QString& folder, const QString& fileName);
    void waitForLaunch() const;
    void tellUser(const QString& text) const;
};

// Arms the installation: the program's installer slot, handed in by whoever asks, holds the
// installer until the program closes, in place of one it held before (which is let go at once).
// Without a slot nothing holds it.
void StartUpdate(InstallerSlot* slot, std::shared_ptr<UpdateInitiater> initiater);
// Disarms it: the installer that the slot holds is cancelled and let go, so that nothing is
// installed when the program closes. Does nothing without a slot or when none is held.
void CancelUpdate(InstallerSlot* slot);

} // namespace Nuvo
