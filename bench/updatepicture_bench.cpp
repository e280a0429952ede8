#include "files.h"
#include "httptask.h"
#include "installedtrust.h"
#include "nuvoupdatewindow.h"
#include "paintframes.h"
#include "photograph.h"
#include "picturefileread.h"
#include "processmemory.h"
#include "standinserver.h"
#include "testpictures.h"
#include "threadprocessortime.h"
#include "updatechecker.h"
#include "updateinformation.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The window thread's event loop watched from now on: a 1 ms timer notes each of its turns, and
// the longest time between two of them is how long the thread did not answer.
class EventLoopTurns {
public:
    EventLoopTurns()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] { turned(elapsedMs()); });
        clock_.start();
        tick_.start(1);
    }
    double elapsedMs() const { return double(clock_.nsecsElapsed()) / 1e6; }
    // Stops watching; the longest gap, the one up to now included.
    double stop()
    {
        tick_.stop();
        turned(elapsedMs());
        return longestGapMs_;
    }

private:
    void turned(double now)
    {
        longestGapMs_ = std::max(longestGapMs_, now - lastTurnMs_);
        lastTurnMs_ = now;
    }

    QElapsedTimer clock_;
    QTimer tick_;
    double lastTurnMs_ = 0;
    double longestGapMs_ = 0;
};

// The pictures an update's entry may point to, by number: 0, a 4000 x 4000 progressive JPEG of
// 20,000 scans; 1, a 13000 x 13000 progressive JPEG of 2,000 empty scans, arithmetic-coded; 2, a
// GIF of a 1 x 1 frame on a 12000 x 12000 screen; 3, a 16 x 16 PNG after fourteen compressed
// texts of 7.9 MB each; 4, an honest 1600 x 1200 photograph, for comparison.
const QByteArray& updatePicture(int kind)
{
    static const std::array<QByteArray, 5> files = { progressiveJpeg(4000, 4000, 20000),
        progressiveJpegOfEmptyScans(13000, 13000, 2000, true), gifOnScreen({ 1, 1 }, { 12000, 12000 }),
        pngWithTextChunks(14), jpegWritten(photograph(1600, 1200, Scene { 5 }), false, 85) };
    return files.at(size_t(kind));
}

// The update window's picture: an update's entry whose ImageURL names a picture (the argument,
// above) published by the stand-in over loopback HTTPS, fetched and read as the window has it
// fetched when it shows the entry (UpdateInformation::Image). A 1 ms timer ticks on the window's
// thread from the request on, until the read has settled: the picture arrived (ImageReceived),
// or the answer came and its read ended giving none. "longest_gap_ms" is the longest time between
// two turns of the window's event loop in that time (its last turn to the end included: the
// window answers nothing longer than that), "settled_ms" the time until then, "peak_MB" the
// process's peak from the request on and "over_start_MB" that peak over what it held before.
// "received" tells whether the picture arrived, "status" and "answer_KB" what the answer was,
// "reads_at_answer" the reads beside the window under way once the record had it. One iteration
// a run, as a picture read on the window's thread may hold it for minutes. Run each alone (a
// filter of its own): the peak is the process's.
void UpdateWindowPictureFetched(benchmark::State& state)
{
    const QByteArray& file = updatePicture(int(state.range(0)));
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    const QString path = QStringLiteral("/files/bench/update-picture");
    if (!standin::Files::publish(server.store(), path, file, QStringLiteral("application/octet-stream"))) {
        state.SkipWithError("the picture could not be published");
        return;
    }
    std::vector<double> gaps, settledTimes, peaks, overStart;
    bool received = false;
    bool cut = false;
    int answerStatus = 0;
    qsizetype answerBytes = 0;
    int readsAtAnswer = 0;
    for (auto _ : state) {
        Nuvo::UpdateInformation record(
            QJsonObject { { "Version", "1.2" }, { "ImageURL", server.baseUrl() + path.mid(1) } });
        received = false;
        record.ImageReceived = [&received](Nuvo::UpdateInformation&) { received = true; };
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        EventLoopTurns turns;
        record.Image();
        // The answer reaches the record's own handler first, which starts its read (or, on the
        // window's thread, reads it); this one hears of it after.
        bool answered = false;
        auto* task
            = qobject_cast<HttpTask*>(record.GetByName(QStringLiteral("ImageSocket")).value<QObject*>());
        if (!task) {
            state.SkipWithError("the picture was not asked for");
            return;
        }
        QObject::connect(task, &HttpTask::finished, [&](const HttpResponse& response) {
            answered = true;
            answerStatus = response.status;
            answerBytes = response.body.size();
            readsAtAnswer = PictureFileRead::underWay();
        });
        const auto settled = [&] { return received || (answered && PictureFileRead::underWay() == 0); };
        while (!settled() && turns.elapsedMs() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        cut = !settled();
        // What a read that ended delivers is told in an event of its own.
        QCoreApplication::processEvents();
        const double settledMs = turns.elapsedMs();
        const double longestGapMs = turns.stop();
        gaps.push_back(longestGapMs);
        settledTimes.push_back(settledMs);
        peaks.push_back(statusMegabytes("VmHWM:"));
        overStart.push_back(peaks.back() - before);
        state.SetIterationTime(longestGapMs / 1000.0);
        if (cut)
            break;
    }
    state.counters["longest_gap_ms"] = paintbench::median(gaps);
    state.counters["settled_ms"] = paintbench::median(settledTimes);
    state.counters["peak_MB"] = paintbench::median(peaks);
    state.counters["over_start_MB"] = paintbench::median(overStart);
    state.counters["received"] = received ? 1 : 0;
    state.counters["cut"] = cut ? 1 : 0;
    state.counters["file_KB"] = double(file.size()) / 1024.0;
    state.counters["status"] = answerStatus;
    state.counters["answer_KB"] = double(answerBytes) / 1024.0;
    state.counters["reads_at_answer"] = readsAtAnswer;
}
BENCHMARK(UpdateWindowPictureFetched)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The pictures of the update window's own benchmark below, by number: 0, a run-length bitmap of
// 2 MB of 16,000 x 16,000, each row given as runs; 1, an arithmetic progressive JPEG of 8 KB
// claiming 16,000 x 16,000; 2, a PNG of zeros of 12,900 x 12,900 in 16-bit grey; 3, a GIF whose
// frame claims 12,000 x 12,000; 4, a valid PNG of 1 x 1,000,000; 5, an honest 4000 x 3000
// photograph; 6, a run-length bitmap of 2,280 bytes claiming 851,968 x 200, each of its rows ended.
QByteArray windowPicture(int kind)
{
    const auto png = [](const QImage& picture) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    };
    switch (kind) {
    case 0:
        return rleBitmap(QSize(16000, 16000), true);
    case 1:
        return progressiveJpegOfEmptyScans(16000, 16000, 750, true);
    case 2: {
        QImage zeros(12900, 12900, QImage::Format_Grayscale16);
        zeros.fill(0);
        return png(zeros);
    }
    case 3:
        return gifFrameClaiming(QSize(12000, 12000));
    case 4: {
        QImage column(1, 1000000, QImage::Format_RGB32);
        for (int y = 0; y < column.height(); ++y)
            column.setPixel(0, y, qRgb(y % 256, (y / 256) % 256, 128));
        return png(column);
    }
    case 6:
        return rleBitmapOfFewBytes(QSize(851968, 200), 8, 2280);
    default:
        return jpegWritten(photograph(4000, 3000, Scene { 5 }), false, 90);
    }
}

// The update window shows an update whose picture (the argument, above) the stand-in publishes:
// the window asks for it, the record reads it beside the window, and the window makes its
// background of it and paints it. "window_work_ms" is the processor time of the window's thread
// in its handler of the arrived picture and the paint that follows; "longest_gap_ms" the longest
// time between two turns of its event loop from the window's opening until the picture settled;
// "over_window_MB" what the process holds once the picture settled over what it held with the
// window open and no picture, and "peak_over_window_MB" its peak over that; "received" whether a
// picture arrived. One iteration a run; run each alone (its peak is the process's).
void UpdateWindowPictureShown(benchmark::State& state)
{
    const QByteArray file = windowPicture(int(state.range(0)));
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    const QString path = QStringLiteral("/files/bench/window-picture");
    if (!standin::Files::publish(server.store(), path, file, QStringLiteral("application/octet-stream"))) {
        state.SkipWithError("the picture could not be published");
        return;
    }
    QTemporaryDir folder;
    bool received = false;
    double workMs = 0, gapMs = 0, overMB = 0, peakOverMB = 0;
    for (auto _ : state) {
        NuvoUpdateWindow* window = NuvoUpdateWindow::instance();
        if (!QTest::qWaitForWindowExposed(window)) {
            state.SkipWithError("the window did not show");
            return;
        }
        QCoreApplication::processEvents();
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        auto checker
            = std::make_shared<Nuvo::UpdateChecker>(folder.path(), QStringLiteral("Nuvo_Preferences"));
        auto entry = std::make_shared<Nuvo::UpdateInformation>(QJsonObject { { "Version", "1.2" },
            { "ImageURL", server.baseUrl() + path.mid(1) }, { "UseTransparency", true } });
        EventLoopTurns turns;
        window->ChooseUpdate(checker, { entry });
        received = false;
        // The window's own handler, and the paint that shows what it made, timed together.
        const auto handler = entry->ImageReceived;
        entry->ImageReceived = [&](Nuvo::UpdateInformation& sender) {
            const qint64 start = threadProcessorNs();
            if (handler)
                handler(sender);
            window->repaint();
            workMs = double(threadProcessorNs() - start) / 1e6;
            received = true;
        };
        bool answered = false;
        auto* task
            = qobject_cast<HttpTask*>(entry->GetByName(QStringLiteral("ImageSocket")).value<QObject*>());
        if (!task) {
            state.SkipWithError("the picture was not asked for");
            return;
        }
        QObject::connect(task, &HttpTask::finished, [&](const HttpResponse&) { answered = true; });
        const auto settled = [&] { return received || (answered && PictureFileRead::underWay() == 0); };
        while (!settled() && turns.elapsedMs() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        gapMs = turns.stop();
        overMB = statusMegabytes("VmRSS:") - before;
        peakOverMB = statusMegabytes("VmHWM:") - before;
        state.SetIterationTime(gapMs / 1000.0);
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["window_work_ms"] = workMs;
    state.counters["longest_gap_ms"] = gapMs;
    state.counters["over_window_MB"] = overMB;
    state.counters["peak_over_window_MB"] = peakOverMB;
    state.counters["received"] = received ? 1 : 0;
    state.counters["file_KB"] = double(file.size()) / 1024.0;
}
BENCHMARK(UpdateWindowPictureShown)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
