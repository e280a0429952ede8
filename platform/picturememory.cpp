#include "picturememory.h"

#include "memorybudgets.h"
#include "threadsbeside.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace {

std::mutex gateLock;
PictureMemory::Gate readGate;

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

qsizetype kilobytesOf(const QImage& pixels)
{
    return qsizetype(std::max<qint64>(1, pixels.sizeInBytes() / 1024));
}

qsizetype budget()
{
    return qsizetype(MemoryBudgets::scaledCopiesKilobytes.get());
}

qsizetype ceiling()
{
    return qsizetype(MemoryBudgets::scaledCopiesCeilingKilobytes.get());
}

// How long the program's end lets the reads under way take to stop: a stopped read ends at its
// next block of the file, which no honest picture takes long to decode.
constexpr auto kStopWait = std::chrono::milliseconds(400);

} // namespace

size_t qHash(const PictureMemory::CopyKey& key, size_t seed)
{
    return qHashMulti(seed, key.picture, key.source.x(), key.source.y(), key.source.width(),
        key.source.height(), key.size.width(), key.size.height(), key.scaleX, key.scaleY, key.hints);
}

// The application's thread's is made once and never destroyed: a read may still deliver while
// the program ends. Other threads' go with their thread.
struct PictureMemoryHolder {
    std::unique_ptr<PictureMemory> memory;
};

PictureMemory::PictureMemory(bool readsBeside) : readsBeside_(readsBeside) { }

PictureMemory& PictureMemory::instance()
{
    static PictureMemory* memory = [] {
        auto* made = new PictureMemory(true);
        if (const QCoreApplication* application = QCoreApplication::instance()) {
            made->moveToThread(application->thread());
            // The program's end waits for no read: those waiting are dropped, those under way
            // are stopped and given a moment to end.
            qAddPostRoutine([] { instance().close(); });
        }
        return made;
    }();
    return *memory;
}

PictureMemory& PictureMemory::forThisThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        return instance();
    thread_local PictureMemoryHolder here { std::unique_ptr<PictureMemory>(new PictureMemory(false)) };
    return *here.memory;
}

// The copies.

quint64 PictureMemory::paintBegins()
{
    if (depth_++ == 0) {
        shownNow_ = 0;
        drewPictures_ = false;
    }
    return ++paints_;
}

void PictureMemory::paintEnds(quint64 paint, bool allShown)
{
    depth_ = std::max(0, depth_ - 1);
    if (!allShown || depth_ > 0 || !drewPictures_)
        return;
    // What this paint drew is what a screen needs: the copies drawn before it that it did not
    // draw, and those read for a screen that has not drawn them (a window closed meanwhile), are
    // held no longer.
    frame_ = paint;
    for (Copy& copy : order_)
        copy.waiting = false;
    recount();
    trim();
    // Reads refused for want of room are asked again once the screen shows something else.
    if (shownNow_ != shownLast_) {
        shownLast_ = shownNow_;
        askAgainRefused();
    }
}

void PictureMemory::askAgainRefused()
{
    if (noRoom_.isEmpty())
        return;
    QList<qint64> due;
    for (const auto& [picture, size] : std::as_const(noRoom_)) {
        if (!due.contains(picture))
            due.append(picture);
    }
    noRoom_.clear();
    if (!readsBeside_)
        return;
    // After the paint under way: what shows them repaints them, and asks for them again.
    QMetaObject::invokeMethod(
        this,
        [this, due] {
            for (const qint64 picture : due)
                emit pictureRead(picture);
        },
        Qt::QueuedConnection);
}

void PictureMemory::recount()
{
    heldKilobytes_ = 0;
    for (const Copy& copy : order_) {
        if (held(copy))
            heldKilobytes_ += copy.kilobytes;
    }
}

void PictureMemory::touch(Copies::iterator at, quint64 paint)
{
    if (!held(*at))
        heldKilobytes_ += at->kilobytes;
    at->drawn = std::max(at->drawn, paint);
    at->waiting = false;
    // The most recently drawn go last.
    order_.splice(order_.end(), order_, at);
}

void PictureMemory::insert(Copy copy)
{
    if (const auto found = copies_.constFind(copy.key); found != copies_.cend())
        remove(*found);
    keptKilobytes_ += copy.kilobytes;
    if (held(copy))
        heldKilobytes_ += copy.kilobytes;
    order_.push_back(std::move(copy));
    copies_.insert(order_.back().key, std::prev(order_.end()));
}

void PictureMemory::remove(Copies::iterator at)
{
    keptKilobytes_ -= at->kilobytes;
    if (held(*at))
        heldKilobytes_ -= at->kilobytes;
    copies_.remove(at->key);
    order_.erase(at);
}

void PictureMemory::trim()
{
    for (auto at = order_.begin(); at != order_.end() && keptKilobytes_ > budget();) {
        const auto next = std::next(at);
        if (!held(*at))
            remove(at);
        at = next;
    }
    if (lastRead_.size() > 2 * copies_.size() + 1024) {
        // Sizes of pictures whose copies have gone tell nothing any more.
        for (auto at = lastRead_.begin(); at != lastRead_.end();)
            at = copies_.contains(readKey(at.key(), at.value())) ? std::next(at) : lastRead_.erase(at);
    }
}

bool PictureMemory::roomFor(qsizetype kilobytes) const
{
    return heldKilobytes_ + kilobytes <= ceiling();
}

const QImage* PictureMemory::scaledCopy(const CopyKey& key, quint64 paint)
{
    drewPictures_ = true;
    const auto found = copies_.constFind(key);
    if (found == copies_.cend())
        return nullptr;
    touch(*found, paint);
    return &(*found)->pixels;
}

bool PictureMemory::keepScaled(const CopyKey& key, const QImage& copy, quint64 paint)
{
    drewPictures_ = true;
    const qsizetype kilobytes = kilobytesOf(copy);
    if (!roomFor(kilobytes))
        return false;
    insert(Copy { key, copy, kilobytes, paint, false });
    trim();
    return true;
}

bool PictureMemory::known(const Picture& picture)
{
    if (picture.isNull())
        return false;
    if (picture.known())
        return true;
    if (readsBeside_)
        request(picture, QSize());
    else
        picture.readHeader();
    return picture.known();
}

QImage PictureMemory::readCopy(const Picture& picture, const QSize& size, quint64 paint, bool* exact)
{
    *exact = false;
    drewPictures_ = true;
    const qint64 key = picture.cacheKey();
    if (depth_ > 0)
        shownNow_ += qHash(readKey(key, size));
    if (const auto found = copies_.constFind(readKey(key, size)); found != copies_.cend()) {
        touch(*found, paint);
        *exact = true;
        return (*found)->pixels;
    }
    if (!readsBeside_) {
        const QImage pixels = picture.toImage(size);
        if (pixels.isNull())
            return {};
        const qsizetype kilobytes = kilobytesOf(pixels);
        if (roomFor(kilobytes)) {
            insert(Copy { readKey(key, size), pixels, kilobytes, paint, false });
            lastRead_.insert(key, size);
            trim();
        }
        *exact = true;
        return pixels;
    }
    request(picture, size);
    // Meanwhile the copy read at another size, or nothing.
    const auto last = lastRead_.constFind(key);
    if (last == lastRead_.cend())
        return {};
    const auto earlier = copies_.constFind(readKey(key, *last));
    if (earlier == copies_.cend())
        return {};
    touch(*earlier, paint);
    return (*earlier)->pixels;
}

void PictureMemory::forget()
{
    order_.clear();
    copies_.clear();
    lastRead_.clear();
    keptKilobytes_ = 0;
    heldKilobytes_ = 0;
    failed_.clear();
    // Those refused for want of room may have it now.
    askAgainRefused();
}

// The reads beside the paints.

int PictureMemory::pendingCount() const
{
    std::lock_guard guard(lock_);
    return int(waiting_.size() + running_.size() + arrived_.size()) + keeping_;
}

void PictureMemory::setGate(Gate gate)
{
    std::lock_guard guard(gateLock);
    readGate = std::move(gate);
}

bool PictureMemory::isAsked(qint64 picture, const QSize& size) const
{
    const auto same = [&](const Read& read) { return read.is(picture, size); };
    return std::any_of(waiting_.cbegin(), waiting_.cend(), same)
        || std::any_of(running_.cbegin(), running_.cend(), same)
        || std::any_of(arrived_.cbegin(), arrived_.cend(), same);
}

void PictureMemory::ask(const Picture& picture, const QSize& size)
{
    if (!picture.isNull() && picture.known() && size.isValid())
        request(picture, size);
}

void PictureMemory::request(const Picture& picture, const QSize& size)
{
    const qint64 key = picture.cacheKey();
    if (picture.isNull() || failed_.contains(qMakePair(key, size)) || noRoom_.contains(qMakePair(key, size)))
        return;
    // A header is read from the start of the file; what its reading allocates is small.
    const qsizetype bytes = size.isValid() ? picture.readingBytesAt(size) : 0;
    Read read { picture, size, std::max<qsizetype>(1, bytes), PictureDecoder::Stop(), {}, false };
    std::lock_guard guard(lock_);
    if (closing_ || isAsked(key, size))
        return;
    // Asked at another size before it was read: only the size asked last is read.
    if (size.isValid()) {
        for (Read& waiting : waiting_) {
            if (waiting.picture.cacheKey() == key && waiting.size.isValid()) {
                waiting = std::move(read);
                return;
            }
        }
    }
    waiting_.push_back(std::move(read));
    startReaders();
}

bool PictureMemory::nextFits() const
{
    return !closing_ && !waiting_.empty()
        && (running_.empty()
            || runningBytes_ + waiting_.front().bytes <= MemoryBudgets::keptPixelsBytes.get());
}

void PictureMemory::startReaders()
{
    // A reader takes the reads itself, so that each passes to it under the lock.
    const qsizetype wanted = qsizetype(running_.size() + waiting_.size());
    while (nextFits() && readers_ < readingThreads().maxThreadCount() && readers_ < wanted) {
        ++readers_;
        readingThreads().start([this] { readWhatFits(); });
    }
}

void PictureMemory::readWhatFits()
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
        {
            // Every decode of the read ends once it is stopped, or has taken its bounds.
            const PictureDecoder::StopInForce stop(read.stop);
            if (!read.size.isValid()) {
                // Unreadable when the header could not be read; neither when it was stopped.
                read.unreadable = !read.picture.readHeader() && !read.stop.requested();
            } else {
                read.pixels = read.picture.toImage(read.size);
                read.unreadable = read.pixels.isNull() && !read.stop.requested();
            }
        }

        guard.lock();
        const auto at = std::find_if(running_.begin(), running_.end(),
            [&](const Read& running) { return running.is(read.picture.cacheKey(), read.size); });
        if (at != running_.end())
            running_.erase(at);
        runningBytes_ -= read.bytes;
        // One delivery at a time is asked of the application's thread: it takes all that has
        // arrived by then.
        if (arrived_.empty())
            QMetaObject::invokeMethod(this, &PictureMemory::deliver, Qt::QueuedConnection);
        arrived_.push_back(std::move(read));
        // The next read starts now, on this thread and on others as far as it fits: not once the
        // application's thread has kept these pixels, which may be busy painting.
        startReaders();
    }
    --readers_;
}

void PictureMemory::deliver()
{
    std::deque<Read> arrived;
    {
        std::lock_guard guard(lock_);
        arrived.swap(arrived_);
        keeping_ += int(arrived.size());
    }
    QList<qint64> due;
    for (const Read& read : arrived)
        keepDelivered(read, due);
    {
        // Delivered only now that the copies are kept: whoever waits for the reads finds them.
        std::lock_guard guard(lock_);
        keeping_ -= int(arrived.size());
    }
    for (const qint64 key : std::as_const(due))
        emit pictureRead(key);
}

void PictureMemory::keepDelivered(const Read& read, QList<qint64>& due)
{
    const qint64 key = read.picture.cacheKey();
    if (read.unreadable) {
        // The header or the pixels do not read, or not within their bounds: no picture, which
        // its control shows as such.
        read.picture.setUnreadable();
        note(failed_, key, read.size);
        due.append(key);
        return;
    }
    if (!read.size.isValid()) {
        // Its size is known: what shows it asks for its pixels.
        if (read.picture.known())
            due.append(key);
        return;
    }
    if (read.pixels.isNull())
        return; // stopped: nothing is known of it
    const qsizetype kilobytes = kilobytesOf(read.pixels);
    if (kilobytes > ceiling()) {
        // More than the copies may ever hold: drawn as it is meanwhile, never read at this size
        // again.
        note(failed_, key, read.size);
        due.append(key);
        return;
    }
    // Copies of the same picture read at other sizes stand in for this one only until it is
    // read: they make room for it when it needs it.
    if (!roomFor(kilobytes)) {
        qsizetype standIns = 0;
        for (const Copy& copy : order_) {
            if (copy.key.picture == key && copy.key.hints == -2 && held(copy))
                standIns += copy.kilobytes;
        }
        if (heldKilobytes_ - standIns + kilobytes > ceiling()) {
            note(noRoom_, key, read.size);
            return;
        }
        for (auto at = order_.begin(); at != order_.end();) {
            const auto next = std::next(at);
            if (at->key.picture == key && at->key.hints == -2)
                remove(at);
            at = next;
        }
    }
    insert(Copy { readKey(key, read.size), read.pixels, kilobytes, 0, true });
    lastRead_.insert(key, read.size);
    trim();
    due.append(key);
}

void PictureMemory::close()
{
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        waiting_.clear();
        for (const Read& read : running_)
            read.stop.request();
    }
    readingThreads().waitForDone(int(kStopWait.count()));
}
