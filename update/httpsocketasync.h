#pragma once

#include "httpclient.h"
#include "httptask.h"
#include "runtimeexception.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Nuvo {

// The updater's HTTP client: GET only, asynchronous into memory or into a file, or blocking.
// Every request switches caching off, checks certificates, and takes a "user:password@" written
// into its URL out of the URL into an "Authorization: Basic" header. One request at a time: a
// new one cancels whatever the client was still doing.
//
// Events: ContentReceived (an answer into memory), FileReceived and ReceivingProgressed (a
// download into a file), Error (a transport failure). A cancelled request reports nothing. A
// handler that drops the client it was called from lets it go with deleteLater().
class HTTPSocketAsync : public QObject {
    Q_OBJECT

public:
    // Answers a server's challenge for credentials: fills name and password and gives true, or
    // gives false to leave the challenge to the client's own credentials.
    using AuthenticationHandler = std::function<bool(const QString& realm, QString& name, QString& password)>;

    explicit HTTPSocketAsync(QObject* parent = nullptr);
    ~HTTPSocketAsync() override;

    // Asynchronous GET into memory with a 60-second limit; the answer arrives as ContentReceived.
    // Without allowRedirect, an answer that came from another URL than the one sent arrives as
    // status 302 with empty content.
    void Get(const QString& url, bool allowRedirect);
    // Asynchronous GET into the file (its path); the answer arrives as FileReceived, whatever
    // allowRedirect says. A failed or cancelled download leaves no file behind.
    void Get(const QString& url, const QString& file, bool allowRedirect);
    // Blocking GET with redirects followed; the body of the answer. A transport failure raises
    // NetworkException. The status is then read from HTTPStatusCode().
    QByteArray GetSync(const QString& url, int timeoutSeconds);
    // Blocking GET into the file; true when the transfer ended without a transport failure.
    bool GetSync(const QString& url, const QString& file, int timeoutSeconds);

    // Cancels the running request; nothing of it is reported afterwards.
    void Disconnect();

    // Request headers of the next request. Every Get replaces them with its own.
    void ClearRequestHeaders() { requestHeaders_.clear(); }
    void SetRequestHeader(const QByteArray& name, const QByteArray& value);
    QByteArray RequestHeader(const QByteArray& name) const;
    // A header of the last answer.
    QByteArray ResponseHeader(const QByteArray& name) const { return lastResponse_.header(name); }
    // Status of the last answer; 0 when none arrived.
    int HTTPStatusCode() const { return lastResponse_.status; }
    // The text encoding of the last content delivered: the charset that the answer declared,
    // "UTF-8" for undeclared bytes that are valid UTF-8, empty for undeclared other bytes.
    QString ContentEncoding() const { return contentEncoding_; }

    bool AllowRedirection() const { return allowRedirection_; }
    QString RequestedURL() const { return requestedUrl_; }
    QString Username() const { return username_; }
    QString Password() const { return password_; }

    // Asked first whenever a server challenges a request for credentials.
    AuthenticationHandler AuthenticationRequested;

    // Seconds an asynchronous request may take.
    static constexpr int kAsyncTimeoutSeconds = 60;

signals:
    void ContentReceived(
        Nuvo::HTTPSocketAsync* socket, const QString& url, int httpStatus, const QByteArray& content);
    void FileReceived(Nuvo::HTTPSocketAsync* socket, const QString& url, int httpStatus, const QString& file);
    void ReceivingProgressed(Nuvo::HTTPSocketAsync* socket, qint64 bytesReceived, qint64 totalBytes);
    void Error(Nuvo::HTTPSocketAsync* socket, std::shared_ptr<RuntimeException> error);

private:
    // Prepares the client for a request to url and rewrites url without its credentials.
    void SetSecure(QString& url);
    HttpRequest makeRequest(const QString& url, int timeoutSeconds) const;
    // Sends the current request on the worker; answers arrive in onFinished.
    void startAsync();
    HttpResponse sendSync(const QString& url, const QString& file, int timeoutSeconds);
    void onFinished(const HttpResponse& response);
    // Credentials with which to answer a challenge in this answer, if any.
    bool answerChallenge(const HttpResponse& response, QString& name, QString& password);
    void deliverContent(const HttpResponse& response);
    void removePartialFile();

    HttpTask task_;
    HttpHeaders requestHeaders_;
    HttpRequest current_;
    HttpResponse lastResponse_;
    QString sentUrl_;
    QString requestedUrl_;
    QString username_;
    QString password_;
    QString contentEncoding_;
    bool allowRedirection_ = false;
    bool challengeAnswered_ = false;
};

} // namespace Nuvo
