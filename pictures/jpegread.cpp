#include "decoderparts.h"

#include "areascaler.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QThread>
#include <QtMath>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

// After <cstdio>: libjpeg's header names FILE and size_t without including what declares them.
#include <jpeglib.h>
// After jpeglib.h, whose types its warning codes are told with.
#include <jerror.h>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace DecoderParts {

namespace {

// A JPEG's layout: what its frame and first scan say, and the bytes of its scan data. It decodes
// at a number of eighths of its size (see jpegEighthsAt), by libjpeg directly (see read).
struct JpegFrameComponent {
    int id;
    int h;
    int v;
    // Its blocks, rounded up to whole MCUs as libjpeg keeps them.
    qint64 blocks;
};

// The passes over blocks that a file's scans make as an honest encoder writes them, by kind: each
// coefficient's first pass once, then each refinement of its next bit once, in order (see
// JpegLayout::walkScans). What its frame may cost beside its bytes is counted from them (see
// jpegFrameWork).
struct JpegHonestPasses {
    qint64 sequential = 0;
    qint64 dcFirst = 0;
    qint64 acFirst = 0;
    qint64 dcRefined = 0;
    qint64 acRefined = 0;
};

class JpegWalkLooks;

struct JpegLayout final : Layout {
    // Decoded into a buffer of the whole picture's coefficients (progressive, or a first scan that
    // leaves components for later scans), whatever the size read: `keptBytes` holds it as
    // allocated, `coefficients` as libjpeg counts it.
    bool multiScan = false;
    bool progressive = false;
    // The blocks its scans pass as an honest file's would, walked with its scans' data.
    JpegHonestPasses honestPasses;
    qsizetype coefficients = 0;
    bool arithmetic = false;
    // Its frame's coefficient blocks, its components and their largest sampling.
    qint64 blocks = 0;
    std::array<JpegFrameComponent, 10> components {};
    int componentCount = 0;
    int hMax = 1;
    int vMax = 1;
    // The bytes of its scans' entropy-coded data that libjpeg's decoding takes, over the whole
    // file (see walkScans): what earns its read's work.
    qint64 scanBytes = 0;
    // Its colour profile, as libjpeg would assemble it from its APP2 segments: where each piece
    // is in the file, in their order, and its bytes. None where the segments do not make one.
    std::vector<std::pair<qint64, qint64>> profilePieces;
    qsizetype profileBytes = 0;

    qint64 mcusOfScan(const int* scanComponents, int count) const;
    void countHonestPasses(uint start, uint end, uint approximation, const int* scanComponents, int count,
        std::array<std::array<int, 64>, 10>& coefficientBits, std::array<bool, 10>& scanned);
    bool walkScans(const FileBytes& file, qint64 sosAt, int restartInterval, JpegWalkLooks& looks);
    void takeProfile(const FileBytes& file, const std::vector<std::pair<qint64, qint64>>& segments);
    QByteArray profile(const QByteArray& bytes) const;

    QSize decodedAt(const QSize& at) const override;
    qsizetype bytesAt(const QSize& at) const override { return Layout::bytesAt(at) + profileBytes; }
    qsizetype coefficientBytes() const override { return coefficients; }
    ReaderHeader readerHeader(
        const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop) const override;
    PictureDecoder::Pixels read(const QByteArray& bytes, const QSize& size,
        const std::optional<PictureDecoder::Stop>& stop) const override;

protected:
    QSize smallestDecode() const override;
    const char* readerFormat() const override { return "jpeg"; }
};

// The eighths of its size a JPEG of `size` decodes at to be read at `at`, as Qt's reader chooses
// them (the same arithmetic, so the same choice).
int jpegEighthsAt(const QSize& size, const QSize& at)
{
    if (at == size)
        return 8;
    const double factor = qMin(double(size.width()) / at.width(), double(size.height()) / at.height());
    return qBound(1, qCeil(8 / factor), 8);
}

QSize jpegDecodedAt(const QSize& size, int eighths)
{
    return QSize(
        int((qint64(size.width()) * eighths + 7) / 8), int((qint64(size.height()) * eighths + 7) / 8));
}

size_t largePagesLength(size_t bytes);
size_t jpegArrayBytesOf(qint64 rows, qint64 blocks);

// Whether libjpeg reads a segment after `marker`: a length, then that many bytes less two. Every
// marker it knows but those that stand alone has one; one it does not know ends its read.
bool jpegHasSegment(uint marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA || marker == 0xDB || marker == 0xDC
        || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

bool jpegStandsAlone(uint marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// Looked at while a walk over a file's markers goes: every so many steps, whether it may go on.
// A file of tens of megabytes of markers of a few bytes each takes a walk a quarter of a second.
class JpegWalkLooks {
public:
    explicit JpegWalkLooks(std::function<bool()> mayGoOn) : mayGoOn_(std::move(mayGoOn)) { }
    // False once the walk may not go on (and from then on).
    bool step()
    {
        if (ended_)
            return false;
        if (++steps_ % kStepsALook == 0 && mayGoOn_ && !mayGoOn_())
            ended_ = true;
        return !ended_;
    }
    bool ended() const { return ended_; }
    // A run of bytes walked as one step (fill bytes, bytes skipped): `bytes` of it gone past, the
    // walk looked at for every mebibyte, so that a stop is seen within a millisecond or so of it
    // however long the run. False once the walk may not go on.
    bool passed(qint64 bytes)
    {
        if (ended_)
            return false;
        runBytes_ += bytes;
        if (runBytes_ >= kBytesALook) {
            runBytes_ = 0;
            if (mayGoOn_ && !mayGoOn_())
                ended_ = true;
        }
        return !ended_;
    }

private:
    static constexpr qint64 kStepsALook = 1 << 14;
    static constexpr qint64 kBytesALook = 1 << 20;
    std::function<bool()> mayGoOn_;
    qint64 steps_ = 0;
    qint64 runBytes_ = 0;
    bool ended_ = false;
};

// Where the run of `value` from `at` ends (the file's size if it runs to its end), a piece at a
// time with a look between (see JpegWalkLooks::passed); where it was when the looks ended it.
qint64 jpegRunEnd(const FileBytes& file, qint64 at, uchar value, JpegWalkLooks& looks)
{
    constexpr qint64 kPiece = 1 << 16;
    while (file.has(at, 1)) {
        const qint64 to = std::min<qint64>(at + kPiece, file.size());
        const qint64 from = at;
        while (at < to && file.u8(at) == value)
            ++at;
        if (!looks.passed(at - from) || at < to)
            return at;
    }
    return at;
}

// The next marker at or after `at`, as libjpeg finds it: bytes that are not one are skipped, and
// so are fill bytes (0xFF before a marker); 0xFF 0x00 is no marker. Where the marker's code is,
// or the file's size. Long runs of either are walked with looks between (see jpegRunEnd): where
// it was when the looks ended it.
qint64 jpegMarkerFrom(const FileBytes& file, qint64 at, JpegWalkLooks& looks)
{
    constexpr qint64 kPiece = 1 << 20;
    while (true) {
        qint64 mark = file.size();
        while (at < file.size()) {
            const qint64 length = std::min<qint64>(kPiece, file.size() - at);
            const void* found = std::memchr(file.bytes().constData() + at, 0xFF, size_t(length));
            mark = found ? qint64(static_cast<const char*>(found) - file.bytes().constData()) : at + length;
            if (!looks.passed(mark - at))
                return mark;
            at = mark;
            if (found)
                break;
        }
        if (!file.has(mark, 1))
            return file.size();
        at = jpegRunEnd(file, mark, 0xFF, looks);
        if (looks.ended() || !file.has(at, 1) || file.u8(at) != 0x00)
            return std::min<qint64>(at, file.size());
    }
}

// What libjpeg's entropy decoding takes of a scan's data, from `at`, where its data begins: the
// bytes of each of its restart intervals (as many as its MCUs make with `restartInterval`, or one
// where none is set), and the restart markers between them. libjpeg's decoding of a scan ends at
// the first marker past those: what follows, up to the marker that ends the scan, is skipped as
// extraneous (a restart marker where no interval is set, or past the last interval, ends it too).
// In an arithmetic-coded scan, zero bytes that end an interval's data decode as nothing at all
// does (libjpeg reads zeros once a scan's data has run out), and its encoder writes none there:
// they earn nothing either. (A Huffman-coded scan's zero bytes are codes it decodes.) `next`:
// where the walk of the file's markers goes on, at the code of the marker that ended the scan
// (`atCode`) or from where a marker is looked for.
struct JpegScanData {
    qint64 earning = 0;
    qint64 next = 0;
    bool atCode = false;
};

JpegScanData jpegScanDataFrom(const FileBytes& file, qint64 at, qint64 restartInterval, qint64 mcus,
    bool arithmetic, JpegWalkLooks& looks)
{
    JpegScanData data;
    const qint64 restarts
        = restartInterval > 0 ? std::max<qint64>(0, (mcus + restartInterval - 1) / restartInterval - 1) : 0;
    qint64 restartsTaken = 0;
    qint64 segmentFrom = at;
    // Where the segment's data that is not zeros ends; the fill bytes before its stuffed zeros.
    qint64 dataTo = at;
    qint64 fill = 0;
    while (looks.step()) {
        const qint64 mark = file.next(0xFF, at);
        if (!looks.passed(mark - at))
            break;
        if (!arithmetic) {
            dataTo = mark;
        } else {
            for (qint64 i = mark; i > at; --i) {
                if (file.u8(i - 1) != 0) {
                    dataTo = i;
                    break;
                }
                if ((mark - i) % (1 << 16) == 0 && !looks.passed(1 << 16))
                    break;
            }
            if (looks.ended())
                break;
        }
        const qint64 code = jpegRunEnd(file, mark + 1, 0xFF, looks);
        if (looks.ended())
            break;
        if (!file.has(code, 1)) {
            // The file ends within the scan: libjpeg decodes on from nothing.
            data.earning += dataTo - segmentFrom - fill;
            data.next = file.size();
            return data;
        }
        const uint marker = file.u8(code);
        if (marker == 0x00) {
            // A stuffed 0xFF: a byte of data (the fill bytes before it are none).
            fill += code - mark - 1;
            dataTo = code + 1;
            at = code + 1;
            continue;
        }
        data.earning += dataTo - segmentFrom - fill;
        if (marker >= 0xD0 && marker <= 0xD7 && restartsTaken < restarts) {
            // The marker of the next restart interval, taken by the decoding.
            ++restartsTaken;
            data.earning += 2;
            at = segmentFrom = dataTo = code + 1;
            fill = 0;
            continue;
        }
        // The scan's decoding ends here: what follows, a restart marker past the intervals and
        // anything up to the next marker among it, is skipped.
        data.next = marker >= 0xD0 && marker <= 0xD7 ? code + 1 : code;
        data.atCode = !(marker >= 0xD0 && marker <= 0xD7);
        return data;
    }
    data.next = file.size();
    return data;
}

} // namespace

// The MCUs of a scan of `scanComponents` (their indexes in the frame), as libjpeg counts them: a
// scan of one component, its blocks; of several, the frame's MCUs.
qint64 JpegLayout::mcusOfScan(const int* scanComponents, int count) const
{
    const auto across = [](qint64 samples, qint64 per) { return (samples + per - 1) / per; };
    const QSize size = decoded;
    if (count == 1) {
        const JpegFrameComponent& c = components[size_t(scanComponents[0])];
        return across(qint64(size.width()) * c.h, 8 * qint64(hMax))
            * across(qint64(size.height()) * c.v, 8 * qint64(vMax));
    }
    return across(size.width(), 8 * qint64(hMax)) * across(size.height(), 8 * qint64(vMax));
}

// The scans of the file from the first, whose segment is at `at`, as libjpeg takes them in: each
// scan's data as jpegScanDataFrom finds it, the restart interval in force changed by the segments
// between them. Its walk ends where libjpeg's read ends: at the end of the first scan of a file
// whose first scan holds all its components (libjpeg gives its picture from that scan alone, and
// reads no further); at a second frame or start of file, or a marker libjpeg does not know (an
// error to it); at the end of the file (EOI). Nothing but the data of its scans earns: comments,
// application segments, tables given again, fill bytes, anything after its end or beyond what
// libjpeg reads. False when `looks` ended it.
bool JpegLayout::walkScans(const FileBytes& file, qint64 sosAt, int restartInterval, JpegWalkLooks& looks)
{
    scanBytes = 0;
    honestPasses = {};
    // The bit each coefficient of each component was last decoded to (-1: none yet), as libjpeg
    // follows a progression; whether each component has had its sequential scan.
    std::array<std::array<int, 64>, 10> coefficientBits;
    for (auto& bits : coefficientBits)
        bits.fill(-1);
    std::array<bool, 10> scanned {};
    qint64 at = sosAt;
    bool atCode = true;
    while (looks.step()) {
        if (!atCode)
            at = jpegMarkerFrom(file, at, looks);
        atCode = false;
        if (looks.ended())
            return false;
        if (!file.has(at, 1))
            return true;
        const uint marker = file.u8(at++);
        if (jpegStandsAlone(marker))
            continue;
        if (!jpegHasSegment(marker) || !file.has(at, 2))
            return true;
        const qint64 length = file.be16(at);
        if (length < 2)
            return true;
        const bool frameMarker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC;
        if (frameMarker)
            return true;
        if (marker == 0xDD) {
            if (length != 4 || !file.has(at, 4))
                return true;
            restartInterval = int(file.be16(at + 2));
        }
        if (marker != 0xDA) {
            at += length;
            continue;
        }
        // A scan: its components, each one of the frame's.
        const int count = int(file.u8(at + 2));
        if (length != 6 + 2 * count || count < 1 || count > 4 || !file.has(at, length))
            return true;
        int indexes[4] {};
        for (int i = 0; i < count; ++i) {
            const int id = int(file.u8(at + 3 + 2 * i));
            indexes[i] = -1;
            for (int c = 0; c < componentCount; ++c) {
                if (components[size_t(c)].id == id)
                    indexes[i] = c;
            }
            if (indexes[i] < 0)
                return true;
        }
        countHonestPasses(file.u8(at + 3 + 2 * count), file.u8(at + 4 + 2 * count), file.u8(at + 5 + 2 * count),
            indexes, count, coefficientBits, scanned);
        const JpegScanData data = jpegScanDataFrom(
            file, at + length, restartInterval, mcusOfScan(indexes, count), arithmetic, looks);
        scanBytes += data.earning;
        if (!multiScan)
            return !looks.ended();
        at = data.next;
        atCode = data.atCode;
    }
    return false;
}

// The passes over blocks a scan of `scanComponents` over coefficients `start` to `end`, from bit
// `approximation` (its high nibble: the bit before, none for a first pass; its low: the bit it
// decodes to) makes as an honest file's scan would: a first pass over coefficients no scan before
// passed, a refinement of the next bit of each. A scan that passes again what was passed (libjpeg
// decodes it all the same) is not one: an honest file's frame costs no more for it.
void JpegLayout::countHonestPasses(uint start, uint end, uint approximation, const int* scanComponents, int count,
    std::array<std::array<int, 64>, 10>& coefficientBits, std::array<bool, 10>& scanned)
{
    const int high = int(approximation >> 4);
    const int low = int(approximation & 15);
    for (int i = 0; i < count; ++i) {
        const int c = scanComponents[i];
        const qint64 blocks = components[size_t(c)].blocks;
        if (!progressive) {
            if (!scanned[size_t(c)])
                honestPasses.sequential += blocks;
            scanned[size_t(c)] = true;
            continue;
        }
        if (start > end || end > 63)
            return;
        bool honest = true;
        for (uint k = start; k <= end; ++k) {
            const int bits = coefficientBits[size_t(c)][k];
            honest = honest && (high == 0 ? bits < 0 : bits == high && low == high - 1);
        }
        if (!honest)
            continue;
        for (uint k = start; k <= end; ++k)
            coefficientBits[size_t(c)][k] = low;
        qint64& passes = start == 0 ? (high == 0 ? honestPasses.dcFirst : honestPasses.dcRefined)
                                    : (high == 0 ? honestPasses.acFirst : honestPasses.acRefined);
        passes += blocks;
    }
}

// A JPEG's markers up to its first scan, as libjpeg reads them: its frame (precision, size,
// components and their sampling, progressive or not), the components of its first scan, its
// colour profile; then its scans' data (see walkScans). A file libjpeg would refuse, or whose
// headers are cut, has no layout. The walk looks at the stop in force on the thread as it goes:
// one that it ended has no layout either, and says it was stopped.
std::shared_ptr<Layout> jpegLayout(const FileBytes& file)
{
    const auto made = std::make_shared<JpegLayout>();
    JpegLayout& layout = *made;
    if (!(file.u8(0) == 0xFF && file.u8(1) == 0xD8))
        return made;
    JpegWalkLooks looks([] { return !PictureDecoder::StopInForce::requested(); });
    auto& components = layout.components;
    int width = 0;
    int height = 0;
    bool frame = false;
    bool progressive = false;
    int restartInterval = 0;
    std::vector<std::pair<qint64, qint64>> profileSegments;
    qint64 at = 2;
    while (looks.step()) {
        at = jpegMarkerFrom(file, at, looks);
        if (looks.ended())
            break;
        if (!file.has(at, 1))
            return made;
        const uint marker = file.u8(at++);
        if (jpegStandsAlone(marker))
            continue;
        if (marker == 0xD8 || marker == 0xD9)
            return made;
        if (!jpegHasSegment(marker) || !file.has(at, 2))
            return made;
        const qint64 length = file.be16(at);
        if (length < 2 || !file.has(at, length))
            return made;
        const qint64 body = at + 2;
        switch (marker) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC9:
        case 0xCA: {
            if (frame || length < 8)
                return made;
            frame = true;
            progressive = marker == 0xC2 || marker == 0xCA;
            layout.progressive = progressive;
            layout.arithmetic = marker == 0xC9 || marker == 0xCA;
            // Only 8 bits a sample are read, as libjpeg is built here.
            if (file.u8(body) != 8)
                return made;
            height = int(file.be16(body + 1));
            width = int(file.be16(body + 3));
            layout.componentCount = int(file.u8(body + 5));
            if (length != 8 + 3 * layout.componentCount || width == 0 || height == 0 || width > 65500
                || height > 65500 || layout.componentCount < 1 || layout.componentCount > 10)
                return made;
            for (int i = 0; i < layout.componentCount; ++i) {
                const uint sampling = file.u8(body + 6 + 3 * i + 1);
                JpegFrameComponent& component = components[size_t(i)];
                component = { int(file.u8(body + 6 + 3 * i)), int(sampling >> 4), int(sampling & 15), 0 };
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
                    return made;
            }
            break;
        }
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC8:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            // Lossless, hierarchical: not read here.
            return made;
        case 0xDD:
            // The restart interval: libjpeg refuses a segment of any other length.
            if (length != 4)
                return made;
            restartInterval = int(file.be16(body));
            break;
        case 0xE2:
            // Those that may be a piece of a colour profile: a profile has 255 pieces at most, so
            // that one past them is enough to tell a file of more (see takeProfile).
            if (length - 2 >= 14 && profileSegments.size() <= 255
                && std::memcmp(file.bytes().constData() + body, "ICC_PROFILE", 12) == 0)
                profileSegments.emplace_back(body, length - 2);
            break;
        case 0xDA: {
            const int scanComponents = int(file.u8(body));
            if (!frame || length != 6 + 2 * scanComponents || scanComponents < 1 || scanComponents > 4)
                return made;
            // Qt reads one, three or four components (grey, colour, CMYK).
            const int componentCount = layout.componentCount;
            if (componentCount != 1 && componentCount != 3 && componentCount != 4)
                return made;
            for (int i = 0; i < componentCount; ++i) {
                layout.hMax = std::max(layout.hMax, components[size_t(i)].h);
                layout.vMax = std::max(layout.vMax, components[size_t(i)].v);
            }
            // Each component's blocks, rounded up to whole MCUs, as libjpeg sizes its
            // coefficient buffer.
            const auto blocksAcross = [](qint64 samples, int factor, int maxFactor) {
                const qint64 blocks
                    = (samples * factor + qint64(maxFactor) * 8 - 1) / (qint64(maxFactor) * 8);
                return (blocks + factor - 1) / factor * factor;
            };
            // A progressive file, or one whose first scan leaves components for later scans, is
            // decoded into a buffer of the whole picture's coefficients, 64 of 2 bytes a block,
            // whatever size it is read at: a mapping for each component, its rows' pointers
            // before its blocks, rounded up to whole large pages (see jpegRealizeArrays).
            layout.multiScan = progressive || scanComponents < componentCount;
            for (int i = 0; i < componentCount; ++i) {
                const JpegFrameComponent& component = components[size_t(i)];
                const qint64 rows = blocksAcross(height, component.v, layout.vMax);
                const qint64 blocks = blocksAcross(width, component.h, layout.hMax) * rows;
                layout.blocks += blocks;
                components[size_t(i)].blocks = blocks;
                if (layout.multiScan)
                    layout.keptBytes += qsizetype(largePagesLength(jpegArrayBytesOf(rows, blocks)));
            }
            layout.coefficients = layout.multiScan ? qsizetype(layout.blocks * 64 * 2) : 0;
            layout.decoded = QSize(width, height);
            layout.format = componentCount == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
            layout.takeProfile(file, profileSegments);
            if (!layout.walkScans(file, at - 1, restartInterval, looks))
                break;
            layout.valid = true;
            return made;
        }
        default:
            break;
        }
        at += length;
    }
    layout.stopped = looks.ended();
    return made;
}

// libjpeg's ICC profile of the APP2 segments read before the first scan (the rules of its
// jpeg_read_icc_profile): each segment marked "ICC_PROFILE", with its number in the sequence and
// the count of the sequence; a profile where every segment of one count is there once, in any
// order, and holds something. `segments`: those marked so, of at least that mark's 14 bytes. Only where each piece is: the profile is made when the read needs
// it, and counted in its read meanwhile.
void JpegLayout::takeProfile(const FileBytes& file, const std::vector<std::pair<qint64, qint64>>& segments)
{
    constexpr qint64 kOverhead = 14;
    if (segments.size() > 255)
        return;
    std::array<std::pair<qint64, qint64>, 256> pieces {};
    std::array<bool, 256> present {};
    int count = 0;
    for (const auto& [at, length] : segments) {
        const int number = int(file.u8(at + 12));
        const int of = int(file.u8(at + 13));
        if (count == 0)
            count = of;
        if (of != count || number <= 0 || number > count || present[size_t(number)])
            return;
        present[size_t(number)] = true;
        pieces[size_t(number)] = { at + kOverhead, length - kOverhead };
    }
    if (count == 0)
        return;
    std::vector<std::pair<qint64, qint64>> ordered;
    qint64 total = 0;
    for (int number = 1; number <= count; ++number) {
        if (!present[size_t(number)])
            return;
        ordered.push_back(pieces[size_t(number)]);
        total += pieces[size_t(number)].second;
    }
    if (total == 0)
        return;
    profilePieces = std::move(ordered);
    profileBytes = qsizetype(total);
}

QByteArray JpegLayout::profile(const QByteArray& bytes) const
{
    QByteArray made;
    if (profilePieces.empty())
        return made;
    made.reserve(profileBytes);
    for (const auto& [at, length] : profilePieces)
        made.append(bytes.constData() + at, qsizetype(length));
    return made;
}

namespace {

// ---- JPEG, read by libjpeg directly
//
// libjpeg calls its progress monitor between the rows of MCUs of every scan it takes in (however
// few bytes a scan holds, and whatever restarts it has), and between the rows it gives out: the
// stop, the work its scans have done against what the file's scan data earns (see
// kJpegWorkPerScanByte) and the processor bound are looked at there, and a read that may not go
// on is ended at once, as libjpeg ends one for an error (a jump back to where the read began; no
// object with a destructor lives in the frames jumped over). Its memory manager is held to what
// the read may take: libjpeg here has no backing store, so a buffer of coefficients past it is an
// error before it is allocated, whatever the file's headers claim.

// One of the buffers of coefficients a progressive or multi-scan JPEG keeps of a component's whole
// picture (libjpeg's virtual block arrays), held in memory whole: a mapping of its own, which
// comes zeroed from the system and is touched row by row as the scans fill it. libjpeg's own
// manager clears every row of it before its first use, page faults and all, whatever the scans
// then write: most of a read of a file of a few hundred bytes claiming hundreds of megabytes of
// coefficients. Large pages where the system gives them: a fault for every 2 MB, not every 4 KB.
struct JpegBlockArray {
    // Its rows, each `blocksPerRow` blocks; libjpeg asks for `mostAccessed` rows at a time.
    JDIMENSION rowCount;
    JDIMENSION blocksPerRow;
    JDIMENSION mostAccessed;
    // The mapping: the rows' pointers, then the blocks. Null until the arrays are realized.
    void* mapped;
    size_t mappedBytes;
};

// The most buffers libjpeg asks for in a read: one for each component.
constexpr int kJpegMostBlockArrays = MAX_COMPONENTS;

// What libjpeg is let do for the file's scan data, counted as the read goes, in the progress
// monitor: the blocks its scans have passed (each scan is a pass over the blocks of its components,
// however few bytes it holds) and the blocks of a file of several scans first written, each at what
// it costs libjpeg here, in nanoseconds of its time (work). Only the entropy-coded data of the
// file's scans earns it (see jpegWorkEarnedNow), that of scans to come counted before they begin: an honest
// file reads however its scans share out its bytes, and padding of any kind (comments, application segments,
// tables again, fill bytes, anything after its end) earns nothing. A file whose frame claims a picture its
// scans do not hold (a frame far larger than its data, scans by the thousand that hold nothing) passes blocks
// that no byte paid for, and its read ends there as unreadable. Counted, not timed: the same file gets the
// same verdict on a busy machine as on a quiet one. The processor bound, which follows the same bytes, stays
// behind the count (see jpegBoundNs) for scans that cost libjpeg more than they count: data that decodes to
// far more than an encoder writes where the count does not follow what the decoding made (the decisions
// of the zeros before a coefficient far into its band; see kJpegWorkPerDcBit).
//
// Every read may do 20 ms of such work whatever its bytes (its warnings, a small frame's passes),
// and beside it what an honest frame of its size costs (see jpegFrameWork): a picture of one
// colour, or one whose lower part is one colour, holds next to nothing for most of its blocks
// however it is coded (an arithmetic-coded one of 12,000 x 8,000 in 211 bytes; 12,800 x 12,800
// grey in libjpeg's arithmetic progressive script in 207), and a photograph cut short by a
// download has its missing blocks decoded from nothing; each costs what its frame costs. What
// tells a hostile file from them is what it claims beyond that: scans by the hundred over its
// frame, or a frame far larger than any an honest picture of its few bytes has. The honest files
// that do the most work for their bytes (libjpeg's 390 arithmetic refinement scans of a smooth
// picture) do less than 9 us of it a byte of their scans; each byte earns three times that.
constexpr qint64 kJpegFreeWork = 20'000'000;
constexpr qint64 kJpegWorkPerScanByte = 27'000;
// What a pass over a block costs, by the kind of scan, as measured for scans that hold little or
// nothing (a scan of more data costs more, and its bytes earn more): a sequential scan of all of a
// block's coefficients, with the block brought to pixels as it goes (17 to 60 ns a block at an
// eighth, the most on a busy machine); a progressive scan's first pass over the DC or over a band
// of AC coefficients; a refinement of either, which decodes a decision for each coefficient that
// is not zero (31 to 45 ns a block over the blocks a hostile scan leaves, 17 to 65 ns in
// photographs).
constexpr qint64 kJpegWorkPerSequentialBlock = 35;
// An arithmetic-coded sequential scan's block costs that in frames whose widest component is up to
// 2048 blocks a row (16,384 pixels: 26 ns a block of one colour of 12,800 x 12,800 at an eighth;
// 13 ns of one colour of 16,000 x 12,000 whose three components are each 2000 blocks a row), and
// more in wider ones, whose rows of coefficients and samples no longer stay in the processor's
// caches: over 65,496 x 65,496 at an eighth, 45 to 65 ns on a quiet machine, 130 to 160 ns on a
// busy one. Counted at 80 ns from rows of 8192 blocks, and in proportion between.
constexpr qint64 kJpegWorkPerWideArithmeticBlock = 80;
constexpr qint64 kJpegNarrowRowBlocks = 2048;
constexpr qint64 kJpegWideRowBlocks = 8192;
constexpr qint64 kJpegWorkPerDcBlock = 15;
constexpr qint64 kJpegWorkPerAcBlock = 10;
constexpr qint64 kJpegWorkPerRefinedDcBlock = 35;
constexpr qint64 kJpegWorkPerRefinedAcBlock = 45;
// An arithmetic-coded progressive scan's decoding costs by what it makes, beyond its pass: each
// bit of a DC difference's magnitude takes two decisions, each coefficient of a band that is not
// zero its sign, its magnitude and the decisions before it. Its bytes pay for little of that: its
// decisions adapt, and once its data has run out it decodes on from nothing (zero bits), as much
// as the states it left make of them. What a scan made is read from the coefficients it wrote, as
// each row is passed: the bits of each block's DC difference; a band's coefficients not zero,
// once its data has run out. Before, a first AC scan's coefficient took a bit of its data for its
// sign, which pays for it many times over, and a refinement's are counted in its pass (45 ns a
// block covers a few of them); reading each row's band back would cost an honest arithmetic
// progressive read a tenth more, most of it for blocks the decoding left untouched.
// Measured over grey 12,800 x 12,800 at an eighth, beyond a pass that makes nothing: a first AC
// scan of random data, 7.2 to 7.8 ns for each coefficient it made (about ten a block, 55 to 88 ns
// a block in all); a first DC scan, 2.6 to 7.5 ns a bit (two bits a block of random data, four of
// the largest differences); a refinement of random data, 2.9 ns a coefficient. Counted at about
// twice that, for a busy machine; reading them back costs 1 to 4 ns a block. A Huffman-coded
// scan's symbols are each a code of its bytes, and once its data has run out it decodes nothing:
// its passes alone are counted.
constexpr qint64 kJpegWorkPerDcBit = 8;
constexpr qint64 kJpegWorkPerAcCoefficient = 12;
constexpr qint64 kJpegWorkPerRefinedCoefficient = 5;
// A block of a file of several scans first written: its share of the pages of coefficients the
// system clears as they are first touched (128 bytes), 100 ns, and up to 300 ns where the system
// has no large pages at hand.
constexpr qint64 kJpegWorkPerKeptBlock = 200;
// A warning libjpeg gives of data gone wrong or of a scan out of place costs it the search for a
// marker, or nothing much.
constexpr qint64 kJpegWorkPerWarning = 100;

// What a pass over a block of a sequential scan costs: arithmetic-coded, by the blocks a row of its
// widest component (see kJpegWorkPerWideArithmeticBlock).
constexpr qint64 jpegWorkPerSequentialBlock(bool arithmetic, qint64 rowBlocks)
{
    if (!arithmetic)
        return kJpegWorkPerSequentialBlock;
    const qint64 row = std::clamp<qint64>(rowBlocks, kJpegNarrowRowBlocks, kJpegWideRowBlocks);
    return kJpegWorkPerSequentialBlock
        + (kJpegWorkPerWideArithmeticBlock - kJpegWorkPerSequentialBlock) * (row - kJpegNarrowRowBlocks)
        / (kJpegWideRowBlocks - kJpegNarrowRowBlocks);
}

// The passes of libjpeg's progressive script over each block (the first pass over its DC, two over
// bands of its AC coefficients, the refinement of its DC and two of its AC coefficients), what its
// encoder writes for any picture.
constexpr qint64 kJpegWorkPerScriptBlock = kJpegWorkPerDcBlock + 2 * kJpegWorkPerAcBlock
    + kJpegWorkPerRefinedDcBlock + 2 * kJpegWorkPerRefinedAcBlock;
// What an honest file of one scan may cost beside its bytes at the most: that of the largest frame
// an honest picture of a few bytes has, one colour of 16,000 x 12,000 with its three components at
// full size (cjpeg's `-sample 1x1`: 9 million blocks, 2,000 a row of each component) in arithmetic
// coding, counted as its blocks are (0.35 s of work; libjpeg takes about 0.1 s of it at an eighth). A
// photograph of that size cut at a tenth costs less. A frame far larger, which no honest picture of
// a few bytes has (65,496 x 65,496 claimed by a hundred bytes, whatever follows them), is ended
// there: its wide rows cost libjpeg more a block than narrow ones, but less than they are counted
// (see kJpegWorkPerWideArithmeticBlock), within half a second of a reading thread.
constexpr qint64 kJpegLargestHonestBlocks = (16'000 / 8) * (12'000 / 8) * 3;
constexpr qint64 kJpegLargestHonestRowBlocks = 16'000 / 8;
constexpr qint64 kJpegMostFrameWork = (kJpegLargestHonestBlocks + kJpegLargestHonestBlocks / 10)
    * jpegWorkPerSequentialBlock(true, kJpegLargestHonestRowBlocks);
static_assert(kJpegMostFrameWork == 346'500'000, "docs/pictures.md names this figure");

// What an honest file of `layout`'s frame costs libjpeg however few bytes its scans hold, as it is
// counted: a file of one scan, a sequential pass over each block; a file of several scans, each
// block kept, then passed by those of its scans that an honest file's would make (see
// JpegLayout::countHonestPasses), no more than libjpeg's progressive script makes; a tenth more
// for blocks its MCUs round up to. Scans that pass again what was passed are what it claims
// beyond an honest frame: only its bytes pay for them. A file of several scans is
// bounded by the buffer of coefficients its frame needs (at most 2.8 million blocks: about a
// second); a file of one scan, by kJpegMostFrameWork.
qint64 jpegFrameWork(const JpegLayout& layout)
{
    const qint64 blocks = layout.blocks + layout.blocks / 10;
    if (layout.multiScan) {
        const JpegHonestPasses& passes = layout.honestPasses;
        const qint64 passed = kJpegWorkPerSequentialBlock * passes.sequential + kJpegWorkPerDcBlock * passes.dcFirst
            + kJpegWorkPerAcBlock * passes.acFirst + kJpegWorkPerRefinedDcBlock * passes.dcRefined
            + kJpegWorkPerRefinedAcBlock * passes.acRefined;
        return blocks * kJpegWorkPerKeptBlock
            + std::min(blocks * kJpegWorkPerScriptBlock, passed + passed / 10);
    }
    // Its blocks at what they cost in a frame no wider than the largest honest one: a frame wider
    // than that (65,500 x 4,096 claimed by a hundred bytes) costs more a block than any honest
    // picture of a few bytes does, and only its bytes pay for that.
    const qint64 widest = std::min<qint64>((qint64(layout.decoded.width()) + 7) / 8, kJpegLargestHonestRowBlocks);
    const qint64 perBlock = jpegWorkPerSequentialBlock(layout.arithmetic, widest);
    return std::min(kJpegMostFrameWork, blocks * perBlock);
}

// What the scans of a file of several scans of `layout`'s frame that pass again what was passed
// may make from nothing (see JpegWork::madeFromNothing): 40 ns a block, a tenth more for blocks
// its MCUs round up to. An honest file's scans make none of it: libjpeg's encoder refuses a script
// with such a scan, and what an honest file's scans make from nothing (a photograph cut short,
// arithmetic-coded in libjpeg's progressive script: up to 5.3 ns a block from the states its last
// bytes left; a picture tiled with one block: every coefficient of its band, scan after scan) they
// make bringing their bands on.
constexpr qint64 kJpegMadeFromNothingPerBlock = 40;
qint64 jpegMadeFromNothingWork(const JpegLayout& layout)
{
    return (layout.blocks + layout.blocks / 10) * kJpegMadeFromNothingPerBlock;
}

// What a read of a file of `layout` whose scans hold `scanBytes` may do.
qint64 jpegWorkEarned(const JpegLayout& layout, qint64 scanBytes)
{
    return kJpegFreeWork + jpegFrameWork(layout) + kJpegWorkPerScanByte * std::max<qint64>(0, scanBytes);
}

// What a scan's decoding made that its cost follows beside its passes (see kJpegWorkPerDcBit):
// nothing counted; the bits of its DC differences; the coefficients of its band not zero, made
// once its data has run out.
enum class JpegScanUnits { None, DcBits, BandCoefficientsFromNothing };

// What the progress monitor counts of a read.
struct JpegWork {
    // The file's layout: null until the decode.
    const JpegLayout* layout;
    // The work done, not counting the scan under way's passes since its last row counted.
    qint64 done;
    qint64 warnings;
    // The scan last counted, the rows of blocks counted of it, its blocks a row and what a pass
    // over one costs; the rows of each component's kept coefficients a scan has passed.
    int scan;
    JDIMENSION row;
    qint64 rowBlocks;
    qint64 perBlock;
    JDIMENSION touchedRows[MAX_COMPONENTS];
    // What the scan under way's decoding made of the blocks it passed, counted where its decoding
    // costs by what it made (see kJpegWorkPerDcBit): what, at what a unit, and the coefficients of
    // its band (-1 where a coefficient, in the order libjpeg keeps a block's, is in it).
    JpegScanUnits units;
    qint64 perUnit;
    std::int16_t band[DCTSIZE2];
    // The eights of a block's coefficients the band has any of.
    int bandEight[DCTSIZE2 / 8];
    int bandEights;
    int dcShift;
    // The components of the scan under way whose units are counted: their indexes in the frame,
    // and whether the scan passes again what an earlier one passed of that component's band (see
    // madeFromNothing).
    int unitComponents[MAX_COMPS_IN_SCAN];
    bool unitsPassAgain[MAX_COMPS_IN_SCAN];
    int unitComponentCount;
    // How far the scans so far have brought each coefficient of each component, as libjpeg
    // follows a progression: 0 where no scan has passed it, otherwise the bit its last scan
    // decoded it to, plus one (see jpegFollowProgression).
    std::int8_t coefficientBits[MAX_COMPONENTS][DCTSIZE2];
    // The scan under way's data had run out at the last look: what it makes from then on (to its
    // end, where it ends before the next look) is made from nothing.
    bool scanRanOut;
    // What the scans' data earns as the read goes (see jpegWorkEarnedNow): the data of the scans
    // libjpeg has finished, as much as each took; of the scan under way, where its data begins in
    // the file, what it holds and the bytes skipped in it as extraneous; what the walk of the scans
    // before found of their data.
    qint64 takenBefore;
    qint64 scanFrom;
    qint64 scanHolds;
    qint64 discarded;
    qint64 walked;
    // The scan under way has passed its last row: libjpeg's decoding has stopped taking its data,
    // and what it took then is all it takes. What follows (bytes it skips, then segments of any
    // kind up to the next scan) is not the scan's.
    bool scanEnded;
    qint64 takenAtEnd;
    // The work of the scans before the one under way that its data pays for (see
    // jpegWorkEarnedNow).
    qint64 carried;
    // Work done on blocks of a file of one scan once its data had run out, which only the free
    // work and what an honest frame of its size costs pay for (see jpegFrameWork), whatever its
    // bytes paid for before: its frame, of any size (no buffer of coefficients bounds it), passes
    // blocks decoded from nothing at the cost of nothing. A photograph cut short, or whose lower
    // part is one colour, decodes at most its frame so; a frame of 65,496 x 65,496 beside a few
    // bytes (or beside bytes that decode to little, stuffed zeros) ends at the most any honest
    // frame of one scan costs. A file of several scans is bounded by the buffer of coefficients
    // its frame needs.
    qint64 fromNothing;
    // What the scans of a file of several scans that pass again what an earlier scan passed made
    // once their data had run out (see kJpegWorkPerDcBit), which only the free work and what an
    // honest frame of its size costs pay for, as a file of one scan's blocks decoded from nothing
    // are (see fromNothing). A scan that brings its band on as a progression does (each
    // coefficient's first pass, or the refinement of its next bit) makes from nothing at most
    // what its band holds, once, and an honest picture's scans may make all of it so: a picture
    // tiled with one block has every block the same, which the arithmetic coder learns and then
    // codes in bits that come out as zero bytes, and its encoder leaves out the zero bytes a scan
    // ends in (a grey 4000 x 4000 of a block of random pixels, in 128 scans of one coefficient
    // each, holds 2 to 4 bytes in each refinement of an AC coefficient). What such a scan makes
    // is paid as its passes are, by what the file earns. A scan that passes again what was passed
    // is no part of an honest frame, and its decoding goes on with what the states of its last
    // bytes make of zero bits, scan after scan, as much as they make.
    qint64 madeFromNothing;
    // The read ended for what its scan data had not earned.
    bool unearned;
    // What its processor bound is made of beside the bytes that may still earn (see jpegBoundNs):
    // the size it decodes at and gives, and the file's size.
    int decodedWidth;
    int decodedHeight;
    int atWidth;
    int atHeight;
    qint64 fileBytes;
    // The reading thread's processor time when the read began, and once its markers had been read
    // (what follows is its pixels' decode).
    qint64 readFromNs;
    qint64 pixelsFromNs;
};

// What libjpeg holds of one read: its state, its handlers, and where an error or an ended read
// jumps back to. Plain data: libjpeg's functions are called from the functions below alone, each
// of which sets the jump itself.
struct JpegSession {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    // The file, handed to libjpeg a piece at a time (see jpegFillInput): how far.
    jpeg_source_mgr source;
    const QByteArray* bytes;
    size_t handedTo;
    std::jmp_buf failed;
    ReadWatch* watch;
    bool created;
    // What it has done, counted against what its bytes earn.
    JpegWork work;
    // The buffers of coefficients, and the memory manager's own methods that ours stand beside.
    JpegBlockArray blockArrays[kJpegMostBlockArrays];
    int blockArrayCount;
    // What libjpeg has allocated of its pools, as its limit counts it before the arrays are
    // realized.
    size_t pooledBytes;
    jpeg_memory_mgr own;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(static_cast<JpegSession*>(info->client_data)->failed, 1);
}

// The blocks one row of MCUs of the scan under way holds: of each of its components (one
// component's scan: that component's rows of blocks in a row of MCUs).
qint64 jpegRowBlocks(const jpeg_decompress_struct& info)
{
    if (info.comps_in_scan == 1 && info.cur_comp_info[0])
        return qint64(info.cur_comp_info[0]->width_in_blocks) * info.cur_comp_info[0]->v_samp_factor;
    qint64 blocks = 0;
    for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        if (info.cur_comp_info[i])
            blocks += qint64(info.MCUs_per_row) * info.cur_comp_info[i]->MCU_blocks;
    }
    return blocks;
}

// What a pass over a block of the scan under way costs (see kJpegWorkPerSequentialBlock).
qint64 jpegWorkPerBlock(const jpeg_decompress_struct& info)
{
    if (!info.progressive_mode) {
        qint64 widest = 0;
        for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
            if (info.cur_comp_info[i])
                widest = std::max<qint64>(widest, info.cur_comp_info[i]->width_in_blocks);
        }
        return jpegWorkPerSequentialBlock(info.arith_code != 0, widest);
    }
    if (info.Ss == 0)
        return info.Ah == 0 ? kJpegWorkPerDcBlock : kJpegWorkPerRefinedDcBlock;
    return info.Ah == 0 ? kJpegWorkPerAcBlock : kJpegWorkPerRefinedAcBlock;
}

// The coefficients of a block in the order of a scan's band, as libjpeg keeps them in the block.
constexpr int kJpegZigzag[DCTSIZE2] = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
    48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// Whether the progressive scan just begun brings the band of `component` on as libjpeg follows a
// progression (see JpegLayout::countHonestPasses): a first pass over coefficients no scan passed,
// or a refinement of the next bit of each. Follows it in `work` either way, as libjpeg does.
bool jpegFollowProgression(const jpeg_decompress_struct& info, int component, JpegWork& work)
{
    if (component < 0 || component >= MAX_COMPONENTS || info.Ss > info.Se || info.Se >= DCTSIZE2)
        return false;
    std::int8_t* bits = work.coefficientBits[component];
    const int high = info.Ah;
    const int low = info.Al;
    bool brought = true;
    for (int k = info.Ss; k <= info.Se; ++k)
        brought = brought && (high == 0 ? bits[k] == 0 : bits[k] == high + 1 && low == high - 1);
    for (int k = info.Ss; k <= info.Se; ++k)
        bits[k] = std::int8_t(std::clamp(low, 0, 15) + 1);
    return brought;
}

// What the scan under way's decoding makes that is counted beside its passes (see
// kJpegWorkPerDcBit), set in `work` as the scan begins: an arithmetic-coded progressive scan of
// a file whose coefficients are ours to read; and for each of its components, whether it passes
// again what a scan before passed.
void jpegCountUnitsOf(const JpegSession& session, JpegWork& work)
{
    const jpeg_decompress_struct& info = session.info;
    work.units = JpegScanUnits::None;
    work.unitComponentCount = 0;
    if (!info.progressive_mode)
        return;
    bool passesAgain[MAX_COMPS_IN_SCAN] {};
    for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = info.cur_comp_info[i];
        passesAgain[i] = !component || !jpegFollowProgression(info, component->component_index, work);
    }
    if (!info.arith_code || session.blockArrayCount != info.num_components)
        return;
    for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = info.cur_comp_info[i];
        if (component && component->component_index >= 0 && component->component_index < session.blockArrayCount) {
            work.unitsPassAgain[work.unitComponentCount] = passesAgain[i];
            work.unitComponents[work.unitComponentCount++] = component->component_index;
        }
    }
    if (info.Ss == 0) {
        if (info.Ah != 0)
            return;
        work.units = JpegScanUnits::DcBits;
        work.perUnit = kJpegWorkPerDcBit;
        work.dcShift = std::clamp(info.Al, 0, 15);
        return;
    }
    if (info.Ss > info.Se || info.Se >= DCTSIZE2)
        return;
    work.units = JpegScanUnits::BandCoefficientsFromNothing;
    work.perUnit = info.Ah == 0 ? kJpegWorkPerAcCoefficient : kJpegWorkPerRefinedCoefficient;
    std::fill(std::begin(work.band), std::end(work.band), std::int16_t(0));
    for (int k = info.Ss; k <= info.Se; ++k)
        work.band[kJpegZigzag[k]] = -1;
    work.bandEights = 0;
    for (int i = 0; i < DCTSIZE2 / 8; ++i) {
        if (std::any_of(work.band + 8 * i, work.band + 8 * i + 8, [](std::int16_t in) { return in != 0; }))
            work.bandEight[work.bandEights++] = i;
    }
}

// The coefficients of `row`'s `blocks` blocks in the scan's band (see JpegWork::band) that are
// not zero: eight at a time where the processor has them, of the eights the band has any of.
qint64 jpegBandCoefficients(const JpegWork& work, const JBLOCK* row, JDIMENSION blocks)
{
    qint64 made = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i in[DCTSIZE2 / 8];
    for (int i = 0; i < work.bandEights; ++i)
        in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work.band + 8 * work.bandEight[i]));
    // A block has at most 64 of them: the eight counts of 1000 blocks add up within 16 bits.
    constexpr JDIMENSION kRun = 1000;
    for (JDIMENSION from = 0; from < blocks; from += kRun) {
        const JDIMENSION to = std::min(blocks, from + kRun);
        __m128i counts = zero;
        for (JDIMENSION b = from; b < to; ++b) {
            const auto* block = reinterpret_cast<const __m128i*>(row[b]);
            for (int i = 0; i < work.bandEights; ++i) {
                const __m128i isZero = _mm_cmpeq_epi16(_mm_loadu_si128(block + work.bandEight[i]), zero);
                counts = _mm_sub_epi16(counts, _mm_andnot_si128(isZero, in[i]));
            }
        }
        counts = _mm_add_epi16(counts, _mm_srli_si128(counts, 8));
        counts = _mm_add_epi16(counts, _mm_srli_si128(counts, 4));
        counts = _mm_add_epi16(counts, _mm_srli_si128(counts, 2));
        made += _mm_cvtsi128_si32(counts) & 0xFFFF;
    }
#else
    for (JDIMENSION b = 0; b < blocks; ++b) {
        for (int k = 0; k < DCTSIZE2; ++k)
            made += (row[b][k] != 0) & (work.band[k] != 0);
    }
#endif
    return made;
}

// What the scan under way made in its rows of MCUs from `from` to `to` (see kJpegWorkPerDcBit),
// read from the coefficients it wrote there: its units, and those of them that its components
// passing again what was passed made.
struct JpegUnitsMade {
    qint64 all = 0;
    qint64 passingAgain = 0;
};

// What the scan under way made in those rows (see JpegUnitsMade); `ranOut`: its data had run out.
JpegUnitsMade jpegUnitsMade(const JpegSession& session, JDIMENSION from, JDIMENSION to, bool ranOut)
{
    const JpegWork& work = session.work;
    JpegUnitsMade made;
    if (work.units == JpegScanUnits::None || (work.units == JpegScanUnits::BandCoefficientsFromNothing && !ranOut))
        return made;
    for (int i = 0; i < work.unitComponentCount; ++i) {
        qint64 units = 0;
        const int index = work.unitComponents[i];
        const JpegBlockArray& array = session.blockArrays[index];
        if (!array.mapped)
            continue;
        const jpeg_component_info& component = session.info.comp_info[index];
        const qint64 v = std::max(1, component.v_samp_factor);
        const auto first = JDIMENSION(std::min<qint64>(qint64(from) * v, array.rowCount));
        const auto last = JDIMENSION(std::min<qint64>(qint64(to) * v, array.rowCount));
        const JDIMENSION blocks = std::min(component.width_in_blocks, array.blocksPerRow);
        const auto* rows = static_cast<const JBLOCKROW*>(array.mapped);
        for (JDIMENSION r = first; r < last; ++r) {
            const JBLOCKROW row = rows[r];
            if (work.units == JpegScanUnits::DcBits) {
                int previous = 0;
                for (JDIMENSION b = 0; b < blocks; ++b) {
                    const int value = int(row[b][0]) >> work.dcShift;
                    units += std::bit_width(unsigned(std::abs(value - previous)));
                    previous = value;
                }
            } else {
                units += jpegBandCoefficients(work, row, blocks);
            }
        }
        made.all += units;
        if (work.unitsPassAgain[i])
            made.passingAgain += units;
    }
    return made;
}

// Where libjpeg is in the file: what it has been handed less what it has not yet taken.
qint64 jpegPosition(const JpegSession& session)
{
    return qint64(session.handedTo) - qint64(session.source.bytes_in_buffer);
}

// What the scan under way has taken of its data: the bytes it has gone past since its data
// began, but those skipped as extraneous, no more than its data holds.
qint64 jpegScanTaken(const JpegSession& session)
{
    const JpegWork& work = session.work;
    if (work.scanEnded)
        return work.takenAtEnd;
    return std::clamp<qint64>(jpegPosition(session) - work.scanFrom - work.discarded, 0, work.scanHolds);
}

// What the file's scan data earns now, in work: the data of the scans finished, as much as each
// took; of the scan under way, as much as it has taken so far; of the scans to come, all their
// data, as the walk of the whole file found it (see JpegLayout::walkScans). And what the scans
// before this one did beyond that (`carried`), paid by the bytes of this scan that it has not yet
// taken: so an honest file whose bytes come in a later scan reads, whatever few its first scans
// take, while a scan's own work is paid only by what it has taken. A scan that holds a picture's
// blocks in a few bytes and then anything at all, which libjpeg never decodes, earns by the few.
qint64 jpegWorkEarnedNow(const JpegSession& session)
{
    const JpegWork& work = session.work;
    const qint64 taken = jpegScanTaken(session);
    const qint64 toCome = std::max<qint64>(0, work.layout->scanBytes - work.walked);
    return jpegWorkEarned(*work.layout, work.takenBefore + taken + toCome)
        + std::min(work.carried, kJpegWorkPerScanByte * (work.scanHolds - taken));
}
qint64 jpegBoundNs(const JpegLayout& layout, const QSize& decoded, const QSize& at, qint64 fileBytes, qint64 scanBytes);

// Whether the scan under way has run out of data: libjpeg's decoding has met a marker, and
// decodes its blocks from nothing (zero bits) until the scan ends. Not the marker of the next
// restart interval where the scan has come to one (the decoding takes it there and goes on).
bool jpegScanRanOut(const jpeg_decompress_struct& info)
{
    const int marker = info.unread_marker;
    if (marker == 0)
        return false;
    return !(info.restart_interval > 0 && marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7);
}

// Counts the rows of the scan under way from the last counted to `to` as passed: a pass over their
// blocks, and what their decoding made where that is counted (see kJpegWorkPerDcBit), made from
// nothing where its data had run out at the last look. What it counted.
qint64 jpegRowsPassed(JpegSession& session, JDIMENSION to)
{
    JpegWork& work = session.work;
    const JpegUnitsMade made = jpegUnitsMade(session, work.row, to, work.scanRanOut);
    const qint64 passed = qint64(to - work.row) * work.rowBlocks * work.perBlock + made.all * work.perUnit;
    work.done += passed;
    if (work.scanRanOut)
        work.madeFromNothing += made.passingAgain * work.perUnit;
    work.row = to;
    return passed;
}

// Counts what libjpeg's scans have done since the last look, and whether the file's scan data has
// earned it: all the work against what the data earns (see jpegWorkEarnedNow), and, in a file of
// one scan, the work on blocks decoded from nothing once its data has run out against the free
// work and its frame's honest cost alone (see JpegWork::fromNothing).
bool jpegWorkWithinEarned(JpegSession& session)
{
    const jpeg_decompress_struct& info = session.info;
    JpegWork& work = session.work;
    // Rows of blocks the scans have passed: a scan that has ended passed all its rows.
    if (info.input_scan_number != work.scan) {
        if (work.scan > 0 && info.total_iMCU_rows > work.row)
            jpegRowsPassed(session, info.total_iMCU_rows);
        // The scan before is over: what it took is known. The scan just begun has its data from
        // here (libjpeg looks before it takes any), as the walk finds it.
        if (work.scan > 0)
            work.takenBefore += jpegScanTaken(session);
        work.scan = info.input_scan_number;
        work.row = 0;
        work.rowBlocks = jpegRowBlocks(info);
        work.perBlock = jpegWorkPerBlock(info);
        jpegCountUnitsOf(session, work);
        work.scanRanOut = false;
        work.scanFrom = jpegPosition(session);
        work.discarded = 0;
        work.scanEnded = false;
        JpegWalkLooks looks([&session] { return session.watch->mayGoOn(); });
        const JpegScanData data
            = jpegScanDataFrom(FileBytes(*session.bytes), work.scanFrom, qint64(info.restart_interval),
                qint64(info.MCUs_per_row) * info.MCU_rows_in_scan, info.arith_code != 0, looks);
        if (looks.ended())
            return false;
        work.scanHolds = data.earning;
        work.walked += data.earning;
        // What the scans before did beyond what is earned without this scan's data.
        work.carried = 0;
        work.carried = std::max<qint64>(
            0, work.done + kJpegWorkPerWarning * work.warnings - jpegWorkEarnedNow(session));
        // The processor bound follows the bytes that may still earn: what the scans before took
        // (not what the walk found of them: bytes their decoding left earn nothing), this scan's
        // data and that of the scans to come.
        const qint64 toCome = std::max<qint64>(0, work.layout->scanBytes - work.walked);
        session.watch->setBoundNs(jpegBoundNs(*work.layout, QSize(work.decodedWidth, work.decodedHeight),
            QSize(work.atWidth, work.atHeight), work.fileBytes, work.takenBefore + work.scanHolds + toCome));
    }
    if (info.input_iMCU_row > work.row) {
        work.scanRanOut = jpegScanRanOut(info);
        const qint64 passed = jpegRowsPassed(session, info.input_iMCU_row);
        if (work.scanRanOut)
            work.fromNothing += passed;
    }
    // The scan's last row is decoded: libjpeg looks for its next marker after this look, skipping
    // what its decoding left, and reads the segments before the next scan. Its take is measured
    // here, where its decoding stopped: bytes after its data earn nothing, whatever follows them.
    if (!work.scanEnded && info.total_iMCU_rows > 0 && info.input_iMCU_row >= info.total_iMCU_rows) {
        work.takenAtEnd = jpegScanTaken(session);
        work.scanEnded = true;
    }
    // A block of the coefficients a file of several scans keeps is first written by a scan that
    // passes it: its memory is touched then (its pages faulted in, cleared by the system).
    if (work.layout->multiScan) {
        for (int i = 0; i < info.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
            const jpeg_component_info* component = info.cur_comp_info[i];
            if (!component || component->component_index < 0 || component->component_index >= MAX_COMPONENTS)
                continue;
            JDIMENSION& touched = work.touchedRows[component->component_index];
            if (work.row > touched) {
                work.done += kJpegWorkPerKeptBlock * qint64(work.row - touched) * component->width_in_blocks
                    * component->v_samp_factor;
                touched = work.row;
            }
        }
    }
    if (work.done + kJpegWorkPerWarning * work.warnings > jpegWorkEarnedNow(session)
        || (work.layout->multiScan ? work.madeFromNothing > kJpegFreeWork + jpegMadeFromNothingWork(*work.layout)
                                   : work.fromNothing > kJpegFreeWork + jpegFrameWork(*work.layout))) {
        work.unearned = true;
        return false;
    }
    return true;
}

// Warnings are not errors: libjpeg decodes on, as Qt's reader does, filling what is missing of a
// file cut short or gone wrong; each counts as work (see kJpegWorkPerWarning). Traces (a level
// of 0 or more) are not asked for.
void jpegWarned(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    JpegWork& work = static_cast<JpegSession*>(info->client_data)->work;
    ++work.warnings;
    // Bytes libjpeg skipped looking for a marker: none of them was decoded.
    if (info->err->msg_code == JWRN_EXTRANEOUS_DATA)
        work.discarded += std::max(0, info->err->msg_parm.i[0]);
}

// Ends the read once it may not go on: stopped, past what its scan data has earned, or past its
// processor bound.
void jpegProgress(j_common_ptr info)
{
    auto* session = static_cast<JpegSession*>(info->client_data);
    JpegWork& work = session->work;
    if (info->is_decompressor && work.layout && !jpegWorkWithinEarned(*session))
        std::longjmp(session->failed, 1);
    if (!session->watch->mayGoOn())
        std::longjmp(session->failed, 1);
}

// ---- libjpeg's memory: its pools as libjpeg keeps them, counted; its buffers of coefficients
// mapped whole. libjpeg allows such buffers within its limit alone (it has no backing store here),
// counted with its pools as they stand when the buffers are realized, as its own manager does.

JpegSession& jpegSessionOf(j_common_ptr info)
{
    return *static_cast<JpegSession*>(info->client_data);
}

void* jpegAllocSmall(j_common_ptr info, int pool, size_t bytes)
{
    JpegSession& session = jpegSessionOf(info);
    void* block = session.own.alloc_small(info, pool, bytes);
    session.pooledBytes += bytes;
    return block;
}

void* jpegAllocLarge(j_common_ptr info, int pool, size_t bytes)
{
    JpegSession& session = jpegSessionOf(info);
    void* block = session.own.alloc_large(info, pool, bytes);
    session.pooledBytes += bytes;
    return block;
}

JSAMPARRAY jpegAllocSamples(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    JpegSession& session = jpegSessionOf(info);
    JSAMPARRAY array = session.own.alloc_sarray(info, pool, perRow, rows);
    session.pooledBytes += size_t(rows) * (size_t(perRow) * sizeof(JSAMPLE) + sizeof(JSAMPROW));
    return array;
}

JBLOCKARRAY jpegAllocBlocks(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    JpegSession& session = jpegSessionOf(info);
    JBLOCKARRAY array = session.own.alloc_barray(info, pool, perRow, rows);
    session.pooledBytes += size_t(rows) * (size_t(perRow) * sizeof(JBLOCK) + sizeof(JBLOCKROW));
    return array;
}

jvirt_barray_ptr jpegRequestBlockArray(
    j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rowCount, JDIMENSION mostAccessed)
{
    JpegSession& session = jpegSessionOf(info);
    // As libjpeg's own manager: such buffers last for one picture. Zeroed whether or not they are
    // asked to be.
    if (pool != JPOOL_IMAGE)
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    if (session.blockArrayCount >= kJpegMostBlockArrays)
        ERREXIT(info, JERR_NOTIMPL);
    JpegBlockArray& array = session.blockArrays[session.blockArrayCount++];
    array = JpegBlockArray { rowCount, blocksPerRow, mostAccessed, nullptr, 0 };
    return reinterpret_cast<jvirt_barray_ptr>(&array);
}

void jpegUnmapBlockArrays(JpegSession& session)
{
    for (int i = 0; i < session.blockArrayCount; ++i) {
        if (session.blockArrays[i].mapped)
            munmap(session.blockArrays[i].mapped, session.blockArrays[i].mappedBytes);
    }
    session.blockArrayCount = 0;
}

// What the pointers of an array of `rows` rows take, ahead of its blocks.
size_t jpegRowPointersBytes(qint64 rows)
{
    return (size_t(rows) * sizeof(JBLOCKROW) + 63) / 64 * 64;
}

// What an array of `rows` rows and `blocks` blocks takes, as libjpeg's own manager counts it: its
// blocks and their rows' pointers.
size_t jpegArrayBytesOf(qint64 rows, qint64 blocks)
{
    return jpegRowPointersBytes(rows) + size_t(blocks) * sizeof(JBLOCK);
}

size_t jpegArrayBytes(const JpegBlockArray& array)
{
    return jpegArrayBytesOf(array.rowCount, qint64(array.rowCount) * array.blocksPerRow);
}

constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kPage = 4096;

// What a mapping of at least `bytes` takes: a whole number of large pages, or, for less than one,
// of pages (a small picture's buffer would take a large page for a few kilobytes).
size_t largePagesLength(size_t bytes)
{
    const size_t page = bytes < kLargePage ? kPage : kLargePage;
    return (bytes + page - 1) / page * page;
}

// A mapping of at least `bytes`, zeroed, that begins on a large page's boundary and is a whole
// number of them long (less than one: pages, wherever they are); null when the system has no room
// for it.
void* largePagesMapped(size_t bytes, size_t* mappedBytes)
{
    const size_t length = largePagesLength(bytes);
    if (length < kLargePage) {
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        *mappedBytes = length;
        return mapped;
    }
    void* wider = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wider == MAP_FAILED)
        return nullptr;
    // What lies before the first boundary and after the length goes back at once.
    const auto from = reinterpret_cast<uintptr_t>(wider);
    const uintptr_t start = (from + kLargePage - 1) / kLargePage * kLargePage;
    if (start > from)
        munmap(wider, start - from);
    if (from + kLargePage > start)
        munmap(reinterpret_cast<void*>(start + length), from + kLargePage - start);
    void* mapped = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    madvise(mapped, length, MADV_HUGEPAGE);
#endif
    *mappedBytes = length;
    return mapped;
}

void jpegRealizeArrays(j_common_ptr info)
{
    JpegSession& session = jpegSessionOf(info);
    // Each mapping as it is made: rounded up to whole large pages. A limit of 0 (or none) admits
    // nothing.
    size_t wanted = 0;
    for (int i = 0; i < session.blockArrayCount; ++i) {
        if (!session.blockArrays[i].mapped)
            wanted += largePagesLength(jpegArrayBytes(session.blockArrays[i]));
    }
    const size_t limit = size_t(std::max(0L, info->mem->max_memory_to_use));
    if (session.pooledBytes > limit || wanted > limit - session.pooledBytes)
        ERREXIT(info, JERR_NO_BACKING_STORE);
    for (int i = 0; i < session.blockArrayCount; ++i) {
        JpegBlockArray& array = session.blockArrays[i];
        if (array.mapped)
            continue;
        void* mapped = largePagesMapped(jpegArrayBytes(array), &array.mappedBytes);
        if (!mapped)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        array.mapped = mapped;
        auto* rows = static_cast<JBLOCKROW*>(mapped);
        auto* blocks = reinterpret_cast<JBLOCK*>(static_cast<char*>(mapped) + jpegRowPointersBytes(array.rowCount));
        for (JDIMENSION row = 0; row < array.rowCount; ++row)
            rows[row] = blocks + size_t(row) * array.blocksPerRow;
    }
    session.own.realize_virt_arrays(info);
}

JBLOCKARRAY jpegAccessBlockArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION first, JDIMENSION count, boolean)
{
    const auto& array = *reinterpret_cast<const JpegBlockArray*>(handle);
    if (!array.mapped || count > array.mostAccessed || size_t(first) + count > array.rowCount)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    return static_cast<JBLOCKROW*>(array.mapped) + first;
}

void jpegFreePool(j_common_ptr info, int pool)
{
    JpegSession& session = jpegSessionOf(info);
    if (pool == JPOOL_IMAGE)
        jpegUnmapBlockArrays(session);
    session.own.free_pool(info, pool);
}

void jpegSelfDestruct(j_common_ptr info)
{
    JpegSession& session = jpegSessionOf(info);
    jpegUnmapBlockArrays(session);
    session.own.self_destruct(info);
}

// Puts ours beside libjpeg's own methods, once its manager is made.
void jpegManageMemory(JpegSession& session)
{
    jpeg_memory_mgr& mem = *session.info.mem;
    session.own = mem;
    mem.alloc_small = jpegAllocSmall;
    mem.alloc_large = jpegAllocLarge;
    mem.alloc_sarray = jpegAllocSamples;
    mem.alloc_barray = jpegAllocBlocks;
    mem.request_virt_barray = jpegRequestBlockArray;
    mem.realize_virt_arrays = jpegRealizeArrays;
    mem.access_virt_barray = jpegAccessBlockArray;
    mem.free_pool = jpegFreePool;
    mem.self_destruct = jpegSelfDestruct;
}

// Owns a session: libjpeg's memory goes with it, whatever ended the read.
class JpegRead {
public:
    explicit JpegRead(ReadWatch& watch)
    {
        std::memset(&session_, 0, sizeof session_);
        session_.watch = &watch;
    }
    ~JpegRead()
    {
        if (session_.created)
            jpeg_destroy_decompress(&session_.info);
    }
    JpegRead(const JpegRead&) = delete;
    JpegRead& operator=(const JpegRead&) = delete;
    JpegSession& session() { return session_; }
    jpeg_decompress_struct& info() { return session_.info; }

private:
    JpegSession session_;
};

// ---- The file as libjpeg takes it: a piece at a time, the read looked at before each. libjpeg
// reads a file's markers (and skips their segments) with no progress monitor: a file of
// megabytes of markers of a few bytes each is looked at every piece all the same.

constexpr size_t kJpegPieceBytes = 256 << 10;

void jpegInitSource(j_decompress_ptr) { }
void jpegTermSource(j_decompress_ptr) { }

boolean jpegFillInput(j_decompress_ptr info)
{
    JpegSession& session = *static_cast<JpegSession*>(info->client_data);
    if (!session.watch->mayGoOn())
        std::longjmp(session.failed, 1);
    const auto fileBytes = size_t(session.bytes->size());
    if (session.handedTo >= fileBytes) {
        // As libjpeg's own source of memory: past its end the file ends, and decodes on from nothing.
        static const JOCTET kEnd[2] = { 0xFF, JPEG_EOI };
        WARNMS(info, JWRN_JPEG_EOF);
        session.source.next_input_byte = kEnd;
        session.source.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t piece = std::min(kJpegPieceBytes, fileBytes - session.handedTo);
    session.source.next_input_byte
        = reinterpret_cast<const JOCTET*>(session.bytes->constData()) + session.handedTo;
    session.source.bytes_in_buffer = piece;
    session.handedTo += piece;
    return TRUE;
}

void jpegSkipInput(j_decompress_ptr info, long count)
{
    JpegSession& session = *static_cast<JpegSession*>(info->client_data);
    if (count <= 0)
        return;
    jpeg_source_mgr& source = session.source;
    if (size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= size_t(count);
        return;
    }
    const size_t beyond = size_t(count) - source.bytes_in_buffer;
    source.bytes_in_buffer = 0;
    session.handedTo = std::min(size_t(session.bytes->size()), session.handedTo + beyond);
    jpegFillInput(info);
}

// Starts the read of `bytes` and reads the file's headers up to its first scan; libjpeg may
// allocate `memoryBytes` at most. False when libjpeg refused the file or the read may not go on.
// Its colour profile is not libjpeg's to keep: its layout has it.
bool jpegHeaderRead(JpegSession& session, const QByteArray& bytes, size_t memoryBytes)
{
    session.info.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = jpegFailed;
    session.errors.emit_message = jpegWarned;
    session.info.client_data = &session;
    if (setjmp(session.failed) != 0)
        return false;
    jpeg_create_decompress(&session.info);
    session.created = true;
    jpegManageMemory(session);
    // At least a byte: a limit of 0 is none, to libjpeg and to our manager alike.
    session.info.mem->max_memory_to_use
        = long(std::clamp<size_t>(memoryBytes, 1, size_t(std::numeric_limits<long>::max())));
    session.progress.progress_monitor = jpegProgress;
    session.info.progress = &session.progress;
    session.bytes = &bytes;
    session.handedTo = 0;
    session.source.init_source = jpegInitSource;
    session.source.fill_input_buffer = jpegFillInput;
    session.source.skip_input_data = jpegSkipInput;
    session.source.resync_to_restart = jpeg_resync_to_restart;
    session.source.term_source = jpegTermSource;
    session.source.next_input_byte = nullptr;
    session.source.bytes_in_buffer = 0;
    session.info.src = &session.source;
    if (jpeg_read_header(&session.info, TRUE) != JPEG_HEADER_OK)
        return false;
    return session.watch->mayGoOn();
}

// The size libjpeg gives with the scaling and colours set.
bool jpegOutputSized(JpegSession& session)
{
    if (setjmp(session.failed) != 0)
        return false;
    jpeg_calc_output_dimensions(&session.info);
    return true;
}

// Decodes into `bits`, rows of `bytesPerLine` as libjpeg gives them (grey, or blue, green, red
// and a full alpha as RGB32 lays them in memory); CMYK as Qt's reader converted it: Adobe's
// inverted inks, each colour its ink times the black's.
bool jpegDecoded(JpegSession& session, uchar* bits, qsizetype bytesPerLine, bool inks)
{
    if (setjmp(session.failed) != 0)
        return false;
    jpeg_decompress_struct& info = session.info;
    jpeg_start_decompress(&info);
    JSAMPARRAY inkRow = inks
        ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, 1)
        : nullptr;
    while (info.output_scanline < info.output_height) {
        uchar* row = bits + qsizetype(info.output_scanline) * bytesPerLine;
        JSAMPROW into = inks ? inkRow[0] : row;
        if (jpeg_read_scanlines(&info, &into, 1) != 1)
            return false;
        if (inks) {
            QRgb* out = reinterpret_cast<QRgb*>(row);
            const uchar* in = inkRow[0];
            for (JDIMENSION x = 0; x < info.output_width; ++x, in += 4) {
                const int black = in[3];
                out[x] = qRgb(black * in[0] / 255, black * in[1] / 255, black * in[2] / 255);
            }
        }
    }
    return true;
}

// The processor time an honest JPEG takes libjpeg here beyond its scans, as measured on a machine
// of eight cores at a load of 10 to 25 for files libjpeg wrote (baseline, progressive, arithmetic,
// scripts of 390 refinement scans, pictures of one colour; 4000 x 3000 to 12,800 x 12,800): each
// block brought to pixels, each pixel decoded (transformed, brought up from its sampling, to RGB),
// and each pixel decoded then brought to the size asked. Its scans take time in proportion to their
// data: 390 arithmetic refinement scans of a smooth 8000 x 6000 picture in 504 KB took 4.2 s, at any
// size (8.3 us a byte), the most of any honest file for its bytes.
constexpr double kJpegNsPerBlock = 20;
constexpr double kJpegNsPerColourPixel = 15;
constexpr double kJpegNsPerGreyPixel = 7;
constexpr double kJpegNsPerScaledPixel = 4;
constexpr double kJpegNsPerScanByte = 8300;
// What any read takes beside: its markers, its first pages of memory.
constexpr double kJpegFreeNs = 100e6;
// How many times what an honest file takes its bound allows. Its pixels take a busy machine's
// thread several times what they take a quiet one's (at a load of 37 to 45, honest pictures of one
// colour, their time all pixels, took 1.07 to 1.16 times three times the time above): six times
// for them. Its scans' bytes, three times: the dearest honest layout's, at any load.
constexpr double kJpegPixelsMargin = 6;
constexpr double kJpegBytesMargin = 3;

// A sanitizer build instruments the code around libjpeg, not libjpeg itself (a system library):
// the scaling after a decode takes several times as long, the rest a little longer.
#ifdef __SANITIZE_ADDRESS__
constexpr double kSanitizerSlowing = 1.5;
constexpr double kSanitizerScaling = 4;
#else
constexpr double kSanitizerSlowing = 1;
constexpr double kSanitizerScaling = 1;
#endif

// Files up to this size read on the window's thread (a save decodes its stored pictures there)
// take no more than the least bound, whatever picture they claim.
constexpr qint64 kSmallFileBytes = 1 << 20;

bool onTheWindowsThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The processor bound, in nanoseconds, behind the count of what a file's scan data earns (see
// kJpegFreeWork), of reading a JPEG of `layout` (of `fileBytes`) decoded at `decoded` and given at
// `at`, whose scans may earn by `scanBytes` (the walk's count before the read; as scans end, what
// they took in place of what the walk found): a tenth of a second for what every read takes,
// three times what an honest file takes for as many bytes of scan data and for its frame beside
// them (see jpegFrameWork), and six times what it takes for the pixels it gives (of the blocks its
// scans may pass at the most, no more than its frame holds); all of it in proportion to
// processorBoundMs, which tests move. Nothing of it follows what the frame claims beyond what an
// honest frame of its size costs. The count ends
// a file that claims far more than its scans hold long before this: the bound is there for scans
// that cost libjpeg more than they count (data that decodes to far more coefficients than an
// encoder writes).
qint64 jpegBoundNs(const JpegLayout& layout, const QSize& decoded, const QSize& at, qint64 fileBytes, qint64 scanBytes)
{
    const double scale = double(PictureDecoder::processorBoundMs.get()) / 1000;
    const bool grey = layout.format == QImage::Format_Grayscale8;
    const double blocks = std::min(double(layout.blocks),
        double(jpegWorkEarned(layout, scanBytes))
            / double(std::min(kJpegWorkPerAcBlock, kJpegWorkPerDcBlock)));
    const double blocksShare = layout.blocks > 0 ? blocks / double(layout.blocks) : 0;
    const double decodedPixels = double(pixelsOf(decoded)) * blocksShare;
    const double pixelsNs = kJpegNsPerBlock * blocks
        + (grey ? kJpegNsPerGreyPixel : kJpegNsPerColourPixel) * decodedPixels
        + (decoded != at ? kSanitizerScaling * kJpegNsPerScaledPixel * decodedPixels : 0);
    // An honest frame's cost beside its bytes (see jpegFrameWork), in the count's nanoseconds: the
    // pages of a progressive file's coefficients, passes over blocks its scans hold next to nothing
    // for.
    const double bytesNs = kJpegNsPerScanByte * double(scanBytes) + double(jpegFrameWork(layout));
    double boundNs = scale * (kJpegFreeNs + kJpegPixelsMargin * pixelsNs + kJpegBytesMargin * bytesNs);
    if (fileBytes < kSmallFileBytes && onTheWindowsThread())
        boundNs = std::min(boundNs, scale * 1e9);
    return qint64(std::min(boundNs * kSanitizerSlowing, 86'400e9));
}

// What libjpeg allocates beside the coefficients the count takes (its tables, a few rows of each
// component as it brings them up and converts them), which the count leaves out.
constexpr qsizetype kLibjpegOwnBytes = 4 << 20;

// A JPEG's header read by libjpeg: whether it gives the picture its layout counted.
bool jpegHeaderMatches(const JpegSession& session, const Layout& layout)
{
    const jpeg_decompress_struct& info = session.info;
    const int components = info.num_components;
    return QSize(int(info.image_width), int(info.image_height)) == layout.decoded
        && (components == 1 ? layout.format == QImage::Format_Grayscale8
                            : (components == 3 || components == 4) && layout.format == QImage::Format_RGB32);
}

// The pixels of a JPEG of `layout` at `at`, decoded by libjpeg at the eighths of its size that `at`
// needs, then brought to `at` by area averaging; the stop and the processor bound looked at
// between rows of both.
PictureDecoder::Pixels jpegPixels(const JpegLayout& layout, const QByteArray& bytes, const QSize& at,
    const std::optional<PictureDecoder::Stop>& stop)
{
    using Outcome = PictureDecoder::Outcome;
    PictureDecoder::Pixels pixels;
    ReadWatch watch(stop);
    if (!watch.mayGoOn()) {
        pixels.outcome = watch.outcome();
        return pixels;
    }
    // Refused before anything is decoded when its decode would pass the memory a read may take.
    if (std::optional<PictureDecoder::Pixels> refused = layout.refusedAt(at))
        return *refused;
    const int eighths = jpegEighthsAt(layout.decoded, at);
    const QSize decoded = jpegDecodedAt(layout.decoded, eighths);
    watch.setBoundNs(jpegBoundNs(layout, decoded, at, bytes.size(), layout.scanBytes));
    // libjpeg's coefficients within what the read may take beside the pixels it gives (and their
    // colour profile). Not beside their scaling after the decode: a picture read whole and brought
    // smaller holds that on top of the bound (see fitsAt). Counted beside it, one of 8000 x 6000
    // asked a pixel smaller left libjpeg nothing, and was unreadable before its first marker.
    const qsizetype counted = layout.bytesAt(at);
    const qsizetype scaling = decoded != at ? AreaScaler::bytesFor(layout.decodedFormat(), decoded, at) : 0;
    const qsizetype libjpegBytes = decodeLimitBytes() - (counted - scaling - layout.keptBytes) + kLibjpegOwnBytes;

    JpegRead read(watch);
    JpegSession& session = read.session();
    jpeg_decompress_struct& info = read.info();
    JpegWork& work = session.work;
    work.layout = &layout;
    work.decodedWidth = decoded.width();
    work.decodedHeight = decoded.height();
    work.atWidth = at.width();
    work.atHeight = at.height();
    work.fileBytes = bytes.size();
    work.readFromNs = threadProcessorNs();
    QImage image;
    bool decodedWhole = jpegHeaderRead(session, bytes, size_t(std::max<qsizetype>(0, libjpegBytes)))
        && jpegHeaderMatches(session, layout);
    // Its colour profile, counted in its read (see JpegLayout::bytesAt), made before its pixels:
    // what follows is their decode.
    const QByteArray profile = decodedWhole ? layout.profile(bytes) : QByteArray();
    work.pixelsFromNs = threadProcessorNs();
    decodedWhole = decodedWhole && watch.mayGoOn();
    bool inks = false;
    if (decodedWhole) {
        const bool grey = info.num_components == 1;
        inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        info.out_color_space = grey ? JCS_GRAYSCALE
            : inks                  ? JCS_CMYK
                                    : (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB);
        info.scale_num = unsigned(eighths);
        info.scale_denom = 8;
        decodedWhole = jpegOutputSized(session)
            && QSize(int(info.output_width), int(info.output_height)) == decoded;
        if (decodedWhole) {
            image = QImage(decoded, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            decodedWhole = !image.isNull() && jpegDecoded(session, image.bits(), image.bytesPerLine(), inks);
        }
    }
    pixels.outcome = watch.outcome();
    pixels.overran = watch.overran();
    pixels.work = work.done + kJpegWorkPerWarning * work.warnings;
    pixels.workEarned = jpegWorkEarned(layout, layout.scanBytes);
    if (pixels.outcome == Outcome::Read && decodedWhole) {
        // What Qt's reader carried with the pixels: their density and colour profile.
        if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2)) {
            const double perMeter = info.density_unit == 1 ? 100 / 2.54 : 100;
            image.setDotsPerMeterX(int(perMeter * info.X_density));
            image.setDotsPerMeterY(int(perMeter * info.Y_density));
        }
        if (!profile.isEmpty())
            image.setColorSpace(QColorSpace::fromIccProfile(profile));
        if (image.size() != at) {
            image = AreaScaler::scaled(image, at, [&watch] { return watch.mayGoOn(); });
            pixels.outcome = watch.outcome();
            pixels.overran = watch.overran();
        }
    }
    // What its scan data has not earned, it has not done: unreadable.
    if (work.unearned && pixels.outcome == Outcome::Read)
        pixels.outcome = Outcome::Unreadable;
    // Only a read whose pixels cost what it spent, not one that spent it on its markers or its
    // scans, is read again smaller: one that ran past its bound before its markers were read, or
    // spent more on them than on what followed, would spend it on them again.
    const qint64 endedNs = threadProcessorNs();
    const bool pixelsCost = !work.unearned && pixels.overran && work.pixelsFromNs > 0
        && 2 * (endedNs - work.pixelsFromNs) >= endedNs - work.readFromNs;
    if (pixels.outcome == Outcome::Unreadable && pixelsCost && !layout.multiScan && eighths >= 2) {
        // A baseline JPEG decodes at a half of that size in a fraction of the time.
        const QSize half(std::max(1, at.width() / 2), std::max(1, at.height() / 2));
        pixels.outcome = Outcome::Refused;
        pixels.smaller = layout.largestFitting(half);
        if (!pixels.smaller.isValid())
            pixels.outcome = Outcome::Unreadable;
        return pixels;
    }
    if (pixels.outcome != Outcome::Read)
        return pixels;
    if (!decodedWhole || image.isNull()) {
        pixels.outcome = Outcome::Unreadable;
        return pixels;
    }
    pixels.image = image;
    return pixels;
}

} // namespace

QSize JpegLayout::decodedAt(const QSize& at) const
{
    return jpegDecodedAt(decoded, jpegEighthsAt(decoded, at));
}

QSize JpegLayout::smallestDecode() const
{
    return jpegDecodedAt(decoded, 1);
}

// libjpeg's read of its markers up to its first scan, as it reads them before its pixels: its
// size and form where they are the ones counted. What ended the read is looked at before libjpeg's
// memory goes.
Layout::ReaderHeader JpegLayout::readerHeader(
    const QByteArray& bytes, const std::optional<PictureDecoder::Stop>& stop) const
{
    ReaderHeader header;
    ReadWatch watch(stop);
    watch.setBoundNs(PictureDecoder::processorBoundMsFor(4 * qint64(bytes.size())) * 1'000'000);
    {
        JpegRead read(watch);
        if (jpegHeaderRead(read.session(), bytes, size_t(decodeLimitBytes()))
            && jpegHeaderMatches(read.session(), *this)) {
            header.size = decoded;
            header.format = format;
        }
        header.outcome = watch.outcome();
    }
    header.overran = watch.overran();
    return header;
}

PictureDecoder::Pixels JpegLayout::read(
    const QByteArray& bytes, const QSize& size, const std::optional<PictureDecoder::Stop>& stop) const
{
    return jpegPixels(*this, bytes, size.isValid() && !size.isEmpty() ? size : decoded, stop);
}

} // namespace DecoderParts
