#include "updatepacket.h"

#include "rsaverify.h"

#include <QRegularExpression>

namespace Nuvo {

namespace {

const QByteArray kMarker = QByteArrayLiteral("NUVO ");

// Every CR LF, CR and LF of the bytes replaced by the ending; nothing else is touched.
QByteArray replaceLineEndings(const QByteArray& bytes, const QByteArray& ending)
{
    QByteArray replaced;
    replaced.reserve(bytes.size() + bytes.size() / 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            replaced += ending;
            if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        } else {
            replaced += c;
        }
    }
    return replaced;
}

// The length of the UTF-8 sequence for a white-space character at `at`, reading forwards (or,
// with `backwards`, the one that ends just before `at`); 0 when there is none. White space is
// what QString::trimmed removes; bytes that are not UTF-8 are never white space.
qsizetype whiteSpaceAt(const QByteArray& bytes, qsizetype at, bool backwards)
{
    for (qsizetype length = 1; length <= 3; ++length) {
        const qsizetype start = backwards ? at - length : at;
        if (start < 0 || start + length > bytes.size())
            return 0;
        const QByteArrayView sequence(bytes.constData() + start, length);
        const QString decoded = QString::fromUtf8(sequence);
        if (decoded.size() == 1 && decoded.at(0) != QChar::ReplacementCharacter)
            return decoded.at(0).isSpace() ? length : 0;
        if (!backwards && length == 1 && static_cast<unsigned char>(bytes.at(start)) < 0x80)
            return 0;
    }
    return 0;
}

// The bytes without the white space at either end, as the text's trimmed() would leave them,
// and with the bytes in between exactly as they were.
QByteArray trimmedBytes(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end) {
        const qsizetype length = whiteSpaceAt(bytes, begin, false);
        if (length == 0)
            break;
        begin += length;
    }
    while (end > begin) {
        const qsizetype length = whiteSpaceAt(bytes, end, true);
        if (length == 0 || end - length < begin)
            break;
        end -= length;
    }
    return bytes.mid(begin, end - begin);
}

} // namespace

void UpdatePacket::SeparatePacket(const QString& packet, QString& firstLine, QString& data)
{
    static const QRegularExpression parts(QStringLiteral("\\A([^\\r\\n]*)\\R([\\s\\S]*)\\z"));
    const QRegularExpressionMatch match = parts.match(packet);
    if (match.hasMatch()) {
        firstLine = match.captured(1);
        data = match.captured(2);
    } else {
        firstLine = packet;
        data.clear();
    }
}

void UpdatePacket::SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& data)
{
    // As the text's split: the first CR or LF ends the first line (CR LF is one break); in a
    // packet without either, the last of the other line breaks that "\R" knows (VT, FF, NEL,
    // LINE and PARAGRAPH SEPARATOR) does.
    qsizetype at = -1;
    qsizetype length = 0;
    for (qsizetype i = 0; i < packet.size(); ++i) {
        if (packet.at(i) == '\r' || packet.at(i) == '\n') {
            at = i;
            length = packet.mid(i, 2) == "\r\n" ? 2 : 1;
            break;
        }
    }
    if (at < 0) {
        for (const QByteArray& other : { QByteArray("\v"), QByteArray("\f"), QByteArray("\xC2\x85"),
                 QByteArray("\xE2\x80\xA8"), QByteArray("\xE2\x80\xA9") }) {
            const qsizetype last = packet.lastIndexOf(other);
            if (last > at) {
                at = last;
                length = other.size();
            }
        }
    }
    if (at < 0) {
        firstLine = packet;
        data.clear();
        return;
    }
    firstLine = packet.left(at);
    data = packet.mid(at + length);
}

bool UpdatePacket::signatureMatches(
    const QByteArray& signature, const QByteArray& data, const QString& publicKeyHex)
{
    // The feed may be signed in any line-ending convention, with or without the white space
    // around it; eight variants at most, in this order. Each is checked over bytes: data that
    // is not UTF-8 is verified as it came, never through a text conversion.
    const QByteArray endings[] = { QByteArray(), QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n") };
    for (const QByteArray& ending : endings) {
        const QByteArray candidate = ending.isNull() ? data : replaceLineEndings(data, ending);
        if (RSAVerifySignature(candidate, signature, publicKeyHex))
            return true;
        if (RSAVerifySignature(trimmedBytes(candidate), signature, publicKeyHex))
            return true;
    }
    return false;
}

UpdatePacket::UpdatePacket(const QByteArray& packet, const QString& publicKeyHex)
{
    if (packet.isEmpty()) {
        fault_ = Fault::Empty;
        return;
    }
    QByteArray firstLine;
    QByteArray data;
    SeparatePacket(packet, firstLine, data);
    if (!firstLine.startsWith(kMarker)) {
        fault_ = Fault::Marker;
        return;
    }
    const QByteArray signature
        = QByteArray::fromHex(QString::fromUtf8(firstLine.mid(kMarker.size())).trimmed().toLatin1());
    if (!signatureMatches(signature, data, publicKeyHex)) {
        fault_ = Fault::Signature;
        return;
    }
    data_ = data;
}

} // namespace Nuvo
