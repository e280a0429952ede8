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
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Whether a chosen file is still being read.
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

// A 4000 x 3000 photograph of about 4 MB, as a camera at a high quality gives one: a gradient
// under fine grain, which JPEG keeps at every quality, so that it is refused for the limit.
QByteArray grainyPhotograph()
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    std::mt19937 grain(7);
    std::uniform_int_distribution<int> step(-20, 20);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int base = 40 + (x + y) * 170 / 7000;
            line[x] = qRgb(std::clamp(base + step(grain), 0, 255),
                std::clamp(base + 20 + step(grain), 0, 255), std::clamp(220 - base + step(grain), 0, 255));
        }
    }
    return encodedImage(picture, "JPEG", 90);
}

// "Save" or "Cancel" (the second argument: 1, 0) pressed right after choosing a picture file in the
// picture-file dialog, while the file is still being read: a 5000 x 5000 JPEG as a camera gives
// one (first argument 0, taken), a progressive JPEG of 2048 x 2048 whose last scan is repeated
// 6,000 times (1: 120 KB, each scan a pass over the whole picture; refused by a bounded read), or
// a grainy 4000 x 3000 photograph of about 4 MB (2: refused, its encoding past the limit).
// "click_ms" is what the press holds the UI thread before it returns; "closed_ms" the time until
// the dialog has closed (-1: still open at the end, its refusal told); "held_ms" the longest the
// event loop was held from the press until the read has ended and the dialog has closed or told
// its refusal (the press itself, or any gap between the ticks of a 5 ms timer afterwards): what
// every window waits at worst; "ended_ms" the time until then, the picture in the record or
// refused; "told" whether a refusal shows in the dialog at the end; "idle_held_ms" the longest gap
// between the same timer's ticks for as long again with nothing under way: what the machine
// itself holds the thread (a loaded machine schedules it late). The dialog goes once it has closed
// and nothing is read for it any more, or once its refusal shows, as the editor lets it go.
void PictureFileChoiceThenClose(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool save = state.range(1) != 0;
    const QByteArray file = kind == 1 ? progressiveJpeg(2048, 2048, 6000)
        : kind == 2                   ? grainyPhotograph()
                                      : bigCameraJpeg(0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chosen.jpg"));
    if (!folder.isValid() || !writeFile(path, file)) {
        state.SkipWithError("the picture file could not be written");
        return;
    }
    std::vector<double> clicks, closes, held, ended, idleHeld;
    bool taken = false;
    bool told = false;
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
        double closedAt = -1;
        QObject::connect(dialog.get(), &ModalDialog::Closing,
            [&clock, &closedAt] { closedAt = double(clock.nsecsElapsed()) / 1e6; });
        (save ? dialog->pb_save() : dialog->pb_cancel())->click();
        const double click = double(clock.nsecsElapsed()) / 1e6;

        W_PictureFile* const shown = dialog.get();
        const double longest = std::max(click, longestGapWhile(clock, [shown, &closedAt] {
            return chosenFileUnderWay() || (closedAt < 0 && shown->choosing());
        }));
        const double now = double(clock.nsecsElapsed()) / 1e6;
        told = closedAt < 0 && !dialog->l_message()->isHidden()
            && dialog->l_message()->text().startsWith(QStringLiteral("Picture too big"));
        dialog.reset();
        QElapsedTimer idle;
        idle.start();
        const double until = now - click;
        idleHeld.push_back(
            longestGapWhile(idle, [&idle, until] { return double(idle.nsecsElapsed()) / 1e6 < until; }));

        state.SetIterationTime(click / 1000.0);
        clicks.push_back(click);
        closes.push_back(closedAt);
        held.push_back(longest);
        ended.push_back(now);
        taken = record->image.size() == QSize(5000, 5000);
    }
    Picture::forgetKeptPixels();
    state.counters["click_ms"] = paintbench::median(clicks);
    state.counters["closed_ms"] = paintbench::median(closes);
    state.counters["held_ms"] = paintbench::median(held);
    state.counters["ended_ms"] = paintbench::median(ended);
    state.counters["idle_held_ms"] = paintbench::median(idleHeld);
    state.counters["file_KB"] = double(file.size()) / 1024.0;
    state.counters["taken"] = taken ? 1 : 0;
    state.counters["told"] = told ? 1 : 0;
}
BENCHMARK(PictureFileChoiceThenClose)
    ->ArgNames({ "file", "save" })
    ->Args({ 0, 1 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 2, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
