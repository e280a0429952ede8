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

    // A short plain-text answer, such as an error status with its reason.
    static RawResponse plainText(int status, const char* text)
    {
        RawResponse response;
        response.status = status;
        response.contentType = QStringLiteral("text/plain");
        response.body = QByteArray(text);
        return response;
    }
};

} // namespace standin
