#pragma once

#include "graphics.h"
#include "quorvelpaint.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

// Paints the renderer's controls once per iteration on a full-HD canvas, as the editor's canvas
// repaints them.
inline void paintFrames(benchmark::State& state, QuorvelPaint& renderer)
{
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        Graphics g(painter);
        renderer.Paint(g);
    }
}
