#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The certificates every HTTPS connection trusts: the system's CA bundle and folder, plus the
// file that QUORVEL_CA_FILE names. Parsing the system bundle costs far more than a request on a
// kept connection, so it is read once and shared by the connections of every thread, and read
// again only when the setting or the named file changes.
class TrustStore {
public:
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
