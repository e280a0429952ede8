// The stand-in's SQLite store.

#include "standinstore.h"
#include "standinserver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <vector>

using standin::StandinServer;
using standin::StandinStore;
using standin::StoreResult;

namespace {

// Runs SQL through the store and checks the values, row ids and errors that come back, then the
// database file left on disk. The fixture creates a single table with exec, and the tests work on
// it with run, which takes one statement and its values and reports the outcome in a StoreResult.
// The file tests below do without the fixture, because they choose the data directory themselves.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen()) << store.openError().toStdString();
        QString error;
        // Column v has no declared type, so SQLite keeps each value in the type it was bound with;
        // in a TEXT column -7 would be stored as text. The integer primary key is the row id
        // itself, so lastInsertId can be used to find the row.
        ASSERT_TRUE(store.exec(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, v);"), &error))
            << error.toStdString();
    }

    StandinStore store;
};

// Returns the 256 byte values in order. The zero byte comes first, so code that treated the blob
// as a C string would lose all of it. The counter is an int because a char could never reach 256.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.append(static_cast<char>(i));
    }
    return bytes;
}

// Returns the permission bits without the file type: a directory with mode 040700 gives 0700. If
// stat fails the result is -1, which equals no real mode.
int modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                                   : -1;
}

// Input and expected result are separate because some values change on the way: a bool returns as
// the integer 1 and a null string as empty text.
struct ValueCase {
    const char* name;
    QVariant value;
    QVariant expected; // what reading it back gives
    const char* sqlType; // typeof() of the stored value
};

TEST_F(StoreTest, BoundValuesComeBackUnchanged)
{
    // A null QString and a null QByteArray are stored as empty text and an empty blob; only an
    // invalid QVariant becomes SQL NULL.
    const ValueCase cases[] = {
        { "quotes and SQL", QStringLiteral("Robert'); DROP TABLE items; -- \"x\""),
            QStringLiteral("Robert'); DROP TABLE items; -- \"x\""), "text" },
        { "backslashes, percent, placeholders", QStringLiteral("C:\\temp\\%_?1 :name @x $y"),
            QStringLiteral("C:\\temp\\%_?1 :name @x $y"), "text" },
        { "non-ASCII and newlines", QStringLiteral("Grüße\n\t日本 😀"), QStringLiteral("Grüße\n\t日本 😀"),
            "text" },
        { "empty text", QString(QLatin1String("")), QString(QLatin1String("")), "text" },
        { "null text", QString(), QString(QLatin1String("")), "text" },
        { "null bytes", QByteArray(), QByteArray(""), "blob" },
        { "largest integer", QVariant(std::numeric_limits<qint64>::max()),
            QVariant(std::numeric_limits<qint64>::max()), "integer" },
        { "negative int", QVariant(-7), QVariant(qint64(-7)), "integer" },
        { "bool", QVariant(true), QVariant(qint64(1)), "integer" },
        { "double", QVariant(2.5), QVariant(2.5), "real" },
        { "null", QVariant(), QVariant(), "null" },
        { "blob with every byte", everyByte(), everyByte(), "blob" },
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StoreResult insert
            = store.run(QStringLiteral("INSERT INTO items (v) VALUES (?1)"), { c.value });
        ASSERT_TRUE(insert.ok) << insert.error.toStdString();
        EXPECT_EQ(insert.changes, 1);

        // Rows from earlier cases stay in the table, so the row is found by the id that its own
        // insert reported.
        const StoreResult select = store.run(
            QStringLiteral("SELECT v, typeof(v) AS t FROM items WHERE id = ?"), { insert.lastInsertId });
        ASSERT_TRUE(select.ok) << select.error.toStdString();
        // Must stop the test on failure, since first() below needs a row.
        ASSERT_EQ(select.rows.size(), 1);
        EXPECT_EQ(select.columns, (QStringList { QStringLiteral("v"), QStringLiteral("t") }));
        EXPECT_EQ(select.rows.first().value(QStringLiteral("v")), c.expected);
        // typeof shows how SQLite stored the value, which the value read back does not fully tell.
        EXPECT_EQ(select.rows.first().value(QStringLiteral("t")).toString(), QLatin1String(c.sqlType));
    }
    EXPECT_TRUE(store.run(QStringLiteral("SELECT count(*) FROM items")).ok) << "the table survived";
}

TEST_F(StoreTest, TextValueMatchesOnlyItself)
{
    // A value bound as text is compared as a whole, never read as SQL.
    ASSERT_TRUE(
        store.run(QStringLiteral("INSERT INTO items (v) VALUES (?)"), { QStringLiteral("alpha") }).ok);
    ASSERT_TRUE(store.run(QStringLiteral("INSERT INTO items (v) VALUES (?)"), { QStringLiteral("beta") }).ok);
    // Pasted into the statement, this text would turn the condition into v = 'x' OR '1'='1' and
    // return both rows. Bound as a value, it equals neither alpha nor beta.
    const StoreResult result
        = store.run(QStringLiteral("SELECT v FROM items WHERE v = ?"), { QStringLiteral("x' OR '1'='1") });
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.rows.isEmpty());
}

struct BadStatementCase {
    const char* name;
    QString sql;
    QVariantList params;
};

TEST_F(StoreTest, BadStatementsFailWithoutChangingAnything)
{
    // SQLite treats an unbound placeholder as NULL, so the count of values has to be checked
    // before the first case can fail. In the last case ?1 is used twice and gives two rows with id
    // 5; the second breaks the primary key, and SQLite then undoes the first as well.
    const BadStatementCase cases[] = {
        { "too few values", QStringLiteral("INSERT INTO items (id, v) VALUES (?, ?)"), { 1 } },
        { "too many values", QStringLiteral("INSERT INTO items (v) VALUES (?)"), { 1, 2 } },
        { "two statements",
            QStringLiteral("INSERT INTO items (v) VALUES (1); INSERT INTO items (v) VALUES (2)"), {} },
        { "syntax error", QStringLiteral("INSERT INTO items (v VALUES (1)"), {} },
        { "unknown table", QStringLiteral("INSERT INTO nothing (v) VALUES (1)"), {} },
        { "empty", QStringLiteral("  "), {} },
        { "constraint", QStringLiteral("INSERT INTO items (id, v) VALUES (?1, 1), (?1, 2)"), { 5 } },
    };
    for (const BadStatementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StoreResult result = store.run(c.sql, c.params);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // The table began empty, so a single row here would mean that a failed statement had left
    // something behind, such as the first of the two inserts.
    const StoreResult count = store.run(QStringLiteral("SELECT count(*) AS n FROM items"));
    ASSERT_TRUE(count.ok);
    EXPECT_EQ(count.rows.first().value(QStringLiteral("n")).toLongLong(), 0);
}

TEST_F(StoreTest, ConcurrentInsertsEachSeeTheirOwnRowId)
{
    constexpr int kThreads = 4;
    constexpr int kInserts = 50;
    // Atomic because the threads share it; the threads only count, and the check is made once
    // after they have finished.
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and must outlive them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kInserts; ++i) {
                // Each value is unique, for example "2-17" for insert 17 of thread 2, so reading a
                // row with another thread's id shows a different text.
                const QString value = QStringLiteral("%1-%2").arg(t).arg(i);
                const StoreResult insert
                    = store.run(QStringLiteral("INSERT INTO items (v) VALUES (?)"), { value });
                // Other threads may insert between these two calls, so the id must belong to this
                // insert and not simply to the latest one.
                const StoreResult back
                    = store.run(QStringLiteral("SELECT v FROM items WHERE id = ?"), { insert.lastInsertId });
                if (!insert.ok || !back.ok || back.rows.size() != 1
                    || back.rows.first().value(QStringLiteral("v")).toString() != value) {
                    ++mismatches;
                }
            }
        });
    }
    // Joining comes before the checks so that all inserts are done, and a thread still joinable
    // when destroyed would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    // 4 threads with 50 inserts each must leave 200 rows, so no insert was lost.
    EXPECT_EQ(
        store.run(QStringLiteral("SELECT count(*) AS n FROM items")).rows.first().value(QStringLiteral("n")),
        QVariant(qint64(kThreads * kInserts)));
}

TEST(StoreFileTest, DataDirectoryHoldsAPlainSqliteFileThatPersists)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither missing nor data exists yet, so the store has to create both levels.
    const QString dataDir = root.filePath(QStringLiteral("missing/data"));
    {
        // The inner scope destroys this store before the file is read and opened again, so what is
        // found afterwards comes from disk.
        StandinStore store(dataDir);
        ASSERT_TRUE(store.isOpen()) << store.openError().toStdString();
        EXPECT_EQ(store.path(), dataDir + QStringLiteral("/standin.sqlite"));
        ASSERT_TRUE(store.exec(QStringLiteral("CREATE TABLE accounts (name TEXT);")));
        ASSERT_TRUE(
            store.run(QStringLiteral("INSERT INTO accounts VALUES (?)"), { QStringLiteral("o'neil") }).ok);
    }
    // Both new directories are open to their owner only, including the parent that was created
    // along the way.
    EXPECT_EQ(modeOf(root.filePath(QStringLiteral("missing"))), 0700);
    EXPECT_EQ(modeOf(dataDir), 0700);

    QFile file(dataDir + QStringLiteral("/standin.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header is 15 characters and a zero byte. The length of 16 takes in the literal's own
    // terminator.
    EXPECT_EQ(file.read(16), QByteArray("SQLite format 3", 16)) << "the file is not encrypted";
    file.close();

    // The table is not created again here, so the query works only if opening the directory kept
    // the existing data.
    StandinStore reopened(dataDir);
    const StoreResult result = reopened.run(QStringLiteral("SELECT name FROM accounts"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(result.rows.first().value(QStringLiteral("name")).toString(), QStringLiteral("o'neil"));
}

TEST(StoreFileTest, ServerOptionsChooseTheStore)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither server is started: the store is already there once the constructor has run. Without
    // options it lives in memory.
    StandinServer inMemory;
    EXPECT_EQ(inMemory.store().path(), QStringLiteral(":memory:"));

    StandinServer::Options options;
    options.dataDir = root.path();
    StandinServer onDisk(options);
    EXPECT_EQ(onDisk.store().path(), root.path() + QStringLiteral("/standin.sqlite"));
    EXPECT_TRUE(onDisk.store().isOpen());
}

} // namespace
