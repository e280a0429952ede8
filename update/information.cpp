/*
 * Feed records are copied and written to JSON here by walking their property rows, whose flags
 * decide which fields take part and whose get and set functions move the values. A subclass's
 * clone constructor calls cloneFrom, which reads a row from the source, passes the value through
 * CloneValue and sets it on the new record. CloneValue calls cloneRecord for a nested record,
 * which is how the copy reaches down through the levels. The converters at the end turn loosely
 * typed values into text, whole numbers and booleans for the setters.
 */
#include "information.h"

#include "binaryinformation.h"
#include "nuvoexception.h"

#include <QImage>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <typeinfo>

namespace Nuvo {

Information::~Information() = default;

bool Information::IsValid()
{
    // Starting from an empty string drops the explanation of an earlier run, so a record that has
    // become valid does not keep its old reason.
    QString reason;
    const bool invalid = IsInvalid(reason);
    mInvalidReason = reason;
    return !invalid;
}

bool Information::IsInvalid(QString& reason)
{
    Q_UNUSED(reason)
    return false;
}

QList<Information::Property> Information::baseProperties()
{
    Property isValid;
    isValid.name = QStringLiteral("IsValid");
    isValid.typeName = QStringLiteral("Boolean");
    isValid.isComputed = true;
    // Being unwritable keeps this row out of both cloning and JSON.
    isValid.canWrite = false;
    isValid.get = [](const Information& record) {
        // Reading the field runs the check, as reading IsValid does.
        return QVariant(const_cast<Information&>(record).IsValid());
    };

    Property reason;
    reason.name = QStringLiteral("mInvalidReason");
    reason.typeName = QStringLiteral("String");
    // Non-public keeps the reason out of the JSON, while a clone still receives it.
    reason.isPublic = false;
    reason.get = [](const Information& record) { return QVariant(record.mInvalidReason); };
    reason.set = [](Information& record, const QVariant& value) { record.mInvalidReason = textValue(value); };
    return { isValid, reason };
}

const QList<Information::Property>& Information::propertyList() const
{
    // Built on the first call and shared from then on, so the returned reference stays valid. A
    // subclass that adds fields must override this, or they are neither copied nor written.
    static const QList<Property> properties = baseProperties();
    return properties;
}

void Information::cloneFrom(const Information& source)
{
    // The classes must match exactly; even a subclass of this record's class is refused. That
    // makes one property list fit both records.
    if (typeid(*this) != typeid(source))
        throw NuvoException(
            QStringLiteral("Must clone from like types"), QStringLiteral("Nuvo.Information.Constructor"));
    const QList<Property>& properties = propertyList();
    // Computed fields first, so that their setters' effects are overwritten by the copies of
    // the stored fields that follow.
    for (const bool computed : { true, false }) {
        for (const Property& property : properties) {
            if (property.isComputed != computed || !property.canRead || !property.canWrite
                || property.isShared)
                continue;
            QVariant copy;
            // The field's name is added to the message, giving for example "Can't clone property
            // (Owner)". A failure in the setter is outside this block and passes unchanged.
            try {
                copy = CloneValue(property.get(source));
            } catch (const NuvoException& error) {
                throw error.withMessage(
                    error.Message() + QStringLiteral(" (") + property.name + QLatin1Char(')'));
            }
            property.set(*this, copy);
        }
    }
}

// Types are matched exactly, so a getter must hand out a nested record as InformationPtr; a shared
// pointer to a subclass would fall through to the end and be shared, not copied. Null pointers and
// null pictures come back as they are.
QVariant Information::CloneValue(const QVariant& value)
{
    const QString where = QStringLiteral("Nuvo.Information.CloneValue");
    if (value.metaType() == QMetaType::fromType<InformationPtr>()) {
        const InformationPtr record = value.value<InformationPtr>();
        if (!record)
            return value;
        InformationPtr copy = record->cloneRecord();
        if (!copy)
            throw NuvoException(QStringLiteral("Can't find constructor"), where);
        return QVariant::fromValue(copy);
    }
    if (value.metaType() == QMetaType::fromType<QImage>()) {
        const QImage picture = value.value<QImage>();
        // QImage shares its pixels between copies until one is written to; copy() gives the new
        // record its own at once.
        return picture.isNull() ? value : QVariant(picture.copy());
    }
    if (value.metaType() == QMetaType::fromType<BinaryMapPtr>()) {
        const BinaryMapPtr source = value.value<BinaryMapPtr>();
        if (!source)
            return value;
        auto copy = std::make_shared<BinaryMap>();
        for (auto entry = source->cbegin(); entry != source->cend(); ++entry) {
            std::shared_ptr<BinaryInformation> binary;
            if (entry.value()) {
                // The entry is widened to InformationPtr so that the record branch above
                // recognises it, then narrowed again for the map. A null entry keeps its key.
                const QVariant copied = CloneValue(QVariant::fromValue(InformationPtr(entry.value())));
                binary = std::dynamic_pointer_cast<BinaryInformation>(copied.value<InformationPtr>());
            }
            copy->insert(entry.key(), binary);
        }
        return QVariant::fromValue(copy);
    }
    if (value.metaType() == QMetaType::fromType<QObject*>()) {
        if (!value.value<QObject*>())
            return value;
        throw NuvoException(QStringLiteral("Can't clone property"), where);
    }
    if (!value.isValid())
        return value;
    // Other objects and arrays have no copy rule.
    if (value.metaType().flags().testFlag(QMetaType::IsPointer)
        || value.metaType().id() == QMetaType::QVariantList
        || value.metaType().id() == QMetaType::QStringList)
        throw NuvoException(QStringLiteral("Can't clone property"), where);
    return value;
}

QJsonObject Information::ConvertToJSON() const
{
    QJsonObject object;
    for (const Property& property : propertyList()) {
        if (property.isShared || !property.canRead || !property.canWrite || !property.isPublic)
            continue;
        const QString& type = property.typeName;
        // The choice rests on the row's declared type name, not on the value, so a "Picture" or
        // "Dictionary" row is left out silently.
        const bool simple = type == QLatin1String("String") || type == QLatin1String("Double")
            || type == QLatin1String("Single") || type == QLatin1String("Text")
            || type == QLatin1String("Boolean") || type.startsWith(QLatin1String("Int"))
            || type.startsWith(QLatin1String("UInt"));
        if (simple)
            object.insert(property.name, QJsonValue::fromVariant(property.get(*this)));
    }
    return object;
}

QString Information::textValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: {
        const double number = value.toDouble();
        // Seventeen significant digits let any finite double be read back unchanged: 0.1 becomes
        // "0.10000000000000001", while 3.0 is just "3".
        return QString::number(number, 'g', 17);
    }
    default:
        return value.toString();
    }
}

qint64 Information::integerValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return 0;
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A number outside the field's range cannot be stored: the fill fails rather than
        // storing whatever the conversion would make of it.
        if (!std::isfinite(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
            throw RuntimeException(
                QStringLiteral("Type mismatch: %1 is not a whole number in range").arg(number));
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(number);
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole numbers are tried first because a double would round large ones:
        // "9007199254740993" stays exact here. Otherwise "12.7" gives 12 by way of the double,
        // "abc" gives 0, and "1e30" throws.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double number = text.toDouble(&ok);
        return ok ? integerValue(QVariant(number)) : 0;
    }
    default:
        return value.toLongLong();
    }
}

bool Information::booleanValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return false;
    case QMetaType::QString:
        // Only the word counts, in either case and with spaces around it: " TRUE " is true, but
        // "1" and "yes" are false.
        return value.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return value.toBool();
    }
}

} // namespace Nuvo
