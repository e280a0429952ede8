#pragma once

#include <QtGlobal>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

// Busy threads that share one processor with the calling thread, which stays on it while they
// run: the calling thread then gets about one turn in threads + 1, as on a busy machine, while the
// other processors stay free for the rest of the machine.
class SharedProcessor {
public:
    explicit SharedProcessor(int threads)
    {
        pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        for (int i = 0; i < threads; ++i) {
            busy_.emplace_back([this, one] {
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                ++started_;
                while (!stop_)
                    ;
            });
        }
        while (started_ < threads)
            std::this_thread::yield();
    }
    ~SharedProcessor()
    {
        stop_ = true;
        for (std::thread& thread : busy_)
            thread.join();
        pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
    }
    SharedProcessor(const SharedProcessor&) = delete;
    SharedProcessor& operator=(const SharedProcessor&) = delete;

private:
    cpu_set_t saved_ {};
    std::atomic<bool> stop_ { false };
    std::atomic<int> started_ { 0 };
    std::vector<std::thread> busy_;
};
