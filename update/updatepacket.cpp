// The update packet: its signature check and the choice of the updates it offers.
#include "updatechecker.h"

#include "nuvolocale.h"
#include "nuvoversion.h"
#include "rsaverify.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace Nuvo {

namespace {

const QString kMarker = QStringLiteral("NUVO ");

QString replaceLineEndings(const QString& text, const QString& ending)
{
    static const QRegularExpression lineEnding(QStringLiteral("\\r\\n|\\r|\\n"));
    QString replaced = text;
    return replaced.replace(lineEnding, ending);
}

} // namespace

void UpdateChecker::SeparatePacket(const QString& packet, QString& firstLine, QString& data)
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

bool UpdateChecker::signatureMatches(const QByteArray& signature, const QString& data) const
{
    // The feed may be signed in any line-ending convention, with or without the white space
    // around it; eight variants at most, in this order.
    const QString endings[]
        = { QString(), QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n") };
    for (const QString& ending : endings) {
        const QString candidate = ending.isNull() ? data : replaceLineEndings(data, ending);
        if (RSAVerifySignature(candidate.toUtf8(), signature, ServerPublicRSAKey))
            return true;
        if (RSAVerifySignature(candidate.trimmed().toUtf8(), signature, ServerPublicRSAKey))
            return true;
    }
    return false;
}

bool UpdateChecker::ProcessRaw(const QString& packet)
{
    if (packet.isEmpty())
        return HandleError(NuvoLocale::kErrorNoUpdateData());
    QString firstLine;
    QString data;
    SeparatePacket(packet, firstLine, data);
    if (!firstLine.startsWith(kMarker, Qt::CaseSensitive))
        return HandleError(NuvoLocale::kErrorIncorrectPacketMarker());
    const QByteArray signature = QByteArray::fromHex(firstLine.mid(kMarker.size()).trimmed().toLatin1());
    // Nothing of the data is read before the signature holds.
    if (!signatureMatches(signature, data))
        return HandleError(NuvoLocale::kErrorIncorrectPacketSignature());
    return !ProcessUpdateData(data);
}

bool UpdateChecker::ProcessUpdateData(const QString& data)
{
    mResult = ResultType::NoUpdate;
    QString failure;
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw RuntimeException(parseError.errorString());
        if (!document.isArray())
            throw RuntimeException(QStringLiteral("The update data is not a list of updates"));

        const double running = mDryRun ? -1 : VersionToDouble(AppVersionString());
        QList<UpdateInformationPtr> offered;
        bool requiredSeen = false;
        for (const QJsonValue& element : document.array()) {
            if (!element.isObject())
                throw RuntimeException(QStringLiteral("An update entry is not an object"));
            auto entry = std::make_shared<UpdateInformation>(element.toObject());
            if (!entry->PlatformBinarySameBitness())
                continue;
            if (entry->StageCode() < AllowedStage)
                continue;
            if (!(entry->VersionAsDouble() > running))
                continue;
            const bool required = !entry->MinimumRequiredVersion.isEmpty()
                && VersionToDouble(entry->MinimumRequiredVersion) > running;
            if (required)
                requiredSeen = true;
            if (!required && HonorIgnored
                && IgnoreVersionsPref.contains(entry->Version, Qt::CaseInsensitive)) {
                mResult = ResultType::IgnoredOnly;
                continue;
            }
            offered.append(entry);
        }
        if (offered.isEmpty())
            return true;
        // The window reads the result when it opens, so it is set first.
        mResult = requiredSeen ? ResultType::RequiredAvailable : ResultType::Available;
        if (IsAllowed(128) && chooseUpdate)
            chooseUpdate(*this, offered);
        return true;
    } catch (const RuntimeException& error) {
        failure = error.Message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    qDebug().noquote() << "Update data:" << failure;
    QString message = NuvoLocale::kErrorBadUpdateData();
    if (!failure.isEmpty())
        message += QStringLiteral(" - ") + failure;
    return !HandleError(message);
}

} // namespace Nuvo
