#include "controlrecord.h"

#include "jsonapi.h"

#include <QLatin1String>

#include <type_traits>
#include <variant>

namespace {

// Not a field of the record: the project the control is saved into. Written only, because the
// controls are listed by project and a record has no project of its own to read it into.
struct SavedProject { };

// What a member carries. A field's C++ type decides the JSON kind both ways: qint64 a number
// (read with ValInt), QString a string (ValString), bool true or false (ValBool).
using Source = std::variant<qint64 QVControl::*, QString QVControl::*, bool QVControl::*, SavedProject>;

struct Member {
    const char* name;
    Source source;
};

// In the order of the "SetControl" request.
const Member kMembers[] = {
    { "id", &QVControl::id },
    { "project", SavedProject {} },
    { "name", &QVControl::name },
    { "type", &QVControl::type },
    { "value", &QVControl::value },
    { "prefix", &QVControl::prefix },
    { "sufix", &QVControl::sufix },
    { "top", &QVControl::top },
    { "left", &QVControl::left },
    { "width", &QVControl::width },
    { "height", &QVControl::height },
    { "fontname", &QVControl::fontname },
    { "fontsize", &QVControl::fontsize },
    { "fontbold", &QVControl::fontbold },
    { "fontunderline", &QVControl::fontunderline },
    { "fontitalic", &QVControl::fontitalic },
    { "fontalign", &QVControl::fontalign },
    { "fontcolor", &QVControl::fontcolor },
    { "datetime_visible", &QVControl::datetime_visible },
    { "datetime_day", &QVControl::datetime_day },
    { "datetime_timestart", &QVControl::datetime_timestart },
    { "datetime_timestop", &QVControl::datetime_timestop },
    { "resize", &QVControl::resize },
    { "autorefresh", &QVControl::autorefresh },
    { "delay", &QVControl::delay },
    { "param", &QVControl::param },
    { "username", &QVControl::username },
    { "password", &QVControl::password },
    { "enabled", &QVControl::enabled },
    { "visible", &QVControl::visible },
};

template <typename Alternative> constexpr bool isField = !std::is_same_v<Alternative, SavedProject>;

void read(const JSONApi& row, const QString& name, qint64& field)
{
    field = row.ValInt(name);
}

void read(const JSONApi& row, const QString& name, QString& field)
{
    field = row.ValString(name);
}

void read(const JSONApi& row, const QString& name, bool& field)
{
    field = row.ValBool(name);
}

} // namespace

QVControl ControlRecord::fromRow(const QJsonObject& row)
{
    const JSONApi answer(row);
    QVControl control;
    for (const Member& member : kMembers) {
        std::visit(
            [&](auto source) {
                if constexpr (isField<decltype(source)>)
                    read(answer, QLatin1String(member.name), control.*source);
            },
            member.source);
    }
    return control;
}

QJsonObject ControlRecord::toWire(const QVControl& control, qint64 project)
{
    QJsonObject wire;
    for (const Member& member : kMembers) {
        const QJsonValue value = std::visit(
            [&](auto source) {
                if constexpr (isField<decltype(source)>)
                    return QJsonValue(control.*source);
                else
                    return QJsonValue(project);
            },
            member.source);
        wire.insert(QLatin1String(member.name), value);
    }
    return wire;
}
