/*
 * Fills a store with a demo account, its project of controls, a screen and two documents, and
 * later corrects the addresses inside those controls when the server's own address changes.
 * Seeding checks the base URL, creates the tables, then makes its inserts in one transaction,
 * passing the account's id to the project and the project's id to the controls and the screen. If
 * the account already exists, nothing is added. The later correction finds the controls through
 * that account and rewrites only values that still look like the ones seeding wrote.
 */
#include "demodata.h"

#include "accounts.h"
#include "files.h"
#include "projects.h"
#include "standinserveroptions.h"
#include "standinstore.h"
#include "storetransaction.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <optional>

namespace standin {

namespace {

const QString kWhite = QStringLiteral("&h00ffffff");
const QString kFont = QStringLiteral("Arial");

// The fixed qint64 type lets these values become JSON integers without a cast and fits the align
// parameter of setFont.
enum Align : qint64 { Left = 0, Centre = 1, Right = 2 };

// A control record with every member the editor's save writes, at a visible, enabled control's
// values; the caller sets what its kind uses.
QJsonObject controlRecord(const QString& name, const QString& type, const QString& value, qint64 left,
    qint64 top, qint64 width, qint64 height)
{
    // The position arguments come left first, although the record lists top first. Font name and
    // size stay empty and 0 unless setFont follows, as for the forecast and the logo.
    return QJsonObject {
        { QStringLiteral("name"), name },
        { QStringLiteral("type"), type },
        { QStringLiteral("value"), value },
        { QStringLiteral("prefix"), QString() },
        { QStringLiteral("sufix"), QString() },
        { QStringLiteral("top"), top },
        { QStringLiteral("left"), left },
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
        { QStringLiteral("fontname"), QString() },
        { QStringLiteral("fontsize"), 0 },
        { QStringLiteral("fontbold"), false },
        { QStringLiteral("fontunderline"), false },
        { QStringLiteral("fontitalic"), false },
        { QStringLiteral("fontalign"), Align::Left },
        { QStringLiteral("fontcolor"), kWhite },
        { QStringLiteral("datetime_visible"), false },
        { QStringLiteral("datetime_day"), QString() },
        { QStringLiteral("datetime_timestart"), 0 },
        { QStringLiteral("datetime_timestop"), 0 },
        { QStringLiteral("resize"), false },
        { QStringLiteral("autorefresh"), false },
        { QStringLiteral("delay"), 0 },
        { QStringLiteral("param"), QString() },
        { QStringLiteral("username"), QString() },
        { QStringLiteral("password"), QString() },
        { QStringLiteral("enabled"), true },
        { QStringLiteral("visible"), true },
    };
}

// Replaces four members that controlRecord has already set; colour, underline and italic keep the
// values given there.
void setFont(QJsonObject& record, qint64 size, qint64 align, bool bold = false)
{
    record.insert(QStringLiteral("fontname"), kFont);
    record.insert(QStringLiteral("fontsize"), size);
    record.insert(QStringLiteral("fontalign"), align);
    record.insert(QStringLiteral("fontbold"), bold);
}

// The controls of the welcome screen (1280 x 720), in drawing order. With an empty base URL the
// two controls that fetch from the server's /files/ are left out.
QList<QJsonObject> welcomeControls(const QString& baseUrl)
{
    const QString weatherKey = QString::fromLatin1(Accounts::kWeatherKey);
    QList<QJsonObject> controls;

    // The layout keeps a margin of 40 pixels: the title runs from 40 to 1240 of 1280, and the logo
    // ends at 1240 across and 680 of 720 down.
    QJsonObject title = controlRecord(QStringLiteral("Welcome"), QStringLiteral("label"),
        QStringLiteral("Welcome to Quorvel"), 40, 40, 1200, 90);
    setFont(title, 56, Align::Centre, true);
    controls.append(title);

    QJsonObject clock = controlRecord(QStringLiteral("Date and time"), QStringLiteral("datetime"),
        QStringLiteral("long-short"), 40, 150, 1200, 50);
    setFont(clock, 28, Align::Centre);
    controls.append(clock);

    // The current temperature in degrees Celsius (measure 0), as "Paris 18.5 °C".
    QJsonObject current = controlRecord(
        QStringLiteral("Paris now"), QStringLiteral("weathercondition"), weatherKey, 40, 250, 400, 50);
    setFont(current, 28, Align::Left);
    current.insert(QStringLiteral("param"), QStringLiteral("Paris^^0"));
    current.insert(QStringLiteral("prefix"), QStringLiteral("Paris "));
    // The degree sign takes two bytes in UTF-8, so the literal must be decoded as such; read as
    // Latin-1 it would show as two characters.
    current.insert(QStringLiteral("sufix"), QString::fromUtf8(" °C"));
    controls.append(current);

    // Three day columns 120 pixels apart, the last one about 130 pixels wide, 150 pixels high.
    QJsonObject forecast = controlRecord(
        QStringLiteral("Paris forecast"), QStringLiteral("weatherforecast"), weatherKey, 40, 330, 400, 180);
    // Two steps of 120 and a last column of 130 make 370 pixels, which fits the width of 400.
    forecast.insert(QStringLiteral("param"), QStringLiteral("Paris"));
    controls.append(forecast);

    // The paths are appended directly, which relies on checkedBaseUrl having removed a trailing
    // "/". followAddress looks for exactly these two control types and paths, so another control
    // that holds a server address has to be added there too.
    if (!baseUrl.isEmpty()) {
        QJsonObject visitors = controlRecord(QStringLiteral("Visitors"), QStringLiteral("jsondata"),
            baseUrl + QLatin1String(DemoData::kStatusPath), 480, 250, 500, 50);
        setFont(visitors, 28, Align::Left);
        visitors.insert(QStringLiteral("param"), QLatin1String(DemoData::kStatusKeyPath));
        visitors.insert(QStringLiteral("prefix"), QStringLiteral("Visitors today: "));
        visitors.insert(QStringLiteral("autorefresh"), true);
        visitors.insert(QStringLiteral("delay"), 5);
        controls.append(visitors);

        QJsonObject logo = controlRecord(QStringLiteral("Logo"), QStringLiteral("pictureurl"),
            baseUrl + QLatin1String(DemoData::kLogoPath), 1040, 480, 200, 200);
        logo.insert(QStringLiteral("resize"), true);
        controls.append(logo);
    }
    return controls;
}

QByteArray statusDocument()
{
    // The visitors control reads a value out of this document through kStatusKeyPath, so the
    // member names and that path must change together.
    const QJsonObject status {
        { QStringLiteral("office"),
            QJsonObject {
                { QStringLiteral("name"), QStringLiteral("Quorvel head office") },
                { QStringLiteral("visitors"), 42 },
                { QStringLiteral("open"), true },
                { QStringLiteral("temperature"), 21.5 },
            } },
        { QStringLiteral("updated"), QStringLiteral("2024-06-03T08:30:00Z") },
    };
    return QJsonDocument(status).toJson(QJsonDocument::Indented);
}

// A 128 x 128 PNG: a rounded square in the welcome screen's blue with a white ring and tail.
// Drawn with shapes only, so that no font (and no GUI application) is needed.
QByteArray logoPicture()
{
    constexpr int kSide = 128;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this the corners outside the rounded square would
    // hold leftover memory.
    image.fill(Qt::transparent);
    {
        // The painter has to finish before the image is saved, which the end of this block
        // ensures.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, kSide);
        fill.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
        fill.setColorAt(1, QColor(0x1f, 0x4e, 0x9a));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(4, 4, kSide - 8, kSide - 8), 24, 24);

        QPen ring(Qt::white, 12, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The ring is centred on (62, 60) with radius 32, and its pen covers 26 to 38 from the
        // centre. The tail starts about 21 from the centre and ends about 54 from it, so it
        // crosses the ring.
        painter.drawEllipse(QRectF(30, 28, 64, 64));
        painter.drawLine(QPointF(76, 76), QPointF(98, 100));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

// The base URL without its trailing "/", or nullopt when it is neither empty nor an http(s)
// address with a host and nothing after the authority but "/".
std::optional<QString> checkedBaseUrl(const QString& baseUrl)
{
    QString trimmed = baseUrl;
    // Stripping comes before the checks so that a lone trailing "/" leaves an empty path, while a
    // path such as "/app" is still refused below.
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    // The test is on the original text: a base of just "/" also shrinks to nothing, but goes on to
    // be refused as an invalid URL.
    if (baseUrl.isEmpty()) {
        return trimmed;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Returns 0 so that seed can report and leave in one statement. followAddress ignores that value
// and returns -1, because 0 means nothing to change there.
qint64 failed(QString* error, const QString& message)
{
    if (error) {
        *error = message;
    }
    return 0;
}

} // namespace

qint64 DemoData::seed(StandinStore& store, const QString& baseUrl, QString* error)
{
    const std::optional<QString> base = checkedBaseUrl(baseUrl);
    if (!base) {
        return failed(error, QStringLiteral("not an http or https base URL: %1").arg(baseUrl));
    }
    if (!store.isOpen()) {
        return failed(error, QStringLiteral("the store is not open: %1").arg(store.openError()));
    }
    QString why;
    // The tests stop at the first failure, so the message belongs to the table that could not be
    // made.
    if (!Accounts::ensureTable(store, &why) || !Projects::ensureTables(store, &why)
        || !Files::ensureTable(store, &why)) {
        return failed(error, why);
    }

    StoreTransaction transaction(store);
    if (!transaction.begun()) {
        return failed(error, transaction.error());
    }
    const QString email = QString::fromLatin1(kEmail);
    // The account stands for the whole demo set: everything is committed together, so controls
    // deleted later are not put back. Clearing *error tells this 0 apart from a failed seeding.
    if (Accounts::findAccount(store, email) != 0) {
        if (error) {
            error->clear();
        }
        return 0;
    }

    const qint64 account = Accounts::addAccount(store, email, QString::fromLatin1(kPassword),
        QStringLiteral("Demo"), QStringLiteral("Quorvel"), QString::fromLatin1(Accounts::kWeatherKey), &why);
    if (account == 0) {
        return failed(error, QStringLiteral("the demo account: %1").arg(why));
    }
    const qint64 project = Projects::addProject(store, account, QString::fromLatin1(kProjectName),
        kProjectWidth, kProjectHeight, QString::fromLatin1(kBackcolor), &why);
    if (project == 0) {
        return failed(error, QStringLiteral("the demo project: %1").arg(why));
    }
    // The first control that cannot be added ends seeding before the commit, so no partly filled
    // project is committed.
    for (const QJsonObject& control : welcomeControls(*base)) {
        if (Projects::addControl(store, project, control, &why) == 0) {
            return failed(error,
                QStringLiteral("the demo control %1: %2")
                    .arg(control.value(QLatin1String("name")).toString(), why));
        }
    }
    if (Projects::addScreen(store, QString::fromLatin1(kScreenKey), QString::fromLatin1(kScreenName), project,
            kScreenWidth, kScreenHeight, &why)
        == 0) {
        return failed(error, QStringLiteral("the demo screen: %1").arg(why));
    }

    const QByteArray logo = logoPicture();
    if (logo.isEmpty()) {
        return failed(error, QStringLiteral("cannot draw the demo logo"));
    }
    if (!Files::publish(store, QString::fromLatin1(kStatusPath), statusDocument(),
            QStringLiteral("application/json"), {}, {}, &why)
        || !Files::publish(
            store, QString::fromLatin1(kLogoPath), logo, QStringLiteral("image/png"), {}, {}, &why)) {
        return failed(error, QStringLiteral("the demo documents: %1").arg(why));
    }

    if (!transaction.commit()) {
        return failed(error, transaction.error());
    }
    return account;
}

// Gives the number of controls rewritten, or -1 with *error set when the store fails. An empty or
// unusable base URL and a store without the demo account both give 0 and leave *error untouched.
int DemoData::followAddress(StandinStore& store, const QString& baseUrl, QString* error)
{
    const std::optional<QString> base = checkedBaseUrl(baseUrl);
    if (!base || base->isEmpty()) {
        return 0;
    }
    const qint64 account = Accounts::findAccount(store, QString::fromLatin1(kEmail));
    if (account == 0) {
        return 0;
    }
    StoreTransaction transaction(store);
    if (!transaction.begun()) {
        failed(error, transaction.error());
        return -1;
    }
    // The join limits the search to projects of the demo account, so controls of other accounts
    // stay as they are even when they hold the same address.
    const StoreResult found = store.run(
        QStringLiteral("SELECT controls.id AS id, controls.value AS value FROM controls"
                       " JOIN projects ON projects.id = controls.project"
                       " WHERE projects.client = ?1 AND controls.type IN ('jsondata', 'pictureurl')"),
        { account });
    if (!found.ok) {
        failed(error, found.error);
        return -1;
    }
    const QStringList documents { QString::fromLatin1(kStatusPath), QString::fromLatin1(kLogoPath) };
    const QString host = QUrl(*base).host();
    int changed = 0;
    for (const QVariantMap& row : found.rows) {
        const QString value = row.value(QStringLiteral("value")).toString();
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme();
        // Only the addresses seeding writes, on this host: a control the user pointed elsewhere
        // stays.
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host() != host || !documents.contains(url.path()) || url.hasQuery() || url.hasFragment()
            || !url.userInfo().isEmpty()) {
            continue;
        }
        // The host is equal at this point, so what changes is the scheme or the port: a value on
        // port 8080 moves to 9090 if the base says so, with its path kept.
        const QString moved = *base + url.path();
        // Unchanged rows are neither written nor counted, so a second call with the same base
        // returns 0.
        if (moved == value) {
            continue;
        }
        const StoreResult update = store.run(QStringLiteral("UPDATE controls SET value = ?1 WHERE id = ?2"),
            { moved, row.value(QStringLiteral("id")) });
        if (!update.ok) {
            failed(error, update.error);
            return -1;
        }
        ++changed;
    }
    if (!transaction.commit()) {
        failed(error, transaction.error());
        return -1;
    }
    return changed;
}

// Builds an address for clients on this machine from the listening options. A port outside 1 to
// 65535 gives an empty text, with which seed leaves out the two fetching controls and
// followAddress does nothing.
QString DemoData::baseUrlFor(const StandinServerOptions& options)
{
    if (options.port <= 0 || options.port > 65535) {
        return {};
    }
    QString host = options.host.trimmed();
    // A wildcard address says where to listen, not where to connect, so it is replaced by the
    // loopback address of the same family.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0")) {
        host = QStringLiteral("127.0.0.1");
    } else if (host == QLatin1String("::") || host == QLatin1String("[::]")) {
        host = QStringLiteral("::1");
    }
    // An IPv6 address needs brackets so that its colons are not confused with the one before the
    // port: "::" has become "::1" and now turns into "[::1]". A host already in brackets is kept.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
        host = QStringLiteral("[%1]").arg(host);
    }
    return QStringLiteral("%1://%2:%3")
        .arg(options.tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(options.port);
}

} // namespace standin
