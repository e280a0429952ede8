#pragma once

#include <QFont>
#include <QtGlobal>

class QPaintDevice;

// Font sizes in the program's layouts and control records are layout points: 1/72 inch on a
// 72-dpi layout, that is one point per device-independent pixel, whatever the screen's dpi. Qt's
// points are 1/72 inch at the paint device's logical dpi (96 on a desktop at normal scale), so a
// layout size of 16 is 12 Qt points there. Text then keeps the proportions the layout gave it to
// its control: a 16-point caption fits its 22-pixel button.
namespace LayoutFont {

// The Qt point size that draws `layoutPoints` pixels high on `device` (the primary screen when
// null, 96 dpi without one).
qreal qtPoints(qreal layoutPoints, const QPaintDevice* device = nullptr);

// Sets a control's font size in layout points, keeping the rest of its font. Written for any
// control type, so that this header, which drawing code without widgets shares, names none.
template <typename Control> void setSize(Control* control, qreal layoutPoints)
{
    QFont font = control->font();
    font.setPointSizeF(qtPoints(layoutPoints, control));
    control->setFont(font);
}

} // namespace LayoutFont
