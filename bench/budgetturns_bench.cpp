#include "graphics.h"
#include "memorybudgets.h"
#include "paintframes.h"
#include "photograph.h"
#include "picture.h"
#include "picturememory.h"
#include "processmemory.h"
#include "readingbudget.h"
#include "testpictures.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

// The reading budget's turns and what the reads hold, seen from the reads beside the paints.

namespace {

// An honest picture that compresses well, of one of three kinds: a screenshot (a window of flat
// panels, rows of text-like bars), a diagram (boxes and lines on white), a logo (a few shapes of
// flat colour on a flat ground).
QImage compressible(int kind, const QSize& size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width(), h = size.height();
    switch (kind % 3) {
    case 0:
        image.fill(QColor(236, 236, 240));
        painter.fillRect(0, 0, w, h / 20, QColor(40, 60, 90 + seed % 60));
        painter.fillRect(0, h / 20, w / 5, h, QColor(250, 250, 252));
        for (int y = h / 10; y < h - 40; y += 36) {
            for (int x = w / 4; x < w - 60; x += 140 + (x * 7 + y + seed) % 90)
                painter.fillRect(x, y, 90 + (x + y) % 40, 12, QColor(60, 60, 70));
        }
        break;
    case 1:
        image.fill(Qt::white);
        painter.setPen(QPen(QColor(30, 30, 30), 3));
        for (int i = 0; i < 40; ++i) {
            const int x = (i * 997 + seed * 31) % (w - 300), y = (i * 619 + seed * 17) % (h - 200);
            painter.drawRect(x, y, 280, 160);
            painter.drawLine(x + 140, y + 160, (x * 3 + 500) % w, (y * 5 + 300) % h);
        }
        break;
    default:
        image.fill(QColor(250, 245, 230));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 40 + seed % 100, 40));
        painter.drawEllipse(QPoint(w / 2, h / 2), w / 4, h / 4);
        painter.setBrush(QColor(30, 90, 180));
        painter.drawRect(w / 3, h / 3, w / 3, h / 8);
        break;
    }
    return image;
}

QList<Picture> unread(const std::vector<QByteArray>& files)
{
    QList<Picture> pictures;
    for (const QByteArray& file : files)
        pictures.append(Picture::fromFileUnread(file));
    return pictures;
}

void waitForReads()
{
    while (PictureMemory::instance().pendingCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

bool readAt(const Picture& p)
{
    return p.isNull() || PictureMemory::instance().holds(PictureMemory::readKey(p.cacheKey(), p.size()));
}

// Has the headers of the pictures read beside the paints, each then asked at its own size as its
// header arrives (and, given `then`, calls it as each is read), until every one is read: the
// milliseconds that took.
double readWhole(const QList<Picture>& pictures, const std::function<void(int)>& then = {})
{
    PictureMemory& memory = PictureMemory::instance();
    QList<bool> asked(pictures.size(), false), read(pictures.size(), false);
    return paintbench::wallMilliseconds([&] {
        for (const Picture& p : pictures)
            memory.known(p);
        for (;;) {
            bool all = true;
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                const Picture& p = pictures.at(i);
                if (!asked.at(i) && p.known()) {
                    asked[i] = true;
                    memory.ask(p, p.size());
                }
                if (asked.at(i) && !read.at(i) && readAt(p)) {
                    read[i] = true;
                    if (then)
                        then(int(i));
                }
                all = all && (read.at(i) || p.isNull());
            }
            if (all)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    });
}

// Each iteration: `files` held unread, then read whole beside the paints; its time, and the
// median time and the process's peak over what it held before ("peak_over_MB") as counters.
void readWholeTimed(benchmark::State& state, const std::vector<QByteArray>& files)
{
    std::vector<double> times, peaks;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        const QList<Picture> pictures = unread(files);
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        const double ms = readWhole(pictures);
        peaks.push_back(statusMegabytes("VmHWM:") - before);
        waitForReads();
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["median_ms"] = paintbench::median(times);
    state.counters["peak_over_MB"] = paintbench::median(peaks);
}

} // namespace

// Twenty honest pictures that compress well (screenshots, diagrams and logos as PNG, screenshots
// as JPEG; 1920 x 1080 to 6000 x 4000), read beside the paints at their own size, as a grid of
// them opened at zoom 100 asks: the time until all are read, and the process's peak over what it
// held before ("peak_over_MB"). Their decodes are far larger than their files.
void GridOfCompressiblePictures(benchmark::State& state)
{
    static const std::vector<QByteArray> files = [] {
        const QSize sizes[] = { { 1920, 1080 }, { 2560, 1440 }, { 3840, 2160 }, { 4000, 3000 }, { 6000, 4000 } };
        std::vector<QByteArray> made;
        for (int kind = 0; kind < 4; ++kind) {
            for (int s = 0; s < 5; ++s) {
                const QImage image = compressible(kind, sizes[s], kind * 5 + s);
                made.push_back(kind == 3 ? jpegWritten(image, false, 90) : encodedImage(image, "PNG"));
            }
        }
        return made;
    }();
    readWholeTimed(state, files);
    qint64 fileBytes = 0;
    for (const QByteArray& file : files)
        fileBytes += file.size();
    state.counters["files_KB"] = double(fileBytes) / 1024.0;
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(GridOfCompressiblePictures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A flat 6000 x 4000 picture (a screenshot of a large screen, a PNG of a few hundred kilobytes)
// asked after four photographs of 4000 x 3000 that a stream of more follows: each photograph read
// has the next asked, sixteen in all, as a canvas of webcams or a project being scrolled would.
// "flat_ms" is the time from its ask until it is read, "flat_alone_ms" the same with nothing
// beside it, "before_flat_ms" the time the four asked before it take alone; "stream_ms" the time
// until every picture is read, and "peak_over_MB" the process's peak over what it held before.
void StreamOfPhotographsBesideAFlatPicture(benchmark::State& state)
{
    static const QByteArray flat = encodedImage(compressible(0, { 6000, 4000 }, 7), "PNG");
    static const std::vector<QByteArray> photographs = [] {
        std::vector<QByteArray> made;
        for (int i = 0; i < 16; ++i)
            made.push_back(jpegWritten(photograph(4000, 3000, Scene { 50 + i }), false, 90));
        return made;
    }();
    std::vector<double> flats, alones, befores, streams, peaks;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        alones.push_back(readWhole(unread({ flat })));
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        befores.push_back(readWhole(unread({ photographs.begin(), photographs.begin() + 4 })));
        Graphics::forgetKept();
        Picture::forgetKeptPixels();

        // The first four, the flat one, then one more photograph each time one is read.
        QList<QByteArray> asked { photographs.begin(), photographs.begin() + 4 };
        asked.append(flat);
        QList<Picture> all = unread({ asked.begin(), asked.end() });
        PictureMemory& memory = PictureMemory::instance();
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        QElapsedTimer clock;
        clock.start();
        double flatMs = -1;
        size_t next = 4;
        int photographsRead = 0;
        for (const Picture& p : std::as_const(all))
            memory.known(p);
        QList<bool> askedAt(all.size(), false);
        for (;;) {
            bool done = true;
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (all.at(i).isNull())
                    continue;
                const Picture& p = all.at(i);
                if (!askedAt.at(i) && p.known()) {
                    askedAt[i] = true;
                    memory.ask(p, p.size());
                }
                if (!askedAt.at(i) || !readAt(p)) {
                    done = false;
                    continue;
                }
                // Read: the flat one's time from its ask (with the others, at the start); each
                // photograph read leaves the screen, its copies with it, and has the next of the
                // stream asked.
                if (i == 4) {
                    flatMs = double(clock.nsecsElapsed()) / 1e6;
                } else {
                    ++photographsRead;
                }
                all[i] = Picture();
            }
            while (next < photographs.size() && size_t(photographsRead) + 4 > next) {
                all.append(Picture::fromFileUnread(photographs.at(next++)));
                askedAt.append(false);
                memory.known(all.last());
                done = false;
            }
            if (done && next == photographs.size())
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        streams.push_back(double(clock.nsecsElapsed()) / 1e6);
        peaks.push_back(statusMegabytes("VmHWM:") - before);
        flats.push_back(flatMs);
        waitForReads();
        state.SetIterationTime(flatMs / 1000.0);
    }
    state.counters["flat_ms"] = paintbench::median(flats);
    state.counters["flat_alone_ms"] = paintbench::median(alones);
    state.counters["before_flat_ms"] = paintbench::median(befores);
    state.counters["stream_ms"] = paintbench::median(streams);
    state.counters["peak_over_MB"] = paintbench::median(peaks);
    state.counters["flat_KB"] = double(flat.size()) / 1024.0;
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(StreamOfPhotographsBesideAFlatPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Seven photographs of 6000 x 4000 read beside the paints at their own size, side by side as far
// as the reading budget holds them (96 MB of pixels each, 641 MiB together): the time until all
// are read, and the process's peak over what it held before ("peak_over_MB") beside the budget's
// limit ("budget_MB"), both in MiB.
void SevenPhotographsAtTheirOwnSize(benchmark::State& state)
{
    static const std::vector<QByteArray> files = [] {
        std::vector<QByteArray> made;
        for (int i = 0; i < 7; ++i)
            made.push_back(jpegWritten(photograph(6000, 4000, Scene { 80 + i }), false, 90));
        return made;
    }();
    readWholeTimed(state, files);
    state.counters["budget_MB"] = double(MemoryBudgets::readingBytes.get()) / (1024.0 * 1024.0);
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(SevenPhotographsAtTheirOwnSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

namespace {

// The milliseconds from now until `file` has been read whole through the reading budget on a
// thread of its own (as the canvas's reads are), counted from when it was asked.
double readOnAThread(const QByteArray& file, bool* gave)
{
    QElapsedTimer asked;
    asked.start();
    std::thread([&] { *gave = !ReadingBudget::readFile(file, 0).image.isNull(); }).join();
    return double(asked.nsecsElapsed()) / 1e6;
}

} // namespace

// An honest 6000 x 4000 photograph asked after seven small hostile JPEGs (arithmetic progressive
// files of a few kilobytes claiming 10,800 x 10,800, whose decodes their bytes do not earn), each
// on a thread of its own, as a project's pictures are read: the photograph's time from its ask to
// its pixels ("beside_ms") against the same read alone in the same run ("alone_ms"), and the time
// until the seven have settled ("hostile_ms"). The hostile reads wait for the room of unearned
// reads, one or two at a time; the photograph needs the budget's room, which they leave free.
void PhotographAfterSevenHostileReads(benchmark::State& state)
{
    static const QByteArray photo = jpegWritten(photograph(6000, 4000, Scene { 90 }), false, 90);
    static const QByteArray hostile = progressiveJpegOfEmptyScans(10800, 10800, 260, true);
    std::vector<double> alone, beside, hostileMs;
    bool gave = false;
    for (auto _ : state) {
        alone.push_back(readOnAThread(photo, &gave));
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> readers;
        std::atomic<int> settled = 0;
        for (int i = 0; i < 7; ++i) {
            readers.emplace_back([&settled] {
                (void)ReadingBudget::readFile(hostile, 1600);
                ++settled;
            });
        }
        // Asked once the hostile reads wait in the line (one or two of them reading), or once the
        // first has settled.
        while (ReadingBudget::waitingCount() < 5 && settled == 0 && wall.elapsed() < 2000)
            std::this_thread::yield();
        beside.push_back(readOnAThread(photo, &gave));
        for (std::thread& reader : readers)
            reader.join();
        hostileMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        state.SetIterationTime(beside.back() / 1000.0);
    }
    state.counters["alone_ms"] = paintbench::median(alone);
    state.counters["beside_ms"] = paintbench::median(beside);
    state.counters["hostile_ms"] = paintbench::median(hostileMs);
    state.counters["read"] = gave ? 1 : 0;
}
BENCHMARK(PhotographAfterSevenHostileReads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
