#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Zip archives made for a test with libzip, entry by entry, including the ones no packer should
// make (names that lead out of the folder, links).
struct ZipEntry {
    QString name; // as stored; a name ending in "/" is a folder
    QByteArray content;
    std::optional<quint32> unixMode; // full st_mode (type and permission bits); none: not recorded
    bool stored = false; // kept uncompressed, so that its bytes can be found in the archive
};

// Writes the archive to path; fails the current test when libzip refuses.
void makeZip(const QString& path, const QList<ZipEntry>& entries);

// The smallest valid archive: an end-of-directory record and nothing else.
void makeEmptyZip(const QString& path);

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& content);
