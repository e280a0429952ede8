#pragma once

#include <QJsonObject>
#include <QString>

namespace standin {

// Error numbers of the server API envelope, answered in the "error" member with HTTP status 200.
// 0 is success. The envelope's own numbers sit at 9001 and up; operations registered with
// StandinServer::registerAction choose theirs below 9000 so the two never collide.
struct ApiError {
    enum Code : int {
        None = 0,
        MalformedRequest = 9001, // the body is not a JSON object
        MissingAction = 9002, // no "action" member, or it is not a non-empty string
        UnknownAction = 9003, // no operation is registered under that name
        BadClientToken = 9004, // "guid" is missing, not a string, or not the expected client token
        OperationFailed = 9005, // the operation's handler threw
    };
};

// An answer that carries only its error number.
inline QJsonObject errorAnswer(int code)
{
    return QJsonObject { { QStringLiteral("error"), code } };
}

} // namespace standin
