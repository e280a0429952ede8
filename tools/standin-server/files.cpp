/*
 * Keeps small documents in a database table and answers GET requests for them, asking for Basic
 * credentials where a row carries a user name or a password. publish() and withdraw() change rows,
 * and the route looks the path up anew at every request, so a change shows in the next answer
 * without another registration. The table has to exist before a row can be read or written, which
 * is why both registerOn() and publish() create it first.
 */
#include "files.h"

#include "rawrequest.h"
#include "rawresponse.h"
#include "standinserver.h"
#include "standinstore.h"

#include <openssl/crypto.h>

#include <QVariantMap>

namespace standin {

namespace {

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS files ("
                                " path TEXT PRIMARY KEY,"
                                " content_type TEXT NOT NULL,"
                                " body BLOB NOT NULL,"
                                " username TEXT NOT NULL DEFAULT '',"
                                " password TEXT NOT NULL DEFAULT ''"
                                ");";

// Whether the request's Authorization header carries exactly these Basic credentials.
bool authorized(const RawRequest& request, const QString& user, const QString& password)
{
    const QString header = request.headers.value(QStringLiteral("authorization")).trimmed();
    const qsizetype blank = header.indexOf(QLatin1Char(' '));
    // A missing header reads as an empty string, so indexOf() gives -1 and the request is refused.
    // The scheme matches in either letter case.
    if (blank <= 0 || header.left(blank).compare(QLatin1String("Basic"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // Aborting on errors turns a stray character into a refusal; the default decoding would skip
    // it.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        header.mid(blank + 1).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    const QByteArray expected = (user + QLatin1Char(':') + password).toUtf8();
    // CRYPTO_memcmp() takes the same time wherever the bytes differ, but it reads expected.size()
    // bytes from both buffers, so the sizes have to be compared first.
    return decoded.decoded.size() == expected.size()
        && CRYPTO_memcmp(
               decoded.decoded.constData(), expected.constData(), static_cast<size_t>(expected.size()))
        == 0;
}

RawResponse serve(StandinStore& store, const RawRequest& request)
{
    const StoreResult found
        = store.run(QStringLiteral("SELECT content_type, body, username, password FROM files WHERE path = ?"),
            { request.path });
    if (!found.ok) {
        return RawResponse::plainText(500, "the file table cannot be read\n");
    }
    if (found.rows.isEmpty()) {
        return RawResponse::plainText(404, "not found\n");
    }
    const QVariantMap& row = found.rows.first();
    const QString user = row.value(QStringLiteral("username")).toString();
    const QString password = row.value(QStringLiteral("password")).toString();
    // Either value alone protects the file: with no user name and the password "x", the
    // credentials expected are ":x".
    if ((!user.isEmpty() || !password.isEmpty()) && !authorized(request, user, password)) {
        RawResponse refusal = RawResponse::plainText(401, "credentials required\n");
        refusal.headers.insert(QStringLiteral("WWW-Authenticate"),
            QStringLiteral("Basic realm=\"%1\", charset=\"UTF-8\"").arg(QLatin1String(Files::kRealm)));
        return refusal;
    }
    RawResponse response;
    response.status = 200;
    response.contentType = row.value(QStringLiteral("content_type")).toString();
    response.body = row.value(QStringLiteral("body")).toByteArray();
    return response;
}

} // namespace

void Files::registerOn(StandinServer& server)
{
    // The route's lambda keeps this pointer, so the store must outlive the route.
    StandinStore* store = &server.store();
    ensureTable(*store);
    server.registerGetPrefix(
        QString::fromLatin1(kPrefix), [store](const RawRequest& request) { return serve(*store, request); });
}

bool Files::ensureTable(StandinStore& store, QString* error)
{
    return store.exec(QString::fromLatin1(kSchema), error);
}

bool Files::publish(StandinStore& store, const QString& path, const QByteArray& body,
    const QString& contentType, const QString& user, const QString& password, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    const QString prefix = QString::fromLatin1(kPrefix);
    // The bare prefix is refused as well, since it names no file.
    if (!path.startsWith(prefix) || path.size() == prefix.size()) {
        return fail(QStringLiteral("a file's path starts with %1 and names a file: %2").arg(prefix, path));
    }
    QString tableError;
    if (!ensureTable(store, &tableError)) {
        return fail(tableError);
    }
    const StoreResult written = store.run(
        QStringLiteral("INSERT OR REPLACE INTO files (path, content_type, body, username, password)"
                       " VALUES (?, ?, ?, ?, ?)"),
        { path, contentType, body, user, password });
    // fail() returns false, so the result is true on success and otherwise false with *error
    // filled in.
    return written.ok || fail(written.error);
}

bool Files::withdraw(StandinStore& store, const QString& path)
{
    const StoreResult removed = store.run(QStringLiteral("DELETE FROM files WHERE path = ?"), { path });
    // Deleting a path without a row succeeds too; only the change count tells the two cases apart.
    return removed.ok && removed.changes > 0;
}

} // namespace standin
