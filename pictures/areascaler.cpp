#include "areascaler.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

// Sums of 16-bit channels are vectors of 32 bytes, which functions pass differently with AVX and
// without; none of them leaves this file, so the warning about it tells nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// A band holds about a megabyte of working pixels, and 16 rows at most so that `goOn` is asked
// often enough on narrow pictures too.
constexpr int kBandRows = 16;
constexpr double kBandBytes = 1 << 20;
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
typedef float Floats4 __attribute__((vector_size(16)));
typedef quint64 Sums64 __attribute__((vector_size(32)));
typedef qint64 Longs4 __attribute__((vector_size(32)));
typedef double Doubles4 __attribute__((vector_size(32)));

// Where a working pixel of 16 bits a channel (RGBA64_Premultiplied, red in its lowest bits) has
// each channel of an ARGB32 pixel, in the order ARGB32 lays them in memory.
constexpr int kDeepChannel[2][4] = { { 0, 3, 2, 1 }, { 2, 1, 0, 3 } };
constexpr const int* kDeepToArgb = kDeepChannel[Q_BYTE_ORDER == Q_LITTLE_ENDIAN];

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

int bandRows(int width, bool deep)
{
    return int(std::clamp(kBandBytes / (double(width) * (deep ? 8 : 4)), 1.0, double(kBandRows)));
}

// Where the area of each pixel of the result falls on one axis of the source, measured in units
// in which a source pixel is `unit` long and a result pixel `span` (the two sides' ratio in lowest
// terms): every weight is then an exact integer, and a result pixel's weights add up to `span`.
struct Axis {
    struct Cover {
        // The first and last source pixels under the result pixel, and how much of each it
        // covers; the pixels between them it covers whole.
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
        const bool single = cover.first == cover.last;
        cover.firstWeight = quint32(single ? axis.span : quint64(cover.first + 1) * axis.unit - start);
        cover.lastWeight = quint32(single ? axis.span : end - quint64(cover.last) * axis.unit);
    }
    return axis;
}

// The source's rows in working form, read in order a band at a time; `goOn` is asked before each
// band. Only one band is held: the previous one goes before the next is made.
class Band {
public:
    Band(const QImage& source, bool deep, const std::function<bool()>& goOn)
        : source_(source), working_(workingFormat(deep)), direct_(readsDirectly(source.format())),
          rows_(bandRows(source.width(), deep)), goOn_(goOn)
    {
    }

    // Row `y`, never above a row asked before; null once `goOn` answered false or a band could
    // not be converted.
    const uchar* row(int y)
    {
        if (y >= bottom_) {
            if (goOn_ && !goOn_())
                return nullptr;
            top_ = y;
            bottom_ = std::min(source_.height(), y + rows_);
            if (!direct_) {
                converted_ = QImage();
                // The band's rows where they lie, seen as a picture of their own.
                QImage rows(source_.constScanLine(top_), source_.width(), bottom_ - top_,
                    source_.bytesPerLine(), source_.format());
                rows.setColorTable(source_.colorTable());
                converted_ = working_ == QImage::Format_RGBA64_Premultiplied ? premultiplied(rows)
                                                                             : rows.convertToFormat(working_);
                if (converted_.isNull())
                    return nullptr;
            }
        }
        return direct_ ? source_.constScanLine(y) : converted_.constScanLine(y - top_);
    }

private:
    // `rows` in RGBA64_Premultiplied. Qt 6.4 converts RGBA64 to it with its alpha multiplied by
    // itself (half-transparent pixels come out a quarter opaque), so the band goes through RGBA64
    // and is premultiplied here.
    static QImage premultiplied(const QImage& rows)
    {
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

    const QImage& source_;
    const QImage::Format working_;
    const bool direct_;
    const int rows_;
    const std::function<bool()>& goOn_;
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

template <typename Pixel, typename Sums> inline Sums widened(const uchar* at)
{
    const Sums32 lanes = lanesOf(static_cast<const Pixel*>(nullptr), at);
    if constexpr (std::is_same_v<Sums, Sums32>)
        return lanes;
    else
        return __builtin_convertvector(lanes, Sums64);
}

// `line` summed across into `sums`: for each result column, its source pixels weighted by how much
// of each it covers. The pixels it covers whole weigh the same: added first, weighted once, and
// not at all where the result's width divides the source's.
template <typename Pixel, typename Sums>
inline void sumAcross(const uchar* line, const Axis& across, std::vector<Sums>& sums)
{
    using Sum = std::conditional_t<std::is_same_v<Sums, Sums32>, quint32, quint64>;
    const auto channels = [line](int i) { return widened<Pixel, Sums>(line + size_t(i) * sizeof(Pixel)); };
    for (size_t x = 0; x < sums.size(); ++x) {
        const Axis::Cover& cover = across.covers[x];
        Sums whole {};
        if (across.unit == 1) {
            for (int i = cover.first; i <= cover.last; ++i)
                whole += channels(i);
            sums[x] = whole;
        } else if (cover.first == cover.last) {
            sums[x] = channels(cover.first) * Sum(cover.firstWeight);
        } else {
            for (int i = cover.first + 1; i < cover.last; ++i)
                whole += channels(i);
            sums[x] = whole * Sum(across.unit) + channels(cover.first) * Sum(cover.firstWeight)
                + channels(cover.last) * Sum(cover.lastWeight);
        }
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

// The one scaling, for a working pixel (Bytes4 or Shorts4) and the sums of its channels across a
// row (Sums32 where the largest fits 31 bits, Sums64 otherwise).
//
// Each source row is summed across once, into each result column's integral over its width:
// exact integers. Each result row then adds up the rows under it: the rows it covers whole (all
// of them where its height divides the source's) in integers, unweighted, as the sums across
// were; the rows it covers in part, at its edges, weighted by that part, in doubles. A result
// pixel's sum is then its area's integral, exactly.
template <typename Pixel, typename Sums>
bool scaleRows(const QImage& source, QImage& result, const std::function<bool()>& goOn)
{
    constexpr bool deep = std::is_same_v<Pixel, Shorts4>;
    constexpr double largestLevel = deep ? 65535 : 255;
    const Axis across = axisOf(source.width(), result.width());
    const Axis down = axisOf(source.height(), result.height());
    // Whole rows are added as integers where as many as a result row covers fit their lanes.
    const double mostWholeRows = std::ceil(double(down.span) / down.unit) + 1;
    const bool wholeRowsFit
        = largestLevel * across.span * mostWholeRows < 0x1p31 || std::is_same_v<Sums, Sums64>;
    // An exact sum is the mean times the two spans (and 257 times an 8-bit level for 16 bits).
    const double toLevel = 1.0 / (double(across.span) * double(down.span) * (deep ? 257 : 1));
    const quint32 opaque = result.hasAlphaChannel() ? 0 : 0xff000000;
    const size_t width = size_t(result.width());
    std::vector<Sums> row(width);
    std::vector<Sums> wholeRows(width);
    std::vector<Doubles4> partRows(width);
    int summed = -1;
    Band band(source, deep, goOn);

    for (int y = 0; y < result.height(); ++y) {
        std::fill(wholeRows.begin(), wholeRows.end(), Sums {});
        std::fill(partRows.begin(), partRows.end(), Doubles4 {});
        const Axis::Cover& rows = down.covers[size_t(y)];
        for (int from = rows.first; from <= rows.last; ++from) {
            // A row at the edge between two result rows is summed across once for both.
            if (from != summed) {
                const uchar* line = band.row(from);
                if (!line)
                    return false;
                sumAcross<Pixel>(line, across, row);
                summed = from;
            }
            const quint32 weight = from == rows.first ? rows.firstWeight
                : from == rows.last                   ? rows.lastWeight
                                                      : down.unit;
            if (weight == down.unit && wholeRowsFit) {
                for (size_t x = 0; x < width; ++x)
                    wholeRows[x] += row[x];
            } else {
                for (size_t x = 0; x < width; ++x)
                    partRows[x] += realOf(row[x]) * double(weight);
            }
        }

        quint32* out = reinterpret_cast<quint32*>(result.scanLine(y));
        for (size_t x = 0; x < width; ++x) {
            const Doubles4 mean = (realOf(wholeRows[x]) * double(down.unit) + partRows[x]) * toLevel + 0.5;
            const Longs4 rounded = __builtin_convertvector(mean, Longs4);
            Bytes4 levels;
            if constexpr (deep)
                levels = Bytes4 { quint8(rounded[kDeepToArgb[0]]), quint8(rounded[kDeepToArgb[1]]),
                    quint8(rounded[kDeepToArgb[2]]), quint8(rounded[kDeepToArgb[3]]) };
            else
                levels = __builtin_convertvector(rounded, Bytes4);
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
    // The largest sum across a row: a channel's largest level times the width's span.
    const bool deep = isDeep(source.format());
    const double largest
        = double(source.width() / std::gcd(source.width(), size.width())) * (deep ? 65535 : 255);
    QImage result(
        size, source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull())
        return {};
    try {
        const bool done = deep ? largest < 0x1p31 ? scaleRows<Shorts4, Sums32>(source, result, goOn)
                                                  : scaleRows<Shorts4, Sums64>(source, result, goOn)
            : largest < 0x1p31 ? scaleRows<Bytes4, Sums32>(source, result, goOn)
                               : scaleRows<Bytes4, Sums64>(source, result, goOn);
        if (!done)
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    // What the picture carries beyond its pixels goes with it, as with QImage's own scaling.
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    result.setDevicePixelRatio(source.devicePixelRatio());
    if (source.colorSpace().isValid())
        result.setColorSpace(source.colorSpace());
    for (const QString& key : source.textKeys())
        result.setText(key, source.text(key));
    return result;
}

qsizetype AreaScaler::bytesFor(QImage::Format format, const QSize& from, const QSize& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to || format == QImage::Format_Invalid)
        return 0;
    const bool deep = isDeep(format);
    const double result = double(to.width()) * to.height() * 4;
    const double covers = (double(to.width()) + to.height()) * sizeof(Axis::Cover);
    // A row summed across, the whole rows and the rows in part under a result row.
    const double sums = double(to.width()) * (2 * sizeof(Sums64) + sizeof(Doubles4));
    // A band converted, and as much again for a form Qt may pass through to reach the working one.
    const double band
        = readsDirectly(format) ? 0 : 2.0 * bandRows(from.width(), deep) * from.width() * (deep ? 8 : 4);
    const double total = result + covers + sums + band + kFixedBytes;
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max();
    return total >= double(most) ? most : qsizetype(total);
}
