#include "readingbudget.h"

#include "memorybudgets.h"

#include <QCoreApplication>
#include <QThread>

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

// Shares held on this thread: a read's own, which covers whatever that read calls.
thread_local int sharesHere = 0;

bool onApplicationThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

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
bool takeRoom(Budget& held, qsizetype bytes, bool* small)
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

// The share that a read counted `bytes` takes: at least the little any read takes, at most the
// whole budget.
qsizetype shareBytes(qsizetype bytes)
{
    return std::clamp(bytes, std::min(kLeastBytes, limit()), limit());
}

bool stopRequested(const PictureDecoder::Stop* stop)
{
    if (stop)
        return stop->requested();
    return PictureDecoder::StopInForce::requested();
}

} // namespace

ReadingBudget::Share::Share(Share&& other) noexcept
    : held_(other.held_), small_(other.small_), bytes_(other.bytes_)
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
        other.held_ = false;
        other.bytes_ = 0;
    }
    return *this;
}

ReadingBudget::Share::~Share()
{
    release();
}

void ReadingBudget::Share::release()
{
    if (held_)
        --sharesHere;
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

qsizetype ReadingBudget::countOf(qsizetype decodeBytes, qsizetype fileBytes)
{
    const qsizetype count = countOf(decodeBytes);
    if (count <= smallRoom() / 4 || decodeBytes / kUnearnedRatio <= std::max<qsizetype>(fileBytes, 0))
        return count;
    return limit();
}

qsizetype ReadingBudget::headerBytes(const QByteArray& file)
{
    // A header read decodes no pixels, and a PNG's texts are left out before it (into a copy of
    // the file): what it takes is about the file's size, whatever picture the file claims.
    return countOf(file.size());
}

ReadingBudget::Share ReadingBudget::tryTake(qsizetype bytes)
{
    return shareOf(bytes, nullptr, false);
}

ReadingBudget::Share ReadingBudget::take(qsizetype bytes, const PictureDecoder::Stop* stop)
{
    return shareOf(bytes, stop, true);
}

ReadingBudget::Share ReadingBudget::shareOf(qsizetype bytes, const PictureDecoder::Stop* stop, bool wait)
{
    Share share;
    // Whatever a read calls is counted in its share: a thread holding one never waits for more.
    if (sharesHere > 0) {
        share.held_ = true;
        ++sharesHere;
        return share;
    }
    const qsizetype count = shareBytes(bytes);
    Budget& held = budget();
    {
        std::unique_lock guard(held.lock);
        if (wait && onApplicationThread()) {
            // The window's thread reads one picture at a time and never waits: its share may pass
            // the limit, and the reads beside it wait until it is back within.
            held.largeHeld += count;
        } else {
            while (!takeRoom(held, count, &share.small_)) {
                if (!wait || stopRequested(stop))
                    return share;
                // Woken by each release; the stop, a flag set from any thread, is looked at between.
                held.released.wait_for(guard, kStopLook);
            }
        }
    }
    share.held_ = true;
    share.bytes_ = count;
    ++sharesHere;
    return share;
}

bool ReadingBudget::fits(qsizetype bytes)
{
    bytes = shareBytes(bytes);
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    bool small = false;
    if (!takeRoom(held, bytes, &small))
        return false;
    (small ? held.smallHeld : held.largeHeld) -= bytes;
    return true;
}

PictureDecoder::Pixels ReadingBudget::readFile(
    const QByteArray& file, int maxSide, const PictureDecoder::Stop* stop, PictureDecoder::Header* header)
{
    PictureDecoder::Pixels pixels;
    // What the file's headers tell, parsed without a share: the count of its read comes from there.
    const PictureDecoder::Header examined = PictureDecoder::examine(file);
    if (header)
        *header = PictureDecoder::Header();
    if (examined.outcome != PictureDecoder::Outcome::Read)
        return pixels;
    QSize size = examined.size;
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
        size = size.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A read whose pixels will not fit is refused before they are decoded: its share need only
    // cover its header.
    const qsizetype decode = PictureDecoder::largestSizeWithin(examined, size) == size
        ? PictureDecoder::decodeBytesAt(examined, size)
        : 0;
    const Share share = take(countOf(std::max(headerBytes(file), decode), file.size()), stop);
    if (!share.held()) {
        pixels.outcome = PictureDecoder::Outcome::Stopped;
        return pixels;
    }
    const PictureDecoder decoder = stop ? PictureDecoder(*stop) : PictureDecoder();
    const PictureDecoder::Header read = decoder.header(file, examined);
    if (header)
        *header = read;
    if (read.outcome != PictureDecoder::Outcome::Read) {
        pixels.outcome = read.outcome;
        pixels.overran = read.overran;
        return pixels;
    }
    // The reader's header may name another size than the file's own headers (a GIF's screen):
    // the pixels are read at the size it names, within the same share.
    if (read.size != examined.size) {
        size = read.size;
        if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
            size = size.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    return decoder.read(read, file, size);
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
