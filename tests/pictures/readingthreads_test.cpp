// The threads that read pictures beside the window: as many reads at once as they have places, in
// the order handed over, and a read that runs long gives its place up to the next, so that
// whatever long reads hold every place, a read not yet started never waits behind them.

#include "readingthreads.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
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
