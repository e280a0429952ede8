#include "picture.h"

#include "memorybudgets.h"
#include "picturedecoder.h"

#include <QBuffer>
#include <QCache>
#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

struct Picture::Data {
    ~Data();

    QImage pixels; // null when held as its file
    QByteArray bytes;
    Reader read = nullptr;
    qint64 key = 0;

    // What its header tells: known when it is made, or once a paint has it read (a picture made
    // by fromFileUnread). Written once, before `state` says Known; read only after.
    enum State : int { Unknown, Known, Unreadable };
    mutable std::atomic<int> state { Unknown };
    mutable std::mutex headerLock; // one header read at a time
    mutable QSize size;
    mutable QImage::Format format = QImage::Format_Invalid;
    mutable bool alpha = false;
    mutable qsizetype pixelBytes = 0;
    // What decoding the file whole allocates: for a GIF, its logical screen, which may be far
    // larger than its first frame (the size its reader tells).
    mutable qsizetype decodeBytes = 0;

    bool known() const { return state.load(std::memory_order_acquire) == Known; }
};

namespace {

// Keys of pictures held as files: below zero, where no QImage::cacheKey lies.
std::atomic<qint64> lastFileKey { 0 };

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
// when no block can be had.
QImage inBlock(const QImage& pixels)
{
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
    copy.setDotsPerMeterX(pixels.dotsPerMeterX());
    copy.setDotsPerMeterY(pixels.dotsPerMeterY());
    copy.setOffset(pixels.offset());
    copy.setDevicePixelRatio(pixels.devicePixelRatio());
    if (pixels.colorSpace().isValid())
        copy.setColorSpace(pixels.colorSpace());
    for (const QString& key : pixels.textKeys())
        copy.setText(key, pixels.text(key));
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
    // that is not room enough, those that have waited longest.
    void keepAsked(qint64 key, const QImage& pixels) { keep(key, pixels, true); }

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

    void keep(qint64 key, const QImage& pixels, bool asked)
    {
        const qsizetype cost = costOf(pixels);
        {
            // Room is made first, so that the pixels let go leave a block for these.
            LetGo letGo(*this);
            std::lock_guard guard(lock_);
            if (!makeRoom(key, cost, asked))
                return;
        }
        // Freed after the lock is released when it is not kept after all.
        auto copy = std::make_unique<QImage>(inBlock(pixels));
        LetGo letGo(*this);
        std::lock_guard guard(lock_);
        if (makeRoom(key, cost, asked))
            (asked ? asked_ : waiting_).insert(key, new Held(*this, *copy), cost);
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
    // Never destroyed: a worker may still ask while the program ends.
    static auto* kept = new KeptPixels;
    return *kept;
}

} // namespace

Picture::Data::~Data()
{
    // No picture can ask for these pixels again: they make room for others at once.
    if (pixels.isNull() && key < 0)
        keptPixels().forget(key);
}

namespace {

// The decoder's header as the picture keeps it.
PictureDecoder::Header headerOf(
    const QSize& size, QImage::Format format, bool alpha, qsizetype pixelBytes, qsizetype decodeBytes)
{
    PictureDecoder::Header header;
    header.outcome = PictureDecoder::Outcome::Read;
    header.size = size;
    header.format = format;
    header.alpha = alpha;
    header.pixelBytes = pixelBytes;
    header.decodeBytes = decodeBytes;
    return header;
}

} // namespace

Picture::Picture(const QImage& pixels)
{
    if (pixels.isNull())
        return;
    auto data = std::make_shared<Data>();
    data->pixels = pixels;
    data->size = pixels.size();
    data->format = pixels.format();
    data->alpha = pixels.hasAlphaChannel();
    data->pixelBytes = pixels.sizeInBytes();
    data->decodeBytes = data->pixelBytes;
    data->key = pixels.cacheKey();
    data->state.store(Data::Known, std::memory_order_release);
    d_ = std::move(data);
}

Picture Picture::fromFile(const QByteArray& bytes, Reader read, const QImage& pixels)
{
    if (pixels.isNull())
        return {};
    // A file that takes as much room as its pixels (or more) gains nothing held as it is.
    if (!read || bytes.isEmpty() || bytes.size() >= pixels.sizeInBytes())
        return Picture(pixels);
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    // A body read from the network may have room to spare behind it; the file is held as it is.
    if (data->bytes.capacity() > data->bytes.size())
        data->bytes.squeeze();
    data->read = read;
    data->size = pixels.size();
    data->format = pixels.format();
    data->alpha = pixels.hasAlphaChannel();
    data->pixelBytes = pixels.sizeInBytes();
    data->decodeBytes = data->pixelBytes;
    data->key = -(++lastFileKey);
    data->state.store(Data::Known, std::memory_order_release);
    // Read just now: the first paint finds them at hand.
    keptPixels().keepRead(data->key, pixels);
    Picture picture;
    picture.d_ = std::move(data);
    return picture;
}

Picture Picture::fromFileUnread(const QByteArray& bytes, Reader read)
{
    if (!read || bytes.isEmpty())
        return {};
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    if (data->bytes.capacity() > data->bytes.size())
        data->bytes.squeeze();
    data->read = read;
    data->key = -(++lastFileKey);
    Picture picture;
    picture.d_ = std::move(data);
    return picture;
}

bool Picture::isNull() const
{
    return !d_ || d_->state.load(std::memory_order_acquire) == Data::Unreadable;
}

bool Picture::known() const
{
    return d_ && d_->known();
}

bool Picture::readHeader() const
{
    if (!d_)
        return false;
    std::lock_guard guard(d_->headerLock);
    const int state = d_->state.load(std::memory_order_acquire);
    if (state != Data::Unknown)
        return state == Data::Known;
    // Within the decoder's bounds, and stopped with the reads of this thread.
    const PictureDecoder::Header header = PictureDecoder().header(d_->bytes);
    if (header.outcome == PictureDecoder::Outcome::Stopped)
        return false;
    if (header.outcome == PictureDecoder::Outcome::Read) {
        d_->size = header.size;
        d_->format = header.format;
        d_->alpha = header.alpha;
        d_->pixelBytes = header.pixelBytes;
        d_->decodeBytes = header.decodeBytes;
    }
    const bool known = header.outcome == PictureDecoder::Outcome::Read;
    d_->state.store(known ? Data::Known : Data::Unreadable, std::memory_order_release);
    return known;
}

void Picture::setUnreadable() const
{
    // Pixels held are never unreadable.
    if (d_ && d_->pixels.isNull())
        d_->state.store(Data::Unreadable, std::memory_order_release);
}

int Picture::width() const
{
    return known() ? d_->size.width() : 0;
}

int Picture::height() const
{
    return known() ? d_->size.height() : 0;
}

QSize Picture::size() const
{
    // As a null QImage has it.
    return known() ? d_->size : QSize(0, 0);
}

QImage::Format Picture::format() const
{
    return known() ? d_->format : QImage::Format_Invalid;
}

bool Picture::hasAlphaChannel() const
{
    return known() && d_->alpha;
}

qsizetype Picture::sizeInBytes() const
{
    return known() ? d_->pixelBytes : 0;
}

qsizetype Picture::heldBytes() const
{
    if (!d_)
        return 0;
    return d_->pixels.isNull() ? d_->bytes.size() : d_->pixels.sizeInBytes();
}

bool Picture::heldAsFile() const
{
    return d_ && d_->pixels.isNull();
}

qint64 Picture::cacheKey() const
{
    return d_ ? d_->key : 0;
}

QImage Picture::toImage() const
{
    if (!d_ || isNull())
        return {};
    if (!d_->pixels.isNull())
        return d_->pixels;
    KeptPixels& kept = keptPixels();
    if (QImage pixels = kept.find(d_->key); !pixels.isNull())
        return pixels;
    // Read outside the lock: other pictures are drawn meanwhile.
    const QImage pixels = d_->read(d_->bytes);
    if (!pixels.isNull())
        kept.keepAsked(d_->key, pixels);
    return pixels;
}

bool Picture::readsSmallerAt(const QSize& size) const
{
    return heldAsFile() && known() && size.isValid() && !size.isEmpty() && size.width() <= width()
        && size.height() <= height() && size != this->size();
}

qsizetype Picture::readingBytesAt(const QSize& size) const
{
    if (!known())
        return 0;
    if (!heldAsFile())
        return sizeInBytes();
    return PictureDecoder::decodeBytesAt(
        headerOf(d_->size, d_->format, d_->alpha, d_->pixelBytes, d_->decodeBytes), d_->bytes,
        readsSmallerAt(size) ? size : QSize());
}

QImage Picture::toImage(const QSize& size) const
{
    if (!readsSmallerAt(size))
        return toImage();
    if (QImage pixels = keptPixels().find(d_->key); !pixels.isNull())
        return pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Read at that size, never larger, within the decoder's bounds and stopped with the reads of
    // this thread: the picture its reader gives at that size, but for the sampling.
    return PictureDecoder().read(d_->bytes, size).image;
}

void Picture::forgetKeptPixels()
{
    keptPixels().clear();
}

qsizetype Picture::keptPixelsBytes()
{
    return keptPixels().bytes();
}
