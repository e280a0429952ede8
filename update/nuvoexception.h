#pragma once

#include "runtimeexception.h"

#include <QString>
#include <QStringList>

namespace Nuvo {

// The updater's own failure. The message is kept exactly as given; the routine that
// raised it is recorded apart, so that the message can be shown to the user as it stands.
class NuvoException : public RuntimeException {
public:
    NuvoException(const QString& message, const QString& method);

    // The routines that raised or passed on this failure, the first raiser first.
    const QStringList& Stack() const { return stack_; }

    // The same failure with a longer message (a clone names the field it was copying).
    NuvoException withMessage(const QString& message) const;

    static QString kErrorMissingUpdateURL(const QString& language = QString());
    static QString kErrorImproperFunction(const QString& language = QString());
    static QString kErrorCantFindLibsFolder(const QString& language = QString());

private:
    QStringList stack_;
};

} // namespace Nuvo
