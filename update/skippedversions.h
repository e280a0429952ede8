#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace Nuvo {

// The versions of the program that the user chose to skip, so that later checks do not offer
// them again, in the order they were added. They are kept between runs in a small JSON
// preference file: an object whose member "IgnoreVersionsPref" is the array of the versions.
// Versions compare without regard to letter case.
class SkippedVersions {
public:
    // The list kept in the file at `path`, read at once.
    explicit SkippedVersions(const QString& path);

    // Skips a version from now on (an empty or already skipped version changes nothing).
    void IgnoreVersion(const QString& version);
    // Forgets every skipped version.
    void ResetIgnored();
    bool contains(const QString& version) const;
    const QStringList& versions() const { return IgnoreVersionsPref; }

    // Reads the file. A file that is missing or cannot be read, that is not a JSON object, or
    // whose list is not an array changes nothing.
    void LoadPrefs();
    // Writes the list, aside and renamed into place; a file that cannot be written is simply
    // not kept this time.
    void SavePrefs() const;

    // The array's items as texts: numbers and Booleans as their text, null as an empty text,
    // arrays and objects as their compact JSON.
    static QStringList JSONToStringArray(const QJsonArray& array);
    static QJsonArray StringArrayToJSON(const QStringList& list);

private:
    QString PrefFile;
    QStringList IgnoreVersionsPref;
};

} // namespace Nuvo
