#pragma once

#include "failure.h"
#include "loggedrequest.h"
#include "rawrequest.h"
#include "rawresponse.h"
#include "standinserveroptions.h"
#include "standinstore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace standin {

// Plays the program's outside services on loopback for tests and local trials.
//
// Server API: every operation is a POST to "/" whose body is a JSON object holding the
// operation's parameters plus "guid" (the client token) and "action" (the operation name),
// whatever the content type says. Every answer is a JSON object with status 200 whose "error"
// member is 0 on success or one of the numbers in ApiError (or an operation's own).
//
// start() serves on a thread of its own; handlers run on the HTTP library's worker threads, so
// they must be thread-safe (the store is). Everything else may be called from any thread.
class StandinServer {
public:
    using Options = StandinServerOptions;
    // Runs one operation. `request` is the whole body; the answer gets "error": 0 if it has no
    // "error" member.
    using Handler = std::function<QJsonObject(const QJsonObject& request)>;
    using GetHandler = std::function<RawResponse(const RawRequest& request)>;
    // Told about each request as it arrives, on a worker thread.
    using RequestObserver = std::function<void(const LoggedRequest& request)>;
    // Given the bound port before the first request is answered.
    using BeforeServing = std::function<void(int port)>;

    // The log keeps this many requests; older ones are dropped.
    static constexpr int kMaxLoggedRequests = 10000;

    explicit StandinServer(Options options = {});
    ~StandinServer(); // stops
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Binds in the calling thread, then serves on a thread of its own; returns once it accepts
    // connections. On failure returns false and says why in *error. True if already running.
    bool start(QString* error = nullptr);
    // Called by start() in its thread once the port is bound and before any request is served
    // (clients that connect meanwhile wait): data whose addresses name the port, which is not
    // known before with port 0, is ready before anyone asks for it.
    void setBeforeServing(BeforeServing prepare);
    // Stops serving, closes the connections that clients keep open and waits for requests in
    // progress.
    void stop();
    bool isRunning() const;

    int port() const; // the bound port, 0 before start()
    QString baseUrl() const; // e.g. "https://127.0.0.1:43121/"

    // Adds or replaces an operation of the server API.
    void registerAction(const QString& action, Handler handler);
    // Adds or replaces a GET route; `path` matches the request path exactly (no query string).
    void registerGet(const QString& path, GetHandler handler);
    // Adds or replaces a GET route for the paths that start with `prefix` (such as "/files/") and
    // have no exact route; the longest matching prefix wins.
    void registerGetPrefix(const QString& prefix, GetHandler handler);

    // key: an action name, or a GET path such as "/v1/current.json". The failure stays until
    // cleared; setting a Failure with nothing set removes the one for that key.
    void setFailure(const QString& key, const Failure& failure);
    // Answers the action with status 200 and this body, whatever it holds, instead of running it:
    // a refusal whose "error" is a text, or an answer that is no JSON at all. Cleared with the
    // failures; an empty body removes it.
    void setCannedAnswer(const QString& action, const QByteArray& body);
    void clearFailures();

    QList<LoggedRequest> requests() const;
    // Also starts counting connections anew.
    void clearRequests();
    // The connections that carried at least one request since start() or clearRequests().
    int connectionsUsed() const;
    // The connections open now, idle ones that clients keep included.
    int openConnections() const;
    // Closes every open connection at once, as a server does with idle ones when their time is
    // up; requests in progress lose their answer.
    void closeConnections();
    void setRequestObserver(RequestObserver observer);

    StandinStore& store();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace standin
