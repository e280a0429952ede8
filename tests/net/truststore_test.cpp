// The system's trust as the store reads it: a hashed certificate folder on its own, or the bundle
// where there is none, and the extra CA file on top.

#include "httpclient.h"
#include "standinserver.h"
#include "testcertificate.h"
#include "truststore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using standin::StandinServer;

namespace {

const QString kTestCa = QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem");

// The name OpenSSL looks the certificate in `file` up by in a hashed folder ("<hash>.0"); empty
// when it cannot be read.
QString hashName(const QString& file)
{
    FILE* in = std::fopen(file.toLocal8Bit().constData(), "r");
    if (!in)
        return {};
    X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    if (!certificate)
        return {};
    const unsigned long hash = X509_subject_name_hash(certificate);
    X509_free(certificate);
    return QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'));
}

// Two stand-ins on loopback: one whose certificate the test CA signed, one that signed its own.
// Each case lays out the system's trust in a folder of its own; QUORVEL_CA_FILE is unset unless
// a case names it.
class SystemTrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousCaFile_ = qgetenv("QUORVEL_CA_FILE");
        qunsetenv("QUORVEL_CA_FILE");
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("self-signed"))));
        selfSigned_ = makeTestCertificate(
            folder_.filePath(QStringLiteral("self-signed")), QStringLiteral("127.0.0.1"), true);
        ASSERT_FALSE(selfSigned_.certFile.isEmpty());

        ASSERT_TRUE(signedByTestCa_.start());
        StandinServer::Options options;
        options.certFile = selfSigned_.certFile;
        options.keyFile = selfSigned_.keyFile;
        selfSignedServer_ = std::make_unique<StandinServer>(options);
        ASSERT_TRUE(selfSignedServer_->start());
    }

    void TearDown() override
    {
        if (previousCaFile_.isEmpty())
            qunsetenv("QUORVEL_CA_FILE");
        else
            qputenv("QUORVEL_CA_FILE", previousCaFile_);
    }

    // A folder for one case's layout.
    QString caseFolder(const char* name)
    {
        const QString path = folder_.filePath(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Whether a request to `server` passed the certificate check; a refused one reached nothing.
    static bool trusted(const StandinServer& server)
    {
        HttpRequest request;
        request.url = server.baseUrl(); // bounded by the program's transfer limit, as a busy machine needs
        const HttpResponse response = HttpClient::send(request);
        if (response.answered())
            return true;
        EXPECT_EQ(response.failure, HttpFailure::Tls) << response.error.toStdString();
        return false;
    }

    QTemporaryDir folder_;
    TestCertificate selfSigned_;
    StandinServer signedByTestCa_;
    std::unique_ptr<StandinServer> selfSignedServer_;

private:
    QByteArray previousCaFile_;
};

TEST_F(SystemTrustTest, AHashedFolderOrElseTheBundleIsTrusted)
{
    const QString testCaHash = hashName(kTestCa);
    const QString selfSignedHash = hashName(selfSigned_.certFile);
    ASSERT_FALSE(testCaHash.isEmpty());
    ASSERT_FALSE(selfSignedHash.isEmpty());

    enum class Folder { Missing, HashedTestCa, HashedSelfSigned, UnhashedTestCa, DanglingHash };
    enum class Bundle { Missing, TestCa, SelfSigned };
    struct Case {
        const char* name;
        Folder folder;
        Bundle bundle;
        bool caFileIsTestCa;
        bool trustsTestCa; // the stand-in whose certificate the test CA signed
        bool trustsSelfSigned; // the stand-in that signed its own
    };
    const Case cases[] = {
        { "hashed folder alone", Folder::HashedTestCa, Bundle::Missing, false, true, false },
        { "bundle alone", Folder::Missing, Bundle::TestCa, false, true, false },
        { "unhashed folder falls back to the bundle", Folder::UnhashedTestCa, Bundle::TestCa, false, true, false },
        { "unhashed folder without the bundle", Folder::UnhashedTestCa, Bundle::Missing, false, false, false },
        { "a dangling hash link is no hashed folder", Folder::DanglingHash, Bundle::TestCa, false, true, false },
        // The bundle beside a hashed folder is not read: the folder is the system's trust.
        { "hashed folder is relied on alone", Folder::HashedTestCa, Bundle::SelfSigned, false, true, false },
        { "hashed folder of the other signer", Folder::HashedSelfSigned, Bundle::Missing, false, false, true },
        { "the CA file is read beside a hashed folder", Folder::HashedSelfSigned, Bundle::Missing, true, true, true },
        { "nothing trusts either signer", Folder::Missing, Bundle::Missing, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = caseFolder(c.name);
        const QString folder = root + QStringLiteral("/certs");
        QString bundle = root + QStringLiteral("/ca-certificates.crt");
        switch (c.folder) {
        case Folder::Missing:
            break;
        case Folder::HashedTestCa:
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::link(kTestCa, folder + QLatin1Char('/') + testCaHash));
            break;
        case Folder::HashedSelfSigned:
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::link(selfSigned_.certFile, folder + QLatin1Char('/') + selfSignedHash));
            break;
        case Folder::UnhashedTestCa:
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::copy(kTestCa, folder + QStringLiteral("/test-ca.pem")));
            break;
        case Folder::DanglingHash:
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone.pem"), folder + QLatin1Char('/') + testCaHash));
            break;
        }
        switch (c.bundle) {
        case Bundle::Missing:
            break;
        case Bundle::TestCa:
            ASSERT_TRUE(QFile::copy(kTestCa, bundle));
            break;
        case Bundle::SelfSigned:
            ASSERT_TRUE(QFile::copy(selfSigned_.certFile, bundle));
            break;
        }
        EXPECT_EQ(TrustStore::isHashedFolder(QFile::encodeName(folder)),
            c.folder == Folder::HashedTestCa || c.folder == Folder::HashedSelfSigned);
        if (c.caFileIsTestCa)
            qputenv("QUORVEL_CA_FILE", kTestCa.toUtf8());
        else
            qunsetenv("QUORVEL_CA_FILE");

        const TrustStore::ScopedSystemLocations system({ QFile::encodeName(bundle), QFile::encodeName(folder) });
        const std::shared_ptr<const TrustStore> store = TrustStore::current();
        EXPECT_TRUE(store->problem().isEmpty()) << store->problem().toStdString();
        EXPECT_EQ(TrustStore::current(), store) << "made once for the layout and shared";
        EXPECT_EQ(trusted(signedByTestCa_), c.trustsTestCa);
        EXPECT_EQ(trusted(*selfSignedServer_), c.trustsSelfSigned);
    }
    // Requests that the certificate check refused reached no server.
    EXPECT_EQ(signedByTestCa_.requests().size(), 6);
    EXPECT_EQ(selfSignedServer_->requests().size(), 2);
}

TEST_F(SystemTrustTest, AnUnreadableCaFileTrustsNoServerBesideAHashedFolder)
{
    const QString folder = caseFolder("hashed");
    ASSERT_TRUE(QFile::link(kTestCa, folder + QLatin1Char('/') + hashName(kTestCa)));
    const TrustStore::ScopedSystemLocations system({ QByteArray(), QFile::encodeName(folder) });
    qputenv("QUORVEL_CA_FILE", folder_.filePath(QStringLiteral("missing.pem")).toUtf8());
    EXPECT_FALSE(TrustStore::current()->problem().isEmpty());
    EXPECT_FALSE(trusted(signedByTestCa_));
    EXPECT_TRUE(signedByTestCa_.requests().isEmpty());
}

TEST(HashedFolderTest, TellsTheNamesOpenSslLooksUp)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        bool hashed;
    };
    const Case cases[] = {
        { "4042bcee.0", true },
        { "002c0b4f.12", true },
        { "4042BCEE.0", false }, // OpenSSL writes and looks for lower case
        { "4042bcee.r0", false }, // a revocation list
        { "4042bce.0", false },
        { "4042bcee.", false },
        { "4042bcee.0.pem", false },
        { "ca-certificates.crt", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(TrustStore::isHashedFolder(QFile::encodeName(folder.path())), c.hashed);
        ASSERT_TRUE(QFile::remove(path));
    }
    // A folder named by a hash-named folder's entry is no certificate.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("4042bcee.0")));
    EXPECT_FALSE(TrustStore::isHashedFolder(QFile::encodeName(folder.path())));
    EXPECT_FALSE(TrustStore::isHashedFolder(QFile::encodeName(folder.filePath(QStringLiteral("missing")))));
    EXPECT_FALSE(TrustStore::isHashedFolder(QByteArray()));
}

} // namespace
