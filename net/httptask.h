#pragma once

#include "httpclient.h"
#include "workerthread.h"

#include <QObject>

// The asynchronous form of HttpClient::send: the request runs on a worker thread that the task
// owns, and progress and the result arrive as signals on the thread that owns the task. After
// cancel(), nothing more is delivered and the transfer stops at once;
// destroying the task cancels and joins its worker, as the application's close does for all.
class HttpTask : public QObject {
    Q_OBJECT

public:
    explicit HttpTask(QObject* parent = nullptr);
    ~HttpTask() override;

    // Starts the request; a task runs one request at a time (a second start while running is refused).
    bool start(const HttpRequest& request);
    void cancel();
    // True from start() until the result is delivered or the transfer is cancelled.
    bool isRunning() const { return running_ && !worker_.isCancelled(); }
    // Waits until the worker has ended (at once when nothing runs). For tests and the end of the run.
    void wait() { worker_.join(); }

signals:
    void progress(qint64 received, qint64 total);
    void finished(const HttpResponse& response);

private:
    WorkerThread worker_ { "an HTTP transfer" };
    bool running_ = false;
};
