#pragma once

#include <QByteArray>
#include <QString>

namespace standin {

class StandinServer;
class StandinStore;

// Static documents and pictures served by GET under "/files/", kept in the table "files" of the
// server's store. A file published with a user name or a password is protected: a request
// without the matching "Authorization: Basic ..." header gets 401 with a
// "WWW-Authenticate: Basic realm=..." header. A path that no file has gets 404.
class Files {
public:
    static constexpr const char* kPrefix = "/files/";
    static constexpr const char* kRealm = "Quorvel stand-in";

    // Creates the table if needed and routes every GET path under kPrefix to it, replacing an
    // earlier route; the route works on server.store().
    static void registerOn(StandinServer& server);

    // Creates the file table if it does not exist yet.
    static bool ensureTable(StandinStore& store, QString* error = nullptr);

    // Publishes `body` at `path`, replacing a file already there. `path` starts with kPrefix and
    // names something after it, e.g. "/files/pictures/sun.jpg". With a user name or a password the
    // file asks for Basic credentials. False (and *error says why) when the path is not under
    // kPrefix or the store fails.
    static bool publish(StandinStore& store, const QString& path, const QByteArray& body,
        const QString& contentType, const QString& user = {}, const QString& password = {},
        QString* error = nullptr);

    // Withdraws the file at `path`; true when there was one.
    static bool withdraw(StandinStore& store, const QString& path);
};

} // namespace standin
