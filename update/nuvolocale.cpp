#include "nuvolocale.h"

namespace NuvoLocale {

QString localized(const char* name, const QString& english, const QString& language)
{
    Q_UNUSED(name)
    Q_UNUSED(language)
    return english;
}

#define NUVO_LOCALE_TEXT(constant, english)                                                                  \
    QString constant(const QString& language)                                                                \
    {                                                                                                        \
        return localized("NuvoLocale." #constant, QStringLiteral(english), language);                        \
    }

NUVO_LOCALE_TEXT(kErrorOccurredMessage, "An error has occurred. Would you like to try again now or later?")
NUVO_LOCALE_TEXT(kTryAgainButton, "Try Again")
NUVO_LOCALE_TEXT(kLaterButton, "Later")
NUVO_LOCALE_TEXT(kErrorNoUpdateData, "No update data was available.")
NUVO_LOCALE_TEXT(kErrorIncorrectPacketMarker, "The update packet signature marker was incorrect.")
NUVO_LOCALE_TEXT(kErrorIncorrectPacketSignature, "The RSA signature of the update packet cannot be verified.")
NUVO_LOCALE_TEXT(kErrorBadUpdateData, "The update data cannot be read.")
NUVO_LOCALE_TEXT(kVersionMustBeInFormReason, "Version must be in one of these forms")
NUVO_LOCALE_TEXT(kMissingAppNameReason, "Missing app name")
NUVO_LOCALE_TEXT(kBinaryInfoInvalidReason, "Binary information is not valid")
NUVO_LOCALE_TEXT(kMissingReason, "Missing")
NUVO_LOCALE_TEXT(kNoUpdateInfoMessage, "NO UPDATE INFORMATION")

#undef NUVO_LOCALE_TEXT

} // namespace NuvoLocale
