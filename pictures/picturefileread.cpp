#include "picturefileread.h"

#include "areascaler.h"
#include "picturedecoder.h"
#include "programend.h"
#include "readingbudget.h"
#include "readingthreads.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

struct PictureFileRead::State {
    QByteArray file;
    int maxSide = 0;
    QSize shown;
    PictureDecoder::Stop stop;
    // Touched on the application's thread only: emptied once told, or let go.
    Ended ended;
};

namespace {

// The reads under way, for the program's end to stop. Never destroyed: a read may end while the
// program ends.
struct Reads {
    std::mutex lock;
    // Each under its own number.
    std::vector<std::pair<quint64, PictureDecoder::Stop>> running;
    quint64 last = 0;
    std::atomic<int> underWay { 0 };
    // A read that runs long, or waits long for room in the reading budget, gives its place up
    // to the next.
    ReadingThreads threads;
};

Reads& reads();

// As the program's end begins: the reads under way are stopped.
void stopAll(Reads& all)
{
    std::lock_guard guard(all.lock);
    for (const auto& [number, stop] : all.running)
        stop.request();
}

// As the application object goes: the reads, stopped since the end began (or now, those started
// since), are waited for, and their threads joined.
void joinAll()
{
    ProgramEnd::begin();
    Reads& all = reads();
    stopAll(all);
    if (all.threads.waitForDone(ProgramEnd::remainingMs()))
        return;
    all.threads.waitForDone();
    ProgramEnd::noteLate("the pictures read for a window");
}

Reads& reads()
{
    static auto* made = [] {
        auto* made = new Reads;
        // Stopped as the program's end begins, with every other read beside the windows.
        ProgramEnd::whenBegun([made] { stopAll(*made); });
        if (QCoreApplication::instance())
            qAddPostRoutine(joinAll);
        return made;
    }();
    return *made;
}

// The longest side of `own`'s shape at which it covers `shown` (no side of it shorter, where its
// own is not), at most its own.
int coveringSide(const QSize& own, const QSize& shown)
{
    const double scale
        = std::min(1.0, std::max(double(shown.width()) / own.width(), double(shown.height()) / own.height()));
    return std::max(1, int(std::ceil(scale * std::max(own.width(), own.height()))));
}

} // namespace

QImage PictureFileRead::readForShown(const QByteArray& file, const QSize& shown, const PictureDecoder::Stop& stop)
{
    // Its size, from its own headers: parsed again by the read, which is little beside its decode.
    // Their walk looks at the stop in force on this thread: the read's.
    PictureDecoder::Header examined;
    {
        const PictureDecoder::StopInForce stopping(stop);
        examined = PictureDecoder::examine(file);
    }
    if (examined.outcome != PictureDecoder::Outcome::Read || examined.size.isEmpty())
        return {};
    PictureDecoder::Pixels pixels = ReadingBudget::readFileOrSmaller(file, coveringSide(examined.size, shown), &stop);
    QImage image = std::move(pixels.image);
    if (image.isNull() || stop.requested())
        return {};
    const QSize within = image.size().boundedTo(shown);
    if (within != image.size())
        image = AreaScaler::scaled(image, within, [&stop] { return !stop.requested(); });
    return image;
}

PictureFileRead::PictureFileRead(QByteArray file, int maxSide, Ended ended)
    : state_(std::make_shared<State>())
{
    state_->file = std::move(file);
    state_->maxSide = maxSide;
    state_->ended = std::move(ended);
    start();
}

PictureFileRead::PictureFileRead(QByteArray file, const QSize& shown, Ended ended)
    : state_(std::make_shared<State>())
{
    state_->file = std::move(file);
    state_->shown = shown;
    state_->ended = std::move(ended);
    start();
}

// Hands the read to its thread, once everything it reads by is set: its thread may run it before
// the constructor returns.
void PictureFileRead::start()
{
    Reads& all = reads();
    quint64 number = 0;
    {
        std::lock_guard guard(all.lock);
        number = ++all.last;
        all.running.emplace_back(number, state_->stop);
    }
    ++all.underWay;
    all.threads.start([state = state_, number] {
        Reads& all = reads();
        QImage pixels;
        if (!state->stop.requested()) {
            pixels = state->shown.isEmpty()
                ? ReadingBudget::readFile(state->file, state->maxSide, &state->stop).image
                : readForShown(state->file, state->shown, state->stop);
        }
        state->file = QByteArray();
        {
            std::lock_guard guard(all.lock);
            const auto at = std::find_if(all.running.begin(), all.running.end(),
                [number](const auto& running) { return running.first == number; });
            if (at != all.running.end())
                all.running.erase(at);
        }
        if (!state->stop.requested()) {
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [state, pixels] {
                        // Let go meanwhile: told to no one.
                        if (const Ended ended = std::exchange(state->ended, nullptr); ended && !state->stop.requested())
                            ended(pixels);
                    },
                    Qt::QueuedConnection);
            }
        }
        --all.underWay;
    });
    if (const auto handed = handedOver.get())
        handed();
}

PictureFileRead::~PictureFileRead()
{
    state_->stop.request();
    state_->ended = nullptr;
}

bool PictureFileRead::pending() const
{
    return state_->ended != nullptr && !state_->stop.requested();
}

int PictureFileRead::underWay()
{
    return reads().underWay.load();
}
