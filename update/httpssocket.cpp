/*
 * Blocking HTTP requests run through one routine: it fixes the headers and credentials for the
 * URL, works out the address to connect to, sends, and sends once more when a 401 can be answered.
 * The public request methods choose only the HTTP method, the destination and the part of the
 * answer to hand back. Settings, headers and the latest answer live in the object, so a new
 * request overwrites what the accessors reported about the one before.
 */
#include "httpssocket.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace Nuvo {

namespace {

const QRegularExpression& credentialPattern()
{
    // From "user:p%40ss@" the groups take "user" and "p%40ss". The name may not be empty but the
    // password may; barring "/" from both keeps an "@" in the path from being taken for
    // credentials.
    static const QRegularExpression pattern(QStringLiteral("^(https?://)([^:/\\x20@]+):([^:/\\x20@]*)@(.*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The address the transfer connects to: a secure request to an "http" URL goes over TLS to the
// same host, on port 443 unless the URL names its own.
QString transferUrl(const QString& url, bool secure)
{
    QUrl parsed(url.trimmed());
    // Credentials reach the server only in answer to its challenge, never from the URL.
    if (parsed.isValid() && !parsed.userInfo().isEmpty())
        parsed.setUserInfo(QString());
    if (!secure)
        return parsed.isValid() ? parsed.toString() : url;
    if (parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        parsed.setScheme(QStringLiteral("https"));
    }
    return parsed.toString();
}

} // namespace

void HTTPSSocket::SetRequestHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : requestHeaders_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    requestHeaders_.append({ name, value });
}

void HTTPSSocket::SetSecure(QString& url)
{
    secure_
        = ForceSecure || url.trimmed().left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0;
    // This is only what Port() reports; the request itself carries no port but the one in its URL.
    port_ = secure_ ? 443 : 80;
    SetRequestHeader("Cache-Control", "private, no-cache, max-age=0");
    SetRequestHeader("Pragma", "no-cache");

    const QRegularExpressionMatch match = credentialPattern().match(url);
    if (!match.hasMatch()) {
        // Credentials of an earlier request never serve a URL that carries none.
        Username.clear();
        Password.clear();
        return;
    }
    // Decoding follows the split, so a password may hold characters that the pattern excludes:
    // "p%40ss" becomes "p@ss".
    Username = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
    Password = QUrl::fromPercentEncoding(match.captured(3).toUtf8());
    url = match.captured(1) + match.captured(4);
}

HttpResponse HTTPSSocket::perform(
    const QByteArray& method, QString url, const QString& file, int timeoutSeconds)
{
    SetSecure(url);
    HttpRequest request;
    request.method = method;
    request.url = transferUrl(url, secure_);
    request.headers = requestHeaders_;
    request.totalTimeoutMs = timeoutSeconds * 1000;
    request.outputFile = file;
    HttpResponse response = HttpClient::send(request);

    // Credentials go out only in answer to the server's challenge, and only once: the same
    // pair would be refused again.
    if (response.answered() && response.status == 401) {
        const QByteArray challenge = response.header("WWW-Authenticate");
        static const QRegularExpression realmPattern(
            QStringLiteral("realm\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
        const QString realm = realmPattern.match(QString::fromUtf8(challenge)).captured(1);
        QString name;
        QString password;
        bool answered
            = AuthenticationRequired && AuthenticationRequired(realm, response.headers, name, password);
        // A handler that declines yields to the URL's credentials; with neither, the 401 itself is
        // the result.
        if (!answered && !Username.isEmpty()) {
            name = Username;
            password = Password;
            answered = true;
        }
        if (answered && !name.isEmpty()) {
            request.user = name;
            request.password = password;
            response = HttpClient::send(request);
        }
    }
    // After a transport failure whatever stands at this path goes, even a file from before the
    // request. An HTTP error such as 404 counts as answered and removes nothing.
    if (!response.answered() && !file.isEmpty())
        QFile::remove(file);
    last_ = response;
    return response;
}

QByteArray HTTPSSocket::Get(const QString& url, int timeoutSeconds)
{
    return perform("GET", url, QString(), timeoutSeconds).body;
}

bool HTTPSSocket::Get(const QString& url, const QString& file, int timeoutSeconds)
{
    return perform("GET", url, file, timeoutSeconds).answered();
}

HttpHeaders HTTPSSocket::GetHeaders(const QString& url, int timeoutSeconds)
{
    return perform("HEAD", url, QString(), timeoutSeconds).headers;
}

QByteArray HTTPSSocket::SendRequest(const QByteArray& method, const QString& url, int timeoutSeconds)
{
    return perform(method, url, QString(), timeoutSeconds).body;
}

bool HTTPSSocket::SendRequest(
    const QByteArray& method, const QString& url, const QString& file, int timeoutSeconds)
{
    return perform(method, url, file, timeoutSeconds).answered();
}

} // namespace Nuvo
