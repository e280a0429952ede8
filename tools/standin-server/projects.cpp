/*
 * Answers the API actions on projects, controls, pictures and screens out of four SQLite tables,
 * each operation taking a JSON object and giving one back with an "error" member. Saving a project
 * is spread over several requests: SetProject starts a new sweep generation, SetControl stamps
 * what it writes with it, and DeleteAllControl then removes the project's controls with an older
 * stamp, so the sweep relies on SetProject having come first. The add functions at the end fill
 * the same tables for callers inside the server and report failures as text instead of error
 * numbers.
 */
#include "projects.h"

#include "apierror.h"
#include "standinserver.h"
#include "standinstore.h"
#include "storetransaction.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

#include <iterator>
#include <optional>
#include <utility>

namespace standin {

namespace {

// IF NOT EXISTS lets this run again on a store that already has the tables, but it also means that
// a column added here does not reach a table created earlier. "left" is an SQL keyword and has to
// stay quoted. The UNIQUE on the folded key keeps out two screens whose keys differ only in letter
// case, such as "Hall-1" and "HALL-1".
constexpr const char* kSchema
    = "CREATE TABLE IF NOT EXISTS projects ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " client INTEGER NOT NULL,"
      " name TEXT NOT NULL DEFAULT '',"
      " backcolor TEXT NOT NULL DEFAULT '',"
      " \"left\" INTEGER NOT NULL DEFAULT 0,"
      " \"top\" INTEGER NOT NULL DEFAULT 0,"
      " width INTEGER NOT NULL DEFAULT 0,"
      " height INTEGER NOT NULL DEFAULT 0,"
      " sweep INTEGER NOT NULL DEFAULT 0" // the generation SetControl stamps now; SetProject starts the next
      ");"
      "CREATE INDEX IF NOT EXISTS projects_client ON projects (client);"
      "CREATE TABLE IF NOT EXISTS controls ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT," // ids only grow: the id order is the first-write order
      " project INTEGER NOT NULL REFERENCES projects (id),"
      " stamp INTEGER NOT NULL," // the project's sweep generation at the last write
      " name TEXT NOT NULL DEFAULT '',"
      " type TEXT NOT NULL DEFAULT '0',"
      " value TEXT NOT NULL DEFAULT '',"
      " prefix TEXT NOT NULL DEFAULT '',"
      " sufix TEXT NOT NULL DEFAULT '',"
      " \"top\" INTEGER NOT NULL DEFAULT 0,"
      " \"left\" INTEGER NOT NULL DEFAULT 0,"
      " width INTEGER NOT NULL DEFAULT 0,"
      " height INTEGER NOT NULL DEFAULT 0,"
      " fontname TEXT NOT NULL DEFAULT '',"
      " fontsize INTEGER NOT NULL DEFAULT 0,"
      " fontbold INTEGER NOT NULL DEFAULT 0,"
      " fontunderline INTEGER NOT NULL DEFAULT 0,"
      " fontitalic INTEGER NOT NULL DEFAULT 0,"
      " fontalign INTEGER NOT NULL DEFAULT 0,"
      " fontcolor TEXT NOT NULL DEFAULT '',"
      " datetime_visible INTEGER NOT NULL DEFAULT 0,"
      " datetime_day TEXT NOT NULL DEFAULT '',"
      " datetime_timestart INTEGER NOT NULL DEFAULT 0,"
      " datetime_timestop INTEGER NOT NULL DEFAULT 0,"
      " resize INTEGER NOT NULL DEFAULT 0,"
      " autorefresh INTEGER NOT NULL DEFAULT 0,"
      " delay INTEGER NOT NULL DEFAULT 0,"
      " param TEXT NOT NULL DEFAULT '',"
      " username TEXT NOT NULL DEFAULT '',"
      " password TEXT NOT NULL DEFAULT '',"
      " enabled INTEGER NOT NULL DEFAULT 1,"
      " visible INTEGER NOT NULL DEFAULT 1"
      ");"
      "CREATE INDEX IF NOT EXISTS controls_project ON controls (project);"
      "CREATE TABLE IF NOT EXISTS pictures ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " data BLOB NOT NULL" // the JPEG bytes, decoded from the picture text
      ");"
      "CREATE TABLE IF NOT EXISTS screens ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " uniquekey TEXT NOT NULL,"
      " uniquekey_folded TEXT NOT NULL UNIQUE," // the key case-folded, for matching
      " name TEXT NOT NULL DEFAULT '',"
      " project INTEGER NOT NULL DEFAULT 0," // 0: attached to no project
      " width INTEGER NOT NULL DEFAULT 0,"
      " height INTEGER NOT NULL DEFAULT 0"
      ");"
      "CREATE INDEX IF NOT EXISTS screens_project ON screens (project);";

// The members of a control record besides "id", in the record's order.
enum class Kind { Text, Integer, Flag };
// The name serves both as the column in the controls table and as the JSON member, so the two
// cannot differ. The kind decides how a member is checked on the way in and converted on the way
// out.
struct Field {
    const char* name;
    Kind kind;
};
// This order fixes the order of the placeholders in the INSERT and UPDATE statements and of the
// values that controlValues() collects. An entry added here needs a column of the same name in
// kSchema, and newControlDefaults() then gives it 0 or an empty text unless it is told otherwise.
constexpr Field kControlFields[] = {
    { "name", Kind::Text },
    { "type", Kind::Text },
    { "value", Kind::Text },
    { "prefix", Kind::Text },
    { "sufix", Kind::Text },
    { "top", Kind::Integer },
    { "left", Kind::Integer },
    { "width", Kind::Integer },
    { "height", Kind::Integer },
    { "fontname", Kind::Text },
    { "fontsize", Kind::Integer },
    { "fontbold", Kind::Flag },
    { "fontunderline", Kind::Flag },
    { "fontitalic", Kind::Flag },
    { "fontalign", Kind::Integer },
    { "fontcolor", Kind::Text },
    { "datetime_visible", Kind::Flag },
    { "datetime_day", Kind::Text },
    { "datetime_timestart", Kind::Integer },
    { "datetime_timestop", Kind::Integer },
    { "resize", Kind::Flag },
    { "autorefresh", Kind::Flag },
    { "delay", Kind::Integer },
    { "param", Kind::Text },
    { "username", Kind::Text },
    { "password", Kind::Text },
    { "enabled", Kind::Flag },
    { "visible", Kind::Flag },
};

// Needed for "left", which SQL would otherwise read as a keyword. Quotes inside a name are not
// escaped, so this is for the constant names of the field table and not for text from a request.
QString quoted(const char* column)
{
    return QLatin1Char('"') + QLatin1String(column) + QLatin1Char('"');
}

// The statements over every control column, built once from the field table (column names only;
// values are always bound).
struct ControlSql {
    QString select; // id, project and every field, without a WHERE clause
    QString insert; // project, stamp, then every field in table order
    QString update; // stamp, then every field in table order, then the id
};

const ControlSql& controlSql()
{
    // A function-local static is initialised once, even when several threads arrive together, and
    // later calls share the finished texts.
    static const ControlSql sql = [] {
        QStringList columns;
        QStringList assignments;
        for (const Field& field : kControlFields) {
            columns.append(quoted(field.name));
            assignments.append(quoted(field.name) + QStringLiteral(" = ?"));
        }
        ControlSql result;
        result.select
            = QStringLiteral("SELECT id, project, %1 FROM controls").arg(columns.join(QStringLiteral(", ")));
        // The two fixed question marks stand for project and stamp, and the repeated part adds one
        // for each field. With the 28 fields of the table that makes 30 placeholders, matching the
        // 2 + 28 values writeControl() binds.
        result.insert
            = QStringLiteral("INSERT INTO controls (project, stamp, %1) VALUES (?, ?%2)")
                  .arg(columns.join(QStringLiteral(", ")),
                      QStringLiteral(", ?").repeated(static_cast<qsizetype>(std::size(kControlFields))));
        result.update = QStringLiteral("UPDATE controls SET stamp = ?, %1 WHERE id = ?")
                            .arg(assignments.join(QStringLiteral(", ")));
        return result;
    }();
    return sql;
}

// The sweep column is left out on purpose of these columns: it is bookkeeping between SetProject,
// SetControl and DeleteAllControl and does not appear in a project record.
constexpr const char* kProjectColumns = "id, client, name, backcolor, \"left\", \"top\", width, height";
// The folded key stays out, so an answer shows the key in the letter case in which addScreen()
// stored it.
constexpr const char* kScreenColumns = "id, uniquekey, name, project, width, height";

// A member as read from a request: absent, present with a usable value, or present but unusable.
template <typename T> struct Member {
    bool present = false;
    // True by default, so that an absent member passes a check of ok alone. Optional members are
    // tested with ok first and present later; a required one is tested with usable().
    bool ok = true;
    T value {};

    bool usable() const { return present && ok; }
};

// Present but not ok, with a default value that must not be taken for the client's.
template <typename T> Member<T> badMember()
{
    return Member<T> { true, false, {} };
}

template <typename T> Member<T> goodMember(T value)
{
    return Member<T> { true, true, std::move(value) };
}

// A whole number: a JSON number without a fraction, or a JSON string of decimal digits with an
// optional leading "-", within the 64-bit range.
Member<qint64> integerMember(const QJsonObject& request, const QString& name)
{
    const QJsonValue value = request.value(name);
    // Only a missing member is undefined. An explicit JSON null gets past this test and the two
    // below, and ends as a bad member.
    if (value.isUndefined()) {
        return {};
    }
    if (value.isDouble()) {
        // toInteger() gives its default for a fraction or a number out of range; two different
        // defaults tell that apart from a real value.
        const qint64 a = value.toInteger(0);
        // For 42 both calls give 42 and the number is good; for 4.5 they give 0 and 1, so it is
        // refused.
        const qint64 b = value.toInteger(1);
        return a == b ? goodMember(a) : badMember<qint64>();
    }
    if (value.isString()) {
        // The pattern and the conversion each catch what the other lets through. toLongLong()
        // would accept blanks around the number or a leading "+", which the pattern refuses;
        // "9223372036854775808" fits the pattern but is one more than 64 bits hold, which ok
        // reports.
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
        const QString text = value.toString();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return digits.match(text).hasMatch() && ok ? goodMember(number) : badMember<qint64>();
    }
    return badMember<qint64>();
}

// Stricter than integerMember(), which takes digits as text: a number is not turned into a string
// here. A control record with the type 3 instead of "3" is therefore refused.
Member<QString> textMember(const QJsonObject& request, const QString& name)
{
    const QJsonValue value = request.value(name);
    if (value.isUndefined()) {
        return {};
    }
    return value.isString() ? goodMember(value.toString()) : badMember<QString>();
}

// Only true and false count; 0, 1 or "true" make the member bad, although the column behind a flag
// holds integers.
Member<bool> flagMember(const QJsonObject& request, const QString& name)
{
    const QJsonValue value = request.value(name);
    if (value.isUndefined()) {
        return {};
    }
    return value.isBool() ? goodMember(value.toBool()) : badMember<bool>();
}

QString memberName(const char* member)
{
    return QString::fromLatin1(member);
}

// A column that the row lacks reads as 0 rather than as an error, so the name given here has to
// match the SELECT, including aliases such as "n" in deleteProject().
qint64 integerOf(const QVariantMap& row, const char* column)
{
    return row.value(QLatin1String(column)).toLongLong();
}

QString textOf(const QVariantMap& row, const char* column)
{
    return row.value(QLatin1String(column)).toString();
}

// The rows are members of the answer itself, under their position as text: two rows give "count" 2
// and the members "0" and "1". QJsonObject sorts its keys as text, which puts "10" before "2", so
// a reader has to fetch the rows by number up to the count and not by walking the members.
QJsonObject listAnswer(const QList<QJsonObject>& rows)
{
    QJsonObject answer { { QStringLiteral("error"), ProjectError::None },
        { QStringLiteral("count"), static_cast<qint64>(rows.size()) } };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        answer.insert(QString::number(i), rows.at(i));
    }
    return answer;
}

// Carries no "error" member, so that the same record can sit inside a list; getProject() adds it
// for a single answer.
QJsonObject projectRecord(const QVariantMap& row)
{
    return QJsonObject {
        { QStringLiteral("id"), integerOf(row, "id") },
        { QStringLiteral("client"), integerOf(row, "client") },
        { QStringLiteral("name"), textOf(row, "name") },
        { QStringLiteral("backcolor"), textOf(row, "backcolor") },
        { QStringLiteral("left"), integerOf(row, "left") },
        { QStringLiteral("top"), integerOf(row, "top") },
        { QStringLiteral("width"), integerOf(row, "width") },
        { QStringLiteral("height"), integerOf(row, "height") },
    };
}

// Undoes what controlValues() did on the way in: a flag is stored as an integer and becomes a JSON
// boolean again, with anything but 0 read as true.
QJsonObject controlRecord(const QVariantMap& row)
{
    QJsonObject record { { QStringLiteral("id"), integerOf(row, "id") },
        { QStringLiteral("project"), integerOf(row, "project") } };
    for (const Field& field : kControlFields) {
        const QVariant value = row.value(QLatin1String(field.name));
        switch (field.kind) {
        case Kind::Text:
            record.insert(memberName(field.name), value.toString());
            break;
        case Kind::Integer:
            record.insert(memberName(field.name), value.toLongLong());
            break;
        case Kind::Flag:
            record.insert(memberName(field.name), value.toLongLong() != 0);
            break;
        }
    }
    return record;
}

QJsonObject screenRecord(const QVariantMap& row)
{
    return QJsonObject {
        { QStringLiteral("id"), integerOf(row, "id") },
        { QStringLiteral("uniquekey"), textOf(row, "uniquekey") },
        { QStringLiteral("name"), textOf(row, "name") },
        { QStringLiteral("project"), integerOf(row, "project") },
        { QStringLiteral("width"), integerOf(row, "width") },
        { QStringLiteral("height"), integerOf(row, "height") },
    };
}

// The project's current sweep generation; nullopt when there is no such project. *failed is set
// when the store cannot be read.
std::optional<qint64> sweepOf(StandinStore& store, qint64 project, bool* failed)
{
    const StoreResult found
        = store.run(QStringLiteral("SELECT sweep FROM projects WHERE id = ?"), { project });
    *failed = !found.ok;
    // Generation 0 is valid for a new project, so callers test the optional itself and not the
    // number. deleteProject(), setScreen() and addScreen() use this merely to learn whether the
    // project exists.
    if (!found.ok || found.rows.isEmpty()) {
        return std::nullopt;
    }
    return integerOf(found.rows.first(), "sweep");
}

// The outcome of a write: the row's id, or an error number.
struct Written {
    // First in the struct so that Written { id } leaves the error at None; failed() is the
    // counterpart that fills in the error and leaves the id at 0.
    qint64 id = 0;
    int error = ProjectError::None;
};

Written failed(int error)
{
    return Written { 0, error };
}

// ---- projects ---------------------------------------------------------------------------------

Written writeProject(StandinStore& store, const QJsonObject& request)
{
    // The members are read and checked before the lock is taken and before anything is written, so
    // one bad member refuses the save as a whole and leaves the stored project as it was.
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    const Member<qint64> client = integerMember(request, QStringLiteral("client"));
    const Member<QString> projectName = textMember(request, QStringLiteral("name"));
    const Member<QString> backcolor = textMember(request, QStringLiteral("backcolor"));
    const Member<qint64> geometry[] = {
        integerMember(request, QStringLiteral("left")),
        integerMember(request, QStringLiteral("top")),
        integerMember(request, QStringLiteral("width")),
        integerMember(request, QStringLiteral("height")),
    };
    bool ok = id.ok && client.ok && projectName.ok && backcolor.ok;
    for (const Member<qint64>& member : geometry) {
        ok = ok && member.ok;
    }
    if (!ok) {
        return failed(ProjectError::BadMember);
    }

    // Held until the function returns, because an update reads the row, merges the request into it
    // and writes all the columns back. Another save that slipped in between would be overwritten
    // with the older values.
    const auto lock = store.lock();
    QVariantMap row;
    // A missing id and the id 0 both ask for a new project. Other numbers have to name a stored
    // one, or the answer is UnknownProject.
    const bool creating = !id.present || id.value == 0;
    if (creating) {
        // The owner is needed only for a new project. On an update a "client" member is still
        // checked for its kind, but the UPDATE below does not write that column, so a project
        // keeps its owner.
        if (!client.present || client.value <= 0) {
            return failed(ProjectError::BadMember);
        }
        // Starting from a complete row lets the code below treat both cases alike: it lays the
        // request's members over the row and reads six values back. A width the request lacks is
        // thus stored as 0.
        row = QVariantMap { { QStringLiteral("name"), QString(QLatin1String("")) },
            { QStringLiteral("backcolor"), QString(QLatin1String("")) }, { QStringLiteral("left"), 0 },
            { QStringLiteral("top"), 0 }, { QStringLiteral("width"), 0 }, { QStringLiteral("height"), 0 } };
    } else {
        const StoreResult found = store.run(
            QStringLiteral("SELECT %1 FROM projects WHERE id = ?").arg(QLatin1String(kProjectColumns)),
            { id.value });
        if (!found.ok) {
            return failed(ProjectError::StoreFailed);
        }
        if (found.rows.isEmpty()) {
            return failed(ProjectError::UnknownProject);
        }
        // The stored values are the base here. A request with just an id and the width 800 writes
        // 800 together with the old name, colour, position and height.
        row = found.rows.first();
    }
    // Only the members the request carries change; a save without a name keeps the old one.
    if (projectName.present) {
        row.insert(QStringLiteral("name"), projectName.value);
    }
    if (backcolor.present) {
        row.insert(QStringLiteral("backcolor"), backcolor.value);
    }
    // In the same order as geometry[] above, since the loop pairs the two by index.
    const char* geometryColumns[] = { "left", "top", "width", "height" };
    for (int i = 0; i < 4; ++i) {
        if (geometry[i].present) {
            row.insert(QLatin1String(geometryColumns[i]), geometry[i].value);
        }
    }
    // Shared by both statements, which is why name to height come first in each and the one value
    // that differs, the client or the id, is appended last.
    const QVariantList values { row.value(QStringLiteral("name")), row.value(QStringLiteral("backcolor")),
        row.value(QStringLiteral("left")), row.value(QStringLiteral("top")),
        row.value(QStringLiteral("width")), row.value(QStringLiteral("height")) };

    if (creating) {
        // sweep is not named, so a new project starts at the column's default, 0. Controls written
        // right after it get the stamp 0, and the next SetProject moves the generation on to 1.
        const StoreResult insert = store.run(
            QStringLiteral("INSERT INTO projects (name, backcolor, \"left\", \"top\", width, height, client)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?)"),
            values + QVariantList { client.value });
        return insert.ok ? Written { insert.lastInsertId } : failed(ProjectError::StoreFailed);
    }
    // Every save of a stored project begins here, so this is where its sweep generation starts:
    // whatever an earlier save that stopped half-way wrote is the next sweep's to remove.
    const StoreResult update = store.run(
        QStringLiteral("UPDATE projects SET name = ?, backcolor = ?, \"left\" = ?, \"top\" = ?, width = ?,"
                       " height = ?, sweep = sweep + 1 WHERE id = ?"),
        values + QVariantList { id.value });
    // The row was found under the lock still held, so a statement that ran is enough and the
    // change count need not be looked at.
    return update.ok ? Written { id.value } : failed(ProjectError::StoreFailed);
}

QJsonObject setProject(StandinStore& store, const QJsonObject& request)
{
    const Written written = writeProject(store, request);
    if (written.error != ProjectError::None) {
        return errorAnswer(written.error);
    }
    return QJsonObject { { QStringLiteral("error"), ProjectError::None },
        { QStringLiteral("id"), written.id } };
}

QJsonObject getProject(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    if (!id.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    const StoreResult found = store.run(
        QStringLiteral("SELECT %1 FROM projects WHERE id = ?").arg(QLatin1String(kProjectColumns)),
        { id.value });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    if (found.rows.isEmpty()) {
        return errorAnswer(ProjectError::UnknownProject);
    }
    QJsonObject answer = projectRecord(found.rows.first());
    answer.insert(QStringLiteral("error"), ProjectError::None);
    return answer;
}

QJsonObject listProject(StandinStore& store, const QJsonObject& request)
{
    // The member is called "userid" here but is matched with the client column, the "client" of
    // SetProject. A user without projects gets a count of 0, not an error.
    const Member<qint64> user = integerMember(request, QStringLiteral("userid"));
    if (!user.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    const StoreResult found = store.run(QStringLiteral("SELECT %1 FROM projects WHERE client = ? ORDER BY id")
                                            .arg(QLatin1String(kProjectColumns)),
        { user.value });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    QList<QJsonObject> rows;
    for (const QVariantMap& row : found.rows) {
        rows.append(projectRecord(row));
    }
    return listAnswer(rows);
}

// A picture id held in a picture-file control's value: decimal digits of a positive number.
std::optional<qint64> pictureIdOf(const QString& value)
{
    // A control's value is free text from the client, so it need not hold an id. For zero, a sign,
    // blanks or other text the result is nullopt, and deleteProject() then deletes no picture for
    // that control.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    if (!digits.match(value).hasMatch() || !ok || id <= 0) {
        return std::nullopt;
    }
    return id;
}

QJsonObject deleteProject(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    if (!id.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    // Four tables change together. Nothing is committed before the commit() near the end, and the
    // failing branches return without reaching it.
    StoreTransaction transaction(store);
    if (!transaction.begun()) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    bool storeFailed = false;
    // Without this check an unknown id would delete nothing and still be answered as a success.
    if (!sweepOf(store, id.value, &storeFailed)) {
        return errorAnswer(storeFailed ? ProjectError::StoreFailed : ProjectError::UnknownProject);
    }
    // The stored pictures of its picture-file controls go with it, unless a control of another
    // project shows the same picture.
    const StoreResult values = store.run(
        QStringLiteral(
            "SELECT value FROM controls WHERE project = ? AND type = 'picturefile' COLLATE NOCASE"),
        { id.value });
    if (!values.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    for (const QVariantMap& row : values.rows) {
        const std::optional<qint64> picture = pictureIdOf(textOf(row, "value"));
        if (!picture) {
            continue;
        }
        // Only other projects are counted, because this project's own controls are about to go.
        // When two of them show picture 7 and nobody else does, the count is 0 both times; the
        // second DELETE then finds no row, which is not a failure.
        const StoreResult shared
            = store.run(QStringLiteral("SELECT COUNT(*) AS n FROM controls WHERE project <> ? AND value = ?"
                                       " AND type = 'picturefile' COLLATE NOCASE"),
                { id.value, QString::number(*picture) });
        if (!shared.ok) {
            return errorAnswer(ProjectError::StoreFailed);
        }
        // The count always comes back as one row. The && runs the DELETE only when the count is 0,
        // so a picture still shown elsewhere is skipped without an error.
        if (integerOf(shared.rows.value(0), "n") == 0
            && !store.run(QStringLiteral("DELETE FROM pictures WHERE id = ?"), { *picture }).ok) {
            return errorAnswer(ProjectError::StoreFailed);
        }
    }
    // Rows that refer to the project go or change before the project itself: controls has a
    // foreign key to projects, and with such keys enforced the reverse order would be refused.
    // Screens are kept, detached with project 0 and without a name, so that they can be attached
    // again through SetScreen.
    const bool done = store.run(QStringLiteral("DELETE FROM controls WHERE project = ?"), { id.value }).ok
        && store
               .run(QStringLiteral("UPDATE screens SET project = 0, name = '' WHERE project = ?"),
                   { id.value })
               .ok
        && store.run(QStringLiteral("DELETE FROM projects WHERE id = ?"), { id.value }).ok;
    if (!done || !transaction.commit()) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    return errorAnswer(ProjectError::None);
}

// ---- controls ---------------------------------------------------------------------------------

// The record's members as column values, `base` filling the members the record lacks.
// Nullopt when a member has the wrong kind.
std::optional<QVariantList> controlValues(const QJsonObject& record, const QVariantMap& base)
{
    QVariantList values;
    // Members are looked up by the field table, so others in the record, such as "id", "project"
    // or a misspelt name, are passed over without an error.
    for (const Field& field : kControlFields) {
        const QString member = memberName(field.name);
        QVariant value = base.value(member);
        switch (field.kind) {
        case Kind::Text: {
            const Member<QString> text = textMember(record, member);
            if (!text.ok) {
                // One bad member gives up the record as a whole, so a control is not written in
                // part.
                return std::nullopt;
            }
            if (text.present) {
                value = text.value;
            }
            break;
        }
        case Kind::Integer: {
            const Member<qint64> number = integerMember(record, member);
            if (!number.ok) {
                return std::nullopt;
            }
            if (number.present) {
                value = number.value;
            }
            break;
        }
        case Kind::Flag: {
            const Member<bool> flag = flagMember(record, member);
            if (!flag.ok) {
                return std::nullopt;
            }
            if (flag.present) {
                // The column holds an integer; controlRecord() turns it back into true or false.
                value = flag.value ? 1 : 0;
            }
            break;
        }
        }
        // Exactly one value per field, in table order, whether it came from the record or from the
        // base. The statements of controlSql() bind by position, so leaving one out would shift
        // the rest into the wrong columns.
        values.append(value);
    }
    return values;
}

// The INSERT names every field, so the column defaults in kSchema do not come into play and have
// to be repeated here. A default changed there must be changed here as well: the type "0", and 1
// for enabled and visible.
const QVariantMap& newControlDefaults()
{
    static const QVariantMap defaults = [] {
        QVariantMap map;
        for (const Field& field : kControlFields) {
            map.insert(memberName(field.name),
                field.kind == Kind::Text ? QVariant(QString(QLatin1String(""))) : QVariant(qint64 { 0 }));
        }
        map.insert(QStringLiteral("type"), QStringLiteral("0"));
        map.insert(QStringLiteral("enabled"), 1);
        map.insert(QStringLiteral("visible"), 1);
        return map;
    }();
    return defaults;
}

// Inserts the control when `id` is 0 or names no control of `project`, otherwise updates it, and
// stamps it with the project's sweep generation, or the one before for a control that an earlier
// save stored (so that the next sweep removes it unless it is written again).
Written writeControl(
    StandinStore& store, qint64 project, qint64 id, const QJsonObject& record, bool earlierSave = false)
{
    // Covers reading the generation, finding the control and writing it. If a SetProject could
    // raise the generation in between, the control would be stored with an outdated stamp and the
    // next sweep would remove it.
    const auto lock = store.lock();
    bool storeFailed = false;
    const std::optional<qint64> sweep = sweepOf(store, project, &storeFailed);
    if (!sweep) {
        return failed(storeFailed ? ProjectError::StoreFailed : ProjectError::UnknownProject);
    }
    QVariantMap existing;
    if (id > 0) {
        // A control of another project is not this project's to change: the record is new here.
        const StoreResult found = store.run(
            controlSql().select + QStringLiteral(" WHERE id = ? AND project = ?"), { id, project });
        if (!found.ok) {
            return failed(ProjectError::StoreFailed);
        }
        // An id that is not found is no error: the control is inserted and gets a new id, which
        // the client has to take from the answer. If control 12 belongs to project 3 and is sent
        // for project 5, project 5 gets a control of its own and number 12 stays unchanged.
        if (!found.rows.isEmpty()) {
            existing = found.rows.first();
        }
    }
    // A row that was found has columns and is not empty, so the empty map can stand for "no such
    // control".
    const bool inserting = existing.isEmpty();
    // An update starts from the stored control and a new one from the defaults. A member left out
    // therefore keeps its value in the first case and gets the default in the second.
    const std::optional<QVariantList> values
        = controlValues(record, inserting ? newControlDefaults() : existing);
    if (!values) {
        return failed(ProjectError::BadMember);
    }
    if (inserting) {
        // For a project just created the generation is 0 and the earlier one -1, which the column
        // holds as well. Such a control is older than the current generation from the start, so
        // even the first sweep takes it unless SetControl has written it again.
        const qint64 stamp = earlierSave ? *sweep - 1 : *sweep;
        const StoreResult insert = store.run(controlSql().insert, QVariantList { project, stamp } + *values);
        return insert.ok ? Written { insert.lastInsertId } : failed(ProjectError::StoreFailed);
    }
    // The current generation is stamped even when no field changed; this is what carries a control
    // the client sends again through the sweep that follows.
    const StoreResult update
        = store.run(controlSql().update, QVariantList { *sweep } + *values + QVariantList { id });
    return update.ok ? Written { id } : failed(ProjectError::StoreFailed);
}

QJsonObject setControl(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> project = integerMember(request, QStringLiteral("project"));
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    // The project is required, the id is not: when it is absent its value stays 0, and
    // writeControl() inserts.
    if (!project.usable() || !id.ok) {
        return errorAnswer(ProjectError::BadMember);
    }
    const Written written = writeControl(store, project.value, id.value, request);
    if (written.error != ProjectError::None) {
        return errorAnswer(written.error);
    }
    return QJsonObject { { QStringLiteral("error"), ProjectError::None },
        { QStringLiteral("id"), written.id } };
}

QJsonObject listControl(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> project = integerMember(request, QStringLiteral("project"));
    if (!project.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    // Ordering by id keeps a control in its place when it is updated, since an update keeps the
    // id. A project that does not exist gives an empty list here and not UnknownProject.
    const StoreResult found = store.run(
        controlSql().select + QStringLiteral(" WHERE project = ? ORDER BY id"), { project.value });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    QList<QJsonObject> rows;
    for (const QVariantMap& row : found.rows) {
        rows.append(controlRecord(row));
    }
    return listAnswer(rows);
}

// Removes the controls left over from earlier saves, not all of them. With the generation at 5, a
// control still stamped 4 goes, while those written since the last SetProject carry 5 and stay. A
// client therefore sends the controls it wants to keep before it calls this.
QJsonObject deleteAllControl(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> project = integerMember(request, QStringLiteral("project"));
    if (!project.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    StoreTransaction transaction(store);
    if (!transaction.begun()) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    bool storeFailed = false;
    // Read inside the transaction, so that the generation compared in the DELETE is the one in
    // force when it runs.
    const std::optional<qint64> sweep = sweepOf(store, project.value, &storeFailed);
    if (!sweep) {
        return errorAnswer(storeFailed ? ProjectError::StoreFailed : ProjectError::UnknownProject);
    }
    // The generation stays: sweeping twice in one save keeps what that save wrote.
    const bool done = store
                          .run(QStringLiteral("DELETE FROM controls WHERE project = ? AND stamp < ?"),
                              { project.value, *sweep })
                          .ok;
    if (!done || !transaction.commit()) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    return errorAnswer(ProjectError::None);
}

// ---- pictures ---------------------------------------------------------------------------------

// The bytes of picture text: pairs of hexadecimal digits in either letter case, nothing else.
std::optional<QByteArray> pictureBytes(const QString& text)
{
    // Two digits make one byte, so an odd length cannot be complete. Empty text is refused rather
    // than stored as a picture without data.
    if (text.isEmpty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        // fromHex() skips characters that are not hexadecimal instead of failing: "zzffd8" would
        // quietly become the two bytes ff d8. The check has to come before it.
        if (!hex) {
            return std::nullopt;
        }
    }
    return QByteArray::fromHex(text.toLatin1());
}

Written storePicture(StandinStore& store, const QByteArray& bytes)
{
    // pictureBytes() already refuses empty text, but addPicture() brings its bytes here directly.
    // The format of the bytes is not examined in either case.
    if (bytes.isEmpty()) {
        return failed(ProjectError::BadPicture);
    }
    const StoreResult insert = store.run(QStringLiteral("INSERT INTO pictures (data) VALUES (?)"), { bytes });
    return insert.ok ? Written { insert.lastInsertId } : failed(ProjectError::StoreFailed);
}

QJsonObject setPicture(StandinStore& store, const QJsonObject& request)
{
    const Member<QString> data = textMember(request, QStringLiteral("data"));
    if (!data.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    // A member that is missing or no string was answered with BadMember above; a string that does
    // not decode gives BadPicture, so the client can tell the two apart.
    const std::optional<QByteArray> bytes = pictureBytes(data.value);
    if (!bytes) {
        return errorAnswer(ProjectError::BadPicture);
    }
    const Written written = storePicture(store, *bytes);
    if (written.error != ProjectError::None) {
        return errorAnswer(written.error);
    }
    return QJsonObject { { QStringLiteral("error"), ProjectError::None },
        { QStringLiteral("id"), written.id } };
}

QJsonObject getPicture(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    if (!id.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    const StoreResult found
        = store.run(QStringLiteral("SELECT data FROM pictures WHERE id = ?"), { id.value });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    if (found.rows.isEmpty()) {
        return errorAnswer(ProjectError::UnknownPicture);
    }
    // The text is built anew from the stored bytes, and toHex() writes lower-case digits: a
    // picture sent as "FFD8" comes back as "ffd8".
    const QByteArray bytes = found.rows.first().value(QStringLiteral("data")).toByteArray();
    return QJsonObject { { QStringLiteral("error"), ProjectError::None },
        { QStringLiteral("data"), QString::fromLatin1(bytes.toHex()) } };
}

QJsonObject deletePicture(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    if (!id.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    // Controls that name the picture are not consulted, unlike in deleteProject(), so the caller
    // decides when it is no longer needed. Deleting the same id a second time changes no row and
    // is answered with UnknownPicture.
    const StoreResult removed = store.run(QStringLiteral("DELETE FROM pictures WHERE id = ?"), { id.value });
    if (!removed.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    return errorAnswer(removed.changes == 0 ? ProjectError::UnknownPicture : ProjectError::None);
}

// ---- screens ----------------------------------------------------------------------------------

QString keyOf(const QString& uniquekey)
{
    // addScreen() stores this form, and getScreen() and setScreen() search by it, so the three
    // have to go through the same function. "DEMO-Screen-1" and "demo-screen-1" name one screen.
    // With another folding, keys already in the table would no longer be found.
    return uniquekey.toCaseFolded();
}

QJsonObject listScreen(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> project = integerMember(request, QStringLiteral("project"));
    if (!project.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    // Project 0 marks the screens attached to no project; they belong to no project's list.
    if (project.value == 0) {
        return listAnswer({});
    }
    const StoreResult found = store.run(QStringLiteral("SELECT %1 FROM screens WHERE project = ? ORDER BY id")
                                            .arg(QLatin1String(kScreenColumns)),
        { project.value });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    QList<QJsonObject> rows;
    for (const QVariantMap& row : found.rows) {
        rows.append(screenRecord(row));
    }
    return listAnswer(rows);
}

QJsonObject getScreen(StandinStore& store, const QJsonObject& request)
{
    // "project" comes along as the text "0" and selects nothing: every screen is found by its key.
    const Member<QString> uniquekey = textMember(request, QStringLiteral("uniquekey"));
    if (!uniquekey.usable()) {
        return errorAnswer(ProjectError::BadMember);
    }
    const StoreResult found = store.run(QStringLiteral("SELECT %1 FROM screens WHERE uniquekey_folded = ?")
                                            .arg(QLatin1String(kScreenColumns)),
        { keyOf(uniquekey.value) });
    if (!found.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    // The folded key is unique, so there is one row or none. A screen attached to nothing is still
    // found and answers with project 0.
    if (found.rows.isEmpty()) {
        return errorAnswer(ProjectError::UnknownScreen);
    }
    QJsonObject answer = screenRecord(found.rows.first());
    answer.insert(QStringLiteral("error"), ProjectError::None);
    return answer;
}

QJsonObject setScreen(StandinStore& store, const QJsonObject& request)
{
    const Member<qint64> id = integerMember(request, QStringLiteral("id"));
    const Member<QString> uniquekey = textMember(request, QStringLiteral("uniquekey"));
    const Member<qint64> project = integerMember(request, QStringLiteral("project"));
    const Member<QString> screenName = textMember(request, QStringLiteral("name"));
    const Member<qint64> update = integerMember(request, QStringLiteral("update"));
    // The project is required, and 0 is a valid value that detaches the screen. Of id and unique
    // key one is enough, but if both are missing there is nothing to find the screen by.
    if (!id.ok || !uniquekey.ok || !project.usable() || project.value < 0 || !screenName.ok || !update.ok
        || (!id.present && !uniquekey.present)) {
        return errorAnswer(ProjectError::BadMember);
    }

    // Keeps the project that is checked next from being deleted before the screen is attached to
    // it.
    const auto lock = store.lock();
    if (project.value != 0) {
        bool storeFailed = false;
        if (!sweepOf(store, project.value, &storeFailed)) {
            return errorAnswer(storeFailed ? ProjectError::StoreFailed : ProjectError::UnknownProject);
        }
    }
    // The id decides when it names a screen; otherwise the unique key.
    qint64 screen = 0;
    // An id of 0, or one that names no screen, falls through to the key. With id 9 unknown and the
    // key "DEMO-SCREEN-1" known, the key's screen is changed; when the id does match, the key is
    // not looked at.
    if (id.present && id.value > 0) {
        const StoreResult found
            = store.run(QStringLiteral("SELECT id FROM screens WHERE id = ?"), { id.value });
        if (!found.ok) {
            return errorAnswer(ProjectError::StoreFailed);
        }
        screen = found.rows.isEmpty() ? 0 : integerOf(found.rows.first(), "id");
    }
    if (screen == 0 && uniquekey.present) {
        const StoreResult found = store.run(
            QStringLiteral("SELECT id FROM screens WHERE uniquekey_folded = ?"), { keyOf(uniquekey.value) });
        if (!found.ok) {
            return errorAnswer(ProjectError::StoreFailed);
        }
        screen = found.rows.isEmpty() ? 0 : integerOf(found.rows.first(), "id");
    }
    // Unlike SetProject and SetControl, this does not create what it cannot find; rows in this
    // table come from addScreen().
    if (screen == 0) {
        return errorAnswer(ProjectError::UnknownScreen);
    }
    // Without a name member the old name stays, while an empty name replaces it. The key and the
    // size are not changed in either case.
    const StoreResult written = screenName.present
        ? store.run(QStringLiteral("UPDATE screens SET project = ?, name = ? WHERE id = ?"),
            { project.value, screenName.value, screen })
        : store.run(QStringLiteral("UPDATE screens SET project = ? WHERE id = ?"), { project.value, screen });
    if (!written.ok) {
        return errorAnswer(ProjectError::StoreFailed);
    }
    return QJsonObject { { QStringLiteral("error"), ProjectError::None }, { QStringLiteral("id"), screen } };
}

void fail(QString* error, const QString& message)
{
    if (error) {
        *error = message;
    }
}

} // namespace

void Projects::registerOn(StandinServer& server)
{
    // The registered lambdas keep this pointer and use it at each request, so the store has to
    // outlive them.
    StandinStore* store = &server.store();
    ensureTables(*store);
    using Operation = QJsonObject (*)(StandinStore&, const QJsonObject&);
    // The texts are the action names the server dispatches on. The operations share one signature,
    // which lets a single loop register them all.
    const std::pair<const char*, Operation> operations[] = {
        { "GetProject", getProject },
        { "SetProject", setProject },
        { "ListProject", listProject },
        { "DeleteProject", deleteProject },
        { "ListControl", listControl },
        { "SetControl", setControl },
        { "DeleteAllControl", deleteAllControl },
        { "GetPicture", getPicture },
        { "SetPicture", setPicture },
        { "DeletePicture", deletePicture },
        { "ListScreen", listScreen },
        { "GetScreen", getScreen },
        { "SetScreen", setScreen },
    };
    for (const auto& [action, operation] : operations) {
        // The function pointer is copied into the lambda as run, since the array and the loop's
        // bindings are gone when the first request arrives.
        server.registerAction(QString::fromLatin1(action),
            [store, run = operation](const QJsonObject& request) { return run(*store, request); });
    }
}

bool Projects::ensureTables(StandinStore& store, QString* error)
{
    return store.exec(QString::fromLatin1(kSchema), error);
}

qint64 Projects::addProject(StandinStore& store, qint64 client, const QString& name, qint64 width,
    qint64 height, const QString& backcolor, QString* error)
{
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        fail(error, tableError);
        return 0;
    }
    // Goes through the same path as a SetProject request without an id, so the same rules hold:
    // the client has to be above 0, or the project is refused.
    const Written written = writeProject(store,
        QJsonObject { { QStringLiteral("client"), client }, { QStringLiteral("name"), name },
            { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
            { QStringLiteral("backcolor"), backcolor } });
    if (written.error != ProjectError::None) {
        // writeProject() gives only a number, so the store's own message does not get this far;
        // just the table creation above passes its text on.
        fail(error, QStringLiteral("cannot add the project (error %1)").arg(written.error));
        return 0;
    }
    return written.id;
}

qint64 Projects::addControl(StandinStore& store, qint64 project, const QJsonObject& record, QString* error)
{
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        fail(error, tableError);
        return 0;
    }
    // With the id 0 this always inserts; an "id" inside the record is passed over. The last
    // argument marks the control as stored by an earlier save, so a client that saves the project
    // without sending it again has it swept away.
    const Written written = writeControl(store, project, 0, record, true);
    if (written.error != ProjectError::None) {
        fail(error, QStringLiteral("cannot add the control (error %1)").arg(written.error));
        return 0;
    }
    return written.id;
}

qint64 Projects::addPicture(StandinStore& store, const QByteArray& bytes, QString* error)
{
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        fail(error, tableError);
        return 0;
    }
    const Written written = storePicture(store, bytes);
    if (written.error != ProjectError::None) {
        fail(error, QStringLiteral("cannot add the picture (error %1)").arg(written.error));
        return 0;
    }
    return written.id;
}

qint64 Projects::addScreen(StandinStore& store, const QString& uniquekey, const QString& name, qint64 project,
    qint64 width, qint64 height, QString* error)
{
    QString tableError;
    if (!ensureTables(store, &tableError)) {
        fail(error, tableError);
        return 0;
    }
    // The column itself would accept an empty key, so it has to be refused here.
    if (uniquekey.isEmpty()) {
        fail(error, QStringLiteral("a screen needs a unique key"));
        return 0;
    }
    // Spans the checks and the INSERT, so that neither the project nor the free key can change in
    // between.
    const auto lock = store.lock();
    // Project 0 skips the check and adds a screen that is attached to nothing.
    if (project != 0) {
        bool storeFailed = false;
        if (!sweepOf(store, project, &storeFailed)) {
            fail(error, QStringLiteral("no project %1").arg(project));
            return 0;
        }
    }
    // The UNIQUE column would stop a second screen with this key anyway; asking first gives the
    // caller a message that names the key.
    const StoreResult taken = store.run(
        QStringLiteral("SELECT id FROM screens WHERE uniquekey_folded = ?"), { keyOf(uniquekey) });
    if (!taken.ok || !taken.rows.isEmpty()) {
        fail(
            error, taken.ok ? QStringLiteral("a screen already has the key %1").arg(uniquekey) : taken.error);
        return 0;
    }
    const StoreResult insert = store.run(
        QStringLiteral("INSERT INTO screens (uniquekey, uniquekey_folded, name, project, width, height)"
                       " VALUES (?, ?, ?, ?, ?, ?)"),
        { uniquekey, keyOf(uniquekey), name, project, width, height });
    if (!insert.ok) {
        fail(error, insert.error);
        return 0;
    }
    // Ids start at 1 in an AUTOINCREMENT table, which leaves 0 free to mean failure here and in
    // the other add functions.
    return insert.lastInsertId;
}

} // namespace standin
