#include "areascaler.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

// Sums of 16-bit channels are vectors of 32 bytes, which functions pass differently with AVX and
// without; none of them leaves this file, so the warning about it tells nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// A band holds fewer than 2 x 65536 pixels, which Qt converts on the calling thread (it spreads
// larger pictures over the threads of its pool, where the caller's processor time would not see
// them), or a single row; and 16 rows at most, so that `goOn` is asked often enough on narrow
// pictures too.
constexpr int kBandRows = 16;
constexpr double kBandPixels = 2 * 65536 - 1;
// Beside the buffers counted one by one: the pictures' headers, a colour table converted with a
// band.
constexpr double kFixedBytes = 16 * 1024;

// A pixel's four channels in the order they lie in memory, and their sums: vectors the compiler
// keeps whole in SIMD registers, so that a pixel's channels are added and weighted at once.
typedef quint8 Bytes4 __attribute__((vector_size(4)));
typedef quint16 Shorts4 __attribute__((vector_size(8)));
typedef quint8 Bytes16 __attribute__((vector_size(16)));
typedef quint16 Shorts8 __attribute__((vector_size(16)));
typedef quint64 Pairs64 __attribute__((vector_size(16)));
typedef quint32 Sums32 __attribute__((vector_size(16)));
typedef qint32 Ints4 __attribute__((vector_size(16)));
typedef quint64 Sums64 __attribute__((vector_size(32)));
typedef qint64 Longs4 __attribute__((vector_size(32)));
typedef double Doubles4 __attribute__((vector_size(32)));

// Where a working pixel of 16 bits a channel (RGBA64_Premultiplied, red in its lowest bits) has
// each channel of an ARGB32 pixel, in the order ARGB32 lays them in memory.
constexpr int kDeepChannel[2][4] = { { 0, 3, 2, 1 }, { 2, 1, 0, 3 } };
constexpr const int* kDeepToArgb = kDeepChannel[Q_BYTE_ORDER == Q_LITTLE_ENDIAN];
// Where a 32-bit lane keeps its lowest byte.
constexpr int kLow = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 3;

// Pictures of more than 8 bits a channel are summed at 16 bits, their own precision.
bool isDeep(QImage::Format format)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    return std::max({ pixel.redSize(), pixel.greenSize(), pixel.blueSize(), pixel.alphaSize() }) > 8;
}

QImage::Format workingFormat(bool deep)
{
    return deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied;
}

// Sources whose rows are already in working form (an opaque one's alpha is full, and ignored),
// read where they lie.
bool readsDirectly(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied
        || format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64_Premultiplied;
}

int bandRows(int width)
{
    return int(std::clamp(kBandPixels / width, 1.0, double(kBandRows)));
}

// Where the area of each pixel of the result falls on one axis of the source, measured in units
// in which a source pixel is `unit` long and a result pixel `span` (the two sides' ratio in lowest
// terms): every weight is then an exact integer, and a result pixel's weights add up to `span`.
struct Axis {
    struct Cover {
        // The first and last source pixels under the result pixel, how much of the first it
        // covers, and how far into the last it reaches (how much of it it covers, where the
        // last is not the first); the pixels between them it covers whole.
        int first;
        int last;
        quint32 firstWeight;
        quint32 lastWeight;
    };
    std::vector<Cover> covers;
    quint32 unit;
    quint32 span;
};

Axis axisOf(int from, int to)
{
    const int common = std::gcd(from, to);
    Axis axis { std::vector<Axis::Cover>(size_t(to)), quint32(to / common), quint32(from / common) };
    for (int i = 0; i < to; ++i) {
        const quint64 start = quint64(i) * axis.span;
        const quint64 end = start + axis.span;
        Axis::Cover& cover = axis.covers[size_t(i)];
        cover.first = int(start / axis.unit);
        cover.last = int((end - 1) / axis.unit);
        cover.firstWeight
            = quint32(cover.first == cover.last ? axis.span : quint64(cover.first + 1) * axis.unit - start);
        cover.lastWeight = quint32(end - quint64(cover.last) * axis.unit);
    }
    return axis;
}

// The source's rows in working form, read in order a band at a time; `goOn` is asked before each
// band. Only one band is held: the previous one goes before the next is made.
class Band {
public:
    Band(const AreaScaler::Rows& source, bool deep, const std::function<bool()>& goOn)
        : source_(source), working_(workingFormat(deep)), direct_(readsDirectly(source.format)),
          rows_(bandRows(source.size.width())), goOn_(goOn)
    {
    }

    // Row `y`, never above a row asked before; null once `goOn` answered false or a band could
    // not be had or converted.
    const uchar* row(int y)
    {
        if (y >= bottom_) {
            if (goOn_ && !goOn_())
                return nullptr;
            top_ = y;
            bottom_ = std::min(source_.size.height(), y + rows_);
            converted_ = QImage();
            given_ = QImage();
            given_ = source_.band(top_, bottom_ - top_);
            if (given_.isNull() || given_.height() < bottom_ - top_ || given_.width() != source_.size.width()
                || given_.format() != source_.format)
                return nullptr;
            if (!direct_) {
                converted_ = working_ == QImage::Format_RGBA64_Premultiplied ? premultiplied(given_)
                                                                             : given_.convertToFormat(working_);
                given_ = QImage();
                if (converted_.isNull())
                    return nullptr;
            }
        }
        return direct_ ? given_.constScanLine(y - top_) : converted_.constScanLine(y - top_);
    }

private:
    // `rows` in RGBA64_Premultiplied. Qt 6.4 converts RGBA64 to it with its alpha multiplied by
    // itself (half-transparent pixels come out a quarter opaque), so the band goes through RGBA64
    // and is premultiplied here.
    static QImage premultiplied(const QImage& rows)
    {
        // A 16-bit grey picture, opaque, spread here: Qt 6.4 takes ten times as long for it.
        if (rows.format() == QImage::Format_Grayscale16) {
            QImage result(rows.size(), QImage::Format_RGBA64_Premultiplied);
            if (result.isNull())
                return {};
            for (int y = 0; y < result.height(); ++y) {
                const quint16* from = reinterpret_cast<const quint16*>(rows.constScanLine(y));
                QRgba64* to = reinterpret_cast<QRgba64*>(result.scanLine(y));
                for (int x = 0, width = result.width(); x < width; ++x)
                    to[x] = QRgba64::fromRgba64(from[x], from[x], from[x], 0xffff);
            }
            return result;
        }
        const QImage straight
            = rows.format() == QImage::Format_RGBA64 ? rows : rows.convertToFormat(QImage::Format_RGBA64);
        QImage result(straight.size(), QImage::Format_RGBA64_Premultiplied);
        if (straight.isNull() || result.isNull())
            return {};
        for (int y = 0; y < result.height(); ++y) {
            const QRgba64* from = reinterpret_cast<const QRgba64*>(straight.constScanLine(y));
            QRgba64* to = reinterpret_cast<QRgba64*>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x)
                to[x] = from[x].premultiplied();
        }
        return result;
    }

    const AreaScaler::Rows& source_;
    const QImage::Format working_;
    const bool direct_;
    const int rows_;
    const std::function<bool()>& goOn_;
    QImage given_;
    QImage converted_;
    int top_ = 0;
    int bottom_ = 0;
};

// The channels of the pixel at `at` (of 8 or of 16 bits), in 32-bit lanes. On little-endian
// processors they are spread by unpackings with zeros, which compilers do not find by themselves
// for vectors this small (they go a channel at a time, three times slower).
inline Sums32 lanesOf(const Bytes4*, const uchar* at)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    quint32 pixel;
    std::memcpy(&pixel, at, sizeof pixel);
    const Bytes16 bytes = Bytes16(Sums32 { pixel, 0, 0, 0 });
    const Shorts8 shorts = Shorts8(
        __builtin_shufflevector(bytes, Bytes16 {}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    return Sums32(__builtin_shufflevector(shorts, Shorts8 {}, 0, 8, 1, 9, 2, 10, 3, 11));
#else
    Bytes4 pixel;
    std::memcpy(&pixel, at, sizeof pixel);
    return __builtin_convertvector(pixel, Sums32);
#endif
}

inline Sums32 lanesOf(const Shorts4*, const uchar* at)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    quint64 pixel;
    std::memcpy(&pixel, at, sizeof pixel);
    const Shorts8 shorts = Shorts8(Pairs64 { pixel, 0 });
    return Sums32(__builtin_shufflevector(shorts, Shorts8 {}, 0, 8, 1, 9, 2, 10, 3, 11));
#else
    Shorts4 pixel;
    std::memcpy(&pixel, at, sizeof pixel);
    return __builtin_convertvector(pixel, Sums32);
#endif
}

// The element at `at` of a row of working pixels (Bytes4, Shorts4) or of sums (Sums32, Sums64),
// in the lanes of `Sums`.
template <typename In, typename Sums> inline Sums widened(const uchar* at)
{
    if constexpr (std::is_same_v<In, Bytes4> || std::is_same_v<In, Shorts4>) {
        const Sums32 lanes = lanesOf(static_cast<const In*>(nullptr), at);
        if constexpr (std::is_same_v<Sums, Sums32>)
            return lanes;
        else
            return __builtin_convertvector(lanes, Sums64);
    } else {
        In element;
        std::memcpy(&element, at, sizeof element);
        return __builtin_convertvector(element, Sums);
    }
}

// Working pixels whose channels are widened 16 bytes at a time (four of 8 bits, two of 16):
// spread one at a time they take three times as long. On little-endian processors only, where a
// lane's low byte comes first.
template <typename In, typename Sums>
constexpr bool kWidenedTogether = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
    && std::is_same_v<Sums, Sums32> && (std::is_same_v<In, Bytes4> || std::is_same_v<In, Shorts4>);

// The working pixels at `at` that fill 16 bytes, as pairs of pixels in 16-bit lanes: pixels 0
// and 1 (and 2 and 3, for four of 8 bits).
template <typename Pixel> inline std::array<Shorts8, 16 / sizeof(Pixel) / 2> pairsOf(const uchar* at)
{
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    if constexpr (std::is_same_v<Pixel, Bytes4>)
        return { Shorts8(__builtin_shufflevector(
                     bytes, Bytes16 {}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)),
            Shorts8(__builtin_shufflevector(
                bytes, Bytes16 {}, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)) };
    else
        return { Shorts8(bytes) };
}

// The two pixels of a pair in 16-bit lanes, each in 32-bit lanes.
inline std::array<Sums32, 2> pixelsOf(const Shorts8& pair)
{
    return { Sums32(__builtin_shufflevector(pair, Shorts8 {}, 0, 8, 1, 9, 2, 10, 3, 11)),
        Sums32(__builtin_shufflevector(pair, Shorts8 {}, 4, 12, 5, 13, 6, 14, 7, 15)) };
}

// The elements `from` to `to` (both in) of `line`, added.
template <typename In, typename Sums> inline Sums added(const uchar* line, int from, int to)
{
    Sums sum {};
    int i = from;
    if constexpr (kWidenedTogether<In, Sums>) {
        constexpr int perLoad = 16 / sizeof(In);
        for (; i + perLoad <= to + 1; i += perLoad) {
            Shorts8 pairs {};
            for (const Shorts8& pair : pairsOf<In>(line + size_t(i) * sizeof(In)))
                pairs += pair;
            const auto [even, odd] = pixelsOf(pairs);
            sum += even + odd;
        }
    }
    for (; i <= to; ++i)
        sum += widened<In, Sums>(line + size_t(i) * sizeof(In));
    return sum;
}

// The working pixels of `line` added down into `columns`, each to its own; put there where
// `first`.
template <bool first, typename Pixel, typename Sums>
inline void addDown(const uchar* line, std::vector<Sums>& columns)
{
    const size_t width = columns.size();
    size_t i = 0;
    if constexpr (kWidenedTogether<Pixel, Sums>) {
        for (; i + 16 / sizeof(Pixel) <= width; i += 16 / sizeof(Pixel)) {
            Sums* to = &columns[i];
            for (const Shorts8& pair : pairsOf<Pixel>(line + i * sizeof(Pixel))) {
                for (const Sums32& pixel : pixelsOf(pair)) {
                    *to = first ? Sums(pixel) : *to + pixel;
                    ++to;
                }
            }
        }
    }
    for (; i < width; ++i) {
        const Sums pixel = widened<Pixel, Sums>(line + i * sizeof(Pixel));
        columns[i] = first ? pixel : columns[i] + pixel;
    }
}

// `line` summed across into `sums`: for each result column, its source elements weighted by how
// much of each it covers. That is the row's running integral (in the units of the axis) at the
// column's right edge less that at its left, each read as the elements before the edge, weighted
// whole, plus the part of the element the edge falls in: two weightings a column at most, none
// where the result's width divides the source's. The integral passes 32 bits on long rows, but a
// column's share of it does not, and unsigned sums wrap: the differences stay exact.
template <typename In, typename Sums>
inline void sumAcross(const uchar* line, const Axis& across, std::vector<Sums>& sums)
{
    using Sum = std::conditional_t<std::is_same_v<Sums, Sums32>, quint32, quint64>;
    Sums before {};
    Sums previous {};
    int next = 0;
    for (size_t x = 0; x < sums.size(); ++x) {
        const Axis::Cover& cover = across.covers[x];
        // The column's right edge: within its last element, or at that element's end.
        const bool within = cover.lastWeight < across.unit;
        const int edge = within ? cover.last : cover.last + 1;
        before += added<In, Sums>(line, next, edge - 1);
        next = edge;
        Sums integral = across.unit == 1 ? before : before * Sum(across.unit);
        if (within)
            integral += widened<In, Sums>(line + size_t(edge) * sizeof(In)) * Sum(cover.lastWeight);
        sums[x] = integral - previous;
        previous = integral;
    }
}

// The channels of a pixel as doubles, which hold every sum here exactly (all stay below 2^53).
inline Doubles4 realOf(const Sums32& sums)
{
    return __builtin_convertvector(Ints4(sums), Doubles4);
}

inline Doubles4 realOf(const Sums64& sums)
{
    return __builtin_convertvector(Longs4(sums), Doubles4);
}

// How a scaling of a source of `format` from `from` to `to` sums: its working pixels' depth, the
// lanes its sums across a row need, whether the rows a result row covers whole are added in
// integers (where as many as it covers, summed across, fit 31 bits), and whether they are added
// down before they are summed across, where result columns are narrow: adding a row down costs
// twice what summing it across does a pixel, but summing across costs as much again a column.
struct Plan {
    bool deep;
    bool wide;
    bool wholeRowsInIntegers;
    bool wholeRowsAddedDown;
};

Plan planOf(QImage::Format format, const QSize& from, const QSize& to)
{
    const bool deep = isDeep(format);
    const double largestAcross
        = double(from.width() / std::gcd(from.width(), to.width())) * (deep ? 65535 : 255);
    const double mostWholeRows = std::ceil(double(from.height()) / to.height()) + 1;
    const bool wide = largestAcross >= 0x1p31;
    const bool inIntegers = wide || largestAcross * mostWholeRows < 0x1p31;
    return { deep, wide, inIntegers, inIntegers && from.width() < 8 * qint64(to.width()) };
}

// The one scaling, for a working pixel (Bytes4 or Shorts4) and the lanes that hold its sums
// (Sums32 where the largest across a row fits 31 bits, Sums64 otherwise).
//
// Each result row adds up the source rows under it. The rows it covers whole (all of them where
// its height divides the source's) are added in integers, unweighted: each summed across, or all
// added down first, each pixel to its own column, then summed across once. The rows it covers in
// part, at its edges, are summed across (once for the two result rows a row may lie between) and
// added weighted by the part covered, in doubles. Every sum is exact, so a result pixel's is its
// area's integral.
template <typename Pixel, typename Sums>
bool scaleRows(const AreaScaler::Rows& source, QImage& result, const Plan& plan, const std::function<bool()>& goOn)
{
    constexpr bool deep = std::is_same_v<Pixel, Shorts4>;
    const Axis across = axisOf(source.size.width(), result.width());
    const Axis down = axisOf(source.size.height(), result.height());
    // An exact sum is the mean times the two spans (and 257 times an 8-bit level for 16 bits).
    const double toLevel = 1.0 / (double(across.span) * double(down.span) * (deep ? 257 : 1));
    const quint32 opaque = result.hasAlphaChannel() ? 0 : 0xff000000;
    const size_t width = size_t(result.width());
    std::vector<Sums> columns(plan.wholeRowsAddedDown ? size_t(source.size.width()) : 0);
    std::vector<Sums> row(width);
    std::vector<Sums> wholeRows(width);
    std::vector<Doubles4> partRows(width);
    int summed = -1;
    Band band(source, deep, goOn);

    for (int y = 0; y < result.height(); ++y) {
        // The first row of each kind puts its sums where the next ones add theirs.
        bool anyWhole = false;
        bool anyPart = false;
        const Axis::Cover& rows = down.covers[size_t(y)];
        for (int from = rows.first; from <= rows.last; ++from) {
            const quint32 weight = from == rows.first ? rows.firstWeight
                : from == rows.last                   ? rows.lastWeight
                                                      : down.unit;
            const bool whole = weight == down.unit && plan.wholeRowsInIntegers;
            const bool addedDown = whole && plan.wholeRowsAddedDown;
            // A row in part under two result rows is summed across once for both.
            if (addedDown || from != summed) {
                const uchar* line = band.row(from);
                if (!line)
                    return false;
                if (addedDown) {
                    anyWhole ? addDown<false, Pixel>(line, columns) : addDown<true, Pixel>(line, columns);
                    anyWhole = true;
                    continue;
                }
                sumAcross<Pixel>(line, across, row);
                summed = from;
            }
            if (whole) {
                for (size_t x = 0; x < width; ++x)
                    wholeRows[x] = (anyWhole ? wholeRows[x] : Sums {}) + row[x];
                anyWhole = true;
            } else {
                for (size_t x = 0; x < width; ++x)
                    partRows[x] = (anyPart ? partRows[x] : Doubles4 {}) + realOf(row[x]) * double(weight);
                anyPart = true;
            }
        }
        if (anyWhole && plan.wholeRowsAddedDown)
            sumAcross<Sums>(reinterpret_cast<const uchar*>(columns.data()), across, wholeRows);
        if (!anyWhole)
            std::fill(wholeRows.begin(), wholeRows.end(), Sums {});
        if (!anyPart)
            std::fill(partRows.begin(), partRows.end(), Doubles4 {});

        quint32* out = reinterpret_cast<quint32*>(result.scanLine(y));
        for (size_t x = 0; x < width; ++x) {
            const Doubles4 mean = (realOf(wholeRows[x]) * double(down.unit) + partRows[x]) * toLevel + 0.5;
            const Ints4 rounded = __builtin_convertvector(mean, Ints4);
            Bytes4 levels;
            if constexpr (deep)
                levels = Bytes4 { quint8(rounded[kDeepToArgb[0]]), quint8(rounded[kDeepToArgb[1]]),
                    quint8(rounded[kDeepToArgb[2]]), quint8(rounded[kDeepToArgb[3]]) };
            else
                levels = __builtin_shufflevector(
                    Bytes16(rounded), Bytes16(rounded), kLow, kLow + 4, kLow + 8, kLow + 12);
            std::memcpy(&out[x], &levels, sizeof levels);
            out[x] |= opaque;
        }
        // Asked between bands of result rows too (a result far taller than its source) and once
        // all is done, so that a stop asked meanwhile holds.
        if (((y + 1) % kBandRows == 0 || y + 1 == result.height()) && goOn && !goOn())
            return false;
    }
    return true;
}

} // namespace

QImage AreaScaler::scaled(const QImage& source, const QSize& size, const std::function<bool()>& goOn)
{
    if (source.isNull() || size.isEmpty())
        return {};
    if (size == source.size())
        return source;
    // The source's bands are its rows where they lie, seen as pictures of their own.
    const Rows rows { source.size(), source.format(), source.hasAlphaChannel(), [&source](int top, int count) {
                         QImage band(source.constScanLine(top), source.width(), count, source.bytesPerLine(),
                             source.format());
                         band.setColorTable(source.colorTable());
                         return band;
                     } };
    QImage result = scaled(rows, size, goOn);
    if (result.isNull())
        return {};
    carryBeyondPixels(source, result);
    return result;
}

void AreaScaler::carryBeyondPixels(const QImage& from, QImage& to)
{
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setDevicePixelRatio(from.devicePixelRatio());
    if (from.colorSpace().isValid())
        to.setColorSpace(from.colorSpace());
    for (const QString& key : from.textKeys())
        to.setText(key, from.text(key));
}

QImage AreaScaler::scaled(const Rows& source, const QSize& size, const std::function<bool()>& goOn)
{
    if (source.size.isEmpty() || size.isEmpty() || source.format == QImage::Format_Invalid || !source.band)
        return {};
    QImage result(size, source.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull())
        return {};
    const Plan plan = planOf(source.format, source.size, size);
    try {
        const auto scale = plan.deep ? plan.wide ? &scaleRows<Shorts4, Sums64> : &scaleRows<Shorts4, Sums32>
            : plan.wide ? &scaleRows<Bytes4, Sums64>
                                     : &scaleRows<Bytes4, Sums32>;
        if (!scale(source, result, plan, goOn))
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return result;
}

int AreaScaler::bandRowsOf(int width)
{
    return width > 0 ? bandRows(width) : 0;
}

qsizetype AreaScaler::bytesFor(QImage::Format format, const QSize& from, const QSize& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to || format == QImage::Format_Invalid)
        return 0;
    const Plan plan = planOf(format, from, to);
    const double sumBytes = plan.wide ? sizeof(Sums64) : sizeof(Sums32);
    const double result = double(to.width()) * to.height() * 4;
    const double covers = (double(to.width()) + to.height()) * sizeof(Axis::Cover);
    // The whole rows under a result row added down; then summed across, beside a row in part
    // summed across and the rows in part added.
    const double columns = plan.wholeRowsAddedDown ? double(from.width()) * sumBytes : 0;
    const double sums = double(to.width()) * (2 * sumBytes + sizeof(Doubles4));
    // A band converted, and as much again for a form Qt may pass through to reach the working one.
    const double band
        = readsDirectly(format) ? 0 : 2.0 * bandRows(from.width()) * from.width() * (plan.deep ? 8 : 4);
    const double total = result + covers + columns + sums + band + kFixedBytes;
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max();
    return total >= double(most) ? most : qsizetype(total);
}
