#pragma once

// The exact area average of a picture, the reference that pictures brought to a smaller size are
// held to: plain, slow, in double precision, from Qt's own reading of each pixel (its rows brought
// to 16 bits a channel by Qt), knowing nothing of how a scaling reads a format.

#include <QImage>
#include <QRgba64>
#include <QSize>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

// A pixel's premultiplied red, green, blue and alpha, in levels of 255, exact.
using Exact = std::array<double, 4>;

// The source pixels under pixel `i` of `to` along a side of `from`, with the share of that pixel's
// area each covers, in real coordinates.
inline std::vector<std::pair<int, double>> sharesUnder(int from, int to, int i)
{
    const double start = double(i) * from / to;
    const double end = double(i + 1) * from / to;
    std::vector<std::pair<int, double>> shares;
    for (int k = int(std::floor(start)); k < from && k < end; ++k) {
        const double covered = std::min<double>(k + 1, end) - std::max<double>(k, start);
        if (covered > 0)
            shares.emplace_back(k, covered / (end - start));
    }
    return shares;
}

// The exact area average of `source` at `size`, in premultiplied levels of 255: each source row
// read once through Qt's 16-bit straight form (premultiplied here, in double), summed across with
// the share each pixel has of each result pixel, and added to the result rows it lies under.
inline std::vector<Exact> areaAverage(const QImage& source, const QSize& size)
{
    std::vector<std::vector<std::pair<int, double>>> columns;
    for (int x = 0; x < size.width(); ++x)
        columns.push_back(sharesUnder(source.width(), size.width(), x));
    std::vector<std::vector<std::pair<int, double>>> rowsUnder(size_t(source.height()));
    for (int y = 0; y < size.height(); ++y)
        for (const auto& [row, share] : sharesUnder(source.height(), size.height(), y))
            rowsUnder[size_t(row)].emplace_back(y, share);
    std::vector<Exact> average(size_t(size.width()) * size_t(size.height()));
    std::vector<Exact> across(size_t(size.width()));
    for (int row = 0; row < source.height(); ++row) {
        const QImage line = source.copy(0, row, source.width(), 1).convertToFormat(QImage::Format_RGBA64);
        const QRgba64* pixels = reinterpret_cast<const QRgba64*>(line.constScanLine(0));
        for (int x = 0; x < size.width(); ++x) {
            Exact sum {};
            for (const auto& [column, share] : columns[size_t(x)]) {
                const QRgba64 pixel = pixels[column];
                const double alpha = pixel.alpha() / 65535.0;
                const double weight = share * 255 / 65535.0;
                sum[0] += weight * pixel.red() * alpha;
                sum[1] += weight * pixel.green() * alpha;
                sum[2] += weight * pixel.blue() * alpha;
                sum[3] += share * 255 * alpha;
            }
            across[size_t(x)] = sum;
        }
        for (const auto& [y, share] : rowsUnder[size_t(row)])
            for (int x = 0; x < size.width(); ++x)
                for (size_t c = 0; c < 4; ++c)
                    average[size_t(y) * size_t(size.width()) + size_t(x)][c] += share * across[size_t(x)][c];
    }
    return average;
}

// The largest difference, in levels of 255, between the premultiplied channels of `scaled` and
// those of `expected`; infinite where `scaled` is not a result the scaler should give.
inline double largestError(const QImage& scaled, const std::vector<Exact>& expected)
{
    if (scaled.format() != QImage::Format_ARGB32_Premultiplied && scaled.format() != QImage::Format_RGB32)
        return INFINITY;
    if (size_t(scaled.width()) * size_t(scaled.height()) != expected.size())
        return INFINITY;
    double largest = 0;
    for (int y = 0; y < scaled.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            const Exact& exact = expected[size_t(y) * size_t(scaled.width()) + size_t(x)];
            const int got[4] = { qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) };
            for (size_t c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(got[c] - exact[c]));
        }
    }
    return largest;
}

