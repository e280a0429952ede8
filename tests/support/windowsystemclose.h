#pragma once

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSpontaneKeyEvent>
#include <QWidget>
#include <QWindow>

// Asks a shown window to close as the window system asks it (its close box, Alt+F4): the close
// event goes to the window's handle as the system's own, the way QGuiApplication hands it on, and
// the widget gets it as a spontaneous close. True when the window accepted it and closed.
inline bool closeAsTheWindowSystem(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    // notify() keeps the mark that sendEvent() would take off.
    QCoreApplication::instance()->notify(handle, &close);
    return close.isAccepted();
}
