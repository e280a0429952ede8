#pragma once

// The exact area average of a picture, the reference that pictures brought to a smaller size are
// held to: plain, slow, in double precision, from Qt's own reading of each pixel.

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

// A picture as exact premultiplied levels, from Qt's own reading of each pixel: the reference
// knows nothing of how the scaler reads a format.
struct Exacts {
    QSize size;
    std::vector<Exact> pixels;
};

inline Exacts exactsOf(const QImage& picture)
{
    Exacts exacts { picture.size(), {} };
    exacts.pixels.reserve(size_t(picture.width()) * size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgba64 colour = picture.pixelColor(x, y).rgba64();
            const double alpha = colour.alpha() / 65535.0;
            exacts.pixels.push_back({ colour.red() / 65535.0 * alpha * 255,
                colour.green() / 65535.0 * alpha * 255, colour.blue() / 65535.0 * alpha * 255, alpha * 255 });
        }
    }
    return exacts;
}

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

// The exact area average of `source` at `size`, pixel by pixel over each one's whole area.
inline std::vector<Exact> areaAverage(const Exacts& source, const QSize& size)
{
    std::vector<std::vector<std::pair<int, double>>> columns;
    for (int x = 0; x < size.width(); ++x)
        columns.push_back(sharesUnder(source.size.width(), size.width(), x));
    std::vector<Exact> average;
    for (int y = 0; y < size.height(); ++y) {
        const auto rows = sharesUnder(source.size.height(), size.height(), y);
        for (int x = 0; x < size.width(); ++x) {
            Exact sum {};
            for (const auto& [row, down] : rows) {
                for (const auto& [column, across] : columns[size_t(x)]) {
                    const Exact& pixel
                        = source.pixels[size_t(row) * size_t(source.size.width()) + size_t(column)];
                    for (size_t c = 0; c < 4; ++c)
                        sum[c] += down * across * pixel[c];
                }
            }
            average.push_back(sum);
        }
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

