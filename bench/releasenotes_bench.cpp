// How long release notes in scripts written without spaces hold the UI thread: the notes view of
// the update window shown with them (the markup rebuilt, set, laid out whole and painted), and the
// rebuild of the markup alone. Google Benchmark's "CPU" column is the processor time of the
// calling thread, "Time" the time on the clock. N is the shape's place in dictionaryNotesShapes().
//   build/bench/quorvel_bench --benchmark_filter=Notes
#include "nuvoupdatewindow.h"
#include "releasenotesmarkup.h"
#include "releasenotesshapes.h"

#include <benchmark/benchmark.h>

namespace {

const NotesShape& shapeAt(qsizetype index)
{
    static const QList<NotesShape> shapes = dictionaryNotesShapes();
    return shapes.at(index);
}

void BM_NotesShown(benchmark::State& state)
{
    const NotesShape& shape = shapeAt(state.range(0));
    state.SetLabel(shape.name.toStdString());
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    for (auto _ : state) {
        viewer.setNotes(shape.notes);
        viewer.document()->size();
        benchmark::DoNotOptimize(viewer.grab());
        state.PauseTiming();
        viewer.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NotesShown)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NotesMarkup(benchmark::State& state)
{
    const NotesShape& shape = shapeAt(state.range(0));
    state.SetLabel(shape.name.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReleaseNotesMarkup::rebuild(shape.notes));
}
BENCHMARK(BM_NotesMarkup)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
