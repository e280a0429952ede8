#include "binaryinformation.h"

#include "nuvolocale.h"
#include "nuvosupport.h"

#include <QUrl>

namespace Nuvo {

BinaryInformation::BinaryInformation(bool isExecutableNameRequired)
    : IsExecutableNameRequired(isExecutableNameRequired)
{
}

BinaryInformation::BinaryInformation(bool isExecutableNameRequired, const QJsonObject& data)
    : BinaryInformation(isExecutableNameRequired)
{
    JSONToProperties(data, *this);
}

BinaryInformation::BinaryInformation(const Information& source)
{
    cloneFrom(source);
}

const QList<Information::Property>& BinaryInformation::propertyList() const
{
    static const QList<Property> properties = [] {
        auto text = [](const char* name, QString BinaryInformation::*field) {
            Property property;
            property.name = QString::fromLatin1(name);
            property.typeName = QStringLiteral("String");
            property.get = [field](const Information& record) {
                return QVariant(static_cast<const BinaryInformation&>(record).*field);
            };
            property.set = [field](Information& record, const QVariant& value) {
                static_cast<BinaryInformation&>(record).*field = textValue(value);
            };
            return property;
        };
        Property fileName;
        fileName.name = QStringLiteral("FileName");
        fileName.typeName = QStringLiteral("String");
        fileName.isComputed = true;
        fileName.canWrite = false;
        fileName.get = [](const Information& record) {
            return QVariant(static_cast<const BinaryInformation&>(record).FileName());
        };
        Property required;
        required.name = QStringLiteral("IsExecutableNameRequired");
        required.typeName = QStringLiteral("Boolean");
        required.isPublic = false;
        required.get = [](const Information& record) {
            return QVariant(static_cast<const BinaryInformation&>(record).IsExecutableNameRequired);
        };
        required.set = [](Information& record, const QVariant& value) {
            static_cast<BinaryInformation&>(record).IsExecutableNameRequired = booleanValue(value);
        };
        QList<Property> list { text("ExecutableName", &BinaryInformation::ExecutableName), fileName,
            text("Hash", &BinaryInformation::Hash), required, text("URL", &BinaryInformation::URL) };
        list += baseProperties();
        return list;
    }();
    return properties;
}

std::shared_ptr<Information> BinaryInformation::cloneRecord() const
{
    return std::make_shared<BinaryInformation>(static_cast<const Information&>(*this));
}

bool BinaryInformation::IsInvalid(QString& reason)
{
    if (Hash.trimmed().isEmpty()) {
        reason = NuvoLocale::kMissingReason() + QStringLiteral(" Hash");
        return true;
    }
    if (URL.trimmed().isEmpty()) {
        reason = NuvoLocale::kMissingReason() + QStringLiteral(" URL");
        return true;
    }
    if (IsExecutableNameRequired && ExecutableName.trimmed().isEmpty()) {
        reason = NuvoLocale::kMissingReason() + QStringLiteral(" Executable Name");
        return true;
    }
    return false;
}

QString BinaryInformation::FileName() const
{
    if (URL.isEmpty())
        return QString();
    const QString last = URL.mid(URL.lastIndexOf(QLatin1Char('/')) + 1);
    return QUrl::fromPercentEncoding(last.toUtf8());
}

QJsonObject BinaryInformation::ToJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("Hash"), Hash);
    object.insert(QStringLiteral("URL"), URL);
    if (!ExecutableName.isEmpty())
        object.insert(QStringLiteral("ExecutableName"), ExecutableName);
    return object;
}

} // namespace Nuvo
