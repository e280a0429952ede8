#pragma once

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread that runs one job at a time beside the UI thread, owned by the object that starts
// it. The job polls its run's cancel flag; destroying the worker cancels and joins it.
//
// Every worker is also listed in one registry, so that the application's close can stop and
// join all of them before the application object goes (a download may still be running when
// the user quits): they are cancelled as the program's end begins (ProgramEnd), with every read
// beside the windows, and joined after. A job must not make or destroy workers, nor wait for the
// UI thread: the close joins it from there.
class WorkerThread {
public:
    // The flag of one run: set once, by cancel() or by cancelAndJoinAll(), and never cleared.
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;
    using Job = std::function<void(const CancelFlag& cancelled)>;

    // `what`: the work its runs do, in a few words, as the program's end names a worker that it
    // waited for past its deadline ("the live values' fetches").
    explicit WorkerThread(const char* what = "a worker's job");
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // What else a cancel of a run asks, on the cancelling thread: for work of the job that looks
    // at a stop of its own rather than the run's flag (a picture it reads). It must only ask.
    using OnCancel = std::function<void()>;

    // Runs the job on a new thread; an earlier run is cancelled and joined first. `onCancel`, when
    // given, runs once when this run is cancelled (by cancel(), a new start, the worker's going or
    // the program's end).
    void start(Job job, OnCancel onCancel = {});
    // Asks the current run to stop and returns at once.
    void cancel();
    // Waits until the current run has ended.
    void join();
    // True once the current run is cancelled, and before the first start().
    bool isCancelled() const;

    // Has `deliver(owner)` run on the owner's thread, unless the run is cancelled before it gets
    // there: a cancel (or a new start after it) drops what a job posted before it noticed.
    template <typename Owner, typename Deliver>
    static void post(Owner* owner, const CancelFlag& cancelled, Deliver deliver)
    {
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner, cancelled, deliver = std::move(deliver)] {
                if (!cancelled->load())
                    deliver(owner);
            },
            Qt::QueuedConnection);
    }

    // Cancels every worker of the program, then waits for each to end. At the program's end the
    // waits are within its deadline (ProgramEnd), all together: the workers still running then
    // are named as late, then joined all the same.
    static void cancelAndJoinAll();
    // Threads started and not yet joined, over all workers.
    static int liveCount();

private:
    // When a run's thread has ended, its thread-local objects (the connections a transfer keeps)
    // gone too; the wait of the program's end looks at it.
    struct Ending {
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
        std::chrono::steady_clock::time_point endedAt;
    };
    // Until the current run's thread has ended, or `until` has come; true when it had ended by
    // `until` (whenever the waiting thread looks: one that ended past it, while the waiting thread
    // was kept from running, still ran late), or when nothing was started.
    bool waitUntilEnded(std::chrono::steady_clock::time_point until);

    const char* what_;
    // Guards flag_ and onCancel_ between the owner and cancelAndJoinAll(); never held while
    // joining.
    mutable std::mutex flagLock_;
    std::shared_ptr<std::atomic<bool>> flag_;
    OnCancel onCancel_;
    // Held while the thread is started or joined, so that two joiners never join it together.
    std::mutex threadLock_;
    std::thread thread_;
    std::shared_ptr<Ending> ending_;
};
