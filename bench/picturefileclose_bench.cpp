#include "paintframes.h"
#include "picture.h"
#include "qvcontrol.h"
#include "testpictures.h"
#include "w_picturefile.h"

// Built against the picture-file dialog of any version: one that reads a chosen file beside the
// windows, after the dialog if need be, lists the reads under way.
#if __has_include("chosenfileread.h")
#include "chosenfileread.h"
#define QUORVEL_CHOSEN_FILES_LISTED 1
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Whether a chosen file is still being read, the dialog gone.
bool chosenFileUnderWay()
{
#ifdef QUORVEL_CHOSEN_FILES_LISTED
    return ChosenFileRead::underWay() > 0;
#else
    // Read while "Save" or "Cancel" waited: nothing is left once they return.
    return false;
#endif
}

// Handles events while `going` holds, a 5 ms timer ticking: the longest gap between ticks (or
// before the first, or after the last), in milliseconds of `clock`.
template <typename Going> double longestGapWhile(const QElapsedTimer& clock, Going going)
{
    double longest = 0;
    double lastTick = double(clock.nsecsElapsed()) / 1e6;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticks.start();
    while (going())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticks.stop();
    QCoreApplication::processEvents();
    return std::max(longest, double(clock.nsecsElapsed()) / 1e6 - lastTick);
}

// "Save" or "Cancel" (the second argument: 1, 0) pressed right after choosing a picture file in the
// picture-file dialog, while the file is still being read: a 5000 x 5000 JPEG as a camera gives
// one (first argument 0, taken), or a progressive JPEG of 2048 x 2048 whose last scan is repeated
// 6,000 times (1: 120 KB, each scan a pass over the whole picture; refused by a bounded read).
// "click_ms" is what the press holds the UI thread before it returns; "held_ms" the longest the
// event loop was held from the press until the read has ended (the press itself, or any gap
// between the ticks of a 5 ms timer afterwards): what every window waits at worst; "ended_ms"
// the time until the read has ended, the picture in the record or refused; "idle_held_ms" the
// longest gap between the same timer's ticks for as long again with nothing under way: what the
// machine itself holds the thread (a loaded machine schedules it late). The dialog goes as soon
// as it has closed, as the editor lets it go.
void PictureFileChoiceThenClose(benchmark::State& state)
{
    const bool scans = state.range(0) != 0;
    const bool save = state.range(1) != 0;
    const QByteArray file = scans ? progressiveJpeg(2048, 2048, 6000) : bigCameraJpeg(0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chosen.jpg"));
    if (!folder.isValid() || !writeFile(path, file)) {
        state.SkipWithError("the picture file could not be written");
        return;
    }
    std::vector<double> clicks, held, ended, idleHeld;
    bool taken = false;
    for (auto _ : state) {
        auto record = std::make_shared<QVControl>();
        record->type = QStringLiteral("picturefile");
        record->width = 200;
        record->height = 150;
        auto dialog = std::make_unique<W_PictureFile>();
        dialog->setElement(record);
        dialog->Fill();
        dialog->chooseFile = OpenFileDialog([&path](const QString&) { return path; });
        Picture::forgetKeptPixels();
        dialog->pb_choosefile_Action();

        QElapsedTimer clock;
        clock.start();
        (save ? dialog->pb_save() : dialog->pb_cancel())->click();
        const double click = double(clock.nsecsElapsed()) / 1e6;
        dialog.reset();

        const double longest = std::max(click, longestGapWhile(clock, [] { return chosenFileUnderWay(); }));
        const double now = double(clock.nsecsElapsed()) / 1e6;
        QElapsedTimer idle;
        idle.start();
        const double until = now - click;
        idleHeld.push_back(
            longestGapWhile(idle, [&idle, until] { return double(idle.nsecsElapsed()) / 1e6 < until; }));

        state.SetIterationTime(click / 1000.0);
        clicks.push_back(click);
        held.push_back(longest);
        ended.push_back(now);
        taken = record->image.size() == QSize(5000, 5000);
    }
    Picture::forgetKeptPixels();
    state.counters["click_ms"] = paintbench::median(clicks);
    state.counters["held_ms"] = paintbench::median(held);
    state.counters["ended_ms"] = paintbench::median(ended);
    state.counters["idle_held_ms"] = paintbench::median(idleHeld);
    state.counters["file_KB"] = double(file.size()) / 1024.0;
    state.counters["taken"] = taken ? 1 : 0;
}
BENCHMARK(PictureFileChoiceThenClose)
    ->ArgNames({ "scans", "save" })
    ->Args({ 0, 1 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
