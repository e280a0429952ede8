/*
 * Makes a short-lived certificate and its key for a test server and writes both as PEM files into
 * a given folder. The certificate is signed either by its own key or by the test CA from the
 * fixtures. Each OpenSSL object and file has an owner that frees it, so any step that fails can
 * return an empty result at once.
 */
#include "testcertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

struct FileCloser {
    // unique_ptr doesn't call its deleter for null, so a file that failed to open never reaches
    // fclose().
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open(const QString& path, const char* mode)
{
    return File(std::fopen(path.toLocal8Bit().constData(), mode));
}

} // namespace

TestCertificate makeTestCertificate(const QString& folder, const QString& host, bool selfSigned)
{
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    if (!key || !certificate)
        return {};

    // Both stay empty for a self-signed certificate, so every later use has to look at selfSigned
    // first.
    Key issuerKey;
    Certificate issuer;
    if (!selfSigned) {
        const File caKey = open(QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca-key.pem"), "r");
        const File caCertificate = open(QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem"), "r");
        if (!caKey || !caCertificate)
            return {};
        issuerKey.reset(PEM_read_PrivateKey(caKey.get(), nullptr, nullptr, nullptr));
        issuer.reset(PEM_read_X509(caCertificate.get(), nullptr, nullptr, nullptr));
        if (!issuerKey || !issuer)
            return {};
    }

    // Versions count from zero: 2 means X.509 v3, which the extension below requires.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 4242);
    // Valid from an hour ago until an hour from now, so a small clock difference doesn't matter.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray commonName = host.toUtf8();
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), selfSigned ? name : X509_get_subject_name(issuer.get()));

    const QByteArray alternativeName = (host.front().isDigit() ? "IP:" : "DNS:") + host.toUtf8();
    X509V3_CTX context;
    X509V3_set_ctx(
        &context, selfSigned ? certificate.get() : issuer.get(), certificate.get(), nullptr, nullptr, 0);
    const Extension extension(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternativeName.constData()));
    if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1)
        return {};
    // Signing comes last because the signature covers everything set before it.
    if (X509_sign(certificate.get(), selfSigned ? key.get() : issuerKey.get(), EVP_sha256()) == 0)
        return {};

    TestCertificate files { folder + QStringLiteral("/cert.pem"), folder + QStringLiteral("/key.pem") };
    const File certOut = open(files.certFile, "w");
    const File keyOut = open(files.keyFile, "w");
    // Without a cipher the key is written unencrypted, so the server needs no passphrase.
    if (!certOut || !keyOut || PEM_write_X509(certOut.get(), certificate.get()) != 1
        || PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    // The files are closed on return, so their contents are complete when the caller gets the
    // paths.
    return files;
}
