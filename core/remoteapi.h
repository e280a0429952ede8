#pragma once

#include "jsonapi.h"
#include "overridable.h"

#include <QJsonObject>
#include <QString>

// Parameters of one server operation: member name -> text, 64-bit whole number or true/false.
using Dictionary = QJsonObject;

// Why an operation failed, as it was known where it failed, so that a caller words its message
// without reading the "error" text back.
enum class FailureKind {
    None, // the server answered, and its "error" is absent or 0
    Transport, // no HTTP answer: no connection, a refused certificate, a dropped connection
    TimedOut, // no whole answer within the time-out
    Status, // an HTTP status other than 200
    Unreadable, // a 200 answer that is not a JSON object
    Server, // the server's own refusal: an "error" other than 0 in its answer
};

struct RemoteFailure {
    FailureKind kind = FailureKind::None;
    int status = 0; // the HTTP status of a Status failure
    // The "error" of a Server failure as decimal text when it holds a number (a JSON number or
    // a text of digits); empty when it holds something else.
    QString errorNumber;
};

// Why an operation failed, in the user's words and in detail.
struct RemoteFailureWording {
    // Ends a sentence that says what could not be done: "...: the server could not be reached."
    QString reason;
    // What the transport or the server said: the explanation under the sentence.
    QString detail;
};

// An operation's answer, with its failure typed beside the answer's "error" member.
struct RemoteAnswer {
    JSONApi answer;
    RemoteFailure failure;

    bool Success() const { return failure.kind == FailureKind::None; }
    // How every window tells this failure to the user.
    RemoteFailureWording wording() const;
};

// The client of the maker's server API: one HTTPS POST to the server's root per operation,
// a JSON object body carrying the parameters with "guid" and "action", a JSON object answer.
// Every call gives an answer with its failure typed beside it; the answer's "error" says what
// went wrong as well: the transport's message, the HTTP status as decimal text, the reading
// failure, or the server's own "error".
class RemoteApi {
public:
    // The time-out a new client starts with: 15 seconds, or shorter where a test keeps a silent
    // server from holding it that long.
    static inline Overridable<int> startingTimeoutMs { 15000 };

    // Sends one operation and gives its answer, whose "error" says what went wrong. When params
    // is given, "guid" and "action" are written into the caller's dictionary and stay there.
    JSONApi Get(const QString& action, Dictionary* params = nullptr) { return Call(action, params).answer; }
    JSONApi Get(const QString& action, Dictionary& params) { return Get(action, &params); }

    // The same operation, with the kind of its failure typed beside the answer, for callers that
    // word the failure or act on its kind.
    RemoteAnswer Call(const QString& action, Dictionary* params = nullptr);
    RemoteAnswer Call(const QString& action, Dictionary& params) { return Call(action, &params); }

    // True when the server answers "GetPing" with "OK" (any letter case).
    bool GetPIng();

    // Writes the client token as "guid" into the dictionary.
    static void SetAuthentification(Dictionary& params);

    // The whole-request time-out; the server API uses 15 seconds.
    void setTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }
    int timeoutMs() const { return timeoutMs_; }

private:
    int timeoutMs_ = startingTimeoutMs.get();
};
