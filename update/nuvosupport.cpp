#include "nuvosupport.h"

#include "information.h"
#include "removalthread.h"
#include "runtimeexception.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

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

} // namespace

bool existsOrIsLink(const QFileInfo& info)
{
    return info.exists() || info.isSymLink();
}

QString unpackFolderName(const QString& appName)
{
    return appName + QStringLiteral("- decompressed");
}

bool isUnpackFolderName(const QString& name)
{
    return name.endsWith(QLatin1String("- decompressed"));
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

void DeleteDSStoreRecursive(const QString& folder, const std::atomic<bool>* cancelled)
{
    if (folder.isEmpty() || !isRealFolder(QFileInfo(folder)))
        return;
    QStringList folders { folder };
    QStringList found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (cancelled && cancelled->load())
            return;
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
            // What the removal thread was deleting when a run ended is on its way out, not part of
            // the tree: a leftover of 50,000 files is not walked, nor does a read-only one count.
            if (isRemovalLeftover(entry.fileName()))
                continue;
            if (!isWritableItem(entry.filePath()))
                return false;
            // An earlier attempt's unpacking folder (a run killed while it unpacked, an installer
            // never run) leaves its place whole at the next attempt, before anything is unpacked:
            // what it holds is never the program's, and 50,000 entries of it held every start.
            if (i == 0 && isUnpackFolderName(entry.fileName()))
                continue;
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
