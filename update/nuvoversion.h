#pragma once

#include <QString>

// Version texts ("1.2", "1.2.3b4", "1.3.4 (232)") and the number that orders them.
namespace Nuvo {

// The comparable number of a version text: later versions give greater numbers; 0 for the
// empty text. Raises NuvoException for a text of no accepted form.
double VersionToDouble(const QString& version);

// The version text of five version numbers; stage 0 development, 1 alpha, 2 beta, 3 final.
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stage, qint64 nonRelease);

// The running program's version text.
QString AppVersionString();

} // namespace Nuvo
