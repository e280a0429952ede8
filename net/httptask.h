#pragma once

#include "httpclient.h"

#include <QObject>

#include <memory>

// The asynchronous form of HttpClient::send: the request runs on a worker thread, and progress
// and the result arrive as signals on the thread that owns the task. After cancel(), or once the
// task is destroyed, nothing more is delivered and the transfer stops at its next progress tick.
class HttpTask : public QObject {
    Q_OBJECT

public:
    explicit HttpTask(QObject* parent = nullptr);
    ~HttpTask() override;

    // Starts the request; a task runs one request at a time (a second start while running is refused).
    bool start(const HttpRequest& request);
    void cancel();
    bool isRunning() const { return running_; }

signals:
    void progress(qint64 received, qint64 total);
    void finished(const HttpResponse& response);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    bool running_ = false;
};
