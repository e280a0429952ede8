/*
 * Checks the update records and their binary entries: filling them from JSON, validating, reading
 * and writing fields by name, writing JSON back, and cloning. Tests mostly build a record from a
 * literal through the json helper and compare its fields, exceptions or output. Validation has an
 * order of calls, since IsValid works out the reason that InvalidReason then returns. Platform
 * lookups expect a 64-bit Linux build. The last test publishes pictures on a local HTTP server and
 * needs this thread's event loop to run for a download to advance.
 */
#include "binaryinformation.h"
#include "budgetholder.h"
#include "nuvoexception.h"
#include "nuvosupport.h"
#include "picturefileread.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "updateinformation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

namespace {

// A parse error is recorded as a non-fatal failure with the offending text, and the test carries
// on with an empty object. Valid JSON that is not an object, such as an array, also comes back
// empty but records nothing.
QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Where a record breaks several rules, the expected reason fixes which check speaks first:
// version, then app name, then binaries, with Windows ahead of Linux. A blank name with version
// 1.2b therefore reports the version.
TEST(UpdateInformation, ValidationMessagesInOrder)
{
    const QString versionForm = QStringLiteral("Version must be in one of these forms: 1, 1.2, 1.2.3, 1.2d4, "
                                               "1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
    struct Case {
        const char* entry;
        QString reason; // empty: valid
    };
    // Raw strings leave escapes to the JSON parser, so the \n in one version becomes a real line
    // feed. That case matters because a regular expression ending in a plain $ can match just
    // before a final newline. Other rejected forms are four number parts, a stage letter without
    // its number, and a stage combined with a bracketed build.
    const Case cases[] = {
        { R"J({"AppName": "Q", "Version": "1.2.3"})J", {} },
        { R"J({"AppName": "Q", "Version": "1"})J", {} },
        { R"J({"AppName": "Q", "Version": "1.2B4"})J", {} },
        { R"J({"AppName": "Q", "Version": "1.3.4 (232)"})J", {} },
        { R"J({"AppName": "Q", "Version": "1.2.3.4"})J", versionForm },
        { R"J({"AppName": "Q", "Version": "1.2b"})J", versionForm },
        { R"J({"AppName": "Q", "Version": "1.2.3b4 (5)"})J", versionForm },
        { R"J({"AppName": "Q", "Version": " 1.2"})J", versionForm },
        { R"J({"AppName": "Q", "Version": "1.2\n"})J", versionForm },
        { R"J({"AppName": "Q", "Version": ""})J", versionForm },
        { R"J({"AppName": "  ", "Version": "1.2"})J", "Missing app name" },
        { R"J({"AppName": "  ", "Version": "1.2b"})J", versionForm },
        { R"J({"AppName": "Q", "Version": "1.2", "MacBinary": {"URL": "u", "Hash": "h"},
             "WindowsBinary": {"URL": "u", "Hash": "h"}})J",
            "Windows Binary information is not valid: Missing Executable Name" },
        { R"J({"AppName": "Q", "Version": "1.2", "LinuxBinary64bit": {"URL": "u", "ExecutableName": "q"},
             "WindowsBinary": {"Hash": "h", "ExecutableName": "q"}})J",
            "Windows Binary information is not valid: Missing URL" },
        { R"J({"AppName": "Q", "Version": "1.2", "LinuxBinary64bit": {"URL": "u", "ExecutableName": "q"}})J",
            "Linux Binary information is not valid: Missing Hash" },
        { R"J({"AppName": "Q", "Version": "1.2", "LinuxBinary": {"URL": "u", "Hash": " ", "ExecutableName": "q"}})J",
            "Linux Binary information is not valid: Missing Hash" },
        // Neither the minimum version nor the picture address are checked.
        { R"J({"AppName": "Q", "Version": "1.2", "MinimumRequiredVersion": "soon", "ImageURL": ""})J", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Nuvo::UpdateInformation record(json(c.entry));
        // Read before IsValid on purpose: even a record with a bad version has an empty reason
        // until it is validated.
        EXPECT_EQ(record.InvalidReason(), QString()); // nothing checked before IsValid
        EXPECT_EQ(record.IsValid(), c.reason.isEmpty());
        EXPECT_EQ(record.InvalidReason(), c.reason);
    }
}

TEST(UpdateInformation, StageCodeAndBinariesOfThisPlatform)
{
    struct Case {
        const char* version;
        qint64 stage;
    };
    // The letters d, a and b give 0, 1 and 2 in either case, and a version without a stage gives
    // 3. The text "beta" is no valid version yet still yields 2, so the stage is read without
    // validating first.
    const Case stages[]
        = { { "1.2a3", 1 }, { "1.2", 3 }, { "1.2 (7)", 3 }, { "1.2D1", 0 }, { "1.2b1", 2 }, { "beta", 2 } };
    for (const Case& c : stages) {
        SCOPED_TRACE(c.version);
        Nuvo::UpdateInformation record;
        record.Version = c.version;
        EXPECT_EQ(record.StageCode(), c.stage);
    }

    // With both Linux entries present, the 64-bit one wins in PlatformBinaryAny, and the Windows
    // entry is passed over.
    Nuvo::UpdateInformation both(json(R"J({"Version": "1.2",
        "LinuxBinary": {"URL": "32"}, "LinuxBinary64bit": {"URL": "64"}, "WindowsBinary64bit": {"URL": "win"}})J"));
    EXPECT_EQ(both.PlatformBinarySameBitness()->URL, "64");
    EXPECT_EQ(both.PlatformBinaryAny()->URL, "64");
    EXPECT_EQ(both.PlatformBinary32bit()->URL, "32");
    // PlatformBinaryAny falls back to the 32-bit entry, while the same-bitness lookup gives null
    // instead of a near match.
    Nuvo::UpdateInformation only32(json(R"J({"Version": "1.2", "LinuxBinary": {"URL": "32"}})J"));
    EXPECT_EQ(only32.PlatformBinarySameBitness(), nullptr);
    EXPECT_EQ(only32.PlatformBinaryAny()->URL, "32");
    // A record without binaries is still valid, so callers must test these lookups for null before
    // using the result.
    Nuvo::UpdateInformation none(json(R"J({"AppName": "Q", "Version": "1.2.3"})J"));
    EXPECT_TRUE(none.IsValid());
    EXPECT_EQ(none.PlatformBinarySameBitness(), nullptr);
    EXPECT_EQ(none.PlatformBinaryAny(), nullptr);

    // A binary must be a JSON object. Text or an explicit null makes the constructor throw, unlike
    // an absent key, which is accepted.
    EXPECT_THROW(
        Nuvo::UpdateInformation(json(R"J({"Version": "1.2", "LinuxBinary64bit": "https://x/q.zip"})J")),
        RuntimeException);
    EXPECT_THROW(
        Nuvo::UpdateInformation(json(R"J({"Version": "1.2", "MacBinary": null})J")), RuntimeException);

    // The two readers of a version differ on malformed text: the numeric conversion throws, while
    // StageCode finds no stage in "V2" and answers 3.
    Nuvo::UpdateInformation malformed;
    malformed.Version = "V2";
    EXPECT_THROW(malformed.VersionAsDouble(), Nuvo::NuvoException);
    EXPECT_EQ(malformed.StageCode(), 3);
}

TEST(UpdateInformation, FillingFromTheFeedTakesOnlyPublicFields)
{
    // Mixes convertible values, a wrong type and names the feed may not set. The number 12 becomes
    // the text "12", and the object given for ImageURL leaves that field empty. Computed names and
    // those starting with m are ignored without an exception, so StageCode stays 3, derived from
    // "1.2", despite the 0 supplied.
    Nuvo::UpdateInformation record(json(R"J({"AppName": 12, "Version": "1.2", "RequiresPayment": true,
        "UseTransparency": false, "ImageScale": 2, "ImageURL": {"nested": 1}, "Binaries": 1, "StageCode": 0,
        "mReleaseNotes": "<script>", "mReleaseNotesFromURL": "injected", "ReleaseNotesFromURL": "x",
        "mInvalidReason": "fake",
        "WindowsBinary64bit": {"URL": "u", "Hash": "h", "IsExecutableNameRequired": false}})J"));
    EXPECT_EQ(record.AppName, "12");
    EXPECT_EQ(record.Version, "1.2");
    EXPECT_TRUE(record.RequiresPayment);
    EXPECT_FALSE(record.UseTransparency);
    EXPECT_EQ(record.ImageScale, 2);
    EXPECT_EQ(record.ImageURL, QString());
    EXPECT_EQ(record.StageCode(), 3);
    EXPECT_EQ(record.ReleaseNotes(), QString());
    EXPECT_EQ(record.DisplayReleaseNotes(), QString());
    EXPECT_EQ(record.InvalidReason(), QString());
    // The flag is the program's, not the feed's.
    EXPECT_TRUE(record.Binaries().value("WindowsBinary64bit")->isExecutableNameRequired());

    // 1e300 is beyond the range of any built-in integer type, so filling must fail instead of
    // storing a cut-down number.
    EXPECT_THROW(Nuvo::UpdateInformation(json(R"J({"ImageScale": 1e300})J")), RuntimeException);
}

TEST(UpdateInformation, AccessByName)
{
    Nuvo::UpdateInformation record;
    // Text is converted to the field's type, here yes and no to booleans whatever their case.
    record.SetByName("RequiresPayment", QStringLiteral("YES"));
    EXPECT_TRUE(record.RequiresPayment);
    record.SetByName("UseTransparency", QStringLiteral("no"));
    EXPECT_FALSE(record.UseTransparency);
    record.SetByName("Version", QStringLiteral("2.0b1"));
    EXPECT_EQ(record.GetByName("Version"), "2.0b1");
    // StageCode follows the Version set two lines earlier: 2.0b1 is a beta, hence 2.
    EXPECT_EQ(record.GetByName("StageCode").toLongLong(), 2);
    record.SetByName("ImageScale", 3);
    EXPECT_EQ(record.ImageScale, 3);
    EXPECT_THROW(record.SetByName("Nothing", 1), Nuvo::KeyNotFoundException);
    EXPECT_THROW(record.GetByName("Nothing"), Nuvo::KeyNotFoundException);
    // A computed property can be read by name but not set, and the failure has a different type
    // from that of an unknown name.
    EXPECT_THROW(record.SetByName("StageCode", 1), RuntimeException);

    // The record has no binaries yet, so FetchBinary creates the entry and picks the
    // executable-name rule from its name: not required for Mac, required for Linux. The entry
    // stays in the record, as the pointer comparison below shows.
    EXPECT_EQ(record.FetchBinary("MacBinary")->isExecutableNameRequired(), false);
    EXPECT_EQ(record.FetchBinary("LinuxBinary64bit")->isExecutableNameRequired(), true);
    EXPECT_EQ(record.FetchBinary("LinuxBinary64bit"), record.PlatformBinarySameBitness());
    record.RemoveBinary("LinuxBinary64bit");
    // Removing a name that is already gone must do nothing, not throw.
    record.RemoveBinary("LinuxBinary64bit");
    EXPECT_EQ(record.PlatformBinarySameBitness(), nullptr);
    EXPECT_EQ(Nuvo::UpdateInformation::BinaryNames(),
        (QStringList {
            "MacBinary", "WindowsBinary", "LinuxBinary", "WindowsBinary64bit", "LinuxBinary64bit" }));
}

TEST(UpdateInformation, ConvertToJSON)
{
    Nuvo::UpdateInformation record(json(R"J({"AppName": "Q", "Version": "1.2", "ReleaseNotes": "<p>n</p>",
        "LinuxBinary64bit": {"URL": "u", "Hash": "h"}, "MacBinary": {"URL": "m", "Hash": "h", "ExecutableName": "Q"}})J"));
    // Both calls serialise the same unchanged record. The token differs from call to call, so it
    // is checked by itself and then removed before the rest is compared.
    QJsonObject first = record.ConvertToJSON();
    QJsonObject second = record.ToJSON();
    const QString token = first.value("Security Token").toString();
    EXPECT_EQ(token.size(), 12);
    EXPECT_TRUE(token.endsWith('='));
    EXPECT_NE(token, second.value("Security Token").toString());
    first.remove("Security Token");
    second.remove("Security Token");
    EXPECT_EQ(first, second);
    // Comparing whole objects also catches surplus keys. Unset fields appear with their defaults,
    // such as scale 1 and transparency true, whereas absent binaries are left out, as is the empty
    // executable name of the Linux entry.
    EXPECT_EQ(first, json(R"J({"AppName": "Q", "ImageScale": 1, "ImageURL": "", "MinimumRequiredVersion": "",
            "ReleaseNotes": "<p>n</p>", "RequiresPayment": false, "UseTransparency": true, "Version": "1.2",
            "LinuxBinary64bit": {"Hash": "h", "URL": "u"}, "MacBinary": {"Hash": "h", "URL": "m", "ExecutableName": "Q"}})J"));
}

TEST(BinaryInformation, ValidationFileNameAndJSON)
{
    struct Case {
        bool required;
        const char* data;
        QString reason;
    };
    // Checks run hash, URL, executable name, so an empty object reports the hash although all
    // three are missing. Blank text counts as missing, and an object given as the URL leaves it
    // empty.
    const Case cases[] = {
        { true, R"J({"URL": "u", "Hash": "h", "ExecutableName": "q"})J", {} },
        { true, R"J({"URL": "u", "Hash": "   ", "ExecutableName": "q"})J", "Missing Hash" },
        { true, R"J({})J", "Missing Hash" },
        { true, R"J({"Hash": "h", "URL": {"a": 1}})J", "Missing URL" },
        { true, R"J({"URL": "u", "Hash": "h", "ExecutableName": "  "})J", "Missing Executable Name" },
        { false, R"J({"URL": "u", "Hash": "h"})J", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Nuvo::BinaryInformation binary(c.required, json(c.data));
        EXPECT_EQ(binary.IsValid(), c.reason.isEmpty());
        EXPECT_EQ(binary.InvalidReason(), c.reason);
    }
    // A failed check must not stick: once the fields are filled, the next IsValid succeeds and
    // clears the earlier reason.
    Nuvo::BinaryInformation refilled(true);
    EXPECT_FALSE(refilled.IsValid());
    refilled.URL = "u";
    refilled.Hash = "h";
    refilled.ExecutableName = "q";
    EXPECT_TRUE(refilled.IsValid());
    EXPECT_EQ(refilled.InvalidReason(), QString());

    struct Name {
        const char* url;
        const char* fileName;
    };
    // The name is what follows the last slash, percent-decoded as UTF-8, so %C3%A9 becomes one
    // letter. Query and fragment are kept, an address ending in a slash gives an empty name, and
    // one without slashes is returned whole.
    const Name names[] = {
        { "", "" },
        { "https://host/path/Quorvel%201.1.zip", "Quorvel 1.1.zip" },
        { "https://host/path/", "" },
        { "Quorvel.zip", "Quorvel.zip" },
        { "https://host/get?file=q.zip#top", "get?file=q.zip#top" },
        { "https://host/%C3%A9t%C3%A9.zip", "\u00e9t\u00e9.zip" },
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.url);
        Nuvo::BinaryInformation binary(true);
        binary.URL = n.url;
        EXPECT_EQ(binary.FileName(), QString::fromUtf8(n.fileName));
    }

    Nuvo::BinaryInformation empty(true);
    // ToJSON omits an empty executable name where ConvertToJSON writes it. The test is for
    // emptiness, not blankness, so a single space is written out below.
    EXPECT_EQ(empty.ToJSON(), json(R"J({"Hash": "", "URL": ""})J"));
    EXPECT_EQ(empty.ConvertToJSON(), json(R"J({"ExecutableName": "", "Hash": "", "URL": ""})J"));
    empty.ExecutableName = " ";
    EXPECT_EQ(empty.ToJSON(), json(R"J({"Hash": "", "URL": "", "ExecutableName": " "})J"));
}

TEST(Information, ClonesAreDeepAndOfLikeTypes)
{
    Nuvo::UpdateInformation entry(json(R"J({"AppName": "Q", "Version": "1.2", "ReleaseNotes": "<p>n</p>",
        "LinuxBinary64bit": {"URL": "u", "Hash": "h", "ExecutableName": "q"}, "MacBinary": {"URL": "m", "Hash": "h"}})J"));
    // The cast to the base class selects the cloning constructor; passing the record itself could
    // pick an ordinary copy constructor.
    Nuvo::UpdateInformation copy(static_cast<const Nuvo::Information&>(entry));
    EXPECT_EQ(copy.AppName, "Q");
    EXPECT_EQ(copy.ReleaseNotes(), "<p>n</p>");
    ASSERT_NE(copy.PlatformBinarySameBitness(), nullptr);
    EXPECT_NE(copy.PlatformBinarySameBitness(), entry.PlatformBinarySameBitness());
    EXPECT_FALSE(copy.Binaries().value("MacBinary")->isExecutableNameRequired());
    // Changing a binary and adding another in the copy must both leave the original alone, which a
    // shared map or shared entries would not.
    copy.PlatformBinarySameBitness()->URL = "changed";
    copy.FetchBinary("LinuxBinary");
    EXPECT_EQ(entry.PlatformBinarySameBitness()->URL, "u");
    EXPECT_EQ(entry.PlatformBinary32bit(), nullptr);

    Nuvo::BinaryInformation binary(true);
    // Caught by hand because the message and stack are compared too; reaching the line after the
    // constructor means nothing was thrown.
    try {
        Nuvo::UpdateInformation wrong(static_cast<const Nuvo::Information&>(binary));
        ADD_FAILURE() << "cloned from a binary";
    } catch (const Nuvo::NuvoException& error) {
        EXPECT_EQ(error.Message(), "Must clone from like types");
        EXPECT_EQ(error.Stack(), QStringList { "Nuvo.Information.Constructor" });
    }
    EXPECT_THROW(Nuvo::BinaryInformation(static_cast<const Nuvo::Information&>(entry)), Nuvo::NuvoException);

    // A record that is downloading its picture cannot be cloned.
    Nuvo::UpdateInformation fetching;
    fetching.ImageURL = "http://127.0.0.1:9/picture.png";
    // Asking for the picture starts the download, which puts a client in ImageSocket. No events
    // are handled before the clone, so the download is still pending whatever the address would
    // answer.
    fetching.Image();
    try {
        Nuvo::UpdateInformation wrong(static_cast<const Nuvo::Information&>(fetching));
        ADD_FAILURE() << "cloned a download client";
    } catch (const Nuvo::NuvoException& error) {
        EXPECT_EQ(error.Message(), "Can't clone property (ImageSocket)");
        EXPECT_EQ(error.Stack(), QStringList { "Nuvo.Information.CloneValue" });
    }
}

TEST(Information, ClonesCopyPicturesAndKeepNils)
{
    Nuvo::UpdateInformation empty;
    Nuvo::UpdateInformation emptyCopy(static_cast<const Nuvo::Information&>(empty));
    EXPECT_TRUE(emptyCopy.Image().isNull());
    // A map that was never created must stay null in the clone, not turn into an empty one.
    EXPECT_EQ(emptyCopy.GetByName("mBinaries").value<Nuvo::BinaryMapPtr>(), nullptr);
    EXPECT_EQ(emptyCopy.ImageScale, 1);
    EXPECT_TRUE(emptyCopy.UseTransparency);

    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    picture.setPixel(1, 1, qRgb(1, 2, 3));
    Nuvo::UpdateInformation withPicture;
    // SetByName reaches the stored picture directly, so no download is needed. Filling from JSON
    // ignores such names.
    withPicture.SetByName("mImage", picture);
    Nuvo::UpdateInformation copy(static_cast<const Nuvo::Information&>(withPicture));
    const QImage copied = copy.Image();
    EXPECT_EQ(copied, picture);
    // QImage shares its pixels between plain copies until one is written, so equal content alone
    // would not prove a deep copy. Different buffer addresses do.
    EXPECT_NE(copied.constBits(), withPicture.Image().constBits());
}

TEST(Information, ValidationRunsOnEveryRead)
{
    Nuvo::BinaryInformation binary(true);
    // The hash is already missing here, but no reason exists until IsValid runs. Filling the hash
    // then moves the next result on to the URL.
    EXPECT_EQ(binary.InvalidReason(), QString());
    EXPECT_FALSE(binary.IsValid());
    EXPECT_EQ(binary.InvalidReason(), "Missing Hash");
    binary.Hash = "h";
    EXPECT_FALSE(binary.IsValid());
    EXPECT_EQ(binary.InvalidReason(), "Missing URL");
}

} // namespace

namespace {

// Serves the pictures an update points to.
class PictureServer {
public:
    PictureServer()
    {
        // The captured word is the key into files_. The handler runs outside the test's thread, so
        // it holds the lock while it looks up the file and copies it into the response. All files
        // are labelled image/png, even the GIF and JPEG ones, so the label says nothing about the
        // content.
        server_.routes().Get(R"(/(\w+)\.picture)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock_);
            const auto found = files_.find(request.matches[1].str());
            if (found == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second.constData(), size_t(found->second.size()), "image/png");
        });
        server_.start();
    }
    // Stores the file before handing out its address, so a request to that address finds it.
    // Publishing a name again replaces its file.
    QString publish(const std::string& name, const QByteArray& file)
    {
        std::lock_guard guard(lock_);
        files_[name] = file;
        return QString::fromStdString(server_.url("/" + name + ".picture"));
    }

private:
    TestHttpServer server_;
    // Guards files_, which the test fills while the server's handler reads it.
    std::mutex lock_;
    std::map<std::string, QByteArray> files_;
};

} // namespace

// The feed is signed, the picture it points to is not: whatever the address answers is read
// beside the window, as every picture is, within the reading budget. While the budget has no room
// the window's thread goes on handling events and nothing arrives; a file that gives no picture
// leaves the record without one and tells nothing, as a failed download does.
TEST(UpdatePicture, ReadBesideTheWindowAndOnlyAPictureArrives)
{
    // 8 << 20 is 8,388,608 bytes. At four bytes a pixel the 640 x 400 picture takes 1,024,000 and
    // fits, while a 12000 x 12000 screen would take 576,000,000.
    const ScopedOverride reading(MemoryBudgets::readingBytes, 8 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    PictureServer server;
    struct Case {
        const char* what;
        QByteArray file;
        QSize size; // empty: no picture
    };
    const Case cases[] = {
        { "an honest picture", encodedImage(detailed(640, 400, 5), "PNG"), { 640, 400 } },
        { "a PNG whose pixels are damaged", damagedPng(), {} },
        { "a GIF on a screen of 12000 x 12000", gifOnScreen({ 1, 1 }, { 12000, 12000 }), {} },
        { "a progressive JPEG claiming 16000 x 16000", claimingProgressiveJpeg(16000, 16000, 1), {} },
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case an address of its own, from p1 to p4.
        Nuvo::UpdateInformation record(QJsonObject { { "Version", "1.2" },
            { "ImageURL", server.publish("p" + std::to_string(++number), c.file) } });
        int received = 0;
        // Counting arrivals, not just noting one, also catches a picture delivered twice.
        record.ImageReceived = [&](Nuvo::UpdateInformation&) { ++received; };
        {
            // Takes up the budget for this block. Leaving the block frees the room, and the
            // waiting read can then proceed.
            BudgetHolder holder;
            // Starts the download and returns a null picture at once; the result comes later
            // through ImageReceived.
            EXPECT_TRUE(record.Image().isNull());
            // The answer arrives and its read waits for room, beside this thread.
            ASSERT_TRUE(QTest::qWaitFor([] { return PictureFileRead::underWay() > 0; }, 60000));
            // Handles events a little longer, so that a picture delivered despite the full budget
            // has time to show up in the count.
            QTest::qWait(20);
            EXPECT_EQ(received, 0) << "read on the window's thread, past the budget";
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return PictureFileRead::underWay() == 0; }, 60000));
        // The wait can end as soon as the count of reads drops to zero, with the result still
        // queued for this thread. Handling the events delivers it before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(received, c.size.isEmpty() ? 0 : 1);
        EXPECT_EQ(record.ImageSize(), c.size.isEmpty() ? QSize() : c.size);
    }
}
