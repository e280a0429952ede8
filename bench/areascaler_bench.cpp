#include "areaaverage.h"
#include "areascaler.h"
#include "processmemory.h"

#include <QImage>
#include <QRgba64>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Pictures brought to a smaller size by exact area averaging (AreaScaler) beside QImage's smooth
// scaling, in the same run: on the calling thread (where Qt spreads a large one over its pool's
// threads; the CPU column is then the whole process's time), on one thread of the pool (as the
// decoder ran it), and a band of rows at a time (as the decoder did where a copy of the whole in
// 32 or 64 bits passed its memory bound). Each reports its largest error against the exact area
// average, in levels of 255 of a premultiplied channel, and the memory it took at most.

namespace {

// A cheap noise, so that building pictures of a hundred megapixels takes a moment.
struct Noise {
    quint64 state;
    quint32 next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 32);
    }
};

// Noise in every channel at 16 bits, over gradients, with alpha about 146 of 255 on average where
// `alpha`, a tenth of the pixels fully transparent with magenta hidden in them.
QImage noisyPicture(const QSize& size, bool alpha, quint64 seed)
{
    QImage picture(size, QImage::Format_RGBA64);
    Noise noise { seed };
    for (int y = 0; y < size.height(); ++y) {
        QRgba64* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 a = noise.next();
            const quint32 b = noise.next();
            const bool hidden = alpha && (x / 3 + y / 2) % 10 == 0;
            const quint16 level
                = alpha ? quint16(16000 + (a >> 16) % 34000 + y * 10000 / size.height()) : 65535;
            line[x] = hidden
                ? QRgba64::fromRgba64(65535, 0, 65535, 0)
                : QRgba64::fromRgba64(quint16(a), quint16(b), quint16(x * 65535 / size.width()), level);
        }
    }
    return picture;
}

// 256 colours, one of them transparent, in runs of indices.
QImage palettePicture(const QSize& size, bool alpha, quint64 seed)
{
    Noise noise { seed };
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i) {
        const int level = !alpha ? 255 : i == 0 ? 0 : i % 3 ? 255 : int(noise.next() % 256);
        colours.append(
            qRgba(int(noise.next() % 256), int(noise.next() % 256), int(noise.next() % 256), level));
    }
    QImage picture(size, QImage::Format_Indexed8);
    picture.setColorTable(colours);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = uchar(x % 5 == 0 ? noise.next() : quint32(x + 3 * y) / 7);
    }
    return picture;
}

// A scanned page of one bit a pixel: noise, and lines one pixel thick.
QImage pagePicture(const QSize& size, QImage::Format format, quint64 seed)
{
    Noise noise { seed };
    QImage page(size, format);
    page.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = page.scanLine(y);
        for (qsizetype i = 0; i < page.bytesPerLine(); ++i)
            line[i] = y % 13 == 0 ? 0xff : uchar(noise.next() & noise.next());
    }
    return page;
}

// One-pixel lines across and down, some on the rows where bands of rows meet.
QImage finelines(const QSize& size)
{
    QImage lines(size, QImage::Format_RGB32);
    lines.fill(Qt::white);
    for (int i = 0; i < size.height(); ++i)
        for (int x = 0; x < size.width(); ++x)
            if (i % 9 == 4 || i % 64 == 0 || i % 64 == 63)
                lines.setPixel(x, i, qRgb(0, 0, 160));
    for (int x = 7; x < size.width(); x += 23)
        for (int y = 0; y < size.height(); ++y)
            lines.setPixel(x, y, qRgb(200, 0, 0));
    return lines;
}

// Opaque grey beside fully transparent magenta, pixel by pixel.
QImage checkers(const QSize& size)
{
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgba(255, 0, 255, 0) : qRgba(120, 120, 120, 255));
    return picture;
}

// QImage's smooth scaling a band of result rows at a time, each from the source rows under it
// (their first and last rows taken whole), as the decoder did where a copy of the whole passed
// its bound.
QImage qtByBands(const QImage& source, const QSize& size, int bandRows = 8)
{
    const double rowsPerRow = double(source.height()) / size.height();
    QImage scaled(
        size, source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int top = 0; top < size.height(); top += bandRows) {
        const int bottom = std::min(size.height(), top + bandRows);
        const int from = std::min(source.height() - 1, int(std::floor(top * rowsPerRow)));
        const int to = std::clamp(int(std::ceil(bottom * rowsPerRow)), from + 1, source.height());
        const QImage band
            = source.copy(0, from, source.width(), to - from)
                  .scaled(size.width(), bottom - top, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(scaled.format());
        for (int y = top; y < bottom; ++y)
            std::copy_n(band.constScanLine(y - top), scaled.bytesPerLine(), scaled.scanLine(y));
    }
    return scaled;
}

enum class Way { Area, Qt, QtOneThread, QtByBands };

QImage scaledBy(Way way, const QImage& source, const QSize& size)
{
    switch (way) {
    case Way::Area:
        return AreaScaler::scaled(source, size);
    case Way::Qt:
        return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    case Way::QtOneThread: {
        // Qt scales on the calling thread alone where that is one of its pool's threads.
        QImage scaled;
        QThreadPool::globalInstance()->start(
            [&] { scaled = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
        QThreadPool::globalInstance()->waitForDone();
        return scaled;
    }
    case Way::QtByBands:
        return qtByBands(source, size);
    }
    return {};
}

// The pictures of the speed table, made once on first use.
struct SpeedCase {
    const char* name;
    std::function<QImage()> make;
    QSize to;
};

const SpeedCase kSpeedCases[] = {
    { "RGB32 6000x4000 to 1500x1000",
        [] {
            return noisyPicture({ 6000, 4000 }, false, 1).convertToFormat(QImage::Format_RGB32);
        },
        { 1500, 1000 } },
    { "RGB32 6000x4000 to 600x400",
        [] {
            return noisyPicture({ 6000, 4000 }, false, 1).convertToFormat(QImage::Format_RGB32);
        },
        { 600, 400 } },
    { "RGB32 6000x4000 to 60x40",
        [] {
            return noisyPicture({ 6000, 4000 }, false, 1).convertToFormat(QImage::Format_RGB32);
        },
        { 60, 40 } },
    { "RGB32 6000x4000 to 1111x741",
        [] {
            return noisyPicture({ 6000, 4000 }, false, 1).convertToFormat(QImage::Format_RGB32);
        },
        { 1111, 741 } },
    { "ARGB32 4000x3000 to 400x300",
        [] {
            return noisyPicture({ 4000, 3000 }, true, 2).convertToFormat(QImage::Format_ARGB32);
        },
        { 400, 300 } },
    { "RGBA64 5000x5000 to 30x30",
        [] {
            return noisyPicture({ 5000, 5000 }, true, 3);
        },
        { 30, 30 } },
    { "RGBA64 5000x5000 to 1000x1000",
        [] {
            return noisyPicture({ 5000, 5000 }, true, 3);
        },
        { 1000, 1000 } },
    { "Grayscale16 5000x5000 to 1000x1000",
        [] {
            return noisyPicture({ 5000, 5000 }, false, 4).convertToFormat(QImage::Format_Grayscale16);
        },
        { 1000, 1000 } },
    { "Mono 10000x14000 to 1000x1400",
        [] {
            return pagePicture({ 10000, 14000 }, QImage::Format_Mono, 5);
        },
        { 1000, 1400 } },
    { "Indexed8 4000x4000 to 500x500",
        [] {
            return palettePicture({ 4000, 4000 }, true, 6);
        },
        { 500, 500 } },
};

// Made once and kept (430 MB all told), as the three ways run the cases one after the other.
const QImage& pictureOf(int which)
{
    static std::map<int, QImage> pictures;
    auto found = pictures.find(which);
    if (found == pictures.end())
        found = pictures.emplace(which, kSpeedCases[which].make()).first;
    return found->second;
}

const std::vector<Exact>& referenceOf(int which)
{
    static std::map<int, std::vector<Exact>> references;
    auto found = references.find(which);
    if (found == references.end())
        found = references.emplace(which, areaAverage(pictureOf(which), kSpeedCases[which].to)).first;
    return found->second;
}

void ScaleSmaller(benchmark::State& state, Way way)
{
    const int which = int(state.range(0));
    const QImage& source = pictureOf(which);
    const std::vector<Exact>& reference = referenceOf(which);
    const QSize to = kSpeedCases[which].to;
    state.SetLabel(kSpeedCases[which].name);
    QImage scaled;
    qint64 peakKilobytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        resetPeakMemory();
        state.ResumeTiming();
        scaled = scaledBy(way, source, to);
        benchmark::DoNotOptimize(scaled.constBits());
        state.PauseTiming();
        peakKilobytes = std::max(peakKilobytes, statusKilobytes("VmHWM:") - heldKilobytes);
        scaled = QImage();
        state.ResumeTiming();
    }
    state.counters["error"] = largestError(scaledBy(way, source, to).convertToFormat(QImage::Format_ARGB32_Premultiplied), reference);
    // The most the process's resident memory rose (nothing where memory freed before was reused),
    // and what the area scaler counts it allocates at most.
    state.counters["peakMB"] = double(peakKilobytes) / 1024;
    if (way == Way::Area)
        state.counters["boundMB"]
            = double(AreaScaler::bytesFor(source.format(), source.size(), to)) / (1 << 20);
    state.counters["Mpixels/s"] = benchmark::Counter(
        double(source.width()) * source.height() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The accuracy table: every kind the decoder gives at reductions from a half to 1/166, and the
// pictures that showed the faults, each way. Counters only; the time is the scaling's alone.
struct Kind {
    const char* name;
    std::function<QImage()> make;
};

const Kind kKinds[] = {
    { "8-bit RGB",
        [] {
            return noisyPicture({ 664, 500 }, false, 7).convertToFormat(QImage::Format_RGB32);
        } },
    { "8-bit RGBA",
        [] {
            return noisyPicture({ 664, 500 }, true, 7).convertToFormat(QImage::Format_ARGB32);
        } },
    { "16-bit RGB",
        [] {
            return noisyPicture({ 664, 500 }, false, 7).convertToFormat(QImage::Format_RGBX64);
        } },
    { "16-bit RGBA",
        [] {
            return noisyPicture({ 664, 500 }, true, 7);
        } },
    { "8-bit grey",
        [] {
            return noisyPicture({ 664, 500 }, false, 7).convertToFormat(QImage::Format_Grayscale8);
        } },
    { "16-bit grey",
        [] {
            return noisyPicture({ 664, 500 }, false, 7).convertToFormat(QImage::Format_Grayscale16);
        } },
    { "palette opaque",
        [] {
            return palettePicture({ 664, 500 }, false, 8);
        } },
    { "palette with alpha",
        [] {
            return palettePicture({ 664, 500 }, true, 8);
        } },
    { "1-bit",
        [] {
            return pagePicture({ 664, 500 }, QImage::Format_Mono, 9);
        } },
    { "fine lines",
        [] {
            return finelines({ 664, 500 });
        } },
    { "checkers hiding magenta",
        [] {
            return checkers({ 664, 500 });
        } },
    { "checkers hiding magenta, 16-bit",
        [] {
            return checkers({ 664, 500 }).convertToFormat(QImage::Format_RGBA64);
        } },
};

const std::pair<const char*, double> kReductions[] = {
    { "1/2", 1 / 2.0 },
    { "1/3", 1 / 3.0 },
    { "0.37", 0.37 },
    { "1/7.9", 1 / 7.9 },
    { "1/100", 1 / 100.0 },
    { "1/166", 1 / 166.0 },
};

void ScaleAccurately(benchmark::State& state)
{
    const Kind& kind = kKinds[state.range(0)];
    const auto& [reductionName, factor] = kReductions[state.range(1)];
    const QImage source = kind.make();
    const QSize to(std::max(1, int(std::lround(source.width() * factor))),
        std::max(1, int(std::lround(source.height() * factor))));
    state.SetLabel(std::string(kind.name) + " at " + reductionName);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreaScaler::scaled(source, to).constBits());
    const std::vector<Exact> reference = areaAverage(source, to);
    state.counters["area"] = largestError(AreaScaler::scaled(source, to), reference);
    state.counters["qt"] = largestError(scaledBy(Way::Qt, source, to).convertToFormat(QImage::Format_ARGB32_Premultiplied), reference);
    state.counters["qtByBands"] = largestError(scaledBy(Way::QtByBands, source, to).convertToFormat(QImage::Format_ARGB32_Premultiplied), reference);
}

constexpr int kSpeedCaseCount = int(std::size(kSpeedCases));

} // namespace

BENCHMARK_CAPTURE(ScaleSmaller, area, Way::Area)
    ->DenseRange(0, kSpeedCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(ScaleSmaller, qtSmooth, Way::Qt)
    ->DenseRange(0, kSpeedCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(ScaleSmaller, qtSmoothOneThread, Way::QtOneThread)
    ->DenseRange(0, kSpeedCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(ScaleAccurately)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, int(std::size(kKinds)) - 1, 1),
        benchmark::CreateDenseRange(0, int(std::size(kReductions)) - 1, 1) })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
