/*
 * Supplies the updater's user-visible texts as functions that take a language. A macro turns each
 * table row into one such function, which passes its key, its English text and the language to
 * localized(). That function is the single point every text goes through, and it answers with the
 * English whatever the language.
 */
#include "nuvolocale.h"

namespace NuvoLocale {

// Neither the key nor the language affects the result, so an empty or unknown language gives the
// same text as any other.
QString localized(const char* name, const QString& english, const QString& language)
{
    Q_UNUSED(name)
    Q_UNUSED(language)
    return english;
}

// The constant serves twice, as the function's name and, turned into a string, as the end of its
// key: kLaterButton yields "NuvoLocale.kLaterButton". The text must be a string literal, since
// QStringLiteral builds its data at compile time; a variable would not compile.
#define NUVO_LOCALE_TEXT(constant, english)                                                                  \
    QString constant(const QString& language)                                                                \
    {                                                                                                        \
        return localized("NuvoLocale." #constant, QStringLiteral(english), language);                        \
    }

// Marks inside the texts are returned untouched. Names in double angle brackets, such as
// <<AppName>>, are still in the result, so whoever shows the text has to fill them in. In a Qt
// button label a single ampersand marks the shortcut key, as in "&Cancel", and a doubled one shows
// as one: "Quit && Install" reads "Quit & Install".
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

NUVO_LOCALE_TEXT(kBadDownloadMessage, "The downloaded file appears to be corrupted.")
NUVO_LOCALE_TEXT(kCancelButton, "&Cancel")
NUVO_LOCALE_TEXT(kCannotSkipVersionsMessage,
    "You cannot skip versions until you have updated to version <<Version>> or beyond.")
NUVO_LOCALE_TEXT(kChoose64bitMessage, "The update is only available as 64-bit. Proceed?")
NUVO_LOCALE_TEXT(
    kChooseBetweenBitsMessage, "This update is also available as 64-bit. Which would you prefer?")
NUVO_LOCALE_TEXT(kCurrenlyUsing32bitMessage, "You are currently using the 32-bit version.")
NUVO_LOCALE_TEXT(kDownloadingMessage, "Downloading...")
NUVO_LOCALE_TEXT(kDryRunMessage, "(Dry run, not really installing)")
NUVO_LOCALE_TEXT(kExplain64bitMessage,
    "Your system may not be able to run the 64-bit version. If you\u2019re not sure, do not select it.")
NUVO_LOCALE_TEXT(kGenericErrorMessage, "An error has occurred.")
NUVO_LOCALE_TEXT(kInstallButton, "Install Update")
NUVO_LOCALE_TEXT(kMainNotice, "A new version of <<AppName>> is available!")
NUVO_LOCALE_TEXT(kPaymentRequiredMessage, "This update is not free and will require payment. Proceed anyway?")
NUVO_LOCALE_TEXT(kProceedButton, "Proceed")
NUVO_LOCALE_TEXT(kProcessingFileMessage, "Processing file...")
NUVO_LOCALE_TEXT(kQuitButton, "Quit && Install")
NUVO_LOCALE_TEXT(kReadyMessage, "Ready to install")
NUVO_LOCALE_TEXT(kReleaseNotesLabel, "Release Notes:")
NUVO_LOCALE_TEXT(kRemindMeLaterButton, "Remind Me Later")
NUVO_LOCALE_TEXT(kSecondaryNoticeMultiple,
    "You have version <<ThisVersion>> and there are multiple updates available. Install one?")
NUVO_LOCALE_TEXT(kSecondaryNoticeOne,
    "You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?")
NUVO_LOCALE_TEXT(kSkipVersionButton, "Skip Version")
NUVO_LOCALE_TEXT(kStopButton, "Stop")
NUVO_LOCALE_TEXT(kThisApplication, "this application")
NUVO_LOCALE_TEXT(kTimedOutMessage, "The operation has timed out.")
NUVO_LOCALE_TEXT(kTryLaterButton, "Try Later")
NUVO_LOCALE_TEXT(kUse32bitLabel, "Stay With 32-bit")
NUVO_LOCALE_TEXT(kUse64bitLabel, "Switch To 64-bit")
NUVO_LOCALE_TEXT(kVersionsLabel, "Available Versions:")
NUVO_LOCALE_TEXT(kWindowTitle, "Update Available")

#undef NUVO_LOCALE_TEXT

} // namespace NuvoLocale
