#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMultiMap>
#include <QString>

namespace standin {

// One request as the stand-in received it, kept in StandinServer's log for tests to inspect.
struct LoggedRequest {
    QString method;
    QString path; // without the query string
    QString target; // the request target as it arrived: path plus the raw, still percent-encoded query
    QString action; // the "action" member; empty for non-API paths
    QMap<QString, QString>
        memberKinds; // body member -> "string" | "number" | "bool" | "null" | "object" | "array"
    QJsonObject body; // parsed body; empty if there was none or it was not a JSON object
    QMultiMap<QString, QString> headers; // header names lower-cased
    QMultiMap<QString, QString> query; // query-string parameters
    QString connection; // the client's address and port: requests with the same one shared a connection
};

} // namespace standin
