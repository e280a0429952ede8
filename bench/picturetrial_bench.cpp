#include "canvas.h"
#include "graphics.h"
#include "jsonapi.h"
#include "outcomename.h"
#include "paintframes.h"
#include "photograph.h"
#include "picturedecoder.h"
#include "picturememory.h"
#include "quorvelpaint.h"
#include "testpictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A cursor file: an icon file whose type says cursor (2), its planes and bits a pixel standing
// for the hot spot, here its top left corner.
QByteArray cursorOf(const QImage& picture)
{
    QByteArray cursor = encodedImage(picture, "ICO");
    if (cursor.size() < 22)
        return {};
    cursor[2] = char(2);
    for (int at = 10; at < 14; ++at)
        cursor[at] = char(0);
    return cursor;
}

// An icon that holds a PNG, written by us: Qt writes the pictures of an icon as bitmaps.
QByteArray iconHoldingPng(const QImage& picture)
{
    return iconHolding(encodedImage(picture, "PNG"), picture.size());
}

struct TrialPicture {
    std::string name;
    QByteArray file;
    QSize size;
    Scene scene;
    // A photograph of 12 megapixels or more: every zoom only in the rounds given for its size.
    int megapixels = 0;
};

struct HostilePicture {
    std::string name;
    QByteArray file;
};

// Every kind of file the picture dialog accepts, at a size such files have, and photographs of 12,
// 24 and 48 megapixels, baseline and progressive (Qt writes both with 4:2:0 sampling).
const std::vector<TrialPicture>& honestPictures()
{
    static const std::vector<TrialPicture> made = [] {
        std::vector<TrialPicture> pictures;
        const auto add = [&](std::string name, const QSize& size, int seed,
                             const std::function<QByteArray(const QImage&)>& write) {
            const Scene scene { seed };
            const QImage picture = photograph(size.width(), size.height(), scene);
            pictures.push_back({ std::move(name), write(picture), size, scene, 0 });
        };
        add("PNG 1600 x 1200", { 1600, 1200 }, 1, [](const QImage& p) { return encodedImage(p, "PNG"); });
        add("GIF 800 x 600", { 800, 600 }, 2, [](const QImage& p) { return gifOf(p); });
        add("BMP 1024 x 768", { 1024, 768 }, 3, [](const QImage& p) { return encodedImage(p, "BMP"); });
        add("ICO holding a PNG, 256 x 256", { 256, 256 }, 4, iconHoldingPng);
        add("ICO holding a bitmap, 48 x 48", { 48, 48 }, 5,
            [](const QImage& p) { return encodedImage(p, "ICO"); });
        add("CUR 32 x 32", { 32, 32 }, 6, cursorOf);
        add("JPEG 1920 x 1080", { 1920, 1080 }, 7, [](const QImage& p) { return jpegWritten(p, false, 85); });
        const struct {
            QSize size;
            int megapixels;
        } photographs[] = { { { 4000, 3000 }, 12 }, { { 6000, 4000 }, 24 }, { { 8000, 6000 }, 48 } };
        int seed = 10;
        for (const auto& p : photographs) {
            const Scene scene { seed++ };
            const QImage picture = photograph(p.size.width(), p.size.height(), scene);
            for (const bool progressive : { false, true }) {
                const std::string name = std::string(progressive ? "progressive" : "baseline") + " JPEG "
                    + std::to_string(p.size.width()) + " x " + std::to_string(p.size.height());
                pictures.push_back(
                    { name, jpegWritten(picture, progressive, 85), p.size, scene, p.megapixels });
            }
        }
        return pictures;
    }();
    return made;
}

// The hostile files of the decoder's tests, and those that pass the program's own bounds (not the
// tighter ones a test sets): each must end as no picture, whatever size it is shown at. (A PNG of
// compressed texts is no longer among them: its texts are left unread and its picture shows.)
const std::vector<HostilePicture>& hostilePictures()
{
    static const std::vector<HostilePicture> made = {
        { "GIF of a 1 x 1 frame on a 4000 x 4000 screen", gifOnScreen(QSize(1, 1), QSize(4000, 4000)) },
        { "GIF of a 1 x 1 frame on a 12000 x 12000 screen", gifOnScreen(QSize(1, 1), QSize(12000, 12000)) },
        { "GIF of 57 bytes claiming 63233 x 48", claimingGif() },
        { "progressive JPEG 4000 x 4000 of 20,000 scans", progressiveJpeg(4000, 4000, 20000) },
        { "progressive JPEG 512 x 512 of 100,000 scans", progressiveJpeg(512, 512, 100000) },
        { "PNG whose pixels are damaged", damagedPng() },
        { "PNG cut after its header", cutPng() },
        { "progressive JPEG claiming 16000 x 16000, grey", claimingProgressiveJpeg(16000, 16000, 1) },
        { "progressive JPEG claiming 24000 x 24000, grey", claimingProgressiveJpeg(24000, 24000, 1) },
        { "progressive JPEG claiming 8000 x 8000 in three components",
            claimingProgressiveJpeg(8000, 8000, 3) },
        { "sequential JPEG claiming 8000 x 8000, one component a scan", claimingMultiScanJpeg(8000, 8000) },
        { "icon claiming 16 x 16 of a PNG claiming 12000 x 9000",
            iconHolding(smallPngClaiming(12000, 9000), QSize(16, 16)) },
    };
    return made;
}

// The zoom steps of the editor's slider (0 to 150, a page step of 10); at 0 a control has no size
// and shows nothing, so the trial starts at the first step above it.
std::vector<qint64> zoomSteps(bool every)
{
    if (!every)
        return { 150, 10 };
    std::vector<qint64> zooms;
    for (qint64 zoom = 150; zoom >= 10; zoom -= 10)
        zooms.push_back(zoom);
    return zooms;
}

// A small thumbnail (fitted in 120 x 120, or half an icon's size), the picture's own size, and half
// as large again.
std::array<QSize, 3> controlSizes(const QSize& own)
{
    QSize thumbnail = own.scaled(120, 120, Qt::KeepAspectRatio);
    if (thumbnail.width() >= own.width())
        thumbnail = own / 2;
    return { thumbnail, own, own * 3 / 2 };
}

struct Show {
    qint64 zoom;
    QSize control;
};

// Every size at every zoom, the largest drawn first down to the smallest, then the largest three
// again: a read refused large is followed by small ones, and large ones after them.
std::vector<Show> showsOf(const QSize& own, bool everyZoom)
{
    std::vector<Show> shows;
    for (const QSize& size : controlSizes(own)) {
        for (const qint64 zoom : zoomSteps(everyZoom))
            shows.push_back({ zoom, size });
    }
    const auto drawnArea = [](const Show& s) {
        return double(QuorvelPaint::scaled(s.control.width(), s.zoom))
            * double(QuorvelPaint::scaled(s.control.height(), s.zoom));
    };
    std::stable_sort(shows.begin(), shows.end(),
        [&](const Show& a, const Show& b) { return drawnArea(a) > drawnArea(b); });
    for (int i = 2; i >= 0; --i)
        shows.push_back(shows.at(size_t(i)));
    return shows;
}

enum class Seen { Shown, Blank, Caution, Wrong };

const char* nameOf(Seen seen)
{
    switch (seen) {
    case Seen::Shown:
        return "shown";
    case Seen::Blank:
        return "blank";
    case Seen::Caution:
        return "caution icon";
    case Seen::Wrong:
        return "other pixels";
    }
    return "?";
}

// The canvas the control is drawn on, as the editor's window shows the top left of a large one.
constexpr int kCanvasWidth = 400;
constexpr int kCanvasHeight = 300;
// How far a channel of a pixel drawn may lie from the scene's colour at its place: the grain
// (+-10), JPEG's loss, a GIF's table of 6 levels a channel (+-26) and the scaling's averaging,
// well short of the distance to another part of the picture or to anything else drawn there.
constexpr int kTolerance = 48;

// What the canvas shows of the picture in a control at (0, 0) of `drawn` device pixels: blank
// where nothing is drawn at any of five places, the picture when every one of them is the
// scene's colour there, or other pixels.
Seen seenOn(const QImage& canvas, const QSize& drawn, const Scene& scene)
{
    const int width = std::min(drawn.width(), kCanvasWidth);
    const int height = std::min(drawn.height(), kCanvasHeight);
    const double places[][2] = { { 0.5, 0.5 }, { 0.2, 0.3 }, { 0.8, 0.7 }, { 0.3, 0.8 }, { 0.7, 0.2 } };
    bool blank = true;
    bool matches = true;
    for (const auto& place : places) {
        const int x = std::min(int(place[0] * width), width - 1);
        const int y = std::min(int(place[1] * height), height - 1);
        const QRgb pixel = canvas.pixel(x, y);
        if (qAlpha(pixel) == 0) {
            matches = false;
            continue;
        }
        blank = false;
        const QRgb expected = scene.at((x + 0.5) / drawn.width(), (y + 0.5) / drawn.height());
        matches = matches && std::abs(qRed(pixel) - qRed(expected)) <= kTolerance
            && std::abs(qGreen(pixel) - qGreen(expected)) <= kTolerance
            && std::abs(qBlue(pixel) - qBlue(expected)) <= kTolerance;
    }
    if (blank)
        return Seen::Blank;
    return matches ? Seen::Shown : Seen::Wrong;
}

// The sizes each show's paints had read beside them, noted where they are read.
class ReadLog {
public:
    ReadLog()
    {
        PictureMemory::setGate([this](qint64, const QSize& size) {
            std::lock_guard guard(lock_);
            sizes_.push_back(size);
        });
    }
    ~ReadLog() { PictureMemory::setGate({}); }
    ReadLog(const ReadLog&) = delete;
    ReadLog& operator=(const ReadLog&) = delete;
    void clear()
    {
        std::lock_guard guard(lock_);
        sizes_.clear();
    }
    // "header, 8000 x 6000, ...": what was read, in order.
    std::string text()
    {
        std::lock_guard guard(lock_);
        std::string text;
        for (const QSize& size : sizes_) {
            if (!text.empty())
                text += ", ";
            text += size.isValid() ? std::to_string(size.width()) + " x " + std::to_string(size.height())
                                   : "header";
        }
        return text;
    }

private:
    std::mutex lock_;
    std::vector<QSize> sizes_;
};

void waitForPictureReads()
{
    while (PictureMemory::instance().pendingCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// One control holding a stored picture as its file, as a project opened from the server holds it.
struct Stage {
    explicit Stage(const QByteArray& file) : project(0, false, QuorvelPaint::Loading::None)
    {
        project.clock = paintbench::fixedClock();
        control = std::make_shared<QVControl>();
        control->type = QStringLiteral("picturefile");
        control->resize = false;
        control->image = Picture::fromFileUnread(file);
        project.liste.append(control);
    }

    // Paints at that zoom and size, as the editor does, until the reads the paints asked for have
    // ended and the repaint after them asks for none; the milliseconds it took.
    double show(const Show& s, bool* settled)
    {
        project.zoom = s.zoom;
        control->width = s.control.width();
        control->height = s.control.height();
        *settled = false;
        return paintbench::wallMilliseconds([&] {
            for (int paint = 0; paint < 16 && !*settled; ++paint) {
                canvas.fill(Qt::transparent);
                {
                    // The paint ends before the reads it asked for are waited for, as a paint
                    // event ends before the window takes the next event: what it drew is what
                    // the screen holds, and a copy read meanwhile waits for the next paint.
                    QPainter painter(&canvas);
                    Graphics g(painter);
                    g.setCautionIcon(Canvas::cautionIcon());
                    project.Paint(g);
                }
                *settled = PictureMemory::instance().pendingCount() == 0;
                if (!*settled)
                    waitForPictureReads();
            }
        });
    }

    QSize drawn(const Show& s) const
    {
        return { int(QuorvelPaint::scaled(s.control.width(), s.zoom)),
            int(QuorvelPaint::scaled(s.control.height(), s.zoom)) };
    }

    QuorvelPaint project;
    QVControlRef control;
    QImage canvas { kCanvasWidth, kCanvasHeight, QImage::Format_ARGB32_Premultiplied };
};

// Why a picture was not shown: what the decoder gives for its file at the size drawn (no larger
// than its own), read again here on this thread with the program's bounds.
void explain(const TrialPicture& p, int round, const Show& s, const QSize& drawn, Seen seen, bool settled,
    const std::string& reads)
{
    const QSize asked = drawn.boundedTo(p.size);
    const PictureDecoder decoder;
    const PictureDecoder::Header header = decoder.header(p.file);
    const PictureDecoder::Pixels pixels = decoder.read(p.file, asked);
    std::fprintf(stderr,
        "NOT SHOWN: %s (%lld KB) round %d zoom %lld control %d x %d drawn %d x %d: %s%s; header %s, "
        "decode whole %lld MiB; read at %d x %d: %s%s, smaller %d x %d, decode %lld MiB, "
        "largest within %d x %d; the show's reads: %s\n",
        p.name.c_str(), qlonglong(p.file.size() / 1024), round + 1, qlonglong(s.zoom), s.control.width(),
        s.control.height(), drawn.width(), drawn.height(), nameOf(seen),
        settled ? "" : " (reads still pending)", nameOf(header.outcome).c_str(), qlonglong(header.decodeBytes >> 20),
        asked.width(), asked.height(), nameOf(pixels.outcome).c_str(),
        pixels.overran ? " (passed its processor time)" : "", pixels.smaller.width(), pixels.smaller.height(),
        qlonglong(PictureDecoder::decodeBytesAt(header, asked) >> 20),
        PictureDecoder::largestSizeWithin(header, asked).width(),
        PictureDecoder::largestSizeWithin(header, asked).height(), reads.c_str());
}

// Every picture the picture dialog accepts and honest photographs up to 48 megapixels, each a
// stored picture held as its file in a control on a canvas, painted as the editor paints it at
// every zoom step of the editor and at three control sizes, largest to smallest and back to the
// largest; each show waits for the reads it asked for to end, then tells from the canvas whether
// the picture shows. One iteration is range(0) rounds of every picture; photographs of 12 and 24
// megapixels take every zoom in the first range(1) rounds, those of 48 in the first range(2),
// and the largest and smallest zooms (150 and 10) in the others, which keeps 20 rounds beside
// busy loops within minutes. The hostile files go through the same shows and must never show.
// "shows", "shown", "blank", "caution" and "other_pixels" count the honest pictures' shows;
// "hostile_refused" of "hostile_total" the hostile files' rounds that ended as no picture having
// drawn nothing. Run it beside busy loops on every core.
void HonestPicturesAtEveryZoomAndSize(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    const int everyZoomRounds = int(state.range(1));
    const int everyZoomRounds48 = int(state.range(2));
    const std::vector<TrialPicture>& honest = honestPictures();
    const std::vector<HostilePicture>& hostile = hostilePictures();
    std::vector<int> hostileShownRounds(hostile.size(), 0);
    ReadLog reads;
    for (auto _ : state) {
        long shows = 0, shown = 0, blank = 0, caution = 0, wrong = 0, unsettled = 0;
        long hostileRefused = 0, hostileTotal = 0, hostileShows = 0;
        double longestShownMs = 0;
        std::string longestOf;
        std::vector<double> shownMs;
        double trialMs = 0;
        for (int round = 0; round < rounds; ++round) {
            const double roundMs = paintbench::wallMilliseconds([&] {
                Graphics::forgetKept();
                Picture::forgetKeptPixels();
                for (const TrialPicture& p : honest) {
                    const bool everyZoom = round < (p.megapixels >= 48 ? everyZoomRounds48
                                                   : p.megapixels > 0  ? everyZoomRounds
                                                                       : rounds);
                    Stage stage(p.file);
                    for (const Show& s : showsOf(p.size, everyZoom)) {
                        bool settled = false;
                        reads.clear();
                        const double ms = stage.show(s, &settled);
                        const QSize drawn = stage.drawn(s);
                        const Seen seen = stage.control->image.isNull()
                            ? Seen::Caution
                            : seenOn(stage.canvas, drawn, p.scene);
                        ++shows;
                        unsettled += settled ? 0 : 1;
                        switch (seen) {
                        case Seen::Shown:
                            ++shown;
                            shownMs.push_back(ms);
                            if (ms > longestShownMs) {
                                longestShownMs = ms;
                                longestOf = p.name + " at zoom " + std::to_string(s.zoom) + ", control "
                                    + std::to_string(s.control.width()) + " x "
                                    + std::to_string(s.control.height());
                            }
                            break;
                        case Seen::Blank:
                            ++blank;
                            break;
                        case Seen::Caution:
                            ++caution;
                            break;
                        case Seen::Wrong:
                            ++wrong;
                            break;
                        }
                        if (seen != Seen::Shown)
                            explain(p, round, s, drawn, seen, settled, reads.text());
                    }
                }
                for (size_t i = 0; i < hostile.size(); ++i) {
                    const HostilePicture& h = hostile.at(i);
                    Stage stage(h.file);
                    bool everShown = false;
                    for (const Show& s : showsOf(QSize(400, 300), true)) {
                        bool settled = false;
                        stage.show(s, &settled);
                        ++hostileShows;
                        const QSize drawn = stage.drawn(s);
                        // Anything of the file drawn is a picture shown: only the caution icon
                        // or nothing may stand there.
                        bool drawnAny = false;
                        if (!stage.control->image.isNull()) {
                            for (int y = 0; y < std::min(drawn.height(), kCanvasHeight) && !drawnAny; ++y) {
                                for (int x = 0; x < std::min(drawn.width(), kCanvasWidth) && !drawnAny; ++x)
                                    drawnAny = qAlpha(stage.canvas.pixel(x, y)) != 0;
                            }
                        }
                        everShown = everShown || drawnAny;
                    }
                    const bool refused = !everShown && stage.control->image.isNull();
                    ++hostileTotal;
                    hostileRefused += refused ? 1 : 0;
                    if (!refused) {
                        ++hostileShownRounds[i];
                        std::fprintf(stderr, "HOSTILE NOT REFUSED: %s (%lld bytes) round %d: %s\n",
                            h.name.c_str(), qlonglong(h.file.size()), round + 1,
                            everShown ? "pixels drawn" : "never drawn, but not the caution icon at the end");
                    }
                }
            });
            trialMs += roundMs;
            std::fprintf(stderr,
                "round %d of %d: %.1f s, shows %ld shown %ld blank %ld caution %ld other %ld\n", round + 1,
                rounds, roundMs / 1000, shows, shown, blank, caution, wrong);
        }
        state.SetIterationTime(trialMs / 1000.0);
        state.counters["shows"] = double(shows);
        state.counters["shown"] = double(shown);
        state.counters["blank"] = double(blank);
        state.counters["caution"] = double(caution);
        state.counters["other_pixels"] = double(wrong);
        state.counters["unsettled"] = double(unsettled);
        state.counters["hostile_refused"] = double(hostileRefused);
        state.counters["hostile_total"] = double(hostileTotal);
        state.counters["hostile_shows"] = double(hostileShows);
        state.counters["longest_shown_ms"] = longestShownMs;
        state.counters["median_shown_ms"] = paintbench::median(shownMs);
        std::fprintf(stderr, "longest time to shown: %.0f ms, %s\n", longestShownMs, longestOf.c_str());
        for (size_t i = 0; i < hostile.size(); ++i) {
            std::fprintf(stderr, "hostile: %s: refused in %d of %d rounds\n", hostile.at(i).name.c_str(),
                rounds - hostileShownRounds[i], rounds);
        }
    }
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(HonestPicturesAtEveryZoomAndSize)
    ->Args({ 20, 20, 20 })
    ->Args({ 20, 1, 1 })
    ->Args({ 1, 0, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Pictures held as their files, of which nothing is read yet, as a project opened holds them.
QList<Picture> unread(const std::vector<QByteArray>& files)
{
    QList<Picture> pictures;
    for (const QByteArray& file : files)
        pictures.append(Picture::fromFileUnread(file));
    return pictures;
}

// Has the headers of the pictures read beside, then each read at `size` (an invalid size: its
// own), and handles events until every one of those shown (the first `shown`, all when -1) is read
// at that size, or is no picture; the milliseconds that took. The others (hostile ones asked
// first) go on being read meanwhile, and are waited for after.
double readBeside(const QList<Picture>& pictures, const QList<QSize>& sizes, qsizetype shown = -1)
{
    PictureMemory& memory = PictureMemory::instance();
    const qsizetype count = shown < 0 ? pictures.size() : shown;
    QList<bool> asked(pictures.size(), false);
    const auto settled = [&](qsizetype i) {
        const Picture& p = pictures.at(i);
        return p.isNull()
            || (asked.at(i)
                && memory.holds(PictureMemory::readKey(p.cacheKey(), sizes.at(i).isValid() ? sizes.at(i) : p.size())))
            || (asked.at(i) && memory.pendingCount() == 0);
    };
    const double ms = paintbench::wallMilliseconds([&] {
        for (qsizetype i = 0; i < pictures.size(); ++i)
            memory.known(pictures.at(i));
        while (true) {
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                if (!asked.at(i) && pictures.at(i).known()) {
                    const QSize size = sizes.at(i).isValid() ? sizes.at(i) : pictures.at(i).size();
                    asked[i] = true;
                    memory.ask(pictures.at(i), size);
                }
            }
            bool all = true;
            for (qsizetype i = 0; i < count && all; ++i)
                all = settled(i);
            if (all)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    });
    waitForPictureReads();
    return ms;
}

// What the process holds resident now, and at most since the peak was last reset, in MB.
double residentMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Four honest photographs of 6000 x 4000, progressive as cameras write them more and more, drawn
// at their own size side by side: each read counts its pixels and coefficients (about 170 MB).
void FourHonestPhotographsSideBySide(benchmark::State& state)
{
    static const std::vector<QByteArray> files = [] {
        std::vector<QByteArray> made;
        for (int i = 0; i < 4; ++i)
            made.push_back(jpegWritten(photograph(6000, 4000, Scene { 30 + i }), true, 90));
        return made;
    }();
    std::vector<double> times;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        const QList<Picture> pictures = unread(files);
        const double ms = readBeside(pictures, QList<QSize>(pictures.size()));
        int shown = 0;
        for (const Picture& p : pictures)
            shown += p.isNull() ? 0 : 1;
        state.counters["shown"] = shown;
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["median_ms"] = paintbench::median(times);
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(FourHonestPhotographsSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Four honest 1600 x 1200 JPEGs drawn at 400 x 300 after a hostile one (a file of a few hundred
// bytes whose frame claims 12,800 x 12,800 progressive grey pixels, 327 MB of coefficients a
// reader keeps and passes over), or alone (argument 0): the time until the honest ones show.
void HonestJpegsAfterAHostileOne(benchmark::State& state)
{
    const bool hostile = state.range(0) != 0;
    static const std::vector<QByteArray> honest = [] {
        std::vector<QByteArray> made;
        for (int i = 0; i < 4; ++i)
            made.push_back(jpegWritten(photograph(1600, 1200, Scene { 50 + i }), false, 90));
        return made;
    }();
    static const QByteArray claiming = claimingProgressiveJpeg(12800, 12800);
    std::vector<double> times;
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        std::vector<QByteArray> files = honest;
        QList<QSize> sizes(4, QSize(400, 300));
        if (hostile) {
            files.push_back(claiming);
            sizes.append(QSize(400, 400));
        }
        // The hostile one is asked first: its picture is at the end of the list only so that the
        // honest ones are the first counted.
        QList<Picture> pictures = unread(files);
        if (hostile) {
            PictureMemory::instance().known(pictures.last());
            QCoreApplication::processEvents();
        }
        const double ms = readBeside(pictures, sizes, 4);
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["median_ms"] = paintbench::median(times);
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(HonestJpegsAfterAHostileOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Seven stored PNGs of 16 x 16 whose fourteen compressed texts, each inflating to 7.9 MB, come
// before their pixels: the process's peak over where it started while their headers and pixels
// are read beside the paints, and what stays resident once the reads end.
void SevenTextPngsPeakMemory(benchmark::State& state)
{
    static const QByteArray texts = pngWithTextChunks(14);
    for (auto _ : state) {
        Graphics::forgetKept();
        Picture::forgetKeptPixels();
        const double start = residentMb("VmRSS:");
        resetPeak();
        const QList<Picture> pictures = unread(std::vector<QByteArray>(7, texts));
        const double ms = readBeside(pictures, QList<QSize>(pictures.size(), QSize(320, 240)));
        state.SetIterationTime(ms / 1000.0);
        state.counters["start_mb"] = start;
        state.counters["peak_over_start_mb"] = residentMb("VmHWM:") - start;
        state.counters["after_over_start_mb"] = residentMb("VmRSS:") - start;
        int unreadable = 0;
        for (const Picture& p : pictures)
            unreadable += p.isNull() ? 1 : 0;
        state.counters["no_picture"] = unreadable;
    }
    Graphics::forgetKept();
    Picture::forgetKeptPixels();
}
BENCHMARK(SevenTextPngsPeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
