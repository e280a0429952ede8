#include "httpclient.h"

#include "settings.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    const HttpClient::Progress* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    QFile* file = nullptr;
    bool tooLarge = false;
    bool fileFailed = false;
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->file) {
        if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
            transfer->fileFailed = true;
            return 0;
        }
        return bytes;
    }
    if (transfer->response->body.size() + qint64(bytes) > transfer->request->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response->body.append(data, qsizetype(bytes));
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or a 100 Continue): keep only the last one's headers.
        transfer->response->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer->response->headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return bytes;
}

int onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancel && transfer->cancel->load())
        return 1; // aborts the transfer
    if (transfer->progress && *transfer->progress
        && (received != transfer->lastReceived || total != transfer->lastTotal)) {
        transfer->lastReceived = received;
        transfer->lastTotal = total;
        (*transfer->progress)(qint64(received), qint64(total));
    }
    return 0;
}

HttpFailure failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpFailure::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpFailure::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpFailure::Cancelled;
    default:
        return HttpFailure::Other;
    }
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpResponse failed(HttpFailure failure, const QString& message)
{
    HttpResponse response;
    response.failure = failure;
    response.error = message;
    return response;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::atomic<int> HttpClient::transferLimitOverrideMs_ { 0 };

int HttpClient::transferLimitMs()
{
    const int shortened = transferLimitOverrideMs_.load();
    return shortened > 0 ? shortened : defaultTransferLimitMs;
}

bool HttpClient::isWebUrl(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString HttpClient::displayUrl(const QString& url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return QString();
    parsed.setUserInfo(QString());
    return parsed.toString();
}

HttpResponse HttpClient::send(
    const HttpRequest& request, const Progress& progress, const std::atomic<bool>* cancel)
{
    if (!isWebUrl(request.url))
        return failed(HttpFailure::BadUrl,
            QStringLiteral("Unsupported URL: only http and https addresses can be fetched"));

    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failed(HttpFailure::Other, QStringLiteral("The HTTP client could not be initialised"));
    CURL* handle = curl.get();

    HttpResponse response;
    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response;
    transfer.progress = &progress;
    transfer.cancel = cancel;

    std::unique_ptr<QFile> file;
    if (!request.outputFile.isEmpty()) {
        file = std::make_unique<QFile>(request.outputFile);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failed(HttpFailure::File,
                QStringLiteral("Cannot write %1: %2").arg(request.outputFile, file->errorString()));
        transfer.file = file.get();
    }

    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = QUrl(request.url).toEncoded();
    const QByteArray method = request.method.toUpper();

    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Credentials go to the host that was asked only, never to one a redirect points at.
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = Settings::caFile().toLocal8Bit();
    if (!caFile.isEmpty()) {
        // The extra CA file is trusted besides the system's own store.
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(handle, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quorvel");

    const long totalMs = request.totalTimeoutMs > 0 ? request.totalTimeoutMs : transferLimitMs();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    if (request.connectTimeoutMs > 0)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));

    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }

    curl_slist* rawHeaders = nullptr;
    for (const auto& [name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        curl_slist* extended = curl_slist_append(rawHeaders, line.constData());
        if (!extended) {
            curl_slist_free_all(rawHeaders);
            return failed(HttpFailure::Other, QStringLiteral("Out of memory"));
        }
        rawHeaders = extended;
    }
    const std::unique_ptr<curl_slist, SlistDeleter> headerList(rawHeaders);
    if (headerList)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    if (method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
        }
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
    }

    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    if (file)
        file->close();

    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.finalUrl = QString::fromUtf8(effective);

    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        return response;
    }

    response.status = 0;
    response.body.clear();
    if (transfer.tooLarge) {
        response.failure = HttpFailure::TooLarge;
        response.error = QStringLiteral("The answer is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (transfer.fileFailed) {
        response.failure = HttpFailure::File;
        response.error = QStringLiteral("Cannot write %1").arg(request.outputFile);
    } else {
        response.failure = failureOf(code);
        const QString detail = QString::fromUtf8(errorText).trimmed();
        response.error = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
        if (response.failure == HttpFailure::Cancelled)
            response.error = QStringLiteral("The transfer was cancelled");
    }
    return response;
}
