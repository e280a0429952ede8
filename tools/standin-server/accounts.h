#pragma once

#include "overridable.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace standin {

class StandinServer;
class StandinStore;

// Error numbers of the account operations, in the "error" member of their answers. They stay
// below 9000, clear of the envelope's own (ApiError).
struct AccountError {
    enum Code : int {
        None = 0,
        BadCredentials = 1, // GetProfil: no account for the address, or the wrong password
        BadMember = 2, // a member the operation needs is missing or not text
        InvalidAddress = 3, // SetProfil "create": empty or not a usable e-mail address
        AccountExists = 4, // SetProfil "create": the address already has an account
        UnknownAccount = 5, // SetProfil "password": no account for the address
        UnknownMode = 6, // SetProfil: "mode" is neither "create" nor "password"
        StoreFailed = 7, // the account table could not be read or written
    };
};

// A mail the stand-in would send. It sends none: the sink of Accounts::registerOn receives it.
struct Mail {
    QString to;
    QString subject;
    QString password; // the new password, in the clear: the one place it ever appears

    // One line: "MAIL To: <to> | Subject: <subject> | Password: <password>".
    QString line() const;
};

// The maker's user accounts: "ExistProfil", "GetProfil" and "SetProfil" (modes "create" and
// "password") over a table "accounts" in the server's store.
//
// Addresses match without regard to letter case (Unicode case folding); an account keeps the
// address as it was given. Passwords are kept only as a salted PBKDF2-HMAC-SHA-256 hash.
class Accounts {
public:
    using MailSink = std::function<void(const Mail& mail)>;

    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;
    // The iterations of a new password's hash, which tests that add and sign in many accounts
    // lower, so as not to spend most of their time hashing. Each hash keeps its own count, so
    // every one verifies.
    static inline Overridable<int> iterations { 100000 };
    static constexpr int kPasswordLength = 10;
    // Letters and digits that cannot be mistaken for one another (no 0/O, 1/l/I).
    static constexpr const char* kPasswordAlphabet
        = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    // The weather key that new accounts get; the weather stand-in accepts it.
    static constexpr const char* kWeatherKey = "demo-weather-key";
    // Longest address accepted (the limit of an SMTP path).
    static constexpr int kMaxAddressLength = 254;

    // Creates the table if needed and registers the three operations on `server`, replacing
    // earlier registrations; handlers work on server.store(). The sink runs on the server's worker
    // threads; the default one writes Mail::line() to stdout.
    static void registerOn(StandinServer& server, MailSink sink = printMail);

    // Creates the account table if it does not exist yet.
    static bool ensureTable(StandinStore& store, QString* error = nullptr);

    // Adds an account with a known password, for tests and the demo account. Gives its id, or 0
    // when the address is unusable or taken, or the store fails (then *error says why).
    static qint64 addAccount(StandinStore& store, const QString& email, const QString& password,
        const QString& nom, const QString& prenom, const QString& weatherapi, QString* error = nullptr);

    // The id of the account for `email`, 0 when there is none (or the store fails).
    static qint64 findAccount(StandinStore& store, const QString& email);

    // True when `email` may open an account: not empty, at most kMaxAddressLength characters, one
    // "@" with text on both sides, no blank or control character.
    static bool isUsableAddress(const QString& email);

    // A new random password of kPasswordLength characters from kPasswordAlphabet. Throws
    // std::runtime_error when the system has no randomness to give.
    static QString newPassword();

    // Writes mail.line() and a newline to stdout and flushes it.
    static void printMail(const Mail& mail);
};

} // namespace standin
