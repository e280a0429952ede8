#pragma once

#include <QString>

// The line under a weather dialog's key field: where users get a weather-service key of their own.
inline QString weatherKeyHint()
{
    return QStringLiteral("You can have your own ApiKey from weather.quorvel.example");
}
