#pragma once

#include "httpclient.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Nuvo {

// The updater's older blocking HTTP client, kept for the synchronous check; the asynchronous
// HTTPSocketAsync is the current one. Before every request it decides from the URL (or from
// ForceSecure) whether to use TLS, switches caching off with two request headers, and moves a
// "user:password@" written into the URL out of it into Username and Password. Those are sent
// only when the server asks for credentials. Request headers set by the caller stay from one
// request to the next.
class HTTPSSocket {
public:
    // Answers a challenge: fills name and password and gives true, or gives false to leave it
    // to Username and Password.
    using AuthenticationHandler = std::function<bool(
        const QString& realm, const HttpHeaders& headers, QString& name, QString& password)>;

    // Every request over TLS, whatever the URL's scheme.
    bool ForceSecure = false;
    // Credentials taken from the URL of the current request; empty Username: none.
    QString Username;
    QString Password;
    // Asked first whenever the server challenges a request.
    AuthenticationHandler AuthenticationRequired;

    // Blocking GET; the body of the answer (empty when none arrived).
    QByteArray Get(const QString& url, int timeoutSeconds);
    // Blocking GET into the file; true when the transfer ended without a transport failure.
    bool Get(const QString& url, const QString& file, int timeoutSeconds);
    // Blocking HEAD; the headers of the answer.
    HttpHeaders GetHeaders(const QString& url, int timeoutSeconds);
    // Blocking request with any method; the body of the answer.
    QByteArray SendRequest(const QByteArray& method, const QString& url, int timeoutSeconds);
    // Blocking request whose answer goes into the file; true without a transport failure.
    bool SendRequest(const QByteArray& method, const QString& url, const QString& file, int timeoutSeconds);

    // A header of the requests that follow; replaces an earlier value of the same name.
    void SetRequestHeader(const QByteArray& name, const QByteArray& value);
    void ClearRequestHeaders() { requestHeaders_.clear(); }
    const HttpHeaders& RequestHeaders() const { return requestHeaders_; }

    // What the last request decided: TLS, and the port used when the URL names none.
    bool Secure() const { return secure_; }
    int Port() const { return port_; }
    // The last answer: its status (0 when none arrived), its headers, and its transport failure
    // (0 when an answer arrived, otherwise the HttpFailure value).
    int HTTPStatusCode() const { return last_.status; }
    const HttpHeaders& PageHeaders() const { return last_.headers; }
    int ErrorCode() const { return int(last_.failure); }
    QString ErrorText() const { return last_.error; }

private:
    // Prepares the socket for a request to url and rewrites url without its credentials.
    void SetSecure(QString& url);
    HttpResponse perform(const QByteArray& method, QString url, const QString& file, int timeoutSeconds);

    HttpHeaders requestHeaders_;
    HttpResponse last_;
    bool secure_ = false;
    int port_ = 80;
};

} // namespace Nuvo
