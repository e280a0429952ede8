#pragma once

#include "binaryinformation.h"
#include "information.h"
#include "runtimeexception.h"

#include <QImage>
#include <QStringList>

#include <functional>

class HttpTask;
struct HttpResponse;

namespace Nuvo {

// A field name that no record field has.
class KeyNotFoundException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// One entry of the update feed: one released version of the program with its release notes,
// its picture and one package per platform and bitness.
class UpdateInformation final : public Information {
public:
    UpdateInformation();
    // Fills the record from one feed entry. Raises when a binary key holds anything but an object.
    explicit UpdateInformation(const QJsonObject& data);
    // The clone constructor: source must be an update record too.
    explicit UpdateInformation(const Information& source);
    ~UpdateInformation() override;

    QString AppName;
    qint64 ImageScale = 1;
    QString ImageURL;
    QString MinimumRequiredVersion;
    bool RequiresPayment = false;
    bool UseTransparency = true;
    QString Version;

    // Raised with the record when fetched release notes or a fetched picture have been stored.
    std::function<void(UpdateInformation&)> ImageReceived;
    std::function<void(UpdateInformation&)> ReleaseNotesReceived;

    // The packages, made empty on first use.
    BinaryMap& Binaries();
    // The package under the key, made empty when there is none.
    std::shared_ptr<BinaryInformation> FetchBinary(const QString& key);
    void RemoveBinary(const QString& key);
    static QStringList BinaryNames();
    static bool BinaryNeedsExecutableName(const QString& key);

    // The packages of this platform; null when there is none.
    std::shared_ptr<BinaryInformation> PlatformBinary32bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinary64bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinarySameBitness() const;
    std::shared_ptr<BinaryInformation> PlatformBinaryAny() const;

    // 0 development, 1 alpha, 2 beta, 3 final.
    qint64 StageCode() const;
    // The comparable number of Version; raises NuvoException when it is malformed.
    double VersionAsDouble() const;

    // Release notes: the inline notes, and those fetched from an address on their first line.
    QString ReleaseNotes() const { return mReleaseNotes; }
    void setReleaseNotes(const QString& value);
    QString ReleaseNotesFromURL() const { return mReleaseNotesFromURL; }
    QString DisplayReleaseNotes() const;
    // The fetched picture; starts its download while there is none (a null image until then).
    QImage Image();

    QVariant GetByName(const QString& name) const;
    void SetByName(const QString& name, const QVariant& value);

    QJsonObject ConvertToJSON() const override;
    QJsonObject ToJSON() const { return ConvertToJSON(); }

    const QList<Property>& propertyList() const override;
    std::shared_ptr<Information> cloneRecord() const override;
    static const QHash<QString, Property>& PropInfoDictionary();

protected:
    bool IsInvalid(QString& reason) override;

private:
    void ReleaseNotesSocket_ContentReceived(const HttpResponse& response);
    void ImageSocket_ContentReceived(const HttpResponse& response);
    std::shared_ptr<BinaryInformation> binaryAt(const QString& key) const;

    BinaryMapPtr mBinaries;
    QString mReleaseNotes;
    QString mReleaseNotesFromURL;
    QImage mImage;
    HttpTask* ImageSocket = nullptr;
    HttpTask* ReleaseNotesSocket = nullptr;
};

using UpdateInformationPtr = std::shared_ptr<UpdateInformation>;

} // namespace Nuvo
