#include "picturedecoder.h"
#include "processortime.h"
#include "testpictures.h"

#include <QBuffer>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <time.h>

#include <iterator>

namespace {

// The files a server could send to hold a reader, and honest large ones beside them, each asked
// for at a size (an invalid one: its own).
struct File {
    QByteArray bytes;
    QSize size;
};

const File& fileOf(int which)
{
    static const File files[] = {
        { gifOnScreen(QSize(1, 1), QSize(4000, 4000)), {} },
        { gifOnScreen(QSize(100, 100), QSize(5790, 5790)), QSize(100, 100) },
        { pngWithTextChunks(30), {} },
        { progressiveJpeg(512, 512, 100000), {} },
        { progressiveJpeg(4000, 4000, 20000), QSize(400, 400) },
        { bigCameraJpeg(0), {} },
        { bigCameraJpeg(0), QSize(625, 625) },
        { encodedImage(detailed(3000, 2000, 1), "PNG"), {} },
    };
    return files[which];
}

const char* const kFileNames[] = { "gif1x1on4000", "gif100on5790", "png30texts", "jpeg512x100000scans",
    "jpeg4000x20000scans_at400", "jpeg5000", "jpeg5000_at625", "png3000x2000" };

// The processor time of one reading of a file, header and pixels, on the thread that reads:
// QImageReader alone (as the program read pictures before), or the decoder within its bounds.
void ReadPictureFile(benchmark::State& state, bool bounded)
{
    const File& file = fileOf(int(state.range(0)));
    state.SetLabel(kFileNames[state.range(0)]);
    bool read = false;
    for (auto _ : state) {
        const double before = threadProcessorMs();
        if (bounded) {
            const PictureDecoder decoder;
            const PictureDecoder::Header header = decoder.header(file.bytes);
            read = header.outcome == PictureDecoder::Outcome::Read
                && decoder.read(file.bytes, file.size).outcome == PictureDecoder::Outcome::Read;
        } else {
            QBuffer buffer;
            buffer.setData(file.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            if (file.size.isValid())
                reader.setScaledSize(file.size);
            read = !reader.read().isNull();
        }
        state.SetIterationTime((threadProcessorMs() - before) / 1000.0);
    }
    state.counters["bytes"] = double(file.bytes.size());
    state.counters["read"] = read ? 1 : 0;
}

constexpr int kHostileFiles = 5;

} // namespace

// Hostile files take up to minutes unbounded: one reading each. Honest files a few.
BENCHMARK_CAPTURE(ReadPictureFile, unbounded, false)
    ->DenseRange(0, kHostileFiles - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ReadPictureFile, bounded, true)
    ->DenseRange(0, kHostileFiles - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ReadPictureFile, honestUnbounded, false)
    ->DenseRange(kHostileFiles, int(std::size(kFileNames)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(ReadPictureFile, honestBounded, true)
    ->DenseRange(kHostileFiles, int(std::size(kFileNames)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
