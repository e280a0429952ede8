#pragma once

#include "information.h"

namespace Nuvo {

// One downloadable package of an update entry: where it is, the MD5 digest it must have and
// the name of the program inside it.
class BinaryInformation final : public Information {
public:
    explicit BinaryInformation(bool isExecutableNameRequired);
    BinaryInformation(bool isExecutableNameRequired, const QJsonObject& data);
    // The clone constructor: source must be a binary record too.
    explicit BinaryInformation(const Information& source);

    QString ExecutableName;
    QString Hash;
    QString URL;

    // The name the downloaded package is saved under: the decoded last segment of URL.
    QString FileName() const;
    // The package in its feed form.
    QJsonObject ToJSON() const;

    bool isExecutableNameRequired() const { return IsExecutableNameRequired; }

    const QList<Property>& propertyList() const override;
    std::shared_ptr<Information> cloneRecord() const override;

protected:
    bool IsInvalid(QString& reason) override;

private:
    bool IsExecutableNameRequired = true;
};

} // namespace Nuvo
