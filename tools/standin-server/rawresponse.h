#pragma once

#include <QByteArray>
#include <QMultiMap>
#include <QString>

namespace standin {

// What a route registered with StandinServer::registerGet answers.
struct RawResponse {
    int status = 200;
    QString contentType = QStringLiteral("application/octet-stream");
    QByteArray body;
    QMultiMap<QString, QString> headers; // extra response headers
};

} // namespace standin
