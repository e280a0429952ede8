#pragma once

#include "graphics.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// Waits, on the events that deliver them, until the pictures that paints asked to read beside
// them have all been read and kept (or `timeoutMs` has passed); true when they have.
inline bool waitForPictureReads(int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (PictureReads::instance().pendingCount() > 0 && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // What the last delivery set going (repaints asked for) runs too.
    QCoreApplication::processEvents();
    return PictureReads::instance().pendingCount() == 0;
}
