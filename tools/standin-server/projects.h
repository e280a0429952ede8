#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace standin {

class StandinServer;
class StandinStore;

// Error numbers of the project, control, screen and picture operations, in the "error" member of
// their answers. They stay below 9000, clear of the envelope's own (ApiError), and apart from the
// account operations' numbers (AccountError).
struct ProjectError {
    enum Code : int {
        None = 0,
        BadMember = 101, // a member the operation needs is missing, or a member has the wrong JSON kind
        UnknownProject = 102, // no project has that id
        UnknownPicture = 103, // no stored picture has that id
        BadPicture = 104, // "data" is empty or not hexadecimal text of whole bytes
        UnknownScreen = 105, // no screen has that id or unique key
        StoreFailed = 106, // the tables could not be read or written
    };
};

// The maker's projects with their controls, stored pictures and display screens, over the tables
// "projects", "controls", "pictures" and "screens" in the server's store.
//
// Operations: "GetProject", "SetProject", "ListProject", "DeleteProject"; "ListControl",
// "SetControl", "DeleteAllControl"; "GetPicture", "SetPicture", "DeletePicture"; "ListScreen",
// "GetScreen", "SetScreen".
//
// Whole-number members are taken as JSON numbers or as JSON strings of decimal digits; answers
// carry whole numbers as numbers, flags as true/false and texts as strings. List operations answer
// with "count" and the rows under "0" .. "count" - 1, oldest first.
//
// Controls are kept in the order they were first written. A "SetProject" of a stored project
// begins a save and with it a new sweep generation; every "SetControl" stamps its control with the
// current generation, and "DeleteAllControl" removes the controls stamped before it: exactly the
// controls that no "SetControl" wrote since the project's latest "SetProject". So a save that
// stopped before its "DeleteAllControl" leaves nothing that the next complete save does not sweep.
//
// Screens are display devices known by a unique key, matched without regard to letter case. A
// screen whose project is 0 exists on the server but is attached to no project.
class Projects {
public:
    // Creates the tables if needed and registers the thirteen operations on `server`, replacing
    // earlier registrations; handlers work on server.store().
    static void registerOn(StandinServer& server);

    // Creates the tables if they do not exist yet.
    static bool ensureTables(StandinStore& store, QString* error = nullptr);

    // Test and demo set-up, straight into the store. Each gives the new row's id, or 0 when it
    // cannot be added (then *error says why).

    // A project of user `client` (> 0).
    static qint64 addProject(StandinStore& store, qint64 client, const QString& name, qint64 width = 1024,
        qint64 height = 768, const QString& backcolor = {}, QString* error = nullptr);
    // A control of `project` from the members of a control record, as "SetControl" takes them;
    // members it lacks take a new control's defaults ("type" "0", "enabled" and "visible" true,
    // everything else 0, empty or false). A record "id" is ignored: the control always is new. It
    // counts as stored by an earlier save: the next "DeleteAllControl" removes it unless a
    // "SetControl" writes it first.
    static qint64 addControl(
        StandinStore& store, qint64 project, const QJsonObject& record, QString* error = nullptr);
    // A stored picture holding `bytes` (not empty).
    static qint64 addPicture(StandinStore& store, const QByteArray& bytes, QString* error = nullptr);
    // A display screen; `project` 0 leaves it attached to no project. Refused when a screen has the
    // same unique key in any letter case, or the key is empty.
    static qint64 addScreen(StandinStore& store, const QString& uniquekey, const QString& name,
        qint64 project, qint64 width, qint64 height, QString* error = nullptr);
};

} // namespace standin
