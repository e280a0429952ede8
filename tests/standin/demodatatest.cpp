// The demo account's project, screen and documents, seeded into a fresh store.

#include "demodata.h"

#include "accounts.h"
#include "childprocess.h"
#include "files.h"
#include "projects.h"
#include "standinserver.h"
#include "testclient.h"
#include "weather.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <regex>

using standin::Accounts;
using standin::DemoData;
using standin::Files;
using standin::Projects;
using standin::StandinServer;
using standin::StandinStore;

namespace {

const QString kEmail = QString::fromLatin1(DemoData::kEmail);
const QString kPassword = QString::fromLatin1(DemoData::kPassword);
const QString kWeatherKey = QString::fromLatin1(Accounts::kWeatherKey);

std::string text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

int errorOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("error")).toInt(-1);
}

QString textOf(const QJsonObject& record, const char* member)
{
    return record.value(QLatin1String(member)).toString();
}

qint64 numberOf(const QJsonObject& record, const char* member)
{
    return record.value(QLatin1String(member)).toInteger(-1);
}

// The rows of a numbered list answer ("count", then "0" .. "count" - 1).
QList<QJsonObject> rowsOf(const QJsonObject& answer)
{
    EXPECT_EQ(errorOf(answer), 0) << text(answer);
    QList<QJsonObject> rows;
    for (qint64 i = 0; i < answer.value(QLatin1String("count")).toInteger(); ++i) {
        rows.append(answer.value(QString::number(i)).toObject());
    }
    return rows;
}

// Colour text as the program reads it: "&h" in either case, then 8 hexadecimal digits.
bool isColourText(const QString& colour)
{
    static const QRegularExpression pattern(
        QStringLiteral("^&[hH][0-9A-Fa-f]{8}$"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(colour).hasMatch();
}

// The value at a key path ("a->b") of a JSON object, descending through objects only.
QJsonValue valueAt(const QJsonObject& document, const QString& path)
{
    QJsonValue value = document;
    for (const QString& key : path.split(QStringLiteral("->"))) {
        if (!value.isObject() || !value.toObject().contains(key)) {
            return QJsonValue::Undefined;
        }
        value = value.toObject().value(key);
    }
    return value;
}

qint64 rowCount(StandinStore& store, const char* table)
{
    const standin::StoreResult count
        = store.run(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)));
    EXPECT_TRUE(count.ok) << count.error.toStdString();
    return count.rows.value(0).value(QStringLiteral("n")).toLongLong();
}

// Rows of every table that seeding writes, in a fixed order.
QList<qint64> tableCounts(StandinStore& store)
{
    QList<qint64> counts;
    for (const char* table : { "accounts", "projects", "controls", "screens", "files" }) {
        counts.append(rowCount(store, table));
    }
    return counts;
}

class DemoDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    // The demo account's hash is checked for what it accepts, not for its cost.
    const ScopedOverride<int> hashCost { standin::Accounts::iterations, 1000 };

    qint64 seed(const QString& baseUrl)
    {
        QString error;
        const qint64 account = DemoData::seed(server.store(), baseUrl, &error);
        EXPECT_GT(account, 0) << error.toStdString();
        return account;
    }

    QJsonObject call(const QString& action, const QJsonObject& params)
    {
        return client->answer(action, params);
    }

    // The demo account's one project, checked to be the only one.
    QJsonObject demoProject(qint64 account)
    {
        const QList<QJsonObject> projects
            = rowsOf(call(QStringLiteral("ListProject"), { { QStringLiteral("userid"), account } }));
        EXPECT_EQ(projects.size(), 1);
        return projects.value(0);
    }

    QList<QJsonObject> controls(qint64 project)
    {
        return rowsOf(call(QStringLiteral("ListControl"), { { QStringLiteral("project"), project } }));
    }

    // The controls by kind; each kind at most once.
    QMap<QString, QJsonObject> controlsByKind(qint64 project)
    {
        QMap<QString, QJsonObject> byKind;
        for (const QJsonObject& control : controls(project)) {
            const QString kind = textOf(control, "type");
            EXPECT_FALSE(byKind.contains(kind)) << "two controls of the kind " << kind.toStdString();
            byKind.insert(kind, control);
        }
        return byKind;
    }

    // The base URL without its trailing "/".
    QString base() const
    {
        QString url = server.baseUrl();
        url.chop(1);
        return url;
    }

    StandinServer server;
    std::unique_ptr<TestClient> client;
};

TEST_F(DemoDataTest, FreshStoreGetsAnAccountThatSignsInWithOneProjectOnOneScreen)
{
    const qint64 account = seed(server.baseUrl());

    const QJsonObject profile = call(QStringLiteral("GetProfil"),
        { { QStringLiteral("email"), kEmail }, { QStringLiteral("password"), kPassword } });
    ASSERT_EQ(errorOf(profile), 0) << text(profile);
    EXPECT_EQ(numberOf(profile, "id"), account);
    EXPECT_EQ(textOf(profile, "weatherapi"), kWeatherKey);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetProfil"),
                  { { QStringLiteral("email"), kEmail },
                      { QStringLiteral("password"), QStringLiteral("wrong") } })),
        standin::AccountError::BadCredentials);

    const QJsonObject project = demoProject(account);
    const qint64 projectId = numberOf(project, "id");
    ASSERT_GT(projectId, 0) << text(project);
    EXPECT_EQ(textOf(project, "name"), QStringLiteral("Welcome screen"));
    EXPECT_EQ(numberOf(project, "client"), account);
    EXPECT_EQ(numberOf(project, "width"), 1280);
    EXPECT_EQ(numberOf(project, "height"), 720);
    EXPECT_TRUE(isColourText(textOf(project, "backcolor"))) << text(project);
    // Dark: each of red, green and blue below the middle.
    const uint colour = textOf(project, "backcolor").mid(2).toUInt(nullptr, 16);
    EXPECT_EQ(colour >> 24, 0u) << "opaque";
    EXPECT_LT((colour >> 16) & 0xff, 0x80u);
    EXPECT_LT((colour >> 8) & 0xff, 0x80u);
    EXPECT_LT(colour & 0xff, 0x80u);
    // What the editor's loader asks for answers the same project.
    const QJsonObject loaded = call(QStringLiteral("GetProject"), { { QStringLiteral("id"), projectId } });
    EXPECT_EQ(textOf(loaded, "name"), textOf(project, "name")) << text(loaded);

    const QList<QJsonObject> screens
        = rowsOf(call(QStringLiteral("ListScreen"), { { QStringLiteral("project"), projectId } }));
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(textOf(screens.first(), "uniquekey"), QStringLiteral("DEMO-SCREEN-1"));
    EXPECT_EQ(textOf(screens.first(), "name"), QStringLiteral("Hall"));
    EXPECT_EQ(numberOf(screens.first(), "width"), 1920);
    EXPECT_EQ(numberOf(screens.first(), "height"), 1080);
    const QJsonObject byKey = call(QStringLiteral("GetScreen"),
        { { QStringLiteral("uniquekey"), QStringLiteral("demo-screen-1") },
            { QStringLiteral("project"), QStringLiteral("0") } });
    EXPECT_EQ(numberOf(byKey, "project"), projectId) << text(byKey);
}

TEST_F(DemoDataTest, ControlsShowTheKindsWithFieldsTheProgramReads)
{
    const qint64 account = seed(server.baseUrl());
    const qint64 project = numberOf(demoProject(account), "id");
    const QList<QJsonObject> all = controls(project);
    const QMap<QString, QJsonObject> byKind = controlsByKind(project);
    ASSERT_EQ(QSet<QString>(byKind.keyBegin(), byKind.keyEnd()),
        (QSet<QString> { QStringLiteral("label"), QStringLiteral("datetime"),
            QStringLiteral("weathercondition"), QStringLiteral("weatherforecast"), QStringLiteral("jsondata"),
            QStringLiteral("pictureurl") }));

    const QSet<QString> kindsWithFont { QStringLiteral("label"), QStringLiteral("datetime"),
        QStringLiteral("weathercondition"), QStringLiteral("jsondata") };
    QSet<QString> names;
    for (const QJsonObject& control : all) {
        const QString kind = textOf(control, "type");
        SCOPED_TRACE(kind.toStdString());
        EXPECT_EQ(numberOf(control, "project"), project);
        EXPECT_FALSE(textOf(control, "name").isEmpty());
        names.insert(textOf(control, "name"));
        const qint64 left = numberOf(control, "left");
        const qint64 top = numberOf(control, "top");
        const qint64 width = numberOf(control, "width");
        const qint64 height = numberOf(control, "height");
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        EXPECT_LE(left + width, 1280) << text(control);
        EXPECT_LE(top + height, 720) << text(control);
        EXPECT_TRUE(control.value(QLatin1String("visible")).toBool());
        EXPECT_TRUE(control.value(QLatin1String("enabled")).toBool());
        EXPECT_FALSE(control.value(QLatin1String("datetime_visible")).toBool());
        EXPECT_EQ(textOf(control, "fontcolor").toLower(), QStringLiteral("&h00ffffff"));
        EXPECT_TRUE(textOf(control, "username").isEmpty() && textOf(control, "password").isEmpty());
        const qint64 align = numberOf(control, "fontalign");
        EXPECT_TRUE(align >= 0 && align <= 2) << align;
        if (kindsWithFont.contains(kind)) {
            EXPECT_EQ(textOf(control, "fontname"), QStringLiteral("Arial"));
            EXPECT_GT(numberOf(control, "fontsize"), 0);
        }
    }
    EXPECT_EQ(names.size(), all.size()) << "every control has a name of its own in the editor's lists";

    const QJsonObject label = byKind.value(QStringLiteral("label"));
    EXPECT_EQ(textOf(label, "value"), QStringLiteral("Welcome to Quorvel"));
    EXPECT_GE(numberOf(label, "fontsize"), 36) << "large";
    for (const QJsonObject& control : all) {
        EXPECT_LE(numberOf(control, "fontsize"), numberOf(label, "fontsize"))
            << "the title is the largest text";
    }

    // Date style word, "-", time style word.
    const QStringList styles
        = textOf(byKind.value(QStringLiteral("datetime")), "value").split(QLatin1Char('-'));
    const QStringList words { QStringLiteral("short"), QStringLiteral("medium"), QStringLiteral("long"),
        QStringLiteral("full"), QStringLiteral("none") };
    ASSERT_EQ(styles.size(), 2);
    EXPECT_TRUE(words.contains(styles.at(0)) && words.contains(styles.at(1)))
        << styles.join(u'-').toStdString();

    // The current weather: the key, then city "^^" measure index 0 to 7, for a city the weather
    // stand-in knows.
    const QJsonObject current = byKind.value(QStringLiteral("weathercondition"));
    EXPECT_EQ(textOf(current, "value"), kWeatherKey);
    const QStringList selection = textOf(current, "param").split(QStringLiteral("^^"));
    ASSERT_EQ(selection.size(), 2) << textOf(current, "param").toStdString();
    EXPECT_EQ(selection.at(0), QStringLiteral("Paris"));
    EXPECT_EQ(selection.at(1), QStringLiteral("0"));
    const QJsonObject forecast = byKind.value(QStringLiteral("weatherforecast"));
    EXPECT_EQ(textOf(forecast, "value"), kWeatherKey);
    EXPECT_EQ(textOf(forecast, "param"), QStringLiteral("Paris"));
    EXPECT_GE(numberOf(forecast, "width"), 360) << "three day columns 120 pixels apart";
    EXPECT_TRUE(standin::Weather::cities().contains(selection.at(0)));
    const TestClient::Reply weather
        = client->get("/v1/current.json?key=" + kWeatherKey.toStdString() + "&q=Paris");
    EXPECT_EQ(weather.status, 200) << weather.body;
    EXPECT_TRUE(valueAt(weather.json(), QStringLiteral("current->temp_c")).isDouble()) << weather.body;

    const QJsonObject json = byKind.value(QStringLiteral("jsondata"));
    EXPECT_EQ(textOf(json, "value"), base() + QStringLiteral("/files/demo/status.json"));
    EXPECT_EQ(textOf(json, "param"), QLatin1String(DemoData::kStatusKeyPath));
    const QJsonObject picture = byKind.value(QStringLiteral("pictureurl"));
    EXPECT_EQ(textOf(picture, "value"), base() + QStringLiteral("/files/demo/logo.png"));
}

TEST_F(DemoDataTest, DocumentsTheUrlControlsNameAreServed)
{
    const qint64 account = seed(server.baseUrl());
    const QMap<QString, QJsonObject> byKind = controlsByKind(numberOf(demoProject(account), "id"));

    // Fetched the way the controls name them: same authority as the server, the path below it.
    const auto pathOf = [this](const QJsonObject& control) {
        const QUrl url(textOf(control, "value"));
        EXPECT_EQ(url.adjusted(QUrl::RemovePath).toString(), base());
        return url.path().toStdString();
    };

    const QJsonObject json = byKind.value(QStringLiteral("jsondata"));
    const TestClient::Reply status = client->get(pathOf(json));
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.contentType, "application/json");
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromStdString(status.body), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    ASSERT_TRUE(document.isObject());
    const QString path = textOf(json, "param");
    EXPECT_TRUE(path.contains(QStringLiteral("->"))) << "a nested value";
    const QJsonValue visitors = valueAt(document.object(), path);
    EXPECT_TRUE(visitors.isDouble()) << status.body;

    const TestClient::Reply logo = client->get(pathOf(byKind.value(QStringLiteral("pictureurl"))));
    ASSERT_EQ(logo.status, 200) << logo.body;
    EXPECT_EQ(logo.contentType, "image/png");
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(logo.body), "PNG"));
    EXPECT_GE(image.width(), 32);
    EXPECT_GE(image.height(), 32);
    // Not a blank square: the drawing left more than one colour.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 2);
}

TEST_F(DemoDataTest, StoreWithTheAccountIsLeftAlone)
{
    const qint64 account = seed(server.baseUrl());
    const qint64 project = numberOf(demoProject(account), "id");

    // The user renames the project and removes every control by saving it without them.
    ASSERT_EQ(errorOf(call(QStringLiteral("SetProject"),
                  { { QStringLiteral("id"), project }, { QStringLiteral("name"), QStringLiteral("Mine") } })),
        0);
    ASSERT_EQ(
        errorOf(call(QStringLiteral("DeleteAllControl"), { { QStringLiteral("project"), project } })), 0);
    const QList<qint64> before = tableCounts(server.store());

    for (const QString& baseUrl : { server.baseUrl(), QString() }) {
        QString error = QStringLiteral("stale");
        EXPECT_EQ(DemoData::seed(server.store(), baseUrl, &error), 0);
        EXPECT_TRUE(error.isEmpty()) << "an account already there is no failure: " << error.toStdString();
    }
    EXPECT_EQ(tableCounts(server.store()), before);
    EXPECT_EQ(textOf(demoProject(account), "name"), QStringLiteral("Mine"));
    EXPECT_TRUE(controls(project).isEmpty());
    EXPECT_EQ(Accounts::findAccount(server.store(), kEmail.toUpper()), account);
}

TEST_F(DemoDataTest, WithoutBaseUrlTheUrlControlsAreLeftOut)
{
    const qint64 account = seed(QString());
    const QMap<QString, QJsonObject> byKind = controlsByKind(numberOf(demoProject(account), "id"));
    EXPECT_EQ(QSet<QString>(byKind.keyBegin(), byKind.keyEnd()),
        (QSet<QString> { QStringLiteral("label"), QStringLiteral("datetime"),
            QStringLiteral("weathercondition"), QStringLiteral("weatherforecast") }));
    for (const QJsonObject& control : byKind) {
        EXPECT_FALSE(textOf(control, "value").contains(QStringLiteral("://"))) << text(control);
    }
}

TEST_F(DemoDataTest, BaseUrlIsTakenWithOrWithoutTrailingSlash)
{
    for (const QString& suffix : { QString(), QStringLiteral("/"), QStringLiteral("//") }) {
        SCOPED_TRACE(suffix.toStdString());
        StandinStore store;
        QString error;
        const qint64 account
            = DemoData::seed(store, QStringLiteral("http://127.0.0.1:9000") + suffix, &error);
        ASSERT_GT(account, 0) << error.toStdString();
        const standin::StoreResult values = store.run(QStringLiteral(
            "SELECT value FROM controls WHERE type IN ('jsondata', 'pictureurl') ORDER BY id"));
        ASSERT_TRUE(values.ok);
        ASSERT_EQ(values.rows.size(), 2);
        EXPECT_EQ(values.rows.at(0).value(QStringLiteral("value")).toString(),
            QStringLiteral("http://127.0.0.1:9000/files/demo/status.json"));
        EXPECT_EQ(values.rows.at(1).value(QStringLiteral("value")).toString(),
            QStringLiteral("http://127.0.0.1:9000/files/demo/logo.png"));
    }
}

// A data folder kept from a server that listened on another port or scheme: the controls that
// still name the demo documents there follow this server; the user's other addresses stay.
TEST_F(DemoDataTest, ControlsNamingTheDocumentsElsewhereFollowTheServer)
{
    const qint64 account = seed(QStringLiteral("https://127.0.0.1:9"));
    const qint64 project = numberOf(demoProject(account), "id");
    const QUrl current(base());
    // Another port than this server's, whichever port it has.
    const QString otherPort = QString::number(current.port() == 9 ? 10 : 9);

    struct Case {
        const char* name;
        QString value;
        bool follows;
    };
    const Case cases[] = {
        { "status on another port",
            QStringLiteral("https://127.0.0.1:%1/files/demo/status.json").arg(otherPort), true },
        { "logo over plain HTTP",
            QStringLiteral("http://127.0.0.1:%1/files/demo/logo.png").arg(current.port()), true },
        { "another host", QStringLiteral("https://example.org:%1/files/demo/status.json").arg(otherPort),
            false },
        { "another document", QStringLiteral("https://127.0.0.1:%1/files/demo/other.json").arg(otherPort),
            false },
        { "with a query", QStringLiteral("https://127.0.0.1:%1/files/demo/status.json?x=1").arg(otherPort),
            false },
        { "with credentials", QStringLiteral("https://me:pw@127.0.0.1:%1/files/demo/logo.png").arg(otherPort),
            false },
        { "already here", base() + QStringLiteral("/files/demo/status.json"), false },
    };
    QMap<qint64, const Case*> added;
    for (const Case& c : cases) {
        QJsonObject record { { QStringLiteral("name"), QLatin1String(c.name) },
            { QStringLiteral("type"), QStringLiteral("jsondata") }, { QStringLiteral("value"), c.value } };
        const qint64 id = Projects::addControl(server.store(), project, record);
        ASSERT_GT(id, 0) << c.name;
        added.insert(id, &c);
    }
    // Another account's project keeps its address: it is not the demo's.
    const qint64 other = Accounts::addAccount(server.store(), QStringLiteral("other@quorvel.example"),
        QStringLiteral("secret-pw"), QStringLiteral("O"), QStringLiteral("Ther"), kWeatherKey);
    ASSERT_GT(other, 0);
    const qint64 otherProject = Projects::addProject(server.store(), other, QStringLiteral("Theirs"));
    const QString theirs = QStringLiteral("https://127.0.0.1:%1/files/demo/status.json").arg(otherPort);
    const qint64 theirControl = Projects::addControl(server.store(), otherProject,
        { { QStringLiteral("type"), QStringLiteral("jsondata") }, { QStringLiteral("value"), theirs } });
    ASSERT_GT(theirControl, 0);

    QString error;
    // The two seeded controls and the two cases that follow.
    EXPECT_EQ(DemoData::followAddress(server.store(), server.baseUrl(), &error), 4) << error.toStdString();

    QMap<qint64, QString> values;
    QMap<QString, QString> valuesByName;
    for (const QJsonObject& control : controls(project)) {
        values.insert(numberOf(control, "id"), textOf(control, "value"));
        valuesByName.insert(textOf(control, "name"), textOf(control, "value"));
    }
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const Case& c = **it;
        SCOPED_TRACE(c.name);
        const QString expected = c.follows ? base() + QUrl(c.value).path() : c.value;
        EXPECT_EQ(values.value(it.key()).toStdString(), expected.toStdString());
    }
    EXPECT_EQ(valuesByName.value(QStringLiteral("Visitors")).toStdString(),
        (base() + QLatin1String(DemoData::kStatusPath)).toStdString());
    EXPECT_EQ(valuesByName.value(QStringLiteral("Logo")).toStdString(),
        (base() + QLatin1String(DemoData::kLogoPath)).toStdString());
    const standin::StoreResult their
        = server.store().run(QStringLiteral("SELECT value FROM controls WHERE id = ?1"), { theirControl });
    ASSERT_TRUE(their.ok && their.rows.size() == 1);
    EXPECT_EQ(
        their.rows.first().value(QStringLiteral("value")).toString().toStdString(), theirs.toStdString());

    // Once there, nothing more moves; an empty or unusable address moves nothing.
    EXPECT_EQ(DemoData::followAddress(server.store(), server.baseUrl()), 0);
    EXPECT_EQ(DemoData::followAddress(server.store(), QString()), 0);
    EXPECT_EQ(DemoData::followAddress(server.store(), QStringLiteral("ftp://127.0.0.1:21")), 0);
    for (const QJsonObject& control : controls(project)) {
        if (textOf(control, "name") == QLatin1String("Visitors")) {
            EXPECT_EQ(textOf(control, "value").toStdString(),
                (base() + QLatin1String(DemoData::kStatusPath)).toStdString());
        }
    }
}

// A seed that cannot finish keeps nothing, so that the next start tries again from scratch
// rather than finding an account without its project.
TEST_F(DemoDataTest, FailedSeedKeepsNothing)
{
    struct Case {
        const char* name;
        QString baseUrl;
        bool screenKeyTaken;
    };
    const Case cases[] = {
        { "not a URL", QStringLiteral("127.0.0.1:8080"), false },
        { "another scheme", QStringLiteral("ftp://127.0.0.1:8080"), false },
        { "no host", QStringLiteral("https://"), false },
        { "a path", QStringLiteral("https://127.0.0.1:8080/api"), false },
        { "a query", QStringLiteral("https://127.0.0.1:8080?x=1"), false },
        { "credentials", QStringLiteral("https://user:secret@127.0.0.1:8080"), false },
        { "only a slash", QStringLiteral("/"), false },
        { "screen key taken in another case", QStringLiteral("https://127.0.0.1:8080"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinStore store;
        ASSERT_TRUE(
            Accounts::ensureTable(store) && Projects::ensureTables(store) && Files::ensureTable(store));
        if (c.screenKeyTaken) {
            ASSERT_GT(Projects::addScreen(
                          store, QStringLiteral("demo-screen-1"), QStringLiteral("Lobby"), 0, 800, 600),
                0);
        }
        const QList<qint64> before = tableCounts(store);
        QString error;
        EXPECT_EQ(DemoData::seed(store, c.baseUrl, &error), 0);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Accounts::findAccount(store, kEmail), 0);
        EXPECT_EQ(tableCounts(store), before);
    }

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    StandinStore unopened(blocker.fileName() + QStringLiteral("/data"));
    ASSERT_FALSE(unopened.isOpen());
    QString error;
    EXPECT_EQ(DemoData::seed(unopened, QString(), &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(DemoDataBaseUrlTest, IsBuiltFromTheOptionsWhenThePortIsKnown)
{
    struct Case {
        QString host;
        int port;
        bool tls;
        QString expected;
    };
    const Case cases[] = {
        { QStringLiteral("127.0.0.1"), 8080, true, QStringLiteral("https://127.0.0.1:8080") },
        { QStringLiteral("127.0.0.1"), 8080, false, QStringLiteral("http://127.0.0.1:8080") },
        { QStringLiteral("localhost"), 443, true, QStringLiteral("https://localhost:443") },
        { QStringLiteral("::1"), 9000, false, QStringLiteral("http://[::1]:9000") },
        { QStringLiteral("0.0.0.0"), 8080, false, QStringLiteral("http://127.0.0.1:8080") },
        { QStringLiteral("::"), 8080, true, QStringLiteral("https://[::1]:8080") },
        { QStringLiteral("127.0.0.1"), 0, true, QString() },
        { QStringLiteral("::1"), 0, false, QString() },
    };
    for (const Case& c : cases) {
        standin::StandinServerOptions options;
        options.host = c.host;
        options.port = c.port;
        options.tls = c.tls;
        EXPECT_EQ(DemoData::baseUrlFor(options), c.expected) << c.host.toStdString() << " " << c.port;
    }
}

// The executable seeds the demo on its first start with a data folder, and only then.
class DemoDataExecutableTest : public ::testing::Test {
protected:
    static QJsonObject post(int port, const QString& action, QJsonObject params)
    {
        params.insert(QStringLiteral("guid"), TestClient::defaultToken());
        params.insert(QStringLiteral("action"), action);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(kChildAnswersWithinMs / 1000);
        const httplib::Result result
            = client.Post("/", QJsonDocument(params).toJson(QJsonDocument::Compact).toStdString(),
                "application/x-www-form-urlencoded");
        EXPECT_TRUE(result) << httplib::to_string(result.error());
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                      : QJsonObject {};
    }

    // The demo account's projects as the server on `port` lists them once signed in.
    static QList<QJsonObject> demoProjects(int port)
    {
        const QJsonObject profile = post(port, QStringLiteral("GetProfil"),
            { { QStringLiteral("email"), kEmail }, { QStringLiteral("password"), kPassword } });
        EXPECT_EQ(errorOf(profile), 0) << text(profile);
        return rowsOf(post(
            port, QStringLiteral("ListProject"), { { QStringLiteral("userid"), numberOf(profile, "id") } }));
    }

    // A port free a moment ago, for a server whose URLs must name it before it starts.
    static int freePort()
    {
        StandinServer::Options options;
        options.tls = false;
        StandinServer probe(options);
        return probe.start() ? probe.port() : 0;
    }

    const std::string program = QUORVEL_STANDIN_EXECUTABLE;
};

TEST_F(DemoDataExecutableTest, ServesTheDemoProjectAndKeepsTheUsersChanges)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string dataDir = root.path().toStdString();
    const int port = freePort();
    ASSERT_NE(port, 0);
    const std::string portText = std::to_string(port);

    for (const bool firstRun : { true, false }) {
        SCOPED_TRACE(firstRun ? "first run" : "second run");
        ChildProcess child(program, { "--http", "--port", portText, "--data", dataDir });
        ASSERT_TRUE(child.started());
        const std::optional<std::string> banner = child.readLine(kChildAnswersWithinMs);
        ASSERT_EQ(
            banner.value_or("<none>"), "quorvel-standin listening on http://127.0.0.1:" + portText + "/")
            << child.readStderr(1000);

        const QList<QJsonObject> projects = demoProjects(port);
        ASSERT_EQ(projects.size(), 1);
        const qint64 project = numberOf(projects.first(), "id");

        if (firstRun) {
            EXPECT_EQ(textOf(projects.first(), "name"), QStringLiteral("Welcome screen"));
            QString statusUrl;
            for (const QJsonObject& control : rowsOf(
                     post(port, QStringLiteral("ListControl"), { { QStringLiteral("project"), project } }))) {
                if (textOf(control, "type") == QLatin1String("jsondata")) {
                    statusUrl = textOf(control, "value");
                }
            }
            EXPECT_EQ(statusUrl, QStringLiteral("http://127.0.0.1:%1/files/demo/status.json").arg(port));
            httplib::Client files("127.0.0.1", port);
            files.set_read_timeout(kChildAnswersWithinMs / 1000);
            const httplib::Result status = files.Get(QUrl(statusUrl).path().toStdString());
            ASSERT_TRUE(status);
            EXPECT_EQ(status->status, 200);

            ASSERT_EQ(errorOf(post(port, QStringLiteral("SetProject"),
                          { { QStringLiteral("id"), project },
                              { QStringLiteral("name"), QStringLiteral("Renamed") } })),
                0);
        } else {
            EXPECT_EQ(textOf(projects.first(), "name"), QStringLiteral("Renamed"))
                << "the user's change survives";
        }

        child.sendSignal(SIGTERM);
        EXPECT_EQ(child.wait(kChildAnswersWithinMs), std::optional<int>(0));
        const std::string errors = child.readStderr(1000);
        EXPECT_EQ(errors.find("Welcome screen") != std::string::npos, firstRun) << errors;
        EXPECT_EQ(errors.find("cannot"), std::string::npos) << errors;
    }
}

// The port the banner names, 0 when there is no such banner.
int bannerPort(const std::optional<std::string>& banner)
{
    static const std::regex pattern("quorvel-standin listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    std::smatch match;
    if (!banner || !std::regex_match(*banner, match, pattern)) {
        return 0;
    }
    return std::stoi(match[1].str());
}

// A port chosen at bind time (--port 0), and then another one for the same data folder: each
// time the JSON value and the picture the demo project names come from the port the server
// listens on.
TEST_F(DemoDataExecutableTest, UrlControlsNameThePortTheServerListensOnAndAreServed)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string dataDir = root.path().toStdString();

    int firstPort = 0;
    for (const bool firstRun : { true, false }) {
        SCOPED_TRACE(firstRun ? "first run, any free port" : "second run, another port");
        std::string portText = "0";
        if (!firstRun) {
            int port = freePort();
            while (port == firstPort) {
                port = freePort();
            }
            ASSERT_NE(port, 0);
            portText = std::to_string(port);
        }
        ChildProcess child(program, { "--http", "--port", portText, "--data", dataDir });
        ASSERT_TRUE(child.started());
        const std::optional<std::string> banner = child.readLine(kChildAnswersWithinMs);
        const int port = bannerPort(banner);
        ASSERT_GT(port, 0) << banner.value_or("<none>") << child.readStderr(1000);
        if (firstRun) {
            firstPort = port;
        } else {
            EXPECT_EQ(std::to_string(port), portText);
        }

        const QList<QJsonObject> projects = demoProjects(port);
        ASSERT_EQ(projects.size(), 1);
        QMap<QString, QJsonObject> byKind;
        for (const QJsonObject& control : rowsOf(post(port, QStringLiteral("ListControl"),
                 { { QStringLiteral("project"), numberOf(projects.first(), "id") } }))) {
            byKind.insert(textOf(control, "type"), control);
        }
        const QUrl statusUrl(textOf(byKind.value(QStringLiteral("jsondata")), "value"));
        const QUrl logoUrl(textOf(byKind.value(QStringLiteral("pictureurl")), "value"));
        EXPECT_EQ(statusUrl.toString().toStdString(),
            "http://127.0.0.1:" + std::to_string(port) + "/files/demo/status.json");
        EXPECT_EQ(logoUrl.toString().toStdString(),
            "http://127.0.0.1:" + std::to_string(port) + "/files/demo/logo.png");

        // Fetched at the address the controls name.
        httplib::Client files(statusUrl.host().toStdString(), statusUrl.port());
        files.set_read_timeout(kChildAnswersWithinMs / 1000);
        const httplib::Result status = files.Get(statusUrl.path().toStdString());
        ASSERT_TRUE(status) << httplib::to_string(status.error());
        EXPECT_EQ(status->status, 200);
        const QJsonObject document
            = QJsonDocument::fromJson(QByteArray::fromStdString(status->body)).object();
        EXPECT_TRUE(valueAt(document, textOf(byKind.value(QStringLiteral("jsondata")), "param")).isDouble())
            << status->body;
        httplib::Client pictures(logoUrl.host().toStdString(), logoUrl.port());
        pictures.set_read_timeout(kChildAnswersWithinMs / 1000);
        const httplib::Result logo = pictures.Get(logoUrl.path().toStdString());
        ASSERT_TRUE(logo) << httplib::to_string(logo.error());
        EXPECT_EQ(logo->status, 200);
        QImage image;
        EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(logo->body), "PNG"));

        child.sendSignal(SIGTERM);
        EXPECT_EQ(child.wait(kChildAnswersWithinMs), std::optional<int>(0));
        const std::string errors = child.readStderr(1000);
        EXPECT_EQ(errors.find("cannot"), std::string::npos) << errors;
        // Said when the addresses moved, and only then.
        EXPECT_EQ(errors.find("now come from http://127.0.0.1:" + std::to_string(port)) != std::string::npos,
            !firstRun)
            << errors;
    }
}

} // namespace
