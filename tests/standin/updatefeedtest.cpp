// The update feed: signed at each request, by default nothing newer than the program.

#include "updatefeed.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/x509.h>

using standin::StandinServer;
using standin::UpdateFeed;

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QUORVEL_FIXTURES_DIR "/update/") + QLatin1String(name));
    // A file that cannot be opened records a failure and yields empty bytes; the test goes on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Whether the signature verifies over the data with the hexadecimal DER public key.
bool verifies(const QByteArray& data, const QByteArray& signature, const QByteArray& publicHex)
{
    const QByteArray der = QByteArray::fromHex(publicHex.trimmed());
    // d2i_PUBKEY moves the pointer it is given past the bytes it has read, so it gets a separate
    // cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, long(der.size()));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The checks run in order, so a key that did not parse gives false before OpenSSL uses it.
    // EVP_DigestVerify can also return a negative number for an error, hence the comparison with 1
    // instead of a plain truth test.
    const bool ok = key && context && EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size()))
            == 1;
    // Both free functions accept null, so this also holds when the key or the context could not be
    // made.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

struct Packet {
    QByteArray marker;
    QByteArray signature;
    QByteArray data;
};

// Cuts a body into five marker bytes, a hexadecimal signature up to the first line feed, and the
// data after it. "nuvo 00\n[]" has its line feed at index 7, which gives the marker "nuvo ", one
// zero byte as signature and "[]" as data. Later line feeds stay in the data.
Packet split(const std::string& body)
{
    const QByteArray bytes = QByteArray::fromStdString(body);
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0)
        return {};
    return { bytes.left(5), QByteArray::fromHex(bytes.mid(5, lineEnd - 5)), bytes.mid(lineEnd + 1) };
}

class UpdateFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // client.
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    Packet fetch()
    {
        const TestClient::Reply reply = client->get(UpdateFeed::kFeedPath);
        EXPECT_EQ(reply.status, 200);
        return split(reply.body);
    }

    // Declared before the client, so it is destroyed after it. Each test gets a new fixture, and
    // with it a server without the settings of other tests.
    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(UpdateFeedTest, ThePacketIsSignedWithTheTestKeyAndOffersNothingNewerByDefault)
{
    for (const bool offer : { false, true }) {
        SCOPED_TRACE(offer ? "with the offer" : "by default");
        ASSERT_TRUE(UpdateFeed::setOffer(server.store(), offer));
        const Packet packet = fetch();
        EXPECT_EQ(packet.marker, QByteArray("NUVO "));
        EXPECT_TRUE(verifies(packet.data, packet.signature, fixture("feed-key.pub.hex")));
        // The second key guards the check itself: verifies() must be able to say no.
        EXPECT_FALSE(verifies(packet.data, packet.signature, fixture("other-key.pub.hex")));

        const QJsonArray entries = QJsonDocument::fromJson(packet.data).array();
        QStringList versions;
        for (const QJsonValue& entry : entries)
            versions.append(entry[QStringLiteral("Version")].toString());
        // The lists are compared in order, so the newer version has to come second.
        EXPECT_EQ(versions, offer ? QStringList({ "1.0.2d0", "1.1.0" }) : QStringList({ "1.0.2d0" }));

        // Each binary's package is served, and its digest is the one the feed gives.
        for (const QJsonValue& entry : entries) {
            const QJsonObject binary = entry[QStringLiteral("LinuxBinary64bit")].toObject();
            const QString url = binary[QStringLiteral("URL")].toString();
            ASSERT_TRUE(url.startsWith(server.baseUrl())) << url.toStdString();
            const TestClient::Reply package = client->get(url.mid(server.baseUrl().size() - 1).toStdString());
            EXPECT_EQ(package.status, 200);
            EXPECT_EQ(
                QCryptographicHash::hash(QByteArray::fromStdString(package.body), QCryptographicHash::Md5)
                    .toHex(),
                binary[QStringLiteral("Hash")].toString().toLatin1());
            // A zip archive with at least one entry begins with these four bytes.
            EXPECT_TRUE(package.body.starts_with("PK\x03\x04"));
        }
    }
}

TEST_F(UpdateFeedTest, TestsSetTheEntriesTheDataTheKeyOrTheWholePacket)
{
    // The placeholder has to become the base URL without its last slash: the stored text brings
    // its own slash, while the expected value takes it from baseUrl().
    ASSERT_TRUE(UpdateFeed::setEntries(server.store(),
        QJsonArray { QJsonObject { { "Version", "2.0" }, { "ImageURL", "{{base}}/files/logo.png" } } }));
    Packet packet = fetch();
    EXPECT_TRUE(verifies(packet.data, packet.signature, fixture("feed-key.pub.hex")));
    EXPECT_EQ(QJsonDocument::fromJson(packet.data)[0][QStringLiteral("ImageURL")].toString(),
        server.baseUrl() + QStringLiteral("files/logo.png"));

    const QByteArray crlf = "[\r\n]\r\n";
    ASSERT_TRUE(UpdateFeed::setData(server.store(), crlf));
    packet = fetch();
    EXPECT_EQ(packet.data, crlf) << "the data goes out byte for byte";
    EXPECT_TRUE(verifies(crlf, packet.signature, fixture("feed-key.pub.hex")));

    // The data set above stays in force, so only the signature changes, and it must now verify
    // with the other key's public half.
    ASSERT_TRUE(UpdateFeed::setSigningKey(server.store(), fixture("other-key.pem")));
    packet = fetch();
    EXPECT_TRUE(verifies(crlf, packet.signature, fixture("other-key.pub.hex")));

    // A raw packet takes the place of the data and the signature together, so the body is compared
    // whole instead of going through fetch().
    ASSERT_TRUE(UpdateFeed::setRawPacket(server.store(), "nuvo 00\n[]"));
    EXPECT_EQ(client->get(UpdateFeed::kFeedPath).body, "nuvo 00\n[]");

    EXPECT_EQ(client->get("/update/packages/none.zip").status, 404);
}

} // namespace
