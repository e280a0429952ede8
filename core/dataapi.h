#pragma once

#include "connectorapi.h"
#include "currency.h"
#include "databaserow.h"
#include "runtimeexception.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <limits>
#include <memory>
#include <type_traits>

// Builds one SQL statement at a time from pieces (table, columns, values, conditions, order,
// limit), runs it over a ConnectorAPI and offers the outcome and the rows of a select.
//
// Calling order: InitSelect or InitAction, any Add operations, one Execute operation, then the
// result members (NoError, Count, ErrorCode, ErrorMessage, LastID) and, after a select,
// EofNext and the Val getters.
//
// Table, column, operator, direction, alias and list texts go into the statement unchanged and
// must be the program's own constants. Values may come from anywhere: the composed statement
// (statement()) shows them as SQL literals, but they are sent to the database as bound
// parameters, never as part of the SQL text.
class DataApi {
    // Whole numbers other than qint64 itself, bool and the character types; they are taken as
    // qint64 (see toInt64).
    template <typename T>
    static constexpr bool isWholeNumber
        = std::is_integral_v<
              T> && !std::is_same_v<T, bool> && !std::is_same_v<T, qint64> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> && !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

public:
    // A null source is accepted here; every Init then raises NilObjectException.
    explicit DataApi(std::shared_ptr<ConnectorAPI> source);
    ~DataApi();

    DataApi(const DataApi&) = delete;
    DataApi& operator=(const DataApi&) = delete;

    // ---- Building a statement ----

    // Starts a new statement on the table: clears the pieces and the last outcome and closes
    // the rows of the last select. The two names are one operation.
    void InitSelect(const QString& table);
    void InitAction(const QString& table);

    void AddField(const QString& name);
    void AddField(const QString& name, const QString& alias);
    // Replaces the row limit; -1 means no limit.
    void AddLimit(qint64 limit);
    void AddOrder(const QString& name, const QString& direction);

    void AddConditionEqual(const QString& name, qint64 value);
    void AddConditionEqual(const QString& name, const QString& value);
    // An invalid date-time raises NilObjectException and adds nothing.
    void AddConditionEqual(const QString& name, const QDateTime& value);
    template <typename T>
    requires isWholeNumber<T>
    void AddConditionEqual(const QString& name, T value) { AddConditionEqual(name, toInt64(value)); }

    void AddCondition(const QString& name, const QString& op, const QString& value);
    void AddCondition(const QString& name, const QString& op, qint64 value);
    void AddCondition(const QString& name, const QString& op, const QDateTime& value);
    template <typename T>
    requires isWholeNumber<T>
    void AddCondition(const QString& name, const QString& op, T value)
    {
        AddCondition(name, op, toInt64(value));
    }

    // The pattern's wildcards reach the database unchanged.
    void AddConditionLike(const QString& name, const QString& pattern);
    // list: the complete parenthesised list, each member written as a literal (textLiteral).
    // It is sent as it stands.
    void AddConditionIn(const QString& name, const QString& list);

    void AddValue(const QString& name, qint64 value);
    void AddValue(const QString& name, const QString& value);
    void AddValue(const QString& name, const QDateTime& value);
    void AddValue(const QString& name, bool value);
    // A string literal is a text value (without this it would turn into a Boolean).
    void AddValue(const QString& name, const char* value) { AddValue(name, QString::fromUtf8(value)); }
    template <typename T>
    requires isWholeNumber<T>
    void AddValue(const QString& name, T value) { AddValue(name, toInt64(value)); }
    // Any other pointer would silently become a Boolean.
    template <typename T> void AddValue(const QString& name, const T* value) = delete;

    // Assigns the column its own value plus one (for an update).
    void AddOneValue(const QString& name);

    // ---- Running it ----

    void ExecuteSelect();
    void ExecuteInsert();
    void ExecuteUpdate();
    void ExecuteDelete();
    // Runs one statement as given (a fixed schema statement of the program).
    void CreateAlter(const QString& statement);
    // Inserts the row into the table; sets LastID and leaves Count unchanged.
    void ExecuteInsertRecord(const QString& table, const DatabaseRow& row);

    // Makes the next row current; true when there is none. The first call after a select stays
    // on the first row. Raises NilObjectException when no select has been run.
    bool EofNext();

    // Values of the current row. A column that the result lacks gives the default (ValInt -1,
    // ValBool true, ValDouble -1.0, ValString empty, ValCurrency -1, ValDateTime invalid,
    // ValImage null), as does reading with no current row. NilObjectException when no select
    // has been run.
    double ValInt(const QString& column) const;
    bool ValBool(const QString& column) const;
    double ValDouble(const QString& column) const;
    QString ValString(const QString& column) const;
    Currency ValCurrency(const QString& column) const;
    // A NULL column gives the current local date and time.
    QDateTime ValDateTime(const QString& column) const;
    QImage ValImage(const QString& column) const;

    // The statement last composed (or given to CreateAlter), with values as literals.
    const QString& statement() const { return SQLStatement; }

    // A text as an SQL string literal: quoted, inner single quotes doubled and, for the two
    // MySQL modes, backslashes doubled as well.
    static QString textLiteral(const QString& value, ConnectorAPI::ModeSQL mode);

    // ---- Outcome of the last operation ----
    qint64 Count = 0;
    qint64 ErrorCode = 0;
    QString ErrorMessage;
    bool NoError = false;
    quint64 LastID = 0;
    bool ResetEofNext = false;

private:
    // One builder list: its SQL text with values as literals, the same text with a `?` in
    // place of each value, and those values in order.
    struct SqlList {
        QString text;
        QString bound;
        QVariantList values;

        bool isEmpty() const { return text.isEmpty(); }
        void append(const QString& separator, const QString& piece, const QString& boundPiece,
            const QVariantList& pieceValues);
        void clear();
    };

    // A value as a literal and as the parameter that is bound in its place.
    struct Value {
        QString literal;
        QVariant parameter;
    };

    struct Cell;
    struct ResultSet;
    enum class Kind { Select, Insert, Change };

    template <typename T> static qint64 toInt64(T value)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > static_cast<T>(std::numeric_limits<qint64>::max()))
                throw InvalidArgumentException(
                    QStringLiteral("The number is too large for a database value"));
        }
        return static_cast<qint64>(value);
    }

    bool MakeSql(const QString& action);
    void Reset();

    ConnectorAPI::ModeSQL mode() const;
    Value literal(qint64 value) const;
    Value literal(const QString& value) const;
    Value literal(const QDateTime& value) const;
    void addCondition(const QString& head, const Value& value, const QString& tail);
    void addValue(const QString& name, const Value& value, const QString& assignTail);
    void execute(const QString& action, Kind kind);
    // Checks the connector, sends the statement and records the outcome.
    void send(Kind kind, const QString& sql, const QVariantList& values);
    // The cell of the current row in the named column; null when no row is current. Raises
    // NilObjectException without a result and InvalidArgumentException for an unknown column.
    const Cell* cell(const QString& column) const;

    SqlList ConditionNames;
    SqlList FieldNames;
    SqlList FieldValueNames;
    qint64 LimitValues = -1;
    SqlList OrderNames;
    std::shared_ptr<ConnectorAPI> source;
    QString SQLStatement;
    QString TableNames;
    SqlList ValueNames;
    std::unique_ptr<ResultSet> qv_Data;

    // The statement last composed, with placeholders, and its values.
    QString boundStatement_;
    QVariantList boundValues_;
};
