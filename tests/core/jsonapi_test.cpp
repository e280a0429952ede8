/*
 * Checks how a JSON answer is turned into typed values, rows and pictures. Literal JSON goes
 * through answer() into a JSONApi, and tables of cases give the expected result for each member.
 * The plain getters are lenient: a missing member gives 0, empty text, false or a null picture.
 * Unreadable text throws, and so does ValJSON on a missing or non-object member. The picture tests
 * go from hexadecimal text to file bytes to a decoded image, and also check that a processor time
 * bound or a stop request ends the reading.
 */
#include "jsonapi.h"
#include "picturedecoder.h"
#include "processortime.h"
#include "runtimeexception.h"
#include "testpictures.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Uses the throwing constructor, so a mistyped literal fails the test at once instead of giving an
// empty answer whose defaults might pass.
JSONApi answer(const char* json)
{
    return JSONApi(QString::fromUtf8(json));
}

TEST(JSONApi, TypedGettersConvertAndDefault)
{
    // "big" is 2^53 + 1, which a double cannot hold, so reading it exactly proves that it was not
    // passed through one. "huge" does not fit in a qint64 and is expected to give 0, not a clamped
    // value.
    const JSONApi a = answer(R"({"error":0,"id":12,"text":"404","digits":"12 px","message":"Couldn't connect",
        "neg":"-5","big":9007199254740993,"huge":"99999999999999999999","frac":12.7,"yes":true,"no":false,
        "null":null,"obj":{"k":1},"list":[1,"a"],"zero":"0","one":1})");
    struct IntCase {
        const char* name;
        qint64 expected;
    };
    // Text gives its leading number, so "12 px" reads as 12, while text with no leading digits
    // gives 0. The fraction 12.7 is cut to 12, not rounded to 13.
    for (const IntCase& c : { IntCase { "error", 0 }, { "id", 12 }, { "text", 404 }, { "digits", 12 },
             { "message", 0 }, { "neg", -5 }, { "big", 9007199254740993LL }, { "huge", 0 }, { "frac", 12 },
             { "yes", 1 }, { "null", 0 }, { "missing", 0 } })
        EXPECT_EQ(a.ValInt(c.name), c.expected) << c.name;

    struct TextCase {
        const char* name;
        const char* expected;
    };
    for (const TextCase& c :
        { TextCase { "id", "12" }, { "text", "404" }, { "big", "9007199254740993" }, { "frac", "12.7" },
            { "missing", "" }, { "null", "" }, { "obj", R"({"k":1})" }, { "list", R"([1,"a"])" } })
        EXPECT_EQ(a.ValString(c.name).toStdString(), c.expected) << c.name;

    struct BoolCase {
        const char* name;
        bool expected;
    };
    for (const BoolCase& c : { BoolCase { "yes", true }, { "no", false }, { "missing", false },
             { "one", true }, { "zero", false }, { "null", false } })
        EXPECT_EQ(a.ValBool(c.name), c.expected) << c.name;
}

TEST(JSONApi, SuccessTest)
{
    struct Case {
        const char* json;
        bool success;
    };
    // An answer without "error" counts as a success. Text succeeds only as exactly "0": "00" and
    // "" fail, and so does a message, although ValInt reads a message as 0. Success therefore
    // cannot rest on ValInt alone.
    const Case cases[] = {
        { R"({})", true },
        { R"({"id":3})", true },
        { R"({"error":0})", true },
        { R"({"error":"0"})", true },
        { R"({"error":7})", false },
        { R"({"error":"404"})", false },
        { R"({"error":"Couldn't connect to server"})", false },
        { R"({"error":""})", false },
        { R"({"error":"00"})", false },
        { R"({"error":null})", false },
        { R"({"error":true})", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.json).Success(), c.success) << c.json;
}

TEST(JSONApi, NestedObjectsAreIndependentCopies)
{
    JSONApi list = answer(R"({"error":0,"count":1,"0":{"name":"Hall","id":4}})");
    JSONApi row = list.ValJSON("0");
    EXPECT_EQ(row.ValString("name"), QStringLiteral("Hall"));
    // Changes only the copy. The row is then fetched again from the list, which would show
    // "Changed" if the two shared their data.
    row.Value("name", QStringLiteral("Changed"));
    EXPECT_EQ(list.ValJSON("0").ValString("name"), QStringLiteral("Hall"));

    // Row "1" is missing, while "count" exists but is a number. Both throw, so a caller cannot
    // mistake either for an empty object.
    EXPECT_THROW(list.ValJSON("1"), JSONException);
    EXPECT_THROW(list.ValJSON("count"), JSONException);
}

TEST(JSONApi, NumberedListRows)
{
    struct Case {
        const char* json;
        QStringList names;
    };
    // Rows are members named "0", "1" and so on, up to "count". A missing or negative count gives
    // no rows, a count held as text works too, and members numbered at or past the count are left
    // out.
    const Case cases[] = {
        { R"({"error":0,"count":0})", {} },
        { R"({"error":0})", {} },
        { R"({"error":0,"count":2,"0":{"name":"a"},"1":{"name":"b"},"2":{"name":"ignored"}})", { "a", "b" } },
        // A short answer ends the list at the first missing or non-object row; earlier rows are kept.
        { R"({"error":0,"count":3,"0":{"name":"a"},"2":{"name":"c"}})", { "a" } },
        { R"({"error":0,"count":2,"0":{"name":"a"},"1":"b"})", { "a" } },
        { R"({"error":0,"count":2,"0":[],"1":{"name":"b"}})", {} },
        { R"({"error":0,"count":"2","0":{"name":"a"},"1":{"name":"b"}})", { "a", "b" } },
        { R"({"error":0,"count":-4})", {} },
    };
    for (const Case& c : cases) {
        QStringList names;
        // Rows() is called on a temporary answer, so the rows have to hold their own data and not
        // refer back to it.
        for (const JSONApi& row : answer(c.json).Rows())
            names.append(row.ValString("name"));
        EXPECT_EQ(names, c.names) << c.json;
    }
}

TEST(JSONApi, ParsingRejectsWhatIsNotAnObject)
{
    // Covers empty text, valid JSON that is not an object, an object cut short and a second object
    // after the first. The constructor must throw for each, while Parse must return false and fill
    // in a reason.
    for (const char* text : { "", "not json", "[1,2]", "\"text\"", "12", "{\"a\":", "{} {}" }) {
        EXPECT_THROW(JSONApi(QString::fromUtf8(text)), JSONException) << text;
        JSONApi parsed;
        QString error;
        EXPECT_FALSE(JSONApi::Parse(text, parsed, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// A handler of the program's run-time errors also hears of an answer that could not be read,
// with the reason as its message.
TEST(JSONApi, ReadingFailuresAreRunTimeErrorsWithTheirReason)
{
    const JSONApi list = answer(R"({"error":0,"count":1,"0":{"name":"Hall"}})");
    struct Case {
        std::function<void()> read;
        QString message;
    };
    // The messages are compared as beginnings, because the second case continues with the parser's
    // own reason. The lambdas hold the list by reference, so it has to outlive the loop below.
    const Case cases[] = {
        { [] { (void)JSONApi(QStringLiteral("[1,2]")); },
            QStringLiteral("Invalid JSON answer: not a JSON object") },
        { [] { (void)JSONApi(QStringLiteral("{\"a\":")); }, QStringLiteral("Invalid JSON answer: ") },
        { [&list] { (void)list.ValJSON(QStringLiteral("1")); },
            QStringLiteral("The member \"1\" is missing") },
        { [&list] { (void)list.ValJSON(QStringLiteral("count")); },
            QStringLiteral("The member \"count\" is not a JSON object") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Stays empty when nothing is thrown or when the exception is of another type. The second
        // handler swallows the latter so that the assertion below can report it.
        std::optional<QString> caught;
        try {
            c.read();
        } catch (const RuntimeException& error) {
            caught = error.Message();
            EXPECT_EQ(QString::fromUtf8(error.what()), error.Message());
        } catch (const std::exception&) {
        }
        ASSERT_TRUE(caught.has_value()) << "not caught as a RuntimeException";
        EXPECT_TRUE(caught->startsWith(c.message)) << caught->toStdString();
    }
}

TEST(JSONApi, PicturesFromHexadecimalText)
{
    // Unequal sides would reveal a swapped width and height. JPEG is lossy, so the test compares
    // the decoded size and not the red pixels.
    QImage source(7, 5, QImage::Format_RGB32);
    source.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(source.save(&buffer, "JPG", 80));

    JSONApi a;
    a.Value("picture", QString::fromLatin1(jpeg.toHex()));
    a.Value("upper", QString::fromLatin1(jpeg.toHex().toUpper()));
    const QImage decoded = a.ValImage("picture");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(7, 5));
    EXPECT_FALSE(a.ValImage("upper").isNull());

    // Four ways to hold no picture: an odd number of digits, characters that are not hexadecimal,
    // valid hexadecimal that is no image, and a number in place of text.
    a.Value("odd", QStringLiteral("abc"));
    a.Value("nothex", QStringLiteral("zz00"));
    a.Value("garbage", QStringLiteral("00112233"));
    a.Value("number", 12);
    for (const char* name : { "odd", "nothex", "garbage", "number", "missing" })
        EXPECT_TRUE(a.ValImage(name).isNull()) << name;

    // The file's bytes, and the picture read from them as ValImage reads it.
    EXPECT_EQ(a.ValImageFile("picture"), jpeg);
    EXPECT_EQ(a.ValImageFile("upper"), jpeg);
    EXPECT_EQ(JSONApi::ReadImageFile(a.ValImageFile("picture")), decoded);
    // ValImageFile checks only the hexadecimal form, so four bytes that are no picture still come
    // back whole. Only ReadImageFile finds that they cannot be decoded.
    EXPECT_EQ(a.ValImageFile("garbage"), QByteArray::fromHex("00112233"));
    EXPECT_TRUE(JSONApi::ReadImageFile(a.ValImageFile("garbage")).isNull());
    // A number reads as its text, "12": one byte, and no picture.
    EXPECT_EQ(a.ValImageFile("number"), QByteArray::fromHex("12"));
    EXPECT_TRUE(JSONApi::ReadImageFile(a.ValImageFile("number")).isNull());
    // QByteArray::fromHex skips invalid characters, so on its own it would turn "zz00" into one
    // zero byte. An empty result needs the text to be checked first.
    for (const char* name : { "odd", "nothex", "missing" })
        EXPECT_TRUE(a.ValImageFile(name).isEmpty()) << name;
    EXPECT_TRUE(JSONApi::ReadImageFile(QByteArray()).isNull());
}

// A stored picture is read within bounds, whatever the server holds: a progressive JPEG whose
// whole reading takes tens of seconds is cut at the processor bound and gives no picture; a GIF
// gives no more than its size, not the far larger screen its frame lies on; and the stop in force
// on the thread ends its reads.
TEST(JSONApi, StoredPicturesAreReadWithinBoundsAndCanBeStopped)
{
    {
        // The enclosing braces end this override's lifetime before the GIF and PNG reads below.
        ScopedOverride bound(PictureDecoder::processorBoundMs, 100);
        const QByteArray jpeg = progressiveJpeg(4000, 4000, 20000);
        const double before = threadProcessorMs();
        EXPECT_TRUE(JSONApi::ReadImageFile(jpeg).isNull());
        const double ms = threadProcessorMs() - before;
        // Allows thirty times the bound of 100 ms, since decoding may run on a little before the
        // bound is noticed, yet stays far below an uncut reading.
        EXPECT_LT(ms, 3000.0) << "milliseconds of processor time";
    }
    EXPECT_EQ(
        JSONApi::ReadImageFile(gifOnScreen(QSize(100, 100), QSize(2500, 2500))).size(), QSize(100, 100));

    const QByteArray png = encodedImage(detailed(40, 30), "PNG");
    PictureDecoder::Stop stop;
    PictureDecoder::StopInForce scope(stop);
    // The same bytes must decode before the stop is requested. Otherwise the null picture
    // afterwards could come from a bad PNG and not from the stop.
    EXPECT_FALSE(JSONApi::ReadImageFile(png).isNull());
    stop.request();
    EXPECT_TRUE(JSONApi::ReadImageFile(png).isNull());
}

} // namespace
