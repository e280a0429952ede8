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

// An entry written byte by byte by makeRawZip, so that its headers may say what its data is not.
struct RawZipEntry {
    QByteArray name; // a name ending in "/" is a folder
    QByteArray data; // as stored in the archive
    bool deflated = false;
    quint32 crc = 0;
    quint32 declaredSize = 0; // the uncompressed size both headers give
};

// Writes the archive as given, with Unix permissions, and with the large-archive end records
// when it holds more entries than the classic ones can count. Sizes stay below 4 GiB.
void makeRawZip(const QString& path, const QList<RawZipEntry>& entries);

// A small stored file, as makeRawZip writes it.
RawZipEntry storedEntry(const QByteArray& name, const QByteArray& content);

// An entry of realSize zero bytes, deflated, whose headers declare declaredSize (-1: the real
// size). Built from one compressed block repeated, so that a gigabyte of zeros takes about a
// megabyte and a moment to make.
RawZipEntry zeroFilledEntry(const QByteArray& name, qint64 realSize, qint64 declaredSize = -1);
