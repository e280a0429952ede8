/*
 * Collects the pieces of one SQL statement, composes them when an Execute operation is called,
 * runs the result through SQLite and hands back typed values from the rows. Each piece is stored
 * twice, once with its value written as a literal for display and once with a placeholder, so the
 * text that is shown and the text that is run keep the same shape. Execution goes from execute
 * through MakeSql to send, which turns a DatabaseException into the outcome members instead of
 * letting it escape. A select replaces the stored rows, and EofNext and the Val getters then work
 * on a current position in them. An Init call must come before the pieces of a new statement,
 * because the lists otherwise keep growing from the previous one.
 */
#include "dataapi.h"

#include "readingbudget.h"

#define SQLITE_HAS_CODEC
#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace {

// Shared by the literals, the bound parameters and ValDateTime, so a value that is written can be
// read back. It carries no time zone and no fraction of a second, so both are lost on the way to
// the database. Text in this form also sorts in time order, which comparisons on such columns rely
// on.
const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Code of the errors that this layer finds itself before the database is asked.
constexpr qint64 noConnectionCode = -1;

// Finalizes a prepared statement on every way out of runStatement, including the exceptions that
// leave it halfway through binding or stepping.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Keeps only the low byte of the code, which is the primary SQLite result: an extended code such
// as 2067 (a unique constraint) becomes 19 (a constraint). The message is copied into a QString
// here, before unwinding finalizes the statement and while it still describes this failure.
[[noreturn]] void throwDatabaseError(sqlite3* db, int rc)
{
    throw DatabaseException(rc & 0xff, QString::fromUtf8(sqlite3_errmsg(db)));
}

// Binds one value at a 1-based index, choosing the SQLite storage class from the type held in the
// variant. Types without a case of their own are sent as their text form. A number that does not
// fit raises DatabaseException, which send records like any refusal by the database.
void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    // An invalid variant and an explicit null both become SQL NULL; a null or empty string is not
    // caught here and goes on as text.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        rc = sqlite3_bind_null(statement, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            bool fits = false;
            // SQLite integers are signed 64-bit. The unsigned value is compared separately because
            // converting 2^63 to a signed number would wrap to a negative one, which must be
            // refused rather than stored.
            const qlonglong number = value.toLongLong(&fits);
            if (fits
                && (value.typeId() != QMetaType::ULongLong
                    || value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())))
                rc = sqlite3_bind_int64(statement, index, number);
            else
                throw DatabaseException(
                    SQLITE_RANGE, QStringLiteral("The number is too large for a database value"));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. That is
            // required because the local array is gone by the time the statement is stepped; the
            // text cases below depend on the same copy.
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(),
                static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dateTime = value.toDateTime();
            // A date-time held in a variant becomes NULL when invalid, whereas the literal
            // overload for date-times raises an exception. Record inserts come this way; values
            // added with AddValue arrive here already formatted as text.
            if (!dateTime.isValid()) {
                rc = sqlite3_bind_null(statement, index);
                break;
            }
            const QByteArray text = dateTime.toString(dateTimeFormat).toUtf8();
            rc = sqlite3_bind_text64(statement, index, text.constData(),
                static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            // The explicit length keeps every character, a NUL included.
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(statement, index, text.constData(),
                static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throwDatabaseError(db, rc);
}

// Drops the fraction and clamps to the qint64 range, so 2.9 gives 2, -2.9 gives -2 and 1e20 gives
// the largest qint64. The checks must come before the cast, since casting NaN or an out-of-range
// double to an integer is undefined behaviour.
qint64 truncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The upper test includes equality because 2^63 itself is one too large for qint64. The lower
    // test does not, because -2^63 is exactly the smallest qint64.
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// A whole number from text, as the database reads one: the whole text when it is a number,
// otherwise its leading digits (with a sign), otherwise 0.
qint64 textToInt64(const QByteArray& raw)
{
    // Three attempts, strictest first. "42" is taken whole, "12.9" and "1e3" go through double and
    // give 12 and 1000, and "42abc" fails both and is cut to "42". Text such as "abc" leaves an
    // empty prefix, whose failed conversion gives 0.
    const QByteArray text = raw.trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double real = text.toDouble(&ok);
    if (ok)
        return truncateToInt64(real);
    qsizetype end = 0;
    if (end < text.size() && (text.at(end) == '-' || text.at(end) == '+'))
        ++end;
    while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9')
        ++end;
    return text.left(end).toLongLong(&ok);
}

} // namespace

// One value of a result row, as the database gave it.
struct DataApi::Cell {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0.0;
    QByteArray bytes;
};

// The rows of a select, read whole. It stands on its first row when it is made.
struct DataApi::ResultSet {
    QStringList columns;
    QList<QList<Cell>> rows;
    qsizetype position = 0;
    bool closed = false;

    // Drops the rows but keeps the column names. Reading a known column afterwards therefore finds
    // no current row, while an unknown column is still reported as unknown.
    void close()
    {
        closed = true;
        rows.clear();
        position = 0;
    }
    bool afterLastRow() const { return closed || position >= rows.size(); }
    void moveNext()
    {
        if (position < rows.size())
            ++position;
    }
};

namespace {

// Prepares, binds and steps one statement; collects its rows into result when given. Raises
// DatabaseException when the database refuses it.
template <typename ResultSet, typename Cell>
void runStatement(sqlite3* db, const QString& sql, const QVariantList& values, ResultSet* result)
{
    // The row and result types are template parameters because they are private to DataApi and
    // this free function cannot name them; send supplies them. The UTF-8 copy must outlive both
    // prepare calls, since tail and end point into it.
    const QByteArray text = sql.toUtf8();
    const char* const end = text.constData() + text.size();
    const char* tail = nullptr;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, &tail);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK)
        throwDatabaseError(db, rc);

    // One statement per call: whatever follows it may only be blanks or comments.
    if (tail && tail < end) {
        // Preparing the remainder lets SQLite itself decide whether it holds anything to run:
        // blanks and comments give a null statement, a second statement gives a real one. With
        // "select 1; select 2" the call is refused before the first statement has been stepped, so
        // nothing is half done.
        sqlite3_stmt* extraRaw = nullptr;
        rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &extraRaw, nullptr);
        StatementPtr extra(extraRaw);
        if (rc != SQLITE_OK)
            throwDatabaseError(db, rc);
        if (extra)
            throw DatabaseException(SQLITE_ERROR, QStringLiteral("Only one statement can be run at a time"));
    }
    if (!statement)
        return; // blanks or comments only: nothing to run

    // SQLite treats an unbound placeholder as NULL without complaint, so a mismatch is caught here
    // before any value is bound. A statement given to CreateAlter has no values and so must have
    // no placeholders.
    if (sqlite3_bind_parameter_count(statement.get()) != values.size())
        throw DatabaseException(SQLITE_RANGE, QStringLiteral("The statement does not match its values"));
    for (qsizetype i = 0; i < values.size(); ++i)
        bindValue(db, statement.get(), static_cast<int>(i + 1), values.at(i));

    // The names are gathered before stepping, so a select that finds no rows still knows its
    // columns.
    const int columnCount = sqlite3_column_count(statement.get());
    if (result) {
        for (int c = 0; c < columnCount; ++c)
            result->columns.append(QString::fromUtf8(sqlite3_column_name(statement.get(), c)));
    }
    // Without a result the loop still steps to the end, because a statement has finished only when
    // SQLite reports SQLITE_DONE. Any other code that ends the loop is an error, even after some
    // rows have been read.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (!result)
            continue;
        QList<Cell> row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            Cell cell;
            switch (sqlite3_column_type(statement.get(), c)) {
            case SQLITE_INTEGER:
                cell.type = Cell::Type::Integer;
                cell.integer = sqlite3_column_int64(statement.get(), c);
                break;
            case SQLITE_FLOAT:
                cell.type = Cell::Type::Real;
                cell.real = sqlite3_column_double(statement.get(), c);
                break;
            case SQLITE_TEXT: {
                cell.type = Cell::Type::Text;
                // The text is fetched before its length, as SQLite may convert the value on the
                // first call and the length must describe the converted form. The pointer is valid
                // only until the next step, so the bytes are copied at once.
                const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
                cell.bytes = QByteArray(data, sqlite3_column_bytes(statement.get(), c));
                break;
            }
            case SQLITE_BLOB: {
                cell.type = Cell::Type::Blob;
                // A zero-length blob comes back as a null pointer with length 0, which makes an
                // empty array.
                const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.get(), c));
                cell.bytes = QByteArray(data, sqlite3_column_bytes(statement.get(), c));
                break;
            }
            // NULL needs no work, since a new Cell already has type Null.
            default:
                break;
            }
            row.append(cell);
        }
        result->rows.append(row);
    }
    if (rc != SQLITE_DONE)
        throwDatabaseError(db, rc);
}

// Wraps a name in double quotes and doubles those inside it, so a"b becomes "a""b" and remains a
// single identifier.
QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// ---------------------------------------------------------------------------------------------

void DataApi::SqlList::append(const QString& separator, const QString& piece, const QString& boundPiece,
    const QVariantList& pieceValues)
{
    // The separator goes only between pieces, so callers never need to know whether theirs is the
    // first. Both texts and the values must grow together: the nth placeholder in bound belongs to
    // the nth entry of values.
    if (!isEmpty()) {
        text += separator;
        bound += separator;
    }
    text += piece;
    bound += boundPiece;
    values += pieceValues;
}

void DataApi::SqlList::clear()
{
    text.clear();
    bound.clear();
    values.clear();
}

DataApi::DataApi(std::shared_ptr<ConnectorAPI> source) : source(std::move(source)) { }

// Defined here rather than in the header because destroying the unique_ptr to ResultSet needs the
// complete type, which only this file has.
DataApi::~DataApi() = default;

ConnectorAPI::ModeSQL DataApi::mode() const
{
    // A null source falls back to the SQLite rules, so adding pieces never dereferences it; the
    // exception for a missing source comes from Reset or send.
    return source ? source->Mode : ConnectorAPI::ModeSQL::SQLite;
}

// Turns O'Neil into 'O''Neil'. In this class the outcome is used only in the displayed statement;
// callers also need it to write the members of a list for AddConditionIn, which is run as it
// stands.
QString DataApi::textLiteral(const QString& value, ConnectorAPI::ModeSQL mode)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    // A MySQL server reads a backslash inside a literal as an escape.
    if (mode == ConnectorAPI::ModeSQL::MySQL || mode == ConnectorAPI::ModeSQL::SQLPlugin)
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

DataApi::Value DataApi::literal(qint64 value) const
{
    return { QString::number(value), QVariant(value) };
}

DataApi::Value DataApi::literal(const QString& value) const
{
    return { textLiteral(value, mode()), QVariant(value) };
}

DataApi::Value DataApi::literal(const QDateTime& value) const
{
    // Raised while the argument of addCondition or addValue is still being evaluated, so no list
    // has changed when the exception leaves.
    if (!value.isValid())
        throw NilObjectException(QStringLiteral("The date-time value is missing"));
    // The parameter is the formatted text rather than the QDateTime, so the bound value and the
    // displayed literal are character for character the same.
    const QString text = value.toString(dateTimeFormat);
    return { textLiteral(text, mode()), QVariant(text) };
}

// ---- Building ----

void DataApi::Reset()
{
    // Everything is cleared before the source is checked, so even a failing Init leaves no old
    // pieces behind. LastID and the last composed statement are kept.
    ConditionNames.clear();
    FieldNames.clear();
    FieldValueNames.clear();
    OrderNames.clear();
    TableNames.clear();
    ValueNames.clear();
    LimitValues = -1;
    NoError = false;
    Count = -1;
    ErrorMessage.clear();
    ErrorCode = 0;
    ResetEofNext = false;

    if (!source)
        throw NilObjectException(QStringLiteral("The statement has no database connection"));
    // The result is closed, not destroyed. If the next select fails, EofNext then finds an
    // existing result without rows and returns true, so a reading loop ends at once instead of
    // meeting NilObjectException.
    if (qv_Data)
        qv_Data->close();
}

void DataApi::InitSelect(const QString& table)
{
    Reset();
    TableNames = table;
}

void DataApi::InitAction(const QString& table)
{
    InitSelect(table);
}

void DataApi::AddField(const QString& name)
{
    FieldNames.append(QStringLiteral(","), name, name, {});
}

void DataApi::AddField(const QString& name, const QString& alias)
{
    // The same text serves both forms, since names and aliases are SQL and cannot be bound as
    // parameters.
    const QString piece = name + QStringLiteral(" as ") + alias + QLatin1Char(' ');
    FieldNames.append(QStringLiteral(","), piece, piece, {});
}

void DataApi::AddLimit(qint64 limit)
{
    LimitValues = limit;
}

void DataApi::AddOrder(const QString& name, const QString& direction)
{
    const QString piece = name + QLatin1Char(' ') + direction;
    OrderNames.append(QStringLiteral(","), piece, piece, {});
}

// Builds one comparison in both forms. For the head "age= ", the value 5 and the tail " ", the
// displayed text gains "age= 5 " and the bound text "age= ? ", with 5 added to the values. The
// tail must end in a blank, because the separator "and " does not begin with one.
void DataApi::addCondition(const QString& head, const Value& value, const QString& tail)
{
    ConditionNames.append(QStringLiteral("and "), head + value.literal + tail, head + QLatin1Char('?') + tail,
        { value.parameter });
}

void DataApi::AddConditionEqual(const QString& name, qint64 value)
{
    addCondition(name + QStringLiteral("= "), literal(value), QStringLiteral(" "));
}

void DataApi::AddConditionEqual(const QString& name, const QString& value)
{
    addCondition(name + QStringLiteral("= "), literal(value), QStringLiteral("  "));
}

void DataApi::AddConditionEqual(const QString& name, const QDateTime& value)
{
    addCondition(name + QStringLiteral("= "), literal(value), QStringLiteral(" "));
}

void DataApi::AddCondition(const QString& name, const QString& op, const QString& value)
{
    addCondition(name + QLatin1Char(' ') + op + QLatin1Char(' '), literal(value), QStringLiteral("  "));
}

void DataApi::AddCondition(const QString& name, const QString& op, qint64 value)
{
    addCondition(name + QLatin1Char(' ') + op + QLatin1Char(' '), literal(value), QStringLiteral("  "));
}

void DataApi::AddCondition(const QString& name, const QString& op, const QDateTime& value)
{
    addCondition(name + QLatin1Char(' ') + op + QLatin1Char(' '), literal(value), QStringLiteral("  "));
}

void DataApi::AddConditionLike(const QString& name, const QString& pattern)
{
    addCondition(name + QStringLiteral(" like "), literal(pattern), QStringLiteral("  "));
}

void DataApi::AddConditionIn(const QString& name, const QString& list)
{
    // The list is the same in both forms and adds no values, so it must not contain placeholders:
    // the count check in runStatement would refuse the statement.
    const QString piece = name + QStringLiteral(" in ") + list + QStringLiteral("  ");
    ConditionNames.append(QStringLiteral("and "), piece, piece, {});
}

// Feeds three lists, since the kind of statement is not known until an Execute call. An insert
// reads FieldNames and ValueNames, an update reads FieldValueNames. The parameter is stored in
// both value lists, but a statement uses only one of them, so it is bound once.
void DataApi::addValue(const QString& name, const Value& value, const QString& assignTail)
{
    const QString column = QLatin1Char('`') + name + QLatin1Char('`');
    FieldNames.append(QStringLiteral(","), column, column, {});
    ValueNames.append(QStringLiteral(","), value.literal, QStringLiteral("?"), { value.parameter });
    FieldValueNames.append(QStringLiteral(", "), column + QStringLiteral("= ") + value.literal + assignTail,
        column + QStringLiteral("= ?") + assignTail, { value.parameter });
}

void DataApi::AddValue(const QString& name, qint64 value)
{
    addValue(name, literal(value), QStringLiteral("  "));
}

void DataApi::AddValue(const QString& name, const QString& value)
{
    addValue(name, literal(value), QStringLiteral("  "));
}

void DataApi::AddValue(const QString& name, const QDateTime& value)
{
    addValue(name, literal(value), QStringLiteral(" "));
}

void DataApi::AddValue(const QString& name, bool value)
{
    const QString column = QLatin1Char('`') + name + QLatin1Char('`');
    const QString digit = value ? QStringLiteral("1") : QStringLiteral("0");
    // Stored as the number 1 or 0, so the bound value matches the digit in the displayed text.
    const QVariant parameter(qint64(value ? 1 : 0));
    FieldNames.append(QStringLiteral(","), column, column, {});
    ValueNames.append(QStringLiteral(","), digit, QStringLiteral("?"), { parameter });
    FieldValueNames.append(QStringLiteral(", "), column + QLatin1Char('=') + digit + QStringLiteral("  "),
        column + QStringLiteral("=?  "), { parameter });
}

void DataApi::AddOneValue(const QString& name)
{
    const QString column = QLatin1Char('`') + name + QLatin1Char('`');
    // The database does the addition, so no earlier read of the value is needed. For the column
    // hits the assignment is `hits`= `hits`+1. It goes only to the update list, so an insert does
    // not see it.
    const QString piece = column + QStringLiteral("= ") + column + QStringLiteral("+1 ");
    FieldValueNames.append(QStringLiteral(", "), piece, piece, {});
}

// Composes the statement for the action and returns whether its required parts are present. The
// text is stored even when they are not, so statement() can show the fragment; an unknown action
// stores empty text and returns false. Conditions are not required: an update or delete without
// them is complete and applies to every row of the table.
bool DataApi::MakeSql(const QString& action)
{
    // Both forms of the statement grow together: `sql` with the values as literals (what
    // statement() shows) and `bound` with placeholders, whose values are gathered in order.
    QString sql;
    QString bound;
    QVariantList values;
    auto addText = [&](const QString& text) {
        sql += text;
        bound += text;
    };
    // Lists must be added in the order in which they appear in the SQL, because placeholders are
    // matched to values by position alone.
    auto addList = [&](const SqlList& list) {
        sql += list.text;
        bound += list.bound;
        values += list.values;
    };

    bool complete = false;
    if (action == QLatin1String("select")) {
        addText(QStringLiteral("select "));
        if (FieldNames.isEmpty()) {
            addText(QStringLiteral("* "));
        } else {
            addList(FieldNames);
            addText(QStringLiteral(" "));
        }
        if (!TableNames.isEmpty())
            addText(QStringLiteral("from ") + TableNames + QLatin1Char(' '));
        if (!ConditionNames.isEmpty()) {
            addText(QStringLiteral("where "));
            addList(ConditionNames);
            addText(QStringLiteral(" "));
        }
        if (!OrderNames.isEmpty()) {
            addText(QStringLiteral("order by "));
            addList(OrderNames);
            addText(QStringLiteral(" "));
        }
        // The limit is a number formatted here, so it is written directly in both forms. A limit
        // of 0 is written too and gives no rows; only -1 leaves the clause out.
        if (LimitValues != -1)
            addText(QStringLiteral("Limit ") + QString::number(LimitValues) + QLatin1Char(' '));
        complete = !TableNames.isEmpty();
    } else if (action == QLatin1String("insert")) {
        // Without a table the statement is incomplete; it starts from nothing rather than from
        // whatever was composed before.
        if (!TableNames.isEmpty())
            addText(QStringLiteral("insert into ") + TableNames);
        if (!FieldNames.isEmpty() && !ValueNames.isEmpty()) {
            addText(QStringLiteral("("));
            addList(FieldNames);
            addText(QStringLiteral(") values ("));
            addList(ValueNames);
            addText(QStringLiteral(")"));
        }
        complete = !TableNames.isEmpty() && !FieldNames.isEmpty() && !ValueNames.isEmpty();
    } else if (action == QLatin1String("update")) {
        if (!TableNames.isEmpty())
            addText(QStringLiteral("update ") + TableNames + QStringLiteral(" set "));
        // Assignments come before conditions, so their values are bound first. Setting one column
        // to 7 where id is 3 gives the values 7, 3. Order and limit play no part in an update or a
        // delete.
        if (!FieldValueNames.isEmpty())
            addList(FieldValueNames);
        if (!ConditionNames.isEmpty()) {
            addText(QStringLiteral("where "));
            addList(ConditionNames);
            addText(QStringLiteral(" "));
        }
        complete = !TableNames.isEmpty() && !FieldValueNames.isEmpty();
    } else if (action == QLatin1String("delete")) {
        if (!TableNames.isEmpty())
            addText(QStringLiteral("delete from ") + TableNames + QLatin1Char(' '));
        if (!ConditionNames.isEmpty()) {
            addText(QStringLiteral("where "));
            addList(ConditionNames);
            addText(QStringLiteral(" "));
        }
        complete = !TableNames.isEmpty();
    }

    SQLStatement = sql;
    boundStatement_ = bound;
    boundValues_ = values;
    return complete;
}

// ---- Running ----

void DataApi::execute(const QString& action, Kind kind)
{
    // An incomplete statement is recorded as a failure and never reaches the connection.
    if (!MakeSql(action)) {
        NoError = false;
        Count = -1;
        ErrorMessage = QStringLiteral("Bad SQL Grammar");
        ErrorCode = -1;
        return;
    }
    send(kind, boundStatement_, boundValues_);
}

void DataApi::send(Kind kind, const QString& sql, const QVariantList& values)
{
    if (!source)
        throw NilObjectException(QStringLiteral("The statement has no database connection"));
    // A connector that is not open is an ordinary outcome, reported with the connector's own
    // error. A null source is a programming error and raises an exception instead.
    if (!source->Open) {
        NoError = false;
        ErrorMessage = source->ErrorMessage;
        ErrorCode = source->ErrorCode;
        if (kind == Kind::Select)
            Count = -1;
        return;
    }
    try {
        // Only SQLite mode yields a handle. In any other mode the statement is not run and the
        // outcome carries noConnectionCode.
        sqlite3* db = source->Mode == ConnectorAPI::ModeSQL::SQLite ? source->db_sqlite() : nullptr;
        if (!db)
            throw DatabaseException(
                noConnectionCode, QStringLiteral("The database connection is not available"));
        switch (kind) {
        case Kind::Select: {
            // The rows are collected in a local object and moved into qv_Data only after the whole
            // select has succeeded, so an error on a later row never leaves a partial result to
            // read.
            auto rows = std::make_unique<ResultSet>();
            runStatement<ResultSet, Cell>(db, sql, values, rows.get());
            qv_Data = std::move(rows);
            Count = qv_Data->rows.size();
            break;
        }
        case Kind::Insert:
            runStatement<ResultSet, Cell>(db, sql, values, nullptr);
            // Read straight after the insert, since SQLite keeps this value per connection and a
            // later insert would replace it. A failed insert leaves LastID as it was.
            LastID = static_cast<quint64>(sqlite3_last_insert_rowid(db));
            Count = 1;
            break;
        case Kind::Change:
            runStatement<ResultSet, Cell>(db, sql, values, nullptr);
            // Count is 0 after a successful update, delete or schema statement, however many rows
            // were affected; success is told by NoError.
            Count = 0;
            break;
        }
        NoError = true;
    } catch (const DatabaseException& error) {
        NoError = false;
        ErrorMessage = error.Message();
        ErrorCode = error.ErrorNumber();
        // Only a select resets Count on failure. The other kinds leave the value that was there,
        // which is -1 after an Init.
        if (kind == Kind::Select)
            Count = -1;
    }
}

void DataApi::ExecuteSelect()
{
    execute(QStringLiteral("select"), Kind::Select);
}

void DataApi::ExecuteInsert()
{
    execute(QStringLiteral("insert"), Kind::Insert);
}

void DataApi::ExecuteUpdate()
{
    execute(QStringLiteral("update"), Kind::Change);
}

void DataApi::ExecuteDelete()
{
    execute(QStringLiteral("delete"), Kind::Change);
}

void DataApi::CreateAlter(const QString& statement)
{
    // Replaces the displayed statement only; the collected pieces and the last bound statement
    // stay as they are.
    SQLStatement = statement;
    send(Kind::Change, statement, {});
}

void DataApi::ExecuteInsertRecord(const QString& table, const DatabaseRow& row)
{
    // Builds its own SQL from the row without MakeSql, so pieces being collected for another
    // statement are neither used nor disturbed, and statement() does not show this insert.
    QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table);
    QVariantList values;
    if (row.isEmpty()) {
        // SQLite does not accept empty column and value lists, so a row without columns needs this
        // form, which fills in the table's defaults.
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList marks;
        // Names, marks and values are added in the same pass, which keeps them aligned. Columns a
        // and b give ("a", "b") VALUES (?, ?).
        for (const DatabaseRow::Column& column : row.columns()) {
            names.append(quoteIdentifier(column.first));
            marks.append(QStringLiteral("?"));
            values.append(column.second);
        }
        sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    const qint64 countBefore = Count;
    send(Kind::Insert, sql, values);
    // Count belongs to the statements built here, not to inserted records.
    Count = countBefore;
}

// Made for a loop that runs while the result is false. With two rows the calls return false,
// false, true, and further calls stay true because moveNext stops at the end. ResetEofNext marks
// whether the first call has happened, and an Init call clears it.
bool DataApi::EofNext()
{
    if (!qv_Data)
        throw NilObjectException(QStringLiteral("No rows have been selected"));
    if (!ResetEofNext)
        ResetEofNext = true; // the first call stays on the first row
    else
        qv_Data->moveNext();
    return qv_Data->afterLastRow();
}

// ---- Reading the current row ----

const DataApi::Cell* DataApi::cell(const QString& column) const
{
    if (!qv_Data)
        throw NilObjectException(QStringLiteral("No rows have been selected"));
    qsizetype index = -1;
    // Names are compared without regard to case, and when two columns share a name the first one
    // wins.
    for (qsizetype i = 0; i < qv_Data->columns.size(); ++i) {
        if (qv_Data->columns.at(i).compare(column, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    // Tested before the row, so an unknown column is reported even when there are no rows. The Val
    // getters catch this exception and return their defaults, but let NilObjectException pass.
    if (index < 0)
        throw InvalidArgumentException(QStringLiteral("The result has no column %1").arg(column));
    if (qv_Data->afterLastRow())
        return nullptr;
    // The pointer refers into the stored rows and is valid only until the next select or Init
    // call.
    return &qv_Data->rows.at(qv_Data->position).at(index);
}

double DataApi::ValInt(const QString& column) const
{
    try {
        const Cell* value = cell(column);
        if (!value)
            return -1;
        // NULL gives 0, which keeps it apart from the -1 for a missing column or row. Fractions
        // are dropped, so 2.9 gives 2. The result is a double, so whole numbers are exact only up
        // to 2^53.
        switch (value->type) {
        case Cell::Type::Integer:
            return static_cast<double>(value->integer);
        case Cell::Type::Real:
            return static_cast<double>(truncateToInt64(value->real));
        case Cell::Type::Text:
        case Cell::Type::Blob:
            return static_cast<double>(textToInt64(value->bytes));
        case Cell::Type::Null:
            return 0;
        }
    } catch (const InvalidArgumentException&) {
    }
    return -1;
}

bool DataApi::ValBool(const QString& column) const
{
    // Built on ValInt, so NULL and the text "0.9" are false, while a missing column gives -1 and
    // therefore true.
    return std::trunc(ValInt(column)) != 0;
}

double DataApi::ValDouble(const QString& column) const
{
    try {
        const Cell* value = cell(column);
        if (!value)
            return -1.0;
        switch (value->type) {
        case Cell::Type::Integer:
            return static_cast<double>(value->integer);
        case Cell::Type::Real:
            return value->real;
        case Cell::Type::Text:
        case Cell::Type::Blob: {
            bool ok = false;
            // The whole text must be a number here: "12abc" gives 0.0, although ValInt reads 12
            // from it.
            const double number = value->bytes.trimmed().toDouble(&ok);
            return ok ? number : 0.0;
        }
        case Cell::Type::Null:
            return 0.0;
        }
    } catch (const InvalidArgumentException&) {
    }
    return -1.0;
}

QString DataApi::ValString(const QString& column) const
{
    try {
        const Cell* value = cell(column);
        if (!value)
            return QString();
        switch (value->type) {
        case Cell::Type::Integer:
            return QString::number(value->integer);
        case Cell::Type::Real:
            // Fifteen significant digits hide the rounding noise of binary fractions, so 0.1 + 0.2
            // reads as 0.3. Very large or small values appear with an exponent, such as 1e+20.
            return QString::number(value->real, 'g', 15);
        case Cell::Type::Text:
        case Cell::Type::Blob:
            return QString::fromUtf8(value->bytes);
        case Cell::Type::Null:
            return QString();
        }
    } catch (const InvalidArgumentException&) {
    }
    return QString();
}

Currency DataApi::ValCurrency(const QString& column) const
{
    const Currency fallback = Currency::fromUnits(-1);
    try {
        const Cell* value = cell(column);
        if (!value)
            return fallback;
        switch (value->type) {
        case Cell::Type::Integer:
            // Asks whether the number times Currency::scale still fits in qint64. Dividing the
            // limits instead of multiplying the value keeps the test itself from overflowing;
            // numbers outside go through double.
            if (value->integer > std::numeric_limits<qint64>::max() / Currency::scale
                || value->integer < std::numeric_limits<qint64>::min() / Currency::scale)
                return Currency::fromDouble(static_cast<double>(value->integer));
            return Currency::fromUnits(value->integer);
        case Cell::Type::Real:
            return Currency::fromDouble(value->real);
        case Cell::Type::Text:
        case Cell::Type::Blob: {
            bool ok = false;
            const double number = value->bytes.trimmed().toDouble(&ok);
            return ok ? Currency::fromDouble(number) : Currency();
        }
        case Cell::Type::Null:
            return Currency();
        }
    } catch (const InvalidArgumentException&) {
    }
    return fallback;
}

QDateTime DataApi::ValDateTime(const QString& column) const
{
    try {
        const Cell* value = cell(column);
        if (!value)
            return QDateTime();
        if (value->type == Cell::Type::Null)
            return QDateTime::currentDateTime();
        // Only text is read as a date-time; numbers and blobs give an invalid value.
        if (value->type != Cell::Type::Text)
            return QDateTime();
        const QString text = QString::fromUtf8(value->bytes).trimmed();
        // A format must match the whole text, so a time without seconds fails the first and is
        // taken by the second. A bare date is tried next, and the more general ISO form comes
        // last.
        for (const QString& format : { dateTimeFormat, QStringLiteral("yyyy-MM-dd HH:mm") }) {
            const QDateTime dateTime = QDateTime::fromString(text, format);
            if (dateTime.isValid())
                return dateTime;
        }
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return date.startOfDay();
        return QDateTime::fromString(text, Qt::ISODate);
    } catch (const InvalidArgumentException&) {
    }
    return QDateTime();
}

QImage DataApi::ValImage(const QString& column) const
{
    try {
        const Cell* value = cell(column);
        // NULL, integer and real cells have no bytes, so they give a null image without reaching
        // the decoder.
        if (!value || value->bytes.isEmpty())
            return QImage();
        // Read as every picture is: by the bounded decoder, within its share of the reading budget.
        return ReadingBudget::readFile(value->bytes).image;
    } catch (const InvalidArgumentException&) {
    }
    return QImage();
}
