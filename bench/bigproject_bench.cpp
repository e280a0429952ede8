#include "canvas.h"
#include "graphics.h"
#include "paintframes.h"
#include "quorvelpaint.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<QuorvelPaint> renderer()
{
    auto made = std::make_unique<QuorvelPaint>(0, false, QuorvelPaint::Loading::None);
    made->clock = paintbench::fixedClock();
    return made;
}

// Every paint of a project of `count` controls of every kind, all in view on 1920 x 1080 (the
// 200-control grid shrunk or grown to hold them), each picture control with a 320 x 240 picture
// of its own: the time should follow what is drawn. Beside a bare QPainter drawing the same.
void PaintControls(benchmark::State& state)
{
    const auto project = renderer();
    paintbench::fillControls(*project, int(state.range(0)), paintbench::Spread::InView);
    const paintbench::BarePainting bare(*project);
    paintbench::paintFrames(state, *project, &bare);
}
BENCHMARK(PaintControls)->Arg(50)->Arg(200)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first paint of a project just opened: its pictures decoded anew (no scaled copy of them
// kept yet), its texts never laid out, every date/time text formatted for the first time. Each
// iteration opens the 200-control project afresh, with pictures of its own; only the paint is
// timed. The bare QPainter draws the same frame once per iteration, as it draws every frame.
void FirstPaintOfAFreshProject(benchmark::State& state)
{
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ours, theirs;
    const auto opened = renderer();
    paintbench::fillControls(*opened, 200, paintbench::Spread::Rows, QSize(640, 480));
    int openings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto project = renderer();
        project->width = opened->width;
        project->height = opened->height;
        project->backcolor = opened->backcolor;
        for (const QVControlRef& was : opened->liste) {
            auto c = std::make_shared<QVControl>(*was);
            // Pictures decoded anew: the same pixels under a picture no paint has seen.
            if (!c->image.isNull()) {
                const QImage pixels = was->image.toImage();
                c->image = QImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                    pixels.format());
            }
            // Every opening reads its texts anew: another project's would be laid out already.
            c->name += QStringLiteral(" %1").arg(openings);
            if (c->type == QLatin1String("label"))
                c->value += QStringLiteral(" %1").arg(openings);
            else if (c->type == QLatin1String("jsondata") || c->type == QLatin1String("weathercondition"))
                c->sufix += QStringLiteral(" %1").arg(openings);
            project->liste.append(c);
        }
        ++openings;
        Graphics::forgetKept();
        const paintbench::BarePainting bare(*project);
        state.ResumeTiming();
        const double ms = paintbench::wallMilliseconds([&] {
            QPainter painter(&canvas);
            Graphics g(painter);
            g.setCautionIcon(Canvas::cautionIcon());
            project->Paint(g);
        });
        state.SetIterationTime(ms / 1000.0);
        ours.push_back(ms);
        theirs.push_back(paintbench::wallMilliseconds([&] {
            QPainter painter(&canvas);
            bare.paint(painter);
        }));
    }
    state.counters["median_ms"] = paintbench::median(ours);
    state.counters["bareQPainter_ms"] = paintbench::median(theirs);
    state.counters["ratio"] = paintbench::median(theirs) > 0 ? paintbench::median(ours) / paintbench::median(theirs) : 0;
}
BENCHMARK(FirstPaintOfAFreshProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// Pictures whose scaled copies together outgrow what a kept-copy store of 64 MiB holds: the
// 200-control project with its 75 pictures (each its own) shown at 640 x 360, then at 600 x 340
// (which fit), and ten full-HD pictures of their own stacked at zoom 100.
void PaintPicturesShownLarge(benchmark::State& state, QSize shown)
{
    const auto project = renderer();
    paintbench::fillControls(*project, 200, paintbench::Spread::Rows);
    for (const QVControlRef& c : project->liste) {
        if (c->type == QLatin1String("pictureurl") || c->type == QLatin1String("picturefile")
            || c->type == QLatin1String("webcam")) {
            c->width = shown.width();
            c->height = shown.height();
            c->resize = false;
        }
    }
    const paintbench::BarePainting bare(*project);
    paintbench::paintFrames(state, *project, &bare);
}
BENCHMARK_CAPTURE(PaintPicturesShownLarge, at640x360, QSize(640, 360))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(PaintPicturesShownLarge, at600x340, QSize(600, 340))->Unit(benchmark::kMillisecond)->UseManualTime();

void PaintTenFullHdPictures(benchmark::State& state)
{
    const auto project = renderer();
    project->width = 1920;
    project->height = 1080;
    project->backcolor = QStringLiteral("&h00203040");
    for (int i = 0; i < 10; ++i) {
        auto c = std::make_shared<QVControl>();
        c->type = QStringLiteral("picturefile");
        c->width = 1920;
        c->height = 1080;
        c->image = paintbench::ownPicture(i, QSize(1280, 960));
        project->liste.append(c);
    }
    const paintbench::BarePainting bare(*project);
    paintbench::paintFrames(state, *project, &bare);
}
BENCHMARK(PaintTenFullHdPictures)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
