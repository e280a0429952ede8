#include "workerthread.h"

#include "httpclient.h"
#include "programend.h"

#include <set>

namespace {

std::atomic<int> liveThreads { 0 };

struct Registry {
    std::mutex lock;
    std::set<WorkerThread*> workers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

void cancelAll()
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    for (WorkerThread* worker : all.workers)
        worker->cancel();
}

// The workers are cancelled as the program's end begins, with the reads beside the windows.
void cancelledAtTheEnd()
{
    static std::once_flag once;
    std::call_once(once, [] { ProgramEnd::whenBegun(cancelAll); });
}

} // namespace

WorkerThread::WorkerThread()
{
    {
        Registry& all = registry();
        std::lock_guard guard(all.lock);
        all.workers.insert(this);
    }
    cancelledAtTheEnd();
}

WorkerThread::~WorkerThread()
{
    {
        // Leaving the registry first: a cancelAndJoinAll() under way finishes with this worker
        // before it goes.
        Registry& all = registry();
        std::lock_guard guard(all.lock);
        all.workers.erase(this);
    }
    cancel();
    join();
}

void WorkerThread::start(Job job, OnCancel onCancel)
{
    cancel();
    std::lock_guard threadGuard(threadLock_);
    if (thread_.joinable()) {
        thread_.join();
        --liveThreads;
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard flagGuard(flagLock_);
        flag_ = flag;
        onCancel_ = std::move(onCancel);
    }
    ++liveThreads;
    thread_ = std::thread([job = std::move(job), flag = CancelFlag(flag)] { job(flag); });
}

void WorkerThread::cancel()
{
    OnCancel alsoAsk;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        std::lock_guard guard(flagLock_);
        if (flag_ && !flag_->exchange(true)) {
            flag_->notify_all(); // for jobs that wait on the flag rather than poll it
            cancelled = flag_;
            alsoAsk = std::move(onCancel_);
        }
        onCancel_ = nullptr;
    }
    // A request of the job waiting for a silent server sees the cancel now, not at its next look.
    if (cancelled)
        HttpClient::wakeTransfers(cancelled.get());
    if (alsoAsk)
        alsoAsk();
}

void WorkerThread::join()
{
    std::lock_guard guard(threadLock_);
    if (thread_.joinable()) {
        thread_.join();
        --liveThreads;
    }
}

bool WorkerThread::isCancelled() const
{
    std::lock_guard guard(flagLock_);
    return !flag_ || flag_->load();
}

void WorkerThread::cancelAndJoinAll()
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    // All stop together, so the wait is the slowest one's, not the sum.
    for (WorkerThread* worker : all.workers)
        worker->cancel();
    for (WorkerThread* worker : all.workers)
        worker->join();
}

int WorkerThread::liveCount()
{
    return liveThreads.load();
}
