/*
 * Installs an unpacked new version of the program by writing a platform script, starting it
 * detached and letting it work once the program has gone. Destroying an UpdateInitiater runs
 * RunScript, which does nothing unless ReplacementAppFolder names an existing folder, so Cancel
 * only has to clear that field. RunScript checks the names, makes a script folder and a marker
 * file, fills the platform's template, launches it and then removes the marker, for which the
 * script waits. The script backs up what will be replaced, copies the new files in, attempts a
 * restore on failure and starts the program again.
 */
#include "updateinitiater.h"

#include "installerslot.h"
#include "nuvoexception.h"
#include "nuvosupport.h"
#include "nuvoversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <exception>

namespace Nuvo {

namespace {

// Both names are created inside the script folder, which the script itself removes as its last
// step.
const QString kWindowsScriptName = QStringLiteral("nuvo_updater.bat");
const QString kLinuxScriptName = QStringLiteral("nuvo_updater.sh");
// This text and kEndItems must match their lines in kWindowsTemplate letter for letter:
// WindowsScriptText finds the item block by searching for them.
const QString kBeginItems = QStringLiteral("REM BEGIN PSEUDO-ARRAY");
const QString kEndItems = QStringLiteral("REM END PSEUDO-ARRAY");

// The Windows program's script, one entry a line. The part between kBeginItems and kEndItems is
// written once per item of the manifest.
const char* const kWindowsTemplate[] = {
    "@ECHO OFF ",
    "",
    "REM",
    "REM These will be filled in by the calling app",
    "REM",
    "",
    "SET APP_NAME=@@APP_NAME@@",
    "SET APP_PARENT=@@APP_PARENT@@",
    "SET APP_VERSION=@@APP_VERSION@@",
    "SET NEW_APP_NAME=@@NEW_APP_NAME@@",
    "SET NEW_APP_PARENT=@@NEW_APP_PARENT@@",
    "SET TEMP_FOLDER_PATH=@@TEMP_FOLDER@@",
    "SET DECOMPRESSED_FOLDER_PATH=@@DECOMPRESSED_FOLDER@@",
    "SET PID_FILE=@@PID_FILE_PATH@@",
    "",
    "REM",
    "REM -----------------",
    "REM",
    "",
    "SET TODAY_DATE=%DATE:~10,4%-%DATE:~4,2%-%DATE:~7,2% %TIME:~0,2%:%TIME:~3,2%:%TIME:~6,2%",
    "SET APP_PATH=%APP_PARENT%\\%APP_NAME%",
    "",
    "SET BACKUP_PARENT=%APP_PATH%-%DATE:~10,4%%DATE:~4,2%%DATE:~7,2%%TIME:~0,2%%TIME:~3,2%%TIME:~6,2%",
    "",
    "SET LOGGER=%APP_PARENT%\\%NEW_APP_NAME% Update Log.txt",
    "ECHO \"STARTED ON %TODAY_DATE%\" >> \"%LOGGER%\" 2>&1",
    "",
    "FOR /L %%i IN (1,1,10) DO (",
    "\tIF NOT EXIST \"%PID_FILE%\" (",
    "\t\tGOTO :program_exited",
    "\t)",
    "",
    "\tREM Windows version of sleep 1. Starting in Windows Vista, the sleep command was removed.",
    "\tping -n 2 127.0.0.1 >nul",
    "",
    "\tIF %%i == 10 (",
    "\t\tECHO ERROR: Could not update app, it never quit >> \"%LOGGER%\" 2>&1",
    "\t\tEXIT /B 1",
    "\t)",
    ")",
    ":program_exited",
    "",
    "mkdir \"%BACKUP_PARENT%\"",
    "",
    "SET PROCEED=1",
    "",
    "REM",
    "REM Move the other items",
    "REM",
    "ECHO \"Copying items to backup %BACKUP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "",
    "REM We will need to manually populate these move commands. Windows Batch doesn't really handle arrays,",
    "REM only looping through space delimited elements of a string. Below is a template for moving one such "
    "file.",
    "",
    "REM BEGIN PSEUDO-ARRAY",
    "SET THIS_ITEM=@@OTHER_NAME@@",
    "SET THIS_PATH=%APP_PARENT%\\%THIS_ITEM%",
    "ECHO \"Looking for item %THIS_PATH%\" >> \"%LOGGER%\" 2>&1",
    "IF EXIST \"%THIS_PATH%\" (",
    "\tGOTO :copy_@@OTHER_NAME_WO_SPACES@@",
    ")",
    "ECHO \"...not found as file, trying as directory\" >> \"%LOGGER%\" 2>&1",
    "IF EXIST \"%THIS_PATH%\\NUL\" (",
    "\tGOTO :copy_@@OTHER_NAME_WO_SPACES@@",
    ") ELSE (",
    "\tECHO \"...NOT FOUND!\" >> \"%LOGGER%\" 2>&1",
    "\tGOTO :finished_with_@@OTHER_NAME_WO_SPACES@@",
    ")",
    "",
    ":copy_@@OTHER_NAME_WO_SPACES@@",
    "",
    "ECHO \"...found, copying\" >> \"%LOGGER%\" 2>&1",
    "COPY \"%THIS_PATH%\" \"%BACKUP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "IF %ERRORLEVEL% NEQ 0 (",
    "\tECHO \"...FAILED! (Error %ERRORLEVEL%)\" >> \"%LOGGER%\" 2>&1",
    "\tSET PROCEED=0",
    "\tGOTO :restore_from_backup",
    ") ELSE (",
    "\tECHO \"...confirmed\" >> \"%LOGGER%\" 2>&1",
    ")",
    "",
    ":finished_with_@@OTHER_NAME_WO_SPACES@@",
    "",
    "REM END PSEUDO-ARRAY",
    "",
    "REM",
    "REM Move the executable to backup",
    "REM",
    "ECHO \"Moving the executable %APP_NAME% to backup\" >> \"%LOGGER%\" 2>&1",
    "MOVE \"%APP_PATH%\" \"%BACKUP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "IF %ERRORLEVEL% NEQ 0 (",
    "\tECHO \"...FAILED! (Error %ERRORLEVEL%)\" >> \"%LOGGER%\" 2>&1",
    "\tSET PROCEED=0",
    "\tGOTO :restore_from_backup",
    ") ELSE (",
    "\tECHO \"...confirmed\" >> \"%LOGGER%\" 2>&1",
    ")",
    "",
    "REM",
    "REM Make sure there wasn't an error during the move",
    "REM",
    "IF %PROCEED% == 1 (",
    "\tECHO \"All items moved to backup\" >> \"%LOGGER%\" 2>&1",
    ")",
    "",
    "REM",
    "REM Copy in the replacement files",
    "REM",
    "",
    "ECHO \"Copying files from %NEW_APP_PARENT% to folder %APP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "XCOPY /g /y /e /k \"%NEW_APP_PARENT%\" \"%APP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "IF %ERRORLEVEL% NEQ 0 (",
    "\tECHO \"...FAILED! (Error %ERRORLEVEL%)\" >> \"%LOGGER%\" 2>&1",
    "\tSET PROCEED=0",
    "\tGOTO :restore_from_backup",
    ") ELSE (",
    "\tECHO \"...confirmed\" >> \"%LOGGER%\" 2>&1",
    ")",
    "",
    "REM",
    "REM If we get here, it all worked",
    "REM",
    "IF %PROCEED% == 1 (",
    "\tGOTO :all_succeeded",
    ")",
    "",
    ":restore_from_backup",
    "ECHO  \"Attempting to restore old application\" >> \"%LOGGER%\" 2>&1",
    "",
    "XCOPY /g /y /e /k \"%BACKUP_PARENT%\" \"%APP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "IF %ERRORLEVEL% EQU 0 (",
    "\tRMDIR /S /Q \"%BACKUP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    ")",
    "GOTO :launch_application",
    "",
    ":all_succeeded",
    "REM",
    "REM Remove the backup and decompressed folders if everything has gone swimmingly so far",
    "REM",
    "IF %PROCEED% == 1 (",
    "\tECHO \"Removing backup...\" >> \"%LOGGER%\" 2>&1",
    "\tRMDIR /S /Q \"%BACKUP_PARENT%\" >> \"%LOGGER%\" 2>&1",
    "\tECHO \"... removed\" >> \"%LOGGER%\" 2>&1",
    "\tECHO \"Removing decompressed folder...\" >> \"%LOGGER%\" 2>&1",
    "\tRMDIR /S /Q \"%DECOMPRESSED_FOLDER_PATH%\" >> \"%LOGGER%\" 2>&1",
    "\tECHO \"... removed\" >> \"%LOGGER%\" 2>&1",
    "\tGOTO :launch_application",
    ")",
    "",
    "REM",
    "REM Launch the application",
    "REM",
    ":launch_application",
    "ECHO \"Launching application...\" >> \"%LOGGER%\" 2>&1",
    "IF %PROCEED% == 1 (",
    "\tECHO \"... new app\" >> \"%LOGGER%\" 2>&1",
    "\tSTART \"\" \"%APP_PARENT%\\%NEW_APP_NAME%\" --nuvo-success \"%APP_VERSION%\"",
    "\tGOTO :remove_backup_folder",
    ") ELSE (",
    "\tECHO \"... OLD app\" >> \"%LOGGER%\" 2>&1",
    "\tSTART \"\" \"%APP_PATH%\" --nuvo-fail",
    ")",
    "",
    ":remove_backup_folder",
    "ECHO \"Removing temp folder...\" >> \"%LOGGER%\" 2>&1",
    "RMDIR /S /Q \"%TEMP_FOLDER_PATH%\" >> \"%LOGGER%\" 2>&1 && ( ECHO \"... removed\" >> \"%LOGGER%\" 2>&1 "
    "&& ( ECHO \"DONE\" >> \"%LOGGER%\" 2>&1 ) ) || ( ECHO \"... FAILED!\" >> \"%LOGGER%\" 2>&1 )",
};

// The same steps for a POSIX shell, with the same log lines. Every value filled in is one
// single-quoted word, so nothing in a path or name is ever run or expanded.
const char kLinuxTemplate[] = R"sh(#!/bin/sh
#
# Replaces the program with its new version once it has quit, then starts it again.
# These were filled in by the program as it closed.
#

APP_NAME=@@APP_NAME@@
APP_PARENT=@@APP_PARENT@@
APP_VERSION=@@APP_VERSION@@
NEW_APP_NAME=@@NEW_APP_NAME@@
NEW_APP_PARENT=@@NEW_APP_PARENT@@
TEMP_FOLDER_PATH=@@TEMP_FOLDER@@
DECOMPRESSED_FOLDER_PATH=@@DECOMPRESSED_FOLDER@@
PID_FILE=@@PID_FILE_PATH@@

# The items of the program's folder that the new version replaces, backed up first.
NEW_APP_OTHER_UB=@@NEW_APP_OTHER_UB@@
@@NEW_APP_OTHER_ARRAY@@
#
# -----------------
#

TODAY_DATE=$(date '+%Y-%m-%d %H:%M:%S')
APP_PATH="$APP_PARENT/$APP_NAME"
BACKUP_PARENT="$APP_PATH-$(date '+%Y%m%d%H%M%S')"
LOGGER="$APP_PARENT/$NEW_APP_NAME Update Log.txt"

log() {
    printf '%s\n' "$1" >> "$LOGGER" 2>&1
}

# THIS_ITEM := the item at index $1 (a number made by this script).
item() {
    eval "THIS_ITEM=\${NEW_APP_OTHER_NAME_$1}"
}

PROCEED=1
fail() {
    log "\"...FAILED! (Error $1)\""
    PROCEED=0
}

log "\"STARTED ON $TODAY_DATE\""

# The program deletes the marker file a moment after starting this script; the file and the
# program's process must both be gone before anything is touched. The marker holds the process id
# as well, for a script that was not told it.
OLD_PID=@@OLD_PID@@
if [ -z "$OLD_PID" ] && [ -f "$PID_FILE" ]; then
    { IFS= read -r OLD_PID < "$PID_FILE"; } 2> /dev/null
fi
case $OLD_PID in
    '' | 0* | *[!0-9]*) OLD_PID= ;;
esac
program_running() {
    [ -e "$PID_FILE" ] && return 0
    [ -n "$OLD_PID" ] && kill -0 "$OLD_PID" 2> /dev/null
}
TRY=1
while program_running; do
    sleep @@POLL_STEP@@
    if [ "$TRY" -eq @@POLL_TRIES@@ ]; then
        log "ERROR: Could not update app, it never quit"
        exit 1
    fi
    TRY=$((TRY + 1))
done

# Only a backup folder made here is used and removed by this script.
CREATED=0
mkdir -- "$BACKUP_PARENT" >> "$LOGGER" 2>&1
RESULT=$?
if [ "$RESULT" -eq 0 ]; then CREATED=1; else fail "$RESULT"; fi

#
# Back up the other items, each whole (folders with everything in them, links as links)
#
BACKED_UP=0
if [ "$PROCEED" = 1 ]; then
    log "\"Copying items to backup $BACKUP_PARENT\""
    I=0
    while [ "$PROCEED" = 1 ] && [ "$I" -le "$NEW_APP_OTHER_UB" ]; do
        item "$I"
        THIS_PATH="$APP_PARENT/$THIS_ITEM"
        log "\"Looking for item $THIS_PATH\""
        FOUND=0
        # An empty name would stand for the whole folder.
        if [ -n "$THIS_ITEM" ] && { [ -e "$THIS_PATH" ] || [ -L "$THIS_PATH" ]; }; then
            FOUND=1
        else
            log "\"...not found as file, trying as directory\""
            if [ -n "$THIS_ITEM" ] && [ -d "$THIS_PATH" ]; then FOUND=1; else log "\"...NOT FOUND!\""; fi
        fi
        if [ "$FOUND" = 1 ]; then
            log "\"...found, copying\""
            cp -RPp -- "$THIS_PATH" "$BACKUP_PARENT/" >> "$LOGGER" 2>&1
            RESULT=$?
            if [ "$RESULT" -ne 0 ]; then fail "$RESULT"; else log "\"...confirmed\""; fi
        fi
        # Items before this index are safe in the backup (or were not there).
        if [ "$PROCEED" = 1 ]; then BACKED_UP=$((I + 1)); fi
        I=$((I + 1))
    done
fi

#
# Move the executable to backup
#
MOVED=0
if [ "$PROCEED" = 1 ]; then
    log "\"Moving the executable $APP_NAME to backup\""
    mv -f -- "$APP_PATH" "$BACKUP_PARENT/" >> "$LOGGER" 2>&1
    RESULT=$?
    if [ "$RESULT" -ne 0 ]; then fail "$RESULT"; else MOVED=1; log "\"...confirmed\""; fi
fi
if [ "$PROCEED" = 1 ]; then
    log "\"All items moved to backup\""
fi

#
# Copy in the replacement files
#
if [ "$PROCEED" = 1 ]; then
    log "\"Copying files from $NEW_APP_PARENT to folder $APP_PARENT\""
    cp -RPpf -- "$NEW_APP_PARENT/." "$APP_PARENT/" >> "$LOGGER" 2>&1
    RESULT=$?
    if [ "$RESULT" -ne 0 ]; then fail "$RESULT"; else log "\"...confirmed\""; fi
fi

remove() {
    rm -rf -- "$1" >> "$LOGGER" 2>&1
    RESULT=$?
    if [ "$RESULT" -eq 0 ]; then log "\"... removed\""; else log "\"...FAILED! (Error $RESULT)\""; fi
}

if [ "$PROCEED" = 1 ]; then
    # It all worked: the backup and the unpacked package go.
    log "\"Removing backup...\""
    remove "$BACKUP_PARENT"
    log "\"Removing decompressed folder...\""
    remove "$DECOMPRESSED_FOLDER_PATH"
else
    # Put back what was saved, each item in its own place, the executable first. The backup stays
    # when anything of it could not be put back.
    log " \"Attempting to restore old application\""
    RESTORED=1
    if [ "$MOVED" = 1 ]; then
        rm -rf -- "$APP_PATH" >> "$LOGGER" 2>&1
        mv -f -- "$BACKUP_PARENT/$APP_NAME" "$APP_PATH" >> "$LOGGER" 2>&1 || RESTORED=0
    fi
    I=0
    while [ "$I" -lt "$BACKED_UP" ]; do
        item "$I"
        if [ -n "$THIS_ITEM" ] && { [ -e "$BACKUP_PARENT/$THIS_ITEM" ] || [ -L "$BACKUP_PARENT/$THIS_ITEM" ]; }; then
            { rm -rf -- "$APP_PARENT/${THIS_ITEM:?}" \
                && cp -RPp -- "$BACKUP_PARENT/$THIS_ITEM" "$APP_PARENT/"; } >> "$LOGGER" 2>&1 || RESTORED=0
        fi
        I=$((I + 1))
    done
    if [ "$RESTORED" = 1 ] && [ "$CREATED" = 1 ]; then
        rm -rf -- "$BACKUP_PARENT" >> "$LOGGER" 2>&1
    fi
fi

#
# Launch the application
#
log "\"Launching application...\""
if [ "$PROCEED" = 1 ]; then
    log "\"... new app\""
    "$APP_PARENT/$NEW_APP_NAME" --nuvo-success "$APP_VERSION" < /dev/null > /dev/null 2>&1 &
else
    log "\"... OLD app\""
    "$APP_PATH" --nuvo-fail < /dev/null > /dev/null 2>&1 &
fi

log "\"Removing temp folder...\""
if rm -rf -- "$TEMP_FOLDER_PATH" >> "$LOGGER" 2>&1; then
    log "\"... removed\""
    log "\"DONE\""
else
    log "\"... FAILED!\""
fi
exit 0
)sh";

// Replaces every "@@NAME@@" that values holds in one pass, so that a value is never searched
// for placeholders itself.
QString fill(const QString& text, const QHash<QString, QString>& values)
{
    // Only capitals and underscores count as a name, so a new placeholder with a digit or a small
    // letter in it would stay in the script unfilled.
    static const QRegularExpression placeholder(QStringLiteral("@@[A-Z_]+@@"));
    QString result;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text)) {
        // The lookup uses the whole match, so the keys in values carry their @@ signs too. An
        // unknown name is skipped without moving done, and its text is then copied unchanged with
        // the next piece.
        const auto value = values.constFind(match.captured());
        if (value == values.constEnd())
            continue;
        // Copies the plain text since the last replacement, then the value. In "SET
        // APP_NAME=@@APP_NAME@@" the match runs from 13 to 25: the first 13 characters are copied,
        // the value follows, and done becomes 25.
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += *value;
        done = match.capturedEnd();
    }
    // The tail after the last replacement; with no match at all, done is still 0 and this is the
    // whole text.
    result += QStringView(text).mid(done);
    return result;
}

// Raising is the way out because batch has no quoting that would carry these characters unchanged
// through every line of the template. It happens while the text is being built, before a script
// file exists.
[[noreturn]] void refuse(const QString& value)
{
    throw NuvoException(QStringLiteral("The installer script cannot hold \"%1\"").arg(value),
        QStringLiteral("Nuvo.UpdateInitiater.RunScriptWindows"));
}

// Refuses what would end a batch line or act as a batch operator where the value lands; item
// names also become labels, where the label delimiters and the block parentheses would cut
// them short.
void checkBatchValue(const QString& value, bool label)
{
    // The double quote would close the quoted paths of the template, and the percent sign would
    // start a variable expansion; the others are redirection, chaining and escape characters.
    static const QString operators = QStringLiteral("\"%&|<>^");
    static const QString labelBreakers = QStringLiteral(":;,=+()");
    for (const QChar c : value) {
        // The control characters include carriage return and line feed, which would split one SET
        // line into two commands. The stricter label set applies only to item names, so a path
        // such as "C:\Program Files (x86)\Demo" passes while an item called "Copy (2)" is refused.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || operators.contains(c)
            || (label && labelBreakers.contains(c)))
            refuse(value);
    }
}

// Makes an item name usable as a batch label, which ends at a blank: "read me.txt" gives
// "read_me.txt". Different names can give the same result, which is why WindowsScriptText compares
// the results and not the names.
QString withoutBlanks(const QString& name)
{
    return QString(name).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// For use inside RunScript and what it calls: the exception skips the remaining steps, and
// RunScript turns it into a message for the user.
[[noreturn]] void fail(const QString& message)
{
    throw NuvoException(message, QStringLiteral("Nuvo.UpdateInitiater.RunScript"));
}

// Adds the execute bits to those already set and takes none away, so on a POSIX system mode 0644
// becomes 0755 and 0600 becomes 0711.
void addExecutePermission(const QString& path)
{
    QFileDevice::Permissions permissions = QFile::permissions(path);
    permissions
        |= QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(path, permissions))
        fail(QStringLiteral("Cannot make %1 executable").arg(path));
}

} // namespace

// Tells whether a name stays inside the folder it is joined to. Both kinds of slash are refused on
// each platform, so "bin/demo" and "..\demo" fail everywhere, while "..demo" is an ordinary name
// and passes.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Returns the pace by value, so a caller that needs several of its fields to agree should call
// this once and keep the result, as LinuxScriptText does.
InstallerPace InstallerPace::current()
{
    return UpdateInitiater::pace.get();
}

// Gives the argument for the script's sleep command. Whole seconds are written without a fraction
// because POSIX sleep promises to take only integers: 2000 gives "2", 250 gives "0.250". A
// negative step counts as 0.
QString InstallerPace::pollStepSeconds() const
{
    const int step = std::max(0, pollStepMs);
    if (step % 1000 == 0)
        return QString::number(step / 1000);
    // QString::number ignores the user's locale, so the separator is a point even where a comma is
    // customary.
    return QString::number(step / 1000.0, 'f', 3);
}

// Records which program is to be replaced and which process the script has to wait for; both
// describe the process that creates the object.
UpdateInitiater::UpdateInitiater()
{
    program.executableFile = TrueExecutableFile();
    program.processId = QCoreApplication::applicationPid();
}

// The release of the last owner is what starts the installation, so the moment of destruction
// matters. Destructors are noexcept by default: an exception leaving RunScript would terminate the
// program, so failures are reported there instead.
UpdateInitiater::~UpdateInitiater()
{
    RunScript();
}

// Clears the one field that RunScript tests first. The unpacked files stay on disk, and a script
// that has already been started is not stopped.
void UpdateInitiater::Cancel()
{
    ReplacementAppFolder.clear();
}

// Does all the checks that can fail before the script starts, since nobody can be told afterwards:
// the program is closing. Up to the start of the script the installed files stay as they were,
// apart from the script folder made beside them.
void UpdateInitiater::RunScript()
{
    // No folder means that no update is waiting or that it was cancelled, which is the normal case
    // at exit, so this returns without a message.
    if (ReplacementAppFolder.isEmpty() || !QFileInfo(ReplacementAppFolder).isDir()) {
        ReplacementAppFolder.clear();
        return;
    }
    // Declared outside the try block so that the removal at the end also sees it after an
    // exception.
    QString marker;
    try {
        const QFileInfo executable(program.executableFile);
        // The backup, the script folder and the restart all derive their paths from this file, so
        // nothing can be built without it.
        if (program.executableFile.isEmpty() || !executable.isFile())
            fail(QStringLiteral("The program's executable file was not found"));
        // The name comes from the update feed and becomes a path in the program's folder.
        if (!isPlainFileName(ReplacementExecutableName))
            fail(QStringLiteral("The new executable's name is not a plain file name: \"%1\"")
                     .arg(ReplacementExecutableName));
        // Checked now because the script would find out only after the old executable had been
        // moved and the copy was over.
        if (!QFileInfo(QDir(ReplacementAppFolder).filePath(ReplacementExecutableName)).isFile())
            fail(QStringLiteral("The new version has no executable named \"%1\"")
                     .arg(ReplacementExecutableName));

        // For an executable /opt/demo/demo this is /opt/demo/demo-tempfolder. It lies in the
        // program's own folder, so an update already ends here when that folder cannot be written
        // to.
        const QString scriptFolder
            = executable.dir().filePath(executable.fileName() + QStringLiteral("-tempfolder"));
        // A folder left from an earlier attempt has to go first, since mkdir fails when the folder
        // exists.
        DeleteRecursive(scriptFolder);
        if (!QDir().mkdir(scriptFolder))
            fail(QStringLiteral("Cannot create the folder %1").arg(scriptFolder));

        // The marker exists from before the script starts until the wait after it is over.
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("nuvo-marker-XXXXXX")));
        // The marker's removal is a signal to the script, so it is left to the explicit call at
        // the end of this method and not to the destructor of this object.
        file.setAutoRemove(false);
        if (!file.open())
            fail(QStringLiteral("Cannot create a temporary file: %1").arg(file.errorString()));
        // The name is known only after open has replaced the X characters. It is stored at once,
        // so that a failure in a later step still removes the file.
        marker = file.fileName();
        // One line holding the process id, for instance "4242". The Linux script reads it when its
        // own OLD_PID was filled in empty; the Windows script looks only at whether the file
        // exists.
        file.write(QByteArray::number(program.processId) + '\n');
        // Closing writes the buffered line to disk before a script can read it.
        file.close();

#ifdef Q_OS_WIN
        RunScriptWindows(scriptFolder, marker);
#else
        RunScriptLinux(scriptFolder, marker);
#endif
    } catch (const RuntimeException& error) {
        // This method returns nothing, so the message is the only sign that the update did not
        // start.
        tellUser(QStringLiteral("Could not complete update - ") + error.Message());
    } catch (const std::exception& error) {
        tellUser(QStringLiteral("Could not complete update - ") + QString::fromUtf8(error.what()));
    }
    // On success this lets the waiting script go on, so it must come after the launch and its
    // pause; on failure it merely tidies up.
    if (!marker.isEmpty())
        QFile::remove(marker);
}

// The text is complete, with all its checks passed, before SaveScript creates the file; a refused
// value therefore leaves no half-written script behind.
void UpdateInitiater::RunScriptWindows(const QString& scriptFolder, const QString& markerFile)
{
    const QString script
        = SaveScript(WindowsScriptText(scriptFolder, markerFile), scriptFolder, kWindowsScriptName);
    // SaveScript has already told the user, so raising here would show a second message for the
    // same failure.
    if (script.isEmpty())
        return;
    // The interpreter gets the script's path as one argument; no command line is built from it.
    if (!QProcess::startDetached(
            QStringLiteral("cmd.exe"), { QStringLiteral("/C"), QDir::toNativeSeparators(script) }))
        fail(QStringLiteral("The installer script could not be started"));
    // Reached only when the interpreter has started. RunScript removes the marker as soon as this
    // returns.
    waitForLaunch();
}

// Differs from the Windows path in that file permissions matter: the new executable must be
// startable before the script replaces the old one.
void UpdateInitiater::RunScriptLinux(const QString& scriptFolder, const QString& markerFile)
{
    const QString script
        = SaveScript(LinuxScriptText(scriptFolder, markerFile), scriptFolder, kLinuxScriptName);
    // As on Windows, the failure has been reported by SaveScript.
    if (script.isEmpty())
        return;
    // Raises when the bits cannot be set, at a point where nothing has been started yet.
    addExecutePermission(script);
    // The package may have carried no permissions; the new program must start all the same.
    const QString newExecutable = QDir(ReplacementAppFolder).filePath(ReplacementExecutableName);
    // Changing permissions follows a symbolic link to its target, which may lie outside the
    // package, so a link is left as it is.
    if (!QFileInfo(newExecutable).isSymLink())
        addExecutePermission(newExecutable);
    // Started from an argument vector in a session of its own, so that it outlives the program.
    const QString programFolder = QFileInfo(program.executableFile).absolutePath();
    // The script never changes its directory, so the program it launches at the end also starts
    // with the program's folder as its working directory.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), { script }, programFolder))
        fail(QStringLiteral("The installer script could not be started"));
    waitForLaunch();
}

// Returns the path of the written file, or an empty string after telling the user about the error.
// Callers must test for the empty string and stop.
QString UpdateInitiater::SaveScript(const QString& text, const QString& folder, const QString& fileName)
{
    QFile file(QDir(folder).filePath(fileName));
    // An existing file is overwritten. The flush belongs to the test because write may only fill a
    // buffer: a full disk can show up first when the buffer is written out, and close reports
    // nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0
        || !file.flush()) {
        tellUser(
            QStringLiteral("Error writing script file: ") + QString::number(static_cast<int>(file.error())));
        return {};
    }
    file.close();
    return file.fileName();
}

// A negative pause counts as 0; cast to an unsigned type as it stands, -1 would become an enormous
// wait.
void UpdateInitiater::waitForLaunch() const
{
    // The program has no threads of its own left at this point: the pause only gives the
    // script time to start before the marker goes.
    QThread::msleep(static_cast<unsigned long>(std::max(0, InstallerPace::current().launchWaitMs)));
}

// The callback is optional. Calling an empty std::function raises, and from the handlers in
// RunScript that exception would reach the destructor.
void UpdateInitiater::tellUser(const QString& text) const
{
    if (showMessage)
        showMessage(text);
}

// Builds the whole batch file in memory: checks the values, checks the item names, then fills the
// three parts of the template separately. Raises when a value or name cannot be written in batch.
QString UpdateInitiater::WindowsScriptText(const QString& scriptFolder, const QString& markerFile) const
{
    const QFileInfo executable(program.executableFile);
    // The parent of the replacement folder, which the script deletes with all its contents after
    // success. ReplacementAppFolder must therefore lie directly inside a folder that belongs to
    // this update alone. Without cleanPath a trailing slash would count as a level:
    // "/tmp/pkg/app/" would give "/tmp/pkg/app" and not "/tmp/pkg".
    const QString decompressed = QFileInfo(QDir::cleanPath(ReplacementAppFolder)).absolutePath();
    const QHash<QString, QString> values {
        { QStringLiteral("@@APP_NAME@@"), executable.fileName() },
        { QStringLiteral("@@APP_PARENT@@"), ShellPathQuote(executable.absolutePath()) },
        { QStringLiteral("@@APP_VERSION@@"), GetAppVersionForScript() },
        { QStringLiteral("@@NEW_APP_NAME@@"), ReplacementExecutableName },
        { QStringLiteral("@@NEW_APP_PARENT@@"), ShellPathQuote(ReplacementAppFolder) },
        { QStringLiteral("@@TEMP_FOLDER@@"), ShellPathQuote(scriptFolder) },
        { QStringLiteral("@@DECOMPRESSED_FOLDER@@"), ShellPathQuote(decompressed) },
        { QStringLiteral("@@PID_FILE_PATH@@"), ShellPathQuote(markerFile) },
    };
    // Covers every entry of the table, so a placeholder added above is checked without further
    // code.
    for (const QString& value : values)
        checkBatchValue(value, false);

    const QStringList manifest = GetManifest(ReplacementAppFolder, ReplacementExecutableName);
    // Labels are found without regard to letter case: two items with one label would send the
    // script back into the first item's block.
    QStringList labels;
    // Item names get the stricter check because each one is also written into GOTO targets and
    // labels.
    for (const QString& name : manifest) {
        checkBatchValue(name, true);
        // "My File.txt" and "my_file.txt" both become "my_file.txt", so the second one is refused
        // and no script is made.
        const QString label = withoutBlanks(name).toLower();
        if (labels.contains(label))
            refuse(name);
        labels.append(label);
    }

    // Line feeds are used while the text is put together; the batch line endings come at the very
    // end.
    QStringList lines;
    for (const char* line : kWindowsTemplate)
        lines.append(QString::fromUtf8(line));
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    // The item block is cut out of the template before anything is filled in, so that no value
    // can be taken for one of its markers.
    const qsizetype begin = text.indexOf(kBeginItems);
    // Searching from begin guarantees that the end marker found is the one after the begin marker.
    const qsizetype end = text.indexOf(kEndItems, begin);
    // The block starts right behind the begin marker's text, with its line break, and stops before
    // the end marker, so neither marker line gets into the script.
    const QString block = text.mid(begin + kBeginItems.size(), end - begin - kBeginItems.size());
    QString items;
    // One copy of the block per item, each with its own labels. An empty manifest leaves items
    // empty, and the script goes straight on to moving the executable.
    for (const QString& name : manifest) {
        items += fill(block,
            { { QStringLiteral("@@OTHER_NAME@@"), name },
                { QStringLiteral("@@OTHER_NAME_WO_SPACES@@"), withoutBlanks(name) } });
    }
    const QString filled
        = fill(text.left(begin), values) + items + fill(text.mid(end + kEndItems.size()), values);
    // No value can contain a line feed, since checkBatchValue refuses control characters, so this
    // changes only the breaks of the template. SaveScript opens its file without text mode and
    // adds no second carriage return.
    return QString(filled).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// Needs no list of refused characters as the batch version does: ShellQuote can carry any of them
// inside single quotes. The values still go through ShellPathQuote first where they are paths,
// because the template adds its own slashes.
QString UpdateInitiater::LinuxScriptText(const QString& scriptFolder, const QString& markerFile) const
{
    const QFileInfo executable(program.executableFile);
    const QStringList manifest = GetManifest(ReplacementAppFolder, ReplacementExecutableName);
    // Read once, so that step and number of tries belong together. The number is raised to at
    // least 1 below: the script counts from 1 and gives up when the count equals the limit, so
    // with 0 it would wait without end.
    const InstallerPace pace = InstallerPace::current();
    // NEW_APP_OTHER_UB is the last index, not the count: three items give 2, and none gives -1, so
    // that the backup loop, which starts at 0, is never entered. An unknown process id is filled
    // in empty, which makes the script read the marker instead. The array entry and the two poll
    // values go in without quotes here, being shell lines already quoted item by item and plain
    // numbers.
    const QHash<QString, QString> values {
        { QStringLiteral("@@APP_NAME@@"), ShellQuote(executable.fileName()) },
        { QStringLiteral("@@APP_PARENT@@"), ShellQuote(ShellPathQuote(executable.absolutePath())) },
        { QStringLiteral("@@APP_VERSION@@"), ShellQuote(GetAppVersionForScript()) },
        { QStringLiteral("@@NEW_APP_NAME@@"), ShellQuote(ReplacementExecutableName) },
        { QStringLiteral("@@NEW_APP_PARENT@@"), ShellQuote(ShellPathQuote(ReplacementAppFolder)) },
        { QStringLiteral("@@TEMP_FOLDER@@"), ShellQuote(ShellPathQuote(scriptFolder)) },
        { QStringLiteral("@@DECOMPRESSED_FOLDER@@"),
            ShellQuote(ShellPathQuote(QFileInfo(QDir::cleanPath(ReplacementAppFolder)).absolutePath())) },
        { QStringLiteral("@@PID_FILE_PATH@@"), ShellQuote(ShellPathQuote(markerFile)) },
        { QStringLiteral("@@OLD_PID@@"),
            ShellQuote(program.processId > 0 ? QString::number(program.processId) : QString()) },
        { QStringLiteral("@@NEW_APP_OTHER_UB@@"), ShellQuote(QString::number(manifest.size() - 1)) },
        { QStringLiteral("@@NEW_APP_OTHER_ARRAY@@"),
            ArrayToShellScript(manifest, QStringLiteral("NEW_APP_OTHER_NAME")) },
        { QStringLiteral("@@POLL_STEP@@"), pace.pollStepSeconds() },
        { QStringLiteral("@@POLL_TRIES@@"), QString::number(std::max(1, pace.pollTries)) },
    };
    // Because fill makes a single pass, a file that is itself named "@@APP_NAME@@" reaches the
    // script under that name.
    return fill(QString::fromUtf8(kLinuxTemplate), values);
}

// Lists what the new version will put into the program's folder, top level only: a subfolder is
// one entry and is backed up under that one name. The position in the list becomes the index in
// the Linux script.
QStringList UpdateInitiater::GetManifest(const QString& folder, const QString& executableName)
{
    // An empty path would make QDir list the current directory, and unrelated files would end up
    // in the manifest.
    if (folder.isEmpty())
        throw NuvoException(
            QStringLiteral("No folder to list"), QStringLiteral("Nuvo.UpdateInitiater.GetManifest"));
    QStringList manifest;
    // Hidden entries are included because the script copies them in as well, so their old versions
    // need a backup too.
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // The scripts handle the executable in a step of its own, so it must not appear among the
        // other items. With "demo" as the executable, a folder holding .DS_Store, data, demo and
        // lib gives data and lib.
        if (name.compare(executableName, Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
            continue;
        manifest.append(name);
    }
    return manifest;
}

// The text that the new program receives after --nuvo-success. An empty program.version falls back
// to the version this build reports.
QString UpdateInitiater::GetAppVersionForScript() const
{
    const QString version = program.version.isEmpty() ? AppVersionString() : program.version;
    // The suffix follows the pointer size of this build, not of the system or the new package:
    // 2.1.0 becomes 2.1.0_64-bit in a 64-bit program.
    return version + (QT_POINTER_SIZE == 8 ? QStringLiteral("_64-bit") : QStringLiteral("_32-bit"));
}

// Adds no quotes: it only puts the path into the platform's form and strips the separators at its
// end. On Windows "C:/Demo/" becomes "C:\Demo". The templates join folder and name with a
// separator of their own, and a root folder comes out as an empty string on Linux, from which
// "/name" is then formed.
QString UpdateInitiater::ShellPathQuote(const QString& path)
{
    QString native = QDir::toNativeSeparators(path);
    while (native.endsWith(QDir::separator()))
        native.chop(1);
    return native;
}

// Inside single quotes a POSIX shell expands nothing, and only the single quote itself needs care:
// it closes the word, adds an escaped quote and opens the word again. The text it's becomes
// 'it'\''s', and an empty text becomes '', still one word.
QString UpdateInitiater::ShellQuote(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
        + QLatin1Char('\'');
}

// The shell and the external programs that kLinuxTemplate runs. A new external command in the
// template needs an entry here as well.
QStringList UpdateInitiater::scriptTools()
{
    return { QStringLiteral("/bin/sh"), QStringLiteral("cp"), QStringLiteral("date"), QStringLiteral("mkdir"),
        QStringLiteral("mv"), QStringLiteral("rm"), QStringLiteral("sleep") };
}

// Writes one numbered variable per item, since a POSIX shell has no arrays; the item function of
// the script reads them back by index. Those names are fixed in the template, so the prefix passed
// in must stay NEW_APP_OTHER_NAME.
QString UpdateInitiater::ArrayToShellScript(const QStringList& items, const QString& variableName)
{
#ifdef Q_OS_WIN
    // There is no shell form on Windows, so the call always raises there, and LinuxScriptText with
    // it.
    Q_UNUSED(items)
    Q_UNUSED(variableName)
    throw NuvoException(
        NuvoException::kErrorImproperFunction(), QStringLiteral("Nuvo.UpdateInitiater.ArrayToShellScript"));
#else
    // The name stands unquoted on the left of an assignment, where anything but an identifier
    // would be read as a command.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(variableName).hasMatch())
        throw NuvoException(QStringLiteral("Not a shell variable name: \"%1\"").arg(variableName),
            QStringLiteral("Nuvo.UpdateInitiater.ArrayToShellScript"));
    QString text;
    // The items data and it's give NEW_APP_OTHER_NAME_0='data' and NEW_APP_OTHER_NAME_1='it'\''s',
    // each on its own line. No items give an empty text.
    for (qsizetype index = 0; index < items.size(); ++index)
        text += variableName + QLatin1Char('_') + QString::number(index) + QLatin1Char('=')
            + ShellQuote(items.at(index)) + QLatin1Char('\n');
    return text;
#endif
}

// The pointer is moved on, so this function keeps no share in the initiater, whose last release
// starts the script. With a null slot the parameter is simply released, and if it was the last
// owner the destructor runs at that point.
void StartUpdate(InstallerSlot* slot, std::shared_ptr<UpdateInitiater> initiater)
{
    if (slot)
        slot->arm(std::move(initiater));
}

// A null slot is accepted, so callers need not know whether there is one.
void CancelUpdate(InstallerSlot* slot)
{
    if (slot)
        slot->disarm();
}

} // namespace Nuvo
