#include "pendingchecks.h"
#include "skippedversions.h"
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

// The list on its own: the file is read when the list is made and on LoadPrefs, and written
// only on SavePrefs.
TEST(SkippedVersions, TheFileIsReadWhenAskedAndWrittenOnlyWhenSaved)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(kName);
    writeFile(path, R"({"IgnoreVersionsPref": ["1.2B1"]})");
    Nuvo::SkippedVersions list(path);
    EXPECT_TRUE(list.contains("1.2b1"));
    EXPECT_FALSE(list.contains("1.2"));
    list.IgnoreVersion("1.3");
    EXPECT_EQ(readFile(path), (QJsonObject { { "IgnoreVersionsPref", QJsonArray { "1.2B1" } } }))
        << "not written yet";

    list.SavePrefs();
    EXPECT_EQ(readFile(path), (QJsonObject { { "IgnoreVersionsPref", QJsonArray { "1.2B1", "1.3" } } }));

    // Reading again takes the file's list; a file that holds no list leaves the one in memory.
    writeFile(path, R"({"IgnoreVersionsPref": ["2.0"]})");
    list.LoadPrefs();
    EXPECT_EQ(list.versions(), QStringList { "2.0" });
    writeFile(path, "not json");
    list.LoadPrefs();
    EXPECT_EQ(list.versions(), QStringList { "2.0" });
    list.ResetIgnored();
    EXPECT_TRUE(list.versions().isEmpty());
}

// The list of pending checks holds each checker once, lets the one named go, and lets all go.
TEST(PendingChecks, HoldsEachCheckerOnceUntilItIsLetGo)
{
    QTemporaryDir folder;
    Nuvo::PendingChecks pending;
    auto first = std::make_shared<Nuvo::UpdateChecker>(folder.path(), kName);
    auto second = std::make_shared<Nuvo::UpdateChecker>(folder.path(), kName);
    const std::weak_ptr<Nuvo::UpdateChecker> weakFirst = first;
    const std::weak_ptr<Nuvo::UpdateChecker> weakSecond = second;
    pending.hold(first);
    pending.hold(second);
    pending.hold(first);
    pending.hold(nullptr);
    EXPECT_EQ(pending.checkers(), (QList<std::shared_ptr<Nuvo::UpdateChecker>> { first, second }));
    first.reset();
    second.reset();
    EXPECT_FALSE(weakFirst.expired());

    pending.release(weakFirst.lock().get());
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(pending.checkers().size(), 1);
    pending.release(nullptr); // not held: nothing happens
    EXPECT_EQ(pending.checkers().size(), 1);

    pending.clear();
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(weakSecond.expired());
}

} // namespace
