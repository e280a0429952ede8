#include "updatechecker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("Nuvo_Preferences");

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QJsonObject readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(UpdateCheckerPreferences, SkippedVersionsAreReadFromTheFile)
{
    struct Case {
        const char* name;
        QByteArray content; // empty: no file
        QStringList expected;
    };
    const Case cases[] = {
        { "no file", {}, {} },
        { "an empty list", R"({"IgnoreVersionsPref": []})", {} },
        { "versions in order, numbers as text", R"({"IgnoreVersionsPref": ["1.2.0", 3, "1.1.0"]})",
            { "1.2.0", "3", "1.1.0" } },
        { "other members are ignored", R"({"Other": 1, "IgnoreVersionsPref": ["2.0"]})", { "2.0" } },
        { "not JSON", "not json at all", {} },
        { "the list is not an array", R"({"IgnoreVersionsPref": "1.0"})", {} },
        { "other kinds as their text", R"({"IgnoreVersionsPref": [true, null, 1.5, "2.0 [3]"]})",
            { "True", "", "1.5", "2.0 [3]" } },
        { "no list at all", R"({"Other": ["1.0"]})", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        if (!c.content.isEmpty())
            writeFile(folder.filePath(kName), c.content);
        const Nuvo::UpdateChecker checker(folder.path(), kName);
        EXPECT_EQ(checker.ignoredVersions(), c.expected);
    }
}

TEST(UpdateCheckerPreferences, TheListIsWrittenBackWhenTheCheckerEnds)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(kName), R"({"Other": 1, "IgnoreVersionsPref": ["1.0"]})");
    {
        Nuvo::UpdateChecker checker(folder.path(), kName);
        checker.IgnoreVersion("1.1");
        checker.IgnoreVersion("1.1");
        checker.IgnoreVersion("1.0");
        checker.IgnoreVersion("");
        checker.IgnoreVersion("0.9");
    }
    EXPECT_EQ(readFile(folder.filePath(kName)),
        (QJsonObject { { "IgnoreVersionsPref", QJsonArray { "1.0", "1.1", "0.9" } } }));

    {
        Nuvo::UpdateChecker checker(folder.path(), kName);
        EXPECT_EQ(checker.ignoredVersions(), (QStringList { "1.0", "1.1", "0.9" }));
        checker.ResetIgnored();
    }
    EXPECT_EQ(readFile(folder.filePath(kName)), (QJsonObject { { "IgnoreVersionsPref", QJsonArray {} } }));
}

} // namespace

namespace {

TEST(UpdateCheckerPreferences, SkippedVersionsCompareWithoutLetterCase)
{
    QTemporaryDir folder;
    {
        Nuvo::UpdateChecker checker(folder.path(), kName);
        checker.IgnoreVersion("1.2b1");
        checker.IgnoreVersion("1.2B1");
        EXPECT_EQ(checker.ignoredVersions(), QStringList { "1.2b1" });
    }
    // A checker that changes nothing still writes its list back, in its order.
    writeFile(folder.filePath(kName), R"({"IgnoreVersionsPref": ["2", "1"], "Extra": true})");
    {
        Nuvo::UpdateChecker checker(folder.path(), kName);
    }
    EXPECT_EQ(readFile(folder.filePath(kName)),
        (QJsonObject { { "IgnoreVersionsPref", QJsonArray { "2", "1" } } }));
}

TEST(UpdateCheckerPreferences, AFolderThatCannotBeWrittenLosesOnlyTheList)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath("missing");
    {
        Nuvo::UpdateChecker checker(missing, kName);
        checker.IgnoreVersion("1.1");
    }
    EXPECT_FALSE(QFile::exists(missing + "/" + kName));
}

} // namespace
