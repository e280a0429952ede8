/*
 * Keeps one SQLite connection for the server's data, in a file or in memory, and runs SQL on it
 * with values carried to and from QVariant. The constructor opens the database; if that fails, the
 * handle stays null, the reason is kept, and exec() and run() then refuse with an error. One
 * recursive mutex guards the connection, so handlers on several threads take turns, and a thread
 * that holds lock() can still run statements of its own.
 */
#include "standinstore.h"

#define SQLITE_HAS_CODEC
#include <sqlite3.h>

#include <QByteArray>
#include <QMetaType>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace standin {

namespace {

// Creates every missing component of `dir` with mode 0700.
bool makeDirectory(const QString& dir, QString* error)
{
    const QByteArray path = dir.toLocal8Bit();
    // Cuts the path before each later slash and at its end: "/a/b" gives "/a" at i = 2 and "/a/b"
    // at i = 4. Starting at 1 keeps a leading slash from giving an empty prefix.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != '/') {
            continue;
        }
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot create directory %1: %2")
                         .arg(QString::fromLocal8Bit(prefix), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the final path is
    // checked to be a directory.
    struct stat info { };
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a directory").arg(dir);
        return false;
    }
    return true;
}

// Chooses the SQLite storage class by the variant's type. Booleans become integers and so read
// back as 0 or 1; types without a case of their own are stored as their text.
bool bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local array is
        // gone before the statement is stepped.
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                   SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                   SQLITE_TRANSIENT, SQLITE_UTF8)
            == SQLITE_OK;
    }
    }
}

QVariant columnValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
            sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    default:
        return QVariant();
    }
}

} // namespace

StandinStore::StandinStore(const QString& dataDir)
{
    if (dataDir.isEmpty()) {
        path_ = QStringLiteral(":memory:");
    } else {
        if (!makeDirectory(dataDir, &openError_)) {
            return;
        }
        path_ = dataDir + QStringLiteral("/standin.sqlite");
    }
    const int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        openError_
            = QStringLiteral("cannot open %1: %2")
                  .arg(path_,
                      db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc)));
        // SQLite usually hands back a handle even when opening fails, so it must be closed;
        // closing null does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    QString error;
    // SQLite applies this setting per connection, so it has to be repeated at each opening.
    if (!exec(QStringLiteral("PRAGMA foreign_keys = ON;"), &error)) {
        openError_ = error;
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

StandinStore::~StandinStore()
{
    if (db_) {
        sqlite3_close(db_);
    }
}

bool StandinStore::isOpen() const
{
    std::lock_guard guard(mutex_);
    return db_ != nullptr;
}

QString StandinStore::openError() const
{
    std::lock_guard guard(mutex_);
    return openError_;
}

QString StandinStore::path() const
{
    std::lock_guard guard(mutex_);
    return path_;
}

// Runs any number of statements in one text, without parameters, and discards any rows.
bool StandinStore::exec(const QString& sql, QString* error)
{
    std::lock_guard guard(mutex_);
    if (!db_) {
        if (error) {
            *error = QStringLiteral("the store is not open");
        }
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) {
        *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

StoreResult StandinStore::run(const QString& sql, const QVariantList& params)
{
    std::lock_guard guard(mutex_);
    StoreResult result;
    if (!db_) {
        result.error = QStringLiteral("the store is not open");
        return result;
    }

    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &stmt, &tail) != SQLITE_OK) {
        result.error = QString::fromUtf8(sqlite3_errmsg(db_));
        return result;
    }
    // A statement owner that finalizes on every return path.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(stmt, sqlite3_finalize);
    // Blank text or a lone comment prepares without error but yields no statement.
    if (!stmt) {
        result.error = QStringLiteral("no statement to run");
        return result;
    }
    // "SELECT 1; " leaves only a space and passes; "SELECT 1; SELECT 2" is refused, since the
    // second statement would otherwise be silently skipped.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        result.error = QStringLiteral("run() takes exactly one statement");
        return result;
    }
    // SQLite treats unbound parameters as NULL, so a short list would go unnoticed without this
    // check.
    if (sqlite3_bind_parameter_count(stmt) != params.size()) {
        result.error = QStringLiteral("the statement has %1 parameters but %2 values were given")
                           .arg(sqlite3_bind_parameter_count(stmt))
                           .arg(params.size());
        return result;
    }
    for (int i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, the list from 0.
        if (!bindValue(stmt, i + 1, params.at(i))) {
            result.error = QString::fromUtf8(sqlite3_errmsg(db_));
            return result;
        }
    }

    const int columnCount = sqlite3_column_count(stmt);
    for (int c = 0; c < columnCount; ++c) {
        result.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            result.error = QString::fromUtf8(sqlite3_errmsg(db_));
            return result;
        }
        QVariantMap row;
        for (int c = 0; c < columnCount; ++c) {
            // Rows are keyed by column name: of two columns with the same name the later one wins,
            // so joins need aliases.
            row.insert(result.columns.at(c), columnValue(stmt, c));
        }
        result.rows.append(row);
    }
    // sqlite3_changes() keeps the count of an earlier write, which a read-only statement must not
    // report as its own.
    result.changes = sqlite3_stmt_readonly(stmt) ? 0 : sqlite3_changes(db_);
    // Belongs to the connection, not the statement: after a SELECT it still names an earlier
    // insert's row.
    result.lastInsertId = sqlite3_last_insert_rowid(db_);
    result.ok = true;
    return result;
}

// Lets a caller keep several statements together, such as a transaction; other threads wait until
// the returned lock is released.
std::unique_lock<std::recursive_mutex> StandinStore::lock()
{
    return std::unique_lock<std::recursive_mutex>(mutex_);
}

} // namespace standin
