#pragma once

#include <QObject>
#include <QString>

namespace Nuvo {

// Unpacks a downloaded update package (a zip archive) into a folder, in this process: the
// unpacking, and the event that reports its end, have both happened when Decompress returns.
//
// Files are given by path; an empty path stands for no file. Only archives whose every entry
// stays inside the target folder are unpacked: an absolute name, a name with a ".." part or a
// symbolic link refuses the whole archive before anything is written, and an archive that cannot
// be read to its end is a failure, never a partial success.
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

    explicit ZipShell(QObject* parent = nullptr);

    // Unpacks zipFile into toFolder (created when missing: only that one level), or beside the
    // archive when toFolder is empty. Ends with DecompressCompleted (asynchronous mode only) or
    // Error before it returns. With neither an archive nor a target folder it raises
    // NuvoException and no event.
    void Decompress(const QString& zipFile, const QString& toFolder = QString());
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
    // True only while Decompress runs (its events are raised inside it).
    bool IsRunning() const { return running_; }
    // Nothing runs once Decompress has returned, so there is nothing to stop.
    void Close() { }

    // The archive named by the last Compress, or the folder of an unpacking that has not
    // completed yet; empty after every completion.
    QString resultFolderItem() const { return ResultFolderItem; }
    // Why the last unpacking failed (for the log; Error itself carries no message).
    QString errorText() const { return errorText_; }

signals:
    void CompressCompleted(const QString& zipFile);
    void DecompressCompleted(const QString& zipFile, const QString& containingFolder);
    void Error();

private:
    void DoCompleted();
    // Gives the reason of a failure, or an empty text when everything was unpacked.
    QString unzip(const QString& zipFile, const QString& toFolder);

    Operation mCurrentOperation = Operation::Idle;
    QString ResultFolderItem;
    QString ZipFile;
    QString errorText_;
    bool running_ = false;
};

} // namespace Nuvo
