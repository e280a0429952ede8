#include "updateinstallation.h"

#include "binaryinformation.h"
#include "httpsocketasync.h"
#include "installerslot.h"
#include "nuvolocale.h"
#include "nuvosupport.h"
#include "removalthread.h"
#include "runtimeexception.h"
#include "updateinformation.h"
#include "updateinitiater.h"
#include "zipshell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace Nuvo {

UpdateInstallation::UpdateInstallation(QObject* parent) : UpdateInstallation(parent, Unwired {})
{
    wireTo(this);
}

UpdateInstallation::UpdateInstallation(QObject* parent, Unwired) : QObject(parent)
{
    shZipper_ = new ZipShell(this);
    shZipper_->setObjectName(QStringLiteral("shZipper"));
    // Asynchronous: the completion events are raised (inside Decompress).
    shZipper_->ExecuteMode = 1;
    shZipper_->TimeOut = 0;
    connect(shZipper_, &ZipShell::Progressed, this, [this](qint64 done, qint64 total) {
        if (stage_ == Stage::Unpacking)
            emit Progressed(done, total);
    });

    // The download's watchdog: off until the download starts it.
    tmrTimeout_ = new QTimer(this);
    tmrTimeout_->setObjectName(QStringLiteral("tmrTimeout"));
    tmrTimeout_->setInterval(kTimeoutMs);
    tmrTimeout_->setSingleShot(true);

    hsSocket_ = new HTTPSocketAsync(this);
    hsSocket_->setObjectName(QStringLiteral("hsSocket"));
}

UpdateInstallation::~UpdateInstallation()
{
    // Letting go of the last reference to a prepared installer runs it: only the one that the
    // user armed may do that, and the slot holds that one.
    if (Initiater_ && !armed_)
        Initiater_->Cancel();
    // An attempt that goes while its download or unpacking runs (the program quits) leaves
    // neither the half of either nor the folder made for the download.
    DeleteLeftovers();
}

void UpdateInstallation::stopWork()
{
    // Each waits until its worker has ended; the download and the unpacking remove what they
    // half-wrote.
    worker_.cancel();
    worker_.join();
    hsSocket_->Disconnect();
    if (shZipper_->IsRunning())
        shZipper_->Close();
    tmrTimeout_->stop();
}

void UpdateInstallation::enter(Stage stage)
{
    stage_ = stage;
    emit StageChanged(stage);
}

void UpdateInstallation::fail(Failure failure, const QString& message)
{
    failure_ = failure;
    failureMessage_ = message;
    enter(Stage::Failed);
}

QString UpdateInstallation::unpackFolderOf(const std::shared_ptr<UpdateInformation>& entry) const
{
    // The application's name comes from the feed: only a plain name may become a folder's.
    const QString name = unpackFolderName(entry ? entry->AppName : QString());
    if (!isPlainFileName(name))
        return {};
    return QFileInfo(executableFile_).dir().filePath(name);
}

void UpdateInstallation::Start(std::shared_ptr<UpdateInformation> entry,
    std::shared_ptr<BinaryInformation> binary, const QString& executableFile)
{
    entry_ = std::move(entry);
    binary_ = std::move(binary);
    executableFile_ = executableFile;
    enter(Stage::Downloading);
    if (!executableFile_.isEmpty()) {
        // What a removal cut short (the program killed while it deleted an earlier attempt's
        // folder) left beside the program goes now, beside this thread; and so does an earlier
        // attempt's unpacked folder (the program killed while it unpacked, or an installer never
        // run), which the update check's look at the program folder leaves to this attempt.
        RemoveLeftoversIn(QFileInfo(executableFile_).absolutePath());
        const QString unpackFolder = unpackFolderOf(entry_);
        if (!unpackFolder.isEmpty())
            DeleteRecursiveLater({ unpackFolder });
    }

    // The package's name comes from the feed: only a plain file name may become one on disk.
    const QString fileName = binary_ ? binary_->FileName() : QString();
    if (!isPlainFileName(fileName)) {
        fail(Failure::UnsafeName, NuvoLocale::kGenericErrorMessage());
        return;
    }
    QString folder;
    try {
        folder = GetTemporaryFolder();
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        fail(Failure::NoTemporaryFolder,
            message.trimmed().isEmpty() ? NuvoLocale::kGenericErrorMessage() : message);
        return;
    }
    temporaryFolder_ = folder;
    DeleteOnCancel_ << folder;
    DownloadFile_ = QDir(folder).filePath(fileName);
    DeleteOnClose_ << DownloadFile_;
    hsSocket_->Get(binary_->URL, DownloadFile_, true);
    tmrTimeout_->start();
}

void UpdateInstallation::hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes)
{
    if (stage_ == Stage::Cancelled)
        return;
    emit Progressed(bytesReceived, totalBytes);
    // A limit on silence, not on the whole download.
    tmrTimeout_->start();
}

void UpdateInstallation::hsSocket_FileReceived(const QString& url, int httpStatus, const QString& file)
{
    Q_UNUSED(url)
    if (stage_ == Stage::Cancelled)
        return;
    tmrTimeout_->stop();
    enter(Stage::Checking);
    if (httpStatus != 200) {
        fail(Failure::HttpStatus, NuvoLocale::kGenericErrorMessage());
        return;
    }
    // A large package takes seconds to read: its digest is worked out beside this thread.
    worker_.start([this, file](const WorkerThread::CancelFlag& cancelled) {
        const QString digest = HashOfFile(file, cancelled.get());
        WorkerThread::post(this, cancelled, [file, digest](UpdateInstallation* installation) {
            if (installation->stage_ == Stage::Checking)
                installation->digestComputed(file, digest);
        });
    });
}

void UpdateInstallation::digestComputed(const QString& file, const QString& digest)
{
    // An empty digest on either side is no match: a file that cannot be read has none.
    if (!hashMatches(binary_ ? binary_->Hash : QString(), digest)) {
        fail(Failure::DigestMismatch, NuvoLocale::kBadDownloadMessage());
        return;
    }
    enter(Stage::Unpacking);

    const QString unpackFolder = unpackFolderOf(entry_);
    if (unpackFolder.isEmpty()) {
        fail(Failure::UnsafeName, NuvoLocale::kGenericErrorMessage());
        return;
    }
    // Whatever took the name since the attempt started goes first: out of the way at once,
    // deleted beside.
    DeleteRecursiveLater({ unpackFolder });
    DeleteOnCancel_ << unpackFolder;
    // On the shell's worker: the window goes on answering, shows the progress and can stop it.
    try {
        shZipper_->DecompressInBackground(file, unpackFolder);
    } catch (const std::exception&) {
        shZipper_Error();
    }
}

void UpdateInstallation::shZipper_DecompressCompleted(const QString& zipFile, const QString& containingFolder)
{
    try {
        decompressCompleted(zipFile, containingFolder);
    } catch (const std::exception&) {
        shZipper_Error();
    }
}

void UpdateInstallation::decompressCompleted(const QString& zipFile, const QString& containingFolder)
{
    QFile::remove(zipFile);
    if (stage_ == Stage::Cancelled)
        return;
    const QDir folder(containingFolder);
    if (!entry_ || folder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        fail(Failure::NoApplicationFolder, NuvoLocale::kGenericErrorMessage());
        return;
    }
    // A package of many thousand entries takes the sweep and the listing a second or more: they
    // run on the worker, and their end comes back here.
    worker_.start([this, containingFolder, gate = gate_](const WorkerThread::CancelFlag& cancelled) {
        if (gate)
            gate(*cancelled);
        Unpacked unpacked;
        try {
            DeleteDSStoreRecursive(containingFolder, cancelled.get());
            const QFileInfoList items
                = QDir(containingFolder)
                      .entryInfoList(
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& item : items) {
                if (item.isDir() && !item.isSymLink() && !item.fileName().startsWith(QLatin1Char('.'))
                    && !item.fileName().startsWith(QLatin1Char('_'))) {
                    unpacked.appFolder = item.absoluteFilePath();
                    break;
                }
            }
        } catch (const std::exception&) {
            unpacked.failed = true;
        }
        WorkerThread::post(this, cancelled, [unpacked](UpdateInstallation* installation) {
            if (installation->stage_ != Stage::Cancelled && installation->stage_ != Stage::Failed)
                installation->unpackedListed(unpacked);
        });
    });
}

void UpdateInstallation::unpackedListed(const Unpacked& unpacked)
{
    if (unpacked.failed) {
        shZipper_Error();
        return;
    }
    if (unpacked.appFolder.isEmpty()) {
        fail(Failure::NoApplicationFolder, NuvoLocale::kGenericErrorMessage());
        return;
    }
    Initiater_ = std::make_shared<UpdateInitiater>();
    if (slot_)
        Initiater_->showMessage = slot_->showMessage();
    // The program that the new version replaces is the one it was unpacked beside.
    Initiater_->program.executableFile = executableFile_;
    Initiater_->ReplacementAppFolder = unpacked.appFolder;
    Initiater_->ReplacementExecutableName = binary_ && !binary_->ExecutableName.isEmpty()
        ? binary_->ExecutableName
        : QFileInfo(executableFile_).fileName();
    enter(Stage::ReadyToInstall);
}

void UpdateInstallation::shZipper_Error()
{
    if (stage_ == Stage::Cancelled)
        return;
    fail(Failure::BadArchive, NuvoLocale::kGenericErrorMessage());
}

void UpdateInstallation::hsSocket_Error(const QString& message, qint64 errorNumber)
{
    tmrTimeout_->stop();
    const QString text = message.isEmpty() ? NuvoLocale::kGenericErrorMessage() : message;
    fail(Failure::Transport, text + QStringLiteral("  (") + QString::number(errorNumber) + QLatin1Char(')'));
}

void UpdateInstallation::hsSocket_Error(const std::shared_ptr<RuntimeException>& error)
{
    hsSocket_Error(error ? error->Message() : QString(), error ? error->ErrorNumber() : 0);
}

void UpdateInstallation::tmrTimeout_Action()
{
    stopDownload();
    fail(Failure::TimedOut, NuvoLocale::kTimedOutMessage());
}

void UpdateInstallation::stopDownload()
{
    hsSocket_->Disconnect();
    tmrTimeout_->stop();
}

void UpdateInstallation::ArmInstaller()
{
    if (stage_ != Stage::ReadyToInstall || !slot_)
        return;
    StartUpdate(slot_, Initiater_);
    armed_ = true;
}

void UpdateInstallation::Cancel()
{
    stage_ = Stage::Cancelled;
    entry_.reset();
    if (Initiater_) {
        // Released after its cancel, it installs nothing.
        Initiater_->Cancel();
        Initiater_.reset();
    }
    armed_ = false;
    CancelUpdate(slot_);
    stopWork();
    emit StageChanged(stage_);
}

void UpdateInstallation::DeleteLeftovers()
{
    // Nothing may still be writing into what is deleted (the program quits during a download).
    stopWork();
    // Only an armed installer still needs the unpacked copy; any other end (a cancel, a failure,
    // a close or quit that was not "Quit && Install") leaves nothing. The temporary folder was made
    // for the download alone.
    QStringList items;
    if (!armed_)
        items << DeleteOnCancel_;
    items << DeleteOnClose_ << temporaryFolder_;
    // Each is handed over once: its place may be taken again afterwards (the next attempt
    // unpacks where this one did).
    QStringList fresh;
    for (const QString& item : std::as_const(items)) {
        if (!item.isEmpty() && !handedOver_.contains(item) && !fresh.contains(item))
            fresh << item;
    }
    handedOver_ << fresh;
    DeleteRecursiveLater(fresh);
}

} // namespace Nuvo
