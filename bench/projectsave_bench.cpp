#include "installedtrust.h"
#include "projects.h"
#include "quorvel.h"
#include "standinserver.h"
#include "w_ide.h"
#include "w_save.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// A stored project of `controls` labels on the stand-in over loopback HTTPS, trusted as an
// installed program trusts it.
struct StoredProject {
    StoredProject(benchmark::State& state, int controls)
    {
        // Counted as they arrive: the request log keeps only the latest ones.
        server.setRequestObserver([this](const standin::LoggedRequest&) { ++requests; });
        if (!startTrusted(state, server, trust))
            return;
        qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
        id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
        for (int i = 0; i < controls; ++i) {
            standin::Projects::addControl(server.store(), id,
                { { "name", QStringLiteral("Label %1").arg(i) }, { "type", "label" },
                    { "left", (i % 20) * 96 }, { "top", (i / 20) * 108 }, { "width", 90 },
                    { "height", 100 } });
        }
    }
    InstalledTrust trust;
    standin::StandinServer server;
    std::atomic<qint64> requests { 0 };
    qint64 id = 0;
};

// Saving a stored project of 50, 500 and 1000 controls from its editor: "SetProject", one
// "SetControl" a control and "DeleteAllControl", one after the other on the UI thread.
void SaveProject(benchmark::State& state)
{
    StoredProject project(state, int(state.range(0)));
    if (project.id == 0)
        return;
    W_IDE window(QString::number(project.id));
    window.qv = std::make_unique<Quorvel>(project.id, &window);
    if (window.qv->liste.size() != state.range(0)) {
        state.SkipWithError("the editor did not load every control");
        return;
    }
    W_Save prompt;
    prompt.save = true;
    prompt.tf_name()->setText(QStringLiteral("Bench"));
    qint64 requests = 0;
    for (auto _ : state) {
        const qint64 before = project.requests;
        if (!window.qv->Save(prompt)) {
            state.SkipWithError("the save failed");
            break;
        }
        requests += project.requests - before;
    }
    state.counters["requests/save"] = benchmark::Counter(double(requests) / double(state.iterations()));
}
BENCHMARK(SaveProject)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Loading a stored project of 50, 500 and 1000 controls into an editor window, as its loading
// window does once its second has passed.
void LoadProject(benchmark::State& state)
{
    StoredProject project(state, int(state.range(0)));
    if (project.id == 0)
        return;
    qint64 requests = 0;
    for (auto _ : state) {
        const qint64 before = project.requests;
        W_IDE window(QString::number(project.id));
        window.Init();
        if (window.qv->liste.size() != state.range(0)) {
            state.SkipWithError("the window did not load every control");
            break;
        }
        requests += project.requests - before;
    }
    state.counters["requests/load"] = benchmark::Counter(double(requests) / double(state.iterations()));
}
BENCHMARK(LoadProject)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
