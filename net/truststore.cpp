#include "truststore.h"

#include "curllibrary.h"
#include "settings.h"

#include <QDateTime>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The places libcurl reads when a program names no CA file: the system's trust, as an
// installed program sees it.
TrustStore::SystemLocations systemLocations()
{
    TrustStore::SystemLocations locations;
    if (CURL* probe = CurlLibrary::easyInit()) {
        char* bundle = nullptr;
        char* folder = nullptr;
        if (CurlLibrary::easyGetinfo(probe, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
            locations.bundle = bundle;
        if (CurlLibrary::easyGetinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
            locations.folder = folder;
        CurlLibrary::easyCleanup(probe);
    }
    if (locations.bundle.isEmpty())
        locations.bundle = X509_get_default_cert_file();
    if (locations.folder.isEmpty())
        locations.folder = X509_get_default_cert_dir();
    return locations;
}

QByteArray keyOf(const QString& caFile)
{
    QByteArray key = caFile.toUtf8();
    if (!caFile.isEmpty()) {
        // A test may write another CA into the same file name.
        const QFileInfo file(caFile);
        key += '\n' + QByteArray::number(file.size()) + '\n'
            + QByteArray::number(file.lastModified().toMSecsSinceEpoch());
    }
    return key;
}

// The name OpenSSL looks a certificate up by in a hashed folder: eight lower-case hex digits, a
// dot and a sequence number ("4042bcee.0"; revocation lists, "<hash>.r0", are no certificates).
bool isHashName(const char* name)
{
    int i = 0;
    for (; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    if (name[i++] != '.' || name[i] == '\0')
        return false;
    for (; name[i] != '\0'; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// Guards the shared store and the test's locations.
std::mutex& storeLock()
{
    // Never destroyed: connections still open when the program ends hold the store, and OpenSSL
    // may already be gone by the time static objects are.
    static auto* lock = new std::mutex;
    return *lock;
}

const TrustStore::SystemLocations* overriddenLocations = nullptr;

} // namespace

TrustStore::ScopedSystemLocations::ScopedSystemLocations(SystemLocations locations)
    : locations_(std::move(locations))
{
    std::lock_guard guard(storeLock());
    previous_ = overriddenLocations;
    overriddenLocations = &locations_;
}

TrustStore::ScopedSystemLocations::~ScopedSystemLocations()
{
    std::lock_guard guard(storeLock());
    overriddenLocations = previous_;
}

bool TrustStore::isHashedFolder(const QByteArray& folder)
{
    if (folder.isEmpty())
        return false;
    DIR* entries = ::opendir(folder.constData());
    if (!entries)
        return false;
    bool hashed = false;
    while (const dirent* entry = ::readdir(entries)) {
        if (!isHashName(entry->d_name))
            continue;
        // A link left behind by a certificate that is gone finds nothing.
        struct stat target;
        if (::fstatat(::dirfd(entries), entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            hashed = true;
            break;
        }
    }
    ::closedir(entries);
    return hashed;
}

struct TrustStore::Store {
    ~Store() { X509_STORE_free(certificates); }
    X509_STORE* certificates = nullptr;
};

TrustStore::TrustStore(QByteArray key, std::unique_ptr<Store> store, QString problem)
    : key_(std::move(key)), store_(std::move(store)), problem_(std::move(problem))
{
}

TrustStore::~TrustStore() = default;

std::shared_ptr<const TrustStore> TrustStore::current()
{
    static auto* cached = new std::shared_ptr<const TrustStore>;

    const QString caFile = Settings::caFile();
    QByteArray key = keyOf(caFile);
    std::lock_guard guard(storeLock());
    if (overriddenLocations)
        key += "\nsystem\n" + overriddenLocations->bundle + '\n' + overriddenLocations->folder;
    if (*cached && (*cached)->key() == key)
        return *cached;

    auto store = std::make_unique<Store>();
    store->certificates = X509_STORE_new();
    QString problem;
    if (!store->certificates) {
        problem = QStringLiteral("The trusted certificates could not be prepared");
    } else {
        // libcurl's own defaults, which the store replaces: the issuer found in the store ends the
        // chain, and an intermediate placed in the store is trusted as the system trusts it.
        X509_STORE_set_flags(store->certificates, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        // A machine without a bundle or folder trusts nothing of its own; that is no error. Where
        // the system keeps both, they hold the same certificates: the hashed folder costs nothing
        // until a chain asks for its issuer.
        const SystemLocations system = overriddenLocations ? *overriddenLocations : systemLocations();
        if (isHashedFolder(system.folder)) {
            X509_STORE_load_path(store->certificates, system.folder.constData());
        } else {
            X509_STORE_load_file(store->certificates, system.bundle.constData());
        }
        if (!caFile.isEmpty()
            && X509_STORE_load_file(store->certificates, caFile.toLocal8Bit().constData()) != 1)
            problem = QStringLiteral("The CA file %1 could not be read").arg(caFile);
        // A missing source leaves errors on this thread's queue, which would otherwise show up
        // in the text of the thread's next TLS failure.
        ERR_clear_error();
    }
    *cached = std::shared_ptr<const TrustStore>(new TrustStore(key, std::move(store), problem));
    return *cached;
}

bool TrustStore::applyTo(void* sslContext) const
{
    if (!problem_.isEmpty() || !store_->certificates || !sslContext)
        return false;
    // The context takes a reference of its own, so a connection outlives a store replaced
    // after a change of the setting.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store_->certificates);
    return true;
}
