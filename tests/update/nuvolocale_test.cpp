#include "nuvolocale.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Lookup = QString (*)(const QString&);

struct Text {
    const char* name;
    Lookup lookup;
    const char16_t* english;
};

// Every text of the updater, as the user reads it (no translations are carried).
const Text kTexts[] = {
    { "kBadDownloadMessage", &NuvoLocale::kBadDownloadMessage,
        u"The downloaded file appears to be corrupted." },
    { "kBinaryInfoInvalidReason", &NuvoLocale::kBinaryInfoInvalidReason, u"Binary information is not valid" },
    { "kCancelButton", &NuvoLocale::kCancelButton, u"&Cancel" },
    { "kCannotSkipVersionsMessage", &NuvoLocale::kCannotSkipVersionsMessage,
        u"You cannot skip versions until you have updated to version <<Version>> or beyond." },
    { "kChoose64bitMessage", &NuvoLocale::kChoose64bitMessage,
        u"The update is only available as 64-bit. Proceed?" },
    { "kChooseBetweenBitsMessage", &NuvoLocale::kChooseBetweenBitsMessage,
        u"This update is also available as 64-bit. Which would you prefer?" },
    { "kCurrenlyUsing32bitMessage", &NuvoLocale::kCurrenlyUsing32bitMessage,
        u"You are currently using the 32-bit version." },
    { "kDownloadingMessage", &NuvoLocale::kDownloadingMessage, u"Downloading..." },
    { "kDryRunMessage", &NuvoLocale::kDryRunMessage, u"(Dry run, not really installing)" },
    { "kErrorBadUpdateData", &NuvoLocale::kErrorBadUpdateData, u"The update data cannot be read." },
    { "kErrorIncorrectPacketMarker", &NuvoLocale::kErrorIncorrectPacketMarker,
        u"The update packet signature marker was incorrect." },
    { "kErrorIncorrectPacketSignature", &NuvoLocale::kErrorIncorrectPacketSignature,
        u"The RSA signature of the update packet cannot be verified." },
    { "kErrorNoUpdateData", &NuvoLocale::kErrorNoUpdateData, u"No update data was available." },
    { "kErrorOccurredMessage", &NuvoLocale::kErrorOccurredMessage,
        u"An error has occurred. Would you like to try again now or later?" },
    { "kExplain64bitMessage", &NuvoLocale::kExplain64bitMessage,
        u"Your system may not be able to run the 64-bit version. If you\u2019re not sure, do not select "
        u"it." },
    { "kGenericErrorMessage", &NuvoLocale::kGenericErrorMessage, u"An error has occurred." },
    { "kInstallButton", &NuvoLocale::kInstallButton, u"Install Update" },
    { "kLaterButton", &NuvoLocale::kLaterButton, u"Later" },
    { "kMainNotice", &NuvoLocale::kMainNotice, u"A new version of <<AppName>> is available!" },
    { "kMissingAppNameReason", &NuvoLocale::kMissingAppNameReason, u"Missing app name" },
    { "kMissingReason", &NuvoLocale::kMissingReason, u"Missing" },
    { "kNoUpdateInfoMessage", &NuvoLocale::kNoUpdateInfoMessage, u"NO UPDATE INFORMATION" },
    { "kPaymentRequiredMessage", &NuvoLocale::kPaymentRequiredMessage,
        u"This update is not free and will require payment. Proceed anyway?" },
    { "kProceedButton", &NuvoLocale::kProceedButton, u"Proceed" },
    { "kProcessingFileMessage", &NuvoLocale::kProcessingFileMessage, u"Processing file..." },
    { "kQuitButton", &NuvoLocale::kQuitButton, u"Quit && Install" },
    { "kReadyMessage", &NuvoLocale::kReadyMessage, u"Ready to install" },
    { "kReleaseNotesLabel", &NuvoLocale::kReleaseNotesLabel, u"Release Notes:" },
    { "kRemindMeLaterButton", &NuvoLocale::kRemindMeLaterButton, u"Remind Me Later" },
    { "kSecondaryNoticeMultiple", &NuvoLocale::kSecondaryNoticeMultiple,
        u"You have version <<ThisVersion>> and there are multiple updates available. Install one?" },
    { "kSecondaryNoticeOne", &NuvoLocale::kSecondaryNoticeOne,
        u"You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?" },
    { "kSkipVersionButton", &NuvoLocale::kSkipVersionButton, u"Skip Version" },
    { "kStopButton", &NuvoLocale::kStopButton, u"Stop" },
    { "kThisApplication", &NuvoLocale::kThisApplication, u"this application" },
    { "kTimedOutMessage", &NuvoLocale::kTimedOutMessage, u"The operation has timed out." },
    { "kTryAgainButton", &NuvoLocale::kTryAgainButton, u"Try Again" },
    { "kTryLaterButton", &NuvoLocale::kTryLaterButton, u"Try Later" },
    { "kUse32bitLabel", &NuvoLocale::kUse32bitLabel, u"Stay With 32-bit" },
    { "kUse64bitLabel", &NuvoLocale::kUse64bitLabel, u"Switch To 64-bit" },
    { "kVersionMustBeInFormReason", &NuvoLocale::kVersionMustBeInFormReason,
        u"Version must be in one of these forms" },
    { "kVersionsLabel", &NuvoLocale::kVersionsLabel, u"Available Versions:" },
    { "kWindowTitle", &NuvoLocale::kWindowTitle, u"Update Available" },
};

TEST(NuvoLocaleTexts, EveryTextIsItsEnglishDefaultInAnyLanguage)
{
    ASSERT_EQ(std::size(kTexts), 42u);
    const QStringList languages
        = { QString(), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("zz-unknown") };
    for (const Text& text : kTexts) {
        for (const QString& language : languages) {
            SCOPED_TRACE(std::string(text.name) + " in \"" + language.toStdString() + "\"");
            EXPECT_EQ(text.lookup(language), QString::fromUtf16(text.english));
        }
    }
}

TEST(NuvoLocaleTexts, OnlyTheFourNoticesHoldPlaceholdersAndTheyComeBackUntouched)
{
    const QRegularExpression placeholder(QStringLiteral("<<(\\w+)>>"));
    struct Expected {
        const char* name;
        QStringList placeholders;
    };
    const Expected withPlaceholders[] = {
        { "kMainNotice", { "AppName" } },
        { "kSecondaryNoticeOne", { "ThisVersion", "NewVersion" } },
        { "kSecondaryNoticeMultiple", { "ThisVersion" } },
        { "kCannotSkipVersionsMessage", { "Version" } },
    };
    for (const Text& text : kTexts) {
        SCOPED_TRACE(text.name);
        const QString value = text.lookup(QString());
        QStringList found;
        for (auto it = placeholder.globalMatch(value); it.hasNext();)
            found << it.next().captured(1);
        QStringList expected;
        for (const Expected& e : withPlaceholders) {
            if (qstrcmp(e.name, text.name) == 0)
                expected = e.placeholders;
        }
        EXPECT_EQ(found, expected);
        if (expected.isEmpty()) {
            EXPECT_FALSE(value.contains(QStringLiteral("<<")));
        }
        EXPECT_EQ(value, value.trimmed()) << "no leading or trailing blanks";
    }
}

TEST(NuvoLocaleTexts, ButtonCaptionsKeepTheirAccessKeyMarks)
{
    // The ampersands are the button's business: "&&" shows one, a single one marks the key.
    EXPECT_EQ(NuvoLocale::kQuitButton(), QStringLiteral("Quit && Install"));
    EXPECT_EQ(NuvoLocale::kCancelButton(), QStringLiteral("&Cancel"));
    EXPECT_EQ(NuvoLocale::kExplain64bitMessage().count(QChar(0x2019)), 1);
}

} // namespace
