#include "picture.h"

#include <QCache>

#include <atomic>
#include <mutex>

struct Picture::Data {
    QImage pixels; // null when held as its file
    QByteArray bytes;
    Reader read = nullptr;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    bool alpha = false;
    qsizetype pixelBytes = 0;
    qint64 key = 0;
};

namespace {

// Keys of pictures held as files: below zero, where no QImage::cacheKey lies.
std::atomic<qint64> lastFileKey { 0 };

// The pixels read last from files, by the picture's key, costing a kilobyte a unit. Shared by
// every thread: a fetched picture is read on a worker, drawn on the UI thread.
struct KeptPixels {
    std::mutex lock;
    QCache<qint64, QImage> pixels { qsizetype(Picture::kKeptPixelsBytes / 1024) };
};

KeptPixels& keptPixels()
{
    // Never destroyed: a worker may still ask while the program ends.
    static auto* kept = new KeptPixels;
    return *kept;
}

void keep(qint64 key, const QImage& pixels)
{
    KeptPixels& kept = keptPixels();
    std::lock_guard guard(kept.lock);
    kept.pixels.insert(key, new QImage(pixels), std::max<qsizetype>(1, pixels.sizeInBytes() / 1024));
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
    data->key = pixels.cacheKey();
    d_ = std::move(data);
}

Picture Picture::fromFile(const QByteArray& bytes, Reader read, const QImage& pixels)
{
    if (pixels.isNull())
        return {};
    if (!read || bytes.isEmpty())
        return Picture(pixels);
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    data->read = read;
    data->size = pixels.size();
    data->format = pixels.format();
    data->alpha = pixels.hasAlphaChannel();
    data->pixelBytes = pixels.sizeInBytes();
    data->key = -(++lastFileKey);
    // Read just now: the first paint finds them at hand.
    keep(data->key, pixels);
    Picture picture;
    picture.d_ = std::move(data);
    return picture;
}

int Picture::width() const
{
    return d_ ? d_->size.width() : 0;
}

int Picture::height() const
{
    return d_ ? d_->size.height() : 0;
}

QSize Picture::size() const
{
    return d_ ? d_->size : QSize();
}

QImage::Format Picture::format() const
{
    return d_ ? d_->format : QImage::Format_Invalid;
}

bool Picture::hasAlphaChannel() const
{
    return d_ && d_->alpha;
}

qsizetype Picture::sizeInBytes() const
{
    return d_ ? d_->pixelBytes : 0;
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
    if (!d_)
        return {};
    if (!d_->pixels.isNull())
        return d_->pixels;
    KeptPixels& kept = keptPixels();
    {
        std::lock_guard guard(kept.lock);
        if (const QImage* pixels = kept.pixels.object(d_->key))
            return *pixels;
    }
    // Read outside the lock: other pictures are drawn meanwhile.
    const QImage pixels = d_->read(d_->bytes);
    if (!pixels.isNull())
        keep(d_->key, pixels);
    return pixels;
}

void Picture::forgetKeptPixels()
{
    KeptPixels& kept = keptPixels();
    std::lock_guard guard(kept.lock);
    kept.pixels.clear();
}
