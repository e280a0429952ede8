#pragma once

#include "qvcontrol.h"

#include <QJsonObject>
#include <QtGlobal>

// The control record as it travels to and from the server: the rows of a "ListControl" answer and
// the members of a "SetControl" request. Every member, with the record field it carries and its
// JSON kind, is written once, in the table behind these two functions, and both directions follow
// it; nothing else in the program names a member of the record.
//
// Fields that are not in the record (editor and renderer state, the picture, which travels by its
// own requests) keep their defaults on reading and are never written.
class ControlRecord {
public:
    // A new record from one row. Each member is read leniently, as every answer is: a number
    // given as text ("5") is taken, and a missing member gives 0, empty text or false, not the
    // default of a new record (a row without "type" reads as an empty kind, without "visible" as
    // hidden).
    static QVControl fromRow(const QJsonObject& row);

    // The record's members for "SetControl": texts as JSON strings, whole numbers as JSON numbers,
    // flags as JSON true or false, every member present whatever the kind. `project` is the id
    // of the project the control is saved into.
    static QJsonObject toWire(const QVControl& control, qint64 project);
};
