// The project, control, picture and screen operations of the stand-in server.

#include "projects.h"
#include "childprocess.h"
#include "files.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>
#include <regex>
#include <thread>
#include <vector>

using standin::ProjectError;
using standin::Projects;
using standin::StandinServer;

namespace {

// Member name for the user a project belongs to. SetProject takes it on creation and GetProject
// gives it back, but ListProject ignores it and asks for "userid" instead, as the "list without
// userid" case shows.
const QString kClient = QStringLiteral("client");

// Compact JSON text of an object, used both to compare whole answers and to print them when a
// check fails. QJsonObject orders its members by key, so two objects with equal members give equal
// text whatever order they were inserted in, and one extra member in an answer makes the
// comparison fail.
std::string text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Gives -1 when "error" is missing or is not a number, so an empty or malformed answer can't pass
// for ProjectError::None, which is 0 on the wire.
int errorOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("error")).toInt(-1);
}

// Gives -1 when the answer carries no numeric "id", as a refusal does. Valid ids are positive, so
// a check for an id above 0 also catches a refused request. An id sent as a JSON string would read
// as -1 too.
qint64 idOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("id")).toInteger(-1);
}

// A full control record as the editor's save writes it, every member of its own JSON kind.
QJsonObject labelRecord(const QString& name, qint64 left)
{
    // Holds 28 members; "id" and "project" are left for the caller to insert, which makes the 30
    // that ListControl returns. Most values differ from what a bare new control gets, such as the
    // negative height and "visible" false, so a member dropped on the way shows up. The accent,
    // the apostrophe and the angle brackets check that texts come back unaltered.
    return QJsonObject {
        { QStringLiteral("name"), name },
        { QStringLiteral("type"), QStringLiteral("label") },
        { QStringLiteral("value"), QStringLiteral("Bienvenue à l'accueil") },
        { QStringLiteral("prefix"), QStringLiteral("<") },
        { QStringLiteral("sufix"), QStringLiteral(">") },
        { QStringLiteral("top"), 20 },
        { QStringLiteral("left"), left },
        { QStringLiteral("width"), 300 },
        { QStringLiteral("height"), -40 },
        { QStringLiteral("fontname"), QStringLiteral("DejaVu Sans") },
        { QStringLiteral("fontsize"), 24 },
        { QStringLiteral("fontbold"), true },
        { QStringLiteral("fontunderline"), false },
        { QStringLiteral("fontitalic"), true },
        { QStringLiteral("fontalign"), 2 },
        { QStringLiteral("fontcolor"), QStringLiteral("&h00FF8800") },
        { QStringLiteral("datetime_visible"), true },
        { QStringLiteral("datetime_day"), QStringLiteral("0111110") },
        { QStringLiteral("datetime_timestart"), 480 },
        { QStringLiteral("datetime_timestop"), 1020 },
        { QStringLiteral("resize"), false },
        { QStringLiteral("autorefresh"), true },
        { QStringLiteral("delay"), 15 },
        { QStringLiteral("param"), QStringLiteral("main->temp") },
        { QStringLiteral("username"), QStringLiteral("cam") },
        { QStringLiteral("password"), QStringLiteral("s3cret") },
        { QStringLiteral("enabled"), true },
        { QStringLiteral("visible"), false },
    };
}

// Googletest builds a new fixture object for each test, so each starts with its own server and
// client. The row counts rely on this: a test that adds one project expects exactly one row in the
// table. Helpers named after an action go through the client, while addProject, addScreen and
// rowCount reach straight into the server's store.
class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handlers are registered before the server starts, so there is no moment when it
        // answers requests without knowing these actions.
        Projects::registerOn(server);
        // A fatal failure here makes googletest skip the test body, which would otherwise use a
        // client that was never created.
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    // Sends one action and returns its JSON answer. It uses the fixture's single client, so code
    // on other threads makes a TestClient of its own, as the concurrency test does.
    QJsonObject call(const QString& action, const QJsonObject& params)
    {
        return client->answer(action, params);
    }

    // The rows of a numbered list answer, checked for its shape: "error" 0, "count", and exactly
    // the members "0" .. "count" - 1 besides.
    QList<QJsonObject> rows(const QJsonObject& answer)
    {
        // The checks here are EXPECT and not ASSERT because a fatal assertion needs a function
        // returning void. After a failure the code runs on, so each step below must cope with a
        // malformed answer.
        EXPECT_EQ(errorOf(answer), ProjectError::None) << text(answer);
        const QJsonValue count = answer.value(QLatin1String("count"));
        EXPECT_TRUE(count.isDouble()) << text(answer);
        QList<QJsonObject> result;
        // toInteger gives 0 when "count" is missing or not a number, so the loop is then skipped.
        // A row that is missing or not an object is still appended, as an empty object, which
        // keeps the result as long as the count.
        for (qint64 i = 0; i < count.toInteger(); ++i) {
            const QJsonValue row = answer.value(QString::number(i));
            EXPECT_TRUE(row.isObject()) << "row " << i << " of " << text(answer);
            result.append(row.toObject());
        }
        // The 2 stands for "error" and "count". With two rows the answer must have four members:
        // "error", "count", "0" and "1". A stray member, or a row beyond the count, breaks the
        // equality.
        EXPECT_EQ(answer.size(), 2 + result.size()) << text(answer);
        return result;
    }

    // Reads the controls through ListControl, in the order the server lists them. An unknown
    // project gives an empty list and no failure, so a test that needs the project to exist must
    // check that separately.
    QList<QJsonObject> controls(qint64 project)
    {
        return rows(call(QStringLiteral("ListControl"), { { QStringLiteral("project"), project } }));
    }

    // Keeps the listing order, so comparing with a QStringList checks both which controls exist
    // and where they stand.
    QStringList controlNames(qint64 project)
    {
        QStringList names;
        for (const QJsonObject& row : controls(project)) {
            names.append(row.value(QLatin1String("name")).toString());
        }
        return names;
    }

    // An id of 0 asks for a new control, and any other id asks for an update if the project has
    // that control. Only the name is sent besides the two ids, so an update leaves the other
    // members as stored. The returned id is what the server answered, which can differ from the
    // one passed in, or -1 after a refusal.
    qint64 setControl(qint64 project, qint64 id, const QString& name)
    {
        const QJsonObject answer = call(QStringLiteral("SetControl"),
            { { QStringLiteral("id"), id }, { QStringLiteral("project"), project },
                { QStringLiteral("name"), name } });
        EXPECT_EQ(errorOf(answer), ProjectError::None) << text(answer);
        return idOf(answer);
    }

    // The "SetProject" that begins every save of a stored project.
    void beginSave(qint64 project)
    {
        // Carries the id alone, so no field of the project changes. What matters is the effect on
        // controls: the next sweep judges them by whether they were written after this call.
        const QJsonObject answer = call(QStringLiteral("SetProject"), { { QStringLiteral("id"), project } });
        EXPECT_EQ(errorOf(answer), ProjectError::None) << text(answer);
    }

    // Returns the error code instead of checking it, since some callers expect a refusal. It
    // removes the project's controls that were not written since the latest beginSave, so calling
    // beginSave and then sweep with nothing in between empties the project.
    int sweep(qint64 project)
    {
        return errorOf(call(QStringLiteral("DeleteAllControl"), { { QStringLiteral("project"), project } }));
    }

    // Creates the project directly in the store, with a fixed size of 1024 by 768, so a test about
    // something else doesn't depend on SetProject. It also doesn't count as the SetProject that
    // begins a save.
    qint64 addProject(qint64 user, const QString& name)
    {
        QString error;
        const qint64 id = Projects::addProject(server.store(), user, name, 1024, 768, {}, &error);
        EXPECT_GT(id, 0) << error.toStdString();
        return id;
    }

    // Screens are created through the store because SetScreen only changes devices that are
    // already known: it answers UnknownScreen for an id and key it can't find. A project of 0
    // means the screen is attached to none.
    qint64 addScreen(const QString& key, const QString& name, qint64 project, qint64 width, qint64 height)
    {
        QString error;
        const qint64 id = Projects::addScreen(server.store(), key, name, project, width, height, &error);
        EXPECT_GT(id, 0) << error.toStdString();
        return id;
    }

    // Counts the rows of a whole table, over all projects, which shows leftovers that a list
    // request would filter out. SQL can't bind a table name as a parameter, so the name is put
    // into the statement text; callers pass literals.
    qint64 rowCount(const char* table)
    {
        const standin::StoreResult count
            = server.store().run(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)));
        EXPECT_TRUE(count.ok) << count.error.toStdString();
        return count.rows.value(0).value(QStringLiteral("n")).toLongLong();
    }

    // Declared before the client, which is built from it, so that the client is destroyed first
    // and never outlives its server.
    StandinServer server;
    // A pointer because the client is created only once the server has started, in SetUp, and not
    // together with the fixture.
    std::unique_ptr<TestClient> client;
};

// ---- projects ---------------------------------------------------------------------------------

TEST_F(ProjectsTest, SetProjectCreatesThenUpdatesOnlyWhatItCarries)
{
    // Without an "id" the request creates a project, and "client" is then required. The negative
    // "left" checks that positions may lie below zero.
    const QJsonObject created = call(QStringLiteral("SetProject"),
        { { QStringLiteral("name"), QStringLiteral("Hall d'entrée") }, { QStringLiteral("top"), 5 },
            { QStringLiteral("left"), -3 }, { QStringLiteral("width"), 1920 },
            { QStringLiteral("height"), 1080 }, { QStringLiteral("backcolor"), QStringLiteral("&h00112233") },
            { kClient, 7 } });
    ASSERT_EQ(errorOf(created), ProjectError::None) << text(created);
    const qint64 id = idOf(created);
    ASSERT_GT(id, 0);

    // The full answer expected from GetProject. Later steps change this same object as they change
    // the project, so each comparison also proves that the members a request left out kept their
    // values.
    QJsonObject expected {
        { QStringLiteral("error"), 0 },
        { QStringLiteral("id"), id },
        { kClient, 7 },
        { QStringLiteral("name"), QStringLiteral("Hall d'entrée") },
        { QStringLiteral("backcolor"), QStringLiteral("&h00112233") },
        { QStringLiteral("left"), -3 },
        { QStringLiteral("top"), 5 },
        { QStringLiteral("width"), 1920 },
        { QStringLiteral("height"), 1080 },
    };
    EXPECT_EQ(text(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), id } })), text(expected));

    // A save whose name field was emptied sends no "name": the old one stays.
    const QJsonObject updated = call(QStringLiteral("SetProject"),
        { { QStringLiteral("id"), id }, { QStringLiteral("top"), 0 }, { QStringLiteral("left"), 0 },
            { QStringLiteral("width"), 800 }, { QStringLiteral("height"), 480 },
            { QStringLiteral("backcolor"), QString(QLatin1String("")) } });
    EXPECT_EQ(errorOf(updated), ProjectError::None) << text(updated);
    // The same id in the answer shows that the request changed the existing project and did not
    // create a second one.
    EXPECT_EQ(idOf(updated), id);
    expected.insert(QStringLiteral("left"), 0);
    expected.insert(QStringLiteral("top"), 0);
    expected.insert(QStringLiteral("width"), 800);
    expected.insert(QStringLiteral("height"), 480);
    expected.insert(QStringLiteral("backcolor"), QString(QLatin1String("")));
    EXPECT_EQ(text(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), id } })), text(expected));

    // A name of blanks is a name, kept as typed; a "client" on an update changes no owner.
    call(QStringLiteral("SetProject"),
        { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("   ") }, { kClient, 99 } });
    // Only the name is changed in the expectation. "client" stays 7 although the request sent 99,
    // so the comparison would fail if an update could move a project to another user.
    expected.insert(QStringLiteral("name"), QStringLiteral("   "));
    EXPECT_EQ(text(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), QString::number(id) } })),
        text(expected))
        << "the id may also come as a string of digits";
}

// Each refusal must leave the store as it was. The test takes the project's full text first, sends
// the faulty requests, then compares the text and the number of rows.
TEST_F(ProjectsTest, ProjectRequestsWithBadMembersChangeNothing)
{
    const qint64 project = addProject(7, QStringLiteral("Kept"));
    const QString kept = QString::fromStdString(
        text(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), project } })));

    // BadMember stands for a member that is missing or of the wrong form, UnknownProject for a
    // well-formed id that names nothing. An id of 0 is treated differently by action: SetProject
    // takes it as a creation, so without "client" it is BadMember, while GetProject looks it up
    // and answers UnknownProject. Digits in a string must be exact: "12px" and " 1" are both
    // refused.
    const struct {
        const char* name;
        const char* action;
        QJsonObject params;
        int error;
    } cases[] = {
        { "create without client", "SetProject", { { QStringLiteral("name"), QStringLiteral("x") } },
            ProjectError::BadMember },
        { "create with client 0", "SetProject", { { kClient, 0 } }, ProjectError::BadMember },
        { "create with id 0 and no client", "SetProject", { { QStringLiteral("id"), 0 } },
            ProjectError::BadMember },
        { "client as text", "SetProject", { { kClient, QStringLiteral("seven") } }, ProjectError::BadMember },
        { "width with a fraction", "SetProject",
            { { QStringLiteral("id"), project }, { QStringLiteral("width"), 1.5 } },
            ProjectError::BadMember },
        { "height not digits", "SetProject",
            { { QStringLiteral("id"), project }, { QStringLiteral("height"), QStringLiteral("12px") } },
            ProjectError::BadMember },
        { "name as number", "SetProject",
            { { QStringLiteral("id"), project }, { QStringLiteral("name"), 5 } }, ProjectError::BadMember },
        { "backcolor as bool", "SetProject",
            { { QStringLiteral("id"), project }, { QStringLiteral("backcolor"), true } },
            ProjectError::BadMember },
        { "update of an unknown project", "SetProject",
            { { QStringLiteral("id"), project + 100 }, { QStringLiteral("name"), QStringLiteral("x") } },
            ProjectError::UnknownProject },
        { "get without id", "GetProject", {}, ProjectError::BadMember },
        { "get with an empty id", "GetProject", { { QStringLiteral("id"), QString(QLatin1String("")) } },
            ProjectError::BadMember },
        { "get with a padded id", "GetProject", { { QStringLiteral("id"), QStringLiteral(" 1") } },
            ProjectError::BadMember },
        { "get with id 0", "GetProject", { { QStringLiteral("id"), 0 } }, ProjectError::UnknownProject },
        { "get with an unknown id", "GetProject", { { QStringLiteral("id"), project + 100 } },
            ProjectError::UnknownProject },
        { "list without userid", "ListProject", { { kClient, 7 } }, ProjectError::BadMember },
        { "delete without id", "DeleteProject", {}, ProjectError::BadMember },
        { "delete with an empty id", "DeleteProject",
            { { QStringLiteral("id"), QString(QLatin1String("")) } }, ProjectError::BadMember },
        { "delete an unknown project", "DeleteProject",
            { { QStringLiteral("id"), QStringLiteral("424242") } }, ProjectError::UnknownProject },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = call(QString::fromLatin1(c.action), c.params);
        // Compares the whole answer, so a refusal carries its error code and nothing else, neither
        // an id nor a message.
        EXPECT_EQ(text(answer), text(QJsonObject { { QStringLiteral("error"), c.error } }));
    }
    // One row means that no refused creation left a project behind; the next check does the same
    // for refused updates.
    EXPECT_EQ(rowCount("projects"), 1);
    EXPECT_EQ(
        text(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), project } })), kept.toStdString());
}

TEST_F(ProjectsTest, ListProjectGivesTheUsersProjectsOnlyInCreationOrder)
{
    const qint64 first = addProject(7, QStringLiteral("Accueil"));
    // Another user's project is created between the two of user 7. The list must skip it and still
    // keep the creation order of the others.
    addProject(8, QStringLiteral("Someone else's"));
    const qint64 second = addProject(7, QStringLiteral("Cafétéria"));

    // The user id is accepted as a number and as a string of digits, and both must give the same
    // list.
    for (const QJsonValue& user : { QJsonValue(7), QJsonValue(QStringLiteral("7")) }) {
        SCOPED_TRACE(user.isString() ? "userid as text" : "userid as number");
        const QList<QJsonObject> listed
            = rows(call(QStringLiteral("ListProject"), { { QStringLiteral("userid"), user } }));
        ASSERT_EQ(listed.size(), 2);
        EXPECT_EQ(listed[0].value(QLatin1String("id")), QJsonValue(first));
        EXPECT_EQ(listed[0].value(QLatin1String("name")), QJsonValue(QStringLiteral("Accueil")));
        EXPECT_EQ(listed[1].value(QLatin1String("id")), QJsonValue(second));
        EXPECT_EQ(listed[1].value(QLatin1String("name")), QJsonValue(QStringLiteral("Cafétéria")));
    }
    // A user without projects gets a count of 0 and no error, and so does user 0. The server
    // doesn't report whether such a user exists.
    EXPECT_TRUE(rows(call(QStringLiteral("ListProject"), { { QStringLiteral("userid"), 9 } })).isEmpty());
    EXPECT_TRUE(rows(call(QStringLiteral("ListProject"), { { QStringLiteral("userid"), 0 } })).isEmpty());
}

// Covers what a deletion must remove and what it must leave. Two projects are set up side by side,
// so each check on the doomed one has a counterpart on the kept one, for controls, pictures and
// screens.
TEST_F(ProjectsTest, DeleteProjectTakesItsControlsAndPicturesAndDetachesItsScreens)
{
    const qint64 doomed = addProject(7, QStringLiteral("Doomed"));
    const qint64 kept = addProject(7, QStringLiteral("Kept"));
    const qint64 doomedPicture = Projects::addPicture(server.store(), QByteArray::fromHex("ffd8ffe0"));
    const qint64 keptPicture = Projects::addPicture(server.store(), QByteArray::fromHex("ffd8ffe1"));
    const qint64 strayPicture = Projects::addPicture(server.store(), QByteArray::fromHex("ffd8ffe2"));
    // One check for three ids: if any of the additions gave 0, the product is 0 and the test stops
    // here.
    ASSERT_GT(doomedPicture * keptPicture * strayPicture, 0);

    // Builds a control whose "value" holds a picture id as decimal text. Only the type decides
    // whether that text refers to a picture, so the same helper also makes the label that must not
    // count as one.
    const auto picture = [](qint64 id, const char* type) {
        return QJsonObject { { QStringLiteral("type"), QLatin1String(type) },
            { QStringLiteral("value"), QString::number(id) } };
    };
    // The mixed-case "PictureFile" must count as a picture control just like the lower-case
    // spelling used below. If it did not, the doomed picture would survive the deletion and the
    // later check for UnknownPicture would fail.
    ASSERT_GT(Projects::addControl(server.store(), doomed, picture(doomedPicture, "PictureFile")), 0);
    // Picture id 0 means that the control shows no picture. Deleting the project must still
    // succeed although there is nothing to remove for it.
    ASSERT_GT(Projects::addControl(server.store(), doomed, picture(0, "picturefile")), 0);
    // A label whose text happens to be a picture's id holds no picture.
    ASSERT_GT(Projects::addControl(server.store(), doomed, picture(strayPicture, "label")), 0);
    ASSERT_GT(Projects::addControl(server.store(), kept, picture(keptPicture, "picturefile")), 0);
    const qint64 screen = addScreen(QStringLiteral("DEV-1"), QStringLiteral("Entrance"), doomed, 1920, 1080);
    const qint64 otherScreen = addScreen(QStringLiteral("DEV-2"), QStringLiteral("Bar"), kept, 800, 480);

    // The id arrives as a JSON string, as the project list sends it.
    EXPECT_EQ(
        errorOf(call(QStringLiteral("DeleteProject"), { { QStringLiteral("id"), QString::number(doomed) } })),
        ProjectError::None);

    EXPECT_EQ(errorOf(call(QStringLiteral("GetProject"), { { QStringLiteral("id"), doomed } })),
        ProjectError::UnknownProject);
    // ListControl answers an empty list for a project that is gone, so this can be asked after the
    // deletion and shows that no control rows remain under the old id.
    EXPECT_TRUE(controls(doomed).isEmpty());
    EXPECT_EQ(controls(kept).size(), 1);
    const auto pictureError = [this](qint64 id) {
        return errorOf(call(QStringLiteral("GetPicture"), { { QStringLiteral("id"), QString::number(id) } }));
    };
    // Of the three pictures only the one shown by a picture control of the deleted project goes.
    // The picture of the other project stays, and so does the one whose id merely appeared as a
    // label's text.
    EXPECT_EQ(pictureError(doomedPicture), ProjectError::UnknownPicture);
    EXPECT_EQ(pictureError(keptPicture), ProjectError::None);
    EXPECT_EQ(pictureError(strayPicture), ProjectError::None);

    // A screen stands for a device, so it outlives its project. It keeps its id and key, and its
    // project goes back to 0, ready to be attached again.
    const QJsonObject detached
        = call(QStringLiteral("GetScreen"), { { QStringLiteral("uniquekey"), QStringLiteral("DEV-1") } });
    EXPECT_EQ(idOf(detached), screen);
    EXPECT_EQ(detached.value(QLatin1String("project")), QJsonValue(0));
    EXPECT_EQ(detached.value(QLatin1String("name")), QJsonValue(QString(QLatin1String(""))));
    const QList<QJsonObject> keptScreens
        = rows(call(QStringLiteral("ListScreen"), { { QStringLiteral("project"), kept } }));
    ASSERT_EQ(keptScreens.size(), 1);
    EXPECT_EQ(idOf(keptScreens[0]), otherScreen);

    const QList<QJsonObject> listed
        = rows(call(QStringLiteral("ListProject"), { { QStringLiteral("userid"), 7 } }));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(idOf(listed[0]), kept);
    EXPECT_EQ(errorOf(call(QStringLiteral("DeleteProject"), { { QStringLiteral("id"), doomed } })),
        ProjectError::UnknownProject)
        << "a second delete finds nothing";
}

// Two controls in different projects may refer to the same picture id. Deleting one project may
// remove a picture only when no control of another project still shows it; otherwise the remaining
// project would be left with an id that leads nowhere.
TEST_F(ProjectsTest, DeleteProjectKeepsAPictureThatAnotherProjectShows)
{
    const qint64 doomed = addProject(7, QStringLiteral("Doomed"));
    const qint64 kept = addProject(7, QStringLiteral("Kept"));
    const qint64 shared = Projects::addPicture(server.store(), QByteArray::fromHex("ffd8"));
    const QJsonObject record { { QStringLiteral("type"), QStringLiteral("picturefile") },
        { QStringLiteral("value"), QString::number(shared) } };
    ASSERT_GT(Projects::addControl(server.store(), doomed, record), 0);
    ASSERT_GT(Projects::addControl(server.store(), kept, record), 0);

    ASSERT_EQ(errorOf(call(QStringLiteral("DeleteProject"), { { QStringLiteral("id"), doomed } })),
        ProjectError::None);
    // Reads the bytes back as hexadecimal text, which proves that the content survived and not
    // just the row.
    EXPECT_EQ(call(QStringLiteral("GetPicture"), { { QStringLiteral("id"), QString::number(shared) } })
                  .value(QLatin1String("data")),
        QJsonValue(QStringLiteral("ffd8")));
}

// ---- controls ---------------------------------------------------------------------------------

TEST_F(ProjectsTest, ControlRecordRoundTripsWithEveryMemberInItsKind)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    QJsonObject record = labelRecord(QStringLiteral("Titre"), 10);
    // An id of 0 asks for a new control. The number is replaced in the record further down by the
    // id the server gave, so that the same object can serve as the expected row.
    record.insert(QStringLiteral("id"), 0);
    record.insert(QStringLiteral("project"), project);
    const QJsonObject answer = call(QStringLiteral("SetControl"), record);
    ASSERT_EQ(errorOf(answer), ProjectError::None) << text(answer);
    const qint64 id = idOf(answer);
    ASSERT_GT(id, 0);

    const QList<QJsonObject> listed = controls(project);
    ASSERT_EQ(listed.size(), 1);
    record.insert(QStringLiteral("id"), id);
    // The comparison on JSON text tells true from 1 and 300 from "300", so a member that comes
    // back with the right value in the wrong kind fails here as well.
    EXPECT_EQ(text(listed[0]), text(record)) << "the 29 record members and the project, nothing else";

    // The kinds the loader reads them with: texts as strings, whole numbers as numbers, flags as
    // true/false.
    const QStringList texts { "name", "type", "value", "prefix", "sufix", "fontname", "fontcolor",
        "datetime_day", "param", "username", "password" };
    const QStringList numbers { "id", "project", "top", "left", "width", "height", "fontsize", "fontalign",
        "datetime_timestart", "datetime_timestop", "delay" };
    const QStringList flags { "fontbold", "fontunderline", "fontitalic", "datetime_visible", "resize",
        "autorefresh", "enabled", "visible" };
    // 11 texts, 11 numbers and 8 flags make 30, the size of the listed record, so no member
    // escapes the kind checks below. A new record member has to be added to one of these lists and
    // to this total.
    EXPECT_EQ(texts.size() + numbers.size() + flags.size(), 30);
    for (const QString& member : texts) {
        EXPECT_TRUE(listed[0].value(member).isString()) << member.toStdString();
    }
    for (const QString& member : numbers) {
        // QJsonValue reports whole numbers as double too, so isDouble tells a number from a string
        // or a flag and says nothing about a fraction.
        EXPECT_TRUE(listed[0].value(member).isDouble()) << member.toStdString();
    }
    for (const QString& member : flags) {
        EXPECT_TRUE(listed[0].value(member).isBool()) << member.toStdString();
    }
}

TEST_F(ProjectsTest, SetControlInsertsOrUpdatesAndKeepsTheFirstWriteOrder)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    const qint64 other = addProject(7, QStringLiteral("Other"));
    const qint64 a = setControl(project, 0, QStringLiteral("A"));
    const qint64 b = setControl(project, 0, QStringLiteral("B"));
    const qint64 c = setControl(project, 0, QStringLiteral("C"));
    const qint64 foreign = setControl(other, 0, QStringLiteral("Foreign"));
    EXPECT_EQ(QSet<qint64>({ a, b, c, foreign }).size(), 4) << "every insert gets an id of its own";

    // An update keeps the control's place and its id.
    EXPECT_EQ(setControl(project, b, QStringLiteral("B2")), b);
    EXPECT_EQ(setControl(project, a, QStringLiteral("A2")), a);
    EXPECT_EQ(controlNames(project), QStringList({ "A2", "B2", "C" }));

    // An id that names no control of this project inserts a new one at the end, with an id of its
    // own; the other project's control is left alone.
    const qint64 unknown = setControl(project, c + 1000, QStringLiteral("D"));
    EXPECT_NE(unknown, c + 1000);
    // This id exists, but under the other project. A lookup by id alone would rename that
    // project's control; the lookup must match the project as well, so a new control is inserted
    // here.
    const qint64 stolen = setControl(project, foreign, QStringLiteral("E"));
    EXPECT_NE(stolen, foreign);
    EXPECT_EQ(controlNames(project), QStringList({ "A2", "B2", "C", "D", "E" }));
    EXPECT_EQ(controlNames(other), QStringList({ "Foreign" }));

    // The id and the project may come as strings of digits.
    const QJsonObject asText = call(QStringLiteral("SetControl"),
        { { QStringLiteral("id"), QString::number(c) },
            { QStringLiteral("project"), QString::number(project) },
            { QStringLiteral("name"), QStringLiteral("C2") } });
    EXPECT_EQ(idOf(asText), c) << text(asText);
    EXPECT_EQ(controlNames(project), QStringList({ "A2", "B2", "C2", "D", "E" }));
}

TEST_F(ProjectsTest, MissingMembersTakeNewControlDefaultsOrKeepStoredValues)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    // Only the id, the project and the name are sent, so the other members of the new control must
    // come from the defaults.
    const qint64 id = setControl(project, 0, QStringLiteral("Bare"));
    // The defaults that are not blank, zero or false: the type is the text "0", and a new control
    // is both enabled and visible. The loops below fill in the rest by kind.
    QJsonObject expected {
        { QStringLiteral("id"), id },
        { QStringLiteral("project"), project },
        { QStringLiteral("name"), QStringLiteral("Bare") },
        { QStringLiteral("type"), QStringLiteral("0") },
        { QStringLiteral("enabled"), true },
        { QStringLiteral("visible"), true },
    };
    for (const char* member : { "value", "prefix", "sufix", "fontname", "fontcolor", "datetime_day", "param",
             "username", "password" }) {
        expected.insert(QLatin1String(member), QString(QLatin1String("")));
    }
    for (const char* member : { "top", "left", "width", "height", "fontsize", "fontalign",
             "datetime_timestart", "datetime_timestop", "delay" }) {
        expected.insert(QLatin1String(member), 0);
    }
    for (const char* member :
        { "fontbold", "fontunderline", "fontitalic", "datetime_visible", "resize", "autorefresh" }) {
        expected.insert(QLatin1String(member), false);
    }
    // 6 members listed above, 9 texts, 9 numbers and 6 flags make 30. The check guards the
    // expectation itself, since a name given twice would silently overwrite the first entry and
    // lower the total.
    ASSERT_EQ(expected.size(), 30);
    // The size is asserted first because taking element 0 of an empty list is not allowed.
    ASSERT_EQ(controls(project).size(), 1);
    EXPECT_EQ(text(controls(project)[0]), text(expected));

    // An update with a few members changes those and keeps the rest.
    QJsonObject full = labelRecord(QStringLiteral("Full"), 10);
    full.insert(QStringLiteral("id"), id);
    full.insert(QStringLiteral("project"), project);
    // The same id in the answer proves an update and not an insertion. That matters because the
    // comparison below looks only at the first row and would miss an added second one.
    ASSERT_EQ(idOf(call(QStringLiteral("SetControl"), full)), id);
    // Both values differ from the record just stored: "left" goes from 10 to 99 and "visible" from
    // false to true. The remaining members must keep the stored values and must not fall back to
    // the defaults of a new control.
    ASSERT_EQ(idOf(call(QStringLiteral("SetControl"),
                  { { QStringLiteral("id"), id }, { QStringLiteral("project"), project },
                      { QStringLiteral("left"), 99 }, { QStringLiteral("visible"), true } })),
        id);
    full.insert(QStringLiteral("left"), 99);
    full.insert(QStringLiteral("visible"), true);
    EXPECT_EQ(text(controls(project)[0]), text(full));
}

TEST_F(ProjectsTest, SetControlRefusesBadMembersAndUnknownProjects)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    const qint64 id = setControl(project, 0, QStringLiteral("Kept"));
    const std::string kept = text(controls(project).value(0));

    // Starts from valid ids and sets one member. Inserting into a QJsonObject replaces a member of
    // the same name, so the cases on "id" and "project" overwrite the valid value, and each case
    // has a single fault.
    const auto with = [&](const char* member, const QJsonValue& value) {
        QJsonObject params { { QStringLiteral("id"), id }, { QStringLiteral("project"), project } };
        params.insert(QLatin1String(member), value);
        return params;
    };
    // Kinds are strict: a flag must be true or false, so 1 and "true" are refused, and a number
    // must be whole and in range, so 12.5 and 1e30 are refused. An explicit null counts as a bad
    // value and not as a missing member, which would keep the stored one. A project of 0 is
    // well-formed but names nothing, hence UnknownProject.
    const struct {
        const char* name;
        QJsonObject params;
        int error;
    } cases[] = {
        { "no project", { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("x") } },
            ProjectError::BadMember },
        { "project as bool", with("project", true), ProjectError::BadMember },
        { "id as text that is no number", with("id", QStringLiteral("seven")), ProjectError::BadMember },
        { "text member as number", with("value", 57), ProjectError::BadMember },
        { "flag as number", with("visible", 1), ProjectError::BadMember },
        { "flag as text", with("fontbold", QStringLiteral("true")), ProjectError::BadMember },
        { "number with a fraction", with("fontsize", 12.5), ProjectError::BadMember },
        { "number out of range", with("delay", 1e30), ProjectError::BadMember },
        { "number as null", with("top", QJsonValue::Null), ProjectError::BadMember },
        { "unknown project", with("project", project + 100), ProjectError::UnknownProject },
        { "project 0, a new project whose save got no id", with("project", 0), ProjectError::UnknownProject },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject params = c.params;
        // Each request also carries a valid change of name. If the server wrote the good members
        // before it refused the bad one, the stored control would now be called "Changed" and the
        // comparison after the loop would fail.
        params.insert(QStringLiteral("name"), QStringLiteral("Changed"));
        EXPECT_EQ(text(call(QStringLiteral("SetControl"), params)),
            text(QJsonObject { { QStringLiteral("error"), c.error } }));
    }
    EXPECT_EQ(rowCount("controls"), 1);
    EXPECT_EQ(text(controls(project).value(0)), kept);

    EXPECT_EQ(errorOf(call(QStringLiteral("ListControl"), {})), ProjectError::BadMember);
    EXPECT_TRUE(controls(project + 100).isEmpty()) << "a project without controls lists none";
}

// Follows the sequence of an editor's save: SetProject, one SetControl for each control, then
// DeleteAllControl. The sweep removes the controls that this sequence did not write, so the order
// matters: a sweep sent before the controls were written would delete them.
TEST_F(ProjectsTest, DeleteAllControlRemovesWhatNoSetControlWroteSinceTheLatestSetProject)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    const qint64 other = addProject(7, QStringLiteral("Other"));

    // First save: everything it wrote stays.
    beginSave(project);
    const qint64 a = setControl(project, 0, QStringLiteral("A"));
    const qint64 b = setControl(project, 0, QStringLiteral("B"));
    const qint64 c = setControl(project, 0, QStringLiteral("C"));
    // This project has had no SetProject request so far, only a control written to it. The sweeps
    // of the first project must not reach it, and its own sweep near the end must keep the
    // control.
    setControl(other, 0, QStringLiteral("Untouched"));
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_EQ(controlNames(project), QStringList({ "A", "B", "C" }));

    // Second save without B: B goes, A and C stay in their places.
    beginSave(project);
    setControl(project, a, QStringLiteral("A"));
    setControl(project, c, QStringLiteral("C"));
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_EQ(controlNames(project), QStringList({ "A", "C" }));
    // A sweep doesn't end the save. A and C still count as written since the latest SetProject, so
    // repeating the sweep removes nothing.
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_EQ(controlNames(project), QStringList({ "A", "C" })) << "a second sweep in the same save";

    // Third save with C and B written again: B is gone, so it comes back as a new control; A goes.
    beginSave(project);
    setControl(project, c, QStringLiteral("C"));
    // The old id of B no longer names a control, so this is an insertion: B gets a new id and a
    // new place. The list is therefore C then B, where it was A, B, C at first.
    const qint64 newB = setControl(project, b, QStringLiteral("B"));
    EXPECT_NE(newB, b);
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_EQ(controlNames(project), QStringList({ "C", "B" }));

    // A save that stops before its sweep, then a complete one without B: B goes all the same.
    beginSave(project);
    // Here B is written after one SetProject but before the next. The second beginSave makes both
    // writes outdated, so only C, written again, survives the sweep.
    setControl(project, c, QStringLiteral("C"));
    setControl(project, newB, QStringLiteral("B"));
    beginSave(project);
    setControl(project, c, QStringLiteral("C"));
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_EQ(controlNames(project), QStringList({ "C" }));

    // A save of an emptied control list removes every control.
    beginSave(project);
    ASSERT_EQ(sweep(project), ProjectError::None);
    EXPECT_TRUE(controls(project).isEmpty());

    EXPECT_EQ(controlNames(other), QStringList({ "Untouched" })) << "another project's saves";
    EXPECT_EQ(sweep(project + 100), ProjectError::UnknownProject);
    EXPECT_EQ(errorOf(call(QStringLiteral("DeleteAllControl"), {})), ProjectError::BadMember);
    // Runs before any SetProject for this project, so its control counts as written and stays.
    // After the beginSave below, the same sweep removes it.
    EXPECT_EQ(errorOf(call(QStringLiteral("DeleteAllControl"),
                  { { QStringLiteral("project"), QString::number(other) } })),
        ProjectError::None)
        << "the project may come as a string of digits";
    EXPECT_EQ(controlNames(other), QStringList({ "Untouched" }))
        << "a sweep keeps what was written since the latest SetProject";
    beginSave(other);
    ASSERT_EQ(sweep(other), ProjectError::None);
    EXPECT_TRUE(controls(other).isEmpty()) << "a save that writes nothing again";
}

// Several clients insert controls into one project at the same time. Lost inserts, shared ids and
// failed requests would each show in the counts after the threads have ended.
TEST_F(ProjectsTest, ConcurrentSavesKeepEveryControl)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::mutex mutex;
    QList<qint64> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference, which holds only because the threads are joined
        // before those locals go out of scope.
        threads.emplace_back([&, t] {
            // Each thread has its own client, so the requests can reach the server side by side
            // and the fixture's client is not shared between threads.
            TestClient own(server);
            for (int i = 0; i < kEach; ++i) {
                const QJsonObject answer
                    = own.call(QStringLiteral("SetControl"),
                             { { QStringLiteral("id"), 0 }, { QStringLiteral("project"), project },
                                 { QStringLiteral("name"), QStringLiteral("%1-%2").arg(t).arg(i) } })
                          .json();
                // Taken only after the answer has arrived. Locking around the request would make
                // the threads wait for each other and leave nothing concurrent to test.
                std::lock_guard guard(mutex);
                ids.append(idOf(answer));
            }
        });
    }
    for (std::thread& thread : threads) {
        // The joins come before the checks, so the list of ids is complete and can be read without
        // the lock.
        thread.join();
    }
    // 4 threads with 10 inserts each must give 40 different ids. Two controls with the same id
    // would shrink the set.
    EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), kThreads * kEach);
    // idOf gives -1 for a refused request. A single -1 would still count as a distinct id in the
    // set, so it is checked on its own.
    EXPECT_FALSE(ids.contains(-1));
    EXPECT_EQ(controls(project).size(), kThreads * kEach);
}

// ---- pictures ---------------------------------------------------------------------------------

TEST_F(ProjectsTest, PictureTextRoundTripsAndDeletes)
{
    // 16 bytes and then 300 zero bytes, so 316 bytes or 632 hexadecimal digits. The zero bytes,
    // both among the first 16 and at the end, would show up a picture cut off at the first of
    // them.
    const QByteArray bytes = QByteArray::fromHex("ffd8ffe000104a464946000100ff00d9") + QByteArray(300, '\0');
    // Sent in upper case although the answer is expected in lower case: both cases are accepted,
    // and the text that comes back is written anew from the bytes and is not the text that was
    // sent.
    const QJsonObject stored = call(QStringLiteral("SetPicture"),
        { { QStringLiteral("data"), QString::fromLatin1(bytes.toHex().toUpper()) } });
    ASSERT_EQ(errorOf(stored), ProjectError::None) << text(stored);
    const qint64 id = idOf(stored);
    ASSERT_GT(id, 0);

    for (const QJsonValue& key : { QJsonValue(QString::number(id)), QJsonValue(id) }) {
        SCOPED_TRACE(key.isString() ? "id as text" : "id as number");
        const QJsonObject answer = call(QStringLiteral("GetPicture"), { { QStringLiteral("id"), key } });
        EXPECT_EQ(text(answer),
            text(QJsonObject { { QStringLiteral("error"), 0 },
                { QStringLiteral("data"), QString::fromLatin1(bytes.toHex()) } }));
    }

    const qint64 second
        = idOf(call(QStringLiteral("SetPicture"), { { QStringLiteral("data"), QStringLiteral("ffd8") } }));
    EXPECT_GT(second, id);
    EXPECT_EQ(
        errorOf(call(QStringLiteral("DeletePicture"), { { QStringLiteral("id"), QString::number(id) } })),
        ProjectError::None);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetPicture"), { { QStringLiteral("id"), QString::number(id) } })),
        ProjectError::UnknownPicture);
    EXPECT_EQ(
        errorOf(call(QStringLiteral("DeletePicture"), { { QStringLiteral("id"), QString::number(id) } })),
        ProjectError::UnknownPicture);
    EXPECT_EQ(call(QStringLiteral("GetPicture"), { { QStringLiteral("id"), QString::number(second) } })
                  .value(QLatin1String("data")),
        QJsonValue(QStringLiteral("ffd8")))
        << "the other picture stays";
    // The deleted picture had a lower id than the second one. An id above the second shows that
    // the gap was not filled, so a control that still holds the old id can't end up showing a
    // different picture.
    const qint64 third
        = idOf(call(QStringLiteral("SetPicture"), { { QStringLiteral("data"), QStringLiteral("ffd9") } }));
    EXPECT_GT(third, second) << "a deleted picture's id is never given again";
}

TEST_F(ProjectsTest, PictureRequestsRefuseBadTextAndUnknownIds)
{
    // BadPicture is for a string that isn't a valid run of hexadecimal digits, BadMember for data
    // that is missing or not a string. QByteArray::fromHex skips characters that are not
    // hexadecimal digits, so decoding alone would let "0xffd8" or "ff d8 " through; the text has
    // to be checked as well. The Arabic-Indic digits count as digits in Unicode but not as
    // hexadecimal ones here.
    const struct {
        const char* name;
        const char* action;
        QJsonObject params;
        int error;
    } cases[] = {
        { "odd length", "SetPicture", { { QStringLiteral("data"), QStringLiteral("ffd") } },
            ProjectError::BadPicture },
        { "not hexadecimal", "SetPicture", { { QStringLiteral("data"), QStringLiteral("ffzz") } },
            ProjectError::BadPicture },
        { "with a prefix", "SetPicture", { { QStringLiteral("data"), QStringLiteral("0xffd8") } },
            ProjectError::BadPicture },
        { "with blanks", "SetPicture", { { QStringLiteral("data"), QStringLiteral("ff d8 ") } },
            ProjectError::BadPicture },
        { "with a line break", "SetPicture", { { QStringLiteral("data"), QStringLiteral("ff\nd8") } },
            ProjectError::BadPicture },
        { "non-ASCII digits", "SetPicture", { { QStringLiteral("data"), QStringLiteral("ff٣٣") } },
            ProjectError::BadPicture },
        { "empty", "SetPicture", { { QStringLiteral("data"), QString(QLatin1String("")) } },
            ProjectError::BadPicture },
        { "no data", "SetPicture", {}, ProjectError::BadMember },
        { "data as number", "SetPicture", { { QStringLiteral("data"), 1234 } }, ProjectError::BadMember },
        { "picture 0 of a control without one", "GetPicture",
            { { QStringLiteral("id"), QStringLiteral("0") } }, ProjectError::UnknownPicture },
        { "unknown picture", "GetPicture", { { QStringLiteral("id"), QStringLiteral("77") } },
            ProjectError::UnknownPicture },
        { "empty id", "GetPicture", { { QStringLiteral("id"), QString(QLatin1String("")) } },
            ProjectError::BadMember },
        { "no id", "GetPicture", {}, ProjectError::BadMember },
        { "delete without id", "DeletePicture", {}, ProjectError::BadMember },
        { "delete picture 0", "DeletePicture", { { QStringLiteral("id"), QStringLiteral("0") } },
            ProjectError::UnknownPicture },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(call(QString::fromLatin1(c.action), c.params)),
            text(QJsonObject { { QStringLiteral("error"), c.error } }));
    }
    // The fixture's store starts without pictures, so a count of 0 shows that no refused text was
    // stored, not even in part.
    EXPECT_EQ(rowCount("pictures"), 0);
}

// ---- screens ----------------------------------------------------------------------------------

TEST_F(ProjectsTest, GetScreenFindsADeviceByItsKeyInAnyLetterCase)
{
    // The key is stored in mixed case, and the expected answer has it in exactly that form. Letter
    // case matters neither for the search nor for the text that comes back, which is the stored
    // key and not the one asked for.
    const qint64 id = addScreen(QStringLiteral("Ab-12cD"), QStringLiteral("Écran"), 0, 1920, 1080);
    const QJsonObject expected {
        { QStringLiteral("error"), 0 },
        { QStringLiteral("id"), id },
        { QStringLiteral("uniquekey"), QStringLiteral("Ab-12cD") },
        { QStringLiteral("name"), QStringLiteral("Écran") },
        { QStringLiteral("project"), 0 },
        { QStringLiteral("width"), 1920 },
        { QStringLiteral("height"), 1080 },
    };
    // Only letter case is forgiven. A trailing blank makes a different key, since the server
    // doesn't trim what it is given.
    const struct {
        const char* name;
        QString key;
        bool found;
    } cases[] = {
        { "as stored", QStringLiteral("Ab-12cD"), true },
        { "lower case", QStringLiteral("ab-12cd"), true },
        { "upper case", QStringLiteral("AB-12CD"), true },
        { "with a trailing blank", QStringLiteral("Ab-12cD "), false },
        { "blanks only", QStringLiteral("   "), false },
        { "empty", QString(QLatin1String("")), false },
        { "another key", QStringLiteral("Ab-12cE"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The add-screen dialog sends "project" as the text "0".
        const QJsonObject answer = call(QStringLiteral("GetScreen"),
            { { QStringLiteral("uniquekey"), c.key }, { QStringLiteral("project"), QStringLiteral("0") } });
        // A device that is found must match the whole expected answer; for the others the answer
        // is the error code alone.
        EXPECT_EQ(text(answer),
            c.found ? text(expected)
                    : text(QJsonObject { { QStringLiteral("error"), ProjectError::UnknownScreen } }));
    }
    EXPECT_EQ(
        errorOf(call(QStringLiteral("GetScreen"), { { QStringLiteral("project"), QStringLiteral("0") } })),
        ProjectError::BadMember);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetScreen"), { { QStringLiteral("uniquekey"), 12 } })),
        ProjectError::BadMember);

    QString error;
    // Calls Projects::addScreen directly because the fixture's helper expects success. The key
    // differs from the stored one only in letter case, and the refusal shows as an id of 0
    // together with an error text.
    EXPECT_EQ(Projects::addScreen(server.store(), QStringLiteral("AB-12CD"), {}, 0, 1, 1, &error), 0)
        << "one device per key, whatever the letter case";
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProjectsTest, SetScreenAttachesAndDetachesByIdOrKey)
{
    const qint64 project = addProject(7, QStringLiteral("P"));
    const qint64 other = addProject(7, QStringLiteral("Other"));
    const qint64 hall = addScreen(QStringLiteral("HALL-1"), {}, 0, 1920, 1080);
    const qint64 bar = addScreen(QStringLiteral("BAR-2"), {}, 0, 800, 480);
    // Reduces a project's screen list to pairs of id and name in the order given, so one
    // comparison checks which screens are attached, what they are called and how they are ordered.
    const auto listed = [this](qint64 p) {
        QList<QPair<qint64, QString>> result;
        for (const QJsonObject& row :
            rows(call(QStringLiteral("ListScreen"), { { QStringLiteral("project"), p } }))) {
            result.append({ idOf(row), row.value(QLatin1String("name")).toString() });
        }
        return result;
    };
    // Sends the full set of members that an editor's save carries. An id of 0 leaves the key to
    // find the device. The "update" member is not needed for a change: the move to another project
    // further down works without it.
    const auto setScreen = [this](qint64 id, qint64 p, const QString& name, const QString& key) {
        return call(QStringLiteral("SetScreen"),
            { { QStringLiteral("id"), id }, { QStringLiteral("project"), p },
                { QStringLiteral("name"), name }, { QStringLiteral("update"), 1 },
                { QStringLiteral("uniquekey"), key } });
    };

    EXPECT_TRUE(listed(project).isEmpty());
    // By id; the key the editor sends along agrees.
    EXPECT_EQ(text(setScreen(hall, project, QStringLiteral("Hall"), QStringLiteral("HALL-1"))),
        text(QJsonObject { { QStringLiteral("error"), 0 }, { QStringLiteral("id"), hall } }));
    // By key alone, in another letter case.
    EXPECT_EQ(idOf(setScreen(0, project, QStringLiteral("Bar"), QStringLiteral("bar-2"))), bar);
    EXPECT_EQ(listed(project), (QList<QPair<qint64, QString>> { { hall, "Hall" }, { bar, "Bar" } }));

    const QJsonObject row
        = rows(call(QStringLiteral("ListScreen"), { { QStringLiteral("project"), project } }))[0];
    // A row has the members of a GetScreen answer without "error", which stands once at the top of
    // the list answer.
    EXPECT_EQ(text(row),
        text(QJsonObject { { QStringLiteral("id"), hall },
            { QStringLiteral("uniquekey"), QStringLiteral("HALL-1") },
            { QStringLiteral("name"), QStringLiteral("Hall") }, { QStringLiteral("project"), project },
            { QStringLiteral("width"), 1920 }, { QStringLiteral("height"), 1080 } }));

    // Detach the way the editor saves a removed screen: project 0, empty name.
    EXPECT_EQ(
        errorOf(setScreen(bar, 0, QString(QLatin1String("")), QStringLiteral("BAR-2"))), ProjectError::None);
    EXPECT_EQ(listed(project), (QList<QPair<qint64, QString>> { { hall, "Hall" } }));
    // The detached screen now has project 0, yet asking for project 0 must not list it: 0 marks
    // the absence of a project and is not one itself.
    EXPECT_TRUE(listed(0).isEmpty()) << "unattached devices belong to no project's list";
    const QJsonObject found
        = call(QStringLiteral("GetScreen"), { { QStringLiteral("uniquekey"), QStringLiteral("BAR-2") } });
    EXPECT_EQ(found.value(QLatin1String("project")), QJsonValue(0)) << "still known to the server";

    // Attaching to another project moves it; the project may come as a string of digits.
    EXPECT_EQ(errorOf(call(QStringLiteral("SetScreen"),
                  { { QStringLiteral("id"), QString::number(hall) },
                      { QStringLiteral("project"), QString::number(other) } })),
        ProjectError::None);
    EXPECT_TRUE(listed(project).isEmpty());
    EXPECT_EQ(listed(other), (QList<QPair<qint64, QString>> { { hall, "Hall" } })) << "no name sent: kept";

    // The cases use the detached screen, so one that went through would attach it and be seen in
    // the check after the loop. Project 0 is valid here because it detaches, but -1 is BadMember,
    // while a positive id that names no project is UnknownProject.
    const struct {
        const char* name;
        QJsonObject params;
        int error;
    } refusals[] = {
        { "unknown id and key",
            { { QStringLiteral("id"), bar + 100 }, { QStringLiteral("project"), project },
                { QStringLiteral("uniquekey"), QStringLiteral("NONE") } },
            ProjectError::UnknownScreen },
        { "unknown project",
            { { QStringLiteral("id"), bar }, { QStringLiteral("project"), other + 100 },
                { QStringLiteral("uniquekey"), QStringLiteral("BAR-2") } },
            ProjectError::UnknownProject },
        { "no project",
            { { QStringLiteral("id"), bar }, { QStringLiteral("uniquekey"), QStringLiteral("BAR-2") } },
            ProjectError::BadMember },
        { "neither id nor key", { { QStringLiteral("project"), project } }, ProjectError::BadMember },
        { "name as number",
            { { QStringLiteral("id"), bar }, { QStringLiteral("project"), project },
                { QStringLiteral("name"), 3 } },
            ProjectError::BadMember },
        { "negative project", { { QStringLiteral("id"), bar }, { QStringLiteral("project"), -1 } },
            ProjectError::BadMember },
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(call(QStringLiteral("SetScreen"), c.params)), c.error);
    }
    EXPECT_TRUE(listed(project).isEmpty()) << "no refused request attached anything";
    EXPECT_EQ(errorOf(call(QStringLiteral("ListScreen"), {})), ProjectError::BadMember);
}

// ---- the executable ---------------------------------------------------------------------------

TEST(ProjectsExecutableTest, ServesTheProjectsAndFilesOfItsDataFolder)
{
    // Declared first and so destroyed last: the folder is removed only after the child process
    // object is gone.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dataDir = root.filePath(QStringLiteral("data"));
    qint64 project = 0;
    {
        // The inner block closes this store before the child opens the same folder, so what the
        // child serves must come from disk.
        standin::StandinStore store(dataDir);
        ASSERT_TRUE(store.isOpen()) << store.openError().toStdString();
        project = Projects::addProject(store, 3, QStringLiteral("Trial"), 1280, 720);
        ASSERT_GT(project, 0);
        ASSERT_TRUE(standin::Files::publish(store, QStringLiteral("/files/sample.json"), "{\"temp\":21}",
            QStringLiteral("application/json")));
    }

    // Port 0 lets the system choose a free port, so that tests running at the same time don't
    // collide. The actual port is then read from the line the child prints.
    ChildProcess child(QUORVEL_STANDIN_EXECUTABLE,
        { "--http", "--port", "0", "--data", dataDir.toStdString(), "--token", "trial-token" });
    ASSERT_TRUE(child.started());
    // Waiting for this line also makes sure that the server is listening before the first request
    // is sent. If it doesn't come in time, the child's error output goes into the failure message.
    const std::optional<std::string> banner = child.readLine(kChildAnswersWithinMs);
    ASSERT_TRUE(banner) << child.readStderr(1000);
    std::smatch match;
    // The only group in the pattern is the port number. The match refers to the banner's
    // characters and doesn't copy them, so the banner must stay alive and unchanged until the port
    // has been read.
    ASSERT_TRUE(std::regex_match(*banner, match, std::regex(R"(.* listening on http://127\.0\.0\.1:(\d+)/)")))
        << *banner;

    httplib::Client http("127.0.0.1", std::stoi(match[1]));
    // The timeout is taken in seconds, hence the division of the millisecond constant.
    http.set_read_timeout(kChildAnswersWithinMs / 1000);
    // The body is JSON although the content type names a form, so the server must read the body
    // itself and not go by the header. "guid" carries the token given on the command line, and
    // user 3 is the owner of the project stored above.
    const httplib::Result listed = http.Post("/",
        R"({"action":"ListProject","guid":"trial-token","userid":3})", "application/x-www-form-urlencoded");
    ASSERT_TRUE(listed) << httplib::to_string(listed.error());
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(listed->body)).object();
    EXPECT_EQ(errorOf(answer), 0) << listed->body;
    EXPECT_EQ(answer.value(QLatin1String("count")), QJsonValue(1)) << listed->body;
    EXPECT_EQ(answer.value(QLatin1String("0")).toObject().value(QLatin1String("id")), QJsonValue(project));

    // A published file is fetched with a plain GET that carries no token, and it must come back
    // byte for byte as it was stored.
    const httplib::Result file = http.Get("/files/sample.json");
    ASSERT_TRUE(file) << httplib::to_string(file.error());
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, R"({"temp":21})");
}

} // namespace
