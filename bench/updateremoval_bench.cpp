// How long the UI thread is held when an update's unpacked files are removed: a package of
// 50,000 entries (the unpacker's bound), stopped just after its last block or half-way, and an
// earlier attempt's folder of that size removed before the next unpacking (also under an
// application's name of 230 characters). Each "held" figure is the time the calling thread spends
// in the call; the removal itself then runs beside it. Beside them: what such a folder, left
// behind by a run killed while it was removed or while it unpacked, costs the update check's walk
// of the program folder, and what the end of an unpacking of that size holds the window.
//   build/bench/quorvel_bench --benchmark_filter='Removal|UnpackingEnd'
#include "binaryinformation.h"
#include "nuvosupport.h"
#include "removalthread.h"
#include "updateinformation.h"
#include "updateinstallation.h"
#include "zipshell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zip.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

constexpr int kEntries = 50000;

// The hidden name under which the removal thread deletes an item.
QString leftoverName()
{
    return Nuvo::RemovalThread::asideName();
}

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

// A package of kEntries entries whose top level holds them all: the new version's folder and
// small files beside it, made once.
const QString& flatPackage()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString zipPath = folder.filePath(QStringLiteral("flat.zip"));
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        static const char content[] = "x";
        zip_dir_add(archive, "App", ZIP_FL_ENC_UTF_8);
        for (int i = 1; i < kEntries; ++i) {
            const QByteArray name = "file" + QByteArray::number(i);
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

// What a run killed meanwhile leaves beside the program, 50,000 entries of it: with 0, what a
// removal cut short leaves under its hidden name (the program killed while the removal thread
// deleted an earlier attempt's folder); with 1, the unpacking folder itself (the program killed
// while it unpacked). The update check's walk of the program folder, which decides at every start
// whether an update can be installed at all, as it meets such a leftover: what it holds the UI
// thread.
void BM_RemovalLeftoverAtTheUpdateCheck(benchmark::State& state)
{
    const QString leftover = state.range(0) == 0 ? leftoverName() : QStringLiteral("App- decompressed");
    for (auto _ : state) {
        QTemporaryDir program;
        Nuvo::ZipShell shell;
        shell.Decompress(package(), QDir(program.path()).filePath(leftover));
        QFile executable(QDir(program.path()).filePath(QStringLiteral("quorvel")));
        executable.open(QIODevice::WriteOnly);
        executable.close();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Nuvo::IsWriteableRecursive(program.path()));
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
    }
}
BENCHMARK(BM_RemovalLeftoverAtTheUpdateCheck)
    ->ArgName("unpacking")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// An earlier attempt's folder of an application whose name takes 230 characters, removed before
// the next unpacking: what the calling thread is held.
void BM_RemovalOfALongNamedEarlierFolder(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString earlier
            = folder.filePath(QString(230, QLatin1Char('A')) + QStringLiteral("- decompressed"));
        Nuvo::ZipShell shell;
        shell.Decompress(package(), earlier);
        const auto start = std::chrono::steady_clock::now();
        Nuvo::DeleteRecursiveLater({ earlier });
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        Nuvo::FinishRemovals();
    }
}
BENCHMARK(BM_RemovalOfALongNamedEarlierFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The end of an unpacking of 50,000 entries, as the unpacker reports it to the attempt: what the
// attempt's thread (the update window's) is held in the completion's handler, which finds the new
// version's folder and sweeps the ".DS_Store" files out of the tree.
void unpackingEnd(benchmark::State& state, const QString& package)
{
    for (auto _ : state) {
        QTemporaryDir program;
        Nuvo::UpdateInstallation installation;
        auto entry = std::make_shared<Nuvo::UpdateInformation>();
        entry->AppName = QStringLiteral("App");
        auto binary = std::make_shared<Nuvo::BinaryInformation>(true);
        // Nothing answers there; the attempt is taken to its unpacking's end by hand.
        binary->URL = QStringLiteral("http://127.0.0.1:9/App.zip");
        installation.Start(entry, binary, QDir(program.path()).filePath(QStringLiteral("quorvel")));
        // Unpacked once the attempt has started, as its unpacking does.
        const QString unpacked = QDir(program.path()).filePath(QStringLiteral("App- decompressed"));
        Nuvo::ZipShell shell;
        shell.Decompress(package, unpacked);
        const QString zipFile = QDir(program.path()).filePath(QStringLiteral("App.zip"));
        QFile::copy(package, zipFile);
        const auto start = std::chrono::steady_clock::now();
        installation.shZipper_DecompressCompleted(zipFile, unpacked);
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        installation.Cancel();
        installation.DeleteLeftovers();
        Nuvo::FinishRemovals();
    }
}

// The files in fifty folders of a thousand below the new version's folder.
void BM_UnpackingEndHeldDeep(benchmark::State& state)
{
    unpackingEnd(state, package());
}
BENCHMARK(BM_UnpackingEndHeldDeep)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// The files all at the top level, beside the new version's folder.
void BM_UnpackingEndHeldFlat(benchmark::State& state)
{
    unpackingEnd(state, flatPackage());
}
BENCHMARK(BM_UnpackingEndHeldFlat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

} // namespace
