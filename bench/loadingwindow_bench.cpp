#include "overridable.h"
#include "paintframes.h"
#include "processortime.h"
#include "projects.h"
#include "quorvel.h"
#include "standinserver.h"
#include "w_ide.h"
#include "w_load.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

namespace {

// An editor window that, once shown, skips its opening: the benchmark gives it its loading window
// and runs its Init itself.
class LoadingEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Event_Open() override { }
};

// Counts the paints of the window it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Loading a stored project of `controls` labels and `screens` screens into an editor window while
// its loading window shows (offscreen), as the loading window's timer does; with `shown` 0 the
// loading window is made and written to but never shown, so that nothing of it is painted: the
// same load without the window's paints, to set beside it. "load_ms" is the whole load (wall
// clock), "load_cpu_ms" the processor time of the UI thread alone (the stand-in answers on
// threads of its own, so this is what the window's work costs, quiet of the server's),
// "loading_paints" the paints of the loading window during one load, whatever part of it each
// covers.
void LoadBehindTheLoadingWindow(benchmark::State& state)
{
    const int controls = int(state.range(0));
    const int screens = int(state.range(1));
    const bool shown = state.range(2) != 0;
    standin::StandinServer server;
    if (!server.start()) {
        state.SkipWithError("the stand-in server did not start");
        return;
    }
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    qputenv("QUORVEL_CA_FILE", QUORVEL_FIXTURES_DIR "/test-ca.pem");
    const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
    for (int i = 0; i < controls; ++i) {
        standin::Projects::addControl(server.store(), id,
            { { "name", QStringLiteral("Label %1").arg(i) }, { "type", "label" }, { "left", (i % 20) * 96 },
                { "top", (i / 20) * 108 }, { "width", 90 }, { "height", 100 } });
    }
    for (int i = 0; i < screens; ++i) {
        standin::Projects::addScreen(server.store(), QStringLiteral("KEY-%1").arg(i),
            QStringLiteral("Screen %1").arg(i), id, 1920, 1080);
    }

    // The loading window's own timer is not due while the benchmark runs: it runs Init itself.
    const ScopedOverride<int> neverDue { W_Load::workDelayMs, 3600 * 1000 };
    LoadingEditorWindow window(QString::number(id));
    window.ww_load = new W_Load(&window);
    W_Load* load = window.ww_load;
    if (shown) {
        load->show();
        // The window paints once the platform reports it exposed, which it does from the loop.
        for (int turn = 0; turn < 1000 && !(load->windowHandle() && load->windowHandle()->isExposed());
             ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    PaintCounter counter(load);

    std::vector<double> wall, cpu;
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.qv.reset();
        load->l_action()->setText(QStringLiteral("Initializing"));
        load->pb_action()->setRange(0, 100);
        load->pb_action()->setValue(0);
        if (shown)
            load->repaint();
        counter.paints = 0;
        state.ResumeTiming();

        const double startCpu = threadProcessorMs();
        wall.push_back(paintbench::wallMilliseconds([&] { window.Init(); }));
        cpu.push_back(threadProcessorMs() - startCpu);
        paints = counter.paints;
        if (!window.qv || window.qv->liste.size() != controls) {
            state.SkipWithError("the project did not load");
            return;
        }
    }
    state.counters["load_ms"] = paintbench::median(wall);
    state.counters["load_cpu_ms"] = paintbench::median(cpu);
    state.counters["loading_paints"] = paints;
}
BENCHMARK(LoadBehindTheLoadingWindow)
    ->ArgNames({ "controls", "screens", "shown" })
    ->Args({ 300, 3, 1 })
    ->Args({ 300, 3, 0 })
    ->Args({ 300, 300, 1 })
    ->Args({ 300, 300, 0 })
    ->Args({ 300, 3000, 1 })
    ->Args({ 300, 3000, 0 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One step of a load's progress as the loading window shows it (offscreen): the bar moves by one
// of 300, as the load reads a screen, and the load asks the window to show it. "step_cpu_ms" is
// the mean processor time of a step, the bar's own paint included; "paints_per_100_steps" the
// window's paints, whatever part of it each covers.
void RepaintTheLoadingWindow(benchmark::State& state)
{
    const ScopedOverride<int> neverDue { W_Load::workDelayMs, 3600 * 1000 };
    LoadingEditorWindow window(QStringLiteral("0"));
    auto* load = new W_Load(&window);
    window.ww_load = load;
    load->show();
    for (int turn = 0; turn < 1000 && !(load->windowHandle() && load->windowHandle()->isExposed()); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    load->l_action()->setText(QStringLiteral("Load controls"));
    load->pb_action()->setMaximum(300);
    load->paintNow();
    PaintCounter counter(load);
    double cpu = 0;
    qint64 steps = 0;
    int value = 0;
    for (auto _ : state) {
        const double startCpu = threadProcessorMs();
        load->pb_action()->setValue(value = value % 300 + 1);
        load->paintNow();
        cpu += threadProcessorMs() - startCpu;
        ++steps;
    }
    state.counters["step_cpu_ms"] = steps ? cpu / double(steps) : 0.0;
    state.counters["paints_per_100_steps"] = steps ? 100.0 * counter.paints / double(steps) : 0.0;
}
BENCHMARK(RepaintTheLoadingWindow)->Unit(benchmark::kMicrosecond);

} // namespace
