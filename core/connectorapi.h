#pragma once

#include <QString>

struct sqlite3;

// One database connection: a MySQL server, a server through the SQL plugin, or a local SQLite
// file (encrypted with SQLCipher when a password is given). It opens in its constructor, stays
// open until it is destroyed and is never reopened; `Open` tells whether opening succeeded.
//
// This build carries no MySQL client: the two server modes exist in the interface but never
// open.
class ConnectorAPI {
public:
    enum class ModeSQL : qint64 { MySQL = 0, SQLPlugin = 1, SQLite = 2 };

    // Stores the six arguments, then opens the connection (openConnection).
    ConnectorAPI(ModeSQL mode, const QString& host, qint64 port, const QString& databasename,
        const QString& username, const QString& password);
    ~ConnectorAPI();

    ConnectorAPI(const ConnectorAPI&) = delete;
    ConnectorAPI& operator=(const ConnectorAPI&) = delete;

    // Opens the connection of the current mode; sets Open, ErrorCode and ErrorMessage.
    // Never throws: every failure leaves Open false with the reason in ErrorMessage.
    void openConnection();

    // Open becomes false. In SQLite mode the file itself stays open until the connector is
    // destroyed.
    void Close();

    // The schema version stored in the SQLite file (table versioncontrol, row id 1), creating
    // the table at version 0 when it does not exist yet. Raises NilObjectException when no
    // SQLite connection is open and DatabaseException when the database refuses a statement.
    qint64 VersionControl();

    // The SQLite connection (mode SQLite, after a successful open); null otherwise.
    sqlite3* db_sqlite() const { return db_sqlite_; }

    // The connection text of the SQL plugin mode: host, ",", port, "@", databasename.
    static QString SQLPluginConnectionText(const QString& host, qint64 port, const QString& databasename);

    // The SQLite file of this connector (empty in the server modes or before opening).
    const QString& filePath() const { return filePath_; }

    qint64 ErrorCode = 0;
    QString ErrorMessage;
    bool Open = false;
    ModeSQL Mode = ModeSQL::MySQL;

    QString host;
    qint64 port = 0;
    QString databasename;
    QString username;
    QString password;

private:
    void openSQLite();
    void failSQLite(qint64 code, const QString& message);

    sqlite3* db_sqlite_ = nullptr;
    QString filePath_;
};
