/*
 * Runs blocking GETs through HttpClient::send and hands the answer out as bytes or decoded text.
 * Both getters go through fetch, which builds the request from the object's fields and records the
 * outcome; they then read LastMethodSuccess to decide whether the body is returned. Headers and
 * credentials must therefore be set before the call.
 */
#include "httpfetch.h"

#include <QStringDecoder>

// Names match without regard to case: setting "accept" after "Accept" replaces the value and keeps
// the first spelling.
void HttpFetch::SetRequestHeader(const QString& name, const QString& value)
{
    const QByteArray key = name.toUtf8();
    for (auto& header : headers_) {
        if (header.first.compare(key, Qt::CaseInsensitive) == 0) {
            header.second = value.toUtf8();
            return;
        }
    }
    headers_.append({ key, value.toUtf8() });
}

HttpResponse HttpFetch::fetch(const QString& url)
{
    HttpRequest request;
    request.url = url;
    request.headers = headers_;
    // Seconds become milliseconds, so 5 gives 5000; a negative value counts as 0.
    request.connectTimeoutMs = ConnectTimeout > 0 ? ConnectTimeout * 1000 : 0;
    // Pictures and documents at user-given addresses may have moved; the answer is read as data,
    // and credentials stay with the host they were given for.
    request.followRedirects = true;
    if (BasicAuth && !Login.isEmpty()) {
        request.user = Login;
        request.password = Password;
    }
    HttpResponse response = HttpClient::send(request);
    // A 404 leaves status 404 and the text "HTTP status 404"; a transport failure leaves 0 and its
    // own text.
    LastStatus = response.answered() ? response.status : 0;
    LastMethodSuccess = response.answered() && response.status >= 200 && response.status < 300;
    if (LastMethodSuccess)
        LastErrorText.clear();
    else
        LastErrorText
            = response.answered() ? QStringLiteral("HTTP status %1").arg(response.status) : response.error;
    return response;
}

QByteArray HttpFetch::QuickGet(const QString& url)
{
    HttpResponse response = fetch(url);
    return LastMethodSuccess ? response.body : QByteArray();
}

QString HttpFetch::QuickGetStr(const QString& url)
{
    const HttpResponse response = fetch(url);
    if (!LastMethodSuccess)
        return QString();
    // The charset named by Content-Type, when Qt knows it; UTF-8 otherwise.
    const QByteArray contentType = response.header("Content-Type").toLower();
    const qsizetype at = contentType.indexOf("charset=");
    if (at >= 0) {
        // Skips the 8 characters of "charset=": for text/html; charset="utf-8"; x=1 the steps
        // below leave utf-8, without quotes or later parameters.
        QByteArray charset = contentType.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    return QString::fromUtf8(response.body);
}
