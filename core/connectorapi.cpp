#include "connectorapi.h"

#include "apppaths.h"
#include "runtimeexception.h"

#define SQLITE_HAS_CODEC
#include <sqlite3.h>

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const readVersionSql = "SELECT version FROM versioncontrol WHERE id = 1;";
const char* const createVersionTableSql
    = "CREATE TABLE versioncontrol (id INTEGER NOT NULL PRIMARY KEY, version INTEGER NOT NULL);";
const char* const insertVersionRowSql = "INSERT INTO versioncontrol (id, version) VALUES (1, 0);";

QString lastError(sqlite3* db, int rc)
{
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Runs one statement that gives no rows; raises DatabaseException when it fails.
void execOrThrow(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : lastError(db, rc);
        sqlite3_free(error);
        throw DatabaseException(rc & 0xff, message);
    }
}

// Reads the version row. Gives SQLITE_OK with found telling whether the row exists, or the
// failing result code with the connection's message in message.
int readVersion(sqlite3* db, qint64& version, bool& found, QString& message)
{
    found = false;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, readVersionSql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int64(statement, 0);
            found = true;
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK)
        message = lastError(db, rc);
    sqlite3_finalize(statement);
    return rc & 0xff;
}

} // namespace

ConnectorAPI::ConnectorAPI(ModeSQL mode, const QString& host, qint64 port, const QString& databasename,
    const QString& username, const QString& password)
    : Mode(mode), host(host), port(port), databasename(databasename), username(username), password(password)
{
    openConnection();
}

ConnectorAPI::~ConnectorAPI()
{
    Close();
    if (db_sqlite_) {
        sqlite3_close_v2(db_sqlite_);
        db_sqlite_ = nullptr;
    }
}

QString ConnectorAPI::SQLPluginConnectionText(const QString& host, qint64 port, const QString& databasename)
{
    return host + QLatin1Char(',') + QString::number(port) + QLatin1Char('@') + databasename;
}

void ConnectorAPI::openConnection()
{
    ErrorCode = 0;
    ErrorMessage.clear();
    Open = false;

    // No MySQL client is linked into this build: the server modes fail without an error
    // number of their own (ErrorCode stays 0, as for every failure of the SQL plugin).
    switch (Mode) {
    case ModeSQL::SQLPlugin:
    case ModeSQL::MySQL:
        ErrorMessage = QStringLiteral("MySQL connections are not available in this build");
        break;
    case ModeSQL::SQLite:
        openSQLite();
        break;
    }
}

void ConnectorAPI::failSQLite(qint64 code, const QString& message)
{
    ErrorCode = code;
    ErrorMessage = message;
    Open = false;
}

void ConnectorAPI::openSQLite()
{
    if (db_sqlite_) {
        sqlite3_close_v2(db_sqlite_);
        db_sqlite_ = nullptr;
    }
    if (host.isEmpty())
        host = QStringLiteral("MARLOX");

    const QString base = AppPaths::applicationData();
    if (base.isEmpty()) {
        failSQLite(SQLITE_CANTOPEN, QStringLiteral("No application-data folder is available"));
        return;
    }
    const QString folder = base + QLatin1Char('/') + host;
    if (!AppPaths::ensurePrivateFolder(folder)) {
        failSQLite(SQLITE_CANTOPEN, QStringLiteral("Cannot create the folder %1").arg(folder));
        return;
    }
    filePath_ = folder + QLatin1Char('/') + databasename + QStringLiteral(".sql");
    const QByteArray nativePath = QFile::encodeName(filePath_);

    // A new file is created owner-only from the start, so that it is never readable by others,
    // not even before the key is set.
    bool created = false;
    const int fd = ::open(nativePath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        created = true;
    } else if (errno != EEXIST) {
        const int error = errno;
        failSQLite(SQLITE_CANTOPEN,
            QStringLiteral("Cannot create the file %1: %2")
                .arg(filePath_, QString::fromLocal8Bit(std::strerror(error))));
        return;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* check = nullptr;
    auto fail = [&](int rc) {
        // The message belongs to the connection: read it before anything is released.
        failSQLite(rc & 0xff, lastError(db, rc));
        sqlite3_finalize(check);
        sqlite3_close_v2(db);
        if (created)
            QFile::remove(filePath_);
    };

    int rc = sqlite3_open_v2(nativePath.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
        return;
    }
    if (!password.isEmpty()) {
        const QByteArray key = password.toUtf8();
        rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) {
            fail(rc);
            return;
        }
    }
    if (created) {
        // Writes the database header, encrypted with the key when there is one, so the new file
        // is a real (and unreadable without the key) database at once.
        rc = sqlite3_exec(db, "PRAGMA user_version = 0;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc);
            return;
        }
    }

    // The key is only checked when the file is first read: a wrong key, or a file that is not
    // a database, shows here.
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master;", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        fail(rc);
        return;
    }
    sqlite3_finalize(check);

    db_sqlite_ = db;
    Open = true;
}

void ConnectorAPI::Close()
{
    // The SQLite file stays open until the connector goes; the server modes hold nothing here.
    Open = false;
}

qint64 ConnectorAPI::VersionControl()
{
    if (!db_sqlite_)
        throw NilObjectException(QStringLiteral("The SQLite database is not open"));

    qint64 version = 0;
    bool found = false;
    QString message;
    int rc = readVersion(db_sqlite_, version, found, message);
    if (rc != SQLITE_OK) {
        // Only a missing table is the expected first-start case; anything else (a locked or
        // damaged file) is reported rather than papered over with a new table.
        if (!message.startsWith(QLatin1String("no such table")))
            throw DatabaseException(rc, message);
        execOrThrow(db_sqlite_, createVersionTableSql);
        execOrThrow(db_sqlite_, insertVersionRowSql);
        rc = readVersion(db_sqlite_, version, found, message);
        if (rc != SQLITE_OK)
            throw DatabaseException(rc, message);
    }
    if (!found) {
        // The table exists without its row (the program always writes both together, so the
        // file was changed by hand): the row is restored at version 0, as for a new table, so
        // that the schema upgrade runs from the start and later version updates have a row.
        execOrThrow(db_sqlite_, insertVersionRowSql);
        return 0;
    }
    return version;
}
