/*
 * Answers three JSON operations over one table of accounts: looking an address up, signing in, and
 * creating an account or replacing its password. A request goes from the handler registered on the
 * server through a check of its members to SQL on the shared store, and returns as an object with
 * an error number. New passwords are generated here, hashed before the store is locked, and handed
 * to the mail sink once the row is written. Lookups go by the case-folded address, so rows must be
 * written with the same folding.
 */
#include "accounts.h"

#include "apierror.h"
#include "standinserver.h"
#include "standinstore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace standin {

namespace {

// An existing table is left as it is, so a column changed here does not reach a store that already
// has one. The UNIQUE key is the last guard against two accounts for one address.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS accounts ("
                                " id INTEGER PRIMARY KEY,"
                                " email TEXT NOT NULL,"
                                " email_key TEXT NOT NULL UNIQUE," // the address case-folded
                                " nom TEXT NOT NULL DEFAULT '',"
                                " prenom TEXT NOT NULL DEFAULT '',"
                                " weatherapi TEXT NOT NULL DEFAULT '',"
                                " salt BLOB NOT NULL,"
                                " hash BLOB NOT NULL,"
                                " iterations INTEGER NOT NULL"
                                ");";

// A stored iteration count above this is taken for a damaged row rather than worked through.
constexpr qint64 kMaxIterations = 10'000'000;

const QString kCreateSubject = QStringLiteral("Your Quorvel account");
const QString kResetSubject = QStringLiteral("Your new Quorvel password");

// Rows are both written and looked up through this one folding; a different rule would put rows
// already stored out of reach.
QString keyOf(const QString& email)
{
    return email.toCaseFolded();
}

// The member `name` when it is a JSON text.
std::optional<QString> textMember(const QJsonObject& request, const char* name)
{
    // A missing member reads as an undefined value, so it is refused like null or a number. An
    // empty text counts as present.
    const QJsonValue value = request.value(QLatin1String(name));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // RAND_bytes returns 1 on success. Throwing otherwise keeps the zero-filled buffer from
    // serving as a salt or as the source of a password.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw std::runtime_error("no random bytes available");
    }
    return bytes;
}

// PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes; empty on failure.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    if (secret.size() > INT_MAX || salt.size() > INT_MAX || iterations < 1) {
        return {};
    }
    QByteArray hash(Accounts::kHashBytes, '\0');
    // The buffer's size sets the length of the derived key. A row records the salt and the
    // iteration count but not the digest or the text encoding, so changing either of those would
    // stop stored hashes from matching.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
            iterations, EVP_sha256(), static_cast<int>(hash.size()),
            reinterpret_cast<unsigned char*>(hash.data()))
        != 1) {
        return {};
    }
    return hash;
}

// The iteration count is read once, when the object is made, so the count stored beside a hash is
// the one it was computed with, even if the setting changes in between.
struct Secret {
    QByteArray salt;
    QByteArray hash;
    int iterations = Accounts::iterations.get();
};

// A fresh salt and the password's hash; throws when either cannot be made.
Secret makeSecret(const QString& password)
{
    Secret secret;
    secret.salt = randomBytes(Accounts::kSaltBytes);
    secret.hash = derive(password, secret.salt, secret.iterations);
    if (secret.hash.isEmpty()) {
        throw std::runtime_error("cannot hash the password");
    }
    return secret;
}

// Whether `password` is the one whose hash the row holds. A row with a damaged hash matches nothing.
bool matches(const QString& password, const QVariantMap& row)
{
    const QByteArray salt = row.value(QStringLiteral("salt")).toByteArray();
    const QByteArray stored = row.value(QStringLiteral("hash")).toByteArray();
    // A value that is absent or not a number becomes 0 and fails the range check. The upper bound
    // also lets the count fit the int cast below.
    const qint64 iterations = row.value(QStringLiteral("iterations")).toLongLong();
    if (stored.size() != Accounts::kHashBytes || iterations < 1 || iterations > kMaxIterations) {
        return false;
    }
    const QByteArray computed = derive(password, salt, static_cast<int>(iterations));
    // derive gives an empty array on failure, so the sizes are compared first. CRYPTO_memcmp takes
    // a time that does not depend on where the first difference lies.
    return computed.size() == stored.size()
        && CRYPTO_memcmp(computed.constData(), stored.constData(), static_cast<size_t>(stored.size())) == 0;
}

// Inserts an account, refusing a taken or unusable address. Gives the new id, or 0 with *code set.
qint64 insertAccount(StandinStore& store, const QString& email, const QString& password, const QString& nom,
    const QString& prenom, const QString& weatherapi, int* code, QString* error)
{
    const auto fail = [&](int number, const QString& message) -> qint64 {
        *code = number;
        if (error) {
            *error = message;
        }
        return 0;
    };
    if (!Accounts::isUsableAddress(email)) {
        return fail(
            AccountError::InvalidAddress, QStringLiteral("not a usable e-mail address: %1").arg(email));
    }
    QString tableError;
    if (!Accounts::ensureTable(store, &tableError)) {
        return fail(AccountError::StoreFailed, tableError);
    }
    const Secret secret = makeSecret(password); // outside the lock: hashing takes a while

    // Lookup and insert share one hold of the lock, so no other holder can add the address in
    // between; that race would end at the UNIQUE key as StoreFailed instead of AccountExists.
    // findAccount also gives 0 when its query fails, and then the insert has to report the
    // trouble.
    const auto lock = store.lock();
    if (Accounts::findAccount(store, email) != 0) {
        return fail(AccountError::AccountExists, QStringLiteral("%1 already has an account").arg(email));
    }
    const StoreResult insert = store.run(
        QStringLiteral(
            "INSERT INTO accounts (email, email_key, nom, prenom, weatherapi, salt, hash, iterations)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        { email, keyOf(email), nom, prenom, weatherapi, secret.salt, secret.hash, secret.iterations });
    if (!insert.ok) {
        return fail(AccountError::StoreFailed, insert.error);
    }
    *code = AccountError::None;
    return insert.lastInsertId;
}

// An unknown address is a normal answer, error 0 with id 0, so a caller has to look at both
// members.
QJsonObject existProfil(StandinStore& store, const QJsonObject& request)
{
    const std::optional<QString> email = textMember(request, "email");
    if (!email) {
        return errorAnswer(AccountError::BadMember);
    }
    const StoreResult found
        = store.run(QStringLiteral("SELECT id FROM accounts WHERE email_key = ?"), { keyOf(*email) });
    if (!found.ok) {
        return errorAnswer(AccountError::StoreFailed);
    }
    const qint64 id = found.rows.isEmpty() ? 0 : found.rows.first().value(QStringLiteral("id")).toLongLong();
    return QJsonObject { { QStringLiteral("error"), AccountError::None }, { QStringLiteral("id"), id } };
}

QJsonObject getProfil(StandinStore& store, const QJsonObject& request)
{
    const std::optional<QString> email = textMember(request, "email");
    const std::optional<QString> password = textMember(request, "password");
    if (!email || !password) {
        return errorAnswer(AccountError::BadMember);
    }
    const StoreResult found
        = store.run(QStringLiteral("SELECT id, email, nom, prenom, weatherapi, salt, hash,"
                                   " iterations FROM accounts WHERE email_key = ?"),
            { keyOf(*email) });
    if (!found.ok) {
        return errorAnswer(AccountError::StoreFailed);
    }
    // The empty test must come first, since first() needs a row. Both cases share one code, so
    // this answer does not tell an unknown address from a wrong password.
    if (found.rows.isEmpty() || !matches(*password, found.rows.first())) {
        return errorAnswer(AccountError::BadCredentials);
    }
    const QVariantMap& row = found.rows.first();
    return QJsonObject {
        { QStringLiteral("error"), AccountError::None },
        { QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong() },
        { QStringLiteral("weatherapi"), row.value(QStringLiteral("weatherapi")).toString() },
        { QStringLiteral("nom"), row.value(QStringLiteral("nom")).toString() },
        { QStringLiteral("prenom"), row.value(QStringLiteral("prenom")).toString() },
        { QStringLiteral("email"), row.value(QStringLiteral("email")).toString() },
        // The password never leaves the server.
        { QStringLiteral("password"), QString(QLatin1String("")) },
    };
}

// The error text is dropped because the answer carries only the number. insertAccount has released
// its lock by the time the sink runs, and a refused account produces no mail.
QJsonObject createAccount(StandinStore& store, const QString& email, const Accounts::MailSink& sink)
{
    const QString password = Accounts::newPassword();
    int code = AccountError::None;
    if (insertAccount(
            store, email, password, {}, {}, QString::fromLatin1(Accounts::kWeatherKey), &code, nullptr)
        == 0) {
        return errorAnswer(code);
    }
    sink(Mail { email, kCreateSubject, password });
    return errorAnswer(AccountError::None);
}

QJsonObject resetPassword(StandinStore& store, const QString& email, const Accounts::MailSink& sink)
{
    const QString password = Accounts::newPassword();
    const Secret secret = makeSecret(password);
    // Declared outside the block because the row ends with it. The block releases the lock before
    // the sink runs, so a slow sink does not keep the store locked.
    QString to;
    {
        const auto lock = store.lock();
        const StoreResult found = store.run(
            QStringLiteral("SELECT id, email FROM accounts WHERE email_key = ?"), { keyOf(email) });
        if (!found.ok) {
            return errorAnswer(AccountError::StoreFailed);
        }
        if (found.rows.isEmpty()) {
            return errorAnswer(AccountError::UnknownAccount);
        }
        const QVariantMap& row = found.rows.first();
        const StoreResult update
            = store.run(QStringLiteral("UPDATE accounts SET salt = ?, hash = ?, iterations = ? WHERE id = ?"),
                { secret.salt, secret.hash, secret.iterations, row.value(QStringLiteral("id")) });
        // An update that ran but touched no row must count as a failure, or the mail would
        // announce a password that was never stored.
        if (!update.ok || update.changes != 1) {
            return errorAnswer(AccountError::StoreFailed);
        }
        // The mail goes to the address the account was opened with.
        to = row.value(QStringLiteral("email")).toString();
    }
    sink(Mail { to, kResetSubject, password });
    return errorAnswer(AccountError::None);
}

// The mode must match in exact letter case: "Create" gives UnknownMode. An unusable address is
// refused as such only when creating; a reset simply finds no account for it.
QJsonObject setProfil(StandinStore& store, const QJsonObject& request, const Accounts::MailSink& sink)
{
    const std::optional<QString> email = textMember(request, "email");
    const std::optional<QString> mode = textMember(request, "mode");
    if (!email || !mode) {
        return errorAnswer(AccountError::BadMember);
    }
    if (*mode == QLatin1String("create")) {
        return createAccount(store, *email, sink);
    }
    if (*mode == QLatin1String("password")) {
        return resetPassword(store, *email, sink);
    }
    return errorAnswer(AccountError::UnknownMode);
}

} // namespace

// One arg call fills in all three values, so a "%2" inside an address stays as text instead of
// being replaced by the subject.
QString Mail::line() const
{
    return QStringLiteral("MAIL To: %1 | Subject: %2 | Password: %3").arg(to, subject, password);
}

void Accounts::registerOn(StandinServer& server, MailSink sink)
{
    if (!sink) {
        sink = printMail;
    }
    // The handlers keep this pointer after the call returns, so the store must outlive them. The
    // table is created first because ExistProfil and GetProfil query it without creating it.
    StandinStore* store = &server.store();
    ensureTable(*store);
    server.registerAction(QStringLiteral("ExistProfil"),
        [store](const QJsonObject& request) { return existProfil(*store, request); });
    server.registerAction(QStringLiteral("GetProfil"),
        [store](const QJsonObject& request) { return getProfil(*store, request); });
    server.registerAction(QStringLiteral("SetProfil"),
        [store, sink](const QJsonObject& request) { return setProfil(*store, request, sink); });
}

bool Accounts::ensureTable(StandinStore& store, QString* error)
{
    return store.exec(QString::fromLatin1(kSchema), error);
}

// Turns the exceptions of randomness and hashing into the 0 result. The numeric code is dropped,
// so the text in *error is what tells the causes apart.
qint64 Accounts::addAccount(StandinStore& store, const QString& email, const QString& password,
    const QString& nom, const QString& prenom, const QString& weatherapi, QString* error)
{
    int code = AccountError::None;
    try {
        return insertAccount(store, email, password, nom, prenom, weatherapi, &code, error);
    } catch (const std::exception& failure) {
        if (error) {
            *error = QString::fromUtf8(failure.what());
        }
        return 0;
    }
}

// A caller that acts on the answer has to hold store.lock() across both steps, as insertAccount
// does.
qint64 Accounts::findAccount(StandinStore& store, const QString& email)
{
    const StoreResult found
        = store.run(QStringLiteral("SELECT id FROM accounts WHERE email_key = ?"), { keyOf(email) });
    if (!found.ok || found.rows.isEmpty()) {
        return 0;
    }
    return found.rows.first().value(QStringLiteral("id")).toLongLong();
}

bool Accounts::isUsableAddress(const QString& email)
{
    if (email.isEmpty() || email.size() > kMaxAddressLength) {
        return false;
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // The index is -1 without an "@" and 0 when nothing precedes it; the two searches disagree
    // when there are several. For "a@b" it is 1 and passes, while for "a@" it equals the last
    // position and fails.
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at == email.size() - 1) {
        return false;
    }
    // Whole code points are tested, so a character outside the basic plane is not judged as two
    // surrogates. isSpace is needed as well because an ordinary space counts as printable.
    for (const char32_t c : email.toUcs4()) {
        if (QChar::isSpace(c) || !QChar::isPrint(c)) {
            return false;
        }
    }
    return true;
}

QString Accounts::newPassword()
{
    const QByteArray alphabet(kPasswordAlphabet);
    const auto size = static_cast<unsigned>(alphabet.size());
    // Bytes at or above the largest multiple of the alphabet's size are skipped, so that every
    // character is equally likely.
    const unsigned limit = 256 - 256 % size;
    QString password;
    while (password.size() < kPasswordLength) {
        for (const char byte : randomBytes(kPasswordLength * 2)) {
            const auto value = static_cast<unsigned char>(byte);
            // With the 56 characters of the alphabet, 256 % 56 is 32 and the limit is 224. A byte
            // of 60 gives index 4, "E"; a byte of 230 is skipped, since keeping 224 to 255 would
            // favour the first 32 characters. Bytes left over once the password is full are
            // ignored.
            if (value < limit && password.size() < kPasswordLength) {
                password.append(QLatin1Char(alphabet.at(value % size)));
            }
        }
    }
    return password;
}

void Accounts::printMail(const Mail& mail)
{
    // One write per mail, so that lines printed by other threads never cut into it.
    const QByteArray text = mail.line().toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace standin
