/*
 * Checks how version texts become numbers that can be compared, which texts are refused, and how
 * texts are written from version parts. Tables pair inputs with exact results, and the last test
 * passes written texts back to the reader, so that the two directions stay in step. The tests
 * share no state.
 */
#include "nuvoexception.h"
#include "nuvoversion.h"

#include <gtest/gtest.h>

namespace {

TEST(NuvoVersion, ComparableNumbers)
{
    // The number is major * 1000000 + minor * 1000 + bug, plus 0, 0.1, 0.2 or 0.4 for d, a, b or a
    // release, plus the last number / 10000. So 1.2.4b4 gives 1000000 + 2000 + 4 + 0.2 + 0.0004 =
    // 1002004.2004. An empty text gives 0, without the 0.4 of a release.
    struct Case {
        const char* version;
        double expected;
    };
    const Case cases[] = {
        { "", 0 },
        { "1", 1000000.4 },
        { "1.2", 1002000.4 },
        { "1.2.3", 1002003.4 },
        { "1.2d4", 1002000.0004 },
        { "1.2a4", 1002000.1004 },
        { "1.2b4", 1002000.2004 },
        { "1.2.4b4", 1002004.2004 },
        { "1.3.4 (232)", 1003004.4232 },
        { "1.0.2d0", 1000002 },
        { "1.2a0", 1002000.1 },
        // A build number of 0 is no build number at all.
        { "1.2 (0)", 1002000.4 },
        // A fourth number is dropped; empty numbers count 0.
        { "1.2.3.4", 1002003.4 },
        { "1..3", 1000003.4 },
        { ".", 0.4 },
        { "0", 0.4 },
        // Numbers of 1000 and more reach into the next band.
        { "1.1000", 2000000.4 },
        { "1.2d1000", 1002000.1 },
        { "1.2d4000", 1002000.4 },
        // Stage letters in either case.
        { "1.2B3", 1002000.2003 },
        // The first line of an accepted form counts.
        { "release\n1.2b3\n1.4", 1002000.2003 },
        { "1.5\r\nnotes", 1005000.4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Fractions such as 0.4 have no exact binary form, so a few units in the last place are
        // allowed.
        EXPECT_DOUBLE_EQ(Nuvo::VersionToDouble(QString::fromUtf8(c.version)), c.expected);
    }
}

TEST(NuvoVersion, StagesOrderWithinOneNumberPart)
{
    // d999 is the last d number below a0: 0.0999 against 0.1.
    const char* ordered[]
        = { "1.0.2d0", "1.0.2d999", "1.0.2a0", "1.0.2b5", "1.0.2", "1.0.2 (7)", "1.0.3d0", "1.1", "2" };
    // Comparing neighbours is enough, as "less than" carries over along the list.
    for (size_t i = 1; i < std::size(ordered); ++i) {
        SCOPED_TRACE(ordered[i]);
        EXPECT_LT(Nuvo::VersionToDouble(ordered[i - 1]), Nuvo::VersionToDouble(ordered[i]));
    }
}

TEST(NuvoVersion, MalformedTextsRaiseWithTheTextAsPassed)
{
    // Among these are a letter other than d, a or b, a letter without a number, and a stage
    // combined with a build number.
    const char* malformed[] = { "V1.2", " 1.2", "1.2 ", "1.2(3)", "1.2  (3)", "1.2c3", "1.2b", "1.2.3b4 (5)",
        "abc", "1,2", "x\ny" };
    for (const char* version : malformed) {
        SCOPED_TRACE(version);
        try {
            Nuvo::VersionToDouble(QString::fromUtf8(version));
            // Reached only if the call returned; the loop still goes on to the other texts.
            ADD_FAILURE() << "no exception";
        } catch (const Nuvo::NuvoException& error) {
            EXPECT_EQ(error.Message(),
                QStringLiteral("Version is not properly formatted: ") + QString::fromUtf8(version));
            EXPECT_EQ(error.Stack(), QStringList { "Nuvo.VersionToDouble" });
        }
    }
}

TEST(NuvoVersion, TextsOfVersionNumbers)
{
    struct Case {
        // Stages 0 to 3 stand for d, a, b and release. A bug number of 0 is left out, and so is a
        // nonRelease of 0 for a release, but after a letter it is written: 1.2a0.
        qint64 major, minor, bug, stage, nonRelease;
        const char* expected;
    };
    const Case cases[] = {
        { 1, 2, 0, 3, 0, "1.2" },
        { 1, 2, 0, 3, 5, "1.2 (5)" },
        { 1, 2, 3, 2, 4, "1.2.3b4" },
        { 1, 2, 0, 1, 0, "1.2a0" },
        { 1, 0, 2, 0, 0, "1.0.2d0" },
        { -1, 2, 0, 3, 0, "-1.2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Nuvo::VersionStringFor(c.major, c.minor, c.bug, c.stage, c.nonRelease), c.expected);
    }
    // Tied to the program's current version, so both lines change with it.
    EXPECT_EQ(Nuvo::AppVersionString(), "1.0.2d0");
    EXPECT_DOUBLE_EQ(Nuvo::VersionToDouble(Nuvo::AppVersionString()), 1000002);
}

TEST(NuvoVersion, EveryWrittenTextIsRead)
{
    // Four stages, two bug numbers and three nonRelease values make 24 texts; one that the reader
    // refuses throws and fails the test.
    for (qint64 stage = 0; stage <= 3; ++stage) {
        for (const qint64 bug : { 0, 3 }) {
            for (const qint64 nonRelease : { 0, 7, 1234 }) {
                const QString text = Nuvo::VersionStringFor(4, 5, bug, stage, nonRelease);
                SCOPED_TRACE(text.toStdString());
                // 4.5d0 gives exactly 4 * 1000000 + 5 * 1000 = 4005000, hence "at least"; the
                // other parts only add to it.
                EXPECT_GE(Nuvo::VersionToDouble(text), 4005000);
            }
        }
    }
}

} // namespace
