#pragma once

#include "overridable.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Threads that read pictures beside the calling thread: as many reads at once as the machine has
// other cores (one at least), each handed to a thread in the order handed over, on threads that
// it starts and joins.
//
// A read that runs long never keeps one that has not started waiting. Once a read has held its
// thread for longAfterMs on the clock (reading, or waiting for room in the reading budget), it
// gives its place up: it goes on as it was, and the next read starts on another thread beside it.
// It keeps its priority: a thread's priority lowered could not be raised again without privileges,
// and a lowered read starves behind every busy thread of its session (the suite's other tests, a
// desktop's other programs), where a long honest read must still end as it would have.
//
// Reads that gave their places up are at most kMostLong at once; past that, a read keeps its
// place however long it runs, and the next waits for it. Each holds its share of the reading
// budget all the while, so their memory stays within the budget's.
//
// Nor is a read started after them slowed by them where the machine has no processor to spare for
// it (a busy machine, whose other programs leave this one a core or less to share among its
// threads): it is judged so once it has had less than contendedBelow of a processor over
// kJudgedAfterMs. Then the reads of every pool that have run longAfterMs, handed over kTogetherMs
// or more before it, wait at their next look (letNewerReadsRun) while it runs its first
// kFirstProcessorMs of processor time, and go on as they were, all at once, once it has or has
// ended: on a busy machine a read asked after long ones comes first, where sharing the processor
// among all would keep it waiting. Reads handed over together (a project's pictures, asked in one
// paint) share the machine as it gives, however late a thread takes each up.
//
// What reads wait for newer ones is bounded all told, whatever comes: waitAllowanceMs at once, and
// waitShare of the time that passes after it (whole again once no read runs). A stream of newer
// reads (a canvas scrolled while large pictures read) thus makes the long reads wait for the first
// of them only, then shares the machine with them: each waits at most waitAllowanceMs and
// waitShare of its time, however many come, and no newer read is kept waiting behind every read
// asked after it. Waits
// that went on all the while cost more than the order they give: a process whose threads all wait
// but one gets less of a busy machine than one whose threads all run.
//
// No wait here holds up the read it waits for: a read counts only while it looks as it goes, a
// read that has not looked for staleAfterMs (waiting for room in the reading budget, which the
// reads waiting here may hold) counts no more, and a read's stop ends its wait.
class ReadingThreads {
public:
    using Job = std::function<void()>;

    // Reads at once beside those that run long: `most`, or where it is 0, as the machine gives
    // (machineCount(), looked at as each read is handed to a thread).
    explicit ReadingThreads(int most = 0);
    // Waits for every read handed over, then joins its threads. The program's pools are never
    // destroyed, as reads may still be handed to them while the program ends.
    ~ReadingThreads();
    ReadingThreads(const ReadingThreads&) = delete;
    ReadingThreads& operator=(const ReadingThreads&) = delete;

    // One for each of the machine's other cores, one at least: a machine of two cores reads one
    // picture at a time beside its window.
    static int machineCount();
    // The machine's count in place of what it has, where it is not 0: a test reads as a machine
    // of fewer cores does.
    static inline Overridable<int> machineCountOverride { 0 };

    // Hands `job` over, to run once fewer than maxThreadCount() reads hold their places. Any
    // thread; never waits.
    void start(Job job);
    // Waits until every read handed over has ended, at most `msecs` (-1: however long); true
    // when they have.
    bool waitForDone(int msecs = -1);

    int maxThreadCount() const;
    void setMaxThreadCount(int most);
    // Reads running that gave their places up.
    int longCount() const;

    // How long a read holds its place on the clock before it gives it up.
    static inline Overridable<int> longAfterMs { 100 };
    static constexpr int kMostLong = 32;

    // Looked at by a read as it goes, on whatever thread it runs: between its rows and pieces,
    // with the calling thread's processor time (threadProcessorNs()), no more than about once a
    // millisecond. On a reading thread whose read has given its place up, waits while a read
    // started since then runs its first part on a busy machine (see above), until `stopped(context)`
    // says so (looked at every few milliseconds). Anywhere else, returns at once.
    static void letNewerReadsRun(qint64 processorNs, bool (*stopped)(const void*), const void* context)
    {
        if (currentTurn_ != nullptr)
            waitForNewerReads(processorNs, stopped, context);
    }
    // Reads waiting in letNewerReadsRun now, of every pool.
    static int waitingForNewerCount();

    // A read under way runs first for this much processor time where the machine is busy: an
    // honest photograph's read of 0.2 s on a quiet machine, with room for a busy one's slower
    // processor.
    static constexpr int kFirstProcessorMs = 400;
    // How long reads may wait for newer ones, all told: at most waitAllowanceMs at once, and
    // waitShare of the time that has passed since, so that a read that runs long ends at most
    // about that share later, however many newer reads come.
    static inline Overridable<int> waitAllowanceMs { 500 };
    static inline Overridable<double> waitShare { 0.1 };
    static constexpr int kJudgedAfterMs = 20;
    // Reads handed over within this of each other are started together: the reads a paint asks
    // for, handed over one after another.
    static constexpr int kTogetherMs = 5;
    // The share of a processor below which a read is judged to run on a busy machine (a test sets
    // it past 1 to judge every read so, or to 0 for none).
    static inline Overridable<double> contendedBelow { 0.75 };
    // How long a read that has not looked counts as running still.
    static inline Overridable<int> staleAfterMs { 50 };

private:
    struct Worker;
    struct Running;
    struct Turn;
    struct Turns;
    static Turns& turns();
    static void waitForNewerReads(qint64 processorNs, bool (*stopped)(const void*), const void* context);
    // The read under way on the calling thread, where it is a reading thread.
    static inline thread_local Turn* currentTurn_ = nullptr;
    void keep();
    void work(Worker* worker);
    // Under the lock: starts the threads that reads waiting for one can take now.
    void startThreads();
    // Under the lock: the reads that may hold places at once.
    int places() const;

    mutable std::mutex lock_;
    // For the threads waiting for a read; for the keeper; for whoever waits until all are done.
    std::condition_variable handed_;
    std::condition_variable keeperWakes_;
    std::condition_variable done_;
    struct Handed {
        Job job;
        std::chrono::steady_clock::time_point handed;
    };
    std::deque<Handed> jobs_;
    std::list<Worker> workers_;
    std::list<Running*> running_;
    int most_ = 0;
    int idle_ = 0;
    int holding_ = 0;
    int long_ = 0;
    bool ending_ = false;
    // Marks reads long, and starts and joins threads.
    std::thread keeper_;
};
