#pragma once

#include "binaryinformation.h"
#include "information.h"
#include "picturefileread.h"
#include "releasenotesmarkup.h"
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

    // Of a fetched notes page, only this many bytes are read: the view shows notes of at most
    // ReleaseNotesMarkup::kMaxCharacters as they are, no character set takes more than four
    // bytes for a character, and a byte-order mark takes four at most. Of a longer page the view
    // shows only the start, and deciding anything of the whole would hold the UI thread.
    static constexpr qsizetype kMaxReleaseNotesBytes = 4 * ReleaseNotesMarkup::kMaxCharacters + 4;

    // Release notes: the inline notes, and those fetched from an address on their first line.
    QString ReleaseNotes() const { return mReleaseNotes; }
    void setReleaseNotes(const QString& value);
    QString ReleaseNotesFromURL() const { return mReleaseNotesFromURL; }
    QString DisplayReleaseNotes() const;
    // The fetched picture; starts its download while there is none (a null image until then).
    // Its bitmap is the one fetched, at full resolution, or as large as it is shown where it is
    // shown smaller (setShownPixels); ImageSize() is what it measures.
    QImage Image();
    // The pixels of the screen over which the window that shows the picture stretches it: a
    // picture fetched from now on is read no larger on either side (nor smaller where it is not),
    // so that what the window does with it costs what it shows, whatever the file claims. An
    // empty size (as made): read at its own size.
    void setShownPixels(const QSize& pixels) { mShownPixels = pixels; }
    QSize shownPixels() const { return mShownPixels; }
    // What the picture measures in points: its pixels divided by ImageScale in whole numbers,
    // the remainder dropped (a scale of 1 or less leaves them as they are); empty while there is
    // no picture.
    QSize ImageSize() const;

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
    // A download client of the record. It goes with the record, also with one whose
    // construction failed half-way: its request is cancelled and its answer handler detached,
    // so that no answer reaches a record that is gone.
    class Client {
    public:
        Client() = default;
        ~Client() { reset(); }
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        HttpTask* get() const { return task_; }
        // The client, made on first need with its answer handler; a request still running on
        // it is cancelled.
        HttpTask* prepare(const std::function<void(const HttpResponse&)>& onAnswer);
        void reset();

    private:
        HttpTask* task_ = nullptr;
    };

    // Starts the download of the release notes from the address (after the record is built).
    void fetchReleaseNotes(const QString& address);
    // The end of a constructor: what the record starts, it starts only once it is whole.
    void finishBuilding();

    void ReleaseNotesSocket_ContentReceived(const HttpResponse& response);
    void ImageSocket_ContentReceived(const HttpResponse& response);
    std::shared_ptr<BinaryInformation> binaryAt(const QString& key) const;

    BinaryMapPtr mBinaries;
    QString mReleaseNotes;
    QString mReleaseNotesFromURL;
    QImage mImage;
    QSize mShownPixels;
    // The fetched picture's read beside the window, while it is under way.
    std::unique_ptr<PictureFileRead> mImageRead;
    Client ImageSocket;
    Client ReleaseNotesSocket;
    // While a constructor runs, an address in the notes waits here instead of being fetched.
    bool mBuilding = false;
    QString mPendingNotesAddress;
};

using UpdateInformationPtr = std::shared_ptr<UpdateInformation>;

} // namespace Nuvo
