#include "httptask.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

// State shared between the task and its worker thread. The worker posts to the task only
// while holding the lock and only while the task is alive and not cancelled.
struct HttpTask::Shared {
    std::mutex lock;
    HttpTask* owner = nullptr;
    std::atomic<bool> cancelled { false };

    // The task stops listening: nothing more is delivered, and the transfer winds down.
    void detach()
    {
        std::lock_guard guard(lock);
        owner = nullptr;
        cancelled = true;
    }
};

HttpTask::HttpTask(QObject* parent) : QObject(parent) { }

HttpTask::~HttpTask()
{
    if (shared_)
        shared_->detach();
}

bool HttpTask::start(const HttpRequest& request)
{
    if (running_)
        return false;
    if (shared_)
        shared_->detach(); // an earlier, cancelled transfer may still be winding down
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    running_ = true;

    std::shared_ptr<Shared> shared = shared_;
    std::thread([shared, request] {
        const auto post = [&shared](auto deliver) {
            std::lock_guard guard(shared->lock);
            if (!shared->owner || shared->cancelled)
                return;
            QMetaObject::invokeMethod(
                shared->owner,
                [shared, deliver] {
                    if (shared->cancelled || !shared->owner)
                        return;
                    deliver(shared->owner);
                },
                Qt::QueuedConnection);
        };
        const HttpClient::Progress onProgress = [&post](qint64 received, qint64 total) {
            post([received, total](HttpTask* task) { emit task->progress(received, total); });
        };
        HttpResponse response = HttpClient::send(request, onProgress, &shared->cancelled);
        post([response = std::move(response)](HttpTask* task) {
            task->running_ = false;
            emit task->finished(response);
        });
    }).detach();
    return true;
}

void HttpTask::cancel()
{
    if (!shared_)
        return;
    {
        std::lock_guard guard(shared_->lock);
        shared_->cancelled = true;
    }
    running_ = false;
}
