#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace Nuvo {

// One thread, started at the first removal, that deletes what the updater no longer needs, in the
// order it was handed over. Handing over never waits; the application's quit and its end (and,
// without an application, the program's exit) wait for whatever is still queued.
//
// An item handed over leaves its place at once: it is renamed, in its own folder (so that the
// rename never crosses file systems), to a hidden name of one fixed form whatever the item's own
// name, and its contents go on this thread. What a run that was killed meanwhile left under such
// a name is found again by that form (RemoveLeftoversIn), and nothing else is ever called so.
class RemovalThread {
public:
    static RemovalThread& instance();

    // Queues a job after whatever was handed over before.
    void add(std::function<void()> job);
    // Moves each item aside and queues the deletion of what was moved; see DeleteRecursiveLater.
    void deleteLater(const QStringList& paths);
    // Queues the deletion of every leftover of an earlier run found in the folder; see
    // RemoveLeftoversIn.
    void removeLeftoversIn(const QString& folder);
    // Waits until every job handed over so far is done.
    void finish();
    // Jobs handed over and not yet done.
    int pending();

    // The hidden name that an item gets when it leaves its place: the prefix and 16 hexadecimal
    // digits, 34 characters whatever the item was called.
    static QString asideName();
    // Whether a name is one that asideName gives.
    static bool isAsideName(const QString& name);

    ~RemovalThread();
    RemovalThread(const RemovalThread&) = delete;
    RemovalThread& operator=(const RemovalThread&) = delete;

private:
    RemovalThread() = default;
    void run();
    // The application's quit and end wait for what is queued: the quit's windows have closed by
    // then, so nothing that the user sees is held. Set up once, from the first removal on.
    void watchTheApplication();
    // Renames the item to a hidden name of its own in the same folder; the new path, or an empty
    // one when it cannot be moved.
    QString moveAside(const QString& path);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int pending_ = 0;
    bool stopping_ = false;
    // The hidden paths this run has queued and not yet deleted: a look for leftovers skips them.
    std::set<QString> queuedAside_;
    std::thread thread_;
    std::once_flag watching_;
};

// Deletes the items (each a file, or a folder with everything in it, as DeleteRecursive does) on
// the removal thread: returns at once, and the items go in order, after whatever was handed over
// before. A tree of many thousand files takes seconds to delete, which no window may wait for; the
// program's end waits instead (FinishRemovals). Each item leaves its place before this returns;
// one that cannot be renamed is deleted at once.
void DeleteRecursiveLater(const QStringList& paths);
// Hands every item in the folder that bears a hidden removal name, and that this run is not
// already deleting, to the removal thread: what a removal cut short (the program killed while it
// ran) left behind. Only the folder's own entries are read.
void RemoveLeftoversIn(const QString& folder);
// Whether an entry's name is a hidden removal name: something on its way out, not part of
// whatever folder it lies in.
bool isRemovalLeftover(const QString& name);
// Runs a removal of the caller's own (what an unpacking wrote, say) on the removal thread, after
// whatever was handed over before. The job must not wait for the UI thread.
void RemoveLater(std::function<void()> job);
// Waits until every removal handed over so far is done. Runs by itself as the application quits
// and as it goes, so that a quit leaves nothing behind; any thread may call it.
void FinishRemovals();
// Removals handed over and not yet done.
int PendingRemovals();

} // namespace Nuvo
