/*
 * Runs HttpClient::send on the worker and posts progress and the result to the task's thread,
 * where running_ is cleared.
 */
#include "httptask.h"

HttpTask::HttpTask(QObject* parent) : QObject(parent) { }

HttpTask::~HttpTask()
{
    // The worker posts to this object; it must end before the object does.
    worker_.cancel();
    worker_.join();
}

bool HttpTask::start(const HttpRequest& request)
{
    if (isRunning())
        return false;
    running_ = true;
    worker_.start([this, request](const WorkerThread::CancelFlag& cancelled) {
        const auto post = [this, &cancelled](auto deliver) { WorkerThread::post(this, cancelled, deliver); };
        // Holding post by reference works because send blocks until the transfer ends.
        const HttpClient::Progress onProgress = [&post](qint64 received, qint64 total) {
            post([received, total](HttpTask* task) { emit task->progress(received, total); });
        };
        HttpResponse response = HttpClient::send(request, onProgress, cancelled.get());
        // running_ is cleared before the signal, so a directly connected slot already sees
        // isRunning() false.
        post([response = std::move(response)](HttpTask* task) {
            task->running_ = false;
            emit task->finished(response);
        });
    });
    return true;
}

void HttpTask::cancel()
{
    worker_.cancel();
    running_ = false;
}
