#pragma once

#include <QString>
#include <QStringList>

namespace Nuvo {

// Looks for a newer version of the program on the signed update feed and offers it.
//
// The checker remembers the versions that the user chose to skip in a small JSON preference
// file in the program's folder: read when the checker is made, written when it ends.
class UpdateChecker {
public:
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

    // Starts the check in the background; reports nothing to the caller.
    void ExecuteAsync();

    // Skips a version from now on (an empty or already skipped version changes nothing).
    void IgnoreVersion(const QString& version);
    // Forgets every skipped version.
    void ResetIgnored();
    QStringList ignoredVersions() const { return IgnoreVersionsPref; }

private:
    void LoadPrefs();
    void SavePrefs() const;

    QString PrefFile;
    QStringList IgnoreVersionsPref;
};

} // namespace Nuvo
