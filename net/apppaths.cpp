/*
 * Finds the program's data folder under the user's generic data location and sets owner-only
 * permissions on files and newly made folders.
 */
#include "apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString AppPaths::applicationData()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::appDataFolder()
{
    return applicationData() + QStringLiteral("/Quorvel");
}

bool AppPaths::ensurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A folder that is already there is accepted with the permissions it has; a file of that name
    // fails.
    if (info.exists())
        return info.isDir();
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool AppPaths::makeFilePrivate(const QString& path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}
