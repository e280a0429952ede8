/*
 * Checks how an update packet, a first line with a marker and hexadecimal signature followed by
 * JSON data, is split, verified against a public key and turned into an offer of updates. Packets
 * come from fixtures or are signed on the spot, then go through a checker whose callbacks record
 * questions and offers in lists instead of opening windows. ProcessRaw takes the whole path from
 * marker to offer, while ProcessUpdateData enters after verification with the JSON alone. Recorded
 * errors and offers accumulate, so the looped cases that process a packet build a fresh checker
 * each time.
 */
#include "settings.h"
#include "updatechecker.h"
#include "updatepacket.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// This is also the answer after an error when no new try is wanted, so the tests look at the
// recorded errors or Result() as well to tell success from failure.
constexpr auto kDone = Nuvo::UpdateChecker::NextStep::Done;
constexpr auto kFetchAgain = Nuvo::UpdateChecker::NextStep::FetchAgain;

// EXPECT_TRUE does not stop the caller: a fixture that cannot be opened records a failure and
// yields an empty array, so later checks in the same test may fail as a consequence.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QUORVEL_UPDATE_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QString feedKey()
{
    return QString::fromLatin1(fixture("feed-key.pub.hex")).trimmed();
}

// A checker with the test feed key that records what it asks and offers, in a folder of its own.
struct Checker {
    // Must stay declared before the checker, which is built from its path; members are destroyed
    // in reverse order, so the folder also outlives the checker.
    QTemporaryDir folder;
    Nuvo::UpdateChecker checker { folder.path(), QStringLiteral("Nuvo_Preferences") };
    QStringList errors;
    QStringList debugLines;
    QList<QStringList> offers;
    QList<Nuvo::UpdateInformationPtr> offered;
    // Read when the question is asked, not when the callback is installed, so a test can set it
    // after construction.
    bool tryAgain = false;

    // The callbacks capture this, so a Checker must stay at the address where it was built.
    Checker()
    {
        checker.ServerPublicRSAKey = feedKey();
        checker.hooks.debugLog = [this](const QString& line) { debugLines.append(line); };
        checker.askTryAgain = [this](const QString& explanation) {
            errors.append(explanation);
            return tryAgain;
        };
        checker.chooseUpdate
            = [this](Nuvo::UpdateChecker& from, const QList<Nuvo::UpdateInformationPtr>& updates) {
                  EXPECT_EQ(&from, &checker);
                  // One list is added per call, so the size of offers counts the windows that
                  // would have opened, while offered runs on flat across calls.
                  QStringList versions;
                  for (const auto& update : updates)
                      versions.append(update->Version);
                  offers.append(versions);
                  offered += updates;
              };
    }
};

// "NUVO <signature>" and the data, as the packet fixture has them.
struct Packet {
    QString firstLine;
    QString data;
};

// Decodes the file as UTF-8 before splitting, which would lose bytes that are not UTF-8; the
// ISO-8859-1 packet is therefore passed on as raw bytes instead.
Packet splitFixture(const char* name)
{
    Packet packet;
    Nuvo::UpdateChecker::SeparatePacket(QString::fromUtf8(fixture(name)), packet.firstLine, packet.data);
    return packet;
}

TEST(UpdatePacket, SeparatePacket)
{
    struct Case {
        const char* packet;
        const char* firstLine;
        const char* data;
    };
    // Exactly one line break is removed, with CR LF counting as one, and whatever follows is kept:
    // "NUVO ab\n\n[1]" gives the data "\n[1]". Without a break the whole text is the first line
    // and the data is empty.
    const Case cases[] = {
        { "NUVO ab\n[1]\n", "NUVO ab", "[1]\n" },
        { "NUVO ab\r\n[1]\r\n", "NUVO ab", "[1]\r\n" },
        { "NUVO ab\r[1]", "NUVO ab", "[1]" },
        { "NUVO ab\n\n[1]", "NUVO ab", "\n[1]" },
        { "NUVO ab", "NUVO ab", "" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        QString firstLine;
        QString data;
        Nuvo::UpdateChecker::SeparatePacket(QString::fromUtf8(c.packet), firstLine, data);
        EXPECT_EQ(firstLine, c.firstLine);
        EXPECT_EQ(data, c.data);
    }
}

TEST(UpdatePacket, MarkerAndSignature)
{
    const Packet feed = splitFixture("packets/feed.packet");
    // Skips "NUVO " with its blank, five characters, to leave the signature alone.
    const QString signature = feed.firstLine.mid(5);
    QString dataWithoutFinalBreak = feed.data;
    dataWithoutFinalBreak.chop(1);
    const Packet otherKey = splitFixture("packets/feed-other-key.packet");
    const Packet badJson = splitFixture("packets/bad-json.packet");
    const Packet unterminated = splitFixture("packets/feed-unterminated.packet");

    const QString marker = QStringLiteral("The update packet signature marker was incorrect.");
    const QString unsigned_ = QStringLiteral("The RSA signature of the update packet cannot be verified.");
    struct Case {
        const char* name;
        QString packet;
        QString error; // empty: verifies and offers the feed's update
    };
    // The first group changes only line breaks and surrounding blanks, which verification must
    // tolerate. In the marker cases the signature and data are otherwise good, so the marker error
    // shows that this check comes before the signature. Replacing 1.1 by 1.2 keeps the JSON
    // readable, so only the signature can reject it. The bad JSON has a valid signature and must
    // get as far as the parser.
    const Case cases[] = {
        { "as signed", feed.firstLine + "\n" + feed.data, {} },
        { "separated by CR LF", feed.firstLine + "\r\n" + feed.data, {} },
        { "blanks around the signature", "NUVO   " + signature + " \t\n" + feed.data, {} },
        { "signed with LF, served with CR LF",
            feed.firstLine + "\r\n" + QString(feed.data).replace("\n", "\r\n"), {} },
        { "signed with LF, served with CR", feed.firstLine + "\r" + QString(feed.data).replace("\n", "\r"),
            {} },
        { "signed without blanks, served with blanks around",
            unterminated.firstLine + "\n  \n" + unterminated.data + "\n\n", {} },
        { "empty body", QString(), QStringLiteral("No update data was available.") },
        { "marker in lower case", "nuvo " + signature + "\n" + feed.data, marker },
        { "marker without its blank", "NUVO" + signature + "\n" + feed.data, marker },
        { "no marker at all", feed.data, marker },
        { "signed with another key", otherKey.firstLine + "\n" + otherKey.data, unsigned_ },
        { "data changed after signing", feed.firstLine + "\n" + QString(feed.data).replace("1.1", "1.2"),
            unsigned_ },
        { "no signature", "NUVO \n" + feed.data, unsigned_ },
        { "signature that is not hexadecimal", "NUVO xyz\n" + feed.data, unsigned_ },
        { "no line break: the data is empty", feed.firstLine, unsigned_ },
        { "a valid signature over bad JSON", badJson.firstLine + "\n" + badJson.data,
            QStringLiteral("The update data cannot be read. - object is missing after a comma") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checker checker;
        // Done is expected even for the faulty packets, because tryAgain stays false here.
        EXPECT_EQ(checker.checker.ProcessRaw(c.packet), kDone);
        if (c.error.isEmpty()) {
            EXPECT_EQ(checker.errors, QStringList());
            EXPECT_EQ(checker.checker.Result(), Nuvo::UpdateChecker::ResultType::Available);
            EXPECT_EQ(checker.offers, (QList<QStringList> { { "1.1" } }));
        } else {
            EXPECT_EQ(checker.errors, QStringList { c.error });
            EXPECT_EQ(checker.checker.Result(), Nuvo::UpdateChecker::ResultType::Error);
            EXPECT_TRUE(checker.offers.isEmpty());
        }
        // Only data that could not be read goes to the debug log, with its reason.
        if (c.error.startsWith(QStringLiteral("The update data cannot be read.")))
            EXPECT_EQ(checker.debugLines, QStringList { "Update data: object is missing after a comma" });
        else
            EXPECT_EQ(checker.debugLines, QStringList());
    }

    // Data signed with its final line break does not verify without it.
    Checker checker;
    // The signature below was made with the other key, so that key has to be installed; with the
    // feed key the packet would fail whatever its data.
    checker.checker.ServerPublicRSAKey = QString::fromLatin1(fixture("other-key.pub.hex")).trimmed();
    EXPECT_EQ(checker.checker.ProcessRaw(otherKey.firstLine + "\n" + dataWithoutFinalBreak), kDone);
    EXPECT_EQ(checker.errors, QStringList { unsigned_ });
}

// The packet on its own: which fault the check finds first, and the data it gives once the
// signature holds, exactly as it followed the first line break.
TEST(UpdatePacket, TheCheckNamesTheFirstFaultAndGivesTheDataAsSeparated)
{
    using Fault = Nuvo::UpdatePacket::Fault;
    const QByteArray feed = fixture("packets/feed.packet");
    QByteArray firstLine;
    QByteArray data;
    Nuvo::UpdatePacket::SeparatePacket(feed, firstLine, data);
    // Works on a copy, since replace() changes the array it is called on and the cases below still
    // need the LF form.
    const QByteArray crlfData = QByteArray(data).replace("\n", "\r\n");
    struct Case {
        const char* name;
        QByteArray packet;
        QString key;
        Fault fault;
        QByteArray data;
    };
    // The order of the checks is empty, marker, signature: the cases with an empty key still
    // report Empty or Marker when the packet has that earlier fault. For each fault data() is
    // empty, so a caller gets no unverified bytes. For CR LF the signature holds although it was
    // made over LF, yet data() keeps the CR LF.
    const Case cases[] = {
        { "as signed", feed, feedKey(), Fault::None, data },
        { "served with CR LF: the data as served, not as verified", firstLine + "\r\n" + crlfData, feedKey(),
            Fault::None, crlfData },
        { "empty, whatever the key", {}, QString(), Fault::Empty, {} },
        { "no marker, checked before the key", "nuvo" + firstLine.mid(4) + "\n" + data, QString(),
            Fault::Marker, {} },
        { "no key", feed, QString(), Fault::Signature, {} },
        { "another key", feed, QString::fromLatin1(fixture("other-key.pub.hex")).trimmed(), Fault::Signature,
            {} },
        { "one byte of the data changed", firstLine + "\n" + QByteArray(data).replace("1.1", "1.2"), feedKey(),
            Fault::Signature, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Nuvo::UpdatePacket packet(c.packet, c.key);
        EXPECT_EQ(packet.fault(), c.fault);
        EXPECT_EQ(packet.data(), c.data);
    }
}

TEST(UpdatePacket, DataSignedWithoutItsFinalLineBreakVerifiesWithOne)
{
    const Packet feed = splitFixture("packets/feed-unterminated.packet");
    // If the fixture already ended in a line break, the one added below would be a second one and
    // the test would no longer show what its name says.
    ASSERT_FALSE(feed.data.endsWith("\n"));
    Checker checker;
    EXPECT_EQ(checker.checker.ProcessRaw(feed.firstLine + "\n" + feed.data + "\n"), kDone);
    EXPECT_EQ(checker.errors, QStringList());
    EXPECT_EQ(checker.offers.size(), 1);
}

TEST(UpdatePacket, AKeyOfEitherExponentAndNoKeyAtAll)
{
    // The two test keys differ in the length of their DER text; both verify their own packets.
    const Packet otherKey = splitFixture("packets/feed-other-key.packet");
    Checker checker;
    checker.checker.ServerPublicRSAKey = QString::fromLatin1(fixture("other-key.pub.hex")).trimmed();
    // Keys of equal length would leave a reader that assumes one fixed length unnoticed.
    EXPECT_NE(checker.checker.ServerPublicRSAKey.size(), feedKey().size());
    EXPECT_EQ(checker.checker.ProcessRaw(otherKey.firstLine + "\n" + otherKey.data), kDone);
    EXPECT_EQ(checker.errors, QStringList());

    const Packet feed = splitFixture("packets/feed.packet");
    // No key, a single byte, text that is not hexadecimal and a key cut to 100 digits (50 bytes)
    // must each end in the ordinary signature error, not in a crash or an error of their own.
    for (const QString& key :
        { QString(), QStringLiteral("30"), QStringLiteral("not hex"), feedKey().left(100) }) {
        SCOPED_TRACE(key.toStdString());
        Checker broken;
        broken.checker.ServerPublicRSAKey = key;
        EXPECT_EQ(broken.checker.ProcessRaw(feed.firstLine + "\n" + feed.data), kDone);
        EXPECT_EQ(
            broken.errors, QStringList { "The RSA signature of the update packet cannot be verified." });
    }
}

// An RSA PKCS#1 v1.5 signature over the SHA-1 digest of the bytes, made with the test feed key,
// as hexadecimal text.
QByteArray signedWithFeedKey(const QByteArray& data)
{
    // The memory BIO reads from this array without copying it, so the array has to outlive the
    // BIO.
    const QByteArray pem = fixture("feed-key.pem");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    // Each OpenSSL object is held with its own free function, so the early return below releases
    // whichever of them were created.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
        ADD_FAILURE() << "the test key cannot sign";
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    size_t length = 0;
    // With a null output this call only reports the room needed; the signature itself is written
    // by the second call.
    EVP_DigestSign(context.get(), nullptr, &length, bytes, size_t(data.size()));
    QByteArray signature(qsizetype(length), '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
        size_t(data.size()));
    // The second call sets length to the bytes really written, which may be fewer than the first
    // call announced. In hexadecimal each byte becomes two digits, so 256 bytes give 512
    // characters.
    signature.resize(qsizetype(length));
    return signature.toHex();
}

TEST(UpdatePacket, TheSignatureIsCheckedOverTheBytesAsReceived)
{
    // A feed written in ISO-8859-1: its bytes are not UTF-8, and it is signed over them.
    const QByteArray data = fixture("data/feed-latin1.json");
    // Guards the fixture: saved again as UTF-8, the accented letters would take two bytes each and
    // the cases below would no longer test foreign bytes.
    ASSERT_TRUE(data.contains("Caf\xe9 cr\xe8me"));
    const QByteArray crlf = QByteArray(data).replace("\n", "\r\n");
    // Both the old and the new byte decode to the same replacement character, so a check made over
    // decoded text would miss this change. Only a check over the received bytes can reject it.
    QByteArray altered = data;
    altered.replace("\xe9", "\xe8");

    enum class Outcome { Offered, VerifiedButNotJson, NotVerified };
    struct Case {
        const char* name;
        QByteArray packet;
        Outcome outcome;
    };
    // Line breaks must be tolerated in both directions, LF signed and CR LF served as well as the
    // reverse, and so must blanks around data that was signed trimmed.
    const Case cases[] = {
        { "the fixture packet, as signed", fixture("packets/feed-latin1.packet"), Outcome::Offered },
        { "signed with LF, served with CR LF", "NUVO " + signedWithFeedKey(data) + "\r\n" + crlf,
            Outcome::Offered },
        { "signed with CR LF, served with LF", "NUVO " + signedWithFeedKey(crlf) + "\n" + data,
            Outcome::Offered },
        { "signed trimmed, served with blanks around",
            "NUVO " + signedWithFeedKey(data.trimmed()) + "\n \t\n" + data + "\n", Outcome::Offered },
        // A no-break space is white space to the trimming as to the text's, but not to JSON.
        { "signed trimmed, served with a no-break space after",
            "NUVO " + signedWithFeedKey(data.trimmed()) + "\n" + data + "\xc2\xa0",
            Outcome::VerifiedButNotJson },
        { "a byte changed after signing", "NUVO " + signedWithFeedKey(data) + "\n" + altered,
            Outcome::NotVerified },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checker checker;
        EXPECT_EQ(checker.checker.ProcessRaw(c.packet), kDone);
        if (c.outcome != Outcome::Offered) {
            // An assertion rather than an expectation, because first() below must not be called on
            // an empty list.
            ASSERT_EQ(checker.errors.size(), 1);
            if (c.outcome == Outcome::NotVerified)
                EXPECT_EQ(checker.errors.first(),
                    QStringLiteral("The RSA signature of the update packet cannot be verified."));
            else
                EXPECT_TRUE(
                    checker.errors.first().startsWith(QStringLiteral("The update data cannot be read. - ")))
                    << checker.errors.first().toStdString();
            EXPECT_TRUE(checker.offers.isEmpty());
            continue;
        }
        EXPECT_EQ(checker.errors, QStringList());
        EXPECT_EQ(checker.checker.Result(), Nuvo::UpdateChecker::ResultType::Available);
        EXPECT_EQ(checker.offers, (QList<QStringList> { { "1.1" } }));
        // Once the signature holds, the data is read as UTF-8: the bytes that are not stand as
        // replacement characters.
        ASSERT_EQ(checker.offered.size(), 1);
        // Each of the two foreign bytes becomes exactly one U+FFFD, and the text around them is
        // unharmed.
        EXPECT_EQ(checker.offered.first()->ReleaseNotes(),
            QStringLiteral("<p>Caf\uFFFD cr\uFFFDme, written in ISO-8859-1.</p>"));
    }
}

TEST(UpdatePacket, SeparatePacketOfBytesSplitsAsTheText)
{
    // The last packets hold a vertical tab, U+0085 (bytes C2 85), U+2028 (bytes E2 80 A8) and a
    // form feed. The loop does not say whether these end a line, only that both overloads agree,
    // so a change to the breaks one of them knows has to be made in the other too.
    const char* packets[] = { "NUVO ab\n[1]\n", "NUVO ab\r\n[1]\r\n", "NUVO ab\r[1]", "NUVO ab\n\n[1]",
        "NUVO ab", "", "NUVO ab\v[1]", "NUVO \xc2\x85[1]\xe2\x80\xa8[2]", "NUVO ab\f[\"\xc3\xa9\"]\r\n" };
    for (const char* packet : packets) {
        SCOPED_TRACE(packet);
        QString firstLine;
        QString data;
        Nuvo::UpdateChecker::SeparatePacket(QString::fromUtf8(packet), firstLine, data);
        QByteArray firstLineBytes;
        QByteArray dataBytes;
        Nuvo::UpdateChecker::SeparatePacket(QByteArray(packet), firstLineBytes, dataBytes);
        EXPECT_EQ(QString::fromUtf8(firstLineBytes), firstLine);
        EXPECT_EQ(QString::fromUtf8(dataBytes), data);
    }
    // Bytes that are not UTF-8 stay as they came.
    QByteArray firstLine;
    QByteArray data;
    Nuvo::UpdateChecker::SeparatePacket(QByteArray("NUVO \xff\r\n\xe9\r\n"), firstLine, data);
    EXPECT_EQ(firstLine, QByteArray("NUVO \xff"));
    EXPECT_EQ(data, QByteArray("\xe9\r\n"));
}

TEST(UpdatePacket, TryAgainAndNoDialog)
{
    Checker again;
    again.tryAgain = true;
    // An empty packet is the shortest way to an error. The call does not fetch by itself: its
    // result tells the caller to do so.
    EXPECT_EQ(again.checker.ProcessRaw(QString()), kFetchAgain);
    EXPECT_EQ(again.errors.size(), 1);

    // Without bit 8 there is no question, and the check ends in error.
    Checker quiet;
    // Set to true on purpose: had the question been asked, the result would be FetchAgain, so Done
    // shows that it was not.
    quiet.tryAgain = true;
    // Clears bit 8 alone and leaves the other fifteen set, which gives 65527.
    quiet.checker.AllowedInteraction = 65535 & ~8u;
    EXPECT_EQ(quiet.checker.ProcessRaw(QString()), kDone);
    EXPECT_TRUE(quiet.errors.isEmpty());
    EXPECT_EQ(quiet.checker.Result(), Nuvo::UpdateChecker::ResultType::Error);

    // A read failure answered with "Try Again" fetches again.
    Checker data;
    data.tryAgain = true;
    EXPECT_EQ(data.checker.ProcessUpdateData("not json"), kFetchAgain);
}

// Gives one feed entry as JSON text, to be joined with commas inside brackets. An empty minimum
// requires nothing. The three values go into a single arg() call, so a percent sign in one of them
// is not taken for a place marker.
QString entry(const char* version, const char* minimum = "", const char* binaryKey = "LinuxBinary64bit")
{
    return QStringLiteral(R"J({"AppName": "Quorvel", "Version": "%1", "MinimumRequiredVersion": "%2",
        "%3": {"URL": "https://update.example/q.zip", "Hash": "00", "ExecutableName": "quorvel"}})J")
        .arg(QString::fromUtf8(version), QString::fromUtf8(minimum), QString::fromUtf8(binaryKey));
}

TEST(UpdatePacket, ChoiceOfUpdates)
{
    using Result = Nuvo::UpdateChecker::ResultType;
    struct Case {
        const char* name;
        QString data;
        std::function<void(Nuvo::UpdateChecker&)> setup;
        Result result;
        // Empty does not imply a result without updates: without bit 128 the result is Available
        // and still no window opens.
        QStringList offered; // empty: no window
        QString error = {};
    };
    // The returned function holds its own copy of the list, as the one passed in is gone by the
    // time a case runs.
    const auto skip = [](const QStringList& versions) {
        return [versions](Nuvo::UpdateChecker& checker) {
            for (const QString& version : versions)
                checker.IgnoreVersion(version);
        };
    };
    const auto none = [](Nuvo::UpdateChecker&) {};
    // The running version is 1.0.2d0, and only newer versions count. A minimum above it makes an
    // entry required even if skipped: 1.0.3 does, 1.0.2d0 itself does not. One required entry
    // makes the whole result RequiredAvailable, and the offer keeps feed order and duplicates, as
    // in 1.3, 1.1, 1.3. A single unreadable entry spoils the feed, so the good 1.1 beside the
    // string "1.2" is not offered.
    const Case cases[] = {
        { "an empty feed", "[]", none, Result::NoUpdate, {} },
        { "a newer version", "[" + entry("1.1") + "]", none, Result::Available, { "1.1" } },
        { "the running version itself", "[" + entry("1.0.2d0") + "]", none, Result::NoUpdate, {} },
        { "an older version", "[" + entry("1.0.1") + "]", none, Result::NoUpdate, {} },
        { "a later stage of the running version", "[" + entry("1.0.2a0") + "]", none, Result::Available,
            { "1.0.2a0" } },
        { "only a 32-bit binary, however new", "[" + entry("99.0", "", "LinuxBinary") + "]", none,
            Result::NoUpdate, {} },
        { "only another platform's binary", "[" + entry("99.0", "", "WindowsBinary64bit") + "]", none,
            Result::NoUpdate, {} },
        { "no binary at all", R"J([{"AppName": "Quorvel", "Version": "99.0"}])J", none, Result::NoUpdate,
            {} },
        { "only skipped versions", "[" + entry("1.1") + "," + entry("1.2") + "]", skip({ "1.1", "1.2" }),
            Result::IgnoredOnly, {} },
        { "a skipped version beside a new one", "[" + entry("1.1") + "," + entry("1.2") + "]",
            skip({ "1.1" }), Result::Available, { "1.2" } },
        { "skipped versions compare without letter case", "[" + entry("1.2B1") + "]", skip({ "1.2b1" }),
            Result::IgnoredOnly, {} },
        { "skipped but required", "[" + entry("1.1", "1.0.3") + "]", skip({ "1.1" }),
            Result::RequiredAvailable, { "1.1" } },
        { "required at exactly the running version is not required", "[" + entry("1.1", "1.0.2d0") + "]",
            skip({ "1.1" }), Result::IgnoredOnly, {} },
        { "one of two required, both offered in feed order",
            "[" + entry("1.3") + "," + entry("1.1", "1.1") + "," + entry("1.3") + "]", none,
            Result::RequiredAvailable, { "1.3", "1.1", "1.3" } },
        { "skipped versions offered again when not honoured", "[" + entry("1.1") + "]",
            [](Nuvo::UpdateChecker& checker) {
                checker.IgnoreVersion("1.1");
                // 1.1 is on the skip list by now; with this flag left alone, a feed holding only
                // skipped versions ends in IgnoredOnly.
                checker.HonorIgnored = false;
            },
            Result::Available, { "1.1" } },
        { "a beta with only final stages allowed", "[" + entry("1.1b1") + "," + entry("1.1") + "]",
            [](Nuvo::UpdateChecker& checker) { checker.AllowedStage = 3; }, Result::Available, { "1.1" } },
        { "every stage by default", "[" + entry("1.1d1") + "," + entry("1.1a1") + "," + entry("1.1b1") + "]",
            none, Result::Available, { "1.1d1", "1.1a1", "1.1b1" } },
        { "a test run counts every entry newer and every minimum required",
            "[" + entry("0.1") + "," + entry("0.2", "0.0.1") + "]",
            [](Nuvo::UpdateChecker& checker) { checker.setDryRunForTest(true); }, Result::RequiredAvailable,
            { "0.1", "0.2" } },
        { "no window without bit 128", "[" + entry("1.1") + "]",
            [](Nuvo::UpdateChecker& checker) { checker.AllowedInteraction = 127; }, Result::Available, {} },
        { "an entry that is a string", "[" + entry("1.1") + ", \"1.2\"]", none, Result::Error, {},
            "The update data cannot be read. - An update entry is not an object" },
        { "an entry that is a number", "[3]", none, Result::Error, {},
            "The update data cannot be read. - An update entry is not an object" },
        { "a malformed version", "[" + entry("V1.2") + "]", none, Result::Error, {},
            "The update data cannot be read. - Version is not properly formatted: V1.2" },
        { "a malformed minimum version", "[" + entry("1.1", "soon") + "]", none, Result::Error, {},
            "The update data cannot be read. - Version is not properly formatted: soon" },
        { "a binary that is not an object",
            R"J([{"AppName": "Quorvel", "Version": "1.1", "LinuxBinary64bit": "https://update.example/q.zip"}])J",
            none, Result::Error, {},
            "The update data cannot be read. - Type mismatch: LinuxBinary64bit is not an object" },
        { "an object instead of a list", entry("1.1"), none, Result::Error, {},
            "The update data cannot be read. - The update data is not a list of updates" },
        { "not JSON", "[", none, Result::Error, {}, "The update data cannot be read. - unterminated array" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checker checker;
        // Has to run before the data is processed, since the skipped versions and flags it sets
        // decide the choice.
        c.setup(checker.checker);
        EXPECT_EQ(checker.checker.ProcessUpdateData(c.data), kDone);
        EXPECT_EQ(checker.checker.Result(), c.result);
        if (c.offered.isEmpty())
            EXPECT_TRUE(checker.offers.isEmpty());
        else
            EXPECT_EQ(checker.offers, QList<QStringList> { c.offered });
        // Compares the whole list, so a second question in the same run would fail the case too.
        EXPECT_EQ(checker.errors, c.error.isEmpty() ? QStringList() : QStringList { c.error });
    }
}

TEST(UpdatePacket, AWindowThatFailsIsAReadFailure)
{
    Checker checker;
    checker.checker.chooseUpdate = [](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>&) {
        // The exception must not leave ProcessUpdateData: its text is reported behind the same
        // prefix as a parsing error, and the result turns to Error although the feed itself was
        // readable.
        throw RuntimeException("no window");
    };
    EXPECT_EQ(checker.checker.ProcessUpdateData("[" + entry("1.1") + "]"), kDone);
    EXPECT_EQ(checker.errors, QStringList { "The update data cannot be read. - no window" });
    EXPECT_EQ(checker.checker.Result(), Nuvo::UpdateChecker::ResultType::Error);
}

} // namespace
