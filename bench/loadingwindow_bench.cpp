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
// its loading window shows (offscreen), as the loading window's timer does. "load_ms" is the whole
// load (wall clock), "load_cpu_ms" the processor time of the UI thread alone (the stand-in answers
// on threads of its own, so this is what the window's work costs, quiet of the server's),
// "loading_paints" the paints of the loading window during one load.
void LoadBehindTheLoadingWindow(benchmark::State& state)
{
    const int controls = int(state.range(0));
    const int screens = int(state.range(1));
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
    load->show();
    // The window paints once the platform reports it exposed, which it does from the loop.
    for (int turn = 0; turn < 1000 && !(load->windowHandle() && load->windowHandle()->isExposed()); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    PaintCounter counter(load);

    std::vector<double> wall, cpu;
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.qv.reset();
        load->l_action()->setText(QStringLiteral("Initializing"));
        load->pb_action()->setRange(0, 100);
        load->pb_action()->setValue(0);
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
    ->Args({ 300, 3 })
    ->Args({ 300, 300 })
    ->Args({ 300, 3000 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One paint of the whole loading window as the load asks for it (offscreen): what each step that
// the load shows costs it. "paint_cpu_ms" is the median processor time of one paint.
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
    std::vector<double> cpu;
    int value = 0;
    for (auto _ : state) {
        // A new percentage each time, as a step of the screens' progress.
        load->pb_action()->setValue(value = (value + 3) % 300);
        const double startCpu = threadProcessorMs();
        load->paintNow();
        cpu.push_back(threadProcessorMs() - startCpu);
    }
    state.counters["paint_cpu_ms"] = paintbench::median(cpu);
}
BENCHMARK(RepaintTheLoadingWindow)->Unit(benchmark::kMicrosecond);

} // namespace
