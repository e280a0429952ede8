#pragma once

#include "workerthread.h"

#include <QObject>
#include <QString>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace Nuvo {

// Unpacks a downloaded update package (a zip archive) into a folder, in this process: within
// the call of Decompress, whose events have been raised when it returns, or on the shell's own
// worker thread with DecompressInBackground, which reports later and can be stopped.
//
// Files are given by path; an empty path stands for no file. Only archives whose every entry
// stays inside the target folder are unpacked: an absolute name, a name with a ".." part or a
// symbolic link refuses the whole archive before anything is written, and an archive that cannot
// be read to its end is a failure, never a partial success: whatever a failed or stopped
// unpacking wrote is removed again.
//
// A package is also refused, before anything is written, when it holds more entries or more
// bytes than Limits allow; the bytes are counted again while they are inflated, as the sizes an
// archive declares can lie.
class ZipShell : public QObject {
    Q_OBJECT
public:
    // The operation whose completion is awaited.
    enum class Operation : qint64 { Idle = 0, Compressing = 1, Decompressing = 2 };

    // How the shell runs: 0 synchronous; any other value asynchronous, which is what makes the
    // completion events fire.
    int ExecuteMode = 0;
    // Kept for callers that set it; unpacking in this process has no time limit of its own.
    int TimeOut = 0;

    // What one package may unpack to.
    struct Limits {
        // Entries of any kind; a program's package holds a few thousand.
        qint64 maxEntries = 50000;
        // Bytes of all entries together: never more than maxBytes, nor more than sizeRatio times
        // the package's own size, unless that is below minBytes. A program compresses to a third
        // or so; an archive that inflates 64 times over is made to fill the disk. The floor keeps
        // small packages of very compressible files (text, zero-filled data) unpackable, and
        // costs at most that much disk and well under a second of writing.
        qint64 maxBytes = qint64(4) << 30;
        qint64 sizeRatio = 64;
        qint64 minBytes = qint64(64) << 20;

        // The bound on all entries' bytes for a package of packageBytes.
        qint64 maxBytesFor(qint64 packageBytes) const;
    };

    explicit ZipShell(QObject* parent = nullptr);
    // Stops and joins an unpacking still running on the worker, removing what it wrote.
    ~ZipShell() override;

    // Unpacks zipFile into toFolder (created when missing: only that one level), or beside the
    // archive when toFolder is empty. Ends with DecompressCompleted (asynchronous mode only) or
    // Error before it returns. With neither an archive nor a target folder it raises
    // NuvoException and no event.
    void Decompress(const QString& zipFile, const QString& toFolder = QString());
    // The same unpacking on the shell's own worker thread, so that the caller's thread goes on
    // answering: it returns at once, Progressed reports follow, and DecompressCompleted or Error
    // arrives later on the thread that owns the shell (completion events in asynchronous mode
    // only, as with Decompress). Close() stops it.
    void DecompressInBackground(const QString& zipFile, const QString& toFolder = QString());
    // Names the archive that would be made from source (destination itself when it is a file,
    // the source's name + ".zip" in destination when it is a folder, beside source when it is
    // empty). No archive is made and no event follows: nothing in the program packs archives.
    void Compress(const QString& source, const QString& destination = QString());
    // The name of the archive's first entry without its trailing "/": for a package whose top
    // level is one folder, that folder's name. Empty when the archive cannot be read or is empty.
    QString ContentsOf(const QString& zipFile) const;
    Operation CurrentOperation() const { return mCurrentOperation; }

    // The shell's exit code: 0, as nothing runs outside this process.
    int ErrorCode() const { return 0; }
    // True while Decompress runs, and from DecompressInBackground until its end is reported.
    bool IsRunning() const { return running_; }
    // Stops an unpacking on the worker at its next block, waits for that (a block at most), and
    // hands what it had written to the removal thread (DeleteRecursiveLater): an unpacking that
    // had already ended but was not reported yet goes too. Nothing of it is reported afterwards.
    // Returns without waiting for the removal, which thousands of files make long; the program's
    // end waits for it (FinishRemovals). Nothing runs outside a call of Decompress, so there is
    // nothing else to stop.
    void Close();

    // Where an unpacking on the worker may be held by a test, to stop it at a known point
    // rather than race it. The gate runs on the worker; it may block until the run is cancelled
    // (the flag is notified) or until the test lets it go.
    enum class GatePoint {
        EntryWritten, // an entry has been written whole, and more follow
        Unpacked, // the last block has been written; nothing is reported yet
        Reported // the end has been posted to the shell's thread, not yet delivered
    };
    using Gate = std::function<void(GatePoint point, const std::atomic<bool>& cancelled)>;
    void setTestGate(Gate gate) { gate_ = std::move(gate); }

    void setLimits(const Limits& limits) { limits_ = limits; }
    Limits limits() const { return limits_; }
    // Bytes the last unpacking had inflated when it ended, whether it completed, failed or was
    // stopped (they are removed again unless it completed).
    qint64 bytesWritten() const { return bytesWritten_->load(); }

    // The archive named by the last Compress, or the folder of an unpacking that has not
    // completed yet; empty after every completion.
    QString resultFolderItem() const { return ResultFolderItem; }
    // Why the last unpacking failed (for the log; Error itself carries no message).
    QString errorText() const { return errorText_; }

signals:
    void CompressCompleted(const QString& zipFile);
    void DecompressCompleted(const QString& zipFile, const QString& containingFolder);
    void Error();
    // How far an unpacking on the worker has come: each entry counts one step besides its bytes,
    // so a package of many small files moves forward too. Of total steps, total at least 1.
    void Progressed(qint64 done, qint64 total);

private:
    // Takes the target folder and sets the operation; the folder unpacked into.
    QString begin(const QString& zipFile, const QString& toFolder);
    // Reports the end of an unpacking: Error with the reason, or the completion.
    void finish(const QString& reason);
    void DoCompleted();
    // Cancels and joins the worker (a block at most), handing what its run wrote to the removal
    // thread unless its end was delivered.
    void stopWorker();

    Operation mCurrentOperation = Operation::Idle;
    QString ResultFolderItem;
    QString ZipFile;
    QString errorText_;
    bool running_ = false;
    Limits limits_;
    // Shared with the worker, which may outlive a run's report but not the shell.
    std::shared_ptr<std::atomic<qint64>> bytesWritten_ = std::make_shared<std::atomic<qint64>>(0);
    // What a run on the worker created, once it ended whole and until its end is delivered: a
    // Close in between removes it. Written by the worker before it posts its end, read after
    // that has arrived or after the worker was joined.
    std::shared_ptr<QStringList> unreported_;
    Gate gate_;
    WorkerThread worker_ { "the update package's unpacking" };
};

} // namespace Nuvo
