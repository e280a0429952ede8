#include "canvas.h"
#include "dialogfetch.h"
#include "files.h"
#include "heldfile.h"
#include "installedtrust.h"
#include "jsonapi.h"
#include "paintframes.h"
#include "photograph.h"
#include "picture.h"
#include "picturememory.h"
#include "processmemory.h"
#include "processortime.h"
#include "projectload.h"
#include "projects.h"
#include "projectsave.h"
#include "quorvel.h"
#include "remoteapi.h"
#include "standinserver.h"
#include "testpictures.h"
#include "w_ide.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_save.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A stored project of picture-file controls on the stand-in over loopback HTTPS, trusted as an
// installed program trusts it, each control with a stored picture of `files` in turn.
struct StoredPictures {
    StoredPictures(benchmark::State& state, const QList<QByteArray>& files, int controls)
    {
        if (!startTrusted(state, server, trust))
            return;
        qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
        id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
        for (int i = 0; i < controls; ++i) {
            const qint64 picture = standin::Projects::addPicture(server.store(), files.at(i % files.size()));
            standin::Projects::addControl(server.store(), id,
                { { "name", QStringLiteral("Picture %1").arg(i) }, { "type", "picturefile" },
                    { "value", QString::number(picture) }, { "left", (i % 8) * 240 },
                    { "top", (i / 8) * 180 }, { "width", 230 }, { "height", 170 } });
        }
    }
    InstalledTrust trust;
    standin::StandinServer server;
    qint64 id = 0;
};

// The requests of a load alone, one after the other as the load sends them, their answers parsed
// and nothing done with them.
void requestsAlone(qint64 project)
{
    RemoteApi api;
    Dictionary record { { QStringLiteral("id"), project } };
    api.Call(QStringLiteral("GetProject"), record);
    Dictionary list { { QStringLiteral("project"), project } };
    const RemoteAnswer controls = api.Call(QStringLiteral("ListControl"), list);
    for (const JSONApi& row : controls.answer.Rows()) {
        Dictionary picture { { QStringLiteral("id"), row.ValString(QStringLiteral("value")) } };
        api.Call(QStringLiteral("GetPicture"), picture);
    }
}

// Opening a stored project whose picture-file controls hold `files` in turn, as the loading window
// does: "load_ms" is the whole load on the UI thread, "requests_ms" the same requests alone,
// "beyond_requests_ms" the difference of the medians (what the load adds to its requests), and
// "load_cpu_ms" the processor time the load takes of its thread.
void loadPictures(benchmark::State& state, const QList<QByteArray>& files)
{
    const int controls = int(state.range(0));
    StoredPictures project(state, files, controls);
    if (project.id == 0)
        return;
    std::vector<double> loads, requests, cpu;
    for (auto _ : state) {
        Picture::forgetKeptPixels();
        const double startCpu = threadProcessorMs();
        QElapsedTimer clock;
        clock.start();
        ProjectLoad load(project.id);
        load.run();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        cpu.push_back(threadProcessorMs() - startCpu);
        state.SetIterationTime(ms / 1000.0);
        if (load.liste.size() != controls || !load.picturesUnread.isEmpty()) {
            state.SkipWithError("the load did not read every picture");
            return;
        }
        loads.push_back(ms);
        requests.push_back(paintbench::wallMilliseconds([&] { requestsAlone(project.id); }));
    }
    Picture::forgetKeptPixels();
    state.counters["load_ms"] = paintbench::median(loads);
    state.counters["requests_ms"] = paintbench::median(requests);
    state.counters["beyond_requests_ms"] = paintbench::median(loads) - paintbench::median(requests);
    state.counters["load_cpu_ms"] = paintbench::median(cpu);
}

// Stored 5000 x 5000 JPEGs, 8 and 40 of them (8 pictures of their own, in turn).
void LoadOfLargeStoredPictures(benchmark::State& state)
{
    static const QList<QByteArray> files = [] {
        QList<QByteArray> made;
        for (int i = 0; i < 8; ++i)
            made.append(bigCameraJpeg(i));
        return made;
    }();
    loadPictures(state, files);
}
BENCHMARK(LoadOfLargeStoredPictures)
    ->Arg(8)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Forty copies of a 57-byte GIF whose header claims 63233 x 48.
void LoadOfStoredPicturesClaimingHugeSizes(benchmark::State& state)
{
    loadPictures(state, { claimingGif() });
}
BENCHMARK(LoadOfStoredPicturesClaimingHugeSizes)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Twenty stored pictures of one kind that a server could send to hold a reader (the second
// argument): 0, a 1 x 1 GIF on a 4000 x 4000 screen; 1, a 16 x 16 PNG after a hundred compressed
// texts; 2, a 512 x 512 progressive JPEG of 100,000 scans; 3, a PNG after thirty such texts. The
// PNGs' texts are left unread now, so those two show as the small pictures they are.
void LoadOfPicturesThatHoldAReader(benchmark::State& state)
{
    static const QList<QByteArray> kinds = { gifOnScreen({ 1, 1 }, { 4000, 4000 }), pngWithTextChunks(100),
        progressiveJpeg(512, 512, 100000), pngWithTextChunks(30) };
    loadPictures(state, { kinds.at(int(state.range(1))) });
}
BENCHMARK(LoadOfPicturesThatHoldAReader)
    ->Args({ 20, 0 })
    ->Args({ 20, 1 })
    ->Args({ 20, 2 })
    ->Args({ 20, 3 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// An editor window that, once shown, skips its opening (the loading window and its timer): the
// benchmark loads its project itself, as the loading window has it loaded.
class QuietWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Event_Open() override { }
};

// The hostile pictures opened below, by kind: 0, a progressive JPEG of a few hundred bytes whose
// frame claims 16000 x 16000 grey pixels; 1, the same claiming 8000 x 8000 grey; 2, 8000 x 8000 in
// three components; 3, an icon whose directory says 16 x 16 and which holds a 5790 x 5790 PNG.
const QByteArray& hostilePicture(int kind)
{
    static const QList<QByteArray> kinds = { claimingProgressiveJpeg(16000, 16000, 1),
        claimingProgressiveJpeg(8000, 8000, 1), claimingProgressiveJpeg(8000, 8000, 3),
        iconHolding(encodedImage(gradientPicture(QSize(5790, 5790), QColor(30, 90, 200), QColor(220, 180, 40),
                                     {}, QRectF(1300, 1700, 3000, 2200), QColor(240, 240, 240)),
                        "PNG"),
            QSize(16, 16)) };
    return kinds.at(kind);
}

// A stored project of `controls` picture-file controls (the first argument) of 230 x 170, each
// with its own stored copy of a hostile picture of the kind the second argument gives (above),
// opened as the user opens it: the editor window loads it from the stand-in over loopback HTTPS
// ("load_ms"), is shown at zoom 100, and its canvas paints, the paints having the pictures read
// beside them at the size they show at; then the window handles its events until every picture
// has settled: shown, or refused and drawn as the caution icon. "settled_ms" is the time from the
// window shown until then ("drawn" counts the pictures not refused that the screen then shows);
// "caution_first_ms", "caution_median_ms" and "caution_last_ms" the times from the window shown
// until the refused ones became the caution icon ("refused" and "shown" count them; the label
// lists every refusal's time). "peak_MB" is the process's peak memory from the project's load
// on, "before_MB" what it held when the load began (Qt, the stand-in and its store in this
// process). Run each alone (a filter of its own): the peak is the process's. A run that has not
// settled in 300 s is cut there ("cut" 1).
void OpeningOfHostileStoredPictures(benchmark::State& state)
{
    const int controls = int(state.range(0));
    const QByteArray& file = hostilePicture(int(state.range(1)));
    StoredPictures project(state, { file }, controls);
    if (project.id == 0)
        return;
    Picture::forgetKeptPixels();
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS:");
        // The peak from here on: what opening the project adds to the process.
        resetPeakMemory();
        QuietWindow window(QString::number(project.id));
        window.surroundings.clock = paintbench::fixedClock();
        const double load = paintbench::wallMilliseconds([&] { window.Init(); });
        if (!window.qv || window.qv->liste.size() != controls) {
            state.SkipWithError("the project did not load");
            return;
        }
        window.s_zoom()->setValue(100);
        window.Update();
        // What the load alone took at most: the peak from here on is the reads'.
        const double loadPeak = statusMegabytes("VmHWM:");
        const double loaded = statusMegabytes("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        window.show();
        std::vector<double> refusedAt(size_t(controls), -1);
        // The reads are asked by the canvas's paints: none is asked before its first paint.
        int paints = 0;
        const std::function<void(Graphics&)> paint = window.c_visu()->onPaint;
        window.c_visu()->onPaint = [&paints, paint](Graphics& g) {
            ++paints;
            paint(g);
        };
        const auto settled = [&] {
            bool all = paints > 0 && PictureMemory::instance().pendingCount() == 0;
            for (int i = 0; i < controls; ++i) {
                const Picture& picture = window.qv->liste.at(i)->image;
                if (picture.isNull()) {
                    if (refusedAt[size_t(i)] < 0)
                        refusedAt[size_t(i)] = double(clock.nsecsElapsed()) / 1e6;
                } else if (!picture.known()) {
                    all = false;
                }
            }
            return all;
        };
        // Between events the thread sleeps (processEvents with a time limit would poll, taking a
        // core from the reads); every read beside a paint ends with an event posted to this
        // thread, and the repaint it asks for follows it. The timer only wakes the loop to see
        // whether the run is to be cut.
        QTimer wake;
        wake.start(100);
        bool cut = false;
        for (;;) {
            // Settled once a repaint, done now, asks for no further read.
            if (settled()) {
                window.c_visu()->repaint();
                if (settled())
                    break;
            }
            if (clock.elapsed() > 300000) {
                cut = true;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double settledMs = double(clock.nsecsElapsed()) / 1e6;
        // What the screen shows: a control whose picture is drawn differs at its middle from the
        // canvas where no control stands (its bottom right corner); one drawn blank does not.
        const QImage shot = window.c_visu()->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("QUORVEL_BENCH_SHOT"))
            shot.save(qEnvironmentVariable("QUORVEL_BENCH_SHOT"));
        const QRgb canvas = shot.pixel(shot.width() - 5, shot.height() - 5);
        int drawn = 0;
        for (int i = 0; i < controls; ++i) {
            const QVControl& c = *window.qv->liste.at(i);
            const QPoint middle(int(c.left + c.width / 2), int(c.top + c.height / 2));
            drawn += !c.image.isNull() && shot.rect().contains(middle) && shot.pixel(middle) != canvas;
        }
        state.SetIterationTime(settledMs / 1000.0);
        std::vector<double> refused;
        for (const double at : refusedAt) {
            if (at >= 0)
                refused.push_back(at);
        }
        std::sort(refused.begin(), refused.end());
        std::string times;
        for (const double at : refused)
            times += (times.empty() ? "caution at ms:" : ",") + std::to_string(int(at));
        state.SetLabel(times);
        state.counters["load_ms"] = load;
        state.counters["settled_ms"] = settledMs;
        state.counters["refused"] = double(refused.size());
        state.counters["shown"] = double(controls) - double(refused.size());
        state.counters["drawn"] = drawn;
        state.counters["caution_first_ms"] = refused.empty() ? 0 : refused.front();
        state.counters["caution_median_ms"] = refused.empty() ? 0 : paintbench::median(refused);
        state.counters["caution_last_ms"] = refused.empty() ? 0 : refused.back();
        state.counters["cut"] = cut ? 1 : 0;
        state.counters["before_MB"] = before;
        state.counters["peak_MB"] = statusMegabytes("VmHWM:");
        state.counters["load_peak_MB"] = loadPeak;
        state.counters["loaded_MB"] = loaded;
        state.counters["file_KB"] = double(file.size()) / 1024.0;
    }
    Picture::forgetKeptPixels();
}
BENCHMARK(OpeningOfHostileStoredPictures)
    ->Args({ 7, 0 })
    ->Args({ 7, 1 })
    ->Args({ 7, 2 })
    ->Args({ 40, 3 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A stored project of eight 6000 x 4000 photographs, each in a control of its own size, one over
// the other a little further on: opened at zoom 100, each shows in part and is read at its own
// size. "before_MB" is what the process held before the project opened, "open_MB" and "peak_MB"
// what it held once every picture showed and at most, and "closed_1s_MB" and "closed_5s_MB" what
// it held one and five seconds after the editor window closed (its events handled meanwhile).
void MemoryOfPhotographsOnceTheirWindowCloses(benchmark::State& state)
{
    static const QList<QByteArray> files = [] {
        QList<QByteArray> made;
        for (int i = 0; i < 8; ++i)
            made.append(jpegWritten(detailed(6000, 4000, 70 + i), false, 85));
        return made;
    }();
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
    for (int i = 0; i < files.size(); ++i) {
        const qint64 picture = standin::Projects::addPicture(server.store(), files.at(i));
        standin::Projects::addControl(server.store(), id,
            { { "name", QStringLiteral("Photograph %1").arg(i) }, { "type", "picturefile" },
                { "value", QString::number(picture) }, { "left", i * 40 }, { "top", i * 30 }, { "width", 6000 },
                { "height", 4000 } });
    }
    Picture::forgetKeptPixels();
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        auto window = std::make_unique<QuietWindow>(QString::number(id));
        window->Init();
        if (!window->qv || window->qv->liste.size() != files.size()) {
            state.SkipWithError("the project did not load");
            return;
        }
        window->s_zoom()->setValue(100);
        window->Update();
        QElapsedTimer clock;
        clock.start();
        window->show();
        const bool shown = QTest::qWaitFor(
            [&] {
                window->c_visu()->repaint();
                return PictureMemory::instance().pendingCount() == 0
                    && std::all_of(window->qv->liste.cbegin(), window->qv->liste.cend(),
                        [](const QVControlRef& c) { return c->image.known(); });
            },
            300000);
        const double shownMs = double(clock.nsecsElapsed()) / 1e6;
        const double open = statusMegabytes("VmRSS:");
        window.reset();
        QTest::qWait(1000);
        const double closed1 = statusMegabytes("VmRSS:");
        QTest::qWait(4000);
        const double closed5 = statusMegabytes("VmRSS:");
        state.SetIterationTime(shownMs / 1000.0);
        state.counters["shown"] = shown ? 1 : 0;
        state.counters["before_MB"] = before;
        state.counters["open_MB"] = open;
        state.counters["peak_MB"] = statusMegabytes("VmHWM:");
        state.counters["closed_1s_MB"] = closed1;
        state.counters["closed_5s_MB"] = closed5;
    }
    Picture::forgetKeptPixels();
}
BENCHMARK(MemoryOfPhotographsOnceTheirWindowCloses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Handles the editor window's events until every picture of its project shows: its canvas has
// painted (`paints` counts its paints), no read beside the paints is under way, and every
// picture's size is known; then a repaint done at once asks for no further read. Between events
// the thread sleeps (each read ends with an event posted to it), so that its processor time is
// what the pictures take of it. False when it has not settled within `limitMs`.
bool waitUntilEveryPictureShows(W_IDE& window, const int& paints, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto settled = [&] {
        return paints > 0 && PictureMemory::instance().pendingCount() == 0
            && std::all_of(window.qv->liste.cbegin(), window.qv->liste.cend(),
                [](const QVControlRef& c) { return c->image.isNull() || c->image.known(); });
    };
    // Only wakes the loop to see whether the limit has passed.
    QTimer wake;
    wake.start(100);
    for (;;) {
        if (settled()) {
            window.c_visu()->repaint();
            if (settled())
                return true;
        }
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// One save by the editor, as its save prompt has it done: the milliseconds on the clock, the
// processor time the window's thread took, and the time it waited for a processor, so that what
// is left is the time it slept (waiting for the server, or for anything else).
struct TimedSave {
    double ms = 0;
    double cpuMs = 0;
    double runDelayMs = 0;
    bool saved = false;
    double sleptMs() const { return ms - cpuMs - runDelayMs; }
};

TimedSave timedSave(Quorvel& editor, W_Save& prompt)
{
    TimedSave timed;
    const double cpu = threadProcessorMs();
    const qint64 delay = threadRunDelayNs();
    QElapsedTimer clock;
    clock.start();
    timed.saved = editor.Save(prompt);
    timed.ms = double(clock.nsecsElapsed()) / 1e6;
    timed.cpuMs = threadProcessorMs() - cpu;
    timed.runDelayMs = double(threadRunDelayNs() - delay) / 1e6;
    return timed;
}

// A stored project of one 640 x 480 picture-file control, open in its editor at zoom 100, saved as
// the editor saves it once its save prompt is answered "Yes" (Quorvel::Save): "SetProject", the
// control's picture read whole from its file and encoded again for "SetPicture", "SetControl",
// "DeleteAllControl", to the stand-in over loopback HTTPS, on the window's thread. The control's
// picture (the argument): 0, a 640 x 480 photograph, a small read; 1, a 5000 x 5000 JPEG as a
// camera gives one (bigCameraJpeg), a large read. The pixels of the picture kept from the paints
// are let go before each save, so that each save reads its file. Each iteration saves twice: with
// no read under way ("save_alone_ms"), and while two honest 48-megapixel photographs (8000 x 6000
// progressive JPEGs of photograph-like content, "photograph_MB" each) are read at their own size
// beside the paints, both holding their share of the reading budget and decoding when the save
// starts ("save_reading_ms"). "difference_ms" is the difference of the medians. Of each save,
// "_cpu_ms" is the processor time the window's thread took, "_slept_ms" the time it neither ran
// nor waited for a processor (the server's answers, a wait for the reading budget). "reads_started"
// is the fewest of the two reads that had begun when a save started, "reads_left" the most still
// under way when it ended.
void SaveWhileLargePicturesAreRead(benchmark::State& state)
{
    static const std::array<QByteArray, 2> photographs
        = { jpegWritten(photograph(8000, 6000, Scene { 80 }), true, 95),
              jpegWritten(photograph(8000, 6000, Scene { 81 }), true, 95) };
    static const std::array<QByteArray, 2> controlPictures
        = { jpegWritten(photograph(640, 480, Scene { 82 }), false, 85), bigCameraJpeg(3) };
    const QByteArray& picture = controlPictures.at(size_t(state.range(0)));
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
    standin::Projects::addControl(server.store(), id,
        { { "name", QStringLiteral("Photograph") }, { "type", "picturefile" },
            { "value", QString::number(standin::Projects::addPicture(server.store(), picture)) },
            { "left", 100 }, { "top", 100 }, { "width", 640 }, { "height", 480 } });
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    QuietWindow window(QString::number(id));
    window.surroundings.clock = paintbench::fixedClock();
    window.Init();
    if (!window.qv || window.qv->liste.size() != 1) {
        state.SkipWithError("the project did not load");
        return;
    }
    window.s_zoom()->setValue(100);
    window.Update();
    window.show();
    const int painted = 1;
    if (!waitUntilEveryPictureShows(window, painted, 60000)) {
        state.SkipWithError("the project's picture did not show");
        return;
    }
    W_Save prompt;
    prompt.save = true;
    prompt.tf_name()->setText(QStringLiteral("Bench"));

    // The reads of the photographs that have begun: noted where a read holds its share and starts.
    std::array<std::atomic<qint64>, 2> keys { 0, 0 };
    std::atomic<int> started { 0 };
    PictureMemory::setGate([&keys, &started](qint64 picture, const QSize& size) {
        if (size == QSize(8000, 6000) && (picture == keys[0] || picture == keys[1]))
            ++started;
    });
    PictureMemory& memory = PictureMemory::instance();
    std::vector<double> alone, reading, aloneCpu, readingCpu, aloneSlept, readingSlept;
    int fewestStarted = 2;
    int mostLeft = 0;
    bool failed = false;
    for (auto _ : state) {
        Picture::forgetKeptPixels();
        const TimedSave aloneSave = timedSave(*window.qv, prompt);

        // The photographs as a project opened holds them: read beside the paints, their headers
        // first, then their pixels at their own size.
        const QList<Picture> pictures { Picture::fromFileUnread(photographs[0]),
            Picture::fromFileUnread(photographs[1]) };
        keys[0] = pictures[0].cacheKey();
        keys[1] = pictures[1].cacheKey();
        started = 0;
        for (const Picture& p : pictures)
            memory.known(p);
        QElapsedTimer clock;
        clock.start();
        while (!std::all_of(pictures.cbegin(), pictures.cend(), [](const Picture& p) { return p.known(); })
            && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (const Picture& p : pictures)
            memory.ask(p, p.size());
        // The gate posts nothing: the loop looks every millisecond.
        while (started < 2 && memory.pendingCount() > 0 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        fewestStarted = std::min(fewestStarted, started.load());
        Picture::forgetKeptPixels();
        const TimedSave readingSave = timedSave(*window.qv, prompt);
        mostLeft = std::max(mostLeft, memory.pendingCount());
        while (memory.pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(readingSave.ms / 1000.0);
        failed = !aloneSave.saved || !readingSave.saved;
        alone.push_back(aloneSave.ms);
        reading.push_back(readingSave.ms);
        aloneCpu.push_back(aloneSave.cpuMs);
        readingCpu.push_back(readingSave.cpuMs);
        aloneSlept.push_back(aloneSave.sleptMs());
        readingSlept.push_back(readingSave.sleptMs());
        // What the reads left kept goes, and the screen is as it was before them.
        memory.forget();
        window.c_visu()->repaint();
        waitUntilEveryPictureShows(window, painted, 60000);
        if (failed) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    PictureMemory::setGate({});
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    state.counters["save_alone_ms"] = paintbench::median(alone);
    state.counters["save_reading_ms"] = paintbench::median(reading);
    state.counters["difference_ms"] = paintbench::median(reading) - paintbench::median(alone);
    state.counters["save_alone_cpu_ms"] = paintbench::median(aloneCpu);
    state.counters["save_reading_cpu_ms"] = paintbench::median(readingCpu);
    state.counters["save_alone_slept_ms"] = paintbench::median(aloneSlept);
    state.counters["save_reading_slept_ms"] = paintbench::median(readingSlept);
    state.counters["photograph_MB"] = double(photographs[0].size()) / (1024.0 * 1024.0);
    state.counters["reads_started"] = fewestStarted;
    state.counters["reads_left"] = mostLeft;
    state.counters["picture_KB"] = double(picture.size()) / 1024.0;
}
BENCHMARK(SaveWhileLargePicturesAreRead)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The stored projects whose pictures load below, by kind (their control records and files).
struct PictureProject {
    QList<QJsonObject> controls;
    QList<QByteArray> files;
    int width = 1920;
    int height = 1080;
    int zoom = 100;
};

// 0: eight 5000 x 5000 JPEGs as a camera gives them, in 230 x 170 controls at zoom 100; 1: four
// 6000 x 4000 photographs (progressive, as cameras write them more and more) at their own size,
// one over the other a little further on, at zoom 100; 2: forty 320 x 240 photographs on a grid
// of 8 x 5, at zoom 150.
const PictureProject& pictureProject(int kind)
{
    static const std::array<PictureProject, 3> projects = [] {
        std::array<PictureProject, 3> made;
        const auto control = [](int i, int left, int top, int width, int height) {
            return QJsonObject { { "name", QStringLiteral("Picture %1").arg(i) }, { "type", "picturefile" },
                { "left", left }, { "top", top }, { "width", width }, { "height", height } };
        };
        for (int i = 0; i < 8; ++i) {
            made[0].files.append(bigCameraJpeg(i));
            made[0].controls.append(control(i, (i % 8) * 240, (i / 8) * 180, 230, 170));
        }
        for (int i = 0; i < 4; ++i) {
            made[1].files.append(jpegWritten(photograph(6000, 4000, Scene { 60 + i }), true, 90));
            made[1].controls.append(control(i, i * 40, i * 30, 6000, 4000));
        }
        made[2].width = 2560;
        made[2].height = 1200;
        made[2].zoom = 150;
        for (int i = 0; i < 40; ++i) {
            made[2].files.append(jpegWritten(photograph(320, 240, Scene { 100 + i }), false, 85));
            made[2].controls.append(control(i, (i % 8) * 320, (i / 8) * 240, 320, 240));
        }
        return made;
    }();
    return projects.at(size_t(kind));
}

// The processor time the window's thread gives a stored project's pictures (the argument: its
// kind, above), from its editor window's show until every picture shows ("ui_cpu_ms": the
// paints, and what the window does with each read beside them; the time on the clock
// "shown_ms"), medians of the iterations. The project is loaded before, each time into a new
// window, with no pixels kept from before.
void WindowThreadWhilePicturesLoad(benchmark::State& state)
{
    const PictureProject& kind = pictureProject(int(state.range(0)));
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", kind.width, kind.height);
    for (int i = 0; i < kind.controls.size(); ++i) {
        QJsonObject control = kind.controls.at(i);
        control.insert(
            "value", QString::number(standin::Projects::addPicture(server.store(), kind.files.at(i))));
        standin::Projects::addControl(server.store(), id, control);
    }
    std::vector<double> cpu, shown;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        PictureMemory::instance().forget();
        QuietWindow window(QString::number(id));
        window.surroundings.clock = paintbench::fixedClock();
        window.Init();
        if (!window.qv || window.qv->liste.size() != kind.controls.size()) {
            state.SkipWithError("the project did not load");
            return;
        }
        window.s_zoom()->setValue(kind.zoom);
        window.Update();
        int paints = 0;
        const std::function<void(Graphics&)> paint = window.c_visu()->onPaint;
        window.c_visu()->onPaint = [&paints, paint](Graphics& g) {
            ++paints;
            paint(g);
        };
        const double startCpu = threadProcessorMs();
        QElapsedTimer clock;
        clock.start();
        window.show();
        const bool all = waitUntilEveryPictureShows(window, paints, 300000);
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadProcessorMs() - startCpu);
        state.SetIterationTime(shown.back() / 1000.0);
        int pictures = 0;
        for (const QVControlRef& c : std::as_const(window.qv->liste))
            pictures += c->image.isNull() ? 0 : 1;
        if (!all || pictures != kind.controls.size()) {
            state.SkipWithError("not every picture showed");
            return;
        }
    }
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    state.counters["ui_cpu_ms"] = paintbench::median(cpu);
    state.counters["shown_ms"] = paintbench::median(shown);
}
BENCHMARK(WindowThreadWhilePicturesLoad)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A 5600 x 5600 PNG: its pixels take 120 MiB, within the decoding limit, and it decodes whole.
const QByteArray& largePng()
{
    static const QByteArray png
        = encodedImage(gradientPicture(QSize(5600, 5600), QColor(30, 90, 200), QColor(220, 180, 40),
                           QPointF(5600, 0), QRectF(1300, 1700, 3000, 2200), QColor(240, 240, 240)),
            "PNG", -1);
    return png;
}

// Handles the dialog's events until nothing it fetches or reads beside its window is under way
// (its fetches, a chosen file). Between events the thread sleeps, so that its processor time is
// what the dialog takes of it (processEvents with a time limit polls instead of waiting).
void settle(const QWidget& dialog)
{
    const QList<DialogFetch*> fetches = dialog.findChildren<DialogFetch*>();
    const auto* pictureFile = qobject_cast<const W_PictureFile*>(&dialog);
    const auto busy = [&fetches, pictureFile] {
        return std::any_of(fetches.begin(), fetches.end(), [](const DialogFetch* f) { return f->busy(); })
            || (pictureFile && pictureFile->choosing());
    };
    // Every fetch and every read ends with an event posted to the application's thread, which
    // wakes this loop.
    while (busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The picture-URL dialog opening on a control whose picture is a 5600 x 5600 PNG held as its file
// (its pixels take 120 MiB, within the decoding limit): "open_ms" is what the opening holds the UI
// thread (the dialog built, filled and its preview asked for), "shown_ms" the time until the
// preview shows the picture, "ui_cpu_ms" the processor time the UI thread gives it until then
// (the opening, then what the dialog does with the picture once read).
void PictureDialogOpeningOnALargePng(benchmark::State& state)
{
    const QByteArray& png = largePng();
    std::vector<double> opens, shown, cpu;
    for (auto _ : state) {
        auto record = std::make_shared<QVControl>();
        record->type = QStringLiteral("pictureurl");
        record->width = 200;
        record->height = 150;
        record->image = heldFile(png);
        // The pixels read just now are not at hand, as for a dialog opened later.
        Picture::forgetKeptPixels();
        const double startCpu = threadProcessorMs();
        QElapsedTimer clock;
        clock.start();
        W_PictureUrl dialog;
        dialog.setElement(record);
        dialog.Fill();
        const double open = double(clock.nsecsElapsed()) / 1e6;
        settle(dialog);
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadProcessorMs() - startCpu);
        opens.push_back(open);
        state.SetIterationTime(open / 1000.0);
    }
    state.counters["open_ms"] = paintbench::median(opens);
    state.counters["shown_ms"] = paintbench::median(shown);
    state.counters["ui_cpu_ms"] = paintbench::median(cpu);
    state.counters["png_KB"] = double(png.size()) / 1024.0;
}
BENCHMARK(PictureDialogOpeningOnALargePng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Choosing a picture in the picture-file dialog: a 5000 x 5000 JPEG as a camera gives one
// (png:0), taken, or the 5600 x 5600 PNG above (png:1), refused as "too big" once encoded as the
// control stores it ("stored_KB" against the 512 KB limit; "taken" says which). "choose_ms" is
// what pressing "Choose file" holds the UI thread before it returns (the file chooser answers at
// once), "ui_cpu_ms" the processor time the UI thread gives the choice until it has ended (the
// press, then what the dialog does with the picture once read), "shown_ms" the time until the
// picture is in the record and shown, or the reason it was refused.
void PictureFileChoice(benchmark::State& state)
{
    const bool png = state.range(0) != 0;
    const QByteArray file = png ? largePng() : bigCameraJpeg(0);
    QTemporaryDir folder;
    const QString path = folder.filePath(png ? QStringLiteral("large.png") : QStringLiteral("camera.jpg"));
    if (!folder.isValid() || !writeFile(path, file)) {
        state.SkipWithError("the picture file could not be written");
        return;
    }
    // What the limit is held to: the picture encoded as the control stores it.
    const double storedKilobytes = double(ProjectSave::storedPicture(QImage::fromData(file)).size()) / 1024.0;
    std::vector<double> chooses, cpu, shown;
    bool taken = false;
    for (auto _ : state) {
        auto record = std::make_shared<QVControl>();
        record->type = QStringLiteral("picturefile");
        record->width = 200;
        record->height = 150;
        W_PictureFile dialog;
        dialog.setElement(record);
        dialog.Fill();
        dialog.chooseFile = OpenFileDialog([&path](const QString&) { return path; });
        Picture::forgetKeptPixels();
        const double startCpu = threadProcessorMs();
        QElapsedTimer clock;
        clock.start();
        dialog.pb_choosefile_Action();
        const double choose = double(clock.nsecsElapsed()) / 1e6;
        settle(dialog);
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadProcessorMs() - startCpu);
        chooses.push_back(choose);
        state.SetIterationTime(choose / 1000.0);
        // Taken, or refused with the reason: either is what the choice ends with.
        taken = record->image.size() == QSize(png ? 5600 : 5000, png ? 5600 : 5000);
        if (!taken && dialog.l_message()->isHidden()) {
            state.SkipWithError("the choice ended with neither the picture nor a reason");
            return;
        }
    }
    Picture::forgetKeptPixels();
    state.counters["choose_ms"] = paintbench::median(chooses);
    state.counters["ui_cpu_ms"] = paintbench::median(cpu);
    state.counters["shown_ms"] = paintbench::median(shown);
    state.counters["file_KB"] = double(file.size()) / 1024.0;
    state.counters["stored_KB"] = storedKilobytes;
    state.counters["taken"] = taken ? 1 : 0;
}
BENCHMARK(PictureFileChoice)
    ->ArgName("png")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The picture-URL dialog's "Test" of a 5000 x 5000 JPEG on the stand-in over loopback HTTPS,
// read at 4096 x 4096 (the largest a fetched picture is read at): "press_ms" is what pressing
// "Test" holds the UI thread before it returns, "ui_cpu_ms" the processor time the UI thread
// gives the test until the preview shows the picture (the press, then what the dialog does with
// the picture once fetched), "shown_ms" the time until then.
void PictureUrlTestOfALargeJpeg(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    const QString path = QStringLiteral("/files/bench/camera.jpg");
    if (!standin::Files::publish(server.store(), path, bigCameraJpeg(1), QStringLiteral("image/jpeg"))) {
        state.SkipWithError("the picture could not be published");
        return;
    }
    std::vector<double> presses, cpu, shown;
    for (auto _ : state) {
        auto record = std::make_shared<QVControl>();
        record->type = QStringLiteral("pictureurl");
        record->width = 200;
        record->height = 150;
        W_PictureUrl dialog;
        dialog.setElement(record);
        dialog.Fill();
        dialog.tf_control_value()->setPlainText(server.baseUrl() + path.mid(1));
        Picture::forgetKeptPixels();
        const double startCpu = threadProcessorMs();
        QElapsedTimer clock;
        clock.start();
        dialog.PushButton1_Action();
        const double press = double(clock.nsecsElapsed()) / 1e6;
        settle(dialog);
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadProcessorMs() - startCpu);
        presses.push_back(press);
        state.SetIterationTime(press / 1000.0);
        if (!dialog.l_message()->isHidden()) {
            state.SkipWithError(dialog.l_message()->text().toUtf8().constData());
            return;
        }
    }
    Picture::forgetKeptPixels();
    state.counters["press_ms"] = paintbench::median(presses);
    state.counters["ui_cpu_ms"] = paintbench::median(cpu);
    state.counters["shown_ms"] = paintbench::median(shown);
}
BENCHMARK(PictureUrlTestOfALargeJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
