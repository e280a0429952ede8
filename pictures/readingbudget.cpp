#include "readingbudget.h"

#include "memorybudgets.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>

// A read waiting for its turn, in the line of the budget until it is granted or leaves.
struct ReadingBudget::Waiter {
    enum class State { Waiting, Granted, Claimed, Left };
    qsizetype bytes = 0;
    qsizetype unearnedBytes = 0;
    // Of the small reads' line.
    bool small = false;
    State state = State::Waiting;
    // Where it was granted.
    bool inSmallRoom = false;
};

namespace {

using Waiter = ReadingBudget::Waiter;

// What any read takes, whatever its picture: its reader's own state and buffers.
constexpr qsizetype kLeastBytes = 64 * 1024;

// How often a wait looks at a stop it has no signal from: a stop is a flag, set from any thread.
constexpr auto kStopLook = std::chrono::milliseconds(20);

struct Budget {
    std::mutex lock;
    std::condition_variable granted;
    qsizetype largeHeld = 0;
    qsizetype smallHeld = 0;
    qsizetype unearnedHeld = 0;
    // The reads waiting, in the order asked.
    std::list<std::shared_ptr<Waiter>> line;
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

qsizetype unearnedRoom()
{
    return qsizetype(std::max<qint64>(1, MemoryBudgets::unearnedReadingBytes.get()));
}

// The share that a read counted `bytes` takes: at least the little any read takes, at most the
// whole budget.
qsizetype shareBytes(qsizetype bytes)
{
    return std::clamp(bytes, std::min(kLeastBytes, limit()), limit());
}

std::shared_ptr<Waiter> waiterOf(const ReadingBudget::Count& count)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->bytes = shareBytes(count.bytes);
    waiter->small = waiter->bytes <= smallRoom() / 4;
    // One counted past the room of its kind still reads, alone within it.
    waiter->unearnedBytes = count.unearned && !waiter->small ? std::min(waiter->bytes, unearnedRoom()) : 0;
    return waiter;
}

bool fitsLarge(const Budget& held, const Waiter& waiter)
{
    return held.largeHeld + waiter.bytes <= limit()
        && (waiter.unearnedBytes == 0 || held.unearnedHeld + waiter.unearnedBytes <= unearnedRoom());
}

void grantIn(Budget& held, Waiter& waiter, bool small)
{
    waiter.state = Waiter::State::Granted;
    waiter.inSmallRoom = small;
    if (small) {
        held.smallHeld += waiter.bytes;
    } else {
        held.largeHeld += waiter.bytes;
        held.unearnedHeld += waiter.unearnedBytes;
    }
}

// Grants, under the lock, the reads whose turn has come: each room's line in the order asked, a
// read granted only when every read before it that waits for the same room was. The rooms are the
// small reads', the budget's, and that of reads whose files do not earn them, which such a read
// needs beside the budget's: one that waits for the room of unearned reads holds back the unearned
// reads after it, not the honest ones, which may take the budget's room it is not waiting for.
// Once its own room has space it waits for the budget's in line with the rest. A small read takes
// the small reads' room, or the budget's when no read waits for it before. True when one was
// granted.
bool grantTurns(Budget& held)
{
    bool smallWaits = false;
    bool largeWaits = false;
    bool unearnedWaits = false;
    bool grantedSome = false;
    for (auto at = held.line.begin(); at != held.line.end() && !(smallWaits && largeWaits);) {
        Waiter& waiter = **at;
        bool granted = false;
        if (waiter.small) {
            if (!smallWaits && held.smallHeld + waiter.bytes <= smallRoom()) {
                grantIn(held, waiter, true);
                granted = true;
            } else if (!smallWaits && !largeWaits && fitsLarge(held, waiter)) {
                grantIn(held, waiter, false);
                granted = true;
            } else {
                smallWaits = true;
            }
        } else if (waiter.unearnedBytes > 0
            && (unearnedWaits || held.unearnedHeld + waiter.unearnedBytes > unearnedRoom())) {
            unearnedWaits = true;
        } else if (!largeWaits && fitsLarge(held, waiter)) {
            grantIn(held, waiter, false);
            granted = true;
        } else {
            largeWaits = true;
            unearnedWaits = unearnedWaits || waiter.unearnedBytes > 0;
        }
        if (granted) {
            grantedSome = true;
            at = held.line.erase(at);
        } else {
            ++at;
        }
    }
    return grantedSome;
}

// Gives back, under the lock, what a waiter was granted, or its place in the line. True when that
// may have let another's turn come.
bool leaveUnder(Budget& held, Waiter& waiter)
{
    switch (waiter.state) {
    case Waiter::State::Waiting:
        held.line.remove_if([&waiter](const std::shared_ptr<Waiter>& in) { return in.get() == &waiter; });
        break;
    case Waiter::State::Granted:
        if (waiter.inSmallRoom) {
            held.smallHeld -= waiter.bytes;
        } else {
            held.largeHeld -= waiter.bytes;
            held.unearnedHeld -= waiter.unearnedBytes;
        }
        break;
    case Waiter::State::Claimed:
    case Waiter::State::Left:
        return false;
    }
    waiter.state = Waiter::State::Left;
    return grantTurns(held);
}

// Wakes the waits and tells whoever waits elsewhere, once the lock is released.
void tellTurns(Budget& held)
{
    held.granted.notify_all();
    std::function<void()> released;
    {
        std::lock_guard guard(held.lock);
        released = held.whenReleased;
    }
    if (released)
        released();
}

bool stopRequested(const PictureDecoder::Stop* stop)
{
    if (stop)
        return stop->requested();
    return PictureDecoder::StopInForce::requested();
}

} // namespace

ReadingBudget::Share::Share(Share&& other) noexcept
    : held_(other.held_), onThread_(other.onThread_), small_(other.small_), bytes_(other.bytes_),
      unearnedBytes_(other.unearnedBytes_)
{
    other.held_ = false;
    other.onThread_ = false;
    other.bytes_ = 0;
    other.unearnedBytes_ = 0;
}

ReadingBudget::Share& ReadingBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        release();
        held_ = other.held_;
        onThread_ = other.onThread_;
        small_ = other.small_;
        bytes_ = other.bytes_;
        unearnedBytes_ = other.unearnedBytes_;
        other.held_ = false;
        other.onThread_ = false;
        other.bytes_ = 0;
        other.unearnedBytes_ = 0;
    }
    return *this;
}

ReadingBudget::Share::~Share()
{
    release();
}

void ReadingBudget::Share::leaveThread()
{
    if (onThread_)
        --sharesHere;
    onThread_ = false;
}

void ReadingBudget::Share::release()
{
    leaveThread();
    held_ = false;
    if (bytes_ == 0)
        return;
    Budget& held = budget();
    {
        std::lock_guard guard(held.lock);
        if (small_) {
            held.smallHeld -= bytes_;
        } else {
            held.largeHeld -= bytes_;
            held.unearnedHeld -= unearnedBytes_;
        }
        grantTurns(held);
    }
    bytes_ = 0;
    unearnedBytes_ = 0;
    tellTurns(held);
}

ReadingBudget::Ticket& ReadingBudget::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        leave();
        waiter_ = std::move(other.waiter_);
    }
    return *this;
}

ReadingBudget::Ticket::~Ticket()
{
    leave();
}

void ReadingBudget::Ticket::leave()
{
    if (!waiter_)
        return;
    Budget& held = budget();
    bool turns = false;
    {
        std::lock_guard guard(held.lock);
        turns = leaveUnder(held, *waiter_);
    }
    waiter_.reset();
    if (turns)
        tellTurns(held);
}

bool ReadingBudget::Ticket::granted() const
{
    if (!waiter_)
        return false;
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    return waiter_->state == Waiter::State::Granted;
}

ReadingBudget::Share ReadingBudget::Ticket::claim()
{
    Share share;
    if (!waiter_)
        return share;
    Budget& held = budget();
    {
        std::lock_guard guard(held.lock);
        if (waiter_->state != Waiter::State::Granted)
            return share;
        waiter_->state = Waiter::State::Claimed;
    }
    share.held_ = true;
    share.onThread_ = true;
    share.small_ = waiter_->inSmallRoom;
    share.bytes_ = waiter_->bytes;
    share.unearnedBytes_ = waiter_->inSmallRoom ? 0 : waiter_->unearnedBytes;
    ++sharesHere;
    waiter_.reset();
    return share;
}

qsizetype ReadingBudget::countOf(qsizetype decodeBytes)
{
    // A decode is never let allocate more than a read may take: one counted beyond it is refused
    // before it allocates, or read at a size that fits.
    const qsizetype most
        = std::min(limit(), qsizetype(std::max(1, MemoryBudgets::decodeLimitMiB.get())) * 1024 * 1024);
    return std::clamp(decodeBytes, std::min(kLeastBytes, most), most);
}

ReadingBudget::Count ReadingBudget::countOf(qsizetype decodeBytes, qsizetype fileBytes)
{
    Count count { countOf(decodeBytes), false };
    count.unearned
        = count.bytes > smallRoom() / 4 && decodeBytes / kUnearnedRatio > std::max<qsizetype>(fileBytes, 0);
    return count;
}

QSize ReadingBudget::sizeOfRead(const QSize& own, const QSize& asked)
{
    return asked.isValid() && !asked.isEmpty() && asked.width() <= own.width()
            && asked.height() <= own.height()
        ? asked
        : own;
}

ReadingBudget::Count ReadingBudget::countAt(const PictureDecoder::Header& header, const QSize& size,
    qsizetype fileBytes, qsizetype besideBytes, qsizetype leastBytes)
{
    const bool fits = PictureDecoder::fitsAt(header, size);
    Count count
        = countOf(std::max(leastBytes, fits ? PictureDecoder::decodeBytesAt(header, size) : 0), fileBytes);
    if (fits)
        count.bytes += besideBytes;
    return count;
}

qsizetype ReadingBudget::headerBytes(const QByteArray& file)
{
    // A header read decodes no pixels, and a PNG's texts are left out before it (into a copy of
    // the file): what it takes is about the file's size, whatever picture the file claims.
    return countOf(file.size());
}

ReadingBudget::Share ReadingBudget::tryTake(qsizetype bytes)
{
    return shareOf(Count { bytes, false }, nullptr, false);
}

ReadingBudget::Share ReadingBudget::take(qsizetype bytes, const PictureDecoder::Stop* stop)
{
    return shareOf(Count { bytes, false }, stop, true);
}

ReadingBudget::Share ReadingBudget::take(Count count, const PictureDecoder::Stop* stop)
{
    return shareOf(count, stop, true);
}

ReadingBudget::Ticket ReadingBudget::queue(Count count)
{
    Ticket ticket;
    ticket.waiter_ = waiterOf(count);
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    held.line.push_back(ticket.waiter_);
    // A read put at the end of the line lets no other's turn come: nobody is told.
    grantTurns(held);
    return ticket;
}

ReadingBudget::Share ReadingBudget::shareOf(Count count, const PictureDecoder::Stop* stop, bool wait)
{
    Share share;
    // Whatever a read calls is counted in its share: a thread holding one never waits for more.
    if (sharesHere > 0) {
        share.held_ = true;
        share.onThread_ = true;
        ++sharesHere;
        return share;
    }
    const std::shared_ptr<Waiter> waiter = waiterOf(count);
    Budget& held = budget();
    bool turns = false;
    {
        std::unique_lock guard(held.lock);
        if (wait && onApplicationThread()) {
            // The window's thread reads one picture at a time and never waits: its share may pass
            // the limit, and the reads beside it wait until it is back within.
            grantIn(held, *waiter, false);
        } else {
            held.line.push_back(waiter);
            grantTurns(held);
            while (waiter->state == Waiter::State::Waiting) {
                if (!wait || stopRequested(stop)) {
                    // Leaves the line: a read that waited before those behind it no longer holds
                    // them back.
                    turns = leaveUnder(held, *waiter);
                    break;
                }
                // Woken by each turn granted; the stop, a flag set from any thread, is looked at
                // between.
                held.granted.wait_for(guard, kStopLook);
            }
        }
    }
    if (waiter->state != Waiter::State::Granted) {
        if (turns)
            tellTurns(held);
        return share;
    }
    share.held_ = true;
    share.onThread_ = true;
    share.small_ = waiter->inSmallRoom;
    share.bytes_ = waiter->bytes;
    share.unearnedBytes_ = waiter->inSmallRoom ? 0 : waiter->unearnedBytes;
    waiter->state = Waiter::State::Claimed;
    ++sharesHere;
    return share;
}

bool ReadingBudget::fits(qsizetype bytes)
{
    const std::shared_ptr<Waiter> waiter = waiterOf(Count { bytes, false });
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    held.line.push_back(waiter);
    grantTurns(held);
    const bool granted = waiter->state == Waiter::State::Granted;
    // Given back at once: at the end of the line, it held no other back.
    leaveUnder(held, *waiter);
    return granted;
}

PictureDecoder::Pixels ReadingBudget::readFile(
    const QByteArray& file, int maxSide, const PictureDecoder::Stop* stop, PictureDecoder::Header* header)
{
    return readFile(file, maxSide, stop, header, 0, nullptr);
}

PictureDecoder::Pixels ReadingBudget::readFileOrSmaller(
    const QByteArray& file, int maxSide, const PictureDecoder::Stop* stop, PictureDecoder::Header* header)
{
    PictureDecoder::Pixels pixels = readFile(file, maxSide, stop, header);
    if (pixels.outcome != PictureDecoder::Outcome::Refused || pixels.smaller.isEmpty() || stopRequested(stop))
        return pixels;
    return readFile(file, std::max(pixels.smaller.width(), pixels.smaller.height()), stop, header);
}

PictureDecoder::Pixels ReadingBudget::readFile(const QByteArray& file, int maxSide, const PictureDecoder::Stop* stop,
    PictureDecoder::Header* header, int copiesAfter, Share* kept)
{
    PictureDecoder::Pixels pixels;
    // What the file's headers tell, parsed without a share: the count of its read comes from there.
    // The walk of its markers looks at the stop too.
    std::optional<PictureDecoder::StopInForce> stopping;
    if (stop)
        stopping.emplace(*stop);
    const PictureDecoder::Header examined = PictureDecoder::examine(file);
    stopping.reset();
    if (header)
        *header = PictureDecoder::Header();
    if (examined.outcome != PictureDecoder::Outcome::Read) {
        if (examined.outcome == PictureDecoder::Outcome::Stopped)
            pixels.outcome = PictureDecoder::Outcome::Stopped;
        return pixels;
    }
    // Read at its size, or at the size of its shape within `maxSide` on either side.
    const auto sizeWithin = [maxSide](const QSize& own) {
        return sizeOfRead(own,
            maxSide > 0 ? own.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                        : own);
    };
    // Its share covers its header's read, and, where its pixels fit, their decode and the copies
    // made of them after.
    const qsizetype headerCount = headerBytes(file);
    const auto countWithin = [&](const PictureDecoder::Header& counted, const QSize& size) {
        return countAt(counted, size, file.size(),
            qsizetype(copiesAfter) * qsizetype(size.width()) * qsizetype(size.height()) * 4, headerCount);
    };
    QSize size = sizeWithin(examined.size);
    const Count count = countWithin(examined, size);
    Share share = take(count, stop);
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
    // The reader's header may name another size than the file's own headers told: the pixels
    // are read at the size it names, counted again for that size. A share that does not cover it
    // is given back and the larger one taken (no thread waits holding a share).
    if (read.size != examined.size) {
        size = sizeWithin(read.size);
        const Count again = countWithin(read, size);
        if (share.bytes() > 0 && (again.bytes > count.bytes || (again.unearned && !count.unearned))) {
            share.release();
            share = take(again, stop);
            if (!share.held()) {
                pixels.outcome = PictureDecoder::Outcome::Stopped;
                return pixels;
            }
        }
    }
    pixels = decoder.read(read, file, size);
    if (kept)
        *kept = std::move(share);
    return pixels;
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

qsizetype ReadingBudget::unearnedHeldBytes()
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    return held.unearnedHeld;
}

int ReadingBudget::waitingCount()
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    return int(held.line.size());
}

void ReadingBudget::setWhenReleased(std::function<void()> released)
{
    Budget& held = budget();
    std::lock_guard guard(held.lock);
    held.whenReleased = std::move(released);
}
