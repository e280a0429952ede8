#pragma once

#include "overridable.h"
#include "picturedecoder.h"
#include "workerthread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

// A property dialog's fetch ("Test", a preview that asks the network) run beside the window, so
// that the dialog keeps answering while the server takes its time. The fetch runs on a worker
// the dialog owns, within a deadline, and what the dialog does with its result runs back on the
// UI thread. One fetch at a time: one asked for while another runs cancels that one and starts
// once it has ended, so what shows is what was asked for last. Closing the dialog cancels the
// fetch under way without waiting for it (its transfer, or the picture it is reading), and
// nothing reaches the closed dialog: a run still under way ends on its own, and its worker is
// joined then (or by the application's close).
class DialogFetch : public QObject {
    Q_OBJECT
public:
    // What the dialog does with a result, on the UI thread; made by the fetch, on the worker.
    using Apply = std::function<void()>;
    // The fetch itself, on the worker: it must read nothing of the dialog's, only what it was
    // given, and gives what to do with its result.
    using Work = std::function<Apply()>;

    explicit DialogFetch(QObject* parent = nullptr);
    ~DialogFetch() override;

    void run(Work work);
    // Stops the fetch under way and drops the one waiting; nothing of theirs is applied. Returns
    // at once: the transfer, or the picture's read, ends on the worker.
    void cancel();
    // True from run() until the last fetch asked for has been applied or cancelled.
    bool busy() const { return running_ || pending_ != nullptr; }

    // Every fetch that a dialog makes ends within this many milliseconds, failing when the
    // server has not answered by then; tests shorten it to see it at work without waiting it out.
    static inline Overridable<int> deadline { 10000 };

signals:
    // A fetch has ended and what it gave has been applied (not raised for one cancelled).
    void applied();

private:
    void startNext();
    void ended(quint64 run, const Apply& apply);

    // What the worker and this object share: whether this object is still there to deliver to.
    struct Link;
    std::shared_ptr<Link> link_;
    std::unique_ptr<WorkerThread> worker_;
    Work pending_;
    bool running_ = false;
    // The run under way, and whether it was cancelled or overtaken: its result is then dropped.
    quint64 run_ = 0;
    bool dropRun_ = false;
    // Ends the pictures read by the run under way (PictureDecoder::StopInForce on its worker).
    PictureDecoder::Stop stop_;
};
