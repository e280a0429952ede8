#include "gifread.h"

#include "areascaler.h"
#include "decoderparts.h"

#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// What Qt's reader draws for an index past its colour table, and the colour of a transparent one
// without its alpha.
constexpr QRgb kTransparent = 0x00FFFFFF;

// Codes counted between looks at `goOn`.
constexpr int kCodesBetweenLooks = 4096;

// Qt's reader's walk down the screen as a frame's rows come, one step at each row's end: the row
// the next comes on, and, for an interlaced frame without a transparent colour, the rows below it
// into which an early pass's row is copied until a later pass comes (Qt shows a frame as it
// comes). Once a row falls below
// the screen, or the frame lies right of it, no further row is drawn. Small interlaced frames
// (under five rows) take Qt's own order, rows drawn twice and rows left to their copy.
struct RowWalk {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int pass = 0;
    int y = 0;
    bool out = false;
    bool copied = false;

    RowWalk() = default;
    RowWalk(
        int frameTop, int frameBottom, int frameLeft, const QSize& screen, bool interlaced, bool transparent)
        : top(frameTop), bottom(frameBottom), left(frameLeft), screenWidth(screen.width()),
          screenHeight(screen.height()), pass(interlaced ? 1 : 0), y(frameTop),
          out(frameLeft >= screen.width() || frameTop >= screen.height()), copied(!transparent)
    {
    }

    // The screen row the next row of the frame is drawn on, or -1.
    int row() const { return out || y >= screenHeight ? -1 : y; }

    // A row has ended: `copy(from, to)` for each row an interlaced pass copies it into.
    template <typename Copy> void next(Copy copy)
    {
        out = left >= screenWidth || y >= screenHeight;
        if (out)
            return;
        const auto copyDown = [&](int most) {
            for (int i = 1; copied && i <= std::min(most, bottom - y); ++i)
                copy(y, y + i);
        };
        switch (pass) {
        case 0:
            ++y;
            break;
        case 1:
            copyDown(7);
            y += 8;
            if (y > bottom) {
                pass = 2;
                y = top + 4;
                if (y > bottom) {
                    y = top + 2;
                    if (y > bottom) {
                        pass = 0;
                        y = top + 1;
                    }
                }
            }
            break;
        case 2:
            copyDown(3);
            y += 8;
            if (y > bottom) {
                pass = 3;
                y = top + 2;
                if (y > bottom) {
                    y = top + 1;
                }
            }
            break;
        case 3:
            copyDown(1);
            y += 4;
            if (y > bottom) {
                pass = 4;
                y = top + 1;
            }
            break;
        default:
            y += 2;
            break;
        }
        if (y >= screenHeight)
            out = true;
    }
};

// The screen Qt's reader draws a first frame of `frame` on, for a file that claims `claimed`: the
// claim, but where it is more than ten times the frame and 16384 pixels a side, the frame's
// extent stands for it (a screen far larger than its frame is not believed); empty where it holds
// no pixel, or 16384 x 16384 or more.
QSize gifScreenOf(const QSize& claimed, const QRect& frame)
{
    int width = claimed.width();
    int height = claimed.height();
    if (width / 10 > std::max(frame.width(), 16384))
        width = -1;
    if (height / 10 > std::max(frame.height(), 16384))
        height = -1;
    if (width <= 0)
        width = frame.left() + frame.width();
    if (height <= 0)
        height = frame.top() + frame.height();
    if (width <= 0 || height <= 0 || qint64(width) * height >= qint64(16384) * 16384)
        return {};
    return QSize(width, height);
}

// The LZW decode of a frame's compressed pixels, given a line at a time, as Qt's reader decodes
// codes that an encoder writes (see GifScreen::Start::Irregular). A clear code costs nothing but
// its bits: the table is begun again by its next code's number alone, never cleared (giflib,
// which decoded them before, wrote all 4096 of its entries at each clear code, 16 KiB: a file of
// a clear code before every code, 2.3 MB, took 20 times as long as Qt's reader).
class LzwLines {
public:
    // The codes of `codeBits` (2 to 8) a colour, in the file's blocks from `blocksAt` (a block's
    // length, then its bytes) up to `blocksEnd`, then in `cutLength` bytes at `cutAt` (a last
    // block the file cuts short).
    LzwLines(
        const uchar* file, qint64 blocksAt, qint64 blocksEnd, qint64 cutAt, qint64 cutLength, int codeBits)
        : file_(file), blockAt_(blocksAt), blocksEnd_(blocksEnd), cutAt_(cutAt), cutLength_(cutLength),
          clear_(1 << codeBits), codeBits_(codeBits)
    {
        for (int code = 0; code < clear_; ++code)
            firsts_[size_t(code)] = uchar(code);
        begin();
    }

    // The next `length` colour indices into `into`. False where the codes end first, or are none
    // that Qt's reader decodes alike.
    bool line(uchar* into, int length)
    {
        int given = 0;
        while (given < length) {
            while (stacked_ > 0 && given < length)
                into[given++] = stack_[size_t(--stacked_)];
            if (given == length)
                break;
            const int code = nextCode();
            if (code < 0 || code == clear_ + 1)
                return false;
            if (code == clear_) {
                begin();
                continue;
            }
            if (first_) {
                if (code > clear_)
                    return false;
                first_ = false;
                previous_ = code;
                into[given++] = uchar(code);
                continue;
            }
            if (code > next_)
                return false;
            // Its run, last colour first, onto the stack: the code the table is about to hold is
            // the previous run and that run's first colour.
            int at = code;
            if (code == next_) {
                stack_[size_t(stacked_++)] = firsts_[size_t(previous_)];
                at = previous_;
            }
            while (at > clear_) {
                stack_[size_t(stacked_++)] = lasts_[size_t(at)];
                at = prefixes_[size_t(at)];
            }
            stack_[size_t(stacked_++)] = uchar(at);
            if (next_ < 4096) {
                prefixes_[size_t(next_)] = quint16(previous_);
                lasts_[size_t(next_)] = uchar(at);
                firsts_[size_t(next_)] = firsts_[size_t(previous_)];
                if (++next_ >= widening_ && widening_ < 4096) {
                    widening_ *= 2;
                    ++bits_;
                }
            }
            previous_ = code;
        }
        return true;
    }

private:
    void begin()
    {
        bits_ = codeBits_ + 1;
        next_ = clear_ + 2;
        widening_ = 2 * clear_;
        first_ = true;
    }

    // The next code, or -1 where the bytes end.
    int nextCode()
    {
        while (heldBits_ < bits_) {
            if (inBlock_ == 0) {
                if (blockAt_ < blocksEnd_) {
                    inBlock_ = file_[blockAt_];
                    byteAt_ = blockAt_ + 1;
                    blockAt_ += 1 + inBlock_;
                } else if (cutLength_ > 0) {
                    inBlock_ = cutLength_;
                    byteAt_ = cutAt_;
                    cutLength_ = 0;
                } else {
                    return -1;
                }
                continue;
            }
            held_ |= quint32(file_[byteAt_++]) << heldBits_;
            heldBits_ += 8;
            --inBlock_;
        }
        const int code = int(held_ & ((1u << bits_) - 1));
        held_ >>= bits_;
        heldBits_ -= bits_;
        return code;
    }

    const uchar* const file_;
    qint64 blockAt_;
    const qint64 blocksEnd_;
    const qint64 cutAt_;
    qint64 cutLength_;
    qint64 byteAt_ = 0;
    qint64 inBlock_ = 0;
    quint32 held_ = 0;
    int heldBits_ = 0;
    const int clear_;
    const int codeBits_;
    int bits_ = 0;
    int next_ = 0;
    int widening_ = 0;
    bool first_ = true;
    int previous_ = 0;
    // Each code of the table: the code of its run but the last colour, that colour, and the run's
    // first colour; a run of up to 4096 colours, last first.
    quint16 prefixes_[4096] {};
    uchar lasts_[4096] {};
    uchar firsts_[4096] {};
    uchar stack_[4097] {};
    int stacked_ = 0;
};

} // namespace

struct GifScreen::State {
    explicit State(const QByteArray& file) : bytes(file) { }

    const QByteArray& bytes;
    QSize screen;
    QImage::Format format = QImage::Format_Invalid;
    // The first frame, as Qt's reader places it.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
    bool interlaced = false;
    // What each index draws, and what the screen holds where the frame draws nothing.
    QRgb colours[256] {};
    QRgb background = 0;
    // The pixels Qt's reader draws from the frame's codes (at most the frame's, where more are
    // drawn nowhere).
    qint64 pixels = 0;

    // The decode of the frame's compressed pixels, as far as the file holds them.
    std::unique_ptr<LzwLines> lzw;

    RowWalk walk;
    qint64 decodedRows = 0;
    std::vector<uchar> line;
    // An interlaced frame's rows on the screen, each written as far as `written` says (a row a
    // pass copied is written whole), decoded all at the first rows asked. Nothing reads a row
    // past that, so the bytes are left as the system hands them out, never cleared: a large block
    // comes untouched and its pages are given as the passes write them, between looks at `goOn`
    // (cleared first, the 81 MB of a 9000 x 9000 frame kept a stop waiting up to 2 s at load).
    std::unique_ptr<uchar[]> kept;
    std::vector<int> written;
    bool keptDecoded = false;
    int nextRow = 0;

    int visibleWidth() const
    {
        return left >= screen.width() ? 0 : std::min(left + width, screen.width()) - left;
    }
};

GifScreen::GifScreen(const QByteArray& bytes) : state_(std::make_unique<State>(bytes)) { }

GifScreen::~GifScreen() = default;

QSize GifScreen::size() const
{
    return state_->screen;
}

QImage::Format GifScreen::format() const
{
    return state_->format;
}

qsizetype GifScreen::ownBytes(int frameWidth, qint64 interlacedArea, int interlacedRows)
{
    // The decode's state (its table of 4096 codes and a run's stack, 20 KiB) and the screen's
    // colours.
    constexpr qsizetype kDecoderBytes = 32 << 10;
    return kDecoderBytes + std::max(0, frameWidth) + qsizetype(interlacedArea)
        + 4 * qsizetype(interlacedRows);
}

GifScreen::Start GifScreen::start(const std::function<bool()>& goOn)
{
    State& s = *state_;
    const QByteArray& bytes = s.bytes;
    const DecoderParts::FileBytes file(bytes);

    // The screen and its colours, as Qt's reader takes them.
    if (!file.has(0, 13))
        return Start::Unreadable;
    const int claimedWidth = int(file.le16(6));
    const int claimedHeight = int(file.le16(8));
    const uint screenFlags = file.u8(10);
    const bool globalTable = (screenFlags & 0x80) != 0;
    const int globalCount = 2 << (screenFlags & 7);
    const int backgroundIndex = globalTable ? int(file.u8(11)) : -1;
    qint64 at = 13;
    // One more entry than the table: an index one past it is transparent.
    std::vector<QRgb> global;
    if (globalTable) {
        if (!file.has(at, 3 * qint64(globalCount)))
            return Start::Unreadable;
        global.resize(size_t(globalCount) + 1);
        for (int i = 0; i < globalCount; ++i, at += 3)
            global[size_t(i)] = qRgb(int(file.u8(at)), int(file.u8(at + 1)), int(file.u8(at + 2)));
        global[size_t(globalCount)] = kTransparent;
    }
    // The blocks before the first frame: its control (whose transparent index counts), other
    // extensions, each a chain of blocks skipped.
    int transparentIndex = -1;
    while (true) {
        if (!file.has(at, 1))
            return Start::Unreadable;
        const uint introducer = file.u8(at++);
        if (introducer == 0x2C)
            break;
        if (introducer != 0x21 || !file.has(at, 1))
            return Start::Unreadable;
        const uint label = file.u8(at++);
        if (label == 0xF9) {
            // Its size and four bytes, whatever its size says.
            if (!file.has(at, 5))
                return Start::Unreadable;
            transparentIndex = (file.u8(at + 1) & 1) ? int(file.u8(at + 4)) : -1;
            at += 5;
        }
        while (true) {
            if (!file.has(at, 1))
                return Start::Unreadable;
            const uint length = file.u8(at++);
            if (length == 0)
                break;
            at += length;
        }
    }
    if (!file.has(at, 9))
        return Start::Unreadable;
    s.left = int(file.le16(at));
    s.top = int(file.le16(at + 2));
    s.width = int(file.le16(at + 4));
    s.height = int(file.le16(at + 6));
    const uint frameFlags = file.u8(at + 8);
    at += 9;
    s.screen = gifScreenOf(QSize(claimedWidth, claimedHeight), QRect(s.left, s.top, s.width, s.height));
    if (s.screen.isEmpty())
        return Start::Unreadable;
    const int screenWidth = s.screen.width();
    const int screenHeight = s.screen.height();
    s.format = transparentIndex >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    s.bottom = std::max(0, std::min(s.top + s.height, screenHeight) - 1);
    s.interlaced = (frameFlags & 0x40) != 0;
    const bool localTable = (frameFlags & 0x80) != 0;
    const int localCount = localTable ? 2 << (frameFlags & 7) : 0;
    const int colourCount = localTable ? localCount : globalCount;
    std::vector<QRgb> local;
    if (localTable) {
        if (!file.has(at, 3 * qint64(localCount)))
            return Start::Unreadable;
        local.resize(size_t(localCount) + 1);
        for (int i = 0; i < localCount; ++i, at += 3)
            local[size_t(i)] = qRgb(int(file.u8(at)), int(file.u8(at + 1)), int(file.u8(at + 2)));
        local[size_t(localCount)] = kTransparent;
    }
    const std::vector<QRgb>& table = localTable ? local : global;
    for (int index = 0; index < 256; ++index) {
        QRgb colour = index > colourCount ? kTransparent : table.empty() ? 0 : table[size_t(index)];
        if (index == transparentIndex)
            colour &= kTransparent;
        s.colours[index] = colour;
    }
    // A frame that does not cover the screen is drawn on its transparent colour, or its
    // background colour; one that does, on nothing (zeros).
    if (s.left || s.top || s.width < screenWidth || s.height < screenHeight) {
        if (transparentIndex >= 0)
            s.background = s.colours[transparentIndex];
        else if (backgroundIndex >= 0)
            s.background = s.colours[backgroundIndex];
    }

    // The compressed pixels: their code size, then blocks up to an empty one. A file cut in them
    // gives what its reader drew of the bytes it had, once it had one of them.
    if (!file.has(at, 1))
        return Start::Unreadable;
    const int codeBits = int(file.u8(at++));
    if (codeBits > 12)
        return Start::Unreadable;
    const qint64 dataAt = at;
    qint64 wholeEnd = at;
    qint64 cutAt = -1;
    qint64 cutLength = 0;
    bool ended = false;
    while (true) {
        if (!file.has(at, 1))
            break;
        const qint64 length = file.u8(at);
        if (length == 0) {
            ended = true;
            break;
        }
        if (!file.has(at + 1, length)) {
            cutAt = at + 1;
            cutLength = file.size() - cutAt;
            break;
        }
        at += 1 + length;
        wholeEnd = at;
    }
    if (!ended && wholeEnd == dataAt && cutLength == 0)
        return Start::Unreadable;
    if (codeBits < 2 || codeBits > 8)
        return Start::Irregular;

    // Its codes counted as Qt's reader reads them: the pixels it draws, and whether each code is
    // one decoded alike here (a colour, a code of the table, or the one that the table is about
    // to hold).
    const qint64 framePixels = qint64(s.width) * s.height;
    {
        const int clear = 1 << codeBits;
        const int end = clear + 1;
        int bitsNow = codeBits + 1;
        int nextCode = clear + 2;
        int nextWidening = 2 * clear;
        bool first = true;
        int previous = 0;
        std::vector<quint16> lengths(4096, 1);
        quint32 held = 0;
        int heldBits = 0;
        int codes = 0;
        qint64 drawn = 0;
        bool over = false;
        const auto counted = [&](qint64 from, qint64 to) {
            for (qint64 i = from; i < to && !over; ++i) {
                held |= quint32(file.u8(i)) << heldBits;
                heldBits += 8;
                while (heldBits >= bitsNow) {
                    const int code = int(held & ((1u << bitsNow) - 1));
                    held >>= bitsNow;
                    heldBits -= bitsNow;
                    if (++codes == kCodesBetweenLooks) {
                        codes = 0;
                        if (!goOn())
                            return false;
                    }
                    if (code == clear) {
                        bitsNow = codeBits + 1;
                        nextWidening = 2 * clear;
                        nextCode = clear + 2;
                        first = true;
                        continue;
                    }
                    if (code == end) {
                        over = true;
                        break;
                    }
                    if (first) {
                        if (code > clear)
                            return false;
                        drawn += 1;
                        first = false;
                    } else {
                        if (code > nextCode)
                            return false;
                        const int length
                            = code == nextCode ? lengths[size_t(previous)] + 1 : lengths[size_t(code)];
                        if (nextCode < 4096) {
                            lengths[size_t(nextCode)] = quint16(lengths[size_t(previous)] + 1);
                            if (++nextCode >= nextWidening && nextWidening < 4096) {
                                nextWidening *= 2;
                                ++bitsNow;
                            }
                        }
                        drawn += length;
                    }
                    previous = code;
                    if (drawn > framePixels) {
                        over = true;
                        break;
                    }
                }
            }
            return true;
        };
        bool regular = true;
        for (qint64 block = dataAt; regular && !over && block < wholeEnd; block += 1 + file.u8(block))
            regular = counted(block + 1, block + 1 + file.u8(block));
        if (regular && !over && cutAt >= 0)
            regular = counted(cutAt, cutAt + cutLength);
        if (!goOn())
            return Start::Ended;
        if (!regular)
            return Start::Irregular;
        // Pixels past the frame's are drawn below it where the screen goes on.
        if (drawn > framePixels) {
            RowWalk walk(s.top, s.bottom, s.left, s.screen, s.interlaced, transparentIndex >= 0);
            for (int row = 0; row < s.height && walk.row() >= 0; ++row)
                walk.next([](int, int) {});
            if (walk.row() >= 0 || s.width == 0)
                return Start::Irregular;
        }
        s.pixels = std::min(drawn, framePixels);
    }
    s.walk = RowWalk(s.top, s.bottom, s.left, s.screen, s.interlaced, transparentIndex >= 0);
    if (s.pixels == 0 || s.visibleWidth() <= 0 || s.walk.row() < 0)
        return Start::Ready;

    s.lzw = std::make_unique<LzwLines>(
        reinterpret_cast<const uchar*>(bytes.constData()), dataAt, wholeEnd, cutAt, cutLength, codeBits);
    s.line.resize(size_t(s.width));
    if (s.interlaced) {
        const int rows = s.bottom - s.top + 1;
        s.kept
            = std::make_unique_for_overwrite<uchar[]>(size_t(s.visibleWidth()) * size_t(std::max(0, rows)));
        s.written.assign(size_t(std::max(0, rows)), 0);
    }
    return Start::Ready;
}

bool GifScreen::rows(
    int top, int count, uchar* bits, qsizetype bytesPerLine, const std::function<bool()>& goOn)
{
    State& s = *state_;
    if (top != s.nextRow || count <= 0 || top + count > s.screen.height())
        return false;
    const int visible = s.visibleWidth();
    // The frame's next row: whole, or as far as Qt's reader drew it. Its count of pixels, or -1
    // when its codes failed.
    const auto decoded = [&]() -> int {
        const qint64 done = s.decodedRows * s.width;
        const int length = int(std::min<qint64>(s.width, s.pixels - done));
        if (length <= 0)
            return 0;
        if (!goOn() || !s.lzw->line(s.line.data(), length))
            return -1;
        ++s.decodedRows;
        return length;
    };
    if (s.interlaced && !s.keptDecoded && s.lzw) {
        s.keptDecoded = true;
        while (s.walk.row() >= 0) {
            const int row = s.walk.row();
            const int length = decoded();
            if (length < 0)
                return false;
            if (length == 0)
                break;
            if (row > s.bottom)
                return false;
            const int drawn = std::min(visible, length);
            std::memcpy(s.kept.get() + size_t(row - s.top) * size_t(visible), s.line.data(), size_t(drawn));
            s.written[size_t(row - s.top)] = std::max(s.written[size_t(row - s.top)], drawn);
            if (length < s.width)
                break;
            s.walk.next([&s, visible](int from, int to) {
                std::memcpy(s.kept.get() + size_t(to - s.top) * size_t(visible),
                    s.kept.get() + size_t(from - s.top) * size_t(visible), size_t(visible));
                s.written[size_t(to - s.top)] = visible;
            });
        }
    }
    for (int y = top; y < top + count; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y - top) * bytesPerLine);
        std::fill(row, row + s.screen.width(), s.background);
        QRgb* frameRow = row + s.left;
        if (s.interlaced) {
            if (y < s.top || y > s.bottom || !s.kept)
                continue;
            const uchar* indices = s.kept.get() + size_t(y - s.top) * size_t(visible);
            for (int x = 0, end = s.written[size_t(y - s.top)]; x < end; ++x)
                frameRow[x] = s.colours[indices[x]];
            continue;
        }
        if (!s.lzw || s.walk.row() != y)
            continue;
        const int length = decoded();
        if (length < 0)
            return false;
        const int drawn = std::min(visible, length);
        for (int x = 0; x < drawn; ++x)
            frameRow[x] = s.colours[s.line[size_t(x)]];
        if (length == s.width)
            s.walk.next([](int, int) {});
    }
    s.nextRow = top + count;
    return true;
}

namespace DecoderParts {

namespace {

// A GIF whose screen has at most this many pixels, and whose codes are not decoded here as Qt's
// reader decodes them (see GifScreen::Start::Irregular), is read whole by Qt's reader, which looks
// at the stop and the bound only between pieces of 4 KiB of the file: this keeps its screen's
// clearing and filling within a few milliseconds. A larger one is no picture (unless it is counted
// whole).
constexpr qint64 kGifWholePixels = 1 << 20;

// A GIF's layout: its logical screen and first frame, as Qt's reader draws them. Decoded here a
// line at a time and read smaller a band of its screen's rows at a time (see GifScreen), or, where
// its codes are not decoded here as Qt's reader decodes them and its screen is small, by Qt's
// reader.
struct GifLayout final : Layout {
    // The size Qt's reader's header names for it, which may not be the screen its decode draws
    // (see gifLayout): a read at its own size brings that screen to this size.
    QSize namedSize;
    // Its first frame, and what an interlaced one keeps of the screen it covers while its passes
    // come (one byte a pixel, see GifScreen), in pixels and rows.
    QSize frame;
    qint64 frameArea = 0;
    qint64 interlacedArea = 0;
    int interlacedRows = 0;

    QSize named() const override { return namedSize; }
    qsizetype bytesAt(const QSize& at) const override;
    bool readsInBands(const QSize& at) const override { return smallerWithin(at, decoded); }

    // Whether its read is counted as Qt's reader decodes it, whole, whatever size it is read at:
    // where its first frame covers less than a quarter of its screen, most of what is read is the
    // screen's background, which no byte of the file earns.
    bool countedWhole() const { return pixelsOf(decoded) > 4 * frameArea; }
    // Whether Qt's reader may read it, where its codes are not decoded here alike.
    bool qtMayRead() const { return pixelsOf(decoded) <= kGifWholePixels || countedWhole(); }

protected:
    // The screen its bytes leave is drawn and brought to size from nothing, which they do not
    // earn, though its frame is decoded here, looked at between its lines: a quarter of what any
    // file may decode so.
    qint64 cutDecodedPixels() const override { return Layout::cutDecodedPixels() / 4; }
    const char* readerFormat() const override { return "gif"; }
    // Its reader's header may name another size than its screen (see gifLayout).
    bool readerNamesDecode() const override { return false; }
    qint64 workAt(const QSize& at, qsizetype sourceBytes) const override;
    std::optional<PictureDecoder::Pixels> readOwn(
        const QByteArray& source, const QSize& at, ReadWatch& watch) const override;
};

} // namespace

// A GIF's logical screen and first frame, as Qt's reader draws them: the screen (unless it is more
// than ten times its frame and 16384 pixels, when the frame's extent stands for it), which is
// read a band of rows at a time (see GifScreen); and, for Qt's reader, which a GIF whose codes
// are not decoded here alike is read by where its screen is small, the screen whole and a copy of
// the frame's area when the frame asks for what was under it to be put back.
std::shared_ptr<Layout> gifLayout(const FileBytes& file)
{
    const auto made = std::make_shared<GifLayout>();
    GifLayout& layout = *made;
    if (!(file.startsWith("GIF87a", 6) || file.startsWith("GIF89a", 6)) || !file.has(6, 7))
        return made;
    const int claimedWidth = int(file.le16(6));
    const int claimedHeight = int(file.le16(8));
    const uint flags = file.u8(10);
    qint64 at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    bool restore = false;
    bool transparent = false;
    // The blocks before the first frame: extensions, each a chain of sub-blocks.
    while (true) {
        if (!file.has(at, 1))
            return made;
        const uint introducer = file.u8(at);
        if (introducer == 0x2C)
            break;
        if (introducer != 0x21 || !file.has(at, 2))
            return made;
        const uint label = file.u8(at + 1);
        at += 2;
        if (label == 0xF9 && file.has(at, 5)) {
            const uint packed = file.u8(at + 1);
            restore = ((packed >> 2) & 7) == 3;
            transparent = (packed & 1) != 0;
        }
        while (file.has(at, 1) && file.u8(at) != 0)
            at += 1 + file.u8(at);
        ++at;
    }
    if (!file.has(at, 10))
        return made;
    const int left = int(file.le16(at + 1));
    const int top = int(file.le16(at + 3));
    const int frameWidth = int(file.le16(at + 5));
    const int frameHeight = int(file.le16(at + 7));
    // Its compressed pixels: each code, of a bit more than its least code size, gives at most
    // 4096 pixels. Fewer bytes than the frame needs so leave the rest of the screen drawn from
    // nothing, which its bytes do not earn.
    {
        const uint packed = file.u8(at + 9);
        qint64 data = at + 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
        const uint codeBits = std::min(12u, file.u8(data) + 1);
        qint64 bytes = 0;
        for (++data; file.has(data, 1) && file.u8(data) != 0; data += 1 + file.u8(data))
            bytes += std::min<qint64>(file.u8(data), file.size() - data - 1);
        if (bytes * 8 < qint64(frameWidth) * frameHeight / 4096 * codeBits)
            layout.cut = true;
    }
    layout.decoded = gifScreenOf(QSize(claimedWidth, claimedHeight), QRect(left, top, frameWidth, frameHeight));
    // Qt's reader's header comes from a walk of its own over the file, which believes a side of
    // the screen unless it is more than ten times the first frame's and 200 pixels (its decode:
    // 16384): a screen of 21488 x 3000 whose frame of no height lies at row 19590 is named
    // 21488 x 19590, and decoded at 21488 x 3000. A file it names no picture is none.
    const auto namedSide = [](int claimed, int start, int extent) {
        return claimed / 10 > std::max(extent, 200) || claimed <= 0 ? start + extent : claimed;
    };
    layout.namedSize
        = QSize(namedSide(claimedWidth, left, frameWidth), namedSide(claimedHeight, top, frameHeight));
    if (layout.decoded.isEmpty() || layout.namedSize.isEmpty())
        return made;
    const int screenWidth = layout.decoded.width();
    const int screenHeight = layout.decoded.height();
    layout.format = transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    layout.frame = QSize(frameWidth, frameHeight);
    if (left < screenWidth && top < screenHeight) {
        // The part of the screen it covers, which an interlaced frame keeps while its passes come.
        const int rows = std::max(0, std::min(top + frameHeight, screenHeight) - top);
        layout.frameArea = qint64(std::min(left + frameWidth, screenWidth) - left) * rows;
        if (file.u8(at + 9) & 0x40) {
            layout.interlacedRows = rows;
            layout.interlacedArea = layout.frameArea;
        }
    }
    if (restore) {
        const int areaWidth
            = std::min(screenWidth - 1, std::max(0, std::min(left + frameWidth, screenWidth) - 1))
            - std::min(screenWidth - 1, left) + 1;
        const int areaHeight
            = std::min(screenHeight - 1, std::max(0, std::min(top + frameHeight, screenHeight) - 1))
            - std::min(screenHeight - 1, top) + 1;
        layout.keptBytes = pixelBytesOf(QSize(areaWidth, areaHeight), 32);
    }
    layout.valid = true;
    return made;
}

// What reading it at `at` holds: smaller than its screen, the result with its sums and a band of
// the screen's rows, beside them the frame's decode and a line of it; otherwise the screen whole
// (and its scaling to `at`); an interlaced frame's indices either way. Where Qt's reader may read
// it instead, or the screen is mostly background, what Qt's reader allocates if more: the screen
// whole, the copy of the frame's area it keeps for the next frame, and the scaling.
qsizetype GifLayout::bytesAt(const QSize& at) const
{
    const QSize screen = decoded;
    const qsizetype scaling = scalingBytes(screen, at);
    const qsizetype indices = qsizetype(interlacedArea) + 4 * qsizetype(interlacedRows);
    qsizetype bytes = readsInBands(at)
        ? scaling + pixelBytesOf(QSize(screen.width(), AreaScaler::bandRowsOf(screen.width())), 32)
            + GifScreen::ownBytes(frame.width(), interlacedArea, interlacedRows)
        : pixelBytesOf(screen, 32) + scaling + indices;
    if (qtMayRead())
        bytes = std::max(bytes, keptBytes + pixelBytesOf(screen, 32) + scaling);
    return bytes;
}

// Its frame is decoded as far as its rows lie on the screen, each of its codes giving at most
// 4096 pixels, and a code taking at least 3 bits: no more than its bytes give.
qint64 GifLayout::workAt(const QSize& at, qsizetype sourceBytes) const
{
    return 4 * qint64(sourceBytes) + pixelsOf(at) + 4 * pixelsOf(decoded) + keptBytes
        + std::min(qint64(frame.width()) * std::min(frame.height(), decoded.height()),
            4096 * (8 * qint64(sourceBytes) / 3 + 1));
}

// The pixels of the GIF `gif` of `layout` at `at`: its screen as Qt's reader draws its first frame
// on it, decoded a line at a time, the stop and the processor bound of `watch` looked
// at between lines; smaller than the screen, a band of its rows at a time, each brought into the
// result as it comes. Nothing when Qt's reader is to read it (a small screen whose codes are not
// decoded here alike).
std::optional<PictureDecoder::Pixels> GifLayout::readOwn(
    const QByteArray& gif, const QSize& at, ReadWatch& watch) const
{
    const GifLayout& layout = *this;
    using Outcome = PictureDecoder::Outcome;
    const auto goOn = [&watch] { return watch.mayGoOn(); };
    GifScreen screen(gif);
    GifScreen::Start start = screen.start(goOn);
    if (start == GifScreen::Start::Ready
        && (screen.size() != layout.decoded || screen.format() != layout.format))
        start = GifScreen::Start::Irregular;
    if (start == GifScreen::Start::Irregular && layout.qtMayRead() && watch.outcome() == Outcome::Read)
        return std::nullopt;
    QImage image;
    if (start == GifScreen::Start::Ready && layout.readsInBands(at)) {
        QImage band(layout.decoded.width(), AreaScaler::bandRowsOf(layout.decoded.width()), layout.format);
        const AreaScaler::Rows source { layout.decoded, layout.format, layout.format == QImage::Format_ARGB32,
            [&](int top, int count) -> QImage {
                count = std::min(count, band.height());
                if (band.isNull() || !screen.rows(top, count, band.bits(), band.bytesPerLine(), goOn))
                    return {};
                return band;
            } };
        image = AreaScaler::scaled(source, at, goOn);
    } else if (start == GifScreen::Start::Ready) {
        image = QImage(layout.decoded, layout.format);
        const int rowsAtOnce = AreaScaler::bandRowsOf(layout.decoded.width());
        // Looked at between bands too: the screen's rows beyond the frame decode nothing.
        for (int top = 0; !image.isNull() && top < image.height(); top += rowsAtOnce) {
            if (!goOn()
                || !screen.rows(top, std::min(rowsAtOnce, image.height() - top), image.scanLine(top),
                    image.bytesPerLine(), goOn))
                image = QImage();
        }
        if (!image.isNull() && image.size() != at)
            image = AreaScaler::scaled(image, at, goOn);
    }
    return pixelsEnded(watch, std::move(image));
}

} // namespace DecoderParts
