#include "readingthreads.h"

#include <QThread>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread with no read to run waits for one before it ends.
constexpr auto kIdleFor = std::chrono::seconds(30);

} // namespace

struct ReadingThreads::Worker {
    std::thread thread;
    // Its thread has left its work: the keeper joins it.
    bool ended = false;
};

// A read under way, on its thread's stack while it runs.
struct ReadingThreads::Running {
    Clock::time_point since;
    // It gave its place up.
    bool gaveUp = false;
};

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
            if (running->gaveUp || long_ >= kMostLong)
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
        running_.push_back(&running);
        keeperWakes_.notify_one();
        guard.unlock();

        job();
        job = nullptr;

        guard.lock();
        running_.remove(&running);
        if (running.gaveUp)
            --long_;
        else
            --holding_;
        done_.notify_all();
        handed_.notify_all();
        keeperWakes_.notify_one();
        ++idle_;
    }
    worker->ended = true;
    keeperWakes_.notify_one();
}
