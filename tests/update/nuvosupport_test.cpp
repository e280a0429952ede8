#include "nuvoexception.h"
#include "nuvosupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void makeReadOnly(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ExeOwner);
}

TEST(NuvoSupport, ExceptionKeepsItsMessageAndTheRaiser)
{
    const Nuvo::NuvoException error(
        Nuvo::NuvoException::kErrorMissingUpdateURL(), "Nuvo.UpdateChecker.Precheck");
    EXPECT_EQ(error.Message(), "The update URL is missing.");
    EXPECT_STREQ(error.what(), "The update URL is missing.");
    EXPECT_EQ(error.Stack(), QStringList { "Nuvo.UpdateChecker.Precheck" });
    EXPECT_EQ(
        Nuvo::NuvoException::kErrorImproperFunction(), "This function cannot be used on this platform.");
    EXPECT_EQ(Nuvo::NuvoException::kErrorCantFindLibsFolder("fr"),
        "Can\u2019t locate this applications Libs folder.");
    const Nuvo::NuvoException longer = error.withMessage("longer");
    EXPECT_EQ(longer.Message(), "longer");
    EXPECT_EQ(longer.Stack(), error.Stack());
}

TEST(NuvoSupport, HashOfFile)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty");
    writeFile(empty, {});
    // Exactly one block, and one byte more than a block.
    QByteArray block(1000000, 'q');
    block[999999] = 'z';
    writeFile(folder.filePath("block"), block);
    writeFile(folder.filePath("more"), block + "!");

    EXPECT_EQ(Nuvo::HashOfFile(empty), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Nuvo::HashOfFile(folder.filePath("block")),
        QString::fromLatin1(QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(Nuvo::HashOfFile(folder.filePath("more")),
        QString::fromLatin1(QCryptographicHash::hash(block + "!", QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(Nuvo::HashOfFile(QString()), QString());
    EXPECT_EQ(Nuvo::HashOfFile(folder.filePath("missing")), QString());
    EXPECT_EQ(Nuvo::HashOfFile(folder.path()), QString());
}

TEST(NuvoSupport, HashesMatchOnlyWhenBothAreThere)
{
    struct Case {
        const char* expected;
        const char* computed;
        bool matches;
    };
    const Case cases[] = {
        { "d41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204e9800998ecf8427e", true },
        { "D41D8CD98F00B204E9800998ECF8427E", "d41d8cd98f00b204e9800998ecf8427e", true },
        { "d41d8cd98f00b204e9800998ecf8427f", "d41d8cd98f00b204e9800998ecf8427e", false },
        // A feed without a hash, or a download that could not be read, is never taken as good.
        { "", "", false },
        { "  ", "", false },
        { "", "d41d8cd98f00b204e9800998ecf8427e", false },
        { "d41d8cd98f00b204e9800998ecf8427e", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " / " + c.computed);
        EXPECT_EQ(Nuvo::hashMatches(c.expected, c.computed), c.matches);
    }
    QTemporaryDir folder;
    EXPECT_FALSE(Nuvo::hashMatches(QString(), Nuvo::HashOfFile(folder.filePath("missing"))));
}

TEST(NuvoSupport, StripURLCredentials)
{
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        { "https://host/path", "https://host/path" },
        { "https://user:secret@host/path", "https://host/path" },
        { "https://user:@host/path", "https://host/path" },
        { "user:pw@host/x", "host/x" },
        // Only the first match goes.
        { "https://a:b@host/?next=https://c:d@other", "https://host/?next=https://c:d@other" },
        // A name with other characters than letters, digits and underscores is not matched.
        { "https://first.last:pw@host/", "https://first.last:pw@host/" },
        { "https://us%40er:pw@host/", "https://us%40er:pw@host/" },
        { "https://user@host/", "https://user@host/" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Nuvo::StripURLCredentials(c.url), c.expected);
    }
}

TEST(NuvoSupport, DeleteRecursiveRemovesATreeButNotWhatItCannotWrite)
{
    QTemporaryDir folder;
    const QString tree = folder.filePath("tree");
    writeFile(tree + "/a/b/c/deep.txt");
    writeFile(tree + "/a/file.txt");
    writeFile(tree + "/.hidden");
    Nuvo::DeleteRecursive(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));

    const QString readOnly = folder.filePath("readonly.txt");
    writeFile(readOnly);
    makeReadOnly(readOnly);
    Nuvo::DeleteRecursive(readOnly);
    EXPECT_TRUE(QFileInfo::exists(readOnly));

    // A read-only file keeps its folder, but everything else goes.
    const QString partly = folder.filePath("partly");
    writeFile(partly + "/keep/kept.txt");
    writeFile(partly + "/gone/gone.txt");
    makeReadOnly(partly + "/keep/kept.txt");
    Nuvo::DeleteRecursive(partly);
    EXPECT_TRUE(QFileInfo::exists(partly + "/keep/kept.txt"));
    EXPECT_FALSE(QFileInfo::exists(partly + "/gone"));

    Nuvo::DeleteRecursive(QString());
    Nuvo::DeleteRecursive(folder.filePath("missing"));
}

TEST(NuvoSupport, TreeWalksNeverFollowLinks)
{
    QTemporaryDir folder;
    const QString outside = folder.filePath("outside");
    writeFile(outside + "/precious.txt");
    writeFile(outside + "/.DS_Store");
    const QString tree = folder.filePath("tree");
    writeFile(tree + "/own.txt");
    ASSERT_TRUE(QFile::link(outside, tree + "/link"));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", tree + "/filelink"));

    Nuvo::DeleteDSStoreRecursive(tree);
    EXPECT_TRUE(QFileInfo::exists(outside + "/.DS_Store"));

    makeReadOnly(outside + "/precious.txt");
    EXPECT_TRUE(Nuvo::IsWriteableRecursive(tree));

    Nuvo::DeleteRecursive(tree);
    EXPECT_FALSE(QFileInfo(tree).exists());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/.DS_Store"));
}

TEST(NuvoSupport, DeleteDSStoreRecursive)
{
    QTemporaryDir folder;
    const QString tree = folder.filePath("tree");
    writeFile(tree + "/.DS_Store");
    writeFile(tree + "/a/.ds_store");
    writeFile(tree + "/a/b/.Ds_StOrE");
    writeFile(tree + "/a/keep.txt");
    writeFile(tree + "/.DS_Store.txt");
    writeFile(tree + "/c/.DS_Store/inside.txt"); // a folder of that name is walked, not deleted
    Nuvo::DeleteDSStoreRecursive(tree);
    EXPECT_FALSE(QFileInfo::exists(tree + "/.DS_Store"));
    EXPECT_FALSE(QFileInfo::exists(tree + "/a/.ds_store"));
    EXPECT_FALSE(QFileInfo::exists(tree + "/a/b/.Ds_StOrE"));
    EXPECT_TRUE(QFileInfo::exists(tree + "/a/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(tree + "/.DS_Store.txt"));
    EXPECT_TRUE(QFileInfo::exists(tree + "/c/.DS_Store/inside.txt"));
    Nuvo::DeleteDSStoreRecursive(tree + "/a/keep.txt");
    EXPECT_TRUE(QFileInfo::exists(tree + "/a/keep.txt"));
}

TEST(NuvoSupport, IsWriteableRecursive)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty");
    QDir().mkpath(empty);
    EXPECT_TRUE(Nuvo::IsWriteableRecursive(empty));
    EXPECT_FALSE(Nuvo::IsWriteableRecursive(QString()));
    EXPECT_FALSE(Nuvo::IsWriteableRecursive(folder.filePath("missing")));

    const QString tree = folder.filePath("tree");
    writeFile(tree + "/a/b/c/deep.txt");
    EXPECT_TRUE(Nuvo::IsWriteableRecursive(tree));
    makeReadOnly(tree + "/a/b/c/deep.txt");
    EXPECT_FALSE(Nuvo::IsWriteableRecursive(tree));
    EXPECT_FALSE(Nuvo::IsWriteableRecursive(tree + "/a/b/c/deep.txt"));
}

// The update check's walk of the program folder leaves an earlier attempt's unpacking folder (a
// run killed while it unpacked leaves one of tens of thousands of entries) to the next attempt,
// which moves it aside whole: a read-only file in it locks nothing, as it would if the walk
// entered it. The folder itself must still be writable, as moving it needs; a folder of another
// name, or one of that name deeper in the tree, is walked as ever.
TEST(NuvoSupport, TheWritableTreeWalkLeavesAnUnpackingFolderToTheNextAttempt)
{
    struct Case {
        const char* name;
        QString folder; // below the program folder
        bool folderReadOnly;
        bool writable;
    };
    const Case cases[] = {
        { "the unpacking folder", QStringLiteral("Quorvel- decompressed"), false, true },
        { "another application's", QStringLiteral("Other App- decompressed"), false, true },
        { "an application without a name", QStringLiteral("- decompressed"), false, true },
        { "the unpacking folder, itself read-only", QStringLiteral("Quorvel- decompressed"), true, false },
        { "one of that name deeper down", QStringLiteral("lib/Quorvel- decompressed"), false, false },
        { "another name", QStringLiteral("Quorvel decompressed"), false, false },
        { "the name and more", QStringLiteral("Quorvel- decompressed.old"), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString program = folder.filePath("program");
        writeFile(program + "/quorvel");
        const QString unpacked = program + "/" + c.folder;
        for (int i = 0; i < 1000; ++i)
            writeFile(unpacked + "/Quorvel/" + QString::number(i / 100) + "/" + QString::number(i));
        EXPECT_TRUE(Nuvo::IsWriteableRecursive(program));
        makeReadOnly(unpacked + "/Quorvel/9/999");
        if (c.folderReadOnly)
            makeReadOnly(unpacked);
        EXPECT_EQ(Nuvo::IsWriteableRecursive(program), c.writable);
        // Walked itself, it is a tree like any other.
        EXPECT_FALSE(Nuvo::IsWriteableRecursive(unpacked));
        QFile::setPermissions(
            unpacked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(NuvoSupport, TemporaryFoldersAreNewEmptyAndPrivate)
{
    const QString first = Nuvo::GetTemporaryFolder();
    const QString second = Nuvo::GetTemporaryFolder();
    EXPECT_NE(first, second);
    for (const QString& path : { first, second }) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.isDir());
        EXPECT_FALSE(info.isSymLink());
        EXPECT_TRUE(
            QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
        QDir(path).removeRecursively();
    }
}

} // namespace
