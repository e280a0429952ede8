#pragma once

#include <QString>

namespace standin {

// Settings of a StandinServer; also reachable as StandinServer::Options.
struct StandinServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0; // 0: an ephemeral port, see StandinServer::port()
    bool tls = true; // false: plain HTTP
    QString certFile, keyFile; // empty: the test fixtures' standin-cert.pem / standin-key.pem
    QString dataDir; // empty: an in-memory store; otherwise DIR/standin.sqlite
    // The "guid" every API request must carry. Empty accepts any guid.
    QString clientToken = QStringLiteral("3b7d0c52-e84a-4f19-a6c0-58e1f7b2d940");
    // A connection that carries no request for this long is closed, as a web server closes its
    // idle kept connections.
    int idleTimeoutSeconds = 5;
};

} // namespace standin
