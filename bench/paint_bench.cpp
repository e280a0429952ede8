#include "graphics.h"
#include "paintframes.h"
#include "quorvelpaint.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// 200 controls of every kind at zoom 100 on 1920 x 1080, beside a bare QPainter drawing the same
// rectangles, texts and pictures in the same run ("ratio" is ours over theirs, medians).
void PaintTwoHundredControls(benchmark::State& state)
{
    QuorvelPaint renderer(0, false, QuorvelPaint::Loading::None);
    renderer.clock = paintbench::fixedClock();
    paintbench::fillTwoHundredControls(renderer);
    const paintbench::BarePainting bare(renderer);
    paintbench::paintFrames(state, renderer, &bare);
}
BENCHMARK(PaintTwoHundredControls)->Unit(benchmark::kMillisecond)->UseManualTime();

// A hovered and active label and picture of the given size on a 1920 x 1080 canvas: a control
// sized 2^62 costs what one sized to the canvas does, since only what shows is drawn.
void PaintOneControl(benchmark::State& state, qint64 side)
{
    QuorvelPaint renderer(0, false, QuorvelPaint::Loading::None);
    renderer.clock = paintbench::fixedClock();
    renderer.backcolor = QStringLiteral("&h00203040");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    for (const char* kind : { "picturefile", "label" }) {
        auto c = std::make_shared<QVControl>();
        c->type = QString::fromLatin1(kind);
        c->left = 10;
        c->top = 10;
        c->width = side;
        c->height = side;
        c->value = QStringLiteral("Departures");
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 24;
        c->fontcolor = QStringLiteral("&h00ffffff");
        c->image = photo;
        c->selected = true;
        c->active = true;
        renderer.liste.append(c);
    }
    paintbench::paintFrames(state, renderer);
}
BENCHMARK_CAPTURE(PaintOneControl, sizedToTheCanvas, qint64(1060))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PaintOneControl, sized2pow62, qint64(1) << 62)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
