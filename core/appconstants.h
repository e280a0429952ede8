#pragma once

#include <QString>
#include <QtGlobal>

// The application's fixed values. They live apart from the application object so that the
// screen model, which knows no widgets, reads the same ones as the windows.
namespace AppConstants {

// Joins two values in one text field: a current-weather control keeps its city and measure
// index as city + separator + index.
inline const QString separator = QStringLiteral("^^");

// The largest picture file accepted, in kilobytes.
inline constexpr qint64 picture_max = 512;

} // namespace AppConstants
