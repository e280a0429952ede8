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
    return int(waiting_.size() + running_.size() + arriving_.size());
}

void PictureReads::setGate(Gate gate)
{
    std::lock_guard guard(gateLock);
    readGate = std::move(gate);
}

void PictureReads::ask(const Picture& picture, const QSize& size)
{
    const qint64 key = picture.cacheKey();
    if (picture.isNull() || failed_.contains(qMakePair(key, size)) || noRoom_.contains(qMakePair(key, size)))
        return;
    const Read read { picture, size, std::max<qsizetype>(1, picture.readingBytesAt(size)) };
    const auto same = [&](const Read& other) { return other.is(key, size); };
    std::lock_guard guard(lock_);
    if (closing_ || std::any_of(waiting_.cbegin(), waiting_.cend(), same)
        || std::any_of(running_.cbegin(), running_.cend(), same)
        || std::any_of(arriving_.cbegin(), arriving_.cend(), same))
        return;
    // Asked at another size before it was read: only the size asked last is read.
    for (Read& waiting : waiting_) {
        if (waiting.picture.cacheKey() == key) {
            waiting = read;
            return;
        }
    }
    waiting_.push_back(read);
    startWhatFits();
}

void PictureReads::startWhatFits()
{
    while (!closing_ && !waiting_.empty() && int(running_.size()) < readingThreads().maxThreadCount()
        && (running_.empty()
            || runningBytes_ + waiting_.front().bytes <= MemoryBudgets::keptPixelsBytes.get())) {
        Read read = std::move(waiting_.front());
        waiting_.pop_front();
        runningBytes_ += read.bytes;
        running_.push_back(read);
        readingThreads().start([this, read] { run(read); });
    }
}

void PictureReads::run(const Read& read)
{
    Gate gate;
    {
        std::lock_guard guard(gateLock);
        gate = readGate;
    }
    if (gate)
        gate(read.picture.cacheKey(), read.size);
    const QImage pixels = read.picture.toImage(read.size);
    {
        std::lock_guard guard(lock_);
        const auto at = std::find_if(running_.begin(), running_.end(),
            [&](const Read& running) { return running.is(read.picture.cacheKey(), read.size); });
        if (at != running_.end())
            running_.erase(at);
        runningBytes_ -= read.bytes;
        arriving_.push_back(read);
        // The next read starts now, on this thread once this one returns when no other is
        // free: not once the application's thread has kept these pixels.
        startWhatFits();
    }
    QMetaObject::invokeMethod(
        this, [this, read, pixels] { deliver(read, pixels); }, Qt::QueuedConnection);
}

void PictureReads::deliver(const Read& read, const QImage& pixels)
{
    const qint64 key = read.picture.cacheKey();
    // A picture that gives nothing at a size, or more than the copies may ever hold, is not
    // read at it again; one that found no room now is, once room is made.
    const Graphics::Kept kept = Graphics::keepRead(key, pixels);
    if (kept == Graphics::Kept::Never)
        note(failed_, key, read.size);
    else if (kept == Graphics::Kept::NoRoomNow)
        note(noRoom_, key, read.size);
    {
        // Delivered only now that the copy is kept: whoever waits for the reads finds them.
        std::lock_guard guard(lock_);
        const auto at = std::find_if(arriving_.begin(), arriving_.end(),
            [&](const Read& arriving) { return arriving.is(key, read.size); });
        if (at != arriving_.end())
            arriving_.erase(at);
    }
    if (kept != Graphics::Kept::NoRoomNow)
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
