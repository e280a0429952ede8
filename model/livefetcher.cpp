#include "livefetcher.h"

#include "fetchbounds.h"
#include "picturedecoder.h"

#include <QMetaObject>

LiveFetcher::LiveFetcher(QObject* parent) : QObject(parent) { }

LiveFetcher::~LiveFetcher()
{
    {
        std::lock_guard guard(lock_);
        queue_.clear();
    }
    // All stop together, so the wait is the slowest transfer's reaction to its cancel flag.
    for (WorkerThread& worker : workers_)
        worker.cancel();
    for (WorkerThread& worker : workers_)
        worker.join();
    // Deliveries already posted go with this object (QObject drops its posted events).
}

bool LiveFetcher::request(const Key& key, Work work)
{
    if (key.expired() || !pending_.insert(key).second)
        return false;
    int idle = -1;
    {
        std::lock_guard guard(lock_);
        queue_.push_back({ key, std::move(work) });
        for (int slot = 0; slot < kWorkers; ++slot) {
            if (!busy_[slot]) {
                busy_[slot] = true;
                idle = slot;
                break;
            }
        }
    }
    // A worker that ended its last run is started again; a busy one takes the work in turn.
    // The pictures a run reads (a fetched picture, a forecast's icons) end with its cancel too:
    // the fetcher's going, or the program's end.
    if (idle >= 0) {
        const PictureDecoder::Stop stop;
        workers_[idle].start(
            [this, idle, stop](const WorkerThread::CancelFlag& cancelled) {
                const PictureDecoder::StopInForce stopping(stop);
                serve(idle, cancelled);
            },
            [stop] { stop.request(); });
    }
    return true;
}

void LiveFetcher::serve(int slot, const WorkerThread::CancelFlag& cancelled)
{
    for (;;) {
        Queued next;
        {
            std::lock_guard guard(lock_);
            if (cancelled->load() || queue_.empty()) {
                busy_[slot] = false;
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        Delivery delivery;
        // Work for a record that has gone asks nothing; its key is still released.
        if (!next.key.expired()) {
            const ScopedFetchBounds bounds(cancelled.get(), kWorkBoundMs);
            try {
                delivery = next.work();
            } catch (const std::exception&) {
                delivery = nullptr; // a piece of work that failed delivers nothing of its own
            }
        }
        if (cancelled->load())
            continue; // the owner is going: nothing more is delivered
        QMetaObject::invokeMethod(
            this, [this, key = std::move(next.key), delivery = std::move(delivery)] { deliver(key, delivery); },
            Qt::QueuedConnection);
    }
}

void LiveFetcher::deliver(const Key& key, const Delivery& delivery)
{
    pending_.erase(key);
    if (delivery)
        delivery();
}
