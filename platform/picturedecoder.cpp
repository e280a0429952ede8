#include "picturedecoder.h"

#include "memorybudgets.h"
#include "threadprocessortime.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QImageReader>
#include <QPixelFormat>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

thread_local const PictureDecoder::Stop* stopInForce = nullptr;

// The file's bytes, handed to the reader a piece at a time, each once the read may go on: no stop
// requested, and the reading thread's processor time since the read began within the bound. Once
// either fails the read ends there: the reader is told the device cannot be read, and every later
// attempt is told the same.
//
// Not a QBuffer: Qt's JPEG reader takes a QBuffer's bytes whole, past any device.
class BoundedRead : public QIODevice {
public:
    BoundedRead(const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop)
        : bytes_(bytes), stop_(stop), inForce_(stopInForce), startNs_(threadProcessorNs()),
          boundNs_(qint64(PictureDecoder::processorBoundMs.get()) * 1'000'000)
    {
        // Unbuffered: every piece the reader asks for comes through readData, and is checked.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        wallClock_.start();
    }

    // Hands out at most `bytes` a piece from now on: a reader that takes what it is given meets a
    // check that often.
    void limitPieces(qint64 bytes) { pieceBytes_ = bytes; }

    // What has ended the read, checked once more now: work done since the last piece counts too.
    PictureDecoder::Outcome outcome()
    {
        mayGoOn();
        return ended_;
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!mayGoOn())
            return -1;
        const qint64 length = std::min({ maxSize, pieceBytes_, qint64(bytes_.size()) - pos() });
        if (length <= 0)
            return 0;
        std::memcpy(data, bytes_.constData() + pos(), size_t(length));
        return length;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool mayGoOn()
    {
        if (ended_ != PictureDecoder::Outcome::Read)
            return false;
        if ((stop_ && stop_->requested()) || (inForce_ && inForce_->requested()))
            ended_ = PictureDecoder::Outcome::Stopped;
        else if (processorNsSpent() > boundNs_)
            ended_ = PictureDecoder::Outcome::Unreadable;
        return ended_ == PictureDecoder::Outcome::Read;
    }

    // The thread's processor time since the read began. Asking for it is a system call, which a
    // read in small pieces would make thousands of times: it is asked only once the wall clock
    // (read without one) has moved on by a millisecond, as the thread cannot have spent more.
    qint64 processorNsSpent()
    {
        const qint64 wallNs = wallClock_.nsecsElapsed();
        if (wallNs - lastAskedWallNs_ >= 1'000'000) {
            lastAskedWallNs_ = wallNs;
            spentNs_ = threadProcessorNs() - startNs_;
        }
        return spentNs_;
    }

    const QByteArray bytes_;
    const std::optional<PictureDecoder::Stop> stop_;
    const PictureDecoder::Stop* const inForce_;
    const qint64 startNs_;
    const qint64 boundNs_;
    QElapsedTimer wallClock_;
    qint64 lastAskedWallNs_ = 0;
    qint64 spentNs_ = 0;
    qint64 pieceBytes_ = std::numeric_limits<qint64>::max();
    PictureDecoder::Outcome ended_ = PictureDecoder::Outcome::Read;
};

// As QImage lays out its lines: each a whole number of 32-bit words.
qsizetype pixelBytesOf(const QSize& size, int bitsPerPixel)
{
    const qint64 bytesPerLine = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return qsizetype(bytesPerLine * size.height());
}

int bitsPerPixelOf(QImage::Format format)
{
    return QImage::toPixelFormat(format).bitsPerPixel();
}

bool isJpeg(const QByteArray& bytes)
{
    return bytes.size() >= 2 && uchar(bytes.at(0)) == 0xFF && uchar(bytes.at(1)) == 0xD8;
}

// The logical screen of a GIF: its frames are drawn on it, and Qt's reader allocates it whole.
QSize gifScreen(const QByteArray& bytes)
{
    if (bytes.size() < 10 || !bytes.startsWith("GIF8"))
        return {};
    const auto at = [&](int i) { return int(uchar(bytes.at(i))) | int(uchar(bytes.at(i + 1))) << 8; };
    return { at(6), at(8) };
}

} // namespace

PictureDecoder::StopInForce::StopInForce(Stop stop) : stop_(std::move(stop)), previous_(stopInForce)
{
    stopInForce = &stop_;
}

PictureDecoder::StopInForce::~StopInForce()
{
    stopInForce = previous_;
}

PictureDecoder::PictureDecoder(Stop stop) : stop_(std::move(stop)) { }

PictureDecoder::Header PictureDecoder::header(const QByteArray& bytes) const
{
    Header header;
    if (bytes.isEmpty())
        return header;
    BoundedRead device(bytes, stop_);
    QImageReader reader(&device);
    const QSize size = reader.size();
    QImage::Format format = reader.imageFormat();
    const bool gif = reader.format() == "gif";
    header.outcome = device.outcome();
    if (header.outcome != Outcome::Read)
        return header;
    if (!size.isValid() || size.isEmpty()) {
        header.outcome = Outcome::Unreadable;
        return header;
    }
    if (format == QImage::Format_Invalid)
        format = QImage::Format_ARGB32;
    const QPixelFormat layout = QImage::toPixelFormat(format);
    header.size = size;
    header.format = format;
    // A colour table may carry transparency too.
    header.alpha
        = layout.alphaUsage() == QPixelFormat::UsesAlpha || layout.colorModel() == QPixelFormat::Indexed;
    header.pixelBytes = pixelBytesOf(size, layout.bitsPerPixel());
    header.decodeBytes = header.pixelBytes;
    if (gif) {
        const QSize screen = gifScreen(bytes);
        if (screen.isValid())
            header.decodeBytes = std::max(header.decodeBytes, pixelBytesOf(screen, 32));
    }
    return header;
}

PictureDecoder::Pixels PictureDecoder::read(const QByteArray& bytes, const QSize& size) const
{
    Pixels pixels;
    if (bytes.isEmpty())
        return pixels;
    BoundedRead device(bytes, stop_);
    QImageReader reader(&device);
    reader.setAllocationLimit(MemoryBudgets::decodeLimitMiB.get());
    const QSize own = reader.size();
    const QSize at = size.isValid() && !size.isEmpty() ? size : own;
    // Read at its own size, a file gives what QImageReader gives it; asked smaller, a JPEG
    // decodes no larger than it must, and other formats are scaled once read.
    if (at.isValid() && !at.isEmpty() && at != own)
        reader.setScaledSize(at);
    // Qt's JPEG reader takes what the device gives: in small pieces, a progressive file whose
    // scans take a dozen bytes and a pass over the whole picture each meets a check every few
    // dozen scans. Other readers may not take less than they ask.
    if (reader.format() == "jpeg")
        device.limitPieces(512);
    QImage image = reader.read();
    pixels.outcome = device.outcome();
    if (pixels.outcome != Outcome::Read)
        return pixels;
    if (image.isNull()) {
        pixels.outcome = Outcome::Unreadable;
        return pixels;
    }
    // A GIF gives its logical screen, whatever size its header gives: brought down to the size
    // asked, as QImageReader scales what it reads.
    if (at.isValid() && !at.isEmpty() && image.size() != at)
        image = image.scaled(at, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixels.image = image;
    return pixels;
}

qsizetype PictureDecoder::decodeBytesAt(const Header& header, const QByteArray& bytes, const QSize& size)
{
    if (header.outcome != Outcome::Read)
        return 0;
    const QSize at = size.isValid() && !size.isEmpty() ? size : header.size;
    qsizetype decoded = header.decodeBytes;
    QSize decodedSize = header.decodeBytes == header.pixelBytes ? header.size : QSize();
    // A JPEG decodes at its size divided by 1, 2, 4 or 8: the smallest of them that is no smaller
    // than `size` (libjpeg's other eighths lie between, never above). Other formats decode whole.
    if (isJpeg(bytes)) {
        int divisor = 1;
        while (divisor < 8 && header.size.width() / (divisor * 2) >= at.width()
            && header.size.height() / (divisor * 2) >= at.height())
            divisor *= 2;
        decoded = header.pixelBytes / (qsizetype(divisor) * divisor);
        decodedSize = divisor == 1 ? header.size : QSize();
    }
    if (decodedSize == at)
        return decoded;
    // Scaled, the pixels take at least 32 bits each.
    return decoded + pixelBytesOf(at, std::max(32, bitsPerPixelOf(header.format)));
}

QSize PictureDecoder::largestSizeWithin(const Header& header, const QByteArray& bytes, const QSize& wanted)
{
    if (header.outcome != Outcome::Read)
        return {};
    const qsizetype limit = qsizetype(MemoryBudgets::decodeLimitMiB.get()) * 1024 * 1024;
    QSize size = wanted.isValid() && !wanted.isEmpty() ? wanted : header.size;
    while (!size.isEmpty()) {
        if (decodeBytesAt(header, bytes, size) <= limit)
            return size;
        size = QSize(size.width() / 2, size.height() / 2);
    }
    return {};
}
