#include "readingthreads.h"

#include "threadprocessortime.h"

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

// A read under way on a reading thread, as letNewerReadsRun sees it: all of it under the lock of
// Turns.
struct ReadingThreads::Turn {
    // When it began on its thread; when it was handed over, which tells reads started together.
    Clock::time_point since;
    Clock::time_point handed;
    // The thread's processor time when the read began; what the read has spent since, as it last
    // looked, and when.
    qint64 startNs = 0;
    qint64 spentNs = 0;
    Clock::time_point lookedAt;
    // Where the share of a processor it has had is being measured from; whether it was judged to
    // run on a busy machine.
    Clock::time_point windowFrom;
    qint64 windowFromNs = -1;
    bool contended = false;
    // It waits in letNewerReadsRun.
    bool waiting = false;
};

// The reads under way on the reading threads of every pool.
struct ReadingThreads::Turns {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Turn*> running;
    // Reads waiting in letNewerReadsRun.
    int waiting = 0;
    // How long reads may still wait, all told (see the header), as counted at countedAt.
    double leftNs = -1;
    Clock::time_point countedAt;

    // Brings the time reads may still wait up to `now`: it grows by its share of the time passed,
    // up to the allowance, and shrinks by all of it while any read waits. Called before `waiting`
    // changes, so that each stretch is counted as it was.
    void count(Clock::time_point now)
    {
        const double allowance = double(std::max(0, waitAllowanceMs.get())) * 1e6;
        if (leftNs < 0 || running.empty()) {
            // With no read under way none has waited: the next reads find the allowance whole.
            leftNs = allowance;
            countedAt = now;
            return;
        }
        if (now <= countedAt)
            return;
        const double passed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - countedAt).count());
        countedAt = now;
        leftNs += passed * std::clamp(waitShare.get(), 0.0, 1.0) - (waiting > 0 ? passed : 0.0);
        leftNs = std::clamp(leftNs, 0.0, allowance);
    }

    // Whether `turn`, run long, waits for a read handed over well after it (not beside it, as
    // reads handed over together are) that runs its first part on a busy machine, and looked
    // lately; while reads may still wait.
    bool mustWait(const Turn& turn, Clock::time_point now) const
    {
        const auto later = std::chrono::milliseconds(std::max(1, longAfterMs.get()));
        if (now - turn.since < later || leftNs <= 0)
            return false;
        const auto stale = std::chrono::milliseconds(std::max(1, staleAfterMs.get()));
        for (const Turn* other : running) {
            if (other != &turn && other->contended && !other->waiting && other->handed - turn.handed >= std::chrono::milliseconds(kTogetherMs)
                && other->spentNs < qint64(kFirstProcessorMs) * 1'000'000 && now - other->lookedAt < stale)
                return true;
        }
        return false;
    }
};

// A read under way, on its thread's stack while it runs.
struct ReadingThreads::Running {
    Clock::time_point since;
    // It gave its place up.
    bool gaveUp = false;
    Turn turn;
};

ReadingThreads::Turns& ReadingThreads::turns()
{
    static auto* all = new Turns;
    return *all;
}

int ReadingThreads::waitingForNewerCount()
{
    Turns& all = turns();
    std::lock_guard guard(all.lock);
    return int(std::count_if(all.running.begin(), all.running.end(), [](const Turn* turn) { return turn->waiting; }));
}

void ReadingThreads::waitForNewerReads(qint64 processorNs, bool (*stopped)(const void*), const void* context)
{
    Turns& all = turns();
    std::unique_lock guard(all.lock);
    Turn& turn = *currentTurn_;
    auto now = Clock::now();
    turn.spentNs = processorNs - turn.startNs;
    turn.lookedAt = now;
    // Its share of a processor, judged over each kJudgedAfterMs until it is found short once.
    if (!turn.contended) {
        if (turn.windowFromNs < 0) {
            turn.windowFrom = now;
            turn.windowFromNs = turn.spentNs;
        } else if (const auto over = now - turn.windowFrom; over >= std::chrono::milliseconds(kJudgedAfterMs)) {
            const double share = double(turn.spentNs - turn.windowFromNs)
                / double(std::chrono::duration_cast<std::chrono::nanoseconds>(over).count());
            turn.contended = share < contendedBelow.get();
            turn.windowFrom = now;
            turn.windowFromNs = turn.spentNs;
        }
    }
    all.count(now);
    if (!all.mustWait(turn, now))
        return;
    turn.waiting = true;
    ++all.waiting;
    while (!(stopped && stopped(context))) {
        all.changed.wait_for(guard, std::chrono::milliseconds(5));
        now = Clock::now();
        all.count(now);
        if (!all.mustWait(turn, now))
            break;
    }
    all.count(Clock::now());
    turn.waiting = false;
    --all.waiting;
    // The time it waited is no measure of the processor it is given.
    turn.lookedAt = Clock::now();
    turn.windowFromNs = -1;
}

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
        jobs_.push_back({ std::move(job), Clock::now() });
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
        Job job = std::move(jobs_.front().job);
        const auto handedAt = jobs_.front().handed;
        jobs_.pop_front();
        --idle_;
        ++holding_;
        Running running;
        running.since = Clock::now();
        running_.push_back(&running);
        keeperWakes_.notify_one();
        guard.unlock();

        Turns& all = turns();
        running.turn.since = running.since;
        running.turn.handed = handedAt;
        running.turn.startNs = threadProcessorNs();
        running.turn.lookedAt = running.since;
        {
            std::lock_guard turnsGuard(all.lock);
            all.count(running.since);
            all.running.push_back(&running.turn);
        }
        currentTurn_ = &running.turn;
        job();
        job = nullptr;
        currentTurn_ = nullptr;
        {
            std::lock_guard turnsGuard(all.lock);
            all.count(Clock::now());
            all.running.remove(&running.turn);
        }
        all.changed.notify_all();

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
