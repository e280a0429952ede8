#pragma once

#include "updateinformation.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Nuvo {

// Looks for a newer version of the program on the signed update feed and offers it.
//
// The checker remembers the versions that the user chose to skip in a small JSON preference
// file in the program's folder: read when the checker is made, written when it ends.
class UpdateChecker {
public:
    // Outcome of the last check.
    enum class ResultType : qint64 {
        Unchecked = -9999,
        WindowOpen = -100,
        ToolMissing = -70,
        FolderLocked = -50,
        Error = -1,
        NoUpdate = 0,
        IgnoredOnly = 1,
        Available = 2,
        RequiredAvailable = 3,
        Fetching = 4,
        Redirected = 302,
        NotFound = 404,
    };

    // `folder`: the program's own folder; `preferenceFileName`: the name of the preference file
    // in it ("Nuvo_Preferences").
    UpdateChecker(const QString& folder, const QString& preferenceFileName);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Hexadecimal DER (SubjectPublicKeyInfo) of the RSA key that signs the feed.
    QString ServerPublicRSAKey;
    // Address of the feed.
    QString UpdateURL;
    // What the checker may show: bit 8 the retry dialog, bit 128 the update window.
    quint32 AllowedInteraction = 65535;
    bool AllowRedirection = false;
    // Lowest stage offered: 0 development, 1 alpha, 2 beta, 3 final.
    qint64 AllowedStage = 0;
    // Skipped versions are not offered (unless required).
    bool HonorIgnored = true;
    bool QuitOnCancelIfRequired = true;
    QImage DefaultImage;
    bool DefaultUseTransparency = true;
    // No effect in this 64-bit build: the package is always this platform's 64-bit one.
    bool Allow32bitTo64bitUpdates = true;

    // Hands the offered updates, in feed order, to the update window (bit 128 allowed). The
    // window layer sets it; a checker without one offers to nobody.
    std::function<void(UpdateChecker& checker, const QList<UpdateInformationPtr>& updates)> chooseUpdate;
    // Asks the user whether to try again after a failure (bit 8 allowed); true for "Try Again".
    // The window layer sets it; without one the failure is final.
    std::function<bool(const QString& explanation)> askTryAgain;

    ResultType Result() const { return mResult; }
    bool DryRun() const { return mDryRun; }

    // Starts the check in the background; reports nothing to the caller.
    void ExecuteAsync();

    // Skips a version from now on (an empty or already skipped version changes nothing).
    void IgnoreVersion(const QString& version);
    // Forgets every skipped version.
    void ResetIgnored();
    QStringList ignoredVersions() const { return IgnoreVersionsPref; }

    // The update packet: checks its marker and signature and processes its data. True when the
    // caller is to fetch the feed again (a failure, and the user chose to try again).
    bool ProcessRaw(const QString& packet);
    // Splits the packet at its first line break.
    static void SeparatePacket(const QString& packet, QString& firstLine, QString& data);
    // Chooses the updates to offer from the feed's JSON array and offers them. False when it
    // failed and the user chose to try again.
    bool ProcessUpdateData(const QString& data);

    // For tests of the choice: a test run treats every entry as newer than this program.
    void setDryRunForTest(bool dryRun) { mDryRun = dryRun; }

private:
    bool IsAllowed(quint32 mask) const;
    bool HandleError(const QString& message);
    bool signatureMatches(const QByteArray& signature, const QString& data) const;

    void LoadPrefs();
    void SavePrefs() const;
    static QStringList JSONToStringArray(const QJsonArray& array);
    static QJsonArray StringArrayToJSON(const QStringList& list);

    ResultType mResult = ResultType::Unchecked;
    bool mDryRun = false;
    QString PrefFile;
    QStringList IgnoreVersionsPref;
};

} // namespace Nuvo
