#include "dialogfetch.h"

#include "fetchbounds.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <list>
#include <mutex>

struct DialogFetch::Link {
    std::mutex lock;
    DialogFetch* owner = nullptr; // none once it has gone
    bool running = false; // a run has started and not yet ended
};

namespace {

// The workers of fetches whose dialogs closed while a run was still under way (a transfer or a
// picture's read ends at its next piece, what the run does with it then may take a moment): each
// is joined on the application's thread once its run has ended, or by the application's close,
// which joins every worker.
class Retired : public QObject {
public:
    static Retired& instance()
    {
        // Never destroyed: a run may end while the program ends.
        static Retired* retired = [] {
            auto* made = new Retired;
            if (const QCoreApplication* application = QCoreApplication::instance())
                made->moveToThread(application->thread());
            return made;
        }();
        return *retired;
    }

    void keep(std::unique_ptr<WorkerThread> worker) { workers_.push_back(std::move(worker)); }

    // From the worker, as its run ends.
    void ended(const WorkerThread* worker)
    {
        QMetaObject::invokeMethod(
            this, [this, worker] { join(worker); }, Qt::QueuedConnection);
    }

private:
    void join(const WorkerThread* worker)
    {
        for (auto at = workers_.begin(); at != workers_.end(); ++at) {
            if (at->get() == worker) {
                (*at)->join(); // its run has ended: this waits for the thread's last instructions only
                workers_.erase(at);
                return;
            }
        }
    }

    std::list<std::unique_ptr<WorkerThread>> workers_;
};

} // namespace

DialogFetch::DialogFetch(QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), worker_(std::make_unique<WorkerThread>("a dialog's fetch"))
{
    link_->owner = this;
    Retired::instance();
}

DialogFetch::~DialogFetch()
{
    cancel();
    bool running = false;
    {
        // From here on the worker delivers nothing to this object; a result posted before is
        // removed with this object's posted events, never run.
        std::lock_guard guard(link_->lock);
        link_->owner = nullptr;
        running = link_->running;
        if (running)
            Retired::instance().keep(std::move(worker_));
    }
    if (!running)
        worker_->join(); // the last run has ended: nothing to wait for
}

void DialogFetch::run(Work work)
{
    pending_ = std::move(work);
    if (running_) {
        // The run under way gives way; the new one starts when it has ended, so that one
        // worker is never asked to wait for its own transfer on the UI thread.
        dropRun_ = true;
        worker_->cancel();
        stop_.request();
        return;
    }
    startNext();
}

void DialogFetch::cancel()
{
    pending_ = nullptr;
    if (running_) {
        dropRun_ = true;
        worker_->cancel();
        stop_.request();
    }
}

void DialogFetch::startNext()
{
    Work work = std::move(pending_);
    pending_ = nullptr;
    running_ = true;
    dropRun_ = false;
    const quint64 run = ++run_;
    const int deadline = DialogFetch::deadline.get();
    // A new stop for each run: the one before may have been requested.
    stop_ = PictureDecoder::Stop();
    {
        std::lock_guard guard(link_->lock);
        link_->running = true;
    }
    // The previous run, if any, has already posted its end: joining it here waits for nothing.
    const WorkerThread* worker = worker_.get();
    // Its cancel by the program's end, which knows nothing of the dialog, ends its read too.
    const auto stopRead = [stop = stop_] { stop.request(); };
    worker_->start(
        [link = link_, worker, work = std::move(work), run, deadline, stop = stop_](
            const WorkerThread::CancelFlag& cancelled) {
            Apply apply;
            try {
                const ScopedFetchBounds bounds(cancelled.get(), deadline);
                const PictureDecoder::StopInForce stopping(stop);
                apply = work();
            } catch (...) {
                // A fetch reports failure in its result; anything else ends this run with nothing.
                apply = nullptr;
            }
            std::lock_guard guard(link->lock);
            link->running = false;
            if (DialogFetch* owner = link->owner) {
                QMetaObject::invokeMethod(
                    owner, [owner, run, apply = std::move(apply)] { owner->ended(run, apply); },
                    Qt::QueuedConnection);
            } else {
                // Its dialog has gone: what it gave goes with this thread, which is joined now.
                Retired::instance().ended(worker);
            }
        },
        stopRead);
}

void DialogFetch::ended(quint64 run, const Apply& apply)
{
    if (run != run_)
        return;
    running_ = false;
    const bool dropped = dropRun_;
    dropRun_ = false;
    if (!dropped && apply)
        apply();
    if (pending_ && !running_)
        startNext();
    if (!dropped)
        emit applied();
}
