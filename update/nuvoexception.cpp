/*
 * Builds the updater's failures and their stock messages. The constructor passes the message to
 * the base class and starts the routine list with the one given; the stock messages are plain text
 * and throw nothing.
 */
#include "nuvoexception.h"

#include "nuvolocale.h"

namespace Nuvo {

NuvoException::NuvoException(const QString& message, const QString& method)
    : RuntimeException(message), stack_ { method }
{
}

NuvoException NuvoException::withMessage(const QString& message) const
{
    // The empty routine name lasts only until the next line overwrites the whole list, so no blank
    // entry is left.
    NuvoException longer(message, QString());
    longer.stack_ = stack_;
    return longer;
}

QString NuvoException::kErrorMissingUpdateURL(const QString& language)
{
    return NuvoLocale::localized(
        "NuvoException.kErrorMissingUpdateURL", QStringLiteral("The update URL is missing."), language);
}

QString NuvoException::kErrorImproperFunction(const QString& language)
{
    return NuvoLocale::localized("NuvoException.kErrorImproperFunction",
        QStringLiteral("This function cannot be used on this platform."), language);
}

QString NuvoException::kErrorCantFindLibsFolder(const QString& language)
{
    return NuvoLocale::localized("NuvoException.kErrorCantFindLibsFolder",
        QStringLiteral("Can\u2019t locate this applications Libs folder."), language);
}

} // namespace Nuvo
