#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace standin {

// The outcome of one statement run through StandinStore::run.
struct StoreResult {
    bool ok = false;
    QString error; // SQLite's message when !ok
    QStringList columns; // result columns in statement order
    QList<QVariantMap> rows; // column name -> qint64, double, QString, QByteArray or null QVariant
    qint64 changes = 0; // rows changed by an INSERT, UPDATE or DELETE
    qint64 lastInsertId = 0; // rowid of the last INSERT on this connection
};

} // namespace standin
