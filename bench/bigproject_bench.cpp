#include "canvas.h"
#include "graphics.h"
#include "heldfile.h"
#include "jsonapi.h"
#include "memorybudgets.h"
#include "paintframes.h"
#include "processmemory.h"
#include "quorvelpaint.h"
#include "testpictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<QuorvelPaint> renderer()
{
    auto made = std::make_unique<QuorvelPaint>(0, false, QuorvelPaint::Loading::None);
    made->clock = paintbench::fixedClock();
    return made;
}

// A project opened afresh with what `opened` holds: its size and colour, and a copy of each of its
// controls, which `change` alters (given its index in `opened`) before it is added.
std::unique_ptr<QuorvelPaint> reopened(
    const QuorvelPaint& opened, const std::function<void(qsizetype, QVControl&)>& change)
{
    auto project = renderer();
    project->width = opened.width;
    project->height = opened.height;
    project->backcolor = opened.backcolor;
    for (qsizetype i = 0; i < opened.liste.size(); ++i) {
        auto c = std::make_shared<QVControl>(*opened.liste.at(i));
        change(i, *c);
        project->liste.append(c);
    }
    return project;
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
BENCHMARK(PaintControls)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
        const auto project = reopened(*opened, [&](qsizetype, QVControl& c) {
            // Pictures decoded anew: the same pixels under a picture no paint has seen.
            if (!c.image.isNull()) {
                const QImage pixels = c.image.toImage();
                c.image = QImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                    pixels.format());
            }
            // Every opening reads its texts anew: another project's would be laid out already.
            c.name += QStringLiteral(" %1").arg(openings);
            if (c.type == QLatin1String("label"))
                c.value += QStringLiteral(" %1").arg(openings);
            else if (c.type == QLatin1String("jsondata") || c.type == QLatin1String("weathercondition"))
                c.sufix += QStringLiteral(" %1").arg(openings);
        });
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
    state.counters["ratio"]
        = paintbench::median(theirs) > 0 ? paintbench::median(ours) / paintbench::median(theirs) : 0;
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
BENCHMARK_CAPTURE(PaintPicturesShownLarge, at640x360, QSize(640, 360))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PaintPicturesShownLarge, at600x340, QSize(600, 340))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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

// Waits, on the events that deliver them, for the pictures the paints asked to read beside them.
void waitForPictureReads()
{
    while (PictureMemory::instance().pendingCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A paint, then the wait for the pictures it asked to read beside it and the repaint that shows
// them: the first paint's milliseconds, and in `shownMs` the whole time until they show.
double paintUntilShown(const std::function<double()>& paint, double& shownMs)
{
    double first = 0;
    shownMs = paintbench::wallMilliseconds([&] {
        first = paint();
        waitForPictureReads();
        paint();
    });
    return first;
}

// A project of eight stored 5000 x 5000 JPEGs held as their files, as a project opened from the
// server holds them, shown fitted in a 4 x 2 grid on 1920 x 1080. Its first paint, then one zoom
// step an iteration, each to a zoom not shown before: the time is what the paint holds the UI
// thread. "first_shown_ms" and "shown_ms" (median of the steps) run on until the repaint that
// shows every picture read at its new size; "peak_MB" is the process's peak memory from the
// first paint on (run it alone).
void ZoomStepOfBigStoredPictures(benchmark::State& state)
{
    static const QList<QByteArray> files = [] {
        QList<QByteArray> made;
        for (int i = 0; i < 8; ++i)
            made.append(bigCameraJpeg(i));
        return made;
    }();
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    const auto project = renderer();
    project->width = 1920;
    project->height = 1080;
    project->backcolor = QStringLiteral("&h00203040");
    for (int i = 0; i < 8; ++i) {
        auto c = std::make_shared<QVControl>();
        c->type = QStringLiteral("picturefile");
        c->left = (i % 4) * 480;
        c->top = (i / 4) * 540;
        c->width = 470;
        c->height = 530;
        c->resize = true;
        // As the loader holds a stored picture.
        c->image
            = heldFile(files.at(i));
        project->liste.append(c);
    }
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        return paintbench::wallMilliseconds([&] {
            QPainter painter(&canvas);
            Graphics g(painter);
            g.setCautionIcon(Canvas::cautionIcon());
            project->Paint(g);
        });
    };
    // The peak from here on: what the first paint adds to a project just opened.
    resetPeakMemory();
    double firstShownMs = 0;
    state.counters["first_paint_ms"] = paintUntilShown(paint, firstShownMs);
    state.counters["first_shown_ms"] = firstShownMs;
    std::vector<double> steps, shown;
    qint64 zoom = 100;
    for (auto _ : state) {
        zoom -= 7;
        project->zoom = zoom;
        double shownMs = 0;
        const double ms = paintUntilShown(paint, shownMs);
        shown.push_back(shownMs);
        state.SetIterationTime(ms / 1000.0);
        steps.push_back(ms);
    }
    state.counters["median_ms"] = paintbench::median(steps);
    state.counters["shown_ms"] = paintbench::median(shown);
    state.counters["peak_MB"] = statusMegabytes("VmHWM:");
}
BENCHMARK(ZoomStepOfBigStoredPictures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The first paint of the 200-control project just opened, its 75 pictures (640 x 480, each its
// own) JPEGs held as their files, as the loader and the fetches hold them: with the pixels read at
// hand, or with none (as when they lie beyond the kept pixels' budget). The time ("median_ms") is
// what the first paint holds the UI thread; "shown_ms" runs on until the repaint that shows every
// picture read at its drawn size. Pinned to one core (taskset -c 0), the reads take turns with
// the UI thread.
void FirstPaintOfStoredPictures(benchmark::State& state, bool pixelsAtHand)
{
    const auto opened = renderer();
    paintbench::fillControls(*opened, 200, paintbench::Spread::Rows, QSize(640, 480));
    QList<QByteArray> files;
    for (const QVControlRef& c : opened->liste) {
        QByteArray file;
        // Every picture control's picture: stored pictures, and fetched ones, held alike.
        if (!c->image.isNull() && c->type != QLatin1String("weatherforecast")) {
            QBuffer buffer(&file);
            buffer.open(QIODevice::WriteOnly);
            c->image.toImage().save(&buffer, "JPEG", 85);
        }
        files.append(file);
    }
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints, shown;
    int pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pictures = 0;
        const auto project = reopened(*opened, [&](qsizetype i, QVControl& c) {
            if (!files.at(i).isEmpty()) {
                c.image = heldFile(files.at(i));
                ++pictures;
            }
        });
        Graphics::forgetKept();
        if (!pixelsAtHand)
            Picture::forgetKeptPixels();
        const auto paint = [&] {
            return paintbench::wallMilliseconds([&] {
                QPainter painter(&canvas);
                Graphics g(painter);
                g.setCautionIcon(Canvas::cautionIcon());
                project->Paint(g);
            });
        };
        state.ResumeTiming();
        double shownMs = 0;
        const double first = paintUntilShown(paint, shownMs);
        shown.push_back(shownMs);
        state.SetIterationTime(first / 1000.0);
        paints.push_back(first);
    }
    state.counters["pictures"] = pictures;
    state.counters["median_ms"] = paintbench::median(paints);
    state.counters["shown_ms"] = paintbench::median(shown);
}
BENCHMARK_CAPTURE(FirstPaintOfStoredPictures, pixelsAtHand, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK_CAPTURE(FirstPaintOfStoredPictures, filesOnly, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

// A renderer that measures a control whose look changed where it reaches, as the editor does to
// repaint it there (a paint of its own that draws nothing).
class MeasuringRenderer : public QuorvelPaint {
public:
    MeasuringRenderer() : QuorvelPaint(0, false, Loading::None) { clock = paintbench::fixedClock(); }
    void liveValueArrived(QVControl& control) override { extentNow(control, device_); }

private:
    QImage device_ { 1, 1, QImage::Format_ARGB32_Premultiplied };
};

// Reads beside the paints, counted where they run.
struct ReadCount {
    ReadCount()
    {
        PictureMemory::setGate([this](qint64, const QSize&) { ++reads; });
    }
    ~ReadCount() { PictureMemory::setGate({}); }
    std::atomic<int> reads { 0 };
};

// Two 4000 x 3000 photographs (stored pictures held as their files) in controls of 2400 x 1800
// at zoom 150, one over the lower part of the other; each read's arrival measured as the editor
// measures it. Shown, then repainted 12 times unchanged: "reads" and "blank" (pictures drawn
// blank, of 24) count what the unchanged repaints did again; 0 and 0 is the goal. Small: the
// same with 400 x 300 photographs in 240 x 180 controls and budgets shrunk alike.
void RepaintsOfAnUnchangedScreenOfPhotographs(benchmark::State& state, bool small)
{
    const QSize photograph = small ? QSize(400, 300) : QSize(4000, 3000);
    const QSize control = small ? QSize(240, 180) : QSize(2400, 1800);
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, small ? 600 : 64 * 1024);
    static QList<QByteArray> files[2];
    if (files[small].isEmpty()) {
        for (int i = 0; i < 2; ++i)
            files[small].append(
                encodedImage(detailed(photograph.width(), photograph.height(), 30 + i), "JPEG", 80));
    }
    std::vector<double> repaints;
    int reads = 0, blank = 0;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        MeasuringRenderer project;
        project.zoom = 150;
        const int below = control.height() / 3;
        for (int i = 0; i < 2; ++i) {
            auto c = std::make_shared<QVControl>();
            c->type = QStringLiteral("picturefile");
            c->top = i * below;
            c->width = control.width();
            c->height = control.height();
            c->image = Picture::fromFileUnread(files[small].at(i));
            project.liste.append(c);
        }
        const int secondTop = below * 3 / 2;
        QImage canvas(200, secondTop + 80, QImage::Format_ARGB32_Premultiplied);
        const auto paint = [&] {
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            Graphics g(painter);
            project.Paint(g);
        };
        ReadCount counted;
        for (int round = 0; round < 6; ++round) {
            paint();
            if (PictureMemory::instance().pendingCount() == 0)
                break;
            waitForPictureReads();
        }
        const int shown = counted.reads.load();
        for (int repaint = 0; repaint < 12; ++repaint) {
            repaints.push_back(paintbench::wallMilliseconds(paint));
            for (const QPoint at : { QPoint(100, secondTop / 2), QPoint(100, secondTop + 40) })
                blank += qAlpha(canvas.pixel(at)) == 0 ? 1 : 0;
            waitForPictureReads();
        }
        reads += counted.reads.load() - shown;
        state.SetIterationTime(paintbench::median(repaints) / 1000.0);
    }
    state.counters["reads"] = reads;
    state.counters["blank"] = blank;
    state.counters["median_ms"] = paintbench::median(repaints);
    Graphics::forgetKept();
}
BENCHMARK_CAPTURE(RepaintsOfAnUnchangedScreenOfPhotographs, photographs, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(RepaintsOfAnUnchangedScreenOfPhotographs, smallBudgets, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A phone photograph of 8000 x 6000 (a stored JPEG held as its file) shown at 400 x 300, then in a
// control 4100 wide at zoom 150 (6150 device pixels wide, a decode of 140 MiB, more than a read
// once might take), then at 400 x 300 again. "shown_N" is 1 when step N showed the photograph once its
// reads ended, 0 when the caution icon stood there; "shown_ms_N" is the time until then.
void AnEightThousandPixelPhotographAtEverySize(benchmark::State& state)
{
    static const QByteArray file = [] {
        QImage photo = detailed(8000, 6000, 44);
        return encodedImage(photo, "JPEG", 70);
    }();
    state.counters["file_KB"] = double(file.size()) / 1024;
    struct Step {
        qint64 zoom;
        QSize control;
    };
    const Step steps[] = { { 100, { 400, 300 } }, { 150, { 4100, 3075 } }, { 100, { 400, 300 } } };
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        const auto project = renderer();
        auto c = std::make_shared<QVControl>();
        c->type = QStringLiteral("picturefile");
        c->image = Picture::fromFileUnread(file);
        project->liste.append(c);
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        double total = 0;
        for (size_t i = 0; i < std::size(steps); ++i) {
            project->zoom = steps[i].zoom;
            c->width = steps[i].control.width();
            c->height = steps[i].control.height();
            const double ms = paintbench::wallMilliseconds([&] {
                for (int round = 0; round < 8; ++round) {
                    canvas.fill(Qt::transparent);
                    {
                        // The paint ends before the reads are waited for, as the editor's ends
                        // before the next event: a copy past the budget that arrives while a
                        // paint is still under way is let go when that paint ends.
                        QPainter painter(&canvas);
                        Graphics g(painter);
                        g.setCautionIcon(Canvas::cautionIcon());
                        project->Paint(g);
                    }
                    if (PictureMemory::instance().pendingCount() == 0)
                        break;
                    waitForPictureReads();
                }
            });
            total += ms;
            const std::string n = std::to_string(i + 1);
            state.counters["shown_" + n] = !c->image.isNull() && qAlpha(canvas.pixel(200, 20)) == 255 ? 1 : 0;
            state.counters["shown_ms_" + n] = ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    Graphics::forgetKept();
}
BENCHMARK(AnEightThousandPixelPhotographAtEverySize)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
