#pragma once

#include <QByteArray>
#include <QString>

#include "httpclient.h"

// The small HTTP GET client that the live-data fetches use (JSON documents, pictures, webcam
// snapshots, the forecast and its icons). A new object serves one request; a failed request
// shows itself as empty text or as LastMethodSuccess false, never as an exception. Redirects are
// followed (to http and https only, without the credentials when the host changes).
class HttpFetch {
public:
    // A header sent with the GETs that follow.
    void SetRequestHeader(const QString& name, const QString& value);

    // Basic authentication is used when BasicAuth is set and Login is not empty; a password
    // alone sends no credentials.
    bool BasicAuth = false;
    QString Login;
    QString Password;
    // Whole seconds to wait for the connection; 0 leaves only the overall transfer limit.
    int ConnectTimeout = 0;

    // One GET; the answer body as text (decoded by its charset, UTF-8 by default), or empty
    // text when the request failed.
    QString QuickGetStr(const QString& url);
    // One GET; the answer body as bytes (empty when the request failed).
    QByteArray QuickGet(const QString& url);
    // True when the last request got a 2xx answer.
    bool LastMethodSuccess = false;
    // Why the last request failed (empty after a success), for diagnostics.
    QString LastErrorText;
    // The HTTP status of the last answer; 0 when no answer arrived.
    int LastStatus = 0;

private:
    HttpResponse fetch(const QString& url);

    HttpHeaders headers_;
};
