/*
 * Construction returns once a second thread reports its share as held; that thread then sleeps on
 * the shared condition variable until letGo() or the destructor wakes and joins it.
 */
#pragma once

#include "memorybudgets.h"
#include "readingbudget.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// Holds the whole reading budget on a thread of its own until let go.
class BudgetHolder {
public:
    BudgetHolder()
    {
        thread_ = std::thread([this] {
            // Local to the thread, so it is destroyed before the join in letGo() returns.
            const ReadingBudget::Share share = ReadingBudget::take(MemoryBudgets::readingBytes.get());
            std::unique_lock guard(lock_);
            holding_ = share.held();
            changed_.notify_all();
            changed_.wait(guard, [this] { return letGo_; });
        });
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return holding_; });
    }
    ~BudgetHolder() { letGo(); }
    void letGo()
    {
        {
            std::lock_guard guard(lock_);
            letGo_ = true;
        }
        changed_.notify_all();
        // Already joined on a second call, as when the destructor follows an explicit letGo().
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool letGo_ = false;
    std::thread thread_;
};
