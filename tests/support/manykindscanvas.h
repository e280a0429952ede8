#pragma once

// A canvas of many controls of every kind, with what makes a paint's extent hard to foresee:
// texts longer than their control in every alignment (a right-aligned one runs out to the left,
// a wrapped one runs below), date/time texts to the second, fitted and stretched pictures,
// caution icons larger than their control, and labels that draw in the colour the control before
// them left (their own colour cannot be read). Tests of repaints of a part compare it with
// whole paints.

#include "qvcontrol.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QString>

#include <functional>
#include <optional>

namespace manykinds {

// The kinds in the order they repeat: every kind, a second label and a control of no kind.
inline const char* const kKinds[] = { "label", "datetime", "jsondata", "weathercondition", "weatherforecast",
    "pictureurl", "picturefile", "webcam", "label", "0" };

// A translucent picture of its own for control i.
inline QImage picture(int i, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 200, 220, 120 + i % 130));
    QPainter marks(&image);
    marks.fillRect(QRect(QPoint(0, 0), size / 2), QColor::fromHsv((i * 53) % 360, 230, 160));
    return image;
}

// What varies between the canvases.
struct Look {
    int fontSizes = 5; // sizes 7 and up
    QSize forecast; // the forecast pictures' size
    // Whether control i draws in the colour the control before it left.
    std::function<bool(int i)> borrowsColour = [](int i) { return i % 10 == 8; };
};

// Gives control i (of kind kKinds[i % 10]) its look.
inline void giveLook(QVControl& c, int i, const Look& look)
{
    static const char* const styles[] = { "short-medium", "full-none", "none-medium", "long-short" };
    c.fontname = QStringLiteral("DejaVu Sans");
    c.fontsize = 7 + i % look.fontSizes;
    c.fontalign = i % 3;
    c.fontbold = i % 7 == 0;
    c.fontitalic = i % 11 == 0;
    c.fontunderline = i % 13 == 0;
    c.fontcolor = look.borrowsColour(i)
        ? QStringLiteral("not a colour")
        : QStringLiteral("&h00%1").arg((i * 0x2f1b3) & 0xffffff, 6, 16, QLatin1Char('0'));
    c.json_check = true;
    c.image_check = true;
    if (c.type == QLatin1String("label")) {
        c.value = i % 4 == 0 ? QStringLiteral("Departures to platform %1 now boarding").arg(i)
                             : QStringLiteral("Gate %1").arg(i);
    } else if (c.type == QLatin1String("datetime")) {
        c.value = QString::fromLatin1(styles[(i / 10) % 4]);
    } else if (c.type == QLatin1String("jsondata") || c.type == QLatin1String("weathercondition")) {
        c.prefix = QStringLiteral("T ");
        c.jsonvalue = QStringLiteral("%1.5").arg(i % 30);
        c.sufix = QStringLiteral(" C");
    } else if (c.type == QLatin1String("weatherforecast")) {
        c.value = QStringLiteral("key");
        c.param = QStringLiteral("Paris");
        c.image = picture(i, look.forecast);
    } else if (c.type != QLatin1String("0")) {
        // Every third picture control has none: its caution icon outgrows the control.
        if (i % 3 != 0)
            c.image = picture(i, QSize(20 + i % 17, 12 + i % 23));
        c.resize = i % 2 == 0;
    }
}

// The first pixel within the part where the two images differ.
inline std::optional<QPoint> firstDifference(const QImage& a, const QImage& b, const QRegion& part)
{
    for (const QRect& r : part & QRegion(a.rect())) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y))
                    return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

} // namespace manykinds
