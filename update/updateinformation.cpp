/*
 * Holds one entry of the update feed, built from JSON or from another record, and answers what the
 * checker asks about its version, stage and platform package. Release notes and picture are
 * fetched on demand by two clients whose handlers refer to the record, so the destructor resets
 * both. While mBuilding is set, an address found in the notes waits in mPendingNotesAddress until
 * finishBuilding starts the download. propertyList describes the fields by name, and GetByName and
 * SetByName work through that list.
 */
#include "updateinformation.h"

#include "httptask.h"
#include "nuvolocale.h"
#include "nuvosupport.h"
#include "nuvoversion.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/rand.h>

#include <algorithm>
#include <utility>

namespace Nuvo {

namespace {

#ifdef Q_OS_WIN
// These keys must match entries of BinaryNames, because packages are stored in the map under those
// names.
const QString kBinary32 = QStringLiteral("WindowsBinary");
const QString kBinary64 = QStringLiteral("WindowsBinary64bit");
#else
// In a Linux build the packages of this platform are the Linux ones.
const QString kBinary32 = QStringLiteral("LinuxBinary");
const QString kBinary64 = QStringLiteral("LinuxBinary64bit");
#endif

// Only the first three letters count, in any case: "LinuxBinary64bit" gives "lin" and so "Linux".
// A key of no known platform comes back unchanged.
QString platformLabel(const QString& key)
{
    const QString start = key.left(3).toLower();
    if (start == QLatin1String("mac"))
        return QStringLiteral("Mac");
    if (start == QLatin1String("win"))
        return QStringLiteral("Windows");
    if (start == QLatin1String("lin"))
        return QStringLiteral("Linux");
    return key;
}

// The text is put together on the first call and kept, so later calls return the same string.
const QString& noInformationText()
{
    static const QString text
        = QStringLiteral("<b>") + NuvoLocale::kNoUpdateInfoMessage() + QStringLiteral("</b>");
    return text;
}

// A GET of an address that may carry "user:password@", as the feed's other downloads make it:
// no caches, redirects followed, a minute at most.
// Blank as QByteArray::trimmed() sees it: ASCII white space only.
bool isBlank(QByteArrayView text)
{
    // The range covers tab to carriage return, 9 to 13. Bytes from 128 up fall outside it whether
    // char is signed or not, so encoded text does not count as blank.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Works on decoded text and also knows Unicode spaces such as the no-break space, which the byte
// test lets through. Both tests call an empty text blank.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

HttpRequest recordRequest(const QString& address)
{
    HttpRequest request;
    const QUrl url(address);
    // The credentials travel in fields of their own, so the address that is requested no longer
    // contains them.
    request.url = StripURLCredentials(address);
    request.user = url.userName();
    request.password = url.password();
    request.headers = { { "Cache-Control", "private, no-cache, max-age=0" }, { "Pragma", "no-cache" } };
    request.followRedirects = true;
    request.totalTimeoutMs = 60000;
    return request;
}

} // namespace

// The task is made once and used again, after cancelling what it was doing. The handler is
// connected only on the first call, so each client must be given one that does the same thing
// every time.
HttpTask* UpdateInformation::Client::prepare(const std::function<void(const HttpResponse&)>& onAnswer)
{
    if (task_) {
        task_->cancel();
        return task_;
    }
    task_ = new HttpTask;
    QObject::connect(task_, &HttpTask::finished, task_, onAnswer);
    return task_;
}

void UpdateInformation::Client::reset()
{
    if (!task_)
        return;
    // Disconnecting comes before cancelling, so nothing the cancel sets off can reach a record
    // that is being destroyed.
    task_->disconnect();
    task_->cancel();
    // The record may go from inside one of its own client's deliveries.
    task_->deleteLater();
    task_ = nullptr;
}

UpdateInformation::UpdateInformation() = default;

// If a member throws here, the destructor of the record does not run and nothing would reset the
// clients. That is why downloads wait until the last package has been read.
UpdateInformation::UpdateInformation(const QJsonObject& data)
{
    // A member of the wrong kind below ends the construction: nothing may have been started
    // for a record that never comes to be.
    mBuilding = true;
    JSONToProperties(data, *this);
    for (const QString& key : BinaryNames()) {
        const auto member = data.constFind(key);
        // A missing package is allowed. One that is present but not an object ends the
        // construction.
        if (member == data.constEnd())
            continue;
        if (!member->isObject())
            throw RuntimeException(QStringLiteral("Type mismatch: %1 is not an object").arg(key));
        Binaries().insert(
            key, std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(key), member->toObject()));
    }
    finishBuilding();
}

// Copying runs under the same flag, so an address met while fields are set is fetched only once
// the copy is complete.
UpdateInformation::UpdateInformation(const Information& source)
{
    mBuilding = true;
    cloneFrom(source);
    finishBuilding();
}

// The handlers of both clients capture this record, so they must be cut off before its fields go.
UpdateInformation::~UpdateInformation()
{
    ImageSocket.reset();
    ReleaseNotesSocket.reset();
}

void UpdateInformation::finishBuilding()
{
    mBuilding = false;
    // The address is taken out as it is used, so it is fetched once. A null string means that none
    // is waiting, since a matched address holds at least "http".
    if (!mPendingNotesAddress.isNull())
        fetchReleaseNotes(std::exchange(mPendingNotesAddress, QString()));
}

// The map is made on first use, so a record without packages may have none. Const code must go
// through binaryAt, which allows for that.
BinaryMap& UpdateInformation::Binaries()
{
    if (!mBinaries)
        mBinaries = std::make_shared<BinaryMap>();
    return *mBinaries;
}

// Never returns null: the lookup inserts an empty slot for a new key, and the reference lets the
// new package be stored straight into it.
std::shared_ptr<BinaryInformation> UpdateInformation::FetchBinary(const QString& key)
{
    std::shared_ptr<BinaryInformation>& binary = Binaries()[key];
    if (!binary)
        binary = std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(key));
    return binary;
}

void UpdateInformation::RemoveBinary(const QString& key)
{
    Binaries().remove(key);
}

// The reader, ConvertToJSON and IsInvalid all walk this list, so a platform added here is read,
// written and checked.
QStringList UpdateInformation::BinaryNames()
{
    return { QStringLiteral("MacBinary"), QStringLiteral("WindowsBinary"), QStringLiteral("LinuxBinary"),
        QStringLiteral("WindowsBinary64bit"), QStringLiteral("LinuxBinary64bit") };
}

bool UpdateInformation::BinaryNeedsExecutableName(const QString& key)
{
    // Only keys beginning with "mac", in any case, do without an executable name.
    return key.left(3).compare(QLatin1String("mac"), Qt::CaseInsensitive) != 0;
}

// Returns null both without a map and without the key, and unlike FetchBinary it adds nothing to
// the map.
std::shared_ptr<BinaryInformation> UpdateInformation::binaryAt(const QString& key) const
{
    return mBinaries ? mBinaries->value(key) : nullptr;
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary32bit() const
{
    return binaryAt(kBinary32);
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary64bit() const
{
    return binaryAt(kBinary64);
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinarySameBitness() const
{
    // This program is built for 64 bits only.
    return PlatformBinary64bit();
}

// The 64-bit package wins when both are present, and null means that there is neither.
std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinaryAny() const
{
    if (auto binary = PlatformBinary64bit())
        return binary;
    return PlatformBinary32bit();
}

// The first d, a or b anywhere in the version decides: "1.2d4" gives 0, "1.2a4" gives 1 and
// "1.2b4" gives 2. A version such as "1.3.4 (232)" has none of these letters and counts as final,
// 3.
qint64 UpdateInformation::StageCode() const
{
    static const QRegularExpression stage(QStringLiteral("[dab]"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = stage.match(Version);
    if (!match.hasMatch())
        return 3;
    const QString letter = match.captured(0).toLower();
    if (letter == QLatin1String("d"))
        return 0;
    if (letter == QLatin1String("a"))
        return 1;
    return 2;
}

double UpdateInformation::VersionAsDouble() const
{
    return VersionToDouble(Version);
}

// Returns at the first problem found and writes the reason only then, so on false the caller's
// string is unchanged.
bool UpdateInformation::IsInvalid(QString& reason)
{
    static const QRegularExpression form(
        QStringLiteral("(?mi-Us)\\A\\d+(\\.\\d+){0,2}(?:[dab]\\d+|\\x20\\(\\d+\\))?\\z"));
    if (!form.match(Version).hasMatch()) {
        reason = NuvoLocale::kVersionMustBeInFormReason()
            + QStringLiteral(": 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        return true;
    }
    if (AppName.trimmed().isEmpty()) {
        reason = NuvoLocale::kMissingAppNameReason();
        return true;
    }
    for (const QString& key : BinaryNames()) {
        const std::shared_ptr<BinaryInformation> binary = binaryAt(key);
        // Packages that are absent are no fault, but one that is present must be valid, even if it
        // is for another platform.
        if (binary && !binary->IsValid()) {
            reason = platformLabel(key) + QLatin1Char(' ') + NuvoLocale::kBinaryInfoInvalidReason()
                + QStringLiteral(": ") + binary->InvalidReason();
            return true;
        }
    }
    return false;
}

// Notes may open with the address of a page that holds the full text. The address is cut off and
// fetched, and what follows it is kept as the inline notes, shown until the page arrives.
void UpdateInformation::setReleaseNotes(const QString& value)
{
    mReleaseNotes = value;
    // A page fetched for the earlier notes would otherwise go on hiding the new ones, as
    // DisplayReleaseNotes prefers it.
    mReleaseNotesFromURL.clear();
    const QString& noInformation = noInformationText();

    // The address is either a first line of its own or inside an HTML comment at the start. The
    // (?| group numbers both forms alike, so the address is always capture 1 and the rest capture
    // 2. The first form needs a line break after it: an address that is the whole text stays as
    // plain notes.
    static const QRegularExpression addressLine(QStringLiteral(
        "(?mi-Us)\\A\\x20*(?|(?:(http[^\\s]+)\\x20*\\R)|(?:<!--\\s*(http[^\\s]*)\\s*-->))([\\s\\S]*)"));
    // Without an address the notes keep their outer white space. With one, the rest is trimmed.
    QString notes = value;
    const QRegularExpressionMatch match = addressLine.match(value);
    if (match.hasMatch()) {
        const QString address = match.captured(1).trimmed();
        notes = match.captured(2).trimmed();
        if (mBuilding)
            mPendingNotesAddress = address;
        else
            fetchReleaseNotes(address);
    }
    // Notes that hold only an address leave nothing behind, so the "no information" text stands in
    // until the page is read.
    mReleaseNotes = notes.trimmed().isEmpty() ? noInformation : notes;
}

// A request still running for an earlier address is cancelled by prepare before this one starts.
void UpdateInformation::fetchReleaseNotes(const QString& address)
{
    ReleaseNotesSocket
        .prepare([this](const HttpResponse& response) { ReleaseNotesSocket_ContentReceived(response); })
        ->start(recordRequest(address));
}

// Keeps the page only if it has visible text. On each early return the notes shown before remain
// in place.
void UpdateInformation::ReleaseNotesSocket_ContentReceived(const HttpResponse& response)
{
    // A transport failure or time-out leaves the inline notes.
    if (!response.answered() || response.status == 404)
        return;
    // Everything below reads only the part of the page that can be shown, however much the
    // server sent; the character set is looked for there too.
    const QByteArrayView page
        = QByteArrayView(response.body).first(qMin(response.body.size(), kMaxReleaseNotesBytes));
    if (isBlank(page))
        return;
    // The character set is searched for without regard to case, with spaces allowed around the
    // equals sign and either kind of quote.
    static const QRegularExpression charset(
        QStringLiteral("<meta charset *= *[\"']([^\"']+)"), QRegularExpression::CaseInsensitiveOption);
    // The encoding is not known yet. Latin-1 turns every byte into one character, so the search
    // works on any page whose markup is ASCII.
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(page));
    QString text;
    if (match.hasMatch()) {
        // A name that the decoder does not know makes it invalid. The text then stays null and is
        // read as UTF-8, as it is for a page that names no character set.
        QStringDecoder decoder(match.captured(1).trimmed().toLatin1().constData());
        if (decoder.isValid())
            text = decoder.decode(page);
    }
    if (text.isNull())
        text = QString::fromUtf8(page);
    if (isBlank(text))
        return;
    // Stored before the callback, since a window that redraws from it reads DisplayReleaseNotes.
    // The callback comes last, and nothing of the record is used after it.
    mReleaseNotesFromURL = text;
    if (ReleaseNotesReceived)
        ReleaseNotesReceived(*this);
}

QString UpdateInformation::DisplayReleaseNotes() const
{
    return mReleaseNotesFromURL.isEmpty() ? mReleaseNotes : mReleaseNotesFromURL;
}

// Returns at once, with a null picture until the download has been read. Calling again before that
// cancels the running request and starts over, so callers should wait for ImageReceived.
QImage UpdateInformation::Image()
{
    if (!mImage.isNull())
        return mImage;
    const QString address = ImageURL.trimmed();
    if (address.isEmpty())
        return mImage;
    ImageSocket.prepare([this](const HttpResponse& response) { ImageSocket_ContentReceived(response); })
        ->start(recordRequest(address));
    return mImage;
}

// Gives the size in points: 200 by 100 pixels stored with a ratio of 2 give 100 by 50. The
// division drops fractions, so 101 pixels give 50.
QSize UpdateInformation::ImageSize() const
{
    if (mImage.isNull())
        return {};
    // The picture carries the scale it was stored with as its pixel ratio.
    const qint64 scale = qMax<qint64>(1, qRound64(mImage.devicePixelRatio()));
    return QSize(int(mImage.width() / scale), int(mImage.height() / scale));
}

void UpdateInformation::ImageSocket_ContentReceived(const HttpResponse& response)
{
    if (!response.answered() || response.status == 404 || response.body.isEmpty())
        return;
    // The feed is signed, the picture it points to is not: whatever the address answers is read
    // beside the window, by the decoder that reads every picture, within its bounds. One that
    // gives no picture leaves the record without one, as a failed download does. A read still
    // under way when the record goes is stopped, and tells nothing. Where the window shows it, it
    // is read as large as the window shows it, not as large as the file claims.
    mImageRead = std::make_unique<PictureFileRead>(response.body, mShownPixels, [this](const QImage& pixels) {
        // The pixels arrive as a const reference, so the ratio is set on a copy.
        QImage picture = pixels;
        if (picture.isNull())
            return;
        // A picture for high-density screens covers 1/scale of its pixels in points.
        if (ImageScale > 1)
            picture.setDevicePixelRatio(static_cast<qreal>(ImageScale));
        // As with the notes, the picture is stored before the owner is told, so a call of Image
        // inside the callback returns it without a new download.
        mImage = picture;
        if (ImageReceived)
            ImageReceived(*this);
    });
}

// Built once from the list of a temporary record. That works because the entries belong to no
// particular record and get the one to work on as an argument.
const QHash<QString, Information::Property>& UpdateInformation::PropInfoDictionary()
{
    static const QHash<QString, Property> dictionary = [] {
        QHash<QString, Property> byName;
        // insert replaces an entry of the same name, and the base class's properties come last in
        // the list, so for a shared name the base entry would win.
        for (const Property& property : UpdateInformation().propertyList())
            byName.insert(property.name, property);
        return byName;
    }();
    return dictionary;
}

// A field that cannot be read is reported in the same way as an unknown name.
QVariant UpdateInformation::GetByName(const QString& name) const
{
    const auto entry = PropInfoDictionary().constFind(name);
    if (entry == PropInfoDictionary().constEnd() || !entry->canRead)
        throw KeyNotFoundException(QStringLiteral("Key not found: ") + name);
    return entry->get(*this);
}

// An unknown name and a field that cannot be written raise different exceptions, so a caller can
// tell them apart.
void UpdateInformation::SetByName(const QString& name, const QVariant& value)
{
    const auto entry = PropInfoDictionary().constFind(name);
    if (entry == PropInfoDictionary().constEnd())
        throw KeyNotFoundException(QStringLiteral("Key not found: ") + name);
    if (!entry->canWrite)
        throw RuntimeException(QStringLiteral("The field %1 cannot be written").arg(name));
    // The word "yes", in any case, is taken as true for a Boolean field before the field's own
    // conversion sees it. Every other value goes to the setter.
    if (entry->typeName == QLatin1String("Boolean") && value.metaType().id() == QMetaType::QString
        && value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
        entry->set(*this, QVariant(true));
        return;
    }
    entry->set(*this, value);
}

// Each call draws a new token, so two results for an unchanged record differ in that member.
QJsonObject UpdateInformation::ConvertToJSON() const
{
    QJsonObject object = Information::ConvertToJSON();
    unsigned char token[8];
    // RAND_bytes returns 1 only on success. On any other answer the buffer must not be used, so
    // the conversion ends with an exception.
    if (RAND_bytes(token, sizeof token) != 1)
        throw RuntimeException(QStringLiteral("No random bytes for the security token"));
    // The length is given because a random byte may be zero, which would end a C string early.
    // Eight bytes become 12 Base64 characters, the last one padding.
    object.insert(QStringLiteral("Security Token"),
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(token), sizeof token).toBase64()));
    for (const QString& key : BinaryNames()) {
        if (const std::shared_ptr<BinaryInformation> binary = binaryAt(key))
            object.insert(key, binary->ToJSON());
    }
    return object;
}

// The cast picks the constructor that takes an Information, which copies through cloneFrom.
// Without it the argument would be an UpdateInformation and would select a copy constructor.
std::shared_ptr<Information> UpdateInformation::cloneRecord() const
{
    return std::make_shared<UpdateInformation>(static_cast<const Information&>(*this));
}

// One list serves every record. It is built on the first call, and its getters and setters receive
// the record they work on, so they must not capture one.
const QList<Information::Property>& UpdateInformation::propertyList() const
{
    static const QList<Property> properties = [] {
        using Record = UpdateInformation;
        // These casts are not checked at run time: the accessors may only be called with a record
        // that really is an UpdateInformation.
        const auto self
            = [](const Information& record) -> const Record& { return static_cast<const Record&>(record); };
        const auto own = [](Information& record) -> Record& { return static_cast<Record&>(record); };

        // The helpers run only while the list is built and may capture by reference. The accessors
        // they make outlive this function, so those capture the casts and the member pointer by
        // value.
        const auto text = [&](const char* name, QString Record::*field, bool isPublic = true) {
            Property property;
            property.name = QString::fromLatin1(name);
            property.typeName = QStringLiteral("String");
            property.isPublic = isPublic;
            property.get = [self, field](const Information& record) { return QVariant(self(record).*field); };
            property.set = [own, field](Information& record, const QVariant& value) {
                own(record).*field = textValue(value);
            };
            return property;
        };
        const auto boolean = [&](const char* name, bool Record::*field) {
            Property property;
            property.name = QString::fromLatin1(name);
            property.typeName = QStringLiteral("Boolean");
            property.get = [self, field](const Information& record) { return QVariant(self(record).*field); };
            property.set = [own, field](Information& record, const QVariant& value) {
                own(record).*field = booleanValue(value);
            };
            return property;
        };
        const auto computed
            = [&](const char* name, const char* type, std::function<QVariant(const Record&)> read) {
                  Property property;
                  property.name = QString::fromLatin1(name);
                  property.typeName = QString::fromLatin1(type);
                  property.isComputed = true;
                  // This makes SetByName refuse the name with an exception before it gets to the
                  // setter, which is left empty.
                  property.canWrite = false;
                  property.get = [self, read](const Information& record) { return read(self(record)); };
                  return property;
              };
        // A missing package is wrapped as a null InformationPtr, so the variant has the same type
        // in both cases.
        const auto binary = [](const std::shared_ptr<BinaryInformation>& value) {
            return value ? QVariant::fromValue(InformationPtr(value)) : QVariant::fromValue(InformationPtr());
        };
        // The getter hands out a plain pointer to the task, without ownership. It is valid only
        // until the client is reset.
        const auto client = [&](const char* name, Client Record::*field) {
            Property property;
            property.name = QString::fromLatin1(name);
            property.typeName = QStringLiteral("HTTPSocketAsync");
            property.isPublic = false;
            property.get = [self, field](const Information& record) {
                return QVariant::fromValue(static_cast<QObject*>((self(record).*field).get()));
            };
            // A clone never gets here with a client: copying one is refused before.
            property.set = [](Information&, const QVariant&) {};
            return property;
        };

        Property imageScale;
        imageScale.name = QStringLiteral("ImageScale");
        imageScale.typeName = QStringLiteral("Int64");
        imageScale.get = [self](const Information& record) { return QVariant(self(record).ImageScale); };
        imageScale.set = [own](Information& record, const QVariant& value) {
            own(record).ImageScale = integerValue(value);
        };

        // Marked as computed yet writable, unlike those made by the helper above: writing goes
        // through setReleaseNotes and so may start a download. The entry mReleaseNotes sets the
        // bare field instead.
        Property releaseNotes;
        releaseNotes.name = QStringLiteral("ReleaseNotes");
        releaseNotes.typeName = QStringLiteral("String");
        releaseNotes.isComputed = true;
        releaseNotes.get
            = [self](const Information& record) { return QVariant(self(record).ReleaseNotes()); };
        releaseNotes.set = [own](Information& record, const QVariant& value) {
            own(record).setReleaseNotes(textValue(value));
        };

        Property binaries;
        binaries.name = QStringLiteral("mBinaries");
        binaries.typeName = QStringLiteral("Dictionary");
        binaries.isPublic = false;
        // The variant holds the shared pointer and not a copy of the map, so a change made through
        // it shows in this record.
        binaries.get
            = [self](const Information& record) { return QVariant::fromValue(self(record).mBinaries); };
        binaries.set = [own](Information& record, const QVariant& value) {
            own(record).mBinaries = value.value<BinaryMapPtr>();
        };

        Property image;
        image.name = QStringLiteral("mImage");
        image.typeName = QStringLiteral("Picture");
        image.isPublic = false;
        // A null picture is given as an empty variant. The setter turns an empty variant back into
        // a null picture.
        image.get = [self](const Information& record) {
            const QImage& picture = self(record).mImage;
            return picture.isNull() ? QVariant() : QVariant(picture);
        };
        image.set = [own](Information& record, const QVariant& value) {
            own(record).mImage = value.value<QImage>();
        };

        // The Image entry reads mImage directly instead of calling Image, so going through the
        // properties never starts a download.
        QList<Property> list {
            text("AppName", &Record::AppName),
            computed("DisplayReleaseNotes", "String",
                [](const Record& r) { return QVariant(r.DisplayReleaseNotes()); }),
            computed("Image", "Picture",
                [](const Record& r) { return r.mImage.isNull() ? QVariant() : QVariant(r.mImage); }),
            client("ImageSocket", &Record::ImageSocket),
            imageScale,
            text("ImageURL", &Record::ImageURL),
            binaries,
            image,
            text("mReleaseNotes", &Record::mReleaseNotes, false),
            text("mReleaseNotesFromURL", &Record::mReleaseNotesFromURL, false),
            text("MinimumRequiredVersion", &Record::MinimumRequiredVersion),
            computed("PlatformBinary32bit", "BinaryInformation",
                [binary](const Record& r) { return binary(r.PlatformBinary32bit()); }),
            computed("PlatformBinary64bit", "BinaryInformation",
                [binary](const Record& r) { return binary(r.PlatformBinary64bit()); }),
            computed("PlatformBinaryAny", "BinaryInformation",
                [binary](const Record& r) { return binary(r.PlatformBinaryAny()); }),
            computed("PlatformBinarySameBitness", "BinaryInformation",
                [binary](const Record& r) { return binary(r.PlatformBinarySameBitness()); }),
            releaseNotes,
            computed("ReleaseNotesFromURL", "String",
                [](const Record& r) { return QVariant(r.ReleaseNotesFromURL()); }),
            client("ReleaseNotesSocket", &Record::ReleaseNotesSocket),
            boolean("RequiresPayment", &Record::RequiresPayment),
            computed("StageCode", "Int64", [](const Record& r) { return QVariant(r.StageCode()); }),
            computed("ToJSON", "JSONItem", [](const Record& r) { return QVariant(r.ToJSON()); }),
            boolean("UseTransparency", &Record::UseTransparency),
            text("Version", &Record::Version),
            computed(
                "VersionAsDouble", "Double", [](const Record& r) { return QVariant(r.VersionAsDouble()); }),
        };
        list += baseProperties();
        return list;
    }();
    return properties;
}

} // namespace Nuvo
