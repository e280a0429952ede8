#include "picturereads.h"

#include "graphics.h"
#include "memorybudgets.h"
#include "threadsbeside.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

namespace {

std::mutex gateLock;
PictureReads::Gate readGate;

// The threads that read pictures beside the paints.
QThreadPool& readingThreads()
{
    static QThreadPool& threads = newThreadsBeside();
    return threads;
}

// Notes a picture at a size in a list bounded to the last thousand or so.
void note(QList<QPair<qint64, QSize>>& list, qint64 picture, const QSize& size)
{
    if (list.size() >= 1024)
        list.removeFirst();
    list.append(qMakePair(picture, size));
}

} // namespace

PictureReads& PictureReads::instance()
{
    // Never destroyed: a read may still deliver while the program ends.
    static PictureReads* reads = [] {
        auto* made = new PictureReads;
        if (const QCoreApplication* application = QCoreApplication::instance()) {
            made->moveToThread(application->thread());
            // The reads under way end before the application goes (a read takes a few seconds
            // at most); those still waiting are dropped.
            qAddPostRoutine([] {
                PictureReads& reads = instance();
                {
                    std::lock_guard guard(reads.lock_);
                    reads.closing_ = true;
                    reads.waiting_.clear();
                }
                readingThreads().waitForDone();
            });
        }
        return made;
    }();
    return *reads;
}

int PictureReads::pendingCount() const
{
    std::lock_guard guard(lock_);
    return int(waiting_.size() + running_.size() + arrived_.size()) + keeping_;
}

void PictureReads::setGate(Gate gate)
{
    std::lock_guard guard(gateLock);
    readGate = std::move(gate);
}

bool PictureReads::isAsked(qint64 picture, const QSize& size) const
{
    const auto same = [&](const Read& read) { return read.is(picture, size); };
    return std::any_of(waiting_.cbegin(), waiting_.cend(), same)
        || std::any_of(running_.cbegin(), running_.cend(), same)
        || std::any_of(arrived_.cbegin(), arrived_.cend(), same);
}

void PictureReads::ask(const Picture& picture, const QSize& size)
{
    const qint64 key = picture.cacheKey();
    if (picture.isNull() || failed_.contains(qMakePair(key, size)) || noRoom_.contains(qMakePair(key, size)))
        return;
    Read read { picture, size, std::max<qsizetype>(1, picture.readingBytesAt(size)), {} };
    std::lock_guard guard(lock_);
    if (closing_ || isAsked(key, size))
        return;
    // Asked at another size before it was read: only the size asked last is read.
    for (Read& waiting : waiting_) {
        if (waiting.picture.cacheKey() == key) {
            waiting = std::move(read);
            return;
        }
    }
    waiting_.push_back(std::move(read));
    startReaders();
}

bool PictureReads::nextFits() const
{
    return !closing_ && !waiting_.empty()
        && (running_.empty()
            || runningBytes_ + waiting_.front().bytes <= MemoryBudgets::keptPixelsBytes.get());
}

void PictureReads::startReaders()
{
    // A reader takes the reads itself, so that each passes to it under the lock.
    const qsizetype wanted = qsizetype(running_.size() + waiting_.size());
    while (nextFits() && readers_ < readingThreads().maxThreadCount() && readers_ < wanted) {
        ++readers_;
        readingThreads().start([this] { readWhatFits(); });
    }
}

void PictureReads::readWhatFits()
{
    std::unique_lock guard(lock_);
    while (nextFits()) {
        Read read = std::move(waiting_.front());
        waiting_.pop_front();
        runningBytes_ += read.bytes;
        running_.push_back(read);
        guard.unlock();

        Gate gate;
        {
            std::lock_guard gateGuard(gateLock);
            gate = readGate;
        }
        if (gate)
            gate(read.picture.cacheKey(), read.size);
        read.pixels = read.picture.toImage(read.size);

        guard.lock();
        const auto at = std::find_if(running_.begin(), running_.end(),
            [&](const Read& running) { return running.is(read.picture.cacheKey(), read.size); });
        if (at != running_.end())
            running_.erase(at);
        runningBytes_ -= read.bytes;
        // One delivery at a time is asked of the application's thread: it takes all that has
        // arrived by then.
        if (arrived_.empty())
            QMetaObject::invokeMethod(this, &PictureReads::deliver, Qt::QueuedConnection);
        arrived_.push_back(std::move(read));
        // The next read starts now, on this thread and on others as far as it fits: not once the
        // application's thread has kept these pixels, which may be busy painting.
        startReaders();
    }
    --readers_;
}

void PictureReads::deliver()
{
    std::deque<Read> arrived;
    {
        std::lock_guard guard(lock_);
        arrived.swap(arrived_);
        keeping_ += int(arrived.size());
    }
    QList<qint64> due;
    for (const Read& read : arrived) {
        const qint64 key = read.picture.cacheKey();
        // A picture that gives nothing at a size, or more than the copies may ever hold, is not
        // read at it again; one that found no room now is, once room is made.
        const Graphics::Kept kept = Graphics::keepRead(key, read.pixels);
        if (kept == Graphics::Kept::Never)
            note(failed_, key, read.size);
        else if (kept == Graphics::Kept::NoRoomNow)
            note(noRoom_, key, read.size);
        if (kept != Graphics::Kept::NoRoomNow)
            due.append(key);
    }
    {
        // Delivered only now that the copies are kept: whoever waits for the reads finds them.
        std::lock_guard guard(lock_);
        keeping_ -= int(arrived.size());
    }
    for (const qint64 key : std::as_const(due))
        emit pictureRead(key);
}

void PictureReads::roomMade()
{
    if (noRoom_.isEmpty())
        return;
    QList<qint64> due;
    for (const auto& [picture, size] : std::as_const(noRoom_)) {
        if (!due.contains(picture))
            due.append(picture);
    }
    noRoom_.clear();
    // After the paint that made the room has ended.
    QMetaObject::invokeMethod(
        this,
        [this, due] {
            for (const qint64 picture : due)
                emit pictureRead(picture);
        },
        Qt::QueuedConnection);
}
