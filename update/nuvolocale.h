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

} // namespace NuvoLocale
