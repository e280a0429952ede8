#pragma once

#include "graphics.h"

#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>

// The processor time that the whole process has spent, in milliseconds: its reading threads'
// with the rest.
inline qint64 processProcessorMs()
{
    timespec spent {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000 + spent.tv_nsec / 1'000'000;
}

// Waits, on the events that deliver them, until the pictures that paints asked to read beside
// them have all been read and kept; true when they have. A read is bounded by the processor time
// it spends, not by the time on the clock, which a busy machine stretches many times over (reads
// of seconds idle took over a minute beside eight busy loops): the wait gives up once the process,
// all its threads together, has spent `processorMs` of processor time meanwhile, as a read that
// never ended would, or, should it get no processor at all, after four minutes on the clock
// (within CTest's time for a test).
inline bool waitForPictureReads(int processorMs = 180000)
{
    const qint64 start = processProcessorMs();
    // Handles events and sleeps between them, rather than spinning on them.
    (void)QTest::qWaitFor(
        [start, processorMs] {
            return PictureMemory::instance().pendingCount() == 0
                || processProcessorMs() - start >= processorMs;
        },
        240000);
    // What the last delivery set going (repaints asked for) runs too.
    QCoreApplication::processEvents();
    return PictureMemory::instance().pendingCount() == 0;
}

// Stands where pictures are read beside the paints: notes each read (the picture, the size asked
// for, the thread) and, while held, keeps it from reading until released.
class ReadGate {
public:
    ReadGate()
    {
        PictureMemory::setGate([this](qint64 picture, const QSize& size) { enter(picture, size); });
    }
    ~ReadGate()
    {
        release();
        // No read is left in the gate when it goes.
        EXPECT_TRUE(waitForPictureReads());
        PictureMemory::setGate({});
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    void hold()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `count` reads have come to the gate in all; false after 60 s.
    bool reached(int count)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return asked_.size() >= count; });
    }
    QList<QSize> sizesAsked()
    {
        std::lock_guard guard(lock_);
        return asked_;
    }
    bool readOnTheApplicationsThread()
    {
        std::lock_guard guard(lock_);
        return onApplicationsThread_;
    }

private:
    void enter(qint64, const QSize& size)
    {
        std::unique_lock guard(lock_);
        asked_.append(size);
        onApplicationsThread_ |= QThread::currentThread() == QCoreApplication::instance()->thread();
        changed_.notify_all();
        // Bounded, so that a test that fails to release it ends all the same.
        changed_.wait_for(guard, std::chrono::seconds(60), [this] { return !held_; });
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool onApplicationsThread_ = false;
    QList<QSize> asked_;
};

// Stands where pictures are read beside the paints and holds every read that comes to it until
// that read (by its picture's key) is let go, noting the reads in it at once: what ran side by
// side, and in what order reads came, shows what a read waited for.
class HoldingGate {
public:
    HoldingGate()
    {
        PictureMemory::setGate([this](qint64 picture, const QSize&) { enter(picture); });
    }
    ~HoldingGate()
    {
        letAllGo();
        EXPECT_TRUE(waitForPictureReads());
        PictureMemory::setGate({});
    }
    HoldingGate(const HoldingGate&) = delete;
    HoldingGate& operator=(const HoldingGate&) = delete;

    // Waits until the read of that picture has come to the gate; false after 60 s. The reads that
    // ended meanwhile are delivered, as they are in the program, whose window's thread waits for
    // none: they hold their share of the reading budget until then.
    bool cameIn(qint64 picture)
    {
        return QTest::qWaitFor([&] { return hasCome(picture); }, 60000);
    }
    // Whether it has come (now).
    bool hasCome(qint64 picture)
    {
        std::lock_guard guard(lock_);
        return came_.contains(picture);
    }
    void letGo(qint64 picture)
    {
        {
            std::lock_guard guard(lock_);
            letGo_.insert(picture);
        }
        changed_.notify_all();
    }
    void letAllGo()
    {
        {
            std::lock_guard guard(lock_);
            all_ = true;
        }
        changed_.notify_all();
    }
    // The most reads that were in the gate at once.
    int mostAtOnce()
    {
        std::lock_guard guard(lock_);
        return most_;
    }

private:
    void enter(qint64 picture)
    {
        std::unique_lock guard(lock_);
        came_.append(picture);
        most_ = std::max(most_, ++in_);
        changed_.notify_all();
        // Bounded, so that a test that fails to let it go ends all the same.
        changed_.wait_for(
            guard, std::chrono::seconds(60), [&] { return all_ || letGo_.count(picture) > 0; });
        --in_;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    QList<qint64> came_;
    std::set<qint64> letGo_;
    bool all_ = false;
    int in_ = 0;
    int most_ = 0;
};
