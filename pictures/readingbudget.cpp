#include "readingbudget.h"

#include "memorybudgets.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// What any read takes, whatever its picture: its reader's own state and buffers.
constexpr qsizetype kLeastBytes = 64 * 1024;

// How often a wait looks at a stop it has no signal from: a stop is a flag, set from any thread.
constexpr auto kStopLook = std::chrono::milliseconds(20);

struct Budget {
    std::mutex lock;
    std::condition_variable released;
    qsizetype largeHeld = 0;
    qsizetype smallHeld = 0;
    std::function<void()> whenReleased;
};

Budget& budget()
{
    // Never destroyed: a read may still end while the program ends.
    static auto* made = new Budget;
    return *made;
}

// The share a read on this thread holds (0: none), which covers what that read calls.
thread_local qsizetype coveredHere = 0;

qsizetype limit()
{
    return qsizetype(std::max<qint64>(1, MemoryBudgets::readingBytes.get()));
}

qsizetype smallRoom()
{
    return qsizetype(std::max<qint64>(0, MemoryBudgets::smallReadingBytes.get()));
}

// Takes `bytes` in the small reads' room or in the budget, under the lock; false when it fits in
// neither. *small: where it was taken.
bool take(Budget& held, qsizetype bytes, bool* small)
{
    if (bytes <= smallRoom() / 4 && held.smallHeld + bytes <= smallRoom()) {
        held.smallHeld += bytes;
        *small = true;
        return true;
    }
    if (held.largeHeld + bytes <= limit()) {
        held.largeHeld += bytes;
        *small = false;
        return true;
    }
    return false;
}

bool stopRequested(const PictureDecoder::Stop* stop)
{
    if (stop)
        return stop->requested();
    return PictureDecoder::StopInForce::requested();
}

} // namespace

ReadingBudget::Share::Share(Share&& other) noexcept
    : held_(other.held_), small_(other.small_), bytes_(other.bytes_), covered_(other.covered_)
{
    other.held_ = false;
    other.bytes_ = 0;
}

ReadingBudget::Share& ReadingBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        release();
        held_ = other.held_;
        small_ = other.small_;
        bytes_ = other.bytes_;
        covered_ = other.covered_;
        other.held_ = false;
        other.bytes_ = 0;
    }
    return *this;
}

void ReadingBudget::Share::grant(qsizetype bytes)
{
    held_ = true;
    bytes_ = bytes;
    covered_ = coveredHere;
    coveredHere = std::max(coveredHere, bytes);
}

ReadingBudget::Share::~Share()
{
    release();
}

void ReadingBudget::Share::release()
{
    held_ = false;
    if (bytes_ == 0)
        return;
    Budget& held = budget();
    std::function<void()> released;
    {
        std::lock_guard guard(held.lock);
        (small_ ? held.smallHeld : held.largeHeld) -= bytes_;
        released = held.whenReleased;
    }
    bytes_ = 0;
    coveredHere = covered_;
    held.released.notify_all();
    if (released)
        released();
}

qsizetype ReadingBudget::countOf(qsizetype decodeBytes)
{
    // A decode is never let allocate more than a read may take: one counted beyond it is refused
    // before it allocates, or read at a size that fits.
    const qsizetype most
        = std::min(limit(), qsizetype(std::max(1, MemoryBudgets::decodeLimitMiB.get())) * 1024 * 1024);
    return std::clamp(decodeBytes, std::min(kLeastBytes, most), most);
}

qsizetype ReadingBudget::headerBytes(const QByteArray& file)
{
    // A header read decodes no pixels, and a PNG's texts are left out before it (into a copy of
    // the file): what it takes is about the file's size, whatever picture the file claims.
    return countOf(file.size());
}

ReadingBudget::Share ReadingBudget::tryAcquire(qsizetype bytes)
{
    return shareOf(bytes, nullptr, false);
}

ReadingBudget::Share ReadingBudget::acquire(qsizetype bytes, const PictureDecoder::Stop* stop)
{
    return shareOf(bytes, stop, true);
}

ReadingBudget::Share ReadingBudget::shareOf(qsizetype bytes, const PictureDecoder::Stop* stop, bool wait)
{
    Share share;
    if (coveredHere > 0 && bytes <= coveredHere) {
        share.held_ = true;
        return share;
    }
    const qsizetype count = countOf(bytes);
    Budget& held = budget();
    std::unique_lock guard(held.lock);
    while (!take(held, count, &share.small_)) {
        if (!wait || stopRequested(stop))
            return share;
        // Woken by each release; the stop, a flag set from any thread, is looked at between.
        held.released.wait_for(guard, kStopLook);
    }
    share.grant(count);
    return share;
}

bool ReadingBudget::fits(qsizetype bytes)
{
    bytes = countOf(bytes);
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    bool small = false;
    if (!take(held, bytes, &small))
        return false;
    (small ? held.smallHeld : held.largeHeld) -= bytes;
    return true;
}

PictureDecoder::Header ReadingBudget::header(
    const PictureDecoder& decoder, const QByteArray& file, const PictureDecoder::Stop* stop)
{
    const Share share = acquire(headerBytes(file), stop);
    if (!share.held()) {
        PictureDecoder::Header stopped;
        stopped.outcome = PictureDecoder::Outcome::Stopped;
        return stopped;
    }
    return decoder.header(file);
}

PictureDecoder::Pixels ReadingBudget::read(const PictureDecoder& decoder, const PictureDecoder::Header& header,
    const QByteArray& file, const QSize& size, const PictureDecoder::Stop* stop)
{
    const Share share = acquire(PictureDecoder::decodeBytesAt(header, file, size), stop);
    if (!share.held()) {
        PictureDecoder::Pixels stopped;
        stopped.outcome = PictureDecoder::Outcome::Stopped;
        return stopped;
    }
    return decoder.read(file, size);
}

qsizetype ReadingBudget::heldBytes()
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    return held.largeHeld + held.smallHeld;
}

qsizetype ReadingBudget::smallHeldBytes()
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    return held.smallHeld;
}

void ReadingBudget::setWhenReleased(std::function<void()> released)
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    held.whenReleased = std::move(released);
}
