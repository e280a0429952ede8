#pragma once

#include "updateinstallation.h"
#include "zipshell.h"

#include <QObject>
#include <QTimer>

// An installation hands its watchdog and its unpacker to nobody. Tests find them, and the
// installation inside an update window, by the names they are given, to see whether they run
// or to shorten the watchdog; none: the owner holds no such part.
inline Nuvo::UpdateInstallation* installationIn(const QObject& window)
{
    return window.findChild<Nuvo::UpdateInstallation*>(QStringLiteral("installation"));
}

inline QTimer* watchdogIn(const QObject& owner)
{
    return owner.findChild<QTimer*>(QStringLiteral("tmrTimeout"));
}

inline Nuvo::ZipShell* unpackerIn(const QObject& owner)
{
    return owner.findChild<Nuvo::ZipShell*>(QStringLiteral("shZipper"));
}
