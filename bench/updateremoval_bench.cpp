// How long the UI thread is held when an update's unpacked files are removed: a package of
// 50,000 entries (the unpacker's bound), stopped just after its last block or half-way, and an
// earlier attempt's folder of that size removed before the next unpacking. Each "held" figure is
// the time the calling thread spends in the call; the removal itself then runs beside it.
//   build/bench/quorvel_bench --benchmark_filter=Removal
#include "nuvosupport.h"
#include "zipshell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zip.h>

#include <atomic>
#include <chrono>

namespace {

constexpr int kEntries = 50000;

// A package of kEntries small stored files, in folders of a thousand, made once.
const QString& package()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString zipPath = folder.filePath(QStringLiteral("package.zip"));
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        static const char content[] = "x";
        for (int i = 0; i < kEntries; ++i) {
            const QByteArray name = "App/" + QByteArray::number(i / 1000) + "/" + QByteArray::number(i);
            zip_source_t* source = zip_source_buffer(archive, content, 1, 0);
            const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        zip_close(archive);
        return zipPath;
    }();
    return path;
}

// Holds the shell's worker at the n-th pass of a point until it is cancelled.
struct Hold {
    std::atomic<bool> reached { false };
    std::atomic<int> passes { 0 };
    void install(Nuvo::ZipShell& shell, Nuvo::ZipShell::GatePoint at, int pass)
    {
        shell.setTestGate(
            [this, at, pass](Nuvo::ZipShell::GatePoint point, const std::atomic<bool>& cancelled) {
                if (point != at || ++passes != pass)
                    return;
                reached.store(true);
                reached.notify_all();
                cancelled.wait(false);
            });
    }
};

void stopUnpacking(benchmark::State& state, Nuvo::ZipShell::GatePoint at, int pass)
{
    for (auto _ : state) {
        QTemporaryDir target;
        Nuvo::ZipShell shell;
        shell.ExecuteMode = 1;
        Hold hold;
        hold.install(shell, at, pass);
        shell.DecompressInBackground(package(), target.filePath(QStringLiteral("App- decompressed")));
        hold.reached.wait(false);
        const auto start = std::chrono::steady_clock::now();
        shell.Close();
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        Nuvo::FinishRemovals();
    }
}

void BM_RemovalStopJustAfterTheLastBlock(benchmark::State& state)
{
    stopUnpacking(state, Nuvo::ZipShell::GatePoint::Unpacked, 1);
}
BENCHMARK(BM_RemovalStopJustAfterTheLastBlock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_RemovalStopHalfWay(benchmark::State& state)
{
    stopUnpacking(state, Nuvo::ZipShell::GatePoint::EntryWritten, kEntries / 2);
}
BENCHMARK(BM_RemovalStopHalfWay)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// An earlier attempt's unpacked folder, removed before the next unpacking: as it was, on the
// calling thread (DeleteRecursive), and as it is (DeleteRecursiveLater).
void removeEarlierFolder(benchmark::State& state, bool later)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString earlier = folder.filePath(QStringLiteral("App- decompressed"));
        Nuvo::ZipShell shell;
        shell.Decompress(package(), earlier);
        const auto start = std::chrono::steady_clock::now();
        if (later)
            Nuvo::DeleteRecursiveLater({ earlier });
        else
            Nuvo::DeleteRecursive(earlier);
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        Nuvo::FinishRemovals();
    }
}

void BM_RemovalOfTheEarlierFolderOnTheCallingThread(benchmark::State& state)
{
    removeEarlierFolder(state, false);
}
BENCHMARK(BM_RemovalOfTheEarlierFolderOnTheCallingThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_RemovalOfTheEarlierFolderBeside(benchmark::State& state)
{
    removeEarlierFolder(state, true);
}
BENCHMARK(BM_RemovalOfTheEarlierFolderBeside)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

} // namespace
