#include "skippedversions.h"

#include "information.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Nuvo {

namespace {
const QString kIgnoreVersionsPref = QStringLiteral("IgnoreVersionsPref");
}

SkippedVersions::SkippedVersions(const QString& path) : PrefFile(path)
{
    LoadPrefs();
}

void SkippedVersions::IgnoreVersion(const QString& version)
{
    if (version.isEmpty() || contains(version))
        return;
    IgnoreVersionsPref.append(version);
}

void SkippedVersions::ResetIgnored()
{
    IgnoreVersionsPref.clear();
}

bool SkippedVersions::contains(const QString& version) const
{
    return IgnoreVersionsPref.contains(version, Qt::CaseInsensitive);
}

void SkippedVersions::LoadPrefs()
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
    IgnoreVersionsPref = JSONToStringArray(list.toArray());
}

void SkippedVersions::SavePrefs() const
{
    QJsonObject object;
    object.insert(kIgnoreVersionsPref, StringArrayToJSON(IgnoreVersionsPref));
    // Written aside and renamed into place: a run that ends half-way through the write leaves
    // the previous list, never a truncated file.
    QSaveFile file(PrefFile);
    if (!file.open(QIODevice::WriteOnly))
        return; // nothing waits for the preferences; they are simply not kept this time
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    file.commit();
}

QStringList SkippedVersions::JSONToStringArray(const QJsonArray& array)
{
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (item.isString())
            texts.append(item.toString());
        else if (item.isDouble())
            texts.append(Information::textValue(item.toVariant()));
        else if (item.isBool())
            texts.append(item.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        else if (item.isNull())
            texts.append(QString());
        else
            texts.append(QString::fromUtf8(item.isArray()
                    ? QJsonDocument(item.toArray()).toJson(QJsonDocument::Compact)
                    : QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)));
    }
    return texts;
}

QJsonArray SkippedVersions::StringArrayToJSON(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace Nuvo
