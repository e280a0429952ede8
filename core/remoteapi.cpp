#include "remoteapi.h"

#include "httpclient.h"
#include "settings.h"

#include <QJsonDocument>

namespace {

// The "error" of a refusal as decimal text, when it is a number or a text of digits.
QString errorNumber(const JSONApi& answer)
{
    const QJsonValue error = answer.Lookup(QStringLiteral("error"), QJsonValue());
    const QString text = answer.ValString(QStringLiteral("error"));
    if (error.isDouble())
        return text;
    bool number = false;
    if (error.isString())
        text.toLongLong(&number);
    return number ? text : QString();
}

} // namespace

RemoteFailureWording RemoteAnswer::wording() const
{
    // Only a text is shown as the server's words: a refusal whose "error" is true, an object or
    // the like says nothing readable.
    const QJsonValue member = answer.Lookup(QStringLiteral("error"), QJsonValue());
    const QString error = member.isString() ? answer.ValString(QStringLiteral("error")) : QString();
    switch (failure.kind) {
    case FailureKind::Status:
        return { QStringLiteral("the server answered with an error (HTTP %1).").arg(failure.status),
            QStringLiteral("HTTP status %1").arg(failure.status) };
    case FailureKind::Unreadable:
        return { QStringLiteral("the server's answer could not be read."), error };
    case FailureKind::Transport:
    case FailureKind::TimedOut:
        return { QStringLiteral("the server could not be reached."), error };
    case FailureKind::Server:
    case FailureKind::None:
        break;
    }
    if (!failure.errorNumber.isEmpty())
        return { QStringLiteral("the server refused the request (error %1).").arg(failure.errorNumber),
            QStringLiteral("error %1").arg(failure.errorNumber) };
    return { QStringLiteral("the server refused the request."),
        error.isEmpty() ? QStringLiteral("no error text") : error };
}

RemoteAnswer RemoteApi::Call(const QString& action, Dictionary* params)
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

    RemoteAnswer result;
    JSONApi& answer = result.answer;
    RemoteFailure& failure = result.failure;
    if (!response.answered()) {
        failure.kind = response.failure == HttpFailure::Timeout ? FailureKind::TimedOut : FailureKind::Transport;
        answer.Value(QStringLiteral("error"), response.error);
        return result;
    }
    if (response.status != 200) {
        failure.kind = FailureKind::Status;
        failure.status = response.status;
        answer.Value(QStringLiteral("error"), QString::number(response.status));
        return result;
    }
    QString parseError;
    if (!JSONApi::Parse(response.body, answer, &parseError)) {
        // A 200 answer that is not a JSON object is reported like any other failure.
        failure.kind = FailureKind::Unreadable;
        answer = JSONApi();
        answer.Value(QStringLiteral("error"), parseError);
        return result;
    }
    if (!answer.Success()) {
        failure.kind = FailureKind::Server;
        failure.errorNumber = errorNumber(answer);
    }
    return result;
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
