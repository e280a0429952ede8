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
#include <mutex>

// Waits, on the events that deliver them, until the pictures that paints asked to read beside
// them have all been read and kept (or `timeoutMs` has passed); true when they have.
inline bool waitForPictureReads(int timeoutMs = 60000)
{
    // Handles events and sleeps between them, rather than spinning on them.
    (void)QTest::qWaitFor([] { return PictureMemory::instance().pendingCount() == 0; }, timeoutMs);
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
