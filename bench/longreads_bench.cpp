#include "graphics.h"
#include "photograph.h"
#include "picture.h"
#include "picturememory.h"
#include "readingthreads.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A photograph asked while long reads fill every thread that reads beside the paints: the time
// from its ask to its read's end. The long reads are stored copies of an honest PNG of zeros over
// 30,000 x 30,000 (875 KB, seconds of a reading thread each at any size, as its bytes earn), as
// many as the threads that read beside the paints; the baseline is the same photograph asked with
// no other read under way, in the same run.

// A stream of honest reads beside long ones: two 48-megapixel progressive photographs and one
// 8000 x 6000 read whole, then a 6000 x 4000 photograph read whole every 200 ms for 10 s, as a
// canvas of large pictures scrolled. Each round runs it twice, the reads of the busy machine's
// schedule in force and without them (contendedBelow 0: every read shares the machine as it
// gives), in turn, the one the argument names first (0: with the waits), so that a load that
// changes over the run weighs on both; the new reads' median and slowest (from ask to read) and
// when the long reads ended, from the first ask, for each.

namespace {

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const quint32 length = qToBigEndian(quint32(data.size()));
    png.append(reinterpret_cast<const char*>(&length), 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    const quint32 check = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    png.append(reinterpret_cast<const char*>(&check), 4);
}

// A grey PNG of `side` x `side` zeros, deflated as tightly as zlib does.
QByteArray pngOfZeros(int side)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bits a sample
    header[9] = 0; // grey
    appendChunk(png, "IHDR", header);
    z_stream stream {};
    deflateInit(&stream, 9);
    const std::vector<Bytef> row(size_t(side) + 1, 0); // filter 0, then the row
    std::vector<Bytef> out(1 << 20);
    QByteArray data;
    for (int y = 0; y <= side; ++y) {
        const bool last = y == side;
        stream.next_in = last ? nullptr : const_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", {});
    return png;
}

bool readAt(const Picture& p, const QSize& size)
{
    return PictureMemory::instance().holds(PictureMemory::readKey(p.cacheKey(), size));
}

// Asks for `p` at `size` and waits, handling events, until its read is kept: the milliseconds
// from the ask.
double askedUntilRead(const Picture& p, const QSize& size)
{
    QElapsedTimer clock;
    clock.start();
    PictureMemory::instance().ask(p, size);
    while (!readAt(p, size))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(clock.nsecsElapsed()) / 1e6;
}

void waitForReads()
{
    while (PictureMemory::instance().pendingCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Arguments: the long reads under way when the photograph is asked (0: the baseline; negative:
// as many, without the busy machine's waits, each read sharing the machine as it gives).
void PhotographAskedAfterLongReads(benchmark::State& state)
{
    std::optional<ScopedOverride<double>> sharing;
    if (state.range(0) < 0)
        sharing.emplace(ReadingThreads::contendedBelow, 0.0);
    static const QByteArray zeros = pngOfZeros(30000);
    // Read whole in about 0.2 s on a quiet machine.
    static const QByteArray photographFile = jpegWritten(photograph(4800, 3200, Scene { 77 }), false, 90);
    const int longReads = int(std::abs(state.range(0)));
    const QSize shown(400, 400);
    std::vector<double> times;
    double longMs = 0;
    // The longest time from the first long read's ask to the photograph's.
    double askedAfterMs = 0;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        std::atomic<int> started { 0 };
        PictureMemory::setGate([&started](qint64, const QSize&) { ++started; });
        QList<Picture> stored;
        QElapsedTimer askedClock;
        askedClock.start();
        for (int i = 0; i < longReads; ++i) {
            stored.append(Picture::fromFileUnread(zeros));
            stored.last().readHeader();
            PictureMemory::instance().ask(stored.last(), shown);
        }
        // Every long read under way.
        while (started.load() < longReads)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer longClock;
        longClock.start();
        const Picture asked = Picture::fromFileUnread(photographFile);
        asked.readHeader();
        askedAfterMs = std::max(askedAfterMs, double(askedClock.nsecsElapsed()) / 1e6);
        const double ms = askedUntilRead(asked, asked.size());
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
        waitForReads();
        longMs = std::max(longMs, double(longClock.nsecsElapsed()) / 1e6);
        PictureMemory::setGate({});
        for (const Picture& p : stored)
            benchmark::DoNotOptimize(readAt(p, shown));
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.at(times.size() / 2);
    state.counters["most_ms"] = times.back();
    state.counters["long_reads_end_ms"] = longMs;
    state.counters["asked_after_ms"] = askedAfterMs;
    state.counters["zeros_KB"] = double(zeros.size()) / 1024.0;
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}

struct StreamRun {
    std::vector<double> newMs;
    double longEndMs = 0;
    double settledMs = 0;
};

StreamRun streamBesideLongReads()
{
    static const QByteArray progressive48[2] = {
        jpegWritten(photograph(8000, 6000, Scene { 11 }), true, 90),
        jpegWritten(photograph(8000, 6000, Scene { 12 }), true, 90),
    };
    static const QByteArray whole48 = jpegWritten(photograph(8000, 6000, Scene { 13 }), false, 90);
    static const QByteArray streamed = jpegWritten(photograph(6000, 4000, Scene { 14 }), false, 90);
    constexpr int kStreamed = 50;
    constexpr double kEveryMs = 200;

    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    QElapsedTimer clock;
    // When each picture's read was told ended, by key.
    std::map<qint64, double> endedAt;
    const auto connection = QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead,
        [&](qint64 key) { endedAt.try_emplace(key, double(clock.nsecsElapsed()) / 1e6); });
    const auto ended = [&](const Picture& p) { return endedAt.contains(p.cacheKey()); };

    QList<Picture> longReads;
    for (const QByteArray* file : { &progressive48[0], &progressive48[1], &whole48 }) {
        longReads.append(Picture::fromFileUnread(*file));
        longReads.last().readHeader();
    }
    std::vector<std::optional<Picture>> stream(kStreamed);
    std::vector<double> askedAt(kStreamed, 0);
    for (auto& p : stream) {
        p = Picture::fromFileUnread(streamed);
        p->readHeader();
    }
    endedAt.clear();
    clock.start();
    for (const Picture& p : longReads)
        PictureMemory::instance().ask(p, p.size());
    StreamRun run;
    int asked = 0;
    int done = 0;
    int longDone = 0;
    while (done < kStreamed || longDone < int(longReads.size())) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        while (asked < kStreamed && now >= asked * kEveryMs) {
            askedAt[size_t(asked)] = now;
            PictureMemory::instance().ask(*stream[size_t(asked)], stream[size_t(asked)]->size());
            ++asked;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        for (int i = 0; i < asked; ++i) {
            // Each streamed picture let go of once read, as a canvas scrolled past it does.
            if (stream[size_t(i)] && ended(*stream[size_t(i)])) {
                run.newMs.push_back(endedAt[stream[size_t(i)]->cacheKey()] - askedAt[size_t(i)]);
                stream[size_t(i)].reset();
                ++done;
            }
        }
        longDone = int(std::count_if(longReads.begin(), longReads.end(), ended));
    }
    for (const Picture& p : longReads)
        run.longEndMs = std::max(run.longEndMs, endedAt[p.cacheKey()]);
    waitForReads();
    run.settledMs = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
    return run;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void HonestStreamBesideLongReads(benchmark::State& state)
{
    // Index 0: the schedule's waits in force; 1: without them.
    std::vector<double> newMs[2], longEndMs[2], settledMs[2];
    // The argument: which runs first in the first round (0: with the waits).
    int round = int(state.range(0));
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (round + turn) % 2;
            std::optional<ScopedOverride<double>> sharing;
            if (which == 1)
                sharing.emplace(ReadingThreads::contendedBelow, 0.0);
            const StreamRun run = streamBesideLongReads();
            std::fprintf(stderr, "%s: median %.0f ms, slowest %.0f ms, long reads end %.0f ms, settled %.0f ms\n",
                which == 0 ? "waits  " : "sharing", medianOf(run.newMs),
                *std::max_element(run.newMs.begin(), run.newMs.end()), run.longEndMs, run.settledMs);
            newMs[which].insert(newMs[which].end(), run.newMs.begin(), run.newMs.end());
            longEndMs[which].push_back(run.longEndMs);
            settledMs[which].push_back(run.settledMs);
        }
        ++round;
        state.SetIterationTime(settledMs[0].back() / 1000.0);
    }
    const char* names[2] = { "waits_", "sharing_" };
    for (int which = 0; which < 2; ++which) {
        const std::string name = names[which];
        state.counters[name + "median_ms"] = medianOf(newMs[which]);
        state.counters[name + "most_ms"] = *std::max_element(newMs[which].begin(), newMs[which].end());
        state.counters[name + "long_end_ms"] = medianOf(longEndMs[which]);
        state.counters[name + "settled_ms"] = medianOf(settledMs[which]);
    }
}

} // namespace

BENCHMARK(HonestStreamBesideLongReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK(PhotographAskedAfterLongReads)
    ->Arg(0)
    ->Arg(std::max(1, QThread::idealThreadCount() - 1))
    ->Arg(-std::max(1, QThread::idealThreadCount() - 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
