#pragma once

// What a canvas paints, read back as pixels: tests of previews compare and measure them.

#include "canvas.h"
#include "graphics.h"

#include <QImage>
#include <QPainter>
#include <QRect>

// The canvas's painting on a transparent surface `margin` pixels larger than the canvas each way
// right and down, so that anything drawn past its edges shows.
inline QImage shownOn(Canvas& canvas, int margin = 0)
{
    QImage image(canvas.width() + margin, canvas.height() + margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (canvas.onPaint) {
        QPainter painter(&image);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        canvas.onPaint(g);
    }
    return image;
}

// The smallest rectangle holding every pixel that is not fully transparent.
inline QRect paintedBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}
