/*
 * Serves a signed list of program versions and the zip packages it points to, with built-in
 * content that rows in the store can override. A feed request takes a ready packet if one is
 * stored; otherwise it gathers the data, fills in the server's address and signs the result. The
 * setters only write or delete rows, so a change shows at the next request. Packages are built in
 * memory from the version text alone, which lets the feed state a package's hash without keeping
 * the package.
 */
#include "updatefeed.h"

#include "rawrequest.h"
#include "rawresponse.h"
#include "standinserver.h"
#include "standinstore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>

namespace standin {

namespace {

// IF NOT EXISTS lets ensureTables() run before each write. In update_feed the mere presence of a
// row can carry meaning, as with "offer".
constexpr const char* kSchema
    = "CREATE TABLE IF NOT EXISTS update_feed (name TEXT PRIMARY KEY, value BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS update_packages (name TEXT PRIMARY KEY, body BLOB NOT NULL);";

QString testKeyFile()
{
    return QStringLiteral(QUORVEL_FIXTURES_DIR "/update/feed-key.pem");
}

// Gives empty bytes for a missing row and for a failed read alike; where absence matters, callers
// ask hasSetting() first.
QByteArray setting(StandinStore& store, const char* name)
{
    const StoreResult found = store.run(
        QStringLiteral("SELECT value FROM update_feed WHERE name = ?"), { QString::fromLatin1(name) });
    return found.ok && !found.rows.isEmpty() ? found.rows.first().value(QStringLiteral("value")).toByteArray()
                                             : QByteArray();
}

// A failed query counts as not set, so the feed then falls back to its built-in content.
bool hasSetting(StandinStore& store, const char* name)
{
    const StoreResult found = store.run(
        QStringLiteral("SELECT 1 FROM update_feed WHERE name = ?"), { QString::fromLatin1(name) });
    return found.ok && !found.rows.isEmpty();
}

// Creates the tables first, so that settings can be written to a store on which registerOn() has
// not run.
bool putSetting(StandinStore& store, const char* name, const QByteArray& value, QString* error)
{
    if (!UpdateFeed::ensureTables(store, error))
        return false;
    const StoreResult written
        = store.run(QStringLiteral("INSERT OR REPLACE INTO update_feed (name, value) VALUES (?, ?)"),
            { QString::fromLatin1(name), value });
    if (!written.ok && error)
        *error = written.error;
    return written.ok;
}

// The outcome is dropped on purpose of the callers: without the table the DELETE fails, and there
// was no row to remove.
void removeSetting(StandinStore& store, const char* name)
{
    store.run(QStringLiteral("DELETE FROM update_feed WHERE name = ?"), { QString::fromLatin1(name) });
}

// Both the feed's URL and the lookup in packageBody() come from here, so they agree: "1.1.0" gives
// "Quorvel-1.1.0.zip".
QString packageName(const QString& version)
{
    return QStringLiteral("Quorvel-%1.zip").arg(version);
}

// The stored package of that name, or the built-in one of a listed version.
QByteArray packageBody(StandinStore& store, const QString& name, bool* found)
{
    // Stored rows come first, so a published package can take the place of a built-in one of the
    // same name.
    const StoreResult row
        = store.run(QStringLiteral("SELECT body FROM update_packages WHERE name = ?"), { name });
    if (row.ok && !row.rows.isEmpty()) {
        *found = true;
        return row.rows.first().value(QStringLiteral("body")).toByteArray();
    }
    // The offered version can be fetched even while the feed does not list it; "offer" is not
    // consulted here.
    for (const char* version : { UpdateFeed::kCurrentVersion, UpdateFeed::kOfferedVersion }) {
        if (name == packageName(QString::fromLatin1(version))) {
            *found = true;
            return UpdateFeed::builtInPackage(QString::fromLatin1(version));
        }
    }
    *found = false;
    return {};
}

// kPackagePrefix starts with a slash, so a slash left at the end of the base would be doubled in
// package addresses.
QString baseWithoutSlash(const StandinServer& server)
{
    QString base = server.baseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QByteArray feedData(StandinStore& store, const QString& base)
{
    // The order of precedence is "data", then "entries", then the built-in list. Data set as bytes
    // is returned before the placeholder step, so a "{{base}}" in it stays as it is.
    if (hasSetting(store, "data"))
        return setting(store, "data");
    QByteArray data;
    if (hasSetting(store, "entries"))
        data = setting(store, "entries");
    else
        data = QJsonDocument(
            UpdateFeed::builtInEntries(QStringLiteral("{{base}}"), hasSetting(store, "offer")))
                   .toJson(QJsonDocument::Indented);
    // The address is filled in per request, in the finished JSON text, because stored entries may
    // outlive the address the server had when they were set.
    return data.replace("{{base}}", base.toUtf8());
}

RawResponse serveFeed(StandinServer& server, const RawRequest&)
{
    StandinStore& store = server.store();
    RawResponse response;
    response.contentType = QStringLiteral("text/plain; charset=UTF-8");
    // A raw packet outranks all other settings and needs no key.
    if (hasSetting(store, "packet")) {
        response.body = setting(store, "packet");
        return response;
    }
    QByteArray key = setting(store, "key");
    // An empty stored key counts as none. If the key file cannot be opened either, the key stays
    // empty and signedPacket() returns nothing, which becomes the 500 below.
    if (key.isEmpty()) {
        QFile file(testKeyFile());
        if (file.open(QIODevice::ReadOnly))
            key = file.readAll();
    }
    response.body = UpdateFeed::signedPacket(feedData(store, baseWithoutSlash(server)), key);
    if (response.body.isEmpty())
        return RawResponse::plainText(500, "the feed key cannot sign\n");
    return response;
}

RawResponse servePackage(StandinStore& store, const RawRequest& request)
{
    // What follows the prefix is the name, used only for comparison with table rows and built-in
    // names, not as a file path.
    const QString name = request.path.mid(qsizetype(qstrlen(UpdateFeed::kPackagePrefix)));
    bool found = false;
    RawResponse response;
    response.contentType = QStringLiteral("application/zip");
    response.body = packageBody(store, name, &found);
    return found ? response : RawResponse::plainText(404, "not found\n");
}

// A zip archive with stored (uncompressed) entries: enough for a package of a few small files.
class StoredZip {
public:
    void add(const QByteArray& name, const QByteArray& body, quint32 unixMode)
    {
        const quint32 crc = crc32(body);
        // Taken before anything is appended: the central record must point at the first byte of
        // this entry's local header.
        const quint32 offset = quint32(archive_.size());
        // The fixed fields hold no clock time, so the same input gives the same bytes. The MD5 in
        // the feed depends on that, as the package is built anew for each download.
        appendHeader(archive_, 0x04034b50, { 20, 0, 0, 0, 0x21 }, crc, body, name);
        archive_ += name + body;

        // The central record repeats the local header with one more field in front, the version
        // that made the archive.
        appendHeader(central_, 0x02014b50, { 0x0314, 20, 0, 0, 0, 0x21 }, crc, body, name);
        append16(central_, 0); // comment
        append16(central_, 0); // disk
        append16(central_, 0); // internal attributes
        // The Unix mode belongs in the upper half of the external attributes: 0100755 is 0x81ED
        // and is written as 0x81ED0000.
        append32(central_, unixMode << 16);
        append32(central_, offset);
        central_ += name;
        ++count_;
    }

    QByteArray finish() const
    {
        // Local entries, central directory and end record must follow in this order. The end
        // record gives the directory's size and then its start, which equals archive_.size(). For
        // the two entries of builtInPackage() the directory takes (46 + 15) + (46 + 18) = 125
        // bytes, fixed part plus name each.
        QByteArray zip = archive_ + central_;
        append32(zip, 0x06054b50);
        append16(zip, 0);
        append16(zip, 0);
        append16(zip, count_);
        append16(zip, count_);
        append32(zip, quint32(central_.size()));
        append32(zip, quint32(archive_.size()));
        append16(zip, 0);
        return zip;
    }

private:
    static void append16(QByteArray& out, quint16 value)
    {
        // Zip numbers are little-endian: 0x0314 becomes the bytes 14 03.
        out.append(char(value & 0xff)).append(char(value >> 8));
    }
    static void append32(QByteArray& out, quint32 value)
    {
        append16(out, quint16(value & 0xffff));
        append16(out, quint16(value >> 16));
    }
    // Signature, the leading 16-bit fields given, then CRC, sizes, name length and extra length.
    static void appendHeader(QByteArray& out, quint32 signature, std::initializer_list<quint16> fields,
        quint32 crc, const QByteArray& body, const QByteArray& name)
    {
        append32(out, signature);
        for (const quint16 field : fields)
            append16(out, field);
        append32(out, crc);
        // Compressed and uncompressed size, equal because entries are stored as they are.
        append32(out, quint32(body.size()));
        append32(out, quint32(body.size()));
        append16(out, quint16(name.size()));
        append16(out, 0);
    }
    static quint32 crc32(const QByteArray& bytes)
    {
        // The table is computed once, on first use; each entry is the effect of one byte after
        // eight shift steps of the reflected CRC-32 polynomial.
        static const std::array<quint32, 256> table = [] {
            std::array<quint32, 256> t {};
            for (quint32 i = 0; i < 256; ++i) {
                quint32 c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        // Starting from all ones and inverting at the end is part of the zip CRC; an empty body
        // gives 0.
        quint32 crc = 0xffffffffu;
        for (const char byte : bytes)
            crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
        return crc ^ 0xffffffffu;
    }

    QByteArray archive_;
    QByteArray central_;
    quint16 count_ = 0;
};

// These deleters let unique_ptr release the OpenSSL objects on each early return of
// signedPacket().
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

void UpdateFeed::registerOn(StandinServer& server)
{
    // Both handlers keep hold of the server or its store, so the server must outlive its routes.
    // The feed handler needs the server itself to ask for the base address at request time.
    StandinStore* store = &server.store();
    ensureTables(*store);
    server.registerGet(QString::fromLatin1(kFeedPath),
        [&server](const RawRequest& request) { return serveFeed(server, request); });
    server.registerGetPrefix(QString::fromLatin1(kPackagePrefix),
        [store](const RawRequest& request) { return servePackage(*store, request); });
}

bool UpdateFeed::ensureTables(StandinStore& store, QString* error)
{
    return store.exec(QString::fromLatin1(kSchema), error);
}

bool UpdateFeed::setEntries(StandinStore& store, const QJsonArray& entries, QString* error)
{
    // Both settings outrank "entries" and would hide the new list if they stayed.
    removeSetting(store, "data");
    removeSetting(store, "packet");
    return putSetting(store, "entries", QJsonDocument(entries).toJson(QJsonDocument::Indented), error);
}

bool UpdateFeed::setData(StandinStore& store, const QByteArray& data, QString* error)
{
    // Only "packet" ranks above "data". Stored entries remain but are hidden until setEntries()
    // removes the data row.
    removeSetting(store, "packet");
    return putSetting(store, "data", data, error);
}

bool UpdateFeed::setRawPacket(StandinStore& store, const QByteArray& packet, QString* error)
{
    // Nothing ranks above a raw packet, so no other row has to go; it stays in force until
    // setEntries() or setData() removes it.
    return putSetting(store, "packet", packet, error);
}

bool UpdateFeed::setOffer(StandinStore& store, bool offer, QString* error)
{
    if (!offer) {
        removeSetting(store, "offer");
        return true;
    }
    // Only the row's presence is read, not its value, and only while the built-in entries are in
    // use.
    return putSetting(store, "offer", "1", error);
}

bool UpdateFeed::setSigningKey(StandinStore& store, const QByteArray& pem, QString* error)
{
    // The key is not parsed here; one that cannot sign shows up as a 500 on the next feed request.
    return putSetting(store, "key", pem, error);
}

bool UpdateFeed::publishPackage(
    StandinStore& store, const QString& name, const QByteArray& body, QString* error)
{
    // Publishing makes the package downloadable but does not list it; a feed entry for it comes
    // from setEntries() or setData().
    if (!ensureTables(store, error))
        return false;
    const StoreResult written = store.run(
        QStringLiteral("INSERT OR REPLACE INTO update_packages (name, body) VALUES (?, ?)"), { name, body });
    if (!written.ok && error)
        *error = written.error;
    return written.ok;
}

QJsonArray UpdateFeed::builtInEntries(const QString& baseUrl, bool offer)
{
    // The hash is taken over a freshly built package, which must match byte for byte what
    // packageBody() builds when the client downloads it.
    const auto entry = [&baseUrl](const QString& version, const QString& notes) {
        const QString package = packageName(version);
        const QJsonObject binary {
            { QStringLiteral("URL"), baseUrl + QLatin1String(kPackagePrefix) + package },
            { QStringLiteral("Hash"),
                QString::fromLatin1(
                    QCryptographicHash::hash(builtInPackage(version), QCryptographicHash::Md5).toHex()) },
            { QStringLiteral("ExecutableName"), QStringLiteral("quorvel") },
        };
        return QJsonObject {
            { QStringLiteral("AppName"), QStringLiteral("Quorvel") },
            { QStringLiteral("Version"), version },
            { QStringLiteral("MinimumRequiredVersion"), QString() },
            { QStringLiteral("RequiresPayment"), false },
            { QStringLiteral("ReleaseNotes"), notes },
            { QStringLiteral("LinuxBinary64bit"), binary },
        };
    };
    QJsonArray entries { entry(
        QString::fromLatin1(kCurrentVersion), QStringLiteral("<p>The version you are running.</p>")) };
    if (offer) {
        entries.append(entry(QString::fromLatin1(kOfferedVersion),
            QStringLiteral("<h3>Quorvel 1.1</h3><p>A newer version served by the stand-in for trials.</p>")));
    }
    return entries;
}

QByteArray UpdateFeed::builtInPackage(const QString& version)
{
    // The output must depend on the version alone; a time stamp or random part would break the
    // hash in the feed.
    StoredZip zip;
    zip.add("Quorvel/quorvel",
        QStringLiteral("#!/bin/sh\necho \"Quorvel %1 (stand-in package)\"\n").arg(version).toUtf8(), 0100755);
    zip.add("Quorvel/README.txt",
        QStringLiteral("A stand-in package of Quorvel %1, for trials of the update.\n").arg(version).toUtf8(),
        0100644);
    return zip.finish();
}

QByteArray UpdateFeed::signedPacket(const QByteArray& data, const QByteArray& privateKeyPem)
{
    // The BIO reads straight from the caller's bytes without a copy, so privateKeyPem must stay
    // unchanged until the key is parsed.
    const std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())));
    if (!bio)
        return {};
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    const std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1)
        return {};
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // With no output buffer this call only reports the largest signature size, 256 bytes for a
    // 2048-bit RSA key.
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, size_t(data.size())) != 1)
        return {};
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
            size_t(data.size()))
        != 1)
        return {};
    // The second call sets length to the bytes really written, which may be fewer than reserved.
    signature.truncate(qsizetype(length));
    // The signature covers the data only, not the marker line.
    return "NUVO " + signature.toHex() + "\n" + data;
}

} // namespace standin
