/*
 * Times W_Project::Update() against a local server filled beforehand, so the loop measures reloads
 * alone, and checks the row count once they are done.
 */
#include "app.h"
#include "installedtrust.h"
#include "marloxlistbox.h"
#include "projects.h"
#include "standinserver.h"
#include "w_project.h"

#include <benchmark/benchmark.h>

namespace {

// Reloading the project list of a user with 200 projects from the stand-in on loopback HTTPS:
// one "ListProject" request and 200 rows.
void ProjectListReloadTwoHundred(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    constexpr qint64 user = 7;
    for (int i = 0; i < 200; ++i)
        standin::Projects::addProject(server.store(), user, QStringLiteral("Project %1").arg(i));
    // Must be the id the projects were added under, or the list would not show those 200.
    App::instance()->UserID = user;

    W_Project* list = W_Project::instance();
    for (auto _ : state) {
        list->Update();
        benchmark::DoNotOptimize(list->lb_project()->RowCount());
    }
    // Checked outside the timing, on the last reload's rows: a short list ends as an error, not as
    // a fast result.
    if (list->lb_project()->RowCount() != 200)
        state.SkipWithError("the list does not show the 200 projects");
    list->deleteLater();
    // The application object outlives this function, so the user is not left set for benchmarks
    // run after it.
    App::instance()->UserID = 0;
}
BENCHMARK(ProjectListReloadTwoHundred)->Unit(benchmark::kMillisecond);

} // namespace
