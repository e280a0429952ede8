#pragma once

#include "jsonapi.h"

#include <QJsonObject>
#include <QString>

// Parameters of one server operation: member name -> text, 64-bit whole number or true/false.
using Dictionary = QJsonObject;

// The client of the maker's server API: one HTTPS POST to the server's root per operation,
// a JSON object body carrying the parameters with "guid" and "action", a JSON object answer.
// Every call gives an answer; failures arrive as an answer whose "error" says what went wrong.
class RemoteApi {
public:
    static constexpr int defaultTimeoutMs = 15000;

    // Sends one operation. When params is given, "guid" and "action" are written into the
    // caller's dictionary and stay there.
    JSONApi Get(const QString& action, Dictionary* params = nullptr);
    JSONApi Get(const QString& action, Dictionary& params) { return Get(action, &params); }

    // True when the server answers "GetPing" with "OK" (any letter case).
    bool GetPIng();

    // Writes the client token as "guid" into the dictionary.
    static void SetAuthentification(Dictionary& params);

    // The whole-request time-out; the server API uses 15 seconds.
    void setTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }
    int timeoutMs() const { return timeoutMs_; }

private:
    int timeoutMs_ = defaultTimeoutMs;
};
