#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <functional>

class Graphics;

// A drawing surface whose owner paints it and follows the mouse on it through handlers.
//
// Mouse handlers get the pointer in the canvas's own pixels. A press goes to onMouseDown; only
// when that answers true do the drags (moves with that button held) and the release of this
// press reach onMouseDrag and onMouseUp. Moves with no button held go to onMouseMove. A double
// click arrives as a second press (onMouseDown); its release goes to onMouseUp (when that press
// answered true) and then to onDoubleClick, so a dialog opened from onDoubleClick never swallows
// the release.
//
// The canvas never takes the keyboard focus, has no cursor of its own (its window's cursor shows
// through) and no background: where the paint handler draws nothing, what lies behind it shows.
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    // Redraws the canvas (soon, from the event loop).
    void Refresh();
    // Redraws that part of the canvas (soon); nothing when it is empty. The paint handler then
    // draws through a painter clipped to the parts asked for since the last paint.
    void Refresh(const QRegion& part);
    // What is to be redrawn at the next paint, as far as Refresh asked for it.
    QRegion pendingRefresh() const { return pending_; }

    // The style's warning icon, Graphics::kCautionIconSize square, that the paint handler's
    // drawing context draws; null without a widget application to ask.
    static const QImage& cautionIcon();

    std::function<void(Graphics&)> onPaint;
    std::function<bool(int x, int y)> onMouseDown;
    std::function<void(int x, int y)> onMouseMove;
    std::function<void(int x, int y)> onMouseDrag;
    std::function<void(int x, int y)> onMouseUp;
    std::function<void(int x, int y)> onDoubleClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void press(QMouseEvent* event, bool doubleClick);

    // The button of the press whose drags and release are delivered; NoButton when none is.
    Qt::MouseButton tracked_ = Qt::NoButton;
    // The button of a double click whose release is still to come, and where it was.
    Qt::MouseButton doubleClickButton_ = Qt::NoButton;
    QPoint doubleClickAt_;
    QRegion pending_;
};
