#include "graphics.h"
#include "photograph.h"
#include "picture.h"
#include "picturememory.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

// A photograph asked while long reads fill every thread that reads beside the paints: the time
// from its ask to its read's end. The long reads are stored copies of an honest PNG of zeros over
// 30,000 x 30,000 (875 KB, seconds of a reading thread each at any size, as its bytes earn), as
// many as the threads that read beside the paints; the baseline is the same photograph asked with
// no other read under way, in the same run.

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

// Arguments: the long reads under way when the photograph is asked (0: the baseline).
void PhotographAskedAfterLongReads(benchmark::State& state)
{
    static const QByteArray zeros = pngOfZeros(30000);
    // Read whole in about 0.2 s on a quiet machine.
    static const QByteArray photographFile = jpegWritten(photograph(4800, 3200, Scene { 77 }), false, 90);
    const int longReads = int(state.range(0));
    const QSize shown(400, 400);
    std::vector<double> times;
    double longMs = 0;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        std::atomic<int> started { 0 };
        PictureMemory::setGate([&started](qint64, const QSize&) { ++started; });
        QList<Picture> stored;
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
    state.counters["zeros_KB"] = double(zeros.size()) / 1024.0;
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}

} // namespace

BENCHMARK(PhotographAskedAfterLongReads)
    ->Arg(0)
    ->Arg(std::max(1, QThread::idealThreadCount() - 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
