#include "picture.h"

#include "picturememory.h"

#include <atomic>
#include <mutex>

struct Picture::Data {
    ~Data();

    QImage pixels; // null when held as its file
    QByteArray bytes;
    qint64 key = 0;

    // What its header tells: known when it is made, or once its file's header is read (a picture
    // made by fromFileUnread). Written once, before `state` says Known; read only after.
    enum State : int { Unknown, Known, Unreadable };
    mutable std::atomic<int> state { Unknown };
    // Whether its pixels were read at some size.
    mutable std::atomic<bool> pixelsRead { false };
    // Held only while the header read is noted: reads of the same header may run side by side,
    // and the first to end notes it.
    mutable std::mutex noting;
    mutable PictureDecoder::Header header;

    bool known() const { return state.load(std::memory_order_acquire) == Known; }
};

namespace {

// Keys of pictures held as files: below zero, where no QImage::cacheKey lies.
std::atomic<qint64> lastFileKey { 0 };

// The header of pixels at hand, as the decoder would give it for their file.
PictureDecoder::Header headerOf(const QImage& pixels)
{
    PictureDecoder::Header header;
    header.outcome = PictureDecoder::Outcome::Read;
    header.size = pixels.size();
    header.format = pixels.format();
    header.alpha = pixels.hasAlphaChannel();
    header.pixelBytes = pixels.sizeInBytes();
    header.decodeBytes = header.pixelBytes;
    return header;
}

} // namespace

Picture::Data::~Data()
{
    // No picture can ask for these pixels again: they make room for others at once.
    if (pixels.isNull() && key < 0)
        PictureMemory::pictureGone(key);
}

Picture::Picture(const QImage& pixels)
{
    if (pixels.isNull())
        return;
    auto data = std::make_shared<Data>();
    data->pixels = pixels;
    data->header = headerOf(pixels);
    data->key = pixels.cacheKey();
    data->pixelsRead.store(true);
    data->state.store(Data::Known, std::memory_order_release);
    d_ = std::move(data);
}

Picture Picture::fromFile(const QByteArray& bytes, const PictureDecoder::Header& header, const QImage& pixels)
{
    if (pixels.isNull())
        return {};
    // A file that takes as much room as its pixels (or more) gains nothing held as it is; nor
    // does one whose header was not read with them.
    if (bytes.isEmpty() || bytes.size() >= pixels.sizeInBytes() || header.outcome != PictureDecoder::Outcome::Read
        || !header.layout)
        return Picture(pixels);
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    // A body read from the network may have room to spare behind it; the file is held as it is.
    if (data->bytes.capacity() > data->bytes.size())
        data->bytes.squeeze();
    // Its size is the pixels', which the file is read at from now on; its reading is counted by
    // the file's own layout.
    data->header = headerOf(pixels);
    data->header.layout = header.layout;
    data->header.coefficientBytes = header.coefficientBytes;
    data->key = -(++lastFileKey);
    data->pixelsRead.store(true);
    data->state.store(Data::Known, std::memory_order_release);
    Picture picture;
    picture.d_ = std::move(data);
    // Read just now: the first paint finds them at hand.
    PictureMemory::keepReadWith(picture, pixels);
    return picture;
}

Picture Picture::fromFileUnread(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    if (data->bytes.capacity() > data->bytes.size())
        data->bytes.squeeze();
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
    return PictureMemory::readHeader(*this);
}

int Picture::width() const
{
    return known() ? d_->header.size.width() : 0;
}

int Picture::height() const
{
    return known() ? d_->header.size.height() : 0;
}

QSize Picture::size() const
{
    // As a null QImage has it.
    return known() ? d_->header.size : QSize(0, 0);
}

QImage::Format Picture::format() const
{
    return known() ? d_->header.format : QImage::Format_Invalid;
}

bool Picture::hasAlphaChannel() const
{
    return known() && d_->header.alpha;
}

qsizetype Picture::sizeInBytes() const
{
    return known() ? d_->header.pixelBytes : 0;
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

QByteArray Picture::fileBytes() const
{
    return heldAsFile() ? d_->bytes : QByteArray();
}

QImage Picture::toImage() const
{
    if (!d_ || isNull())
        return {};
    if (!d_->pixels.isNull())
        return d_->pixels;
    return PictureMemory::wholePixels(*this);
}

QImage Picture::toImage(const QSize& size) const
{
    if (!heldAsFile())
        return toImage();
    return PictureMemory::pixelsAt(*this, size);
}

bool Picture::readsSmallerAt(const QSize& size) const
{
    return heldAsFile() && known() && size.isValid() && !size.isEmpty() && size.width() <= width()
        && size.height() <= height() && size != this->size();
}

ReadingBudget::Count Picture::readingCountAt(const QSize& size) const
{
    if (!known())
        return {};
    if (!heldAsFile())
        return { sizeInBytes(), false };
    return PictureMemory::countOf(*this, size);
}

void Picture::forgetKeptPixels()
{
    PictureMemory::forgetWholePixels();
}

qsizetype Picture::keptPixelsBytes()
{
    return PictureMemory::wholePixelsBytes();
}

PictureDecoder::Header Picture::header() const
{
    return known() ? d_->header : PictureDecoder::Header();
}

void Picture::noteHeader(const PictureDecoder::Header& header) const
{
    if (!d_ || header.outcome != PictureDecoder::Outcome::Read)
        return;
    std::lock_guard guard(d_->noting);
    if (d_->state.load(std::memory_order_acquire) != Data::Unknown)
        return;
    d_->header = header;
    d_->state.store(Data::Known, std::memory_order_release);
}

void Picture::noteUnreadable() const
{
    // Pixels held are never unreadable.
    if (heldAsFile())
        d_->state.store(Data::Unreadable, std::memory_order_release);
}

void Picture::notePixelsRead() const
{
    if (d_)
        d_->pixelsRead.store(true);
}

bool Picture::pixelsReadOnce() const
{
    return d_ && d_->pixelsRead.load();
}
