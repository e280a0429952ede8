#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The certificates every HTTPS connection trusts: the system's own, plus the file that
// QUORVEL_CA_FILE names. Where the system keeps a hashed certificate folder (a link per
// certificate named after the hash of its subject, as update-ca-certificates and c_rehash make),
// the folder alone is used: OpenSSL then reads only the certificates a chain asks for, when it
// asks, instead of parsing the whole bundle at the first request. Without one, the system's
// bundle is read whole. The store is made once and shared by the connections of every thread,
// and made again only when the setting or the named file changes.
class TrustStore {
public:
    // Where the system keeps its trusted certificates: one file of them all, and a folder.
    struct SystemLocations {
        QByteArray bundle;
        QByteArray folder;
    };

    // For as long as it lives, current() takes these in place of the system's locations (a test's
    // own layout of the system's trust). Scopes nest; the store made under one is not shared with
    // connections made outside it.
    class ScopedSystemLocations {
    public:
        explicit ScopedSystemLocations(SystemLocations locations);
        ~ScopedSystemLocations();
        ScopedSystemLocations(const ScopedSystemLocations&) = delete;
        ScopedSystemLocations& operator=(const ScopedSystemLocations&) = delete;

    private:
        SystemLocations locations_;
        const SystemLocations* previous_;
    };

    // Whether `folder` is laid out for OpenSSL's lookup by subject hash: it holds at least one
    // "<8 hex digits>.<n>" entry that leads to a file.
    static bool isHashedFolder(const QByteArray& folder);

    // The trust of the current setting; the same object for as long as the setting and its file
    // stay as they are.
    static std::shared_ptr<const TrustStore> current();

    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Names the setting and the state of its file; a connection verified under another key must
    // not be reused.
    const QByteArray& key() const { return key_; }
    // Empty when every source was read; otherwise why the extra CA file could not be, in which
    // case no connection is trusted at all (a test that names a CA expects only it to work).
    const QString& problem() const { return problem_; }

    // Makes an OpenSSL SSL_CTX verify peers against this store; false (and nothing changed) when
    // the store is incomplete.
    bool applyTo(void* sslContext) const;

private:
    struct Store;
    TrustStore(QByteArray key, std::unique_ptr<Store> store, QString problem);

    QByteArray key_;
    std::unique_ptr<Store> store_;
    QString problem_;
};
