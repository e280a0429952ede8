#pragma once

#include "httpsocketasync.h"
#include "runtimeexception.h"
#include "workerthread.h"
#include "zipshell.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace Nuvo {

class BinaryInformation;
class InstallerSlot;
class UpdateInformation;
class UpdateInitiater;

// One attempt at installing an update entry's package: it downloads the package into a fresh
// temporary folder under a watchdog of silence, checks its digest, unpacks it beside the running
// program, finds the new version's folder in it and prepares the installer, which it arms when
// asked to. It reports each stage as it enters it, and a failure with the text that the user is
// to read; it shows nothing itself.
//
// Only an armed installer runs when the program ends: a prepared one that the attempt lets go
// unarmed (the attempt ends with the program, say) is cancelled first, so it installs nothing.
// Arming needs the installer slot that the attempt's owner hands in; without one nothing is
// armed.
//
// The download, the digest, the unpacking and the sweep and listing of what was unpacked run on
// workers, so the thread that owns the attempt stays free; the unpacking is bounded by the
// unpacker's limits, and Cancel stops each.
//
// An attempt never returns to an earlier stage; after Failed or Cancelled there is no retry.
// The download and the unpacking report back on the thread that owns the attempt, so a report
// can arrive after Cancel: the stage is the only guard, and a cancelled attempt ignores
// progress, received files and the unpacker's events (a finished unpacking still deletes the
// package).
class UpdateInstallation : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Idle, // nothing started
        Downloading, // the package is on its way; progress reports follow
        Checking, // the package arrived and its digest is being checked
        Unpacking, // the digest matched; the package is being unpacked
        ReadyToInstall, // unpacked, the installer prepared; nothing installs until ArmInstaller
        Failed, // see failure() and failureMessage()
        Cancelled
    };
    Q_ENUM(Stage)

    enum class Failure {
        None,
        UnsafeName, // a name from the feed that cannot be one plain file or folder name
        NoTemporaryFolder, // no folder could be made for the download
        HttpStatus, // the server answered with another status than 200
        DigestMismatch, // the package's digest is not the feed's, or the package cannot be read
        Transport, // the download failed on its way
        TimedOut, // nothing arrived for kTimeoutMs
        BadArchive, // the package could not be unpacked whole
        NoApplicationFolder // the package holds no folder that could be the new version
    };
    Q_ENUM(Failure)

    // Silence on the download after which it is given up, in milliseconds.
    static constexpr int kTimeoutMs = 5000;

    // An installation that answers the events of its download, its unpacker and its watchdog
    // itself.
    explicit UpdateInstallation(QObject* parent = nullptr);
    // An installation owned by `owner` (the update window), whose handlers of the same names as
    // those below answer the events and hand each on to the installation's.
    template <class Owner> static UpdateInstallation* answeredBy(Owner* owner)
    {
        auto* installation = new UpdateInstallation(owner, Unwired {});
        installation->wireTo(owner);
        return installation;
    }
    // Cancels the prepared installer unless it was armed; stops the download or the unpacking
    // and removes what DeleteLeftovers removes.
    ~UpdateInstallation() override;

    // The slot that arms the installer and whose message box the installer tells the user
    // through; it outlives the attempt. None: nothing is armed and nobody is told.
    void setInstallerSlot(InstallerSlot* slot) { slot_ = slot; }
    InstallerSlot* installerSlot() const { return slot_; }

    // Starts the download of the binary of the entry. executableFile is the running program,
    // beside which the new version is unpacked and which the installer replaces.
    void Start(std::shared_ptr<UpdateInformation> entry, std::shared_ptr<BinaryInformation> binary,
        const QString& executableFile);
    // Hands the prepared installer to the installer slot, which keeps it until the program
    // closes and so runs it.
    void ArmInstaller();
    // Stops whatever runs and drops the prepared installer and any that the application holds.
    void Cancel();
    // Stops whatever still runs and deletes what the attempt leaves on disk: the downloaded
    // package, the temporary folder made for it and, unless the installer was armed (which still
    // needs it), the unpacked copy. The items leave their places at once; their contents are
    // deleted on the removal thread (DeleteRecursiveLater), so that no window waits for them.
    void DeleteLeftovers();

    Stage CurrentStage() const { return stage_; }
    Failure failure() const { return failure_; }
    // What the user is told about the failure.
    QString failureMessage() const { return failureMessage_; }

    QString DownloadFile() const { return DownloadFile_; }
    QStringList DeleteOnCancel() const { return DeleteOnCancel_; }
    QStringList DeleteOnClose() const { return DeleteOnClose_; }
    // The prepared installer, until it is cancelled.
    std::shared_ptr<UpdateInitiater> Initiater() const { return Initiater_; }

    // The download, the unpacker and the download's watchdog.
    HTTPSocketAsync* hsSocket() const { return hsSocket_; }
    ZipShell* shZipper() const { return shZipper_; }
    QTimer* tmrTimeout() const { return tmrTimeout_; }

    // The handlers of the download, the unpacker and the watchdog. A failure inside the
    // completion's handling is the unpacking's failure.
    void hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes);
    void hsSocket_FileReceived(const QString& url, int httpStatus, const QString& file);
    // A transport failure: its message (or the generic one) and its number.
    void hsSocket_Error(const QString& message, qint64 errorNumber);
    void hsSocket_Error(const std::shared_ptr<RuntimeException>& error);
    void shZipper_DecompressCompleted(const QString& zipFile, const QString& containingFolder);
    void shZipper_Error();
    void tmrTimeout_Action();

    // Where the end of an unpacking may be held by a test, on the worker, after the package was
    // deleted and before the unpacked folder is swept: to see that the owner's thread is free
    // meanwhile, or to stop the attempt at that point. The gate may block until the run is
    // cancelled (the flag is notified) or until the test lets it go.
    using Gate = std::function<void(const std::atomic<bool>& cancelled)>;
    void setTestGate(Gate gate) { gate_ = std::move(gate); }

signals:
    void StageChanged(Nuvo::UpdateInstallation::Stage stage);
    // Bytes of the package received so far, of totalBytes (0 or less: not known); then, while
    // it is unpacked, the unpacking's steps done of all.
    void Progressed(qint64 bytesReceived, qint64 totalBytes);

private:
    struct Unwired { };
    // Makes the download, the unpacker and the watchdog, and leaves their events to the caller.
    UpdateInstallation(QObject* parent, Unwired);

    // Connects the events of the download, the unpacker and the watchdog to the same-named
    // handlers of `answerer`: the one place where they are wired, whoever answers them.
    template <class Answerer> void wireTo(Answerer* answerer)
    {
        connect(shZipper_, &ZipShell::DecompressCompleted, answerer,
            [answerer](const QString& zipFile, const QString& folder) {
                answerer->shZipper_DecompressCompleted(zipFile, folder);
            });
        connect(shZipper_, &ZipShell::Error, answerer, [answerer] { answerer->shZipper_Error(); });
        connect(tmrTimeout_, &QTimer::timeout, answerer, [answerer] { answerer->tmrTimeout_Action(); });
        connect(hsSocket_, &HTTPSocketAsync::Error, answerer,
            [answerer](HTTPSocketAsync*, std::shared_ptr<RuntimeException> error) {
                answerer->hsSocket_Error(error);
            });
        connect(hsSocket_, &HTTPSocketAsync::FileReceived, answerer,
            [answerer](HTTPSocketAsync*, const QString& url, int status, const QString& file) {
                answerer->hsSocket_FileReceived(url, status, file);
            });
        connect(hsSocket_, &HTTPSocketAsync::ReceivingProgressed, answerer,
            [answerer](HTTPSocketAsync*, qint64 received, qint64 total) {
                answerer->hsSocket_ReceivingProgressed(received, total);
            });
    }

    // What the sweep and the listing of an unpacked folder found, on the worker.
    struct Unpacked {
        QString appFolder; // empty: no folder that could be the new version
        bool failed = false; // the sweep or the listing raised
    };
    // The unpacked folder's end, on the thread that owns the attempt: the installer or a failure.
    void unpackedListed(const Unpacked& unpacked);

    void enter(Stage stage);
    void fail(Failure failure, const QString& message);
    void stopDownload();
    void decompressCompleted(const QString& zipFile, const QString& containingFolder);
    // The package's digest, worked out on the digest worker: checked, then the unpacking.
    void digestComputed(const QString& file, const QString& digest);
    // Stops the download, the unpacking and the watchdog; each removes what it half-wrote.
    void stopWork();
    // The folder beside the program that the entry's package unpacks into; empty when the
    // entry's application name cannot be part of a plain folder name.
    QString unpackFolderOf(const std::shared_ptr<UpdateInformation>& entry) const;

    Stage stage_ = Stage::Idle;
    Failure failure_ = Failure::None;
    QString failureMessage_;
    std::shared_ptr<UpdateInformation> entry_;
    std::shared_ptr<BinaryInformation> binary_;
    QString executableFile_;
    QString DownloadFile_;
    QString temporaryFolder_;
    QStringList DeleteOnCancel_;
    QStringList DeleteOnClose_;
    // What DeleteLeftovers has handed to the removal thread already.
    QStringList handedOver_;
    std::shared_ptr<UpdateInitiater> Initiater_;
    InstallerSlot* slot_ = nullptr;
    bool armed_ = false;
    QTimer* tmrTimeout_ = nullptr;
    HTTPSocketAsync* hsSocket_ = nullptr;
    ZipShell* shZipper_ = nullptr;
    Gate gate_;
    // The package's digest, then the sweep and the listing of what was unpacked.
    WorkerThread worker_ { "the update package's check and sweep" };
};

} // namespace Nuvo
