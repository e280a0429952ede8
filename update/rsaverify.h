#pragma once

#include <QByteArray>
#include <QString>

namespace Nuvo {

// True when `signature` is an RSA PKCS#1 v1.5 signature over the SHA-1 digest of `data` made
// with the private half of `publicKeyHex` (the hexadecimal DER SubjectPublicKeyInfo of an RSA
// key). A key that cannot be read, or is not RSA, verifies nothing.
bool RSAVerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyHex);

} // namespace Nuvo
