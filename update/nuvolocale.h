#pragma once

#include <QString>

// The updater's user-visible texts, each looked up by its name for a language (empty: the
// user's own), falling back to the English text.
namespace NuvoLocale {

// The text registered under `name` for `language`, or `english`. The program carries no
// translations, so this is the English text for every language.
QString localized(const char* name, const QString& english, const QString& language = QString());

QString kErrorOccurredMessage(const QString& language = QString());
QString kTryAgainButton(const QString& language = QString());
QString kLaterButton(const QString& language = QString());
QString kErrorNoUpdateData(const QString& language = QString());
QString kErrorIncorrectPacketMarker(const QString& language = QString());
QString kErrorIncorrectPacketSignature(const QString& language = QString());
QString kErrorBadUpdateData(const QString& language = QString());
QString kVersionMustBeInFormReason(const QString& language = QString());
QString kMissingAppNameReason(const QString& language = QString());
QString kBinaryInfoInvalidReason(const QString& language = QString());
QString kMissingReason(const QString& language = QString());
QString kNoUpdateInfoMessage(const QString& language = QString());

// The texts of the update window. Four of them hold placeholders ("<<AppName>>",
// "<<ThisVersion>>", "<<NewVersion>>", "<<Version>>") that the window replaces before display;
// they come back from here untouched.
QString kBadDownloadMessage(const QString& language = QString());
QString kCancelButton(const QString& language = QString());
QString kCannotSkipVersionsMessage(const QString& language = QString());
QString kChoose64bitMessage(const QString& language = QString());
QString kChooseBetweenBitsMessage(const QString& language = QString());
QString kCurrenlyUsing32bitMessage(const QString& language = QString());
QString kDownloadingMessage(const QString& language = QString());
QString kDryRunMessage(const QString& language = QString());
QString kExplain64bitMessage(const QString& language = QString());
QString kGenericErrorMessage(const QString& language = QString());
QString kInstallButton(const QString& language = QString());
QString kMainNotice(const QString& language = QString());
QString kPaymentRequiredMessage(const QString& language = QString());
QString kProceedButton(const QString& language = QString());
QString kProcessingFileMessage(const QString& language = QString());
QString kQuitButton(const QString& language = QString());
QString kReadyMessage(const QString& language = QString());
QString kReleaseNotesLabel(const QString& language = QString());
QString kRemindMeLaterButton(const QString& language = QString());
QString kSecondaryNoticeMultiple(const QString& language = QString());
QString kSecondaryNoticeOne(const QString& language = QString());
QString kSkipVersionButton(const QString& language = QString());
QString kStopButton(const QString& language = QString());
QString kThisApplication(const QString& language = QString());
QString kTimedOutMessage(const QString& language = QString());
QString kTryLaterButton(const QString& language = QString());
QString kUse32bitLabel(const QString& language = QString());
QString kUse64bitLabel(const QString& language = QString());
QString kVersionsLabel(const QString& language = QString());
QString kWindowTitle(const QString& language = QString());

} // namespace NuvoLocale
