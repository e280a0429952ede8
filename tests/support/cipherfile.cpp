#include "cipherfile.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <openssl/evp.h>

#include <QFile>
#include <QProcess>

#include <map>
#include <mutex>
#include <utility>

namespace cipherfile {

namespace {

// SQLCipher derives a file's key from the passphrase and the salt at the start of the file, and
// that derivation is most of what an open costs. A test reads the same file again and again, so
// this reader derives the key once per passphrase and salt and opens with the key itself. The
// program's own opens are untouched. A derived key that does not open the file is never used:
// the open then goes through the passphrase as before.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

// The derivation's settings of the SQLCipher in use, as a keyed connection reports them.
struct Derivation {
    int iterations = 0;
    const EVP_MD* digest = nullptr;
};

QString pragmaText(sqlite3* db, const char* pragma)
{
    QString value;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return value;
}

Derivation derivation()
{
    static const Derivation found = [] {
        Derivation d;
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK && sqlite3_key(db, "k", 1) == SQLITE_OK) {
            d.iterations = pragmaText(db, "PRAGMA kdf_iter;").toInt();
            // Asked of SQLCipher 4 and later; version 3 derives with HMAC-SHA1 and does not know it.
            const QString algorithm = pragmaText(db, "PRAGMA cipher_kdf_algorithm;");
            if (algorithm.isEmpty() || algorithm == QLatin1String("PBKDF2_HMAC_SHA1"))
                d.digest = EVP_sha1();
            else if (algorithm == QLatin1String("PBKDF2_HMAC_SHA256"))
                d.digest = EVP_sha256();
            else if (algorithm == QLatin1String("PBKDF2_HMAC_SHA512"))
                d.digest = EVP_sha512();
        }
        sqlite3_close(db);
        return d;
    }();
    return found;
}

// The raw key ("x'...'") for the passphrase and the file's salt; empty when there is no salt to
// read or the derivation is unknown.
QByteArray rawKey(const QString& path, const QByteArray& passphrase)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = file.read(kSaltBytes);
    const Derivation how = derivation();
    if (salt.size() != kSaltBytes || how.iterations <= 0 || !how.digest)
        return {};

    static std::mutex lock;
    static std::map<std::pair<QByteArray, QByteArray>, QByteArray> keys;
    std::lock_guard guard(lock);
    QByteArray& key = keys[{ passphrase, salt }];
    if (key.isEmpty()) {
        unsigned char derived[kKeyBytes];
        if (PKCS5_PBKDF2_HMAC(passphrase.constData(), int(passphrase.size()),
                reinterpret_cast<const unsigned char*>(salt.constData()), kSaltBytes, how.iterations,
                how.digest, kKeyBytes, derived)
            != 1) {
            return {};
        }
        key = "x'" + QByteArray(reinterpret_cast<const char*>(derived), kKeyBytes).toHex() + "'";
    }
    return key;
}

// Opens the file with the key; true when it is then readable.
bool openKeyed(const QString& path, const QByteArray& key, sqlite3** db)
{
    if (sqlite3_open(path.toUtf8().constData(), db) != SQLITE_OK)
        return false;
    if (sqlite3_key(*db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        return false;
    return sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

Result run(const QString& path, const QString& key, const QString& sql)
{
    Result result;
    sqlite3* db = nullptr;
    const QByteArray passphrase = key.toUtf8();
    if (!passphrase.isEmpty()) {
        const QByteArray raw = rawKey(path, passphrase);
        if (!raw.isEmpty() && !openKeyed(path, raw, &db)) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    if (!db) {
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            return result;
        }
        if (!passphrase.isEmpty())
            sqlite3_key(db, passphrase.constData(), static_cast<int>(passphrase.size()));
    }
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    result.ok = true;
    while (result.ok && next && *next) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &statement, &tail) != SQLITE_OK) {
            result.ok = false;
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        next = tail;
        if (!statement)
            continue; // white space or a comment
        QList<QVariantList> rows;
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    row.append(QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                default:
                    row.append(
                        QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                            sqlite3_column_bytes(statement, column)));
                }
            }
            rows.append(row);
        }
        if (status != SQLITE_DONE) {
            result.ok = false;
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
        } else if (!rows.isEmpty()) {
            result.rows = rows;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

ShellResult shell(const QString& path, const QString& input)
{
    ShellResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sqlcipher"), { path });
    if (!process.waitForStarted(10000)) {
        result.output = process.errorString();
        return result;
    }
    process.write(input.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(30000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace cipherfile
