/*
 * Turns layout sizes into Qt point sizes using the device's vertical dpi; at 144 dpi, 16 layout
 * points become 16 * 72 / 144 = 8.
 */
#include "layoutfont.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

namespace LayoutFont {

qreal qtPoints(qreal layoutPoints, const QPaintDevice* device)
{
    qreal dpi = 0;
    if (device)
        dpi = device->logicalDpiY();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    if (dpi <= 0)
        dpi = 96;
    return layoutPoints * 72.0 / dpi;
}

} // namespace LayoutFont
