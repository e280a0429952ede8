#include "dialogfetch.h"
#include "installedtrust.h"
#include "jsonapi.h"
#include "paintframes.h"
#include "picture.h"
#include "projectload.h"
#include "projects.h"
#include "remoteapi.h"
#include "standinserver.h"
#include "testpictures.h"
#include "w_pictureurl.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <vector>

namespace {

double threadProcessorMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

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

// The picture-URL dialog opening on a control whose picture is a 5600 x 5600 PNG held as its file
// (its pixels take 120 MiB, within the decoding limit): "open_ms" is what the opening holds the UI
// thread (the dialog built, filled and its preview asked for), "shown_ms" the time until the
// preview shows the picture.
void PictureDialogOpeningOnALargePng(benchmark::State& state)
{
    static const QByteArray png
        = encodedImage(gradientPicture(QSize(5600, 5600), QColor(30, 90, 200), QColor(220, 180, 40),
                           QPointF(5600, 0), QRectF(1300, 1700, 3000, 2200), QColor(240, 240, 240)),
            "PNG", -1);
    std::vector<double> opens, shown;
    for (auto _ : state) {
        auto record = std::make_shared<QVControl>();
        record->type = QStringLiteral("pictureurl");
        record->width = 200;
        record->height = 150;
        record->image = Picture::fromFile(png, &JSONApi::ReadImageFile, JSONApi::ReadImageFile(png));
        // The pixels read just now are not at hand, as for a dialog opened later.
        Picture::forgetKeptPixels();
        QElapsedTimer clock;
        clock.start();
        W_PictureUrl dialog;
        dialog.setElement(record);
        dialog.Fill();
        const double open = double(clock.nsecsElapsed()) / 1e6;
        const auto* fetch = dialog.findChild<DialogFetch*>();
        while (fetch && fetch->busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);
        opens.push_back(open);
        state.SetIterationTime(open / 1000.0);
    }
    state.counters["open_ms"] = paintbench::median(opens);
    state.counters["shown_ms"] = paintbench::median(shown);
    state.counters["png_KB"] = double(png.size()) / 1024.0;
}
BENCHMARK(PictureDialogOpeningOnALargePng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
