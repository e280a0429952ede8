/*
 * Builds zip archives for tests in two ways, and reads and writes whole files. makeZip packs
 * through libzip, while makeRawZip writes the records byte by byte, so that an entry can declare a
 * false size and the entry count can pass the 16-bit limit. Raw entries come from storedEntry or
 * zeroFilledEntry, whose checksum and declared size are written out unchecked. A failed assertion
 * in a helper ends that helper, not the calling test.
 */
#include "zipfixture.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

void makeZip(const QString& path, const QList<ZipEntry>& entries)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << "zip_open: " << code;
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the bytes when the archive is closed: it gets its own copy here.
            void* copy = malloc(static_cast<size_t>(entry.content.size()) + 1);
            // The extra byte requested above keeps malloc from being asked for zero bytes when the
            // content is empty, as it may then return null.
            memcpy(copy, entry.content.constData(), static_cast<size_t>(entry.content.size()));
            // The final 1 hands the buffer to libzip, which releases it with free(); it must
            // therefore come from malloc.
            zip_source_t* source
                = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(entry.content.size()), 1);
            ASSERT_NE(source, nullptr);
            // A second file of the same name replaces the first instead of failing.
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // libzip takes over the source only on success; after a failure it is still ours to
            // free.
            if (index < 0)
                zip_source_free(source);
        }
        ASSERT_GE(index, 0) << zip_strerror(archive);
        const auto at = static_cast<zip_uint64_t>(index);
        if (entry.stored) {
            ASSERT_EQ(zip_set_file_compression(archive, at, ZIP_CM_STORE, 0), 0);
        }
        // Without recorded Unix permissions the entry looks as if packed on another system.
        const zip_uint8_t system = entry.unixMode ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS;
        // Unix modes sit in the upper 16 bits: 0100755 is 0x81ED and becomes 0x81ED0000.
        const zip_uint32_t attributes = entry.unixMode ? (*entry.unixMode << 16) : 0;
        ASSERT_EQ(zip_file_set_external_attributes(archive, at, 0, system, attributes), 0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void makeEmptyZip(const QString& path)
{
    // An empty archive is just the end record: 4 signature bytes and 18 zero bytes for its counts,
    // sizes and offset.
    QByteArray record("PK\x05\x06", 4);
    record.append(18, '\0');
    writeAll(path, record);
}

// A missing file and an empty one give the same result.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

namespace {

// Low byte first, as zip requires, whatever the host's byte order: 0x1234 is written as 34 12.
void put16(QByteArray& out, quint32 value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(QByteArray& out, quint64 value)
{
    put32(out, static_cast<quint32>(value & 0xffffffffu));
    put32(out, static_cast<quint32>(value >> 32));
}

// Raw deflate of `size` zero bytes as blocks that stand alone (no reference to what came before)
// and end on a byte; `last` closes the stream.
QByteArray deflatedZeros(qint64 size, bool last)
{
    z_stream stream {};
    // Negative window bits give raw deflate without the zlib header, the form zip entries hold.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const QByteArray zeros(size, '\0');
    // deflateBound() does not cover the marker that a full flush adds, hence the 64 spare bytes.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(size))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte and forgets earlier input, so the output can be repeated and
    // joined.
    EXPECT_EQ(deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

RawZipEntry storedEntry(const QByteArray& name, const QByteArray& content)
{
    RawZipEntry entry;
    entry.name = name;
    entry.data = content;
    entry.crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(content.constData()), static_cast<uInt>(content.size())));
    entry.declaredSize = static_cast<quint32>(content.size());
    return entry;
}

// Compresses one block of 1 MiB and repeats it, so the zeros are never held in full. A negative
// declaredSize means the real size.
RawZipEntry zeroFilledEntry(const QByteArray& name, qint64 realSize, qint64 declaredSize)
{
    constexpr qint64 block = 1 << 20;
    const QByteArray blockData = deflatedZeros(block, false);
    const QByteArray zeros(block, '\0');
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), block);
    RawZipEntry entry;
    entry.name = name;
    entry.deflated = true;
    uLong crc = crc32(0, nullptr, 0);
    const qint64 blocks = realSize / block;
    entry.data.reserve(static_cast<qsizetype>(blocks * blockData.size() + 1024));
    for (qint64 i = 0; i < blocks; ++i) {
        entry.data += blockData;
        // Derives the checksum of the joined data from both parts' checksums, without reading the
        // zeros again.
        crc = crc32_combine(crc, blockCrc, block);
    }
    // For 2.5 MiB there are two blocks and a rest of 524288 bytes.
    const qint64 rest = realSize % block;
    if (rest > 0) {
        entry.data += deflatedZeros(rest, false);
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), rest), rest);
    }
    // None of the pieces above closes the stream; without this final block a reader would find it
    // cut short.
    entry.data += deflatedZeros(0, true);
    entry.crc = static_cast<quint32>(crc);
    entry.declaredSize = static_cast<quint32>(declaredSize < 0 ? realSize : declaredSize);
    return entry;
}

void makeRawZip(const QString& path, const QList<RawZipEntry>& entries)
{
    constexpr quint32 dosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01
    QByteArray archive;
    QByteArray directory;
    for (const RawZipEntry& entry : entries) {
        const bool folder = entry.name.endsWith('/');
        // Taken before the local header is appended, since the directory must point to its start.
        const quint32 offset = static_cast<quint32>(archive.size());
        const quint16 method = entry.deflated ? 8 : 0;
        // What the entry's local header and its directory record both say, in the same order:
        // version needed, flags, method, time, date, CRC, sizes and the name's length.
        const auto describe = [&](QByteArray& out) {
            put16(out, 20);
            put16(out, 0);
            put16(out, method);
            put16(out, 0);
            put16(out, dosDate);
            put32(out, entry.crc);
            put32(out, static_cast<quint32>(entry.data.size()));
            // The size before compression as claimed, which may differ from the real one; the
            // compressed size above is the true length.
            put32(out, entry.declaredSize);
            put16(out, static_cast<quint32>(entry.name.size()));
        };
        archive += QByteArray("PK\x03\x04", 4);
        describe(archive);
        put16(archive, 0);
        archive += entry.name;
        archive += entry.data;

        directory += QByteArray("PK\x01\x02", 4);
        put16(directory, (3 << 8) | 20); // made on Unix
        describe(directory);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, (folder ? 0040755u : 0100644u) << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    const quint64 directoryOffset = static_cast<quint64>(archive.size());
    archive += directory;
    // 65535 is itself the mark for "see the Zip64 record", so 65534 entries are the most the plain
    // end record can count.
    const bool large = entries.size() >= 0xffff;
    if (large) {
        const quint64 recordOffset = static_cast<quint64>(archive.size());
        archive += QByteArray("PK\x06\x06", 4);
        // The bytes that follow this field: 4 for versions, 8 for disks and 32 for counts, size
        // and offset.
        put64(archive, 44);
        put16(archive, (3 << 8) | 45);
        put16(archive, 45);
        put32(archive, 0);
        put32(archive, 0);
        put64(archive, static_cast<quint64>(entries.size()));
        put64(archive, static_cast<quint64>(entries.size()));
        put64(archive, static_cast<quint64>(directory.size()));
        put64(archive, directoryOffset);
        archive += QByteArray("PK\x06\x07", 4);
        put32(archive, 0);
        // Leads a reader from the locator back to the Zip64 record.
        put64(archive, recordOffset);
        put32(archive, 1);
    }
    archive += QByteArray("PK\x05\x06", 4);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, large ? 0xffff : static_cast<quint32>(entries.size()));
    put16(archive, large ? 0xffff : static_cast<quint32>(entries.size()));
    put32(archive, static_cast<quint32>(directory.size()));
    put32(archive, static_cast<quint32>(directoryOffset));
    put16(archive, 0);
    writeAll(path, archive);
}
