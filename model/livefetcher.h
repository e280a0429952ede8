#pragma once

#include "workerthread.h"

#include <QObject>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

// The live-data fetches of one renderer, off the UI thread: a few owned workers serve a queue, so
// that a paint never waits on the network and a project of many controls never makes a thread
// per control. At most one piece of work per key (a control record) is queued or running; what
// the work hands back runs on the UI thread. Destroying the fetcher cancels the running
// transfers and the pictures they read, joins its workers and drops whatever has not been
// delivered yet.
class LiveFetcher : public QObject {
    Q_OBJECT
public:
    // Threads serving the queue at most.
    static constexpr int kWorkers = 4;
    // The longest one piece of work may fetch for, all its requests together (a forecast and its
    // icons share it), so that a source that trickles never holds a worker for long.
    static constexpr int kWorkBoundMs = 30000;

    // Runs on the UI thread once the work is done.
    using Delivery = std::function<void()>;
    // Runs on a worker, within the fetch bounds of its run; what it returns is delivered.
    using Work = std::function<Delivery()>;
    using Key = std::weak_ptr<const void>;

    explicit LiveFetcher(QObject* parent = nullptr);
    ~LiveFetcher() override;
    LiveFetcher(const LiveFetcher&) = delete;
    LiveFetcher& operator=(const LiveFetcher&) = delete;

    // Queues the work under the key, unless work under it is still queued, running or not yet
    // delivered: then nothing happens and the answer is false. UI thread only.
    bool request(const Key& key, Work work);
    // Whether work under the key awaits its delivery. UI thread only.
    bool isPending(const Key& key) const { return pending_.count(key) > 0; }
    // Pieces of work not yet delivered. UI thread only.
    int pendingCount() const { return int(pending_.size()); }

private:
    struct Queued {
        Key key;
        Work work;
    };
    void serve(int slot, const WorkerThread::CancelFlag& cancelled);
    void deliver(const Key& key, const Delivery& delivery);

    // Guards queue_ and busy_ between the UI thread and the workers.
    std::mutex lock_;
    std::deque<Queued> queue_;
    std::array<bool, kWorkers> busy_ {};
    static_assert(kWorkers == 4, "one name for each worker");
    static constexpr const char* kWhat = "the live values' fetches";
    std::array<WorkerThread, kWorkers> workers_ { WorkerThread(kWhat), WorkerThread(kWhat),
        WorkerThread(kWhat), WorkerThread(kWhat) };
    std::set<Key, std::owner_less<>> pending_;
};
