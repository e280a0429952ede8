#pragma once

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// What a photograph-like picture shows at a place, (u, v) from 0 to 1 across and down it, before
// its grain: slow gradients and a wave in every channel, so that a pixel drawn at the wrong place
// or from another picture stands out, while scaling and compression move a colour only a little.
struct Scene {
    int seed = 0;
    double phase() const { return seed * 0.7; }
    QRgb at(double u, double v) const
    {
        const double wave = std::sin(2 * std::numbers::pi * 1.5 * (u + v) + phase());
        return qRgb(
            int(50 + 140 * u + 20 * wave), int(40 + 130 * v - 20 * wave), int(190 - 120 * u * v + 25 * wave));
    }
};

// A photograph of `width` x `height` of that scene with a grain of +-10 on every channel of every
// pixel, as a camera's sensor gives it: its file is as large and its decode as much work as a
// photograph's, where a flat picture's would be neither.
inline QImage photograph(int width, int height, const Scene& scene)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The wave is separable: sin(a + b) from the sines and cosines of each column and each row.
    std::vector<double> su(static_cast<size_t>(width)), cu = su, sv(static_cast<size_t>(height)), cv = sv;
    const double k = 2 * std::numbers::pi * 1.5;
    for (int x = 0; x < width; ++x) {
        const double a = k * (x + 0.5) / width + scene.phase();
        su[size_t(x)] = std::sin(a);
        cu[size_t(x)] = std::cos(a);
    }
    for (int y = 0; y < height; ++y) {
        const double b = k * (y + 0.5) / height;
        sv[size_t(y)] = std::sin(b);
        cv[size_t(y)] = std::cos(b);
    }
    quint32 random = 2463534242u + quint32(scene.seed);
    const auto grain = [&random] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return int(random % 21) - 10;
    };
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double wave = su[size_t(x)] * cv[size_t(y)] + cu[size_t(x)] * sv[size_t(y)];
            line[x] = qRgb(std::clamp(int(50 + 140 * u + 20 * wave) + grain(), 0, 255),
                std::clamp(int(40 + 130 * v - 20 * wave) + grain(), 0, 255),
                std::clamp(int(190 - 120 * u * v + 25 * wave) + grain(), 0, 255));
        }
    }
    return image;
}
