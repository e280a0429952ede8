#include "httpsocketasync.h"

#include "nuvosupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace Nuvo {

namespace {

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

// "https://user:password@host/...": the scheme, the user name, the password, the rest.
const QRegularExpression& credentialPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(https?://)([^:/\\x20@]+):([^:/\\x20@]*)@(.*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QByteArray basicAuthorization(const QString& name, const QString& password)
{
    return "Basic " + (name + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The URL as the transfer puts it on the wire, so that an answer from the URL that was sent is
// never taken for a redirect because of the way the two are written.
QString normalised(const QString& url)
{
    const QUrl parsed(url);
    return QString::fromUtf8(
        parsed.adjusted(QUrl::RemoveUserInfo | QUrl::NormalizePathSegments | QUrl::StripTrailingSlash)
            .toEncoded());
}

QString withoutUserInfo(const QString& url)
{
    QUrl parsed(url);
    if (!parsed.isValid() || parsed.userInfo().isEmpty())
        return url;
    parsed.setUserInfo(QString());
    return parsed.toString();
}

bool sameUrl(const QString& answered, const QString& sent)
{
    return answered.compare(sent, Qt::CaseInsensitive) == 0
        || normalised(answered).compare(normalised(sent), Qt::CaseInsensitive) == 0;
}

// The charset that a Content-Type header declares, or empty text.
QString declaredCharset(const QByteArray& contentType)
{
    static const QRegularExpression charset(
        QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

HTTPSocketAsync::HTTPSocketAsync(QObject* parent) : QObject(parent)
{
    connect(&task_, &HttpTask::progress, this,
        [this](qint64 received, qint64 total) { emit ReceivingProgressed(this, received, total); });
    connect(&task_, &HttpTask::finished, this, &HTTPSocketAsync::onFinished);
}

HTTPSocketAsync::~HTTPSocketAsync()
{
    Disconnect();
}

void HTTPSocketAsync::SetRequestHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : requestHeaders_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    requestHeaders_.append({ name, value });
}

QByteArray HTTPSocketAsync::RequestHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : requestHeaders_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HTTPSocketAsync::SetSecure(QString& url)
{
    // Certificates are always checked by the transfer itself; nothing here can switch that off.
    username_.clear();
    password_.clear();
    ClearRequestHeaders();
    SetRequestHeader("Cache-Control", "private, no-cache, max-age=0");
    SetRequestHeader("Pragma", "no-cache");
    requestedUrl_ = StripURLCredentials(url);

    const QRegularExpressionMatch match = credentialPattern().match(url);
    if (!match.hasMatch())
        return;
    username_ = percentDecoded(match.captured(2));
    password_ = percentDecoded(match.captured(3));
    url = match.captured(1) + match.captured(4);
    SetRequestHeader(kAuthorization, basicAuthorization(username_, password_));
}

HttpRequest HTTPSocketAsync::makeRequest(const QString& url, int timeoutSeconds) const
{
    HttpRequest request;
    // User information that the credential rule did not take (a name without a colon) stays in
    // the URL but is not sent: only the Authorization header above carries credentials.
    request.url = withoutUserInfo(url);
    request.headers = requestHeaders_;
    request.totalTimeoutMs = timeoutSeconds * 1000;
    // The transfer follows redirects by itself (http and https only, and the Authorization
    // header never goes on to another host); Get judges afterwards where the answer came from.
    request.followRedirects = true;
    return request;
}

void HTTPSocketAsync::Get(const QString& url, bool allowRedirect)
{
    Get(url, QString(), allowRedirect);
}

void HTTPSocketAsync::Get(const QString& url, const QString& file, bool allowRedirect)
{
    allowRedirection_ = allowRedirect;
    Disconnect();
    QString sent = url;
    SetSecure(sent);
    sentUrl_ = sent;
    current_ = makeRequest(sent, kAsyncTimeoutSeconds);
    current_.outputFile = file;
    startAsync();
}

void HTTPSocketAsync::startAsync()
{
    challengeAnswered_ = false;
    lastResponse_ = HttpResponse();
    contentEncoding_.clear();
    task_.start(current_);
}

void HTTPSocketAsync::Disconnect()
{
    if (!task_.isRunning())
        return;
    task_.cancel();
    if (!current_.outputFile.isEmpty()) {
        // The transfer writes the file on its own thread: once it has let go of the file, what
        // it wrote is removed, so a cancelled download leaves nothing half-written behind.
        task_.wait();
        removePartialFile();
    }
}

void HTTPSocketAsync::removePartialFile()
{
    if (!current_.outputFile.isEmpty())
        QFile::remove(current_.outputFile);
}

bool HTTPSocketAsync::answerChallenge(const HttpResponse& response, QString& name, QString& password)
{
    if (response.status != 401 || challengeAnswered_)
        return false;
    const QByteArray challenge = response.header("WWW-Authenticate");
    if (!challenge.trimmed().toLower().startsWith("basic"))
        return false;
    static const QRegularExpression realmPattern(
        QStringLiteral("realm\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    const QString realm = realmPattern.match(QString::fromUtf8(challenge)).captured(1);

    bool answered = false;
    if (AuthenticationRequested)
        answered = AuthenticationRequested(realm, name, password);
    if (!answered && !username_.isEmpty()) {
        name = username_;
        password = password_;
        answered = true;
    }
    // The same pair that the server has just refused would only be refused again.
    if (!answered || basicAuthorization(name, password) == RequestHeader(kAuthorization))
        return false;
    challengeAnswered_ = true;
    return true;
}

void HTTPSocketAsync::onFinished(const HttpResponse& response)
{
    if (!response.answered()) {
        lastResponse_ = response;
        removePartialFile();
        emit Error(this, std::make_shared<NetworkException>(response.error));
        return;
    }
    QString name;
    QString password;
    if (answerChallenge(response, name, password)) {
        SetRequestHeader(kAuthorization, basicAuthorization(name, password));
        current_.headers = requestHeaders_;
        task_.start(current_);
        return;
    }
    lastResponse_ = response;
    if (!current_.outputFile.isEmpty()) {
        emit FileReceived(this, StripURLCredentials(response.finalUrl), response.status, current_.outputFile);
        return;
    }
    deliverContent(response);
}

void HTTPSocketAsync::deliverContent(const HttpResponse& response)
{
    const QString url = StripURLCredentials(response.finalUrl);
    if (!allowRedirection_ && !sameUrl(response.finalUrl, sentUrl_)) {
        emit ContentReceived(this, url, 302, QByteArray());
        return;
    }
    contentEncoding_ = declaredCharset(response.header("Content-Type"));
    if (contentEncoding_.isEmpty() && isValidUtf8(response.body))
        contentEncoding_ = QStringLiteral("UTF-8");
    emit ContentReceived(this, url, response.status, response.body);
}

HttpResponse HTTPSocketAsync::sendSync(const QString& url, const QString& file, int timeoutSeconds)
{
    allowRedirection_ = true;
    Disconnect();
    QString sent = url;
    SetSecure(sent);
    sentUrl_ = sent;
    current_ = makeRequest(sent, timeoutSeconds);
    current_.outputFile = file;
    challengeAnswered_ = false;
    HttpResponse response = HttpClient::send(current_);
    QString name;
    QString password;
    if (response.answered() && answerChallenge(response, name, password)) {
        SetRequestHeader(kAuthorization, basicAuthorization(name, password));
        current_.headers = requestHeaders_;
        response = HttpClient::send(current_);
    }
    lastResponse_ = response;
    if (!response.answered())
        removePartialFile();
    return response;
}

QByteArray HTTPSocketAsync::GetSync(const QString& url, int timeoutSeconds)
{
    const HttpResponse response = sendSync(url, QString(), timeoutSeconds);
    if (!response.answered())
        throw NetworkException(response.error);
    return response.body;
}

bool HTTPSocketAsync::GetSync(const QString& url, const QString& file, int timeoutSeconds)
{
    return sendSync(url, file, timeoutSeconds).answered();
}

} // namespace Nuvo
