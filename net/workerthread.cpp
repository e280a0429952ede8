#include "workerthread.h"

#include "httpclient.h"
#include "programend.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

// Tells that a run's thread has ended. Made first on the thread, so that it goes last, after the
// thread-local objects its job made (a transfer's kept connections, closed as they go).
struct EndMark {
    std::function<void()> tell;
    ~EndMark()
    {
        if (tell)
            tell();
    }
};
thread_local EndMark endMark;

// "a, b and c", each once, in the order first met.
std::string listed(const std::vector<const char*>& names)
{
    std::vector<std::string> distinct;
    for (const char* name : names) {
        if (std::find(distinct.begin(), distinct.end(), name) == distinct.end())
            distinct.emplace_back(name);
    }
    std::string text;
    for (size_t i = 0; i < distinct.size(); ++i) {
        if (i > 0)
            text += i + 1 == distinct.size() ? " and " : ", ";
        text += distinct[i];
    }
    return text;
}

} // namespace

WorkerThread::WorkerThread(const char* what) : what_(what)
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
    auto ending = std::make_shared<Ending>();
    ending_ = ending;
    ++liveThreads;
    thread_ = std::thread([job = std::move(job), flag = CancelFlag(flag), ending] {
        endMark.tell = [ending] {
            std::lock_guard guard(ending->lock);
            ending->ended = true;
            ending->endedAt = std::chrono::steady_clock::now();
            ending->changed.notify_all();
        };
        job(flag);
    });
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

bool WorkerThread::waitUntilEnded(std::chrono::steady_clock::time_point until)
{
    std::shared_ptr<Ending> ending;
    {
        std::lock_guard guard(threadLock_);
        if (!thread_.joinable())
            return true;
        ending = ending_;
    }
    std::unique_lock guard(ending->lock);
    const auto ended = [&ending] { return ending->ended; };
    if (until == std::chrono::steady_clock::time_point::max()) {
        ending->changed.wait(guard, ended);
        return true;
    }
    ending->changed.wait_until(guard, until, ended);
    // Judged by when it ended, not by when this thread woke: on a busy machine that may be long
    // after the deadline, and a run that overran may have ended meanwhile.
    return ending->ended && ending->endedAt <= until;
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
    // All stop together, so the wait is the slowest one's, not the sum. At the program's end it is
    // within the end's deadline: what still runs then is named, once every worker has been joined.
    for (WorkerThread* worker : all.workers)
        worker->cancel();
    const ProgramEnd::Clock::time_point until = ProgramEnd::deadline();
    std::vector<const char*> late;
    for (WorkerThread* worker : all.workers) {
        if (!worker->waitUntilEnded(until))
            late.push_back(worker->what_);
    }
    for (WorkerThread* worker : all.workers)
        worker->join();
    if (!late.empty())
        ProgramEnd::noteLate(listed(late).c_str());
}

int WorkerThread::liveCount()
{
    return liveThreads.load();
}
