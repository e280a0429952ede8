#pragma once

#include <QByteArray>
#include <QString>

namespace Nuvo {

// The signed packet of the update feed: a first line "NUVO " followed by the signature in
// hexadecimal, a line break, and the data (a JSON array of update entries). The signature is an
// RSA signature over the data's bytes as they were received, in any line-ending convention,
// with or without the white space around it. Checking a packet reads nothing of its data.
class UpdatePacket {
public:
    // What the check found wrong with a packet, in the order the check looks.
    enum class Fault { None, Empty, Marker, Signature };

    // Checks the packet's marker and its signature by the key (hexadecimal DER of a
    // SubjectPublicKeyInfo).
    UpdatePacket(const QByteArray& packet, const QString& publicKeyHex);

    Fault fault() const { return fault_; }
    // The data exactly as it followed the first line break (not the variant that verified);
    // empty unless the packet passed.
    const QByteArray& data() const { return data_; }

    // Splits the packet at its first line break.
    static void SeparatePacket(const QString& packet, QString& firstLine, QString& data);
    // The same over bytes, splitting where the text's split would: bytes that are not UTF-8
    // stay as they came.
    static void SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& data);
    // Whether the signature signs one of the data's accepted variants, eight at most.
    static bool signatureMatches(const QByteArray& signature, const QByteArray& data, const QString& publicKeyHex);

private:
    Fault fault_ = Fault::None;
    QByteArray data_;
};

} // namespace Nuvo
