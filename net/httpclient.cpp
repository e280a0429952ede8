#include "httpclient.h"

#include "curllibrary.h"
#include "fetchbounds.h"
#include "truststore.h"

#include <QFile>
#include <QUrl>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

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
    qint64 bodySent = 0;
    // libcurl sends a request again, on a new connection, when a kept connection closes before
    // any byte of the answer. A POST may have been carried out by then, so it is never sent twice.
    bool maySendAgain = false;
    bool refusedToSendAgain = false;
    // Whether libcurl took the quick exit (setConnection).
    bool quickExit = true;
};

size_t onUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const QByteArray& body = transfer->request->body;
    const size_t length = std::min(size * count, size_t(body.size() - transfer->bodySent));
    std::memcpy(buffer, body.constData() + transfer->bodySent, length);
    transfer->bodySent += qint64(length);
    return length;
}

int onRewind(void* user, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->maySendAgain) {
        transfer->refusedToSendAgain = true;
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (origin != SEEK_SET || offset < 0 || offset > transfer->request->body.size())
        return CURL_SEEKFUNC_FAIL;
    transfer->bodySent = qint64(offset);
    return CURL_SEEKFUNC_OK;
}

CURLcode useTrustStore(CURL*, void* sslContext, void* user)
{
    return static_cast<const TrustStore*>(user)->applyTo(sslContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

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
    // A cancel aborts the transfer here, within libcurl's own work. Without the quick exit that
    // abort would wait there for a name lookup under way: the transfer's loop (runTransfer) sees
    // the cancel instead, as soon as libcurl returns.
    if (transfer->cancel && transfer->cancel->load())
        return transfer->quickExit ? 1 : 0;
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
    void operator()(CURL* handle) const { CurlLibrary::easyCleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { CurlLibrary::multiCleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { CurlLibrary::slistFreeAll(list); }
};

HttpResponse failed(HttpFailure failure, const QString& message)
{
    HttpResponse response;
    response.failure = failure;
    response.error = message;
    return response;
}

// "scheme://host:port": requests to one origin share a handle and its connection.
QString originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// A request runs on an easy handle inside a multi handle of its own, which keeps the handle's
// connection between requests. The multi's wait is one that another thread can end at once
// (curl_multi_wakeup): curl_easy_perform waits up to a second at a time while the server sends
// nothing, and its progress callback saw a cancel only after such a wait.
struct Handles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, CurlDeleter> curl;

    bool make()
    {
        curl.reset(CurlLibrary::easyInit());
        multi.reset(CurlLibrary::multiInit());
        // One connection per handle: the check in ThreadHandles looks at the connection the next
        // request uses.
        if (multi)
            CurlLibrary::multiSetMaxConnects(multi.get(), 1L);
        return curl && multi;
    }
    // Closes the kept connection with the handles.
    void reset()
    {
        multi.reset();
        curl.reset();
    }
};

// The handles of one thread, one per origin and each with at most one connection, so that
// consecutive requests to a server reuse its connection and TLS session. A thread's handles,
// and the connections they keep, close when the thread ends.
class ThreadHandles {
public:
    struct Kept {
        QString origin;
        QByteArray trustKey; // the trust the connection was verified with
        Handles handles;
        curl_socket_t socket = CURL_SOCKET_BAD; // the connection left open by the last request
        quint64 lastUse = 0;
        bool busy = false;
    };

    static constexpr size_t maxHandles = 8;

    // The handle for a request to `origin`, reset to libcurl's defaults; nullptr while the
    // thread's handle for that origin is busy (a request made from within another's callback).
    Kept* acquire(const QString& origin, const QByteArray& trustKey)
    {
        Kept* kept = find(origin);
        if (kept && kept->busy)
            return nullptr;
        if (!kept)
            kept = add(origin);
        if (kept->handles.curl && (kept->trustKey != trustKey || !idleConnectionUsable(*kept)))
            kept->handles.reset(); // closes the connection
        if (!kept->handles.curl) {
            kept->socket = CURL_SOCKET_BAD;
            if (!kept->handles.make()) {
                kept->handles.reset();
                return nullptr;
            }
        }
        kept->trustKey = trustKey;
        kept->busy = true;
        kept->lastUse = ++uses_;
        return kept;
    }

    // Ends a request's transfer: the connection it leaves open is noted (libcurl tells it only
    // while the handle is in its multi handle), and the handle leaves the multi, which keeps the
    // connection. A transfer that has not finished is aborted and its connection closed.
    static void finish(Kept& kept)
    {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (CurlLibrary::easyGetinfo(kept.handles.curl.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK)
            socket = CURL_SOCKET_BAD;
        kept.socket = socket;
        CurlLibrary::multiRemoveHandle(kept.handles.multi.get(), kept.handles.curl.get());
    }

    // Ends a request: the handle forgets it (its credentials, body and callbacks) and keeps only
    // the connection. A handle let go (Lease::abandon) is made again by the next request.
    static void release(Kept& kept)
    {
        if (kept.handles.curl)
            CurlLibrary::easyReset(kept.handles.curl.get());
        kept.busy = false;
    }

private:
    // Nothing arrives on an idle HTTP/1.1 connection: something to read means the server has
    // closed it or announced that it will. Such a connection is dropped here rather than left to
    // libcurl's own check, so that a request that must not be sent twice never goes out on it.
    static bool idleConnectionUsable(const Kept& kept)
    {
        if (kept.socket == CURL_SOCKET_BAD)
            return true; // nothing kept: the next request connects
        pollfd probe { kept.socket, POLLIN, 0 };
        return ::poll(&probe, 1, 0) == 0;
    }

    Kept* find(const QString& origin)
    {
        for (const auto& kept : handles_) {
            if (kept->origin == origin)
                return kept.get();
        }
        return nullptr;
    }

    Kept* add(const QString& origin)
    {
        if (handles_.size() >= maxHandles) {
            // The least recently used handle that no request holds makes room.
            auto oldest = handles_.end();
            for (auto it = handles_.begin(); it != handles_.end(); ++it) {
                if (!(*it)->busy && (oldest == handles_.end() || (*it)->lastUse < (*oldest)->lastUse))
                    oldest = it;
            }
            if (oldest != handles_.end())
                handles_.erase(oldest);
        }
        handles_.push_back(std::make_unique<Kept>());
        handles_.back()->origin = origin;
        return handles_.back().get();
    }

    std::vector<std::unique_ptr<Kept>> handles_;
    quint64 uses_ = 0;
};

thread_local ThreadHandles threadHandles;

// The handles a request runs on: the thread's kept ones, or ones of its own when those are busy.
class Lease {
public:
    Lease(const QString& origin, const QByteArray& trustKey) : kept_(threadHandles.acquire(origin, trustKey))
    {
        if (!kept_ && !own_.make())
            own_.reset();
    }
    ~Lease()
    {
        finish();
        if (kept_)
            ThreadHandles::release(*kept_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* handle() const { return handles().curl.get(); }

    // Whether libcurl took the quick exit for this request's transfer (setConnection).
    void setQuickExit(bool taken) { quickExit_ = taken; }

    // Runs the request's transfer (runTransfer) on the handle.
    CURLcode run(const std::atomic<bool>* cancel);

    // Takes the handle out of its multi handle while what its callbacks write to still lives.
    // Only once: the connection the transfer left is known only while the handle is in. `code`:
    // how the transfer ended.
    void finish(CURLcode code = CURLE_OK)
    {
        if (!running_)
            return;
        running_ = false;
        if (code == CURLE_ABORTED_BY_CALLBACK && !quickExit_ && stoppedInItsLookup()) {
            abandon();
            return;
        }
        if (kept_)
            ThreadHandles::finish(*kept_);
        else
            CurlLibrary::multiRemoveHandle(own_.multi.get(), own_.curl.get());
    }

private:
    const Handles& handles() const { return kept_ ? kept_->handles : own_; }
    Handles& handles() { return kept_ ? kept_->handles : own_; }

    // Whether the transfer ended before its host's name was known: its lookup may still be under
    // way on libcurl's thread.
    bool stoppedInItsLookup() const
    {
        curl_off_t lookedUpUs = 0;
        return CurlLibrary::easyGetinfo(handle(), CURLINFO_NAMELOOKUP_TIME_T, &lookedUpUs) != CURLE_OK
            || lookedUpUs == 0;
    }

    // Without the quick exit, libcurl waits for a lookup under way wherever the handle goes next
    // (out of its multi handle, reset or cleaned up), and a slow name server holds that wait for
    // seconds, past the program's end's deadline. The handles are let go as they are instead,
    // never to be touched again: the lookup's thread ends with its lookup, or with the process.
    // The thread's next request to that server makes new ones.
    void abandon()
    {
        Handles& left = handles();
        static_cast<void>(left.multi.release());
        static_cast<void>(left.curl.release());
        if (kept_)
            kept_->socket = CURL_SOCKET_BAD;
    }

    ThreadHandles::Kept* kept_;
    Handles own_;
    bool running_ = false;
    bool quickExit_ = true;
};

// The transfers under way, by the cancel flag each looks at, so that the thread that sets a flag
// can end their wait for the server at once (HttpClient::wakeTransfers).
class Waiting {
public:
    Waiting(const std::atomic<bool>* cancel, CURLM* multi) : entry_ { cancel, multi }
    {
        if (!cancel)
            return;
        std::lock_guard guard(lock());
        entries().push_back(entry_);
    }
    ~Waiting()
    {
        if (!entry_.cancel)
            return;
        // Off the list before the multi handle can go: a waker holds the lock while it wakes.
        std::lock_guard guard(lock());
        auto& all = entries();
        all.erase(std::find(all.begin(), all.end(), entry_));
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    static void wake(const std::atomic<bool>* cancel)
    {
        std::lock_guard guard(lock());
        for (const Entry& entry : entries()) {
            // Writes a byte to the multi's own wake-up pipe: it never blocks.
            if (entry.cancel == cancel)
                CurlLibrary::multiWakeup(entry.multi);
        }
    }

private:
    struct Entry {
        const std::atomic<bool>* cancel;
        CURLM* multi;
        bool operator==(const Entry&) const = default;
    };
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }
    static std::vector<Entry>& entries()
    {
        static std::vector<Entry> instance;
        return instance;
    }

    Entry entry_;
};

// How long a transfer waits for its connection before it looks at its cancel again, for a flag
// set without a wake: the cancel is seen within that, whatever the server sends.
constexpr int kCancelLookMs = 25;

// Runs the transfer to its end: libcurl's result, or CURLE_ABORTED_BY_CALLBACK once the cancel is
// set (as the progress callback's abort gives). The handle stays in the multi handle.
CURLcode runTransfer(CURL* handle, CURLM* multi, const std::atomic<bool>* cancel)
{
    // The multi interface's failures told as curl_easy_perform tells them.
    const auto codeOf = [](CURLMcode failure, CURLcode otherwise) {
        return failure == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : otherwise;
    };
    if (const CURLMcode added = CurlLibrary::multiAddHandle(multi, handle); added != CURLM_OK)
        return codeOf(added, CURLE_FAILED_INIT);
    // On the list before the first look at the flag: a cancel set after that look wakes the wait.
    const Waiting waiting(cancel, multi);
    for (;;) {
        if (cancel && cancel->load())
            return CURLE_ABORTED_BY_CALLBACK;
        int running = 0;
        if (const CURLMcode performed = CurlLibrary::multiPerform(multi, &running); performed != CURLM_OK)
            return codeOf(performed, CURLE_BAD_FUNCTION_ARGUMENT);
        int left = 0;
        while (const CURLMsg* message = CurlLibrary::multiInfoRead(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                return message->data.result;
        }
        // libcurl shortens the wait to its own next time-out.
        if (const CURLMcode polled = CurlLibrary::multiPoll(multi, kCancelLookMs); polled != CURLM_OK)
            return codeOf(polled, CURLE_BAD_FUNCTION_ARGUMENT);
    }
}

// Methods that change nothing on the server when received twice.
bool isIdempotent(const QByteArray& method)
{
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE"
        || method == "OPTIONS";
}

// Where the request goes and how its connection is checked: only http and https, for the request
// and for the redirects it follows, with certificate and host-name checks always on. True when
// libcurl took the quick exit (below).
bool setConnection(
    CURL* handle, const QByteArray& url, char* errorText, bool followRedirects, const TrustStore& trust)
{
    CurlLibrary::easySetopt(handle, CURLOPT_URL, url.constData());
    CurlLibrary::easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);
    CurlLibrary::easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    CurlLibrary::easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    CurlLibrary::easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    CurlLibrary::easySetopt(handle, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    CurlLibrary::easySetopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Credentials go to the host that was asked only, never to one a redirect points at.
    CurlLibrary::easySetopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    CurlLibrary::easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    CurlLibrary::easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's CAs and the extra CA file, parsed once for every connection of the program
    // instead of by libcurl for each one. libcurl itself reads no CA source, so a store that
    // could not be set trusts nothing and every check fails.
    CurlLibrary::easySetopt(handle, CURLOPT_CAINFO, nullptr);
    CurlLibrary::easySetopt(handle, CURLOPT_CAPATH, nullptr);
    CurlLibrary::easySetopt(handle, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    CurlLibrary::easySetopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<TrustStore*>(&trust));
    CurlLibrary::easySetopt(handle, CURLOPT_USERAGENT, "Quorvel");
    // A transfer stopped while its host's name is looked up ends at once: libcurl otherwise waits
    // for its lookup thread, which a slow name server holds for seconds, and a cancel (the
    // program's end among them) with it. The lookup then finishes on its own, or goes with the
    // process. Where libcurl refuses it, the transfer's end lets the handles go instead
    // (Lease::finish).
    return HttpClient::askQuickExit.get() && CurlLibrary::easySetopt(handle, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
}

// Every request is bounded: by its own total time-out or the transfer limit, and within a
// worker's fetch scope also by the scope's deadline, when that comes first.
void setTimeBounds(CURL* handle, const HttpRequest& request)
{
    long totalMs = request.totalTimeoutMs > 0 ? request.totalTimeoutMs : HttpClient::transferLimit.get();
    long connectMs = request.connectTimeoutMs;
    if (const int scopeMs = ScopedFetchBounds::remainingMs(); scopeMs > 0) {
        totalMs = std::min<long>(totalMs, scopeMs);
        if (connectMs > totalMs)
            connectMs = totalMs;
    }
    CurlLibrary::easySetopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    if (connectMs > 0)
        CurlLibrary::easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
}

// Basic credentials, only when a user name is given (libcurl keeps its own copies).
void setCredentials(CURL* handle, const HttpRequest& request)
{
    if (request.user.isEmpty())
        return;
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    CurlLibrary::easySetopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    CurlLibrary::easySetopt(handle, CURLOPT_USERNAME, user.constData());
    CurlLibrary::easySetopt(handle, CURLOPT_PASSWORD, password.constData());
}

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The request's header lines as libcurl takes them; false when memory ran out. The list must
// outlive the transfer.
bool makeHeaderList(const HttpHeaders& headers, HeaderList& list)
{
    for (const auto& [name, value] : headers) {
        const QByteArray line = name + ": " + value;
        curl_slist* extended = CurlLibrary::slistAppend(list.get(), line.constData());
        if (!extended)
            return false;
        list.release();
        list.reset(extended);
    }
    return true;
}

// The method and, for every method but GET and HEAD, the body.
void setMethod(CURL* handle, const QByteArray& method, Transfer& transfer)
{
    if (method == "GET") {
        CurlLibrary::easySetopt(handle, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        CurlLibrary::easySetopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    if (method == "POST")
        CurlLibrary::easySetopt(handle, CURLOPT_POST, 1L);
    else
        CurlLibrary::easySetopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    // Read through callbacks, not handed over whole, so that libcurl asks before sending it
    // a second time.
    transfer.maySendAgain = isIdempotent(method);
    CurlLibrary::easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.request->body.size()));
    CurlLibrary::easySetopt(handle, CURLOPT_READFUNCTION, onUpload);
    CurlLibrary::easySetopt(handle, CURLOPT_READDATA, &transfer);
    CurlLibrary::easySetopt(handle, CURLOPT_SEEKFUNCTION, onRewind);
    CurlLibrary::easySetopt(handle, CURLOPT_SEEKDATA, &transfer);
}

// Where the answer's headers and body go, and the progress report that also checks for a cancel.
void setReceivers(CURL* handle, Transfer& transfer)
{
    CurlLibrary::easySetopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    CurlLibrary::easySetopt(handle, CURLOPT_WRITEDATA, &transfer);
    CurlLibrary::easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    CurlLibrary::easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
    CurlLibrary::easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    CurlLibrary::easySetopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    CurlLibrary::easySetopt(handle, CURLOPT_XFERINFODATA, &transfer);
}

// Why a transfer that ended with `code` brought no answer: our own reasons for stopping it come
// before libcurl's code, which they cause.
void describeFailure(CURLcode code, const Transfer& transfer, const TrustStore& trust, const char* errorText,
    HttpResponse& response)
{
    const HttpRequest& request = *transfer.request;
    if (transfer.tooLarge) {
        response.failure = HttpFailure::TooLarge;
        response.error = QStringLiteral("The answer is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (transfer.fileFailed) {
        response.failure = HttpFailure::File;
        response.error = QStringLiteral("Cannot write %1").arg(request.outputFile);
    } else if (transfer.refusedToSendAgain) {
        response.failure = HttpFailure::Other;
        response.error = QStringLiteral("The connection closed before the server answered");
    } else if (code == CURLE_SSL_CACERT_BADFILE && !trust.problem().isEmpty()) {
        response.failure = HttpFailure::Tls;
        response.error = trust.problem();
    } else {
        response.failure = failureOf(code);
        const QString detail = QString::fromUtf8(errorText).trimmed();
        response.error = detail.isEmpty() ? QString::fromUtf8(CurlLibrary::easyStrerror(code)) : detail;
        if (response.failure == HttpFailure::Cancelled)
            response.error = QStringLiteral("The transfer was cancelled");
    }
}

// What the finished transfer gave: the final URL, then the status of the answer, or no status,
// no body and the reason when no answer came.
void readAnswer(CURL* handle, CURLcode code, const Transfer& transfer, const TrustStore& trust,
    const char* errorText, HttpResponse& response)
{
    char* effective = nullptr;
    if (CurlLibrary::easyGetinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.finalUrl = QString::fromUtf8(effective);

    if (code == CURLE_OK) {
        long status = 0;
        CurlLibrary::easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        return;
    }
    response.status = 0;
    response.body.clear();
    describeFailure(code, transfer, trust, errorText, response);
}

CURLcode Lease::run(const std::atomic<bool>* cancel)
{
    running_ = true;
    return runTransfer(handle(), handles().multi.get(), cancel);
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

void HttpClient::prepare()
{
    if (CurlLibrary::load())
        TrustStore::current();
}

HttpResponse HttpClient::send(
    const HttpRequest& request, const Progress& progress, const std::atomic<bool>* cancel)
{
    if (!isWebUrl(request.url))
        return failed(HttpFailure::BadUrl,
            QStringLiteral("Unsupported URL: only http and https addresses can be fetched"));

    // Outlives the lease: the handle points at it until the lease resets it.
    char errorText[CURL_ERROR_SIZE] = {};
    const QUrl parsedUrl(request.url);
    // Read once for the whole request, so its connection and its check use one trust.
    const std::shared_ptr<const TrustStore> trust = TrustStore::current();
    Lease lease(originOf(parsedUrl), trust->key());
    CURL* handle = lease.handle();
    if (!handle) {
        // The loader's reason, when libcurl could not be opened, tells what is missing.
        const QString reason = QString::fromLocal8Bit(QByteArray::fromStdString(CurlLibrary::loadFailure()));
        const QString message = QStringLiteral("The HTTP client could not be initialised");
        return failed(
            HttpFailure::Other, reason.isEmpty() ? message : message + QStringLiteral(": ") + reason);
    }

    HttpResponse response;
    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response;
    transfer.progress = &progress;
    // A worker's fetch scope cancels the requests made in it that have no cancel flag of their own.
    transfer.cancel = cancel ? cancel : ScopedFetchBounds::cancelFlag();

    std::unique_ptr<QFile> file;
    if (!request.outputFile.isEmpty()) {
        file = std::make_unique<QFile>(request.outputFile);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return failed(HttpFailure::File,
                QStringLiteral("Cannot write %1: %2").arg(request.outputFile, file->errorString()));
        transfer.file = file.get();
    }

    transfer.quickExit = setConnection(handle, parsedUrl.toEncoded(), errorText, request.followRedirects, *trust);
    lease.setQuickExit(transfer.quickExit);
    setTimeBounds(handle, request);
    setCredentials(handle, request);
    HeaderList headers;
    if (!makeHeaderList(request.headers, headers))
        return failed(HttpFailure::Other, QStringLiteral("Out of memory"));
    if (headers)
        CurlLibrary::easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    setMethod(handle, request.method.toUpper(), transfer);
    setReceivers(handle, transfer);

    const CURLcode code = lease.run(transfer.cancel);
    lease.finish(code);
    if (file)
        file->close();
    readAnswer(handle, code, transfer, *trust, errorText, response);
    return response;
}

void HttpClient::wakeTransfers(const std::atomic<bool>* cancel)
{
    if (cancel)
        Waiting::wake(cancel);
}
