#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test program, naming what hung, when a scope has not been left by its deadline. A
// paint that never returns then fails at once with a reason, instead of holding the suite until
// its time-out. Time checks that must pass belong to the test itself (QElapsedTimer); this guard
// only turns a hang into a failure.
class Deadline {
public:
    Deadline(std::chrono::seconds limit, std::string what) : what_(std::move(what))
    {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!left_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "%s did not finish within %lld s\n", what_.c_str(),
                    static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        left_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread watcher_;
};
