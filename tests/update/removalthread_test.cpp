#include "nuvosupport.h"
#include "removalthread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every entry of the folder's own, hidden ones included.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Files anywhere below the folder.
int filesBelow(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Keeps the removal thread busy until released, so that what is handed over after it is still on
// disk when the call that handed it over returns.
class BusyRemovals {
public:
    BusyRemovals()
    {
        Nuvo::RemoveLater([this] { busy_.wait(true); });
    }
    ~BusyRemovals() { release(); }
    void release()
    {
        busy_.store(false);
        busy_.notify_all();
        Nuvo::FinishRemovals();
    }

private:
    std::atomic<bool> busy_ { true };
};

// The hidden name a removal gives: one form, whatever the item was called.
const QRegularExpression kAsideForm(QStringLiteral("^\\.quorvel-removing-[0-9a-f]{16}$"));

// An item leaves its place under a hidden name of one length, whatever its own name: an item whose
// name is near the file system's limit of 255 bytes (an application's name of 230 characters and
// "- decompressed") is moved aside and deleted beside the caller like any other.
TEST(RemovalThread, AnItemOfAnyNameLeavesItsPlaceAtOnceAndGoesBeside)
{
    struct Case {
        const char* name;
        QString item;
        bool folder;
    };
    const Case cases[] = {
        { "a short folder name", QStringLiteral("Quorvel- decompressed"), true },
        { "an application's name of 230 characters", QString(230, QLatin1Char('Q')) + "- decompressed",
            true },
        { "a file name of 255 characters", QString(255, QLatin1Char('f')), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString item = folder.filePath(c.item);
        if (c.folder) {
            for (int i = 0; i < 20; ++i)
                writeFile(item + "/App/" + QString::number(i));
        } else {
            writeFile(item);
        }
        ASSERT_TRUE(QFileInfo::exists(item));
        {
            BusyRemovals busy;
            Nuvo::DeleteRecursiveLater({ item });
            EXPECT_FALSE(QFileInfo::exists(item)) << "its place is free at once";
            const QStringList left = entriesOf(folder.path());
            ASSERT_EQ(left.size(), 1) << "moved aside, not deleted on this thread";
            EXPECT_TRUE(kAsideForm.match(left.first()).hasMatch()) << left.first().toStdString();
            EXPECT_TRUE(Nuvo::isRemovalLeftover(left.first()));
            if (c.folder) {
                EXPECT_EQ(filesBelow(folder.path()), 20);
            }
        }
        EXPECT_EQ(entriesOf(folder.path()), QStringList {});
    }
}

// What a run killed while the removal thread deleted an item leaves under its hidden name is
// handed to the removal thread by the next look into that folder; nothing else there is, however
// alike its name, nor what this run is deleting already.
TEST(RemovalThread, LeftoversOfAKilledRunGoBesideTheCaller)
{
    QTemporaryDir folder;
    const QString leftover = folder.filePath(QStringLiteral(".quorvel-removing-0123456789abcdef"));
    const QString leftoverFile = folder.filePath(QStringLiteral(".quorvel-removing-fedcba9876543210"));
    for (int i = 0; i < 50; ++i)
        writeFile(leftover + "/App/" + QString::number(i / 10) + "/" + QString::number(i));
    writeFile(leftoverFile);
    const QStringList others {
        QStringLiteral("Quorvel- decompressed"),
        QStringLiteral(".quorvel-removing-0123456789ABCDEF"),
        QStringLiteral(".quorvel-removing-0123456789abcdef0"),
        QStringLiteral(".quorvel-removing-0123456789abcde"),
        QStringLiteral("quorvel-removing-0123456789abcdef"),
        QStringLiteral(".Quorvel- decompressed.removing-0123456789abcdef"),
    };
    for (const QString& other : others)
        writeFile(folder.filePath(other) + "/kept");

    {
        BusyRemovals busy;
        const int before = Nuvo::PendingRemovals();
        Nuvo::RemoveLeftoversIn(folder.path());
        EXPECT_EQ(Nuvo::PendingRemovals(), before + 1);
        EXPECT_EQ(filesBelow(leftover), 50) << "deleted beside this thread, not on it";
        Nuvo::RemoveLeftoversIn(folder.path());
        EXPECT_EQ(Nuvo::PendingRemovals(), before + 1) << "what is queued already is not queued again";
    }
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(leftoverFile));
    for (const QString& other : others) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(other) + "/kept"));
    }

    // A folder that is not there, or none, is no failure.
    Nuvo::RemoveLeftoversIn(folder.filePath(QStringLiteral("missing")));
    Nuvo::RemoveLeftoversIn(QString());
    Nuvo::FinishRemovals();
}

// The update check's walk of the program folder steps over what the removal thread was deleting
// when a run ended: such a leftover is on its way out, so a read-only file in it locks nothing.
TEST(RemovalThread, TheWritableTreeWalkSkipsLeftovers)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("program"));
    writeFile(program + "/quorvel");
    const QString leftover = program + "/.quorvel-removing-00000000000000ff";
    writeFile(leftover + "/App/locked");
    QFile::setPermissions(leftover + "/App/locked", QFileDevice::ReadOwner | QFileDevice::ReadUser);
    EXPECT_TRUE(Nuvo::IsWriteableRecursive(program));

    // A read-only leftover itself changes nothing either; one of another name does.
    QFile::setPermissions(leftover, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(Nuvo::IsWriteableRecursive(program));
    const QString lookalike = program + "/.quorvel-removing-not-hex-digits";
    writeFile(lookalike + "/locked");
    QFile::setPermissions(lookalike + "/locked", QFileDevice::ReadOwner | QFileDevice::ReadUser);
    EXPECT_FALSE(Nuvo::IsWriteableRecursive(program));
    QFile::setPermissions(leftover, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
