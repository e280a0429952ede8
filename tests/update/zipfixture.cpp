#include "zipfixture.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <zip.h>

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
            memcpy(copy, entry.content.constData(), static_cast<size_t>(entry.content.size()));
            zip_source_t* source
                = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(entry.content.size()), 1);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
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
        const zip_uint32_t attributes = entry.unixMode ? (*entry.unixMode << 16) : 0;
        ASSERT_EQ(zip_file_set_external_attributes(archive, at, 0, system, attributes), 0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void makeEmptyZip(const QString& path)
{
    QByteArray record("PK\x05\x06", 4);
    record.append(18, '\0');
    writeAll(path, record);
}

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
