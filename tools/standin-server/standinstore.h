#pragma once

#include "storeresult.h"

#include <QString>
#include <QVariantList>

#include <mutex>

struct sqlite3;

namespace standin {

// The stand-in's own data: an unencrypted SQLite database in DIR/standin.sqlite (opened through
// SQLCipher's library without a key) or in memory. Every call is serialized by one mutex because
// operations run on the HTTP server's worker threads.
class StandinStore {
public:
    // Opens or creates the database; an empty dataDir means ":memory:". A missing dataDir is
    // created with mode 0700. Check isOpen() / openError() afterwards.
    explicit StandinStore(const QString& dataDir = {});
    ~StandinStore();
    StandinStore(const StandinStore&) = delete;
    StandinStore& operator=(const StandinStore&) = delete;

    bool isOpen() const;
    QString openError() const;
    QString path() const; // the database file, or ":memory:"

    // Runs one or more statements that take no values (schema, pragmas).
    bool exec(const QString& sql, QString* error = nullptr);

    // Runs exactly one statement. Values are bound to its parameters (?1, ?2, ... or ?) in order,
    // never pasted into the text: null QVariant -> NULL, bool/integers -> INTEGER, double -> REAL,
    // QByteArray -> BLOB, anything else -> TEXT (UTF-8).
    StoreResult run(const QString& sql, const QVariantList& params = {});

    // Holds the store for several calls in a row, e.g. BEGIN ... COMMIT in one operation.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock();

private:
    mutable std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    QString path_;
    QString openError_;
};

} // namespace standin
