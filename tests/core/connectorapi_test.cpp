/*
 * Checks how ConnectorAPI opens, creates and refuses local database files, and how its version
 * table is set up and read. The tests construct a connector on a file below a temporary
 * application-data folder, let it go, and then inspect the file with the sqlcipher shell, so that
 * what was written is judged from outside. Connectors are mostly kept in inner blocks for that
 * reason: the block's end destroys them before another reader opens the file. The last two tests
 * stand apart from the fixture and cover the cipherfile helper itself and the text built for
 * server connections.
 */
#include "apppaths.h"
#include "cipherfile.h"
#include "connectorapi.h"
#include "runtimeexception.h"
#include "temporarydatahome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

using Mode = ConnectorAPI::ModeSQL;

// Points the application-data folder at a fresh temporary folder for each test.
class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test writes files
        // unless the application-data folder really is the temporary one.
        ASSERT_TRUE(home_.isValid());
        ASSERT_EQ(AppPaths::applicationData(), home_.path());
    }

    // The path the connector is expected to use, with the host as folder and the database name as
    // file: "Quorvel" and "local" give Quorvel/local.sql below the temporary folder.
    QString dbFile(const QString& folder, const QString& name) const
    {
        return home_.path() + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".sql");
    }

    using ShellResult = cipherfile::ShellResult;
    // Feeds SQL to the sqlcipher command-line shell on the file; output holds stdout and stderr.
    static ShellResult shell(const QString& file, const QString& input)
    {
        ShellResult result = cipherfile::shell(file, input);
        // The shell ends its output with a newline; without it a single value can be compared as
        // "0" and a row as "1|0", the shell's default column separator being a bar.
        result.output = result.output.trimmed();
        return result;
    }
    static ShellResult shellWithKey(const QString& file, const QString& key, const QString& sql)
    {
        return shell(file, QStringLiteral("PRAGMA key = '%1';\n%2\n").arg(key, sql));
    }

    // Read and write for the owner, which is 0600 for a file. A folder also needs the execute bit
    // to be entered, which makes it 0700.
    static QFile::Permissions ownerOnly(bool folder)
    {
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (folder)
            permissions |= QFile::ExeOwner;
        return permissions;
    }
    static QFile::Permissions permissionsOf(const QString& path)
    {
        // Only the owner/group/other bits (QFileInfo adds the "user" aliases of the owner bits).
        const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther;
        return QFileInfo(path).permissions() & mask;
    }

    TemporaryDataHome home_;
};

TEST_F(ConnectorTest, ANewKeyedFileIsCreatedOwnerOnlyAndCannotBeReadWithoutTheKey)
{
    const QString folder = home_.path() + QStringLiteral("/Quorvel");
    const QString file = dbFile(QStringLiteral("Quorvel"), QStringLiteral("marlox_quorvel"));
    // The folder must not exist yet, or its permissions below would be those of whoever made it
    // and not the connector's.
    ASSERT_FALSE(QFileInfo::exists(folder));

    {
        ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("marlox_quorvel"),
            QString(), QStringLiteral("K3Y9ABCD1"));
        ASSERT_TRUE(connector.Open) << connector.ErrorMessage.toStdString();
        EXPECT_EQ(connector.ErrorCode, 0);
        EXPECT_TRUE(connector.ErrorMessage.isEmpty());
        EXPECT_EQ(connector.Mode, Mode::SQLite);
        EXPECT_EQ(connector.filePath(), file);
        EXPECT_NE(connector.db_sqlite(), nullptr);

        // Looked at while the connector is still open, so the permissions and the header are shown
        // to be right from the opening on, not just after the close.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(permissionsOf(folder), ownerOnly(true));
        ASSERT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(permissionsOf(file), ownerOnly(false));
        // The header is already written, and encrypted: no plain SQLite signature.
        EXPECT_GT(QFileInfo(file).size(), 0);
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // A plain SQLite file begins with these 15 characters and a zero byte. In a keyed file
        // those first 16 bytes hold SQLCipher's salt instead.
        EXPECT_FALSE(raw.read(16).startsWith("SQLite format 3"));
    }

    // The error is the same as for a file that is no database at all: SQLCipher cannot tell a
    // missing key from foreign content.
    const ShellResult withoutKey = shell(file, QStringLiteral("SELECT count(*) FROM sqlite_master;\n"));
    EXPECT_NE(withoutKey.exitCode, 0);
    EXPECT_TRUE(withoutKey.output.contains(QStringLiteral("not a database")))
        << withoutKey.output.toStdString();

    const ShellResult withKey = shellWithKey(
        file, QStringLiteral("K3Y9ABCD1"), QStringLiteral("SELECT count(*) FROM sqlite_master;"));
    EXPECT_EQ(withKey.exitCode, 0) << withKey.output.toStdString();
    // No table yet: opening alone writes none, and the version table comes only with
    // VersionControl.
    EXPECT_EQ(withKey.output, QStringLiteral("0"));
}

TEST_F(ConnectorTest, AnExistingFileIsOpenedWithItsKeyAndKeepsItsData)
{
    const QString file = dbFile(QStringLiteral("Quorvel"), QStringLiteral("local"));
    {
        ConnectorAPI first(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("local"), QString(),
            QStringLiteral("secret"));
        ASSERT_TRUE(first.Open);
        // The first call on a new file creates the version table with its one row, id 1 and
        // version 0, which the shell then reads as "1|0".
        EXPECT_EQ(first.VersionControl(), 0);
    }
    const ShellResult rows = shellWithKey(
        file, QStringLiteral("secret"), QStringLiteral("SELECT id, version FROM versioncontrol;"));
    EXPECT_EQ(rows.output, QStringLiteral("1|0"));

    ConnectorAPI second(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("local"), QString(),
        QStringLiteral("secret"));
    ASSERT_TRUE(second.Open) << second.ErrorMessage.toStdString();
    EXPECT_EQ(second.VersionControl(), 0);
    const ShellResult after = shellWithKey(
        file, QStringLiteral("secret"), QStringLiteral("SELECT count(*) FROM versioncontrol;"));
    // Still one row: the second connector found the table and its row and inserted nothing.
    EXPECT_EQ(after.output, QStringLiteral("1"));
}

TEST_F(ConnectorTest, FilesThatCannotBeReadWithTheGivenKeyDoNotOpenAndAreLeftAlone)
{
    const QString folder = home_.path() + QStringLiteral("/Quorvel");
    {
        ConnectorAPI keyed(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("keyed"), QString(),
            QStringLiteral("right"));
        ASSERT_TRUE(keyed.Open);
        // The call writes a table, so the keyed file holds real data that a failed opening could
        // damage.
        keyed.VersionControl();
    }
    // The name ends in .sql because the connector adds that to the database name: "notes" in the
    // cases below leads to this file.
    QFile text(folder + QStringLiteral("/notes.sql"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("This is a text file, not a database.\n").repeated(100));
    text.close();

    struct Case {
        const char* label;
        const char* database;
        const char* password;
    };
    // Each of the two files is tried with a key and without one. The four have to fail alike, as
    // "not a database".
    const Case cases[] = {
        { "wrong key", "keyed", "wrong" },
        { "keyed file opened without a key", "keyed", "" },
        { "text file with a key", "notes", "right" },
        { "text file without a key", "notes", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dbFile(QStringLiteral("Quorvel"), QString::fromUtf8(c.database));
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        // Read before the connector touches the file and compared after it has been destroyed, so
        // a change made while closing would show as well.
        const QByteArray contents = before.readAll();
        before.close();

        {
            ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QString::fromUtf8(c.database),
                QString(), QString::fromUtf8(c.password));
            // A failed opening does not throw from the constructor. The caller learns of it from
            // Open, with the reason in ErrorMessage and ErrorCode.
            EXPECT_FALSE(connector.Open);
            EXPECT_TRUE(connector.ErrorMessage.contains(QStringLiteral("not a database")))
                << connector.ErrorMessage.toStdString();
            EXPECT_NE(connector.ErrorCode, 0);
            EXPECT_EQ(connector.db_sqlite(), nullptr);
            // Without an open database there is nothing to query, and the call throws instead of
            // answering 0, which would look like a new file.
            EXPECT_THROW(connector.VersionControl(), NilObjectException);
        }

        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), contents);
    }
}

TEST_F(ConnectorTest, AnEmptyHostPutsTheFileIntoTheMarloxFolder)
{
    ConnectorAPI connector(
        Mode::SQLite, QString(), 0, QStringLiteral("data"), QString(), QStringLiteral("k"));
    ASSERT_TRUE(connector.Open);
    // The replacement is written back to the host field too, so the field and the folder in
    // filePath() agree.
    EXPECT_EQ(connector.host, QStringLiteral("MARLOX"));
    EXPECT_TRUE(QFileInfo(dbFile(QStringLiteral("MARLOX"), QStringLiteral("data"))).isFile());
    EXPECT_EQ(connector.filePath(), dbFile(QStringLiteral("MARLOX"), QStringLiteral("data")));
}

TEST_F(ConnectorTest, AnEmptyPasswordGivesAPlainSQLiteFile)
{
    const QString file = dbFile(QStringLiteral("Plain"), QStringLiteral("open"));
    {
        ConnectorAPI connector(
            Mode::SQLite, QStringLiteral("Plain"), 0, QStringLiteral("open"), QString(), QString());
        ASSERT_TRUE(connector.Open) << connector.ErrorMessage.toStdString();
        EXPECT_EQ(connector.VersionControl(), 0);
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The length is given because the signature is 15 characters and a zero byte; built from the
    // literal alone the array would stop before that byte.
    EXPECT_EQ(raw.read(16), QByteArray("SQLite format 3\0", 16));

    const ShellResult plain = shell(file, QStringLiteral("SELECT id, version FROM versioncontrol;\n"));
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.output, QStringLiteral("1|0"));

    // Reopened without a key as well.
    ConnectorAPI again(
        Mode::SQLite, QStringLiteral("Plain"), 0, QStringLiteral("open"), QString(), QString());
    EXPECT_TRUE(again.Open);
}

TEST_F(ConnectorTest, VersionControlCreatesTheTableOnceAndReadsTheStoredVersion)
{
    const QString file = dbFile(QStringLiteral("Quorvel"), QStringLiteral("versions"));
    {
        ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("versions"),
            QString(), QStringLiteral("k"));
        ASSERT_TRUE(connector.Open);
        EXPECT_EQ(connector.VersionControl(), 0);
        // The second call on the same connection takes the other way: the table is there now, so
        // its version is read and nothing is created.
        EXPECT_EQ(connector.VersionControl(), 0);
    }
    EXPECT_EQ(
        shellWithKey(file, QStringLiteral("k"), QStringLiteral("SELECT id, version FROM versioncontrol;"))
            .output,
        QStringLiteral("1|0"));

    // Changed from outside between two connectors, so the 2 read next must come from the file and
    // not from anything the class remembers.
    ASSERT_EQ(
        shellWithKey(file, QStringLiteral("k"), QStringLiteral("UPDATE versioncontrol SET version = 2;"))
            .exitCode,
        0);
    {
        ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("versions"),
            QString(), QStringLiteral("k"));
        ASSERT_TRUE(connector.Open);
        EXPECT_EQ(connector.VersionControl(), 2);
    }

    // A table without its row gets the row back at version 0.
    ASSERT_EQ(
        shellWithKey(file, QStringLiteral("k"), QStringLiteral("DELETE FROM versioncontrol;")).exitCode, 0);
    {
        ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("versions"),
            QString(), QStringLiteral("k"));
        ASSERT_TRUE(connector.Open);
        // 0 and not the earlier 2: the stored version went with its row, and the row that is put
        // back starts over.
        EXPECT_EQ(connector.VersionControl(), 0);
    }
    EXPECT_EQ(
        shellWithKey(file, QStringLiteral("k"), QStringLiteral("SELECT id, version FROM versioncontrol;"))
            .output,
        QStringLiteral("1|0"));
}

TEST_F(ConnectorTest, VersionControlReportsFailuresOtherThanAMissingTable)
{
    const QString file = dbFile(QStringLiteral("Quorvel"), QStringLiteral("odd"));
    {
        ConnectorAPI connector(Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("odd"), QString(),
            QStringLiteral("k"));
        // Opened and closed only to create the keyed file. VersionControl is left out because it
        // would make the proper table first.
        ASSERT_TRUE(connector.Open);
    }
    // A table of that name, but not the program's: reading it fails with "no such column".
    ASSERT_EQ(shellWithKey(file, QStringLiteral("k"),
                  QStringLiteral("CREATE TABLE versioncontrol (id INTEGER, other INTEGER);"))
                  .exitCode,
        0);

    // Reading fails here although the table exists, so a missing table must be told from other
    // errors. Taking any failure for a missing table would hide this one.
    ConnectorAPI connector(
        Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("odd"), QString(), QStringLiteral("k"));
    ASSERT_TRUE(connector.Open);
    // Written out instead of EXPECT_THROW because the message and number of the exception are
    // looked at. A normal return is reported by ADD_FAILURE, and an exception of another type goes
    // on to GoogleTest, which fails the test.
    try {
        connector.VersionControl();
        ADD_FAILURE() << "VersionControl did not fail";
    } catch (const DatabaseException& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("no such column")))
            << error.Message().toStdString();
        EXPECT_NE(error.ErrorNumber(), 0);
    }
    // Nothing was created or inserted over the foreign table.
    EXPECT_EQ(shellWithKey(file, QStringLiteral("k"), QStringLiteral("SELECT count(*) FROM versioncontrol;"))
                  .output,
        QStringLiteral("0"));
}

TEST_F(ConnectorTest, AFolderThatCannotBeCreatedLeavesTheConnectorClosed)
{
    // The application-data folder is a plain file, so no folder can be made under it.
    const QString blocker = home_.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Done after SetUp has checked the folder. A plain file as the parent blocks the creation
    // whatever rights the user running the test has, which taking away write permission would not
    // do for root.
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());

    ConnectorAPI connector(
        Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("data"), QString(), QStringLiteral("k"));
    EXPECT_FALSE(connector.Open);
    EXPECT_FALSE(connector.ErrorMessage.isEmpty());
    // A folder that cannot be made is reported through the same fields as a file that cannot be
    // read, again without an exception from the constructor.
    EXPECT_NE(connector.ErrorCode, 0);
    EXPECT_EQ(connector.db_sqlite(), nullptr);
}

TEST_F(ConnectorTest, CloseClearsTheOpenFlag)
{
    ConnectorAPI connector(
        Mode::SQLite, QStringLiteral("Quorvel"), 0, QStringLiteral("data"), QString(), QStringLiteral("k"));
    ASSERT_TRUE(connector.Open);
    connector.Close();
    EXPECT_FALSE(connector.Open);
    // Closing twice is allowed: the second call finds the connector closed and leaves it so.
    connector.Close();
    EXPECT_FALSE(connector.Open);
}

TEST_F(ConnectorTest, TheServerModesNeverOpenAndCloseQuietly)
{
    for (const Mode mode : { Mode::MySQL, Mode::SQLPlugin }) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Held by pointer so that the destructor can be run at a chosen point below, after an
        // explicit Close on a connector that never opened.
        auto connector = std::make_unique<ConnectorAPI>(mode, QStringLiteral("db.example"), 3306,
            QStringLiteral("main"), QStringLiteral("user"), QStringLiteral("pw"));
        EXPECT_FALSE(connector->Open);
        // The code stays 0 although nothing was opened, unlike a failed SQLite file. Open is
        // therefore the field to ask, with ErrorMessage for the reason.
        EXPECT_EQ(connector->ErrorCode, 0);
        EXPECT_EQ(
            connector->ErrorMessage, QStringLiteral("MySQL connections are not available in this build"));
        EXPECT_EQ(connector->Mode, mode);
        // The arguments are kept as they were given, even though no connection is attempted with
        // them.
        EXPECT_EQ(connector->host, QStringLiteral("db.example"));
        EXPECT_EQ(connector->port, 3306);
        EXPECT_EQ(connector->databasename, QStringLiteral("main"));
        EXPECT_EQ(connector->username, QStringLiteral("user"));
        EXPECT_EQ(connector->password, QStringLiteral("pw"));
        EXPECT_EQ(connector->db_sqlite(), nullptr);
        EXPECT_THROW(connector->VersionControl(), NilObjectException);
        connector->Close();
        EXPECT_NO_THROW(connector.reset());
    }
    // Nothing was written under the application-data folder.
    EXPECT_TRUE(QDir(home_.path()).isEmpty());
}

// The tests' own reader of keyed files: it opens each file with the key its passphrase derives to
// for that file, read again and again, and what it writes SQLCipher reads back with the
// passphrase.
TEST(CipherFileTest, AKeyedFileReadsAgainWithItsPassphraseOnlyAndStaysAPassphraseFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = folder.filePath(QStringLiteral("first.sql"));
    const QString second = folder.filePath(QStringLiteral("second.sql"));
    // Both files get the same passphrase but different contents, 1 and 2, so reading the wrong
    // file would show in the value.
    ASSERT_TRUE(cipherfile::run(first, "secret", "CREATE TABLE t(a); INSERT INTO t VALUES (1);").ok);
    ASSERT_TRUE(cipherfile::run(second, "secret", "CREATE TABLE t(a); INSERT INTO t VALUES (2);").ok);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The rounds insert 10, 11 and 12 after the first row's 1. Round 0 therefore reads a count
        // of 2 and a maximum of 10, round 2 a count of 4 and a maximum of 12.
        const QString insert = QStringLiteral("INSERT INTO t VALUES (%1);").arg(10 + round);
        ASSERT_TRUE(cipherfile::run(first, "secret", insert).ok);
        const cipherfile::Result read = cipherfile::run(first, "secret", "SELECT count(*), max(a) FROM t;");
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.rows, QList<QVariantList>({ { qint64(2 + round), qint64(10 + round) } }));
        // The same passphrase on another file (another salt) reads that file.
        const cipherfile::Result other = cipherfile::run(second, "secret", "SELECT a FROM t;");
        ASSERT_TRUE(other.ok) << other.error.toStdString();
        EXPECT_EQ(other.rows, QList<QVariantList>({ { qint64(2) } }));
        // A passphrase differing only in the case of one letter, and then an empty one, must fail
        // even right after the correct one has worked on the same file.
        EXPECT_FALSE(cipherfile::run(first, "Secret", "SELECT a FROM t;").ok);
        EXPECT_FALSE(cipherfile::run(first, "", "SELECT a FROM t;").ok);
    }

    // SQLCipher's own shell opens what the reader wrote with the passphrase.
    const cipherfile::ShellResult shell
        = cipherfile::shell(first, QStringLiteral("PRAGMA key = 'secret';\nSELECT max(a) FROM t;\n"));
    EXPECT_EQ(shell.exitCode, 0);
    // The maximum left by the last of the three rounds.
    EXPECT_EQ(shell.output.trimmed(), "12");

    // A file made anew at the same place, with another passphrase and salt, reads with that one.
    ASSERT_TRUE(QFile::remove(first));
    // Same path, new file: a key kept from the earlier file under its path would no longer fit, so
    // this passes only if the key belongs to the present file and passphrase.
    ASSERT_TRUE(cipherfile::run(first, "other", "CREATE TABLE u(b); INSERT INTO u VALUES (3);").ok);
    EXPECT_FALSE(cipherfile::run(first, "secret", "SELECT b FROM u;").ok);
    const cipherfile::Result renewed = cipherfile::run(first, "other", "SELECT b FROM u;");
    ASSERT_TRUE(renewed.ok) << renewed.error.toStdString();
    EXPECT_EQ(renewed.rows, QList<QVariantList>({ { qint64(3) } }));
}

TEST(ConnectorText, TheSQLPluginConnectionTextJoinsHostPortAndDatabaseWithoutBlanks)
{
    struct Case {
        const char* host;
        qint64 port;
        const char* database;
        const char* expected;
    };
    // Separators stay even when a part is empty, so no host and no database still give ",3306@".
    // The port is written as it is, without a range check: 0, -1 and the largest 64-bit value come
    // out in plain digits, with no grouping or exponent.
    const Case cases[] = {
        { "db.example", 3306, "main", "db.example,3306@main" },
        { "10.0.0.5", 0, "quorvel", "10.0.0.5,0@quorvel" },
        { "", 3306, "", ",3306@" },
        { "host", -1, "db", "host,-1@db" },
        { "host", 9223372036854775807LL, "db", "host,9223372036854775807@db" },
    };
    for (const Case& c : cases) {
        // Called on the class, without a connector, so the text can be checked although the server
        // modes never open.
        EXPECT_EQ(ConnectorAPI::SQLPluginConnectionText(
                      QString::fromUtf8(c.host), c.port, QString::fromUtf8(c.database)),
            QString::fromUtf8(c.expected));
    }
}

} // namespace
