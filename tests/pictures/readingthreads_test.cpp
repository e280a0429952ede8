// The threads that read pictures beside the window: as many reads at once as they have places, in
// the order handed over, and a read that runs long gives its place up to the next, so that
// whatever long reads hold every place, a read not yet started never waits behind them.

#include "readingthreads.h"
#include "threadprocessortime.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

// Reads held until let go, as a read of a hostile file holds its thread: each says it came in,
// and the test says when they may leave.
class Held {
public:
    // Runs on a reading thread: in, then held until let go (bounded, so that a failing test ends).
    void enter()
    {
        std::unique_lock guard(lock_);
        ++in_;
        most_ = std::max(most_, in_);
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(120), [this] { return letGo_ > 0 || all_; });
        if (!all_ && letGo_ > 0)
            --letGo_;
        --in_;
        ++left_;
        changed_.notify_all();
    }
    // Waits until `count` are in at once; false after 60 s.
    bool cameIn(int count)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return in_ >= count; });
    }
    void letOneGo()
    {
        std::lock_guard guard(lock_);
        ++letGo_;
        changed_.notify_all();
    }
    void letAllGo()
    {
        std::lock_guard guard(lock_);
        all_ = true;
        changed_.notify_all();
    }
    int in()
    {
        std::lock_guard guard(lock_);
        return in_;
    }
    int left()
    {
        std::lock_guard guard(lock_);
        return left_;
    }
    int mostAtOnce()
    {
        std::lock_guard guard(lock_);
        return most_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int in_ = 0;
    int most_ = 0;
    int left_ = 0;
    int letGo_ = 0;
    bool all_ = false;
};

// Something that happens once, on another thread, waited for.
class Event {
public:
    void happen()
    {
        std::lock_guard guard(lock_);
        happened_ = true;
        changed_.notify_all();
    }
    bool happened(std::chrono::seconds within = std::chrono::seconds(60))
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, within, [this] { return happened_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool happened_ = false;
};

#ifdef __linux__
int niceOfThisThread()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

double processorMsOfThisThread()
{
    timespec spent {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) * 1000 + double(spent.tv_nsec) / 1e6;
}
#endif

} // namespace

// Reads held (as long as any hostile file's read runs) fill every place; a read handed over after
// them runs and ends while they are all still held, whatever the count of places: one, as a
// machine of two cores gives, two, and as many as this machine gives.
TEST(ReadingThreadsTest, ReadsThatRunLongKeepNoNewReadWaiting)
{
    const int counts[] = { 1, 2, ReadingThreads::machineCount() };
    for (const int places : counts) {
        SCOPED_TRACE(testing::Message() << places << " places");
        ReadingThreads threads(places);
        Held held;
        for (int i = 0; i < places; ++i)
            threads.start([&held] { held.enter(); });
        ASSERT_TRUE(held.cameIn(places));

        Event ran;
        int heldWhileItRan = -1;
        threads.start([&] {
            heldWhileItRan = held.in();
            ran.happen();
        });
        ASSERT_TRUE(ran.happened()) << "waits behind the long reads";
        EXPECT_EQ(heldWhileItRan, places) << "ran while every long read was held";
        EXPECT_GE(threads.longCount(), 1) << "a long read gave its place up";

        held.letAllGo();
        EXPECT_TRUE(threads.waitForDone(60000));
        EXPECT_EQ(held.left(), places);
        EXPECT_EQ(threads.longCount(), 0);
    }
}

// Reads that end before they run long take the places in the order handed over, never more at
// once than there are places: the reads held first keep every read after them waiting.
TEST(ReadingThreadsTest, ReadsTakeThePlacesInTheOrderHandedOver)
{
    const ScopedOverride never(ReadingThreads::longAfterMs, 3'600'000);
    for (const int places : { 1, 2 }) {
        SCOPED_TRACE(testing::Message() << places << " places");
        ReadingThreads threads(places);
        std::mutex lock;
        std::vector<int> order;
        int running = 0, mostAtOnce = 0;
        Held first;
        // The first reads hold every place, so that all the rest wait for them.
        for (int i = 0; i < places; ++i)
            threads.start([&first] { first.enter(); });
        ASSERT_TRUE(first.cameIn(places));
        constexpr int kReads = 12;
        for (int i = 0; i < kReads; ++i) {
            threads.start([&, i] {
                {
                    std::lock_guard guard(lock);
                    order.push_back(i);
                    mostAtOnce = std::max(mostAtOnce, ++running);
                }
                std::lock_guard guard(lock);
                --running;
            });
        }
        first.letAllGo();
        ASSERT_TRUE(threads.waitForDone(60000));
        ASSERT_EQ(int(order.size()), kReads);
        if (places == 1) {
            // One thread takes them one at a time: in the order handed over. (Two take them in that
            // order too, but which of two ends first is theirs to say.)
            for (int i = 0; i < kReads; ++i)
                EXPECT_EQ(order[i], i);
        }
        EXPECT_LE(mostAtOnce, places);
        EXPECT_EQ(first.mostAtOnce(), places);
    }
}

// Long reads beside the places are bounded: with every one of them held, the next read waits for
// the place its first read holds, and starts only once a long read has ended.
TEST(ReadingThreadsTest, LongReadsBesideThePlacesAreBounded)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 1);
    ReadingThreads threads(1);
    Held held;
    const int most = ReadingThreads::kMostLong + 1;
    std::mutex lock;
    int leftWhenLastCame = -1;
    Event lastCame;
    for (int i = 0; i < most; ++i)
        threads.start([&held] { held.enter(); });
    threads.start([&] {
        {
            std::lock_guard guard(lock);
            leftWhenLastCame = held.left();
        }
        lastCame.happen();
    });
    ASSERT_TRUE(held.cameIn(most));
    EXPECT_EQ(threads.longCount(), ReadingThreads::kMostLong);
    held.letOneGo();
    ASSERT_TRUE(lastCame.happened()) << "the last read starts once one has ended";
    held.letAllGo();
    ASSERT_TRUE(threads.waitForDone(60000));
    std::lock_guard guard(lock);
    EXPECT_GE(leftWhenLastCame, 1) << "started beside the bound's long reads";
    EXPECT_EQ(held.mostAtOnce(), most);
}

// A read that spends processor time past the mark gives its place to the next read and runs on
// beside it at the priority it had: a lowered thread starved behind the other busy threads of its
// session (a busy suite's other tests), and a long honest read took several times as long.
TEST(ReadingThreadsTest, AReadThatSpendsLongGivesItsPlaceUpAndKeepsItsPriority)
{
#ifdef __linux__
    const int usual = niceOfThisThread();
    ReadingThreads threads(1);
    Held beside;
    int niceBeside = -100;
    bool sawBeside = false;
    threads.start([&] {
        const double start = processorMsOfThisThread();
        // Spins as a costly decode does, until the next read runs beside it (bounded, so that a
        // failing test ends).
        while (beside.in() == 0 && processorMsOfThisThread() - start < 60'000) {
        }
        sawBeside = beside.in() > 0;
        niceBeside = niceOfThisThread();
        beside.letAllGo();
    });
    threads.start([&beside] { beside.enter(); });
    ASSERT_TRUE(threads.waitForDone(300'000));
    EXPECT_TRUE(sawBeside) << "the next read ran while the long one spun";
    EXPECT_EQ(niceBeside, usual) << "the long read kept its priority";
#else
    GTEST_SKIP() << "threads have a priority of their own on Linux";
#endif
}

namespace {

// A read that spends processor time as a costly decode does, a millisecond at a time, looking
// between its steps as a decode looks between its rows; until it is ended, or stopped.
class Spinning {
public:
    void run()
    {
        while (!ended_.load() && !stop_.load()) {
            const qint64 from = threadProcessorNs();
            while (threadProcessorNs() - from < 1'000'000) {
            }
            ++steps_;
            ReadingThreads::letNewerReadsRun(threadProcessorNs(), &Spinning::stopped, this);
        }
        left_.happen();
    }
    int steps() const { return steps_.load(); }
    void end() { ended_ = true; }
    void stop() { stop_ = true; }
    bool left(std::chrono::seconds within = std::chrono::seconds(60)) { return left_.happened(within); }

private:
    static bool stopped(const void* context) { return static_cast<const Spinning*>(context)->stop_.load(); }
    std::atomic<int> steps_ { 0 };
    std::atomic<bool> ended_ { false };
    std::atomic<bool> stop_ { false };
    Event left_;
};

// Waits until `condition` holds, looking every millisecond; false after 60 s.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Spins on the calling thread until it has spent `ms` more of processor time, looking as a read
// does.
void spendLooking(int ms)
{
    const qint64 from = threadProcessorNs();
    while (threadProcessorNs() - from < qint64(ms) * 1'000'000)
        ReadingThreads::letNewerReadsRun(threadProcessorNs(), nullptr, nullptr);
}

} // namespace

// Two long reads fill the places; a read started after them runs its first part. On a busy
// machine (every read judged so here) the long reads wait from their next look while it runs,
// whichever pool it runs in, and go on once it has ended; where the machine gives the new read a
// processor of its own (none judged busy), they run on beside it.
TEST(ReadingThreadsTest, OnABusyMachineReadsStartedEarlierWaitWhileANewerReadRunsItsFirstPart)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 20);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    // However slowly a loaded machine runs the new read, the long reads may wait all along.
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 3'600'000);
    struct Case {
        const char* name;
        double contendedBelow;
        bool otherPool;
        bool longReadsWait;
    };
    const Case cases[] = {
        { "busy, same pool", 2.0, false, true },
        { "busy, another pool", 2.0, true, true },
        { "quiet", 0.0, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedOverride judged(ReadingThreads::contendedBelow, c.contendedBelow);
        ReadingThreads threads(2);
        ReadingThreads other(1);
        Spinning longReads[2];
        for (Spinning& spinning : longReads)
            threads.start([&spinning] { spinning.run(); });
        const auto stepped = [&longReads] { return longReads[0].steps() + longReads[1].steps(); };
        ASSERT_TRUE(eventually([&] { return threads.longCount() == 2 && longReads[0].steps() > 0 && longReads[1].steps() > 0; }));

        std::atomic<int> before { -1 }, after { -1 };
        Event newEnded;
        (c.otherPool ? other : threads).start([&] {
            // Judged once it has run kJudgedAfterMs; the long reads see it at their next look.
            const auto from = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(4 * ReadingThreads::kJudgedAfterMs))
                spendLooking(1);
            spendLooking(5);
            before = stepped();
            if (c.longReadsWait) {
                spendLooking(100);
            } else {
                // Until the long reads have gone on beside it (bounded, so that a failing test ends).
                const auto from = std::chrono::steady_clock::now();
                while (stepped() < before + 3 && std::chrono::steady_clock::now() - from < std::chrono::seconds(60))
                    spendLooking(1);
            }
            after = stepped();
            newEnded.happen();
        });
        ASSERT_TRUE(newEnded.happened());
        if (c.longReadsWait)
            EXPECT_LE(after - before, 2) << "each long read ends the step it was in, then waits";
        else
            EXPECT_GE(after - before, 3) << "the long reads ran beside the new one";
        const int whenItEnded = stepped();
        EXPECT_TRUE(eventually([&] { return stepped() >= whenItEnded + 3; })) << "the long reads go on";
        for (Spinning& spinning : longReads)
            spinning.end();
        ASSERT_TRUE(threads.waitForDone(60'000));
        ASSERT_TRUE(other.waitForDone(60'000));
        EXPECT_EQ(ReadingThreads::waitingForNewerCount(), 0);
    }
}

// A long read waiting for a newer one ends at its stop, while the newer one still runs.
TEST(ReadingThreadsTest, AReadWaitingForANewerOneEndsAtItsStop)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 20);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 3'600'000);
    ReadingThreads threads(1);
    Spinning longRead, newRead;
    threads.start([&longRead] { longRead.run(); });
    ASSERT_TRUE(eventually([&] { return threads.longCount() == 1; }));
    threads.start([&newRead] { newRead.run(); });
    ASSERT_TRUE(eventually([] { return ReadingThreads::waitingForNewerCount() == 1; }));
    longRead.stop();
    EXPECT_TRUE(longRead.left()) << "its wait ended at its stop";
    EXPECT_FALSE(newRead.left(std::chrono::seconds(0))) << "the newer read runs on";
    newRead.end();
    ASSERT_TRUE(threads.waitForDone(60'000));
}

// A newer read that stops looking (waiting for room the long reads hold, say) holds them back no
// longer: they go on once it has not looked for a while, so the two never wait for each other.
TEST(ReadingThreadsTest, ANewerReadThatStopsLookingHoldsNoOneBack)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 20);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    const ScopedOverride stale(ReadingThreads::staleAfterMs, 30);
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 3'600'000);
    ReadingThreads threads(1);
    Spinning longRead;
    threads.start([&longRead] { longRead.run(); });
    ASSERT_TRUE(eventually([&] { return threads.longCount() == 1; }));
    Event waited;
    bool longReadWent = false;
    threads.start([&] {
        // Runs, looking, until the long read waits for it (bounded, so that a failing test ends).
        const auto from = std::chrono::steady_clock::now();
        while (ReadingThreads::waitingForNewerCount() != 1 && std::chrono::steady_clock::now() - from < std::chrono::seconds(60))
            spendLooking(1);
        EXPECT_EQ(ReadingThreads::waitingForNewerCount(), 1);
        // Then waits, no longer looking, for the long read to go on.
        const int steps = longRead.steps();
        longReadWent = eventually([&] { return longRead.steps() >= steps + 3; });
        waited.happen();
    });
    ASSERT_TRUE(waited.happened());
    EXPECT_TRUE(longReadWent);
    longRead.end();
    ASSERT_TRUE(threads.waitForDone(60'000));
}

// Reads started together (a project's pictures, handed over at once) share the machine as it
// gives, busy or not: none waits for another, however long they run.
TEST(ReadingThreadsTest, ReadsStartedTogetherWaitForNoneOfThem)
{
    const ScopedOverride mark(ReadingThreads::longAfterMs, 1000);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    ReadingThreads threads(3);
    Spinning reads[3];
    for (Spinning& spinning : reads)
        threads.start([&spinning] { spinning.run(); });
    // Past the long mark, each judged to run on a busy machine and in its first part still.
    const auto from = std::chrono::steady_clock::now();
    int mostWaiting = 0;
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(1500)) {
        mostWaiting = std::max(mostWaiting, ReadingThreads::waitingForNewerCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mostWaiting, 0);
    for (Spinning& spinning : reads) {
        EXPECT_GT(spinning.steps(), 0);
        spinning.end();
    }
    ASSERT_TRUE(threads.waitForDone(60'000));
}

// Reads handed over together count as started together however far apart threads took them up
// (one place: the second starts only once the first has given it up): on a busy machine neither
// waits for the other.
TEST(ReadingThreadsTest, ReadsHandedOverTogetherWaitForNoneOfThemHoweverLateTheirThreadsTookThem)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 20);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 3'600'000);
    ReadingThreads threads(1);
    Spinning first;
    std::atomic<int> mostWaiting { 0 };
    Event secondEnded;
    threads.start([&first] { first.run(); });
    threads.start([&] {
        // Judged busy, then runs a part of its first part while the first read looks.
        const auto from = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(4 * ReadingThreads::kJudgedAfterMs))
            spendLooking(1);
        const int steps = first.steps();
        for (int i = 0; i < 100 && first.steps() < steps + 3; ++i) {
            spendLooking(1);
            mostWaiting = std::max(mostWaiting.load(), ReadingThreads::waitingForNewerCount());
        }
        secondEnded.happen();
    });
    ASSERT_TRUE(secondEnded.happened());
    EXPECT_EQ(mostWaiting.load(), 0) << "the first read waited for one handed over with it";
    first.end();
    ASSERT_TRUE(threads.waitForDone(60'000));
}

// A stream of newer reads, each started once the last has ended, beside long reads on a busy
// machine: the long reads wait for the first of them while the allowance lasts, then go on
// beside every one after it (none of the time passed is theirs to give here), so that however
// many newer reads come, the long reads end about when they would have.
TEST(ReadingThreadsTest, AStreamOfNewerReadsKeepsLongReadsWaitingNoLongerThanTheirAllowance)
{
    const ScopedOverride soon(ReadingThreads::longAfterMs, 20);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 50);
    const ScopedOverride share(ReadingThreads::waitShare, 0.0);
    ReadingThreads threads(2);
    ReadingThreads stream(1);
    Spinning longReads[2];
    for (Spinning& spinning : longReads)
        threads.start([&spinning] { spinning.run(); });
    const auto stepped = [&longReads] { return longReads[0].steps() + longReads[1].steps(); };
    ASSERT_TRUE(eventually([&] { return threads.longCount() == 2 && longReads[0].steps() > 0 && longReads[1].steps() > 0; }));

    constexpr int kNewer = 6;
    // For each newer read: whether a long read waited for it, and how far the long reads went on
    // beside it.
    std::vector<int> waitedFor(kNewer, 0), steppedBeside(kNewer, 0);
    for (int i = 0; i < kNewer; ++i) {
        Event ended;
        stream.start([&, i] {
            // Judged once it has run kJudgedAfterMs, then runs until the long reads have gone on
            // beside it, within a part of its first part (so that the long reads would wait for
            // all of it).
            const auto from = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(4 * ReadingThreads::kJudgedAfterMs)) {
                spendLooking(1);
                waitedFor[size_t(i)] = std::max(waitedFor[size_t(i)], ReadingThreads::waitingForNewerCount());
            }
            const qint64 spentFrom = threadProcessorNs();
            const auto withinFirstPart = [&spentFrom] {
                return threadProcessorNs() - spentFrom < qint64(ReadingThreads::kFirstProcessorMs / 2) * 1'000'000;
            };
            // The first runs on until the long reads have waited for it and gone on again, its
            // allowance spent: on a busy machine they may come to wait late in its part.
            while (i == 0 && withinFirstPart()
                && (waitedFor[0] == 0 || ReadingThreads::waitingForNewerCount() > 0)) {
                spendLooking(1);
                waitedFor[0] = std::max(waitedFor[0], ReadingThreads::waitingForNewerCount());
            }
            const int before = stepped();
            while (stepped() < before + 3 && withinFirstPart()) {
                spendLooking(1);
                waitedFor[size_t(i)] = std::max(waitedFor[size_t(i)], ReadingThreads::waitingForNewerCount());
            }
            steppedBeside[size_t(i)] = stepped() - before;
            ended.happen();
        });
        ASSERT_TRUE(ended.happened());
        ASSERT_TRUE(stream.waitForDone(60'000));
    }
    EXPECT_GT(waitedFor[0], 0) << "the long reads waited for the first newer read";
    for (int i = 1; i < kNewer; ++i) {
        SCOPED_TRACE(testing::Message() << "newer read " << i);
        EXPECT_EQ(waitedFor[size_t(i)], 0) << "the allowance was spent";
        EXPECT_GE(steppedBeside[size_t(i)], 3) << "the long reads went on beside it";
    }
    for (Spinning& spinning : longReads)
        spinning.end();
    ASSERT_TRUE(threads.waitForDone(60'000));
    EXPECT_EQ(ReadingThreads::waitingForNewerCount(), 0);
}

// A read asked a little after long ones (a picture scrolled to just after a project's pictures)
// comes first on a busy machine, though a free place took it up at once beside them: it was handed
// over after them.
TEST(ReadingThreadsTest, OnABusyMachineAReadHandedOverJustAfterLongReadsComesFirst)
{
    const ScopedOverride mark(ReadingThreads::longAfterMs, 200);
    const ScopedOverride never(ReadingThreads::staleAfterMs, 3'600'000);
    const ScopedOverride busy(ReadingThreads::contendedBelow, 2.0);
    const ScopedOverride allowance(ReadingThreads::waitAllowanceMs, 3'600'000);
    ReadingThreads threads(2);
    ReadingThreads other(1);
    Spinning longReads[2];
    const auto handed = std::chrono::steady_clock::now();
    for (Spinning& spinning : longReads)
        threads.start([&spinning] { spinning.run(); });
    const auto stepped = [&longReads] { return longReads[0].steps() + longReads[1].steps(); };
    // Well within the mark, so that the long reads are still in it when the new read starts.
    while (std::chrono::steady_clock::now() - handed < std::chrono::milliseconds(4 * ReadingThreads::kTogetherMs)) {
    }
    std::atomic<int> before { -1 }, after { -1 };
    Event newEnded;
    other.start([&] {
        // Until the long reads have run past the mark (bounded, so that a failing test ends), then
        // a part of its first part.
        const auto from = std::chrono::steady_clock::now();
        while (threads.longCount() < 2 && std::chrono::steady_clock::now() - from < std::chrono::seconds(60))
            spendLooking(1);
        spendLooking(5);
        before = stepped();
        spendLooking(100);
        after = stepped();
        newEnded.happen();
    });
    ASSERT_TRUE(newEnded.happened());
    EXPECT_EQ(threads.longCount(), 2);
    EXPECT_LE(after - before, 2) << "each long read ends the step it was in, then waits";
    for (Spinning& spinning : longReads)
        spinning.end();
    ASSERT_TRUE(threads.waitForDone(60'000));
    ASSERT_TRUE(other.waitForDone(60'000));
}
