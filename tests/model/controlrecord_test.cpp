// The control record on the wire: which field each member carries, and the JSON kind it travels as.

#include "controlrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>
#include <variant>

namespace {

using Field = std::variant<qint64 QVControl::*, QString QVControl::*, bool QVControl::*>;

// A member, the kind it must travel as, the field it carries, and a value for that field that no
// other member carries and no new record holds.
struct Member {
    const char* name;
    const char* kind;
    Field field;
    QJsonValue value;
};

const Member kMembers[] = {
    { "id", "number", &QVControl::id, qint64(9007199254740993) }, // beyond a double's exact range
    { "name", "string", &QVControl::name, "Hall clock ü" },
    { "type", "string", &QVControl::type, "jsondata" },
    { "value", "string", &QVControl::value, "17" }, // a picture id stays text
    { "prefix", "string", &QVControl::prefix, "T: " },
    { "sufix", "string", &QVControl::sufix, " °C" },
    { "top", "number", &QVControl::top, -40 },
    { "left", "number", &QVControl::left, qint64(123456789012) },
    { "width", "number", &QVControl::width, 301 },
    { "height", "number", &QVControl::height, 302 },
    { "fontname", "string", &QVControl::fontname, "DejaVu Serif" },
    { "fontsize", "number", &QVControl::fontsize, 27 },
    { "fontbold", "bool", &QVControl::fontbold, true },
    { "fontunderline", "bool", &QVControl::fontunderline, true },
    { "fontitalic", "bool", &QVControl::fontitalic, true },
    { "fontalign", "number", &QVControl::fontalign, 2 },
    { "fontcolor", "string", &QVControl::fontcolor, "&h00ff8800" },
    { "datetime_visible", "bool", &QVControl::datetime_visible, true },
    { "datetime_day", "string", &QVControl::datetime_day, "0111110" },
    { "datetime_timestart", "number", &QVControl::datetime_timestart, 481 },
    { "datetime_timestop", "number", &QVControl::datetime_timestop, 1019 },
    { "resize", "bool", &QVControl::resize, true },
    { "autorefresh", "bool", &QVControl::autorefresh, true },
    { "delay", "number", &QVControl::delay, 15 },
    { "param", "string", &QVControl::param, "main->temp" },
    { "username", "string", &QVControl::username, "reader" },
    { "password", "string", &QVControl::password, "s3cret" },
    { "enabled", "bool", &QVControl::enabled, false },
    { "visible", "bool", &QVControl::visible, false },
};

const char* kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return "number";
    case QJsonValue::String:
        return "string";
    case QJsonValue::Bool:
        return "bool";
    default:
        return "other";
    }
}

void put(QVControl& control, const Member& member)
{
    std::visit(
        [&](auto field) {
            using Value = std::remove_reference_t<decltype(control.*field)>;
            if constexpr (std::is_same_v<Value, qint64>)
                control.*field = member.value.toInteger();
            else if constexpr (std::is_same_v<Value, QString>)
                control.*field = member.value.toString();
            else
                control.*field = member.value.toBool();
        },
        member.field);
}

QJsonValue take(const QVControl& control, const Member& member)
{
    return std::visit([&](auto field) { return QJsonValue(control.*field); }, member.field);
}

} // namespace

// Failures show the value as JSON text.
void PrintTo(const QJsonValue& value, std::ostream* out)
{
    *out << QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

// The fields are set one at a time on the same record: each step changes its own member and no
// other, so no two members share a field; at the end every field is set and the whole record
// reads back as written.
TEST(ControlRecordTest, EveryFieldTravelsUnderItsOwnMemberAndKind)
{
    constexpr qint64 project = 4294967301; // beyond 32 bits
    QVControl control;
    // Fields that never travel, set so that a leak would show as an extra member.
    control.active = true;
    control.selected = true;
    control.jsonvalue = QStringLiteral("21.5");
    control.delay_refresh = 9;
    QJsonObject before = ControlRecord::toWire(control, project);

    QSet<QString> expected { QStringLiteral("project") };
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.name);
        const QString name = QString::fromLatin1(member.name);
        expected.insert(name);
        ASSERT_NE(before.value(name), member.value) << "not a distinctive value";
        put(control, member);
        const QJsonObject after = ControlRecord::toWire(control, project);
        EXPECT_EQ(after.value(name), member.value);
        EXPECT_STREQ(kindOf(after.value(name)), member.kind);
        for (const QString& other : after.keys()) {
            if (other == name)
                continue;
            EXPECT_EQ(after.value(other), before.value(other)) << "changed with it: " << other.toStdString();
        }
        before = after;
    }

    const QStringList sent = before.keys();
    EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()), expected);
    EXPECT_EQ(before.value(QStringLiteral("project")).toInteger(), project);
    EXPECT_STREQ(kindOf(before.value(QStringLiteral("project"))), "number");

    const QVControl read = ControlRecord::fromRow(before);
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.name);
        EXPECT_EQ(take(read, member), member.value);
    }
    EXPECT_FALSE(read.active);
    EXPECT_FALSE(read.selected);
    EXPECT_TRUE(read.jsonvalue.isEmpty());
    EXPECT_EQ(read.delay_refresh, 0);
}
