#pragma once

#include <QString>

// Built-in values of the program's settings. Each can be overridden by an environment
// variable (a non-empty value replaces the built-in one), so that tests and local trials
// can point the program at the stand-in server.
class Settings {
public:
    // Scheme, host and port of the maker's server, e.g. "https://api.quorvel.example:8080/".
    static QString serverUrl();
    // The client token sent as "guid" with every server request.
    static QString clientToken();
    // Key of the local encrypted database.
    static QString databaseKey();
    // Base address of the weather web service (no trailing slash).
    static QString weatherUrl();
    // Address of the signed update feed.
    static QString updateUrl();
    // Hexadecimal DER (SubjectPublicKeyInfo) of the key that signs the update feed.
    static QString updateKey();
    // An extra CA file trusted besides the system's store; empty when none.
    static QString caFile();

private:
    static QString value(const char* variable, const QString& builtIn);
};
