#include "picturememory.h"

#include "areascaler.h"
#include "memorybudgets.h"
#include "programend.h"
#include "readingbudget.h"
#include "readingthreads.h"

#include <QCache>
#include <QTimer>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Whether pixels kept are copied into a block of their own (below). Pixels of 32 MiB or more are
// not: the C library gives every block that large a mapping of its own (its threshold for that
// never grows past 32 MiB), which goes back to the system as it is freed, so they are kept as
// they are, and held once.
bool copiedWhenKept(qsizetype pixelBytes)
{
#ifdef Q_OS_UNIX
    constexpr qsizetype kOwnMappingBytes = 32 * 1024 * 1024;
    return pixelBytes < kOwnMappingBytes;
#else
    Q_UNUSED(pixelBytes);
    return false;
#endif
}

#ifdef Q_OS_UNIX
// Blocks of whole pages for the kept pixels, taken from the system and given back to it. Kept
// pixels come and go by the hundred while a large project opens and its pictures arrive, read on
// whichever thread asked; in the heap, each thread's part would stay as large as the most it
// ever held. A block let go waits a while for the next pixels of its size, so that reading
// pictures in turn does not map and unmap memory for each.
// Only kept pixels are mapped so: a lower mapping threshold for the whole heap would return
// every large block, but would have each first paint fault in fresh pages for its scaled copies.
class PixelBlocks {
public:
    static constexpr qsizetype kIdleBytes = 16 * 1024 * 1024;

    // A block of at least `bytes` bytes (its length in *length), or nullptr.
    void* take(qsizetype bytes, qsizetype* length)
    {
        const qsizetype page = 4096;
        *length = (bytes + page - 1) / page * page;
        {
            std::lock_guard guard(lock_);
            for (auto at = idle_.rbegin(); at != idle_.rend(); ++at) {
                if (at->length == *length) {
                    void* block = at->block;
                    idleBytes_ -= at->length;
                    idle_.erase(std::next(at).base());
                    return block;
                }
            }
        }
        void* block
            = mmap(nullptr, size_t(*length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }

    void give(void* block, qsizetype length)
    {
        std::vector<Idle> unmapped;
        {
            std::lock_guard guard(lock_);
            idle_.push_back({ block, length });
            idleBytes_ += length;
            while (idleBytes_ > kIdleBytes) {
                idleBytes_ -= idle_.front().length;
                unmapped.push_back(idle_.front());
                idle_.erase(idle_.begin());
            }
        }
        for (const Idle& idle : unmapped)
            munmap(idle.block, size_t(idle.length));
    }

private:
    struct Idle {
        void* block;
        qsizetype length;
    };
    std::mutex lock_;
    // Least recently let go first.
    std::vector<Idle> idle_;
    qsizetype idleBytes_ = 0;
};

PixelBlocks& pixelBlocks()
{
    static auto* blocks = new PixelBlocks;
    return *blocks;
}

// A block begins with its length; the pixels follow, aligned for any of them.
constexpr qsizetype kBlockHeader = 64;

void giveBlockBack(void* block)
{
    pixelBlocks().give(block, *static_cast<const qsizetype*>(block));
}

// The same picture (pixels, colours, resolution, texts) in a block of its own; the picture itself
// when no block can be had, or when its pixels have a mapping of their own already.
QImage inBlock(const QImage& pixels)
{
    if (!copiedWhenKept(pixels.sizeInBytes()))
        return pixels;
    qsizetype length = 0;
    void* block = pixelBlocks().take(kBlockHeader + pixels.sizeInBytes(), &length);
    if (!block)
        return pixels;
    *static_cast<qsizetype*>(block) = length;
    uchar* bits = static_cast<uchar*>(block) + kBlockHeader;
    std::memcpy(bits, pixels.constBits(), size_t(pixels.sizeInBytes()));
    QImage copy(
        bits, pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format(), &giveBlockBack, block);
    if (copy.isNull()) {
        pixelBlocks().give(block, length);
        return pixels;
    }
    if (!pixels.colorTable().isEmpty())
        copy.setColorTable(pixels.colorTable());
    copy.setOffset(pixels.offset());
    AreaScaler::carryBeyondPixels(pixels, copy);
    return copy;
}
#else
QImage inBlock(const QImage& pixels)
{
    return pixels;
}
#endif

// The pixels read last from files, by the picture's key, within MemoryBudgets::keptPixelsBytes,
// counted in bytes. Shared by every thread: a fetched picture is read on a worker, drawn on the
// UI thread; the caches themselves are not safe across threads, so the lock guards them.
//
// Pixels read with a picture (a project just loaded, a picture just fetched) wait for the paint
// that asks for them, and make way only for pixels asked for: were they let go in turn, the last
// of a project's pictures would push out the first just before the first paint asks for it, and
// that paint would read every one of them again. Pixels once asked for are let go the least
// recently asked first, and before any that still wait.
//
// Pixels let go are freed once the lock is released: freeing them may give their pages back to
// the system, which other threads asking for pixels meanwhile need not wait for.
class KeptPixels {
public:
    QImage find(qint64 key)
    {
        LetGo letGo(*this);
        std::lock_guard guard(lock_);
        if (const Held* held = asked_.object(key))
            return held->pixels;
        Held* waited = waiting_.take(key);
        if (!waited)
            return {};
        // Asked for at last: from now on they make way as pixels asked for do. The room they
        // took while waiting is theirs still, so nothing is let go for them.
        const QImage pixels = waited->pixels;
        asked_.setMaxCost(budget() - waiting_.totalCost());
        asked_.insert(key, waited, costOf(pixels));
        return pixels;
    }

    // Keeps pixels just read with their picture, when there is room for them beside the pixels
    // that still wait for their paint: pixels asked for make way for them.
    void keepRead(qint64 key, const QImage& pixels) { keep(key, pixels, false); }
    // Keeps pixels asked for: the pixels asked for least recently make way for them, then, when
    // that is not room enough, those that have waited longest. The pixels kept, which whoever
    // read them goes on with in their place, so that they are held once; null when not kept.
    QImage keepAsked(qint64 key, const QImage& pixels) { return keep(key, pixels, true); }

    void forget(qint64 key)
    {
        LetGo letGo(*this);
        std::lock_guard guard(lock_);
        if (!asked_.remove(key))
            waiting_.remove(key);
    }

    qsizetype bytes()
    {
        std::lock_guard guard(lock_);
        return waiting_.totalCost() + asked_.totalCost();
    }

    void clear()
    {
        LetGo letGo(*this);
        std::lock_guard guard(lock_);
        waiting_.clear();
        asked_.clear();
    }

private:
    // Pixels in a cache. When the cache lets go of them, they go to the pixels to free once the
    // lock is released.
    struct Held {
        Held(KeptPixels& owner, const QImage& pixels) : owner(owner), pixels(pixels) { }
        ~Held() { owner.letGo_.push_back(std::move(pixels)); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        KeptPixels& owner;
        QImage pixels;
    };
    // Made before the lock is taken, so that it goes after the lock is released: frees there what
    // the caches let go of meanwhile.
    class LetGo {
    public:
        explicit LetGo(KeptPixels& kept) : kept_(kept) { }
        ~LetGo()
        {
            std::vector<QImage> freed;
            {
                std::lock_guard guard(kept_.lock_);
                freed.swap(kept_.letGo_);
            }
        }
        LetGo(const LetGo&) = delete;
        LetGo& operator=(const LetGo&) = delete;

    private:
        KeptPixels& kept_;
    };

    static qsizetype budget() { return qsizetype(MemoryBudgets::keptPixelsBytes.get()); }
    static qsizetype costOf(const QImage& pixels) { return std::max<qsizetype>(1, pixels.sizeInBytes()); }

    QImage keep(qint64 key, const QImage& pixels, bool asked)
    {
        const qsizetype cost = costOf(pixels);
        {
            // Room is made first, so that the pixels let go leave a block for these.
            LetGo letGo(*this);
            std::lock_guard guard(lock_);
            if (!makeRoom(key, cost, asked))
                return {};
        }
        // Freed after the lock is released when it is not kept after all.
        auto copy = std::make_unique<QImage>(inBlock(pixels));
        LetGo letGo(*this);
        std::lock_guard guard(lock_);
        if (!makeRoom(key, cost, asked))
            return {};
        (asked ? asked_ : waiting_).insert(key, new Held(*this, *copy), cost);
        return *copy;
    }

    // Makes room for `cost` more bytes for `key`, letting go of what `asked` allows; false, letting
    // go of nothing, when that cannot be done or the key is kept already.
    bool makeRoom(qint64 key, qsizetype cost, bool asked)
    {
        if (asked_.contains(key) || waiting_.contains(key) || cost > budget()
            || (!asked && waiting_.totalCost() + cost > budget()))
            return false;
        // Only what waits beyond the room these need goes: the longest waiting first. Then the
        // least recently asked, as the cache of those lets them go.
        waiting_.setMaxCost(budget() - cost);
        waiting_.setMaxCost(budget());
        asked_.setMaxCost(budget() - waiting_.totalCost() - cost);
        asked_.setMaxCost(budget() - waiting_.totalCost());
        return true;
    }

    std::mutex lock_;
    // Never asked for with their key: only taken out (once asked for), or let go the longest
    // waiting first.
    QCache<qint64, Held> waiting_ { budget() };
    QCache<qint64, Held> asked_ { budget() };
    // What the caches let go of under the lock, freed after it (LetGo).
    std::vector<QImage> letGo_;
};

KeptPixels& keptPixels()
{
    // Never destroyed: a read may still end while the program ends.
    static auto* kept = new KeptPixels;
    return *kept;
}

// A picture's whole pixels, kept, at `size`: as they are, or brought to it.
PictureDecoder::Pixels keptAt(const QImage& kept, const QSize& size)
{
    PictureDecoder::Pixels read;
    read.outcome = PictureDecoder::Outcome::Read;
    read.image = size == kept.size() ? kept : AreaScaler::scaled(kept, size);
    return read;
}

// The gate a test sets, where the reading threads find it. Never destroyed, as nothing a read
// touches may be: a read under way at the program's end may outlast the end's wait for it.
struct GateHolder {
    std::mutex lock;
    PictureMemory::Gate gate;
};

GateHolder& readGate()
{
    static auto* holder = new GateHolder;
    return *holder;
}

// Passes the gate, if a test set one, before a read of a picture's file.
void passGate(qint64 picture, const QSize& size)
{
    PictureMemory::Gate gate;
    {
        GateHolder& holder = readGate();
        std::lock_guard guard(holder.lock);
        gate = holder.gate;
    }
    if (gate)
        gate(picture, size);
}

// The threads that read pictures beside the paints. Never destroyed: the program's end waits for
// their reads within its deadline, and a read may outlast it.
ReadingThreads& readingThreads()
{
    static auto* threads = new ReadingThreads;
    return *threads;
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

// How long after the last picture went its memory is given back to the system.
constexpr auto kGiveBackAfter = std::chrono::milliseconds(500);

// The thread that gives freed memory back. Never destroyed, as the reading threads: the program's
// end waits for it (PictureMemory::close).
QThreadPool& givingThread()
{
    static QThreadPool& thread = []() -> QThreadPool& {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return *made;
    }();
    return thread;
}

// Gives the pages that freed blocks leave in the heaps (the application's and each reading
// thread's) back to the system, on a thread of its own: a walk of the heaps after a project's
// pictures went takes 10 to 15 ms of processor time, which the window's thread does not give.
// Not once the program's end has begun: the system takes all of it back then.
void giveBackFreedMemory()
{
    if (ProgramEnd::begun())
        return;
    givingThread().start([] { PictureMemory::giveBackWork.get()(); });
}

} // namespace

size_t qHash(const PictureMemory::CopyKey& key, size_t seed)
{
    return qHashMulti(seed, key.picture, key.source.x(), key.source.y(), key.source.width(),
        key.source.height(), key.size.width(), key.size.height(), key.scaleX, key.scaleY, key.hints);
}

// The pixels of pictures held as their files.

QImage PictureMemory::wholePixels(const Picture& picture)
{
    return readNow(picture, QSize()).image;
}

QImage PictureMemory::pixelsAt(const Picture& picture, const QSize& size)
{
    // Read at that size, as the reads beside the paints are: only the pixels count here.
    return readNow(picture, size).image;
}

ReadingBudget::Count PictureMemory::countOf(const Picture& picture, const QSize& size)
{
    const PictureDecoder::Header header = picture.header();
    const QSize at = ReadingBudget::sizeOfRead(picture.size(), size);
    // Read whole, its pixels are kept when they have room: their copy is made while the decode's
    // are held.
    const qsizetype pixelBytes = header.pixelBytes;
    const bool copyKept = at == picture.size() && copiedWhenKept(pixelBytes)
        && pixelBytes <= MemoryBudgets::keptPixelsBytes.get();
    return ReadingBudget::countAt(header, at, picture.fileBytes().size(), copyKept ? pixelBytes : 0);
}

PictureDecoder::Pixels PictureMemory::readNow(const Picture& picture, const QSize& size)
{
    PictureDecoder::Pixels read;
    // Its header first, in a read of its own: what reading its pixels takes is counted from it.
    if (!readHeader(picture))
        return read;
    const QSize at = ReadingBudget::sizeOfRead(picture.size(), size);
    // Its pixels kept: nothing to read.
    if (QImage kept = keptPixels().find(picture.cacheKey()); !kept.isNull())
        return keptAt(kept, at);
    const ReadingBudget::Share share = ReadingBudget::take(countOf(picture, at));
    if (!share.held()) {
        read.outcome = PictureDecoder::Outcome::Stopped;
        return read;
    }
    passGate(picture.cacheKey(), at);
    return readWithin(picture, at);
}

PictureDecoder::Pixels PictureMemory::readWithin(const Picture& picture, const QSize& size)
{
    PictureDecoder::Pixels read;
    if (picture.isNull() || !picture.known())
        return read;
    const QSize own = picture.size();
    if (QImage kept = keptPixels().find(picture.cacheKey()); !kept.isNull())
        return keptAt(kept, size);
    // Read by the decoder, within the share its read holds, at that size or at the picture's own
    // (the size it was read at first). Read whole, its pixels are kept for whoever asks next.
    read = PictureDecoder().read(picture.header(), picture.fileBytes(), size);
    if (read.outcome == PictureDecoder::Outcome::Read && !read.image.isNull()) {
        picture.notePixelsRead();
        // The copy kept is what the read gives: the decode's own pixels go now, not once
        // whoever asked has let go of them.
        if (size == own) {
            if (QImage kept = keptPixels().keepAsked(picture.cacheKey(), read.image); !kept.isNull())
                read.image = std::move(kept);
        }
    }
    return read;
}

bool PictureMemory::readHeader(const Picture& picture)
{
    if (picture.isNull())
        return false;
    if (picture.known())
        return true;
    const ReadingBudget::Share share = ReadingBudget::take(ReadingBudget::headerBytes(picture.fileBytes()));
    if (!share.held())
        return false;
    passGate(picture.cacheKey(), QSize());
    return readHeaderWithin(picture);
}

bool PictureMemory::readHeaderWithin(const Picture& picture)
{
    if (picture.known() || picture.isNull())
        return picture.known();
    // Within the decoder's bounds, and stopped with the reads of this thread. Another thread may
    // read the same header meanwhile: the first to end notes it.
    const PictureDecoder::Header header = PictureDecoder().header(picture.fileBytes());
    if (header.outcome == PictureDecoder::Outcome::Stopped)
        return false;
    if (header.outcome != PictureDecoder::Outcome::Read) {
        markUnreadable(picture);
        return false;
    }
    picture.noteHeader(header);
    return picture.known();
}

void PictureMemory::markUnreadable(const Picture& picture)
{
    picture.noteUnreadable();
}

void PictureMemory::keepReadWith(const Picture& picture, const QImage& pixels)
{
    keptPixels().keepRead(picture.cacheKey(), pixels);
}

void PictureMemory::pictureGone(qint64 picture)
{
    keptPixels().forget(picture);
    // Its copies are the application's thread's paints': they go there, after what that thread
    // does now (a paint under way may be drawing one).
    if (QCoreApplication::instance()) {
        PictureMemory& memory = instance();
        QMetaObject::invokeMethod(&memory, [&memory, picture] { memory.dropCopiesOf(picture); }, Qt::QueuedConnection);
    }
}

void PictureMemory::dropCopiesOf(qint64 picture)
{
    // Its copies read from its file, and the copies scaled from those, which are keyed by their
    // own pixels.
    QList<qint64> keys { picture };
    for (const Copy& copy : order_) {
        if (copy.key.picture == picture && copy.key.hints == -2)
            keys.append(copy.pixels.cacheKey());
    }
    bool dropped = false;
    for (auto at = order_.begin(); at != order_.end();) {
        const auto next = std::next(at);
        if (keys.contains(at->key.picture)) {
            remove(at);
            dropped = true;
        }
        at = next;
    }
    lastRead_.remove(picture);
    for (auto at = instead_.begin(); at != instead_.end();)
        at = at.key().first == picture ? instead_.erase(at) : std::next(at);
    const auto ofIt = [picture](const QPair<qint64, QSize>& noted) { return noted.first == picture; };
    failed_.removeIf(ofIt);
    noRoom_.removeIf(ofIt);
    if (dropped)
        giveBackSoon();
}

void PictureMemory::giveBackSoon()
{
    // Pictures go by the hundred as a project closes: the pages their pixels took in the heap are
    // given back to the system once, a moment after the last of them.
    if (!readsBeside_)
        return;
    if (!giveBack_) {
        giveBack_ = new QTimer(this);
        giveBack_->setSingleShot(true);
        giveBack_->setInterval(kGiveBackAfter);
        connect(giveBack_, &QTimer::timeout, this, [] { giveBackFreedMemory(); });
    }
    giveBack_->start();
}

qsizetype PictureMemory::wholePixelsBytes()
{
    return keptPixels().bytes();
}

void PictureMemory::forgetWholePixels()
{
    keptPixels().clear();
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
            // Its reading threads are made here, on the application's thread, so that their
            // keeper has the usual priority, whichever thread hands them their first read.
            (void)readingThreads();
            // A read's share given back anywhere (a dialog's read, another of these) may leave
            // room for a read that waits here.
            ReadingBudget::setWhenReleased([] {
                PictureMemory& memory = instance();
                std::lock_guard guard(memory.lock_);
                memory.startReaders();
            });
            // The program's end waits for no read: as it begins, those waiting are dropped and
            // those under way stopped, beside every other read; they are joined once the
            // application object goes.
            ProgramEnd::whenBegun([made] { made->stopReads(); });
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
        readHeader(picture);
    return picture.known();
}

QImage PictureMemory::readCopy(const Picture& picture, const QSize& asked, quint64 paint, bool* settled)
{
    *settled = false;
    drewPictures_ = true;
    const qint64 key = picture.cacheKey();
    const QSize size = sizeToRead(key, asked);
    if (depth_ > 0)
        shownNow_ += qHash(readKey(key, size));
    if (const auto found = copies_.constFind(readKey(key, size)); found != copies_.cend()) {
        touch(*found, paint);
        *settled = true;
        return (*found)->pixels;
    }
    if (!readsBeside_) {
        PictureDecoder::Pixels read = readNow(picture, size);
        if (read.outcome != PictureDecoder::Outcome::Read) {
            // Nothing waits for this thread: the size that fits is read at once instead.
            const QSize instead = sizeInstead(
                picture, size, read.outcome == PictureDecoder::Outcome::Refused ? read.smaller : QSize());
            if (instead.isValid())
                read = readNow(picture, instead);
        }
        const QImage& pixels = read.image;
        if (pixels.isNull())
            return {};
        const qsizetype kilobytes = kilobytesOf(pixels);
        if (roomFor(kilobytes)) {
            insert(Copy { readKey(key, size), pixels, kilobytes, paint, false });
            lastRead_.insert(key, size);
            trim();
        }
        *settled = true;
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

QSize PictureMemory::sizeToRead(qint64 picture, const QSize& size) const
{
    if (instead_.isEmpty())
        return size;
    return instead_.value(qMakePair(picture, size), size);
}

QSize PictureMemory::sizeInstead(const Picture& picture, const QSize& size, const QSize& named) const
{
    // The decoder alone says which size reads instead of a refused one; none named, the picture
    // is not read at any smaller size.
    if (named.isValid() && !named.isEmpty() && named.width() <= size.width() && named.height() <= size.height()
        && named != size)
        return named;
    // Read before at another size: the copy read last stands in, drawn scaled.
    if (const QSize last = lastRead_.value(picture.cacheKey());
        picture.pixelsReadOnce() && last.isValid() && last != size)
        return last;
    return {};
}

void PictureMemory::forget()
{
    order_.clear();
    copies_.clear();
    lastRead_.clear();
    keptKilobytes_ = 0;
    heldKilobytes_ = 0;
    failed_.clear();
    instead_.clear();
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
    GateHolder& holder = readGate();
    std::lock_guard guard(holder.lock);
    holder.gate = std::move(gate);
}

bool PictureMemory::isAsked(qint64 picture, const QSize& size) const
{
    const auto same = [&](const auto& read) { return read.is(picture, size); };
    return std::any_of(waiting_.cbegin(), waiting_.cend(), same)
        || std::any_of(running_.cbegin(), running_.cend(), same)
        || std::any_of(arrived_.cbegin(), arrived_.cend(), same);
}

void PictureMemory::ask(const Picture& picture, const QSize& size)
{
    if (!picture.isNull() && picture.known() && size.isValid())
        request(picture, sizeToRead(picture.cacheKey(), size));
}

void PictureMemory::request(const Picture& picture, const QSize& size)
{
    const qint64 key = picture.cacheKey();
    if (picture.isNull() || failed_.contains(qMakePair(key, size)) || noRoom_.contains(qMakePair(key, size)))
        return;
    {
        // Asked by every paint until it is read: nothing to do most often.
        std::lock_guard guard(lock_);
        if (closing_ || isAsked(key, size))
            return;
    }
    // Counted as the decoder counts it: a header by what reading its file at all may decode. Its
    // place in the reading budget's line is taken now, as it is asked.
    Read read;
    read.picture = picture;
    read.size = size;
    read.ticket = ReadingBudget::queue(size.isValid()
            ? countOf(picture, size)
            : ReadingBudget::Count { ReadingBudget::headerBytes(picture.fileBytes()), false });
    // A read that leaves the line may let another's turn come, which is told under this lock:
    // one dropped here goes once it is released.
    Read dropped;
    std::lock_guard guard(lock_);
    if (closing_ || isAsked(key, size)) {
        dropped = std::move(read);
        return;
    }
    // Asked at another size before it was read: only the size asked last is read.
    if (size.isValid()) {
        for (Read& waiting : waiting_) {
            if (waiting.picture.cacheKey() == key && waiting.size.isValid()) {
                dropped = std::move(waiting);
                waiting = std::move(read);
                startReaders();
                return;
            }
        }
    }
    waiting_.push_back(std::move(read));
    startReaders();
}

void PictureMemory::startReaders()
{
    // Each read whose turn has come is handed to the reading threads as a job of its own, which
    // takes the first such read under the lock as it starts: they start in the order their turns
    // came, and one that runs long keeps none of those after it waiting.
    if (closing_)
        return;
    const auto granted = std::count_if(
        waiting_.cbegin(), waiting_.cend(), [](const Read& read) { return read.ticket.granted(); });
    while (handed_ < granted) {
        ++handed_;
        readingThreads().start([this] { readOne(); });
    }
}

void PictureMemory::readOne()
{
    // What a read touches once it is under way is its own (the picture and its file), this
    // object and the pixels' owner, none of which the program's end destroys: a read may end
    // after the end's wait for it, while the program's static objects go.
    std::unique_lock guard(lock_);
    --handed_;
    if (closing_)
        return;
    // The first read asked whose turn has come: the budget grants them in the order asked.
    const auto next
        = std::find_if(waiting_.begin(), waiting_.end(), [](const Read& read) { return read.ticket.granted(); });
    if (next == waiting_.end())
        return;
    Read read = std::move(*next);
    waiting_.erase(next);
    ReadingBudget::Share share = read.ticket.claim();
    running_.push_back({ read.picture.cacheKey(), read.size, read.stop });
    guard.unlock();

    passGate(read.picture.cacheKey(), read.size);
    {
        // Every decode of the read ends once it is stopped, or has taken its bounds; the share
        // taken for it covers all it does.
        const PictureDecoder::StopInForce stop(read.stop);
        if (!read.size.isValid()) {
            const bool known = readHeaderWithin(read.picture);
            read.outcome = known        ? PictureDecoder::Outcome::Read
                : read.stop.requested() ? PictureDecoder::Outcome::Stopped
                                        : PictureDecoder::Outcome::Unreadable;
        } else {
            PictureDecoder::Pixels pixels
                = readWithin(read.picture, ReadingBudget::sizeOfRead(read.picture.size(), read.size));
            read.outcome = read.stop.requested() && pixels.outcome != PictureDecoder::Outcome::Read
                ? PictureDecoder::Outcome::Stopped
                : pixels.outcome;
            read.pixels = std::move(pixels.image);
            read.smaller = pixels.smaller;
        }
    }
    // Pixels read are held until the application's thread has kept them, which may be busy
    // painting: their share goes with them, so that the reads after it wait for that room.
    // A read that gave none gives its share back now, before the lock is taken: its release
    // starts the reads whose turn comes.
    if (read.pixels.isNull()) {
        share.release();
    } else {
        share.leaveThread();
        read.share = std::move(share);
    }

    guard.lock();
    const auto at = std::find_if(running_.begin(), running_.end(),
        [&](const Running& running) { return running.is(read.picture.cacheKey(), read.size); });
    if (at != running_.end())
        running_.erase(at);
    if (closing_) {
        // The program ends: nothing is delivered, and the read goes with this thread, its
        // share given back outside the lock.
        guard.unlock();
        read = Read();
        return;
    }
    // One delivery at a time is asked of the application's thread: it takes all that has
    // arrived by then.
    if (arrived_.empty())
        QMetaObject::invokeMethod(this, &PictureMemory::deliver, Qt::QueuedConnection);
    arrived_.push_back(std::move(read));
    // The next reads start now, as far as their turn has come: not once the application's
    // thread has kept these pixels.
    startReaders();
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
    // Kept, or let go: their shares are given back.
    const int delivered = int(arrived.size());
    arrived.clear();
    {
        // Delivered only now that the copies are kept: whoever waits for the reads finds them.
        std::lock_guard guard(lock_);
        keeping_ -= delivered;
    }
    for (const qint64 key : std::as_const(due))
        emit pictureRead(key);
}

void PictureMemory::keepDelivered(const Read& read, QList<qint64>& due)
{
    const qint64 key = read.picture.cacheKey();
    if (read.outcome == PictureDecoder::Outcome::Stopped)
        return; // nothing is known of it
    if (!read.size.isValid()) {
        // Its size is known, or its header does not read (no picture, which its control shows
        // as such): what shows it is due a repaint.
        if (read.outcome != PictureDecoder::Outcome::Read)
            markUnreadable(read.picture);
        due.append(key);
        return;
    }
    if (read.outcome != PictureDecoder::Outcome::Read || read.pixels.isNull()) {
        note(failed_, key, read.size);
        // Refused at this size alone: the size whose decode fits is read instead, and drawn for
        // this one from now on. A picture that gave nothing at this size and was never read at
        // another does not read at any size it could be drawn at.
        const QSize instead = sizeInstead(read.picture, read.size,
            read.outcome == PictureDecoder::Outcome::Refused ? read.smaller : QSize());
        if (!instead.isValid() && !read.picture.pixelsReadOnce()) {
            markUnreadable(read.picture);
        } else if (instead.isValid()) {
            if (instead_.size() >= 1024)
                instead_.clear();
            // Sizes read instead of this one now read that one instead.
            for (auto at = instead_.begin(); at != instead_.end(); ++at) {
                if (at.key().first == key && at.value() == read.size)
                    at.value() = instead;
            }
            instead_.insert(qMakePair(key, read.size), instead);
        }
        due.append(key);
        return;
    }
    read.picture.notePixelsRead();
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

void PictureMemory::stopReads()
{
    // Their places in the reading budget's line are left once the lock is released.
    std::deque<Read> dropped;
    {
        std::lock_guard guard(lock_);
        dropped.swap(waiting_);
        for (const Running& read : running_)
            read.stop.request();
    }
    dropped.clear();
}

void PictureMemory::close()
{
    ProgramEnd::begin();
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    // Reads asked since the end began are stopped too.
    stopReads();
    // The memory given back is waited for beside the reads, within what is left of the same
    // deadline: a walk of the heaps cannot be stopped, and takes milliseconds.
    const bool read = readingThreads().waitForDone(ProgramEnd::remainingMs());
    const bool givenBack = givingThread().waitForDone(ProgramEnd::remainingMs());
    if (!read) {
        readingThreads().waitForDone();
        ProgramEnd::noteLate("the pictures read for the canvas");
    }
    if (!givenBack) {
        givingThread().waitForDone();
        ProgramEnd::noteLate("the memory given back to the system");
    }
}

void PictureMemory::trimHeaps()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
