#pragma once

#include <QRect>

class QWidget;

// Keeps the program's windows where the user can reach them. A window that the program places or
// grows is moved, never resized, so that its frame (title bar and borders included, once the
// window system has told them) lies within the available area of its screen, the screen less
// its panels and docks. A frame larger than that area keeps its left and top edges on the area's,
// so that the title bar stays on the screen and the window can still be moved and closed.
class WindowPlacement {
public:
    // Where a frame goes in `available`: moved as little as it takes, its size unchanged. An
    // empty area leaves it where it is.
    static QRect keptWithin(const QRect& frame, const QRect& available);

    // Moves the top-level window of `widget` so that its frame lies within the available area of
    // the screen it is on. For a window not shown yet, call it after placing the window: it then
    // counts as placed by the program, not by the window system.
    static void keepOnScreen(QWidget* widget);
    // Does so each time the window shows, for a window that the toolkit places itself (a message
    // box centred over its owner, which may be partly off the screen).
    static void keepOnScreenWhenShown(QWidget* window);
};
