#pragma once

#include <QMultiMap>
#include <QString>

namespace standin {

// A GET request handed to a route registered with StandinServer::registerGet.
struct RawRequest {
    QString path; // without the query string
    QMultiMap<QString, QString> query; // decoded query-string parameters
    QMultiMap<QString, QString> headers; // header names lower-cased
};

} // namespace standin
