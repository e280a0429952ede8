#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace Nuvo {

class BinaryInformation;
// An update entry's packages by binary key ("WindowsBinary64bit"...).
using BinaryMap = QMap<QString, std::shared_ptr<BinaryInformation>>;
using BinaryMapPtr = std::shared_ptr<BinaryMap>;

// Base of the update feed's records. It validates a record through the subclass's IsInvalid,
// copies a record in depth and writes its simple public fields to JSON, all by walking the
// record's property list rather than named fields.
class Information {
public:
    // One field of a record class, as the generic services see it.
    struct Property {
        QString name;
        // Short type name: "String", "Boolean", "Int64", "Double", "Picture", "Dictionary",
        // "HTTPSocketAsync"...
        QString typeName;
        bool isPublic = true;
        bool isShared = false;
        bool isComputed = false;
        bool canRead = true;
        bool canWrite = true;
        std::function<QVariant(const Information&)> get;
        std::function<void(Information&, const QVariant&)> set;
    };

    virtual ~Information();
    Information(const Information&) = delete;
    Information& operator=(const Information&) = delete;

    // Runs the subclass's check each time and keeps its explanation for InvalidReason().
    bool IsValid();
    // The explanation left by the latest IsValid(); empty before any.
    QString InvalidReason() const { return mInvalidReason; }
    // A JSON object with the record's public, readable and writable fields of simple types.
    virtual QJsonObject ConvertToJSON() const;

    // The class's property list, non-public fields included.
    virtual const QList<Property>& propertyList() const;
    // A deep copy through the class's own clone constructor; null when the class has none.
    virtual std::shared_ptr<Information> cloneRecord() const { return nullptr; }

    // The value conversions that a record's setters apply to values from the feed or by name.
    static QString textValue(const QVariant& value);
    static qint64 integerValue(const QVariant& value);
    static bool booleanValue(const QVariant& value);

protected:
    Information() = default;
    // The work of a clone constructor: called from the body of the most derived class's
    // constructor, so that the record's own class is known.
    void cloneFrom(const Information& source);
    // True when the record is invalid; may write why into reason. A class without a check of
    // its own is always valid.
    virtual bool IsInvalid(QString& reason);
    static QVariant CloneValue(const QVariant& value);
    // The base's own rows, for the subclasses' lists.
    static QList<Property> baseProperties();

private:
    QString mInvalidReason;
};

using InformationPtr = std::shared_ptr<Information>;

} // namespace Nuvo

Q_DECLARE_METATYPE(Nuvo::InformationPtr)
Q_DECLARE_METATYPE(Nuvo::BinaryMapPtr)
