#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Holds the picture-file dialog's read of a chosen file before it reads the file, until the test
// lets it go on: the dialog's `beforeReading`, with a wait for a read to arrive there, so that
// what happens while a chosen file is read is seen in order, without sleeps.
class HeldChosenRead {
public:
    // The gate: holds the read of every file, or of `only` alone when it is given.
    std::function<void(const QString& path)> gate(const QString& only = {})
    {
        return [this, only](const QString& path) {
            if (!only.isEmpty() && path != only)
                return;
            std::unique_lock guard(lock_);
            reading_ = true;
            changed_.notify_all();
            changed_.wait_for(guard, std::chrono::seconds(60), [this] { return released_; });
        };
    }

    // Whether a read came to the gate within a minute.
    bool waitUntilReading()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return reading_; });
    }

    // Lets every read held go on, and those that come later pass.
    void release()
    {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool reading_ = false;
    bool released_ = false;
};
