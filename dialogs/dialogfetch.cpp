#include "dialogfetch.h"

#include "fetchbounds.h"

#include <QMetaObject>

std::atomic<int> DialogFetch::deadlineOverrideMs_ { 0 };

DialogFetch::DialogFetch(QObject* parent) : QObject(parent) { }

DialogFetch::~DialogFetch()
{
    // The worker ends before this object does: a result it posts in the meantime is removed
    // with this object's posted events, never run.
    cancel();
    worker_.join();
}

int DialogFetch::deadlineMs()
{
    const int shortened = deadlineOverrideMs_.load();
    return shortened > 0 ? shortened : kDeadlineMs;
}

void DialogFetch::run(Work work)
{
    pending_ = std::move(work);
    if (running_) {
        // The run under way gives way; the new one starts when it has ended, so that one
        // worker is never asked to wait for its own transfer on the UI thread.
        dropRun_ = true;
        worker_.cancel();
        return;
    }
    startNext();
}

void DialogFetch::cancel()
{
    pending_ = nullptr;
    if (running_) {
        dropRun_ = true;
        worker_.cancel();
    }
}

void DialogFetch::startNext()
{
    Work work = std::move(pending_);
    pending_ = nullptr;
    running_ = true;
    dropRun_ = false;
    const quint64 run = ++run_;
    const int deadline = deadlineMs();
    // The previous run, if any, has already posted its end: joining it here waits for nothing.
    worker_.start([this, work = std::move(work), run, deadline](const WorkerThread::CancelFlag& cancelled) {
        Apply apply;
        try {
            const ScopedFetchBounds bounds(cancelled.get(), deadline);
            apply = work();
        } catch (...) {
            // A fetch reports failure in its result; anything else ends this run with nothing.
            apply = nullptr;
        }
        QMetaObject::invokeMethod(
            this, [this, run, apply = std::move(apply)] { ended(run, apply); }, Qt::QueuedConnection);
    });
}

void DialogFetch::ended(quint64 run, const Apply& apply)
{
    if (run != run_)
        return;
    running_ = false;
    const bool dropped = dropRun_;
    dropRun_ = false;
    if (!dropped && apply)
        apply();
    if (pending_ && !running_)
        startNext();
    if (!dropped)
        emit applied();
}
