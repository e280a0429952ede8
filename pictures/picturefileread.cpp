#include "picturefileread.h"

#include "picturedecoder.h"
#include "readingbudget.h"
#include "threadsbeside.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct PictureFileRead::State {
    QByteArray file;
    int maxSide = 0;
    PictureDecoder::Stop stop;
    // Touched on the application's thread only: emptied once told, or let go.
    Ended ended;
};

namespace {

// How long the program's end lets the reads under way take to stop: a stopped read ends at its
// next piece of the file.
constexpr int kStopWaitMs = 400;

// The reads under way, for the program's end to stop. Never destroyed: a read may end while the
// program ends.
struct Reads {
    std::mutex lock;
    // Each under its own number.
    std::vector<std::pair<quint64, PictureDecoder::Stop>> running;
    quint64 last = 0;
    std::atomic<int> underWay { 0 };
    QThreadPool& threads = newThreadsBeside();
};

Reads& reads();

// The program ends: the reads under way are stopped and given a moment to end.
void stopAll()
{
    Reads& all = reads();
    {
        std::lock_guard guard(all.lock);
        for (const auto& [number, stop] : all.running)
            stop.request();
    }
    all.threads.waitForDone(kStopWaitMs);
}

Reads& reads()
{
    static auto* made = [] {
        auto* made = new Reads;
        if (QCoreApplication::instance())
            qAddPostRoutine(stopAll);
        return made;
    }();
    return *made;
}

} // namespace

PictureFileRead::PictureFileRead(QByteArray file, int maxSide, Ended ended) : state_(std::make_shared<State>())
{
    state_->file = std::move(file);
    state_->maxSide = maxSide;
    state_->ended = std::move(ended);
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
        if (!state->stop.requested())
            pixels = ReadingBudget::readFile(state->file, state->maxSide, &state->stop).image;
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
