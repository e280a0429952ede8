#include "zipshell.h"

#include "nuvoexception.h"
#include "nuvosupport.h"
#include "removalthread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QRegularExpression>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

namespace Nuvo {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

QString libzipError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Opens an archive for reading, with libzip's consistency checks, so that a damaged central
// directory fails here rather than half-way through the unpacking.
Archive openArchive(const QString& path, QString* reason)
{
    int code = 0;
    Archive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive && reason)
        *reason = QStringLiteral("cannot open %1: %2").arg(path, libzipError(code));
    return archive;
}

// One entry as it will be written: its path parts below the target folder and its kind.
struct Planned {
    zip_uint64_t index = 0;
    QString name;
    QStringList parts;
    bool folder = false;
    bool unixMode = false; // the archive recorded Unix permissions for it
    mode_t mode = 0;
    qint64 size = 0; // as the archive declares it
};

// One item that an unpacking created: a folder (empty by the time it comes), a file or a link.
void removeOne(const QString& path)
{
    const QFileInfo item(path);
    if (item.isDir() && !item.isSymLink())
        QDir().rmdir(path);
    else
        QFile::remove(path);
}

// Removes what an unpacking created (listed in the order of creation), the deepest first; items
// that were there before stay.
void removeCreated(const QStringList& created)
{
    for (qsizetype i = created.size() - 1; i >= 0; --i)
        removeOne(created.at(i));
}

// The same on the removal thread: a stopped unpacking's files are many, and whoever stopped it
// waits for none of them. A target folder that the unpacking made holds nothing else: it is moved
// out of the way at once, so that a new unpacking into the same place never meets the removal.
void removeCreatedLater(const QStringList& created)
{
    if (created.isEmpty())
        return;
    const QFileInfo first(created.first());
    if (first.isDir() && !first.isSymLink()) {
        // A folder made first, with everything made after it inside: all of it is this run's.
        bool below = true;
        const QString prefix = created.first() + QLatin1Char('/');
        for (qsizetype i = 1; i < created.size() && below; ++i)
            below = created.at(i).startsWith(prefix);
        if (below) {
            DeleteRecursiveLater({ created.first() });
            return;
        }
    }
    RemoveLater([created] { removeCreated(created); });
}

// One unpacking: what bounds it, what stops it, what it has written so far.
struct Run {
    ZipShell::Limits limits;
    const std::atomic<bool>* cancelled = nullptr;
    std::atomic<qint64>* written = nullptr;
    // How far it has come (steps done, of total); may be empty.
    std::function<void(qint64 done, qint64 total)> progress;
    qint64 totalSteps = 1;
    qint64 doneSteps = 0;
    qint64 reportedSteps = -1;
    // What this unpacking created, in order, so that a failure removes exactly that.
    QStringList created;

    bool stopped() const { return cancelled && cancelled->load(); }
    void step(qint64 steps)
    {
        doneSteps += steps;
        // A thousand reports at most, and the last one always.
        if (progress
            && (doneSteps == totalSteps
                || doneSteps - reportedSteps >= std::max<qint64>(1, totalSteps / 1000))) {
            reportedSteps = doneSteps;
            progress(doneSteps, totalSteps);
        }
    }
    // Where a test holds the worker; may be empty.
    const ZipShell::Gate* gate = nullptr;
    void pass(ZipShell::GatePoint point) const
    {
        if (gate && *gate && cancelled)
            (*gate)(point, *cancelled);
    }
    // Removes what was created, the deepest first; items that were there before stay. A run that
    // is stopped meanwhile leaves the rest to the removal thread, so that nobody waits for it.
    void undo()
    {
        for (qsizetype i = created.size() - 1; i >= 0; --i) {
            if (stopped()) {
                removeCreatedLater(created.mid(0, i + 1));
                break;
            }
            removeOne(created.at(i));
        }
        created.clear();
    }
};

// The entry's parts below the target folder, or an empty list with the reason when the name
// could lead out of it.
QStringList safeParts(const QString& name, QString* reason)
{
    if (name.isEmpty()) {
        *reason = QStringLiteral("an entry has no name");
        return {};
    }
    const bool driveLetter = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || driveLetter) {
        *reason = QStringLiteral("the entry \"%1\" has an absolute name").arg(name);
        return {};
    }
    // Some packers write "\" between folders: a ".." between either separator is refused. On this
    // system only "/" separates folders, and a "\" stays part of a name.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    if (name.split(separators).contains(QStringLiteral(".."))) {
        *reason = QStringLiteral("the entry \"%1\" leads out of the folder").arg(name);
        return {};
    }
    QStringList plain;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            plain.append(part);
    }
    if (plain.isEmpty())
        *reason = QStringLiteral("the entry \"%1\" names no file").arg(name);
    return plain;
}

// Reads every entry's name and kind before anything is written, so that one bad entry refuses
// the whole archive.
QList<Planned> planArchive(
    zip_t* archive, const ZipShell::Limits& limits, qint64 packageBytes, QString* reason)
{
    QList<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        *reason = QStringLiteral("cannot count the entries");
        return {};
    }
    if (count > limits.maxEntries) {
        *reason
            = QStringLiteral("the package holds %1 entries, more than %2").arg(count).arg(limits.maxEntries);
        return {};
    }
    const qint64 maxBytes = limits.maxBytesFor(packageBytes);
    qint64 totalBytes = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!rawName) {
            *reason = QStringLiteral("cannot read the name of entry %1").arg(index);
            return {};
        }
        Planned entry;
        entry.index = index;
        entry.name = QString::fromUtf8(rawName);
        entry.parts = safeParts(entry.name, reason);
        if (entry.parts.isEmpty())
            return {};
        entry.folder = entry.name.endsWith(QLatin1Char('/'));

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            *reason = QStringLiteral("cannot read the size of \"%1\"").arg(entry.name);
            return {};
        }
        // Compared one by one first, so that the sum cannot overflow.
        if (stat.size > static_cast<zip_uint64_t>(maxBytes - totalBytes)) {
            *reason = QStringLiteral("the package unpacks to more than %1 bytes").arg(maxBytes);
            return {};
        }
        entry.size = static_cast<qint64>(stat.size);
        totalBytes += entry.size;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
            *reason = QStringLiteral("cannot read the attributes of \"%1\"").arg(entry.name);
            return {};
        }
        if (system == ZIP_OPSYS_UNIX) {
            const mode_t mode = static_cast<mode_t>(attributes >> 16);
            if (S_ISLNK(mode)) {
                *reason = QStringLiteral("the entry \"%1\" is a link").arg(entry.name);
                return {};
            }
            if (mode != 0) {
                entry.unixMode = true;
                entry.mode = mode;
                entry.folder = entry.folder || S_ISDIR(mode);
            }
        }
        plan.append(entry);
    }
    return plan;
}

// Permissions from the archive's Unix mode bits. Set-id and sticky bits are not taken from a
// download.
QFileDevice::Permissions permissionsOf(mode_t mode)
{
    QFileDevice::Permissions permissions;
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        { S_IRUSR, QFileDevice::ReadOwner | QFileDevice::ReadUser },
        { S_IWUSR, QFileDevice::WriteOwner | QFileDevice::WriteUser },
        { S_IXUSR, QFileDevice::ExeOwner | QFileDevice::ExeUser },
        { S_IRGRP, QFileDevice::ReadGroup },
        { S_IWGRP, QFileDevice::WriteGroup },
        { S_IXGRP, QFileDevice::ExeGroup },
        { S_IROTH, QFileDevice::ReadOther },
        { S_IWOTH, QFileDevice::WriteOther },
        { S_IXOTH, QFileDevice::ExeOther },
    };
    for (const auto& [bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    return permissions;
}

// Makes the folders of `parts` below `root` one by one; a part that exists as a symbolic link
// (put there before the unpacking) is never followed.
bool makeFolders(const QString& root, const QStringList& parts, Run& run, QString* reason)
{
    QString path = root;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            *reason = QStringLiteral("%1 is a link").arg(path);
            return false;
        }
        if (info.isDir())
            continue;
        if (info.exists() || !QDir().mkdir(path)) {
            *reason = QStringLiteral("cannot create the folder %1").arg(path);
            return false;
        }
        run.created.append(path);
    }
    return true;
}

bool writeEntry(zip_t* archive, const Planned& entry, const QString& path, Run& run, QString* reason)
{
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink()) {
        *reason = QStringLiteral("%1 is a folder").arg(path);
        return false;
    }
    // A file of the same name is replaced; a new file is created without following any link.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(path)) {
        *reason = QStringLiteral("cannot replace %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *reason = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    run.created.append(path);
    Entry source(zip_fopen_index(archive, entry.index, 0));
    if (!source) {
        *reason = QStringLiteral("cannot read \"%1\": %2")
                      .arg(entry.name, QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    // libzip checks the entry's CRC when its last byte has been read: a damaged entry fails here.
    char buffer[64 * 1024];
    qint64 entryBytes = 0;
    for (;;) {
        if (run.stopped()) {
            *reason = QStringLiteral("stopped");
            return false;
        }
        const zip_int64_t read = zip_fread(source.get(), buffer, sizeof buffer);
        if (read < 0) {
            *reason = QStringLiteral("cannot read \"%1\": %2")
                          .arg(entry.name, QString::fromUtf8(zip_file_strerror(source.get())));
            return false;
        }
        if (read == 0)
            break;
        // The declared sizes passed the bounds; an entry that inflates past its own is refused
        // before the excess reaches the disk.
        entryBytes += read;
        if (entryBytes > entry.size) {
            *reason = QStringLiteral("\"%1\" inflates past its declared %2 bytes")
                          .arg(entry.name)
                          .arg(entry.size);
            return false;
        }
        if (file.write(buffer, read) != read) {
            *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        run.written->fetch_add(read);
        run.step(read);
    }
    if (!file.flush()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    if (entry.unixMode && !QFile::setPermissions(path, permissionsOf(entry.mode))) {
        *reason = QStringLiteral("cannot set the permissions of %1").arg(path);
        return false;
    }
    return true;
}

QString unpackInto(const QString& zipFile, const QString& toFolder, Run& run)
{
    if (zipFile.isEmpty())
        return QStringLiteral("no archive to unpack");
    QString reason;
    const Archive archive = openArchive(zipFile, &reason);
    if (!archive)
        return reason;
    const QList<Planned> plan = planArchive(archive.get(), run.limits, QFileInfo(zipFile).size(), &reason);
    if (!reason.isEmpty())
        return reason;
    run.totalSteps = std::max<qint64>(1, plan.size());
    for (const Planned& entry : plan)
        run.totalSteps += entry.size;

    const QFileInfo folder(toFolder);
    if (!folder.isDir()) {
        if (!QDir().mkdir(toFolder))
            return QStringLiteral("cannot create the folder %1").arg(toFolder);
        run.created.append(toFolder);
    }

    const QString root = QFileInfo(toFolder).absoluteFilePath();
    QList<const Planned*> folders;
    for (qsizetype index = 0; index < plan.size(); ++index) {
        const Planned& entry = plan.at(index);
        if (index > 0 && !plan.at(index - 1).folder)
            run.pass(ZipShell::GatePoint::EntryWritten);
        if (run.stopped())
            return QStringLiteral("stopped");
        if (entry.folder) {
            if (!makeFolders(root, entry.parts, run, &reason))
                return reason;
            folders.append(&entry);
            run.step(1);
            continue;
        }
        if (!makeFolders(root, entry.parts.mid(0, entry.parts.size() - 1), run, &reason))
            return reason;
        const QString path = root + QLatin1Char('/') + entry.parts.join(QLatin1Char('/'));
        if (!writeEntry(archive.get(), entry, path, run, &reason))
            return reason;
        run.step(1);
    }
    // Folders get their own permissions last, deepest first, so that a read-only folder does not
    // stop its own files from being written. Their owner keeps full access, so that the unpacked
    // package can always be removed again.
    std::sort(folders.begin(), folders.end(),
        [](const Planned* a, const Planned* b) { return a->parts.size() > b->parts.size(); });
    for (const Planned* entry : folders) {
        if (!entry->unixMode)
            continue;
        const QString path = root + QLatin1Char('/') + entry->parts.join(QLatin1Char('/'));
        if (!QFile::setPermissions(path, permissionsOf(entry->mode | S_IRWXU)))
            return QStringLiteral("cannot set the permissions of %1").arg(path);
    }
    return {};
}

// Unpacks whole or not at all: a failure removes what this unpacking wrote.
QString unpackWhole(const QString& zipFile, const QString& toFolder, Run& run)
{
    QString reason;
    try {
        reason = unpackInto(zipFile, toFolder, run);
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    }
    if (!reason.isEmpty())
        run.undo();
    return reason;
}

} // namespace

qint64 ZipShell::Limits::maxBytesFor(qint64 packageBytes) const
{
    // A size that cannot be read gives the floor alone.
    const qint64 package = std::max<qint64>(0, packageBytes);
    const qint64 byRatio = package <= std::numeric_limits<qint64>::max() / std::max<qint64>(1, sizeRatio)
        ? package * sizeRatio
        : std::numeric_limits<qint64>::max();
    return std::min(maxBytes, std::max(byRatio, minBytes));
}

ZipShell::ZipShell(QObject* parent) : QObject(parent) { }

ZipShell::~ZipShell()
{
    // The worker reports to this object: it ends first, and what it wrote goes.
    stopWorker();
}

QString ZipShell::begin(const QString& zipFile, const QString& toFolder)
{
    QString target = toFolder;
    if (target.isEmpty()) {
        if (zipFile.isEmpty())
            throw NuvoException(
                QStringLiteral("No archive to unpack"), QStringLiteral("Nuvo.ZipShell.Decompress"));
        target = QFileInfo(zipFile).absolutePath();
    }
    ResultFolderItem = target;
    ZipFile = zipFile;
    if (ExecuteMode != 0)
        mCurrentOperation = Operation::Decompressing;
    return target;
}

void ZipShell::Decompress(const QString& zipFile, const QString& toFolder)
{
    Close();
    const QString target = begin(zipFile, toFolder);
    running_ = true;
    Run run;
    run.limits = limits_;
    bytesWritten_->store(0);
    run.written = bytesWritten_.get();
    const QString reason = unpackWhole(zipFile, target, run);
    running_ = false;
    finish(reason);
}

void ZipShell::DecompressInBackground(const QString& zipFile, const QString& toFolder)
{
    Close();
    const QString target = begin(zipFile, toFolder);
    running_ = true;
    bytesWritten_->store(0);
    const auto unreported = std::make_shared<QStringList>();
    unreported_ = unreported;
    worker_.start([this, zipFile, target, limits = limits_, written = bytesWritten_, unreported,
                      gate = gate_](const WorkerThread::CancelFlag& cancelled) {
        // After Close nothing arrives.
        const auto post = [this, &cancelled](auto deliver) { WorkerThread::post(this, cancelled, deliver); };
        Run run;
        run.limits = limits;
        run.cancelled = cancelled.get();
        run.written = written.get();
        run.gate = &gate;
        run.progress = [&post](qint64 done, qint64 total) {
            post([done, total](ZipShell* shell) { emit shell->Progressed(done, total); });
        };
        const QString reason = unpackWhole(zipFile, target, run);
        if (reason.isEmpty())
            run.pass(GatePoint::Unpacked);
        if (cancelled->load()) {
            // Stopped, also once the last block was written: the package is not unpacked for
            // anyone, and what it wrote goes.
            removeCreatedLater(run.created);
            return;
        }
        if (reason.isEmpty())
            *unreported = run.created;
        post([reason](ZipShell* shell) {
            shell->unreported_.reset();
            shell->running_ = false;
            shell->finish(reason);
        });
        run.pass(GatePoint::Reported);
    });
}

void ZipShell::stopWorker()
{
    worker_.cancel();
    worker_.join();
    // An unpacking that ended whole just before the stop, whose end will now never be
    // delivered, goes like one stopped part-way.
    if (unreported_)
        removeCreatedLater(*unreported_);
    unreported_.reset();
}

void ZipShell::Close()
{
    if (!running_)
        return;
    stopWorker();
    running_ = false;
    ResultFolderItem.clear();
    ZipFile.clear();
    mCurrentOperation = Operation::Idle;
}

void ZipShell::finish(const QString& reason)
{
    errorText_ = reason;
    if (!errorText_.isEmpty()) {
        emit Error();
        return;
    }
    // A handler of the completion that fails turns the completion into an Error, as a failure
    // of the unpacking itself would.
    try {
        DoCompleted();
    } catch (const std::exception& error) {
        errorText_ = QString::fromUtf8(error.what());
        emit Error();
    } catch (...) {
        errorText_ = QStringLiteral("a handler of the completion failed");
        emit Error();
    }
}

void ZipShell::DoCompleted()
{
    // The operation is still current while its handlers run. It ends after them; a handler that
    // fails leaves it set, like any failure, until the next operation.
    const QString result = ResultFolderItem;
    const QString archive = ZipFile;
    switch (mCurrentOperation) {
    case Operation::Compressing:
        emit CompressCompleted(result);
        break;
    case Operation::Decompressing:
        emit DecompressCompleted(archive, result);
        break;
    case Operation::Idle:
        break;
    }
    ResultFolderItem.clear();
    ZipFile.clear();
    mCurrentOperation = Operation::Idle;
}

void ZipShell::Compress(const QString& source, const QString& destination)
{
    const QFileInfo from(source);
    const QString name = from.fileName() + QStringLiteral(".zip");
    if (destination.isEmpty())
        ResultFolderItem = QDir(from.absolutePath()).filePath(name);
    else if (QFileInfo(destination).isDir())
        ResultFolderItem = QDir(destination).filePath(name);
    else
        ResultFolderItem = destination;
}

QString ZipShell::ContentsOf(const QString& zipFile) const
{
    if (zipFile.isEmpty())
        return {};
    const Archive archive = openArchive(zipFile, nullptr);
    if (!archive || zip_get_num_entries(archive.get(), 0) <= 0)
        return {};
    const char* name = zip_get_name(archive.get(), 0, ZIP_FL_ENC_GUESS);
    if (!name)
        return {};
    QString first = QString::fromUtf8(name);
    if (first.endsWith(QLatin1Char('/')))
        first.chop(1);
    return first;
}

} // namespace Nuvo
