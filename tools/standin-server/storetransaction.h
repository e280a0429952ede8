/*
 * Ties one SQLite write transaction to a C++ scope: the store stays locked from construction to
 * destruction, so calls from other threads wait until the transaction has ended.
 */
#pragma once

#include "standinstore.h"

#include <QString>

#include <mutex>

namespace standin {

// Holds the store and runs BEGIN IMMEDIATE .. COMMIT; rolls back unless committed.
class StoreTransaction {
public:
    explicit StoreTransaction(StandinStore& store) : store_(store), lock_(store.lock())
    {
        begun_ = store_.exec(QStringLiteral("BEGIN IMMEDIATE"), &error_);
    }
    ~StoreTransaction()
    {
        // A failed COMMIT leaves committed_ false, so it is undone here; the lock, a member, is
        // released only after this body.
        if (begun_ && !committed_) {
            store_.exec(QStringLiteral("ROLLBACK"));
        }
    }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool begun() const { return begun_; }
    // Why BEGIN or COMMIT failed.
    QString error() const { return error_; }
    bool commit()
    {
        committed_ = begun_ && store_.exec(QStringLiteral("COMMIT"), &error_);
        return committed_;
    }

private:
    StandinStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool begun_ = false;
    bool committed_ = false;
    QString error_;
};

} // namespace standin
