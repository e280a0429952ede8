/*
 * Checks how DataApi builds SQL statements from pieces such as table, fields, values, conditions,
 * orders and limit, and how it reports the outcome of running them through a ConnectorAPI. The
 * compose tests use a connector that stays closed, or none, and compare the text from statement()
 * together with the outcome fields. The DataApiDb tests open a new SQLite database in a temporary
 * data home and follow the same calls through to stored rows, counts, ids and error codes. The
 * usual order is an Init call, then Add calls, then one Execute call, after which the outcome is
 * read from the same object. A separate table of cases checks how Currency rounds, limits and
 * prints amounts.
 */
#include "apppaths.h"
#include "connectorapi.h"
#include "dataapi.h"
#include "runtimeexception.h"
#include "temporarydatahome.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Mode = ConnectorAPI::ModeSQL;

// Month, day, hour, minute and second have one digit each, so the expected '2024-03-05 07:08:09'
// also shows the zero padding. There are no milliseconds, so the value compares equal after a trip
// through that text.
const QDateTime sampleTime(QDate(2024, 3, 5), QTime(7, 8, 9));

// A connector that never opens (no MySQL client in this build): statements are composed and
// nothing is sent, so the composed text can be compared.
std::shared_ptr<ConnectorAPI> closedConnector(Mode mode = Mode::MySQL)
{
    return std::make_shared<ConnectorAPI>(
        mode, QStringLiteral("db.example"), 3306, QStringLiteral("main"), QString(), QString());
}

// ---- Composition ----

enum class Action { Select, Insert, Update, Delete };

// Turns the action of a table case into the matching Execute call, so that one loop can drive all
// four kinds of statement.
void run(DataApi& data, Action action)
{
    switch (action) {
    case Action::Select:
        data.ExecuteSelect();
        break;
    case Action::Insert:
        data.ExecuteInsert();
        break;
    case Action::Update:
        data.ExecuteUpdate();
        break;
    case Action::Delete:
        data.ExecuteDelete();
        break;
    }
}

// Whether the last execute found its statement complete: an incomplete one is reported as
// "Bad SQL Grammar", a complete one reaches the (closed) connector and takes its error.
bool composedCompletely(const DataApi& data)
{
    // Only meaningful after an Execute call: on a new object or right after an Init the message is
    // empty, and this would give true.
    return data.ErrorMessage != QLatin1String("Bad SQL Grammar");
}

// One row of the compose table. The build function gets a new DataApi and has to begin with an
// Init call, because that sets the table the later pieces belong to.
struct ComposeCase {
    const char* label;
    std::function<void(DataApi&)> build;
    Action action;
    // Compared character for character, so the trailing and doubled spaces count.
    QString expected;
    bool complete;
};

// The spacing in the expected texts follows from the pieces. A whole number or a date from
// AddConditionEqual ends in one space, a text or a piece from AddCondition in two, and the where
// clause adds one more. So "where id= 1" ends in two spaces, while "c >= 3" as the last condition
// ends in three.
TEST(DataApiCompose, StatementsAreComposedExactlyFromTheirPieces)
{
    const std::vector<ComposeCase> cases = {
        { "select of a whole table", [](DataApi& d) { d.InitSelect("client"); }, Action::Select,
            "select * from client ", true },
        { "update of the version",
            [](DataApi& d) {
                d.InitAction("versioncontrol");
                d.AddValue("version", 1);
                d.AddConditionEqual("id", 1);
            },
            Action::Update, "update versioncontrol set `version`= 1  where id= 1  ", true },
        { "delete of every row", [](DataApi& d) { d.InitAction("client"); }, Action::Delete,
            "delete from client ", true },
        { "select without a table keeps its other parts",
            [](DataApi& d) {
                // An empty table name is accepted here and raises nothing. Only the "from" part
                // drops out, the other parts are still written, and the statement counts as
                // incomplete.
                d.InitSelect("");
                d.AddField("a");
                d.AddConditionEqual("id", 5);
                d.AddOrder("a", "desc");
                d.AddLimit(3);
            },
            Action::Select, "select a where id= 5  order by a desc Limit 3 ", false },
        { "insert without values", [](DataApi& d) { d.InitAction("client"); }, Action::Insert,
            "insert into client", false },
        { "insert without a table",
            [](DataApi& d) {
                d.InitAction("");
                d.AddValue("a", 1);
            },
            Action::Insert, "(`a`) values (1)", false },
        { "update without an assignment",
            [](DataApi& d) {
                // The condition is written straight after "set", and the missing assignment alone
                // makes the statement incomplete.
                d.InitAction("client");
                d.AddConditionEqual("id", 1);
            },
            Action::Update, "update client set where id= 1  ", false },
        { "update without a table",
            [](DataApi& d) {
                // Without a table the words "update" and "set" are left out too, so only the
                // assignment remains.
                d.InitAction("");
                d.AddValue("a", 1);
            },
            Action::Update, "`a`= 1  ", false },
        { "delete without a table", [](DataApi& d) { d.InitAction(""); }, Action::Delete, "", false },
        { "limit 0 is written",
            [](DataApi& d) {
                d.InitSelect("t");
                // Zero is a real limit that asks for no rows; it must not be mistaken for "no
                // limit", which is -1.
                d.AddLimit(0);
            },
            Action::Select, "select * from t Limit 0 ", true },
        { "the last limit wins",
            [](DataApi& d) {
                d.InitSelect("t");
                d.AddLimit(2);
                d.AddLimit(7);
            },
            Action::Select, "select * from t Limit 7 ", true },
        { "limit -1 leaves the limit out",
            [](DataApi& d) {
                d.InitSelect("t");
                d.AddLimit(5);
                // The -1 also takes back the 5 set just before it, so a limit can be withdrawn
                // without a new Init.
                d.AddLimit(-1);
            },
            Action::Select, "select * from t ", true },
        { "two orders",
            [](DataApi& d) {
                d.InitSelect("t");
                d.AddOrder("a", "asc");
                d.AddOrder("b", "desc");
            },
            Action::Select, "select * from t order by a asc,b desc ", true },
        { "three conditions",
            [](DataApi& d) {
                d.InitSelect("t");
                d.AddConditionEqual("a", 1);
                d.AddConditionEqual("b", "x");
                d.AddCondition("c", ">=", 3);
            },
            Action::Select, "select * from t where a= 1 and b= 'x'  and c >= 3   ", true },
        { "fields with and without alias",
            [](DataApi& d) {
                d.InitSelect("client");
                d.AddField("id");
                // An alias is written with a space behind it, which is why the expected text has
                // "name ," with the space before the comma.
                d.AddField("nom", "name");
                d.AddField("email");
            },
            Action::Select, "select id,nom as name ,email from client ", true },
        { "column incremented by one",
            [](DataApi& d) {
                d.InitAction("t");
                // The assignment refers to the column itself, `hits`+1, so the database does the
                // addition and the old value need not be read first.
                d.AddOneValue("hits");
                d.AddConditionEqual("id", 2);
            },
            Action::Update, "update t set `hits`= `hits`+1 where id= 2  ", true },
        { "two increments",
            [](DataApi& d) {
                d.InitAction("t");
                d.AddOneValue("a");
                d.AddOneValue("b");
            },
            Action::Update, "update t set `a`= `a`+1 , `b`= `b`+1 ", true },
        { "insert of every value kind",
            [](DataApi& d) {
                d.InitAction("client");
                d.AddValue("id", 42);
                // The apostrophe is doubled inside the literal, giving 'O''Brien'. In the same
                // statement true becomes 1 and the date becomes quoted text.
                d.AddValue("nom", "O'Brien");
                d.AddValue("active", true);
                d.AddValue("seen", sampleTime);
            },
            Action::Insert,
            "insert into client(`id`,`nom`,`active`,`seen`) values (42,'O''Brien',1,'2024-03-05 07:08:09')",
            true },
        { "update of every value kind",
            [](DataApi& d) {
                d.InitAction("t");
                // The spacing of assignments depends on the kind: a number or a text is followed
                // by two spaces, a Boolean has no space after its equals sign, and a date is
                // followed by one space. A change to any one overload shows up here.
                d.AddValue("n", -7);
                d.AddValue("s", "a");
                d.AddValue("b", false);
                d.AddValue("d", sampleTime);
            },
            Action::Update, "update t set `n`= -7  , `s`= 'a'  , `b`=0  , `d`= '2024-03-05 07:08:09' ",
            true },
        { "every kind of condition",
            [](DataApi& d) {
                d.InitAction("t");
                d.AddConditionLike("nom", "%a_b%");
                // The list is copied as given, parentheses included. The caller therefore has to
                // quote and escape any texts in it, for example with DataApi::textLiteral.
                d.AddConditionIn("id", "(1,2,3)");
                d.AddConditionEqual("seen", sampleTime);
                d.AddCondition("seen", "<", sampleTime);
                d.AddCondition("nom", "<>", "x");
            },
            Action::Delete,
            "delete from t where nom like '%a_b%'  and id in (1,2,3)  and seen= '2024-03-05 07:08:09' and "
            "seen < "
            "'2024-03-05 07:08:09'  and nom <> 'x'   ",
            true },
        { "large and negative numbers",
            [](DataApi& d) {
                d.InitSelect("t");
                // Both ends of the 64-bit range must appear digit for digit. A detour through
                // double would spoil the upper one, since 9223372036854775807 has no exact double.
                d.AddConditionEqual("a", std::numeric_limits<qint64>::min());
                d.AddCondition("b", "<", std::numeric_limits<qint64>::max());
            },
            Action::Select, "select * from t where a= -9223372036854775808 and b < 9223372036854775807   ",
            true },
    };

    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own object, so no piece or error of an earlier case can reach the
        // next one.
        DataApi data(closedConnector());
        c.build(data);
        run(data, c.action);
        EXPECT_EQ(data.statement(), c.expected);
        EXPECT_EQ(composedCompletely(data), c.complete) << data.ErrorMessage.toStdString();
        // NoError is false for complete statements too, because the connector is closed; only the
        // message tells the two kinds of failure apart.
        EXPECT_FALSE(data.NoError);
    }
}

// Asks the compiler whether AddValue can be called with a V. A refused type then gives false,
// which a static_assert can test, instead of breaking the build.
template <typename V>
concept AddValueAccepts = requires(DataApi& d, V v)
{
    d.AddValue(QString(), v);
};

TEST(DataApiCompose, LiteralsAndWholeNumbersPickTheirOwnOverloads)
{
    static_assert(AddValueAccepts<int>);
    static_assert(AddValueAccepts<const char*>);
    static_assert(AddValueAccepts<bool>);
    static_assert(AddValueAccepts<QString>);
    // C++ converts any object pointer to bool implicitly, so a Boolean overload without a guard
    // would take these pointers and write 1 instead of a text. The const char* above has to keep
    // working as text.
    static_assert(!AddValueAccepts<const char16_t*>, "a pointer must not become a Boolean");
    static_assert(!AddValueAccepts<QString*>, "a pointer must not become a Boolean");
    static_assert(!AddValueAccepts<double>);

    DataApi data(closedConnector());
    data.InitAction("t");
    data.AddValue("a", 1);
    data.AddValue("b", "txt");
    data.AddValue("c", true);
    // From here on come integer types other than int: unsigned, short and the wider ones. Each
    // must find an overload without ambiguity and keep its value, the negative short included.
    data.AddValue("d", 5u);
    data.AddValue("e", qint64(6));
    data.AddValue("f", short(-7));
    data.AddValue("g", 8UL);
    data.AddValue("h", quint64(9));
    data.AddValue("i", QStringLiteral("q"));
    data.ExecuteInsert();
    EXPECT_EQ(data.statement(),
        QStringLiteral(
            "insert into t(`a`,`b`,`c`,`d`,`e`,`f`,`g`,`h`,`i`) values (1,'txt',1,5,6,-7,8,9,'q')"));

    data.InitSelect("t");
    // The type of the argument decides the literal, not its look: the number 1 is written bare,
    // the text "1" in quotes.
    data.AddConditionEqual("a", 1u);
    data.AddConditionEqual("b", "1");
    data.AddCondition("c", "=", 2L);
    data.AddCondition("d", "=", "2");
    data.ExecuteSelect();
    EXPECT_EQ(
        data.statement(), QStringLiteral("select * from t where a= 1 and b= '1'  and c = 2  and d = '2'   "));

    // A whole number beyond the 64-bit signed range is refused rather than wrapped.
    data.InitAction("t");
    EXPECT_THROW(data.AddValue("a", std::numeric_limits<quint64>::max()), InvalidArgumentException);
    // 1 shifted by 63 is 9223372036854775808, one more than the largest qint64, so it is the
    // smallest value that must be refused.
    EXPECT_THROW(data.AddConditionEqual("a", quint64(1) << 63), InvalidArgumentException);
}

// An invalid QDateTime raises before its piece is stored. The statements composed afterwards prove
// it: a leftover would appear as column d in the insert or as a where clause in the delete.
TEST(DataApiCompose, AMissingDateTimeIsRefusedAndAddsNothing)
{
    DataApi data(closedConnector());
    data.InitAction("t");
    EXPECT_THROW(data.AddValue("d", QDateTime()), NilObjectException);
    EXPECT_THROW(data.AddConditionEqual("d", QDateTime()), NilObjectException);
    EXPECT_THROW(data.AddCondition("d", "<", QDateTime()), NilObjectException);
    data.AddValue("a", 1);
    data.ExecuteInsert();
    EXPECT_EQ(data.statement(), QStringLiteral("insert into t(`a`) values (1)"));
    // Executing does not use up the pieces. The table is still t, and a delete simply ignores the
    // value that was added for the insert.
    data.ExecuteDelete();
    EXPECT_EQ(data.statement(), QStringLiteral("delete from t "));
}

TEST(DataApiCompose, InitClearsThePiecesAndTheOutcome)
{
    DataApi data(closedConnector());
    data.InitSelect("a");
    data.AddField("x");
    data.AddConditionEqual("y", 1);
    data.AddOrder("x", "asc");
    data.AddLimit(3);
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError);
    EXPECT_FALSE(data.ErrorMessage.isEmpty());

    data.InitAction("b");
    // After an Init, Count is -1, which means no result yet; a select without rows would give 0.
    EXPECT_EQ(data.Count, -1);
    EXPECT_EQ(data.ErrorCode, 0);
    EXPECT_TRUE(data.ErrorMessage.isEmpty());
    EXPECT_FALSE(data.NoError);
    // The statement of the last run stays until the next composition.
    EXPECT_EQ(data.statement(), QStringLiteral("select x from a where y= 1  order by x asc Limit 3 "));
    // A select may follow InitAction as well. It uses the table b, and the star shows that the
    // field, condition, order and limit of the first statement are gone.
    data.ExecuteSelect();
    EXPECT_EQ(data.statement(), QStringLiteral("select * from b "));
}

TEST(DataApiCompose, ANewObjectStartsEmpty)
{
    DataApi data(closedConnector());
    // A new object starts with Count 0, unlike one that has been through an Init, which starts at
    // -1.
    EXPECT_EQ(data.Count, 0);
    EXPECT_EQ(data.ErrorCode, 0);
    EXPECT_TRUE(data.ErrorMessage.isEmpty());
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.LastID, 0u);
    EXPECT_FALSE(data.ResetEofNext);
    EXPECT_TRUE(data.statement().isEmpty());
}

TEST(DataApiCompose, WithoutAConnectorInitAndSendingRaiseNilObject)
{
    // The constructor accepts a null connector; the error comes with the first call that needs
    // one.
    DataApi data(nullptr);
    EXPECT_THROW(data.InitSelect("t"), NilObjectException);
    EXPECT_EQ(data.Count, -1); // cleared before the error
    EXPECT_THROW(data.InitAction("t"), NilObjectException);
    EXPECT_THROW(data.CreateAlter("CREATE TABLE x (a);"), NilObjectException);
    EXPECT_THROW(data.ExecuteInsertRecord("t", DatabaseRow()), NilObjectException);
    // The failed Init set no table, so the statement is incomplete before the connector is
    // even looked at.
    EXPECT_NO_THROW(data.ExecuteDelete());
    EXPECT_EQ(data.ErrorMessage, QStringLiteral("Bad SQL Grammar"));
    EXPECT_THROW(data.EofNext(), NilObjectException);
    // Reading a column raises here as well, whereas an open result without a current row gives the
    // default value.
    EXPECT_THROW(data.ValInt("a"), NilObjectException);
}

// When the connector is closed, its error code and message are copied to the DataApi object. The
// test compares against the connector's own fields, so it does not depend on their wording.
TEST(DataApiCompose, AClosedConnectorsErrorIsCopiedAndNothingIsSent)
{
    auto connector = closedConnector(Mode::SQLPlugin);
    DataApi data(connector);
    data.InitSelect("t");
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1);
    EXPECT_EQ(data.ErrorCode, connector->ErrorCode);
    EXPECT_EQ(data.ErrorMessage, connector->ErrorMessage);

    data.InitAction("t");
    data.AddValue("a", 1);
    data.ExecuteInsert();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1); // left as InitAction set it
    EXPECT_EQ(data.ErrorMessage, connector->ErrorMessage);
    EXPECT_EQ(data.LastID, 0u);

    // CreateAlter takes a finished statement and needs no Init. Its text becomes statement()
    // unchanged, even though nothing is sent.
    data.CreateAlter("CREATE TABLE x (a);");
    EXPECT_EQ(data.statement(), QStringLiteral("CREATE TABLE x (a);"));
    EXPECT_FALSE(data.NoError);
    // Still the -1 from InitAction: a failing CreateAlter leaves Count alone.
    EXPECT_EQ(data.Count, -1);
}

// Currency holds a whole number of ten-thousandths in a qint64, so 12.3456 is kept as 123456 and
// printed with four decimals.
TEST(CurrencyValue, RoundsToFourDecimalsAndPrintsThem)
{
    struct Case {
        double value;
        qint64 tenThousandths;
        const char* text;
    };
    // Halves round away from zero: 0.00005 is half a ten-thousandth and becomes 1, its negative
    // becomes -1. Amounts beyond the range stop at the nearest qint64 limit instead of wrapping,
    // and a NaN becomes zero.
    const Case cases[] = {
        { 12.3456, 123456, "12.3456" },
        { 0.00005, 1, "0.0001" },
        { -0.00005, -1, "-0.0001" },
        { -2.5, -25000, "-2.5000" },
        { 0.0, 0, "0.0000" },
        { 1e30, std::numeric_limits<qint64>::max(), "922337203685477.5807" },
        { -1e30, std::numeric_limits<qint64>::min(), "-922337203685477.5808" },
        { std::nan(""), 0, "0.0000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Currency amount = Currency::fromDouble(c.value);
        EXPECT_EQ(amount.tenThousandths(), c.tenThousandths);
        EXPECT_EQ(amount.toString(), QString::fromUtf8(c.text));
    }
    // One unit is 10000 ten-thousandths. This amount of -1 is also what ValCurrency gives for a
    // column the result lacks.
    EXPECT_EQ(Currency::fromUnits(-1).toDouble(), -1.0);
}

// ---- Running statements on a real SQLCipher file ----

class DataApiDb : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own data home and an
    // empty people table. A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        connector_ = std::make_shared<ConnectorAPI>(Mode::SQLite, QStringLiteral("Quorvel"), 0,
            QStringLiteral("test"), QString(), QStringLiteral("K3Y"));
        ASSERT_TRUE(connector_->Open) << connector_->ErrorMessage.toStdString();
        DataApi data(connector_);
        // In SQLite an INTEGER PRIMARY KEY is the row id: an insert that names no id gets the
        // largest existing one plus one. In this new table that gives 1, 2, 3 and so on, and
        // several tests count on these numbers.
        data.CreateAlter("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, score REAL, born TEXT, "
                         "active INTEGER, photo BLOB);");
        ASSERT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
    }
    // The DataApi objects local to a test body are gone by now, so this drops the fixture's
    // reference while the data home still exists.
    void TearDown() override { connector_.reset(); }

    // Inserts a person through the builder and gives the new id.
    quint64 addPerson(const QString& name, qint64 active = 1)
    {
        // A DataApi of its own on the shared connector leaves the pieces, rows and LastID of the
        // caller's object untouched.
        DataApi data(connector_);
        data.InitAction("people");
        data.AddValue("name", name);
        data.AddValue("active", active);
        data.ExecuteInsert();
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        return data.LastID;
    }

    qint64 countPeople()
    {
        DataApi data(connector_);
        data.InitSelect("people");
        data.ExecuteSelect();
        EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        // This is the number of rows the select found. If the table were missing, the select would
        // fail and Count would be -1, so an expected 0 also proves that the table exists.
        return data.Count;
    }

    // Declared before the connector, so it is destroyed after it.
    TemporaryDataHome home_;
    std::shared_ptr<ConnectorAPI> connector_;
};

TEST_F(DataApiDb, ASelectWithoutRowsSucceedsWithCountZero)
{
    DataApi data(connector_);
    data.InitSelect("people");
    data.ExecuteSelect();
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(data.Count, 0);
    // Asking again past the end is allowed and keeps giving true.
    EXPECT_TRUE(data.EofNext());
    EXPECT_TRUE(data.EofNext());
    // An open result without a current row gives the getters' defaults, here an empty text and -1,
    // and raises nothing.
    EXPECT_EQ(data.ValString("name"), QString());
    EXPECT_EQ(data.ValInt("id"), -1);
}

TEST_F(DataApiDb, RowsAreWalkedFromTheFirstRowOnward)
{
    addPerson("Ann");
    addPerson("Bob");
    DataApi data(connector_);
    data.InitSelect("people");
    data.AddOrder("id", "asc");
    data.ExecuteSelect();
    ASSERT_TRUE(data.NoError);
    EXPECT_EQ(data.Count, 2);
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Ann")); // readable at once
    EXPECT_FALSE(data.ResetEofNext);

    // The first EofNext after an Init and a select does not move; it only sets ResetEofNext and
    // reports whether there is a row. That lets a loop of the form "while not EofNext" visit Ann
    // first, then Bob, and stop at the third call.
    EXPECT_FALSE(data.EofNext());
    EXPECT_TRUE(data.ResetEofNext);
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Ann"));
    EXPECT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Bob"));
    EXPECT_TRUE(data.EofNext());
    EXPECT_TRUE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QString()); // no current row
    EXPECT_EQ(data.Count, 2);

    // A later select does not clear the flag; only an Init does.
    data.ExecuteSelect();
    EXPECT_TRUE(data.ResetEofNext);
    // Because the flag is still set, this call already steps from Ann to Bob. A loop that must see
    // the first row needs an Init before its select.
    EXPECT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Bob"));
}

TEST_F(DataApiDb, ASecondInitClosesTheRowsOfTheFirstSelect)
{
    addPerson("Ann");
    addPerson("Bob");
    DataApi data(connector_);
    data.InitSelect("people");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 2);
    data.InitSelect("people");
    // The Init alone has closed the two rows, before any new select ran, and EofNext answers true
    // rather than raising.
    EXPECT_TRUE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QString());
}

TEST_F(DataApiDb, InsertsCountOneAndGiveTheNewRowId)
{
    DataApi data(connector_);
    data.InitAction("people");
    data.AddValue("name", "Ann");
    data.ExecuteInsert();
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(data.Count, 1);
    EXPECT_EQ(data.LastID, 1u);

    data.InitAction("people");
    // An id given by the caller is used as it is, and LastID reports it: 40, not the 2 that would
    // come next.
    data.AddValue("id", 40);
    data.AddValue("name", "Bob");
    data.ExecuteInsert();
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(data.LastID, 40u);

    // A failed insert keeps the Count of InitAction and the last id.
    data.InitAction("people");
    // 40 is already Bob's primary key, so the database refuses this row.
    data.AddValue("id", 40);
    data.ExecuteInsert();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1);
    EXPECT_EQ(data.ErrorCode, 19); // SQLITE_CONSTRAINT
    EXPECT_TRUE(data.ErrorMessage.contains(QStringLiteral("UNIQUE"))) << data.ErrorMessage.toStdString();
    EXPECT_EQ(data.LastID, 40u);
    EXPECT_EQ(countPeople(), 2);
}

// Count is 0 after a successful update or delete, however many rows were changed. To learn how
// many were touched, a caller has to select them, as this test does.
TEST_F(DataApiDb, UpdatesAndDeletesCountZeroWhateverTheyChange)
{
    addPerson("Ann", 1);
    addPerson("Bob", 1);
    addPerson("Cid", 1);
    addPerson("Dan", 0);

    DataApi data(connector_);
    data.InitAction("people");
    data.AddValue("score", 5);
    data.AddConditionEqual("active", 1);
    data.ExecuteUpdate();
    EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
    EXPECT_EQ(data.Count, 0);

    data.InitSelect("people");
    data.AddConditionEqual("score", 5);
    data.ExecuteSelect();
    // Ann, Bob and Cid are active and got the score; Dan is not and was left alone.
    EXPECT_EQ(data.Count, 3);

    data.InitAction("people");
    data.AddConditionEqual("active", 1);
    data.ExecuteDelete();
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(data.Count, 0);
    EXPECT_EQ(countPeople(), 1);

    // Without conditions every row goes.
    data.InitAction("people");
    data.ExecuteDelete();
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(countPeople(), 0);
}

TEST_F(DataApiDb, ValuesAndConditionsBindInTheirOwnOrder)
{
    const quint64 ann = addPerson("Ann");
    const quint64 bob = addPerson("Bob");
    DataApi data(connector_);
    data.InitAction("people");
    // The column name is both set to Zed and compared with Bob. If the two texts changed places,
    // the condition would match no row and Bob would keep his name.
    data.AddValue("name", "Zed");
    data.AddValue("born", sampleTime);
    data.AddValue("active", false);
    data.AddOneValue("score");
    data.AddConditionEqual("id", qint64(bob));
    data.AddCondition("name", "=", "Bob");
    data.ExecuteUpdate();
    ASSERT_TRUE(data.NoError) << data.ErrorMessage.toStdString();

    data.InitSelect("people");
    data.AddField("name");
    data.AddField("born", "birth");
    data.AddField("active");
    data.AddOrder("id", "asc");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 2);
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Ann"));
    EXPECT_TRUE(data.ValBool("active"));
    // The first call stays on Ann's row and the second moves on to the changed one.
    ASSERT_FALSE(data.EofNext());
    ASSERT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Zed"));
    EXPECT_EQ(data.ValDateTime("birth"), sampleTime);
    EXPECT_FALSE(data.ValBool("active"));
    EXPECT_EQ(data.ValString("born"), QString()); // only the alias names the column

    // The column's own value plus one.
    data.InitAction("people");
    // addPerson leaves score empty, and in SQL NULL plus 1 is still NULL. So every row first gets
    // 1, then the increment for Ann alone must give 2.
    data.AddValue("score", 1);
    data.ExecuteUpdate();
    data.InitAction("people");
    data.AddOneValue("score");
    data.AddConditionEqual("id", qint64(ann));
    data.ExecuteUpdate();
    data.InitSelect("people");
    data.AddConditionEqual("id", qint64(ann));
    data.ExecuteSelect();
    EXPECT_EQ(data.ValInt("score"), 2);
}

// Sends each text through insert, select, update and delete. The final delete empties the table
// again, which is why each round can expect exactly one match.
TEST_F(DataApiDb, HostileTextsAreStoredAndMatchedCharacterForCharacter)
{
    const QChar nul(u'\0');
    const QString values[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("''"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("`tick` and `tock`"),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("\\'"),
        QStringLiteral("x' and '1'='1"),
        QStringLiteral("a and b"),
        QStringLiteral("'; DROP TABLE people; --"),
        QStringLiteral("nul") + nul + QStringLiteral("inside") + nul,
        QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
        QStringLiteral("?"),
        QStringLiteral("   "),
        QString(),
    };

    for (const QString& value : values) {
        // The hex form keeps the label readable for texts with nul characters, blanks or no
        // characters at all.
        SCOPED_TRACE(value.toUtf8().toHex().toStdString());
        DataApi data(connector_);
        data.InitAction("people");
        data.AddValue("name", value);
        data.ExecuteInsert();
        ASSERT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        const quint64 id = data.LastID;

        data.InitSelect("people");
        data.AddField("id");
        data.AddField("name");
        // For the null QString this also shows that it is stored as an empty text: an SQL NULL
        // equals nothing, so Count would be 0.
        data.AddConditionEqual("name", value);
        data.ExecuteSelect();
        ASSERT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        EXPECT_EQ(data.Count, 1);
        EXPECT_EQ(data.ValInt("id"), static_cast<double>(id));
        // The size would reveal a text cut at a nul character. The value with two of them has 3 +
        // 1 + 6 + 1 = 11 characters.
        EXPECT_EQ(data.ValString("name").size(), value.size());
        EXPECT_EQ(data.ValString("name"), value);
        // The statement shows the value as a literal that cannot end early.
        EXPECT_TRUE(data.statement().contains(DataApi::textLiteral(value, Mode::SQLite)));

        data.InitSelect("people");
        data.AddCondition("name", "=", value);
        data.AddConditionEqual("id", qint64(id));
        data.ExecuteSelect();
        EXPECT_EQ(data.Count, 1);

        data.InitAction("people");
        // The same text now stands in the assignment and in the condition of one statement. A lone
        // question mark must stay data in both places and not be taken for a parameter.
        data.AddValue("born", value);
        data.AddConditionEqual("name", value);
        data.ExecuteUpdate();
        EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        data.InitSelect("people");
        data.AddConditionEqual("born", value);
        data.ExecuteSelect();
        EXPECT_EQ(data.Count, 1);
        EXPECT_EQ(data.ValString("born"), value);

        data.InitAction("people");
        data.AddConditionEqual("name", value);
        data.ExecuteDelete();
        EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        EXPECT_EQ(countPeople(), 0); // the table is still there, and only that row went
    }
}

TEST_F(DataApiDb, LikeInAndLimitSelectTheExpectedRows)
{
    // The four people get the ids 1 to 4 in this order, which the cases on id rely on.
    addPerson("Anna");
    addPerson("Hannah");
    addPerson("Bob");
    addPerson("100%");
    struct Case {
        const char* label;
        std::function<void(DataApi&)> build;
        qint64 count;
    };
    const std::vector<Case> cases = {
        { "like with wildcards", [](DataApi& d) { d.AddConditionLike("name", "%nn%"); }, 2 },
        { "like with an underscore", [](DataApi& d) { d.AddConditionLike("name", "B_b"); }, 1 },
        { "in", [](DataApi& d) { d.AddConditionIn("id", "(1,3)"); }, 2 },
        { "in with text literals",
            [](DataApi& d) {
                // AddConditionIn copies its list unchanged, so the texts are made into literals
                // first. The percent sign in "100%" is an ordinary character here, since only like
                // treats it as a wildcard.
                d.AddConditionIn("name",
                    "(" + DataApi::textLiteral("Bob", Mode::SQLite) + ","
                        + DataApi::textLiteral("100%", Mode::SQLite) + ")");
            },
            2 },
        { "limit", [](DataApi& d) { d.AddLimit(1); }, 1 },
        { "limit 0", [](DataApi& d) { d.AddLimit(0); }, 0 },
        { "condition and limit",
            [](DataApi& d) {
                // The ids 2, 3 and 4 pass the condition, and the limit of 10 is too high to cut
                // anything.
                d.AddCondition("id", ">", 1);
                d.AddLimit(10);
            },
            3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DataApi data(connector_);
        data.InitSelect("people");
        c.build(data);
        data.ExecuteSelect();
        EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
        EXPECT_EQ(data.Count, c.count);
    }
}

TEST_F(DataApiDb, AFailingSelectReportsTheDatabaseError)
{
    addPerson("Ann");
    DataApi data(connector_);
    data.InitSelect("people");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 1);

    data.InitSelect("nobody");
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError);
    // The 1 of the earlier select must not survive: after a failure Count is -1, which differs
    // from the 0 of a select that ran and found nothing.
    EXPECT_EQ(data.Count, -1);
    EXPECT_EQ(data.ErrorCode, 1); // SQLITE_ERROR
    EXPECT_EQ(data.ErrorMessage, QStringLiteral("no such table: nobody"));
}

TEST_F(DataApiDb, AnIncompleteStatementIsNotSent)
{
    DataApi data(connector_);
    data.InitSelect("");
    data.AddConditionEqual("id", 1);
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1);
    // This code comes from DataApi's own check of the pieces; the codes in the tests around it,
    // such as 1 and 19, come from SQLite.
    EXPECT_EQ(data.ErrorCode, -1);
    EXPECT_EQ(data.ErrorMessage, QStringLiteral("Bad SQL Grammar"));

    data.InitAction("people");
    data.ExecuteInsert();
    EXPECT_EQ(data.ErrorMessage, QStringLiteral("Bad SQL Grammar"));
    EXPECT_EQ(countPeople(), 0);
}

// CreateAlter does not reset the outcome the way an Init does. A failure leaves Count at the 3 of
// the select. A success sets Count to 0 but keeps the code and message of the earlier failure, so
// only NoError tells whether the last call worked.
TEST_F(DataApiDb, CreateAlterKeepsTheCountOfTheOperationBeforeIt)
{
    addPerson("Ann");
    addPerson("Bob");
    addPerson("Cid");
    DataApi data(connector_);
    data.InitSelect("people");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 3);

    data.CreateAlter("CREATE TABLEX broken;");
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, 3);
    EXPECT_EQ(data.ErrorCode, 1);
    EXPECT_TRUE(data.ErrorMessage.contains(QStringLiteral("syntax error")))
        << data.ErrorMessage.toStdString();
    const QString failure = data.ErrorMessage;

    data.CreateAlter("CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), email "
                     "VARCHAR(100), password IMAGE, PRIMARY KEY(id));");
    EXPECT_TRUE(data.NoError);
    EXPECT_EQ(data.Count, 0);
    EXPECT_EQ(data.ErrorCode, 1);
    EXPECT_EQ(data.ErrorMessage, failure);

    // The rows of the select are still readable after the other statements.
    EXPECT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Ann"));
}

// A second statement behind the semicolon makes the call fail, and the drop does not take effect.
// A comment behind the semicolon is not a statement and is accepted.
TEST_F(DataApiDb, CreateAlterRunsOneStatementOnly)
{
    DataApi data(connector_);
    data.CreateAlter("CREATE TABLE a (x); DROP TABLE people;");
    EXPECT_FALSE(data.NoError);
    EXPECT_FALSE(data.ErrorMessage.isEmpty());
    EXPECT_EQ(countPeople(), 0); // people still exists

    data.CreateAlter("CREATE TABLE b (x); -- the table of b\n");
    EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
}

// A missing column raises nothing: numbers give -1, dates are invalid, texts and images are empty.
// ValBool gives true, so a misspelt column name reads as yes.
TEST_F(DataApiDb, TheGettersGiveTheirDefaultsForAColumnTheResultLacks)
{
    addPerson("Ann");
    DataApi data(connector_);
    data.InitSelect("people");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 1);
    EXPECT_EQ(data.ValInt("missing"), -1);
    EXPECT_TRUE(data.ValBool("missing"));
    EXPECT_EQ(data.ValDouble("missing"), -1.0);
    EXPECT_EQ(data.ValString("missing"), QString());
    EXPECT_EQ(data.ValCurrency("missing"), Currency::fromUnits(-1));
    EXPECT_FALSE(data.ValDateTime("missing").isValid());
    EXPECT_TRUE(data.ValImage("missing").isNull());
    // Column names compare without regard to case.
    EXPECT_EQ(data.ValString("NAME"), QStringLiteral("Ann"));
}

TEST_F(DataApiDb, TheGettersConvertTheStoredValues)
{
    DataApi data(connector_);
    // CreateAlter runs any single statement, and the insert is written out here because AddValue
    // takes neither a fractional number nor a NULL.
    data.CreateAlter(
        "INSERT INTO people (id, name, score, born, active) VALUES (7, '12.5', 2.75, NULL, -3);");
    ASSERT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
    data.CreateAlter("INSERT INTO people (id, name, score, born, active) VALUES (8, 'abc', -2.5, "
                     "'2024-03-05 07:08:09', 0);");
    // NoError is not checked for this insert or the one before it; the Count of 3 below would
    // reveal a failure of either.
    data.CreateAlter("INSERT INTO people (id, name, score, born, active) VALUES (9, NULL, 12.34567, 'soon', "
                     "9007199254740993);");

    data.InitSelect("people");
    data.AddOrder("id", "asc");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 3);

    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EQ(data.ValInt("id"), 7);
    EXPECT_EQ(data.ValInt("score"), 2); // truncated
    // A text that holds a number is converted and then cut to a whole number: '12.5' gives 12,
    // while ValDouble keeps 12.5.
    EXPECT_EQ(data.ValInt("name"), 12);
    EXPECT_EQ(data.ValDouble("name"), 12.5);
    EXPECT_EQ(data.ValDouble("score"), 2.75);
    EXPECT_EQ(data.ValString("score"), QStringLiteral("2.75"));
    EXPECT_EQ(data.ValString("id"), QStringLiteral("7"));
    EXPECT_EQ(data.ValCurrency("score"), Currency::fromTenThousandths(27500));
    EXPECT_EQ(data.ValCurrency("id"), Currency::fromUnits(7));
    // The stored value is -3; any value other than zero counts as true, not just 1.
    EXPECT_TRUE(data.ValBool("active"));
    // A NULL date is the current date and time.
    const QDateTime now = data.ValDateTime("born");
    // The margin of one second on each side leaves room for a date without milliseconds.
    EXPECT_GE(now, before.addSecs(-1));
    EXPECT_LE(now, QDateTime::currentDateTime().addSecs(1));

    ASSERT_FALSE(data.EofNext());
    ASSERT_FALSE(data.EofNext());
    // Cut toward zero: -2.5 gives -2, not -3.
    EXPECT_EQ(data.ValInt("score"), -2);
    // A text that is no number gives 0; the -1 is for a missing column or row.
    EXPECT_EQ(data.ValInt("name"), 0);
    EXPECT_FALSE(data.ValBool("active"));
    EXPECT_EQ(data.ValDateTime("born"), sampleTime);
    EXPECT_EQ(data.ValCurrency("score"), Currency::fromTenThousandths(-25000));

    ASSERT_FALSE(data.EofNext());
    EXPECT_EQ(data.ValString("name"), QString());
    EXPECT_FALSE(data.ValDateTime("born").isValid()); // text that is no date
    // 12.34567 is 123456.7 ten-thousandths and is rounded up to 123457.
    EXPECT_EQ(data.ValCurrency("score"), Currency::fromTenThousandths(123457));
    // ValInt returns a double, which holds every whole number only up to 2 to the power of 53. The
    // stored value is one more than that and comes back one lower.
    EXPECT_EQ(data.ValInt("active"), 9007199254740992.0); // nearest double
    EXPECT_TRUE(data.ValImage("name").isNull());
}

TEST_F(DataApiDb, InsertRecordKeepsCountAndStoresEveryKindOfValue)
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    // PNG keeps pixels without loss, so the colour can be compared exactly after the image has
    // been stored and read.
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    DataApi data(connector_);
    addPerson("Ann");
    addPerson("Bob");
    data.InitSelect("people");
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 2);

    DatabaseRow row;
    row.setColumn("name", QStringLiteral("it's \"me\""));
    row.setColumn("score", 1.5);
    row.setColumn("born", sampleTime);
    row.setColumn("active", true);
    row.setColumn("photo", png);
    row.setColumn("NAME", QStringLiteral("Cid's")); // replaces the first name, keeps its place
    EXPECT_EQ(row.count(), 5);
    // The record goes in without an Init, and Count keeps the 2 of the select before it, whereas
    // ExecuteInsert sets it to 1. Only NoError and LastID tell about the new row.
    data.ExecuteInsertRecord("people", row);
    EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
    EXPECT_EQ(data.LastID, 3u);
    EXPECT_EQ(data.Count, 2);

    // A record without columns still adds a row, which takes the next id, 4.
    data.ExecuteInsertRecord("people", DatabaseRow());
    EXPECT_TRUE(data.NoError) << data.ErrorMessage.toStdString();
    EXPECT_EQ(data.LastID, 4u);

    DatabaseRow bad;
    bad.setColumn("nosuchcolumn", 1);
    data.ExecuteInsertRecord("people", bad);
    EXPECT_FALSE(data.NoError);
    // A failed record insert leaves both Count and LastID as they were.
    EXPECT_EQ(data.Count, 2);
    EXPECT_EQ(data.LastID, 4u);

    data.InitSelect("people");
    data.AddConditionEqual("id", 3);
    data.ExecuteSelect();
    ASSERT_EQ(data.Count, 1);
    EXPECT_EQ(data.ValString("name"), QStringLiteral("Cid's"));
    EXPECT_EQ(data.ValDouble("score"), 1.5);
    EXPECT_EQ(data.ValDateTime("born"), sampleTime);
    EXPECT_TRUE(data.ValBool("active"));
    const QImage stored = data.ValImage("photo");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(3, 2));
    EXPECT_EQ(stored.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(DataApiDb, AClosedConnectorStopsEveryStatement)
{
    // The connector is closed after a successful opening, so the test covers statements on a
    // database that exists but may no longer be used.
    connector_->Close();
    DataApi data(connector_);
    data.InitAction("people");
    data.AddValue("name", "Ann");
    data.ExecuteInsert();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1);
    EXPECT_EQ(data.LastID, 0u);

    DatabaseRow row;
    row.setColumn("name", QStringLiteral("Bob"));
    data.ExecuteInsertRecord("people", row);
    EXPECT_FALSE(data.NoError);

    data.InitSelect("people");
    data.ExecuteSelect();
    EXPECT_FALSE(data.NoError);
    EXPECT_EQ(data.Count, -1);
    // The select was never run, so there are no rows to walk, and EofNext raises instead of
    // answering true.
    EXPECT_THROW(data.EofNext(), NilObjectException);

    // Nothing reached the file.
    connector_->Open = true;
    EXPECT_EQ(countPeople(), 0);
}

// MySQL by default reads a backslash in a literal as an escape, so it has to be doubled to stay
// one character. SQLite takes it as it is, and doubling would change the text. The apostrophe is
// doubled in every mode.
TEST_F(DataApiDb, BackslashesAreDoubledOnlyForTheMySQLModes)
{
    const QString value = QStringLiteral("C:\\dir\\it's");
    struct Case {
        Mode mode;
        QString literal;
    };
    const Case cases[] = {
        { Mode::SQLite, "'C:\\dir\\it''s'" },
        { Mode::MySQL, "'C:\\\\dir\\\\it''s'" },
        { Mode::SQLPlugin, "'C:\\\\dir\\\\it''s'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(DataApi::textLiteral(value, c.mode), c.literal);

        // The SQLite case uses the open connector, which has no table t, so that select fails;
        // only the composed text matters, and it is there either way.
        DataApi data(c.mode == Mode::SQLite ? connector_ : closedConnector(c.mode));
        data.InitSelect("t");
        data.AddConditionEqual("p", value);
        data.AddConditionLike("q", value);
        data.ExecuteSelect();
        // QString::arg fills both places marked %1 with the same literal, so the equal and the
        // like condition must escape the value alike.
        EXPECT_EQ(
            data.statement(), QStringLiteral("select * from t where p= %1  and q like %1   ").arg(c.literal));
    }
}

} // namespace
