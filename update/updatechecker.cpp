#include "updatechecker.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Nuvo {

namespace {
const QString kIgnoreVersionsPref = QStringLiteral("IgnoreVersionsPref");
}

UpdateChecker::UpdateChecker(const QString& folder, const QString& preferenceFileName)
    : PrefFile(QDir(folder).filePath(preferenceFileName))
{
    LoadPrefs();
}

UpdateChecker::~UpdateChecker()
{
    SavePrefs();
}

void UpdateChecker::ExecuteAsync()
{
    // The feed is not fetched yet: the check ends here, and the preferences are written back
    // when the last holder lets the checker go.
}

void UpdateChecker::IgnoreVersion(const QString& version)
{
    if (version.isEmpty() || IgnoreVersionsPref.contains(version))
        return;
    IgnoreVersionsPref.append(version);
}

void UpdateChecker::ResetIgnored()
{
    IgnoreVersionsPref.clear();
}

void UpdateChecker::LoadPrefs()
{
    QFile file(PrefFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // A file that is not a JSON object, or whose list is not an array, is treated like a
    // missing one: nothing is skipped.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonValue list = document.object().value(kIgnoreVersionsPref);
    if (!list.isArray())
        return;
    QStringList versions;
    for (const QJsonValue& item : list.toArray()) {
        versions.append(item.isString() ? item.toString() : item.toVariant().toString());
    }
    IgnoreVersionsPref = versions;
}

void UpdateChecker::SavePrefs() const
{
    QJsonObject object;
    object.insert(kIgnoreVersionsPref, QJsonArray::fromStringList(IgnoreVersionsPref));
    QSaveFile file(PrefFile);
    if (!file.open(QIODevice::WriteOnly))
        return; // nothing waits for the preferences; they are simply not kept this time
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    file.commit();
}

} // namespace Nuvo
