#include "cipherfile.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QProcess>

namespace cipherfile {

Result run(const QString& path, const QString& key, const QString& sql)
{
    Result result;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        result.error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return result;
    }
    if (!key.isEmpty()) {
        const QByteArray bytes = key.toUtf8();
        sqlite3_key(db, bytes.constData(), static_cast<int>(bytes.size()));
    }
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    result.ok = true;
    while (result.ok && next && *next) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &statement, &tail) != SQLITE_OK) {
            result.ok = false;
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        next = tail;
        if (!statement)
            continue; // white space or a comment
        QList<QVariantList> rows;
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    row.append(QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                default:
                    row.append(
                        QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                            sqlite3_column_bytes(statement, column)));
                }
            }
            rows.append(row);
        }
        if (status != SQLITE_DONE) {
            result.ok = false;
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
        } else if (!rows.isEmpty()) {
            result.rows = rows;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

ShellResult shell(const QString& path, const QString& input)
{
    ShellResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sqlcipher"), { path });
    if (!process.waitForStarted(10000)) {
        result.output = process.errorString();
        return result;
    }
    process.write(input.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(30000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace cipherfile
