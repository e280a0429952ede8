#include "remoteapi.h"

#include "httpclient.h"
#include "settings.h"

#include <QJsonDocument>

JSONApi RemoteApi::Get(const QString& action, Dictionary* params)
{
    Dictionary none;
    Dictionary& body = params ? *params : none;
    SetAuthentification(body);
    body.insert(QStringLiteral("action"), action);

    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = Settings::serverUrl();
    request.headers.append(
        { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded") });
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.totalTimeoutMs = timeoutMs_;
    // Never followed: a redirect would re-send the operation, a sign-in's password included, to
    // whatever host the answer names and take that host's answer for the server's. Like every
    // status but 200 it becomes an "error" below.
    request.followRedirects = false;

    const HttpResponse response = HttpClient::send(request);

    JSONApi answer;
    if (!response.answered()) {
        answer.Value(QStringLiteral("error"), response.error);
        return answer;
    }
    if (response.status != 200) {
        answer.Value(QStringLiteral("error"), QString::number(response.status));
        return answer;
    }
    QString parseError;
    if (!JSONApi::Parse(response.body, answer, &parseError)) {
        // A 200 answer that is not a JSON object is reported like any other failure.
        answer = JSONApi();
        answer.Value(QStringLiteral("error"), parseError);
    }
    return answer;
}

bool RemoteApi::GetPIng()
{
    const JSONApi answer = Get(QStringLiteral("GetPing"));
    return answer.ValString(QStringLiteral("GetPing")).compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0;
}

void RemoteApi::SetAuthentification(Dictionary& params)
{
    params.insert(QStringLiteral("guid"), Settings::clientToken());
}
