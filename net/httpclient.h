#pragma once

#include "overridable.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QString url;
    HttpHeaders headers;
    QByteArray body; // sent when not empty, or always for POST and PUT
    int connectTimeoutMs = 0; // 0: the transfer limit alone bounds the connection
    int totalTimeoutMs = 0; // 0: HttpClient::transferLimit
    // Basic credentials are sent only when a user name is given; a password alone sends none.
    QString user;
    QString password;
    // Off by default: a redirect is then the answer itself (its status and Location header). Only
    // fetches of pictures and documents, which may have moved, opt in; the server API never does,
    // since a redirect would carry its request, passwords included, to the host the answer names.
    bool followRedirects = false;
    // When set, the answer body is written to this file instead of being kept in memory.
    QString outputFile;
    // Largest body kept in memory; a longer answer fails the request.
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
};

enum class HttpFailure {
    None, // an HTTP answer arrived (any status)
    BadUrl, // not an absolute http or https URL
    Connect, // host not found, connection refused
    Tls, // certificate or handshake failure
    Timeout,
    TooLarge,
    Cancelled,
    File, // the output file could not be written
    Other,
};

struct HttpResponse {
    int status = 0; // 0 when no HTTP answer arrived
    QByteArray body;
    HttpHeaders headers; // headers of the final answer, names as sent
    QString finalUrl;
    HttpFailure failure = HttpFailure::None;
    QString error; // transport failure text; empty when an HTTP answer arrived

    bool answered() const { return failure == HttpFailure::None; }
    QByteArray header(const QByteArray& name) const;
};

// One blocking HTTP(S) request on libcurl. Certificate and host-name checks are always on;
// QUORVEL_CA_FILE adds a CA file for tests. Redirects are followed only when the request asks;
// then only to http and https, and credentials never follow one to another host.
//
// Consecutive requests from one thread to one server (scheme, host and port) reuse its
// connection; nothing else of a request (credentials, body, file, redirect choice) reaches the
// next. A connection the server closed is replaced before the request goes out, and a request
// with a body that is not idempotent (a POST) is never sent twice: when its connection closes
// before any answer, it fails instead.
class HttpClient {
public:
    // The bound of a request that sets no total time-out: 30 seconds, which tests shorten to see
    // the bound at work without waiting it out.
    static inline Overridable<int> transferLimit { 30000 };

    // Whether a transfer asks libcurl to leave its name lookup behind when it stops
    // (CURLOPT_QUICK_EXIT, which libcurl before 7.87 refuses). Tests turn it off to see the
    // program with a libcurl that refuses it.
    static inline Overridable<bool> askQuickExit { true };

    // Called from the transfer's thread with bytes received so far and the expected total (0 when unknown).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // A transfer looks at `cancel` (or its thread's fetch scope's) at least every 25 ms while it
    // waits for the server, and at once when woken (wakeTransfers); a cancelled request fails as
    // Cancelled.
    static HttpResponse send(
        const HttpRequest& request, const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);

    // Ends the waits of the transfers that look at this cancel flag, so that a cancel just set is
    // seen at once rather than at their next look. Any thread may call it; it never blocks.
    static void wakeTransfers(const std::atomic<bool>* cancel);

    // Does ahead of time what the first request would otherwise wait for: loads libcurl and reads
    // the trust of the current setting. Any thread may call it, any number of times; the start
    // runs it on a thread of its own while the local database opens.
    static void prepare();

    // The URL without user name and password, for messages and logs.
    static QString displayUrl(const QString& url);
    // True for an absolute http or https URL with a host.
    static bool isWebUrl(const QString& url);
};
