#pragma once

#include "runtimeexception.h"
#include "skippedversions.h"
#include "updateinformation.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace Nuvo {

class HTTPSocketAsync;
class PendingChecks;

// Looks for a newer version of the program on the signed update feed and offers it.
//
// The checker remembers the versions that the user chose to skip (SkippedVersions) in a small
// JSON preference file in the program's folder: read when the checker is made, written when it
// ends. The feed's packet is checked by UpdatePacket.
//
// What the checker asks of windows and of the system is handed in by its owner: the update
// window (chooseUpdate), the retry dialog (askTryAgain), whether an update window is open
// (updateWindowOpen), and the system's tools and log (hooks). Made as a shared object
// (std::make_shared) and given a list of pending checks (AsyncCheckers), the checker stands in
// that list while its request to the feed runs, so that the one who started it need not hold
// it; the update window holds it while the window is open.
class UpdateChecker : public QObject, public std::enable_shared_from_this<UpdateChecker> {
    Q_OBJECT

public:
    // Outcome of the last check.
    enum class ResultType : qint64 {
        Unchecked = -9999,
        WindowOpen = -100,
        ToolMissing = -70,
        FolderLocked = -50,
        Error = -1,
        NoUpdate = 0,
        IgnoredOnly = 1,
        Available = 2,
        RequiredAvailable = 3,
        Fetching = 4,
        Redirected = 302,
        NotFound = 404,
    };

    // What the checker may show, as bits of AllowedInteraction.
    enum Interaction : quint32 {
        RetryDialog = 8,
        UpdateWindow = 128,
    };

    // What the checker does after a step of the check: fetch the feed again (a failure, and
    // the user chose to try again), or nothing more.
    enum class NextStep { FetchAgain, Done };

    // What the pre-check asks of the system. The owner may hand in others (tests do); the
    // program keeps systemHooks().
    struct SystemHooks {
        // Runs the copy-tool test once: its exit code, and its output in *output.
        std::function<int(QString* output)> runToolCheck;
        // Writes one line to the system log at the given level.
        std::function<void(int level, const QString& line)> systemLog;
        // Writes one line to the debug log: what a developer reads, never the user.
        std::function<void(const QString& line)> debugLog;
        // The program's executable file.
        std::function<QString()> executableFile;
    };
    // This system's own: the installer script's tools, syslog, the "quorvel.update" logging
    // category (its debug lines are off unless QT_LOGGING_RULES turns them on) and the running
    // executable.
    static SystemHooks systemHooks();

    // `folder`: the program's own folder; `preferenceFileName`: the name of the preference file
    // in it ("Nuvo_Preferences"). An empty folder raises NilObjectException.
    UpdateChecker(const QString& folder, const QString& preferenceFileName);
    ~UpdateChecker() override;
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Hexadecimal DER (SubjectPublicKeyInfo) of the RSA key that signs the feed.
    QString ServerPublicRSAKey;
    // Address of the feed.
    QString UpdateURL;
    // What the checker may show: a set of Interaction bits.
    quint32 AllowedInteraction = 65535;
    bool AllowRedirection = false;
    // Lowest stage offered: 0 development, 1 alpha, 2 beta, 3 final.
    qint64 AllowedStage = 0;
    // Skipped versions are not offered (unless required).
    bool HonorIgnored = true;
    bool QuitOnCancelIfRequired = true;
    QImage DefaultImage;
    bool DefaultUseTransparency = true;
    // No effect in this 64-bit build: the package is always this platform's 64-bit one.
    bool Allow32bitTo64bitUpdates = true;

    // Hands the offered updates, in feed order, to the update window (UpdateWindow allowed).
    // The program hands in the update window's ChooseUpdate; none: no window opens.
    std::function<void(UpdateChecker& checker, const QList<UpdateInformationPtr>& updates)> chooseUpdate;
    // Asks the user whether to try again after a failure (RetryDialog allowed); true for "Try
    // Again". The program hands in the modal error dialog with "Try Again" and "Later"; none:
    // the failure ends the check.
    std::function<bool(const QString& explanation)> askTryAgain;
    // Whether an update window is open. The program hands in its windows' answer; none: no
    // window is open.
    std::function<bool()> updateWindowOpen;
    // What the pre-check asks of the system.
    SystemHooks hooks = systemHooks();
    // The list that holds the checker while its request runs; none: whoever started the check
    // holds the checker.
    std::shared_ptr<PendingChecks> AsyncCheckers;

    // The last transport failure of the feed request.
    std::shared_ptr<RuntimeException> LastError;

    ResultType Result() const { return mResult; }
    bool DryRun() const { return mDryRun; }
    // Whether an update window is open (updateWindowOpen).
    bool UpdateWindowIsOpen() const;
    // Whether the tools of the replace-and-relaunch script can be run (two attempts).
    bool OSIsSupported() const;

    // Runs the pre-check and, when it passes, fetches the feed from the event loop about 10 ms
    // later; reports nothing to the caller (the outcome is Result, the update window, or
    // ExecuteAsyncComplete). An empty UpdateURL raises NuvoException.
    virtual void ExecuteAsync();
    // The same check, blocking, with 5 seconds per request. Replaced by ExecuteAsync.
    [[deprecated("use ExecuteAsync")]] virtual void Execute();
    // A test run on update data (a JSON array of entries): no pre-check, no request, no
    // signature; every entry counts as newer than this program.
    virtual void TestUpdate(const QString& data);

    // Skips a version from now on (an empty or already skipped version changes nothing).
    void IgnoreVersion(const QString& version) { skipped_.IgnoreVersion(version); }
    // Forgets every skipped version.
    void ResetIgnored() { skipped_.ResetIgnored(); }
    QStringList ignoredVersions() const { return skipped_.versions(); }

    // The update packet, as the feed's bytes: checks its marker and its signature over the
    // data's bytes as received, whatever they hold (UpdatePacket), then processes the data.
    NextStep ProcessRaw(const QByteArray& packet);
    // The same for a packet given as text (its UTF-8 bytes).
    NextStep ProcessRaw(const QString& packet) { return ProcessRaw(packet.toUtf8()); }
    // Splits the packet at its first line break (UpdatePacket::SeparatePacket).
    static void SeparatePacket(const QString& packet, QString& firstLine, QString& data);
    static void SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& data);
    // Chooses the updates to offer from the feed's JSON array and offers them. A failure goes
    // to HandleError.
    NextStep ProcessUpdateData(const QString& data);

    // For tests of the choice: a test run treats every entry as newer than this program.
    void setDryRunForTest(bool dryRun) { mDryRun = dryRun; }

signals:
    // An asynchronous check has ended without starting a new request.
    void ExecuteAsyncComplete();

private:
    bool Precheck();
    void FetchAsync(bool sendNow);
    void FetchAsyncTimer_Action();
    HTTPSocketAsync* GetNewAsyncHTTPSocket();
    void TeardownAsyncHTTP();
    void AsyncHTTP_ContentReceived(
        HTTPSocketAsync* socket, const QString& url, int httpStatus, const QByteArray& content);
    void AsyncHTTP_Error(HTTPSocketAsync* socket, std::shared_ptr<RuntimeException> error);
    void FetchAndProcess();
    void StoreInstance();
    void RemoveInstance();
    void Continue(NextStep next);

    // Whether every given Interaction bit is allowed (0: whether nothing is).
    bool IsAllowed(quint32 mask) const;
    // Offers the retry dialog with the message when RetryDialog is allowed; the check fails
    // with Error unless the user chose to try again.
    NextStep HandleError(const QString& message);

    ResultType mResult = ResultType::Unchecked;
    bool mDryRun = false;
    SkippedVersions skipped_;
    HTTPSocketAsync* AsyncHTTP = nullptr;
    QTimer* FetchAsyncTimer = nullptr;

    friend class UpdateCheckerTestAccess;
};

} // namespace Nuvo
