#include "standinserver.h"

#include "accounts.h"
#include "apierror.h"
#include "connectiondropper.h"
#include "files.h"
#include "projects.h"
#include "updatefeed.h"
#include "weather.h"

#include <httplib.h>

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <vector>

#ifndef QUORVEL_FIXTURES_DIR
#error "QUORVEL_FIXTURES_DIR must name the directory of the test certificates"
#endif

namespace standin {

namespace {

// As many as a web server allows on one connection before it asks for a new one.
constexpr size_t kRequestsPerConnection = 1000;
constexpr size_t kWorkers = 32;

// The HTTP library's workers, started as connections come rather than all at once: most
// stand-ins in a test run serve a handful of connections, and each started thread costs as much
// as serving many requests. Up to `limit` run at once, like the library's own pool; a connection
// never waits for a worker while fewer than that are busy.
class GrowingPool : public httplib::TaskQueue {
public:
    explicit GrowingPool(size_t limit) : limit_(limit) { }
    ~GrowingPool() override { shutdown(); }

    // Called by the listening thread only.
    void enqueue(std::function<void()> job) override
    {
        std::lock_guard guard(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && workers_.size() < limit_)
            workers_.emplace_back([this] { work(); });
        else
            wake_.notify_one();
    }

    // Called by the listening thread once it has stopped listening: the jobs queued still run.
    void shutdown() override
    {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) {
            if (worker.joinable())
                worker.join();
        }
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty())
                    return; // stopping, nothing left
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0; // workers waiting for a job
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

QString fixtureFile(const char* name)
{
    return QString::fromUtf8(QUORVEL_FIXTURES_DIR) + QLatin1Char('/') + QLatin1String(name);
}

QString kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Array:
        return QStringLiteral("array");
    default:
        return QStringLiteral("undefined");
    }
}

// Header names are case-insensitive, so they are kept in lower case; query names as sent.
QMultiMap<QString, QString> toMultiMap(const auto& pairs, bool lowerCaseNames)
{
    QMultiMap<QString, QString> map;
    for (const auto& [name, value] : pairs) {
        const QString key = QString::fromStdString(name);
        map.insert(lowerCaseNames ? key.toLower() : key, QString::fromStdString(value));
    }
    return map;
}

// The log entry of a request, without what only the API's body gives.
LoggedRequest entryFor(const httplib::Request& request)
{
    LoggedRequest entry;
    entry.method = QString::fromStdString(request.method);
    entry.path = QString::fromStdString(request.path);
    entry.target = QString::fromStdString(request.target);
    entry.headers = toMultiMap(request.headers, true);
    entry.query = toMultiMap(request.params, false);
    entry.connection
        = QStringLiteral("%1 %2").arg(QString::fromStdString(request.remote_addr)).arg(request.remote_port);
    return entry;
}

void answerJson(httplib::Response& response, const QJsonObject& answer)
{
    const QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    response.status = 200;
    response.set_content(text.constData(), static_cast<size_t>(text.size()), "application/json");
}

void answerError(httplib::Response& response, int errorNumber)
{
    answerJson(response, QJsonObject { { QStringLiteral("error"), errorNumber } });
}

void answerPlain(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    response.set_content(text, "text/plain");
}

} // namespace

struct StandinServer::Private {
    explicit Private(Options o) : options(std::move(o)), store(options.dataDir) { }

    void record(const LoggedRequest& entry);
    std::optional<Failure> failureFor(const QString& key) const;
    bool applyFailure(const Failure& failure, const httplib::Request& request, httplib::Response& response);
    void handlePost(const httplib::Request& request, httplib::Response& response, const std::string& body);
    void handleApi(const QJsonObject& body, httplib::Response& response);
    void handleGet(const httplib::Request& request, httplib::Response& response);
    void handleOther(const httplib::Request& request, httplib::Response& response);
    void route(httplib::Server& http);

    const Options options;
    StandinStore store;

    mutable std::mutex mutex; // guards the maps, the log, the observer and beforeServing
    QHash<QString, Handler> actions;
    QHash<QString, GetHandler> gets;
    QHash<QString, GetHandler> getPrefixes;
    QHash<QString, Failure> failures;
    QHash<QString, QByteArray> cannedAnswers;
    QList<LoggedRequest> log;
    QSet<QString> connections;
    RequestObserver observer;
    BeforeServing beforeServing;

    // Injected delays wait on this, so that stop() cuts them short.
    std::mutex stopMutex;
    std::condition_variable stopRequested;
    bool stopping = false;

    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> listenEnded { false };
    std::atomic<int> port { 0 };
};

void StandinServer::Private::record(const LoggedRequest& entry)
{
    RequestObserver notify;
    {
        std::lock_guard guard(mutex);
        if (log.size() >= kMaxLoggedRequests) {
            log.removeFirst();
        }
        log.append(entry);
        connections.insert(entry.connection);
        notify = observer;
    }
    if (notify) {
        notify(entry);
    }
}

std::optional<Failure> StandinServer::Private::failureFor(const QString& key) const
{
    std::lock_guard guard(mutex);
    const auto it = failures.constFind(key);
    if (it == failures.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Returns true when the failure took the place of the answer.
bool StandinServer::Private::applyFailure(
    const Failure& failure, const httplib::Request& request, httplib::Response& response)
{
    bool interrupted = false;
    if (failure.delayMs > 0) {
        std::unique_lock lock(stopMutex);
        interrupted = stopRequested.wait_for(
            lock, std::chrono::milliseconds(failure.delayMs), [this] { return stopping; });
    }
    // A server that stops while it delays an answer resets the connection, as a real one going
    // away would.
    if (failure.drop || interrupted) {
        if (!ConnectionDropper::drop(request, port)) {
            // Fall back to cutting the body short: the headers go out, but the client still
            // cannot read a complete answer.
            response.status = 200;
            response.set_content_provider(
                64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        }
        return true;
    }
    if (failure.httpStatus != 0) {
        answerPlain(response, failure.httpStatus,
            "stand-in failure: HTTP " + std::to_string(failure.httpStatus) + "\n");
        return true;
    }
    if (failure.errorNumber != 0) {
        answerError(response, failure.errorNumber);
        return true;
    }
    return false;
}

void StandinServer::Private::handlePost(
    const httplib::Request& request, httplib::Response& response, const std::string& body)
{
    LoggedRequest entry = entryFor(request);

    if (request.path != "/") {
        record(entry);
        answerPlain(response, 404, "not found\n");
        return;
    }

    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && document.isObject();
    if (isObject) {
        entry.body = document.object();
        for (auto it = entry.body.constBegin(); it != entry.body.constEnd(); ++it) {
            entry.memberKinds.insert(it.key(), kindOf(it.value()));
        }
        const QJsonValue action = entry.body.value(QLatin1String("action"));
        if (action.isString()) {
            entry.action = action.toString();
        }
    }
    record(entry);

    if (!isObject) {
        answerError(response, ApiError::MalformedRequest);
        return;
    }
    if (entry.action.isEmpty()) {
        answerError(response, ApiError::MissingAction);
        return;
    }
    if (const auto failure = failureFor(entry.action); failure && applyFailure(*failure, request, response)) {
        return;
    }
    QByteArray canned;
    {
        std::lock_guard guard(mutex);
        canned = cannedAnswers.value(entry.action);
    }
    if (!canned.isEmpty()) {
        response.status = 200;
        response.set_content(canned.constData(), static_cast<size_t>(canned.size()), "application/json");
        return;
    }
    handleApi(entry.body, response);
}

void StandinServer::Private::handleApi(const QJsonObject& body, httplib::Response& response)
{
    if (!options.clientToken.isEmpty()
        && body.value(QLatin1String("guid")) != QJsonValue(options.clientToken)) {
        answerError(response, ApiError::BadClientToken);
        return;
    }
    Handler handler;
    {
        std::lock_guard guard(mutex);
        handler = actions.value(body.value(QLatin1String("action")).toString());
    }
    if (!handler) {
        answerError(response, ApiError::UnknownAction);
        return;
    }
    QJsonObject answer;
    try {
        answer = handler(body);
    } catch (...) {
        answerError(response, ApiError::OperationFailed);
        return;
    }
    if (!answer.contains(QLatin1String("error"))) {
        answer.insert(QStringLiteral("error"), 0);
    }
    answerJson(response, answer);
}

void StandinServer::Private::handleGet(const httplib::Request& request, httplib::Response& response)
{
    LoggedRequest entry = entryFor(request);
    record(entry);

    if (const auto failure = failureFor(entry.path); failure && applyFailure(*failure, request, response)) {
        return;
    }
    GetHandler handler;
    {
        std::lock_guard guard(mutex);
        handler = gets.value(entry.path);
        if (!handler) {
            qsizetype longest = -1;
            for (auto it = getPrefixes.constBegin(); it != getPrefixes.constEnd(); ++it) {
                if (entry.path.startsWith(it.key()) && it.key().size() > longest) {
                    longest = it.key().size();
                    handler = it.value();
                }
            }
        }
    }
    if (!handler) {
        answerPlain(response, 404, "not found\n");
        return;
    }
    RawResponse answer;
    try {
        answer = handler(RawRequest { entry.path, entry.query, entry.headers });
    } catch (...) {
        answerPlain(response, 500, "the route's handler failed\n");
        return;
    }
    response.status = answer.status;
    for (auto it = answer.headers.constBegin(); it != answer.headers.constEnd(); ++it) {
        response.set_header(it.key().toStdString(), it.value().toStdString());
    }
    response.set_content(
        answer.body.constData(), static_cast<size_t>(answer.body.size()), answer.contentType.toStdString());
}

void StandinServer::Private::handleOther(const httplib::Request& request, httplib::Response& response)
{
    LoggedRequest entry = entryFor(request);
    record(entry);
    answerPlain(response, 405, "method not allowed\n");
}

void StandinServer::Private::route(httplib::Server& server)
{
    // Connections stay open for the requests that follow, as a real server keeps them, and
    // stop() closes the idle ones instead of waiting for their time-out.
    server.set_keep_alive_max_count(kRequestsPerConnection);
    server.set_keep_alive_timeout(std::max(1, options.idleTimeoutSeconds));
    // Each open connection holds a worker while it waits for its next request, so there are
    // enough for every client thread of a test and then some.
    server.new_task_queue = [] { return new GrowingPool(kWorkers); };
    // Headers and body go out in separate writes; without this the body would wait for the
    // client's delayed acknowledgement on a kept connection.
    server.set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which would let a second stand-in share the port
    // and take some of the connections. SO_REUSEADDR alone still allows rebinding a port whose
    // old connections linger in TIME_WAIT.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The client labels its JSON body as a form; reading it through a content reader keeps the
    // library from parsing it as one (and from refusing forms over 8 KiB).
    server.Post(".*",
        [this](const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& reader) {
            std::string body;
            reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
            handlePost(request, response, body);
        });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handleGet(request, response);
    });
    const auto other = [this](const httplib::Request& request, httplib::Response& response) {
        handleOther(request, response);
    };
    server.Put(".*", other);
    server.Patch(".*", other);
    server.Delete(".*", other);
    server.Options(".*", other);
}

StandinServer::StandinServer(Options options) : d(std::make_unique<Private>(std::move(options)))
{
    // The server API's operations; later ones are added the same way, one registration each.
    registerAction(QStringLiteral("GetPing"), [](const QJsonObject&) {
        return QJsonObject { { QStringLiteral("GetPing"), QStringLiteral("OK") } };
    });
    Accounts::registerOn(*this);
    Projects::registerOn(*this);
    Files::registerOn(*this);
    Weather::registerOn(*this);
    UpdateFeed::registerOn(*this);
}

StandinServer::~StandinServer()
{
    stop();
}

bool StandinServer::start(QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    if (d->http) {
        return true;
    }
    if (!d->store.isOpen()) {
        return fail(QStringLiteral("cannot open the data store: %1").arg(d->store.openError()));
    }

    std::unique_ptr<httplib::Server> http;
    if (d->options.tls) {
        const QString cert
            = d->options.certFile.isEmpty() ? fixtureFile("standin-cert.pem") : d->options.certFile;
        const QString key
            = d->options.keyFile.isEmpty() ? fixtureFile("standin-key.pem") : d->options.keyFile;
        http = std::make_unique<httplib::SSLServer>(
            cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
        if (!http->is_valid()) {
            return fail(QStringLiteral("cannot load the certificate %1 with the key %2").arg(cert, key));
        }
    } else {
        http = std::make_unique<httplib::Server>();
    }
    d->route(*http);

    const std::string host = d->options.host.toStdString();
    errno = 0;
    int port = d->options.port;
    const bool bound = port == 0 ? (port = http->bind_to_any_port(host)) > 0 : http->bind_to_port(host, port);
    if (!bound) {
        const int cause = errno;
        return fail(QStringLiteral("cannot listen on %1 port %2%3")
                        .arg(d->options.host)
                        .arg(d->options.port)
                        .arg(cause ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause))
                                   : QString()));
    }

    d->port = port;
    BeforeServing prepare;
    {
        std::lock_guard guard(d->mutex);
        prepare = d->beforeServing;
    }
    if (prepare) {
        prepare(port);
    }
    d->listenEnded = false;
    d->http = std::move(http);
    // httplib::Server's constructor has already set SIGPIPE to be ignored process-wide, so a
    // write into a connection the client closed fails with EPIPE instead of ending the process.
    d->thread = std::thread([server = d->http.get(), ended = &d->listenEnded] {
        server->listen_after_bind();
        *ended = true;
    });
    while (!d->http->is_running() && !d->listenEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!d->http->is_running()) {
        stop();
        return fail(QStringLiteral("the server stopped right after it started"));
    }
    return true;
}

void StandinServer::stop()
{
    if (!d->http) {
        return;
    }
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopRequested.notify_all();
    d->http->stop();
    // No connection comes in any more; those that clients keep would hold their workers, and
    // so this stop, until they time out.
    ConnectionDropper::shutDownAll(d->port);
    if (d->thread.joinable()) {
        d->thread.join();
    }
    d->http.reset();
    std::lock_guard lock(d->stopMutex);
    d->stopping = false;
    d->port = 0;
}

bool StandinServer::isRunning() const
{
    return d->http && d->http->is_running();
}

int StandinServer::port() const
{
    return d->port;
}

QString StandinServer::baseUrl() const
{
    const QString host = d->options.host.contains(QLatin1Char(':'))
        ? QStringLiteral("[%1]").arg(d->options.host)
        : d->options.host;
    return QStringLiteral("%1://%2:%3/")
        .arg(d->options.tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(d->port.load());
}

void StandinServer::setBeforeServing(BeforeServing prepare)
{
    std::lock_guard guard(d->mutex);
    d->beforeServing = std::move(prepare);
}

void StandinServer::registerAction(const QString& action, Handler handler)
{
    std::lock_guard guard(d->mutex);
    d->actions.insert(action, std::move(handler));
}

void StandinServer::registerGet(const QString& path, GetHandler handler)
{
    std::lock_guard guard(d->mutex);
    d->gets.insert(path, std::move(handler));
}

void StandinServer::registerGetPrefix(const QString& prefix, GetHandler handler)
{
    std::lock_guard guard(d->mutex);
    d->getPrefixes.insert(prefix, std::move(handler));
}

void StandinServer::setFailure(const QString& key, const Failure& failure)
{
    std::lock_guard guard(d->mutex);
    if (failure.isNone()) {
        d->failures.remove(key);
    } else {
        d->failures.insert(key, failure);
    }
}

void StandinServer::setCannedAnswer(const QString& action, const QByteArray& body)
{
    std::lock_guard guard(d->mutex);
    if (body.isEmpty()) {
        d->cannedAnswers.remove(action);
    } else {
        d->cannedAnswers.insert(action, body);
    }
}

void StandinServer::clearFailures()
{
    std::lock_guard guard(d->mutex);
    d->failures.clear();
    d->cannedAnswers.clear();
}

QList<LoggedRequest> StandinServer::requests() const
{
    std::lock_guard guard(d->mutex);
    return d->log;
}

void StandinServer::clearRequests()
{
    std::lock_guard guard(d->mutex);
    d->log.clear();
    d->connections.clear();
}

int StandinServer::connectionsUsed() const
{
    std::lock_guard guard(d->mutex);
    return int(d->connections.size());
}

int StandinServer::openConnections() const
{
    return d->port > 0 ? int(ConnectionDropper::openConnections(d->port).size()) : 0;
}

void StandinServer::closeConnections()
{
    if (d->port > 0) {
        ConnectionDropper::shutDownAll(d->port);
    }
}

void StandinServer::setRequestObserver(RequestObserver observer)
{
    std::lock_guard guard(d->mutex);
    d->observer = std::move(observer);
}

StandinStore& StandinServer::store()
{
    return d->store;
}

} // namespace standin
