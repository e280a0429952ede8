#include "decoderparts.h"

namespace DecoderParts {

namespace {

// An icon or cursor holding a bitmap: Qt's reader reads the first picture of its directory, at
// most 256 x 256, into a picture of its own form, its mask beside it, then brings it to alpha in
// a copy. Its size and form are the bitmap's own, whatever its directory and its reader's header
// say.
struct IcoLayout final : Layout {
    ReaderHeader readerHeader(
        const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop) const override
    {
        ReaderHeader header = qtReaderHeader(bytes, stop);
        if (header.outcome == PictureDecoder::Outcome::Read) {
            header.size = decoded;
            header.format = format;
        }
        return header;
    }

protected:
    const char* readerFormat() const override { return "ico"; }
    QSize ownSize(const QSize&) const override { return decoded; }
};

} // namespace

// An icon or cursor: Qt's reader reads the first picture of its directory, whatever size the
// directory gives it. A PNG there is read as the PNG it is, so it is counted (and read) by its own
// header; a bitmap is at most 256 x 256, as Qt's reader takes one.
std::shared_ptr<Layout> icoLayout(const FileBytes& file)
{
    const auto made = std::make_shared<IcoLayout>();
    IcoLayout& layout = *made;
    // What Qt's reader checks to take a file for an icon.
    const uint type = file.le16(2);
    if (!file.has(0, 6 + 16) || file.le16(0) != 0 || (type != 1 && type != 2) || file.le16(4) == 0
        || file.u8(6 + 3) != 0 || (file.le16(6 + 4) > 1 && type != 2) || (file.le16(6 + 6) > 32 && type != 2)
        || file.le32(6 + 8) < 40)
        return made;
    const qint64 length = file.le32(6 + 8);
    const qint64 offset = file.le32(6 + 12);
    if (!file.has(offset, length) || !file.has(offset, 8))
        return made;
    if (file.mid(offset, 8) == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        const QByteArray png = file.mid(offset, length);
        return pngLayout(FileBytes(png), offset, length);
    }
    if (!file.has(offset, 40))
        return made;
    const int bits = int(file.le16(offset + 14)) ? int(file.le16(offset + 14)) : int(file.le16(6 + 6));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return made;
    const int width = file.u8(6) ? int(file.u8(6)) : int(qint32(file.le32(offset + 4)));
    const int height = file.u8(7) ? int(file.u8(7)) : int(qint32(file.le32(offset + 8))) / 2;
    if (width <= 0 || height <= 0 || width > 256 || height > 256)
        return made;
    layout.decoded = QSize(width, height);
    layout.format = QImage::Format_ARGB32_Premultiplied;
    // Read into a picture of its own form, its mask beside it, then brought to alpha in a copy.
    layout.keptBytes = 2 * pixelBytesOf(layout.decoded, 32) + pixelBytesOf(layout.decoded, 1);
    layout.valid = true;
    return made;
}

} // namespace DecoderParts
