#pragma once

#include "picture.h"
#include "picturedecoder.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The reading of a picture file that the user chose, beside the windows: the file's bytes, then
// its header and pixels through the decoder that reads every stored picture (the same bounds on
// processor time and memory, so that what the picture-file dialog takes, the canvas shows), then
// the picture encoded as the project stores it, to judge it against the limit, and its preview.
// The window's thread only starts the read and takes what it gave.
//
// Each read runs on a thread of its own, listed by the program; whoever started it stops it once
// it no longer wants what it gives (the picture-file dialog, as it closes), and a stopped read
// tells nothing, so nothing of it arrives later. A read is stopped at its next step (the
// decoder's next piece of the file); the program's end stops every read under way as it begins and
// joins its thread.
class ChosenFileRead {
public:
    struct Request {
        QString path;
        // The limit, in kilobytes of the picture encoded as the project stores it.
        qint64 maxKb = 0;
        // The preview's canvas, and the caution icon taken on the application's thread (the
        // widget style that draws it lives there).
        QSize canvasSize;
        QImage cautionIcon;
        // Runs on the reading thread before the file is read; empty: nothing. A test holds the
        // read there to see the windows meanwhile.
        std::function<void(const QString& path)> gate;
    };

    enum class Outcome {
        // Stopped before it ended: nothing is known of the file.
        Stopped,
        // The file gives no picture (or cannot be opened): nothing changes and nothing is said.
        NoPicture,
        // A picture that cannot be stored: its encoding passes the limit, or it cannot be read
        // whole within the decoder's bounds (the memory its decode takes, or the processor time).
        TooBig,
        // A picture to store, with its preview.
        Taken,
    };

    struct Result {
        Outcome outcome = Outcome::Stopped;
        qint64 maxKb = 0; // the limit it was judged by
        Picture picture; // taken: what goes into the record
        QImage preview; // taken: the preview's backdrop, of the canvas's size
    };

    // Runs on the application's thread once the read has ended, unless it was stopped first.
    using Ended = std::function<void(const Result& result)>;

    // Starts reading, once `after` (the read of a file chosen before, stopped by now) has ended, so
    // that one dialog's reads hold one picture's memory at a time. Application's thread only.
    static std::shared_ptr<ChosenFileRead> start(
        Request request, Ended ended, const std::shared_ptr<ChosenFileRead>& after = {});

    // What the read gives, read on the calling thread; stopped once `stop` is requested.
    static Result readNow(const Request& request, const PictureDecoder::Stop& stop);

    // Stops the read and returns at once: nothing of it is told from now on, even a result
    // already on its way. Application's thread only.
    void stop();
    // Whether what it gives is still to be told: neither told nor stopped. Application's thread.
    bool pending() const { return ended_ != nullptr && !stop_.requested(); }

    // The processor time its thread has spent so far: what its read has cost, which a wait for
    // its turn in the reading budget, or for a busy machine's processors, does not add to. Zero
    // once its thread has ended. Application's thread.
    std::chrono::nanoseconds processorTime();

    // Reads whose threads are not yet joined, stopped ones included.
    static int underWay();

    // Made by start(); its thread is joined before the last reference to it goes.
    ChosenFileRead(Request request, Ended ended);
    ChosenFileRead(const ChosenFileRead&) = delete;
    ChosenFileRead& operator=(const ChosenFileRead&) = delete;

private:
    friend class ChosenFileReads;

    // On its thread.
    void run(const std::shared_ptr<ChosenFileRead>& after);
    void waitUntilEnded();
    // False when it has not ended by `deadline`.
    bool waitUntilEnded(std::chrono::steady_clock::time_point deadline);
    // On the application's thread, once it has ended.
    void tell();

    const Request request_;
    Ended ended_;
    const PictureDecoder::Stop stop_;
    std::thread thread_;
    Result result_;
    std::mutex lock_;
    std::condition_variable endedChanged_;
    bool hasEnded_ = false;
};
