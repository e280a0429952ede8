#include "app.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

// The benchmarks run under the program's application object (painting needs fonts, windows read
// the signed-in user), without a display.
//
// The editor fits its window to the screen and scrolls the part of the canvas the screen leaves
// out, and a repaint draws only what shows. On the offscreen platform's own 800 x 600 screen a
// 1920 x 1080 canvas shows about a fifth of itself, and a pointer step over the rest draws
// nothing, which the user on a larger screen does not meet. So the benchmarks run on a screen
// that shows the whole canvas beside the side panel, unless QT_QPA_PLATFORM names another
// platform or a screen of its own ("offscreen:configfile=FILE"); the editor benchmarks report
// what shows (visible_width x visible_height of canvas_width x canvas_height).
int main(int argc, char** argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        if (!QFile::exists(QStringLiteral(QUORVEL_BENCH_SCREEN)))
            std::fprintf(stderr, "the benchmark screen %s is missing: the platform's own is used\n",
                QUORVEL_BENCH_SCREEN);
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVEL_BENCH_SCREEN);
    }
    App application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
