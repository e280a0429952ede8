#include "readingthreads.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include <pthread.h>
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread with no read to run waits for one before it ends.
constexpr auto kIdleFor = std::chrono::seconds(30);

std::chrono::nanoseconds processorTime(clockid_t clock)
{
    timespec spent {};
    if (clock_gettime(clock, &spent) != 0)
        return {};
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

} // namespace

struct ReadingThreads::Worker {
    std::thread thread;
    // Its thread has left its work: the keeper joins it.
    bool ended = false;
};

// A read under way, on its thread's stack while it runs.
struct ReadingThreads::Running {
    Clock::time_point since;
    // Its thread's processor clock, and what it showed as the read began.
    clockid_t clock {};
    std::chrono::nanoseconds spentBefore {};
    // Its thread's id, where the system has one that names a thread (Linux).
    long thread = 0;
    // It gave its place up; its thread's priority was lowered (or that was tried).
    bool gaveUp = false;
    bool lowerTried = false;
    bool lowered = false;
};

namespace {

// Lowers the priority of a reading thread that has run long: false where it could not.
bool lowerPriority([[maybe_unused]] long thread, [[maybe_unused]] int by)
{
#ifdef __linux__
    // Each thread has a niceness of its own on Linux, named by its thread id.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(thread));
    if (now == -1 && errno != 0)
        return false;
    return setpriority(PRIO_PROCESS, id_t(thread), std::min(19, now + by)) == 0;
#else
    return false;
#endif
}

} // namespace

ReadingThreads::ReadingThreads(int most) : most_(std::max(0, most))
{
    keeper_ = std::thread([this] { keep(); });
}

ReadingThreads::~ReadingThreads()
{
    waitForDone();
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    handed_.notify_all();
    keeperWakes_.notify_all();
    keeper_.join();
}

int ReadingThreads::machineCount()
{
    if (const int instead = machineCountOverride.get(); instead > 0)
        return instead;
    return std::max(1, QThread::idealThreadCount() - 1);
}

int ReadingThreads::places() const
{
    return most_ > 0 ? most_ : machineCount();
}

void ReadingThreads::start(Job job)
{
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    handed_.notify_one();
    keeperWakes_.notify_one();
}

bool ReadingThreads::waitForDone(int msecs)
{
    std::unique_lock guard(lock_);
    const auto allDone = [this] { return jobs_.empty() && holding_ == 0 && long_ == 0; };
    if (msecs < 0) {
        done_.wait(guard, allDone);
        return true;
    }
    return done_.wait_for(guard, std::chrono::milliseconds(msecs), allDone);
}

int ReadingThreads::maxThreadCount() const
{
    std::lock_guard guard(lock_);
    return places();
}

void ReadingThreads::setMaxThreadCount(int most)
{
    {
        std::lock_guard guard(lock_);
        most_ = std::max(1, most);
    }
    handed_.notify_all();
    keeperWakes_.notify_one();
}

int ReadingThreads::longCount() const
{
    std::lock_guard guard(lock_);
    return long_;
}

int ReadingThreads::lowerCount() const
{
    std::lock_guard guard(lock_);
    return lower_;
}

void ReadingThreads::startThreads()
{
    const int wanted = std::min(int(jobs_.size()), std::max(0, places() - holding_)) - idle_;
    for (int i = 0; i < wanted; ++i) {
        Worker& worker = workers_.emplace_back();
        ++idle_;
        worker.thread = std::thread([this, at = &worker] { work(at); });
    }
}

void ReadingThreads::keep()
{
    std::unique_lock guard(lock_);
    for (;;) {
        // Threads that have ended are joined, outside the lock (only this thread adds or removes
        // them), until none is left that ended meanwhile.
        for (;;) {
            const auto at = std::find_if(
                workers_.begin(), workers_.end(), [](const Worker& worker) { return worker.ended; });
            if (at == workers_.end())
                break;
            std::thread ended = std::move(at->thread);
            workers_.erase(at);
            guard.unlock();
            ended.join();
            guard.lock();
        }
        if (ending_) {
            if (workers_.empty())
                return;
            keeperWakes_.wait(guard);
            continue;
        }

        const auto now = Clock::now();
        const auto after = std::chrono::milliseconds(std::max(1, longAfterMs.get()));
        auto wake = Clock::time_point::max();
        bool placesFreed = false;
        for (Running* running : running_) {
            if (!running->gaveUp) {
                if (long_ >= kMostLong)
                    continue;
                if (now - running->since < after) {
                    wake = std::min(wake, running->since + after);
                    continue;
                }
                running->gaveUp = true;
                --holding_;
                ++long_;
                placesFreed = true;
            }
            if (!running->lowerTried) {
                // A read that waits (for room in the budget) spends next to no processor time; one
                // that has spent a tenth of the mark is reading, on a machine busy enough to have
                // stretched it past the mark. Its processor time reaches that no sooner than the
                // clock does.
                const auto spending = after / 10;
                const auto spent = processorTime(running->clock) - running->spentBefore;
                if (spent < spending) {
                    wake = std::min(wake, now + std::chrono::duration_cast<Clock::duration>(spending - spent));
                    continue;
                }
                // Lowered only while another read holds a place or waits for one: a read alone
                // keeps the processor it has against the rest of the machine. The keeper is woken
                // as a read is handed over or starts.
                if (jobs_.empty() && holding_ == 0)
                    continue;
                running->lowerTried = true;
                running->lowered = lowerPriority(running->thread, kLongNice);
                if (running->lowered)
                    ++lower_;
            }
        }
        if (placesFreed)
            handed_.notify_all();
        startThreads();
        if (wake == Clock::time_point::max())
            keeperWakes_.wait(guard);
        else
            keeperWakes_.wait_until(guard, wake);
    }
}

void ReadingThreads::work(Worker* worker)
{
    std::unique_lock guard(lock_);
    for (;;) {
        const bool handed = handed_.wait_for(
            guard, kIdleFor, [this] { return ending_ || (!jobs_.empty() && holding_ < places()); });
        if (!handed || jobs_.empty() || holding_ >= places()) {
            --idle_;
            break;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        ++holding_;
        Running running;
        running.since = Clock::now();
        pthread_getcpuclockid(pthread_self(), &running.clock);
        running.spentBefore = processorTime(running.clock);
#ifdef __linux__
        running.thread = long(gettid());
#endif
        running_.push_back(&running);
        keeperWakes_.notify_one();
        guard.unlock();

        job();
        job = nullptr;

        guard.lock();
        running_.remove(&running);
        if (running.gaveUp) {
            --long_;
            if (running.lowered)
                --lower_;
        } else {
            --holding_;
        }
        done_.notify_all();
        handed_.notify_all();
        keeperWakes_.notify_one();
        // Its priority cannot be raised again: the thread ends, and the keeper starts one of the
        // usual priority where a read waits for it.
        if (running.lowered)
            break;
        ++idle_;
    }
    worker->ended = true;
    keeperWakes_.notify_one();
}
