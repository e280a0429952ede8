#include "nuvosupport.h"

#include "information.h"
#include "runtimeexception.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace Nuvo {

namespace {

// Every entry of a folder, hidden ones included, in the folder's own order; never "." or "..".
QFileInfoList entriesOf(const QString& folder)
{
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A folder that the walks enter: a real folder, never a link to one.
bool isRealFolder(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink();
}

bool existsOrIsLink(const QFileInfo& info)
{
    return info.exists() || info.isSymLink();
}

// One thread, started at the first removal, that deletes what the updater no longer needs, in the
// order it was handed over. Handing over never waits; the application's quit and its end (and,
// without an application, the program's exit) wait for whatever is still queued.
class Removals {
public:
    static Removals& instance()
    {
        static Removals removals;
        return removals;
    }

    void add(std::function<void()> job)
    {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(job));
            ++pending_;
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        changed_.notify_all();
        watchTheApplication();
    }

    void finish()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return pending_ == 0; });
    }

    int pending()
    {
        std::lock_guard guard(lock_);
        return pending_;
    }

    ~Removals()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    Removals() = default;

    void run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Everything queued is done before the thread ends.
            if (queue_.empty())
                return;
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            try {
                job();
            } catch (...) {
                // What cannot be deleted stays, silently, as with DeleteRecursive.
            }
            guard.lock();
            --pending_;
            changed_.notify_all();
        }
    }

    // The application's quit and end wait for what is queued: the quit's windows have closed by
    // then, so nothing that the user sees is held. Set up once, from the first removal on.
    void watchTheApplication()
    {
        std::call_once(watching_, [] {
            qAddPostRoutine([] { Removals::instance().finish(); });
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                    [] { Removals::instance().finish(); });
            }
        });
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int pending_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    std::once_flag watching_;
};

} // namespace

namespace {

// Renames the item to a hidden name of its own in the same folder, so that its place is free at
// once (a new attempt may unpack there while the old tree is still being deleted); the new path,
// or an empty one when it cannot be moved.
QString moveAside(const QString& path)
{
    const QFileInfo item(path);
    const QDir folder = item.dir();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString aside
            = folder.filePath(QStringLiteral(".%1.removing-%2")
                                  .arg(item.fileName())
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        if (existsOrIsLink(QFileInfo(aside)))
            continue;
        return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0
            ? aside
            : QString();
    }
    return {};
}

} // namespace

void DeleteRecursiveLater(const QStringList& paths)
{
    // Only what was moved out of its place is deleted later: a path deleted later must not meet
    // whatever takes the place meanwhile. What is not there needs nothing; what is there and
    // cannot be moved (a case of its own, as renaming within a folder is what deleting needs
    // anyway) is deleted at once; what DeleteRecursive would leave stays where it is.
    QStringList items;
    for (const QString& path : paths) {
        const QFileInfo item(path);
        if (path.isEmpty() || !existsOrIsLink(item) || !isWritableItem(path))
            continue;
        const QString aside = moveAside(path);
        if (aside.isEmpty())
            DeleteRecursive(path);
        else
            items.append(aside);
    }
    if (items.isEmpty())
        return;
    Removals::instance().add([items] {
        for (const QString& item : items)
            DeleteRecursive(item);
    });
}

void RemoveLater(std::function<void()> job)
{
    if (job)
        Removals::instance().add(std::move(job));
}

void FinishRemovals()
{
    Removals::instance().finish();
}

int PendingRemovals()
{
    return Removals::instance().pending();
}

bool isWritableItem(const QString& path)
{
    const QFileInfo info(path);
    // A link is removed or replaced through its folder, whatever it points at.
    if (info.isSymLink())
        return true;
    // The owner's write bit stands for the read-only attribute of other systems: access()
    // alone would call everything writable for the administrator.
    return info.isWritable() && info.permission(QFileDevice::WriteOwner);
}

void DeleteRecursive(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo item(path);
    if (!existsOrIsLink(item) || !isWritableItem(path))
        return;
    if (!isRealFolder(item)) {
        QFile::remove(path);
        return;
    }
    QList<QString> folders;
    QList<QString> others;
    for (const QFileInfo& entry : entriesOf(path)) {
        if (isRealFolder(entry))
            folders.append(entry.filePath());
        else
            others.append(entry.filePath());
    }
    for (const QString& folder : folders)
        DeleteRecursive(folder);
    for (const QString& other : others) {
        if (isWritableItem(other))
            QFile::remove(other);
    }
    QDir().rmdir(path);
}

void DeleteDSStoreRecursive(const QString& folder)
{
    if (folder.isEmpty() || !isRealFolder(QFileInfo(folder)))
        return;
    QStringList folders { folder };
    QStringList found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QFileInfo& entry : entriesOf(folders.at(i))) {
            if (isRealFolder(entry))
                folders.append(entry.filePath());
            else if (entry.fileName().compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
                found.append(entry.filePath());
        }
    }
    for (const QString& file : found)
        QFile::remove(file);
}

bool IsWriteableRecursive(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo item(path);
    if (!isRealFolder(item) || !isWritableItem(path))
        return existsOrIsLink(item) && isWritableItem(path);
    QStringList folders { path };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QFileInfo& entry : entriesOf(folders.at(i))) {
            if (!isWritableItem(entry.filePath()))
                return false;
            if (isRealFolder(entry))
                folders.append(entry.filePath());
        }
    }
    return true;
}

QString GetTemporaryFolder()
{
    // mkdtemp makes the name and the folder in one step, so no other process can slip its own
    // folder or link in under the name between the two.
    QByteArray name = QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("nuvo-XXXXXX")));
    if (!mkdtemp(name.data()))
        throw IOException(QStringLiteral("Cannot create a temporary folder in %1").arg(QDir::tempPath()));
    return QFile::decodeName(name);
}

QString TrueExecutableFile()
{
    return QCoreApplication::applicationFilePath();
}

QString HashOfFile(const QString& path, const std::atomic<bool>* cancelled)
{
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash digest(QCryptographicHash::Md5);
    constexpr qint64 blockSize = 1000000;
    while (!file.atEnd()) {
        if (cancelled && cancelled->load())
            return QString();
        const QByteArray block = file.read(blockSize);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            return QString();
        if (block.isEmpty())
            break;
        digest.addData(block);
    }
    if (file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(digest.result().toHex());
}

bool hashMatches(const QString& expected, const QString& computed)
{
    const QString wanted = expected.trimmed();
    if (wanted.isEmpty() || computed.isEmpty())
        return false;
    return wanted.compare(computed, Qt::CaseInsensitive) == 0;
}

QString StripURLCredentials(const QString& url)
{
    static const QRegularExpression credentials(QStringLiteral("(://|^)(\\w+:\\w*)@"));
    const QRegularExpressionMatch match = credentials.match(url);
    if (!match.hasMatch())
        return url;
    QString stripped = url;
    stripped.replace(match.capturedStart(0), match.capturedLength(0), match.captured(1));
    return stripped;
}

void JSONToProperties(const QJsonObject& data, Information& target)
{
    for (const Information::Property& property : target.propertyList()) {
        // Only the record's public fields come from the feed: its private state (fetched
        // notes, flags set by the program) is not the feed's to set.
        if (!property.canWrite || !property.isPublic || property.isShared)
            continue;
        const auto member = data.constFind(property.name);
        if (member == data.constEnd() || member->isObject() || member->isArray())
            continue;
        property.set(target, member->toVariant());
    }
}

} // namespace Nuvo
