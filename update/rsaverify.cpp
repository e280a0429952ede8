#include "rsaverify.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Nuvo {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool isHex(const QString& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

bool RSAVerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyHex)
{
    const QString keyText = publicKeyHex.trimmed();
    if (!isHex(keyText) || signature.isEmpty())
        return false;
    const QByteArray der = QByteArray::fromHex(keyText.toLatin1());
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(d2i_PUBKEY(nullptr, &cursor, der.size()));
    // Only an RSA key, read to its last byte: anything else is not the feed's key.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA
        || cursor != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        ERR_clear_error();
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    const bool verified
        = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
              static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              static_cast<size_t>(data.size()))
        == 1;
    // A failed check leaves its reasons queued; the next user of OpenSSL must not read them as its own.
    ERR_clear_error();
    return verified;
}

} // namespace Nuvo
