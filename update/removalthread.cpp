#include "removalthread.h"

#include "nuvosupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace Nuvo {

namespace {

// The hidden names' prefix; the rest is 16 hexadecimal digits.
constexpr QLatin1StringView kAsidePrefix(".quorvel-removing-");
constexpr int kAsideDigits = 16;

} // namespace

RemovalThread& RemovalThread::instance()
{
    static RemovalThread removals;
    return removals;
}

RemovalThread::~RemovalThread()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RemovalThread::add(std::function<void()> job)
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

void RemovalThread::finish()
{
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return pending_ == 0; });
}

int RemovalThread::pending()
{
    std::lock_guard guard(lock_);
    return pending_;
}

void RemovalThread::run()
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

void RemovalThread::watchTheApplication()
{
    std::call_once(watching_, [] {
        qAddPostRoutine([] { RemovalThread::instance().finish(); });
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                [] { RemovalThread::instance().finish(); });
        }
    });
}

QString RemovalThread::asideName()
{
    return kAsidePrefix
        + QStringLiteral("%1").arg(
            QRandomGenerator::global()->generate64(), kAsideDigits, 16, QLatin1Char('0'));
}

bool RemovalThread::isAsideName(const QString& name)
{
    if (name.size() != kAsidePrefix.size() + kAsideDigits || !name.startsWith(kAsidePrefix))
        return false;
    for (qsizetype i = kAsidePrefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString RemovalThread::moveAside(const QString& path)
{
    // The name does not grow with the item's: an item whose own name is near the file system's
    // limit moves aside like any other.
    const QDir folder = QFileInfo(path).dir();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString aside = folder.filePath(asideName());
        if (existsOrIsLink(QFileInfo(aside)))
            continue;
        return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0
            ? aside
            : QString();
    }
    return {};
}

void RemovalThread::deleteLater(const QStringList& paths)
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
    {
        std::lock_guard guard(lock_);
        for (const QString& item : std::as_const(items))
            queuedAside_.insert(item);
    }
    add([this, items] {
        for (const QString& item : items) {
            DeleteRecursive(item);
            std::lock_guard guard(lock_);
            queuedAside_.erase(item);
        }
    });
}

void RemovalThread::removeLeftoversIn(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // One listing of the folder itself, filtered by the form of the name: no leftover is entered.
    const QStringList names = QDir(folder).entryList(
        { kAsidePrefix + QLatin1Char('*') }, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    QStringList found;
    {
        std::lock_guard guard(lock_);
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            if (isAsideName(name) && queuedAside_.insert(path).second)
                found.append(path);
        }
    }
    if (found.isEmpty())
        return;
    add([this, found] {
        for (const QString& item : found) {
            DeleteRecursive(item);
            std::lock_guard guard(lock_);
            queuedAside_.erase(item);
        }
    });
}

void DeleteRecursiveLater(const QStringList& paths)
{
    RemovalThread::instance().deleteLater(paths);
}

void RemoveLeftoversIn(const QString& folder)
{
    RemovalThread::instance().removeLeftoversIn(folder);
}

bool isRemovalLeftover(const QString& name)
{
    return RemovalThread::isAsideName(name);
}

void RemoveLater(std::function<void()> job)
{
    if (job)
        RemovalThread::instance().add(std::move(job));
}

void FinishRemovals()
{
    RemovalThread::instance().finish();
}

int PendingRemovals()
{
    return RemovalThread::instance().pending();
}

} // namespace Nuvo
