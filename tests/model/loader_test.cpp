#include "files.h"
#include "graphics.h"
#include "projects.h"
#include "quorvelpaint.h"
#include "recordinggraphics.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "testpictures.h"

#include <QJsonArray>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pictures travel inside the JSON replies as hexadecimal text, so a scripted reply needs this
// form.
QString jpegText(const QImage& image)
{
    return QString::fromLatin1(encodedImage(image, "JPG", 80).toHex());
}

// Answers the three loading operations with what the test sets.
class LoaderTest : public StandinFixture {
protected:
    // The reply is captured by value, so it may outlive the caller's case. Registering the same
    // action again takes the place of the earlier reply, which the table tests and the reload
    // tests depend on.
    void answer(const QString& action, const QJsonObject& reply)
    {
        server().registerAction(action, [reply](const QJsonObject&) { return reply; });
    }
};

} // namespace

// These fallbacks stand for a failed load. They differ from what a successful reply with missing
// members gives, where the width becomes 0 and not 1024.
TEST_F(LoaderTest, UnreachableServerGivesTheFallbacks)
{
    unplugServer();
    QuorvelPaint renderer(12, false);
    EXPECT_EQ(renderer.left, 0);
    EXPECT_EQ(renderer.top, 0);
    EXPECT_EQ(renderer.width, 1024);
    EXPECT_EQ(renderer.height, 768);
    EXPECT_EQ(renderer.backcolor, "&h00000000");
    EXPECT_EQ(renderer.name, "");
    EXPECT_TRUE(renderer.liste.isEmpty());
    EXPECT_FALSE(renderer.mode_client);
    EXPECT_EQ(renderer.id_project, 12);
}

// A reply without "error" counts as a success. Missing members become 0 or empty, a number sent as
// text is converted ("700" gives 700), and a missing or empty colour becomes black.
TEST_F(LoaderTest, ProjectAnswer)
{
    struct Case {
        QJsonObject reply;
        const char* backcolor;
        qint64 width;
        const char* name;
    };
    const Case cases[] = {
        { { { "error", 0 }, { "backcolor", "&h00112233" }, { "left", 3 }, { "top", 4 }, { "width", 800 },
              { "height", 600 }, { "name", "Hall" } },
            "&h00112233", 800, "Hall" },
        { { { "width", 640 }, { "name", "No colour" } }, "&h00000000", 640, "No colour" },
        { { { "error", 0 }, { "backcolor", "" }, { "width", "700" } }, "&h00000000", 700, "" },
        { { { "backcolor", "red" } }, "red", 0, "" }, // taken unchanged; the paint fills nothing
    };
    for (const Case& c : cases) {
        answer("GetProject", c.reply);
        QuorvelPaint renderer(5, false);
        EXPECT_EQ(renderer.backcolor, c.backcolor);
        EXPECT_EQ(renderer.width, c.width);
        EXPECT_EQ(renderer.name, c.name);
    }
}

// A failed reload resets the size to the fallback but leaves the name alone: after "Lobby" at
// width 100, the error reply gives "Lobby" at width 1024.
TEST_F(LoaderTest, FailedProjectKeepsAnEarlierName)
{
    answer("GetProject", { { "name", "Lobby" }, { "width", 100 } });
    // Nothing is loaded during construction, so each Update() below is exactly one load with the
    // reply set just before it.
    QuorvelPaint renderer(5, true, QuorvelPaint::Loading::None);
    renderer.Update();
    EXPECT_EQ(renderer.name, "Lobby");
    answer("GetProject", { { "error", 3 } });
    renderer.Update();
    EXPECT_EQ(renderer.name, "Lobby");
    EXPECT_EQ(renderer.width, 1024);
}

// Rows are found by their index as a text key, "0" and "1", and keep that order. The second row
// carries almost nothing and shows the defaults: flags that are left out read as false, so such a
// control is neither enabled nor visible. The delay sent as the text "5" arrives as the number 5.
TEST_F(LoaderTest, ControlRowsInServerOrderWithTheGettersDefaults)
{
    answer("ListControl",
        { { "error", 0 }, { "count", 2 },
            { "0",
                QJsonObject { { "id", 7 }, { "type", "label" }, { "value", "Hi" }, { "left", 10 },
                    { "fontbold", true }, { "enabled", true }, { "visible", true },
                    { "datetime_day", "0111110" }, { "datetime_timestart", 480 }, { "delay", "5" },
                    { "fontcolor", "&h00ffffff" } } },
            { "1", QJsonObject { { "id", 8 }, { "name", "bare" } } } });
    QuorvelPaint renderer(5, false);
    ASSERT_EQ(renderer.liste.size(), 2);
    const QVControl& first = *renderer.liste[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.type, "label");
    EXPECT_EQ(first.value, "Hi");
    EXPECT_EQ(first.left, 10);
    EXPECT_TRUE(first.fontbold);
    EXPECT_EQ(first.datetime_day, "0111110");
    EXPECT_EQ(first.datetime_timestart, 480);
    EXPECT_EQ(first.delay, 5);
    EXPECT_EQ(first.fontcolor, "&h00ffffff");
    const QVControl& second = *renderer.liste[1];
    EXPECT_EQ(second.id, 8);
    EXPECT_EQ(second.type, ""); // not the record's "0"
    EXPECT_FALSE(second.enabled);
    EXPECT_FALSE(second.visible);
    EXPECT_FALSE(second.json_check);
    EXPECT_FALSE(second.image_check);
}

// Reading goes from row 0 upwards and ends at the first key that is missing or does not hold an
// object, or at the count, whichever comes first. With a count of 3 and "x" as row 1, the valid
// row 2 is not reached and one control remains. Without a count no row is read at all.
TEST_F(LoaderTest, MalformedListsEndWhereTheRowsEnd)
{
    const QJsonObject row { { "id", 1 } };
    struct Case {
        const char* what;
        QJsonObject reply;
        int controls;
    };
    const Case cases[] = {
        { "count 0", { { "count", 0 } }, 0 },
        { "no count", { { "0", row } }, 0 },
        { "fewer rows than count", { { "count", 3 }, { "0", row }, { "1", row } }, 2 },
        { "a row that is not an object", { { "count", 3 }, { "0", row }, { "1", "x" }, { "2", row } }, 1 },
        { "an array row", { { "count", 1 }, { "0", QJsonArray { 1 } } }, 0 },
        { "an error", { { "error", 2 }, { "count", 1 }, { "0", row } }, 0 },
    };
    for (const Case& c : cases) {
        answer("ListControl", c.reply);
        QuorvelPaint renderer(5, false);
        EXPECT_EQ(renderer.liste.size(), c.controls) << c.what;
    }
}

// The kind is compared without regard to case, so "PictureFile" is asked for too, and so is the
// value "0". The label's 18 is not. Text that is no picture and an error reply both leave the
// image null, and neither stops the pictures after it.
TEST_F(LoaderTest, StoredPicturesAreAskedForEachPictureFileControl)
{
    QImage stored(30, 20, QImage::Format_RGB32);
    stored.fill(QColor(0, 128, 0));
    const QString text = jpegText(stored);
    answer("ListControl",
        { { "count", 4 }, { "0", QJsonObject { { "type", "picturefile" }, { "value", "17" } } },
            { "1", QJsonObject { { "type", "label" }, { "value", "18" } } },
            { "2", QJsonObject { { "type", "PictureFile" }, { "value", "0" } } },
            { "3", QJsonObject { { "type", "picturefile" }, { "value", "19" } } } });
    server().registerAction("GetPicture", [text](const QJsonObject& request) {
        const QString id = request.value("id").toString();
        if (id == "17")
            return QJsonObject { { "data", text } };
        if (id == "19")
            return QJsonObject { { "data", "zz" } }; // not a picture
        return QJsonObject { { "error", 4 } };
    });
    QuorvelPaint renderer(5, false);
    const auto asked = requestsFor("GetPicture");
    ASSERT_EQ(asked.size(), 3);
    QStringList ids;
    // The id must go out as a JSON string, just as the control's value holds it, while the project
    // and control requests use numbers. The body alone would not show a change of kind once it is
    // converted, so the logged kind is checked as well.
    for (const auto& request : asked) {
        EXPECT_EQ(request.memberKinds.value("id"), "string");
        ids << request.body.value("id").toString();
    }
    EXPECT_EQ(ids, QStringList({ "17", "0", "19" }));
    ASSERT_EQ(renderer.liste.size(), 4);
    // Held as its file, its header read when asked (a paint asks beside itself).
    EXPECT_FALSE(renderer.liste[0]->image.known());
    ASSERT_TRUE(renderer.liste[0]->image.readHeader());
    EXPECT_EQ(renderer.liste[0]->image.size(), QSize(30, 20));
    EXPECT_TRUE(renderer.liste[1]->image.isNull());
    EXPECT_TRUE(renderer.liste[2]->image.isNull());
    EXPECT_TRUE(renderer.liste[3]->image.isNull());
}

// A reload replaces the records instead of updating them, so fetched values and check flags are
// lost and the new control starts unasked. Nothing may hold on to a record across Update() and
// expect it to be the one that is painted.
TEST_F(LoaderTest, ReloadBuildsNewRecords)
{
    answer("ListControl", { { "count", 1 }, { "0", QJsonObject { { "id", 3 }, { "type", "jsondata" } } } });
    QuorvelPaint renderer(5, true);
    ASSERT_EQ(renderer.liste.size(), 1);
    // This shared reference keeps the old record alive through the reload. Without it the new
    // record could land at the same address and the comparison below would mean nothing.
    const QVControlRef old = renderer.liste[0];
    old->jsonvalue = "cached";
    old->json_check = true;
    renderer.Update();
    ASSERT_EQ(renderer.liste.size(), 1);
    EXPECT_NE(renderer.liste[0], old);
    EXPECT_EQ(renderer.liste[0]->id, 3);
    EXPECT_FALSE(renderer.liste[0]->json_check);
    EXPECT_EQ(renderer.liste[0]->jsonvalue, "");
}

// Runs the whole path from stored records to a loaded renderer, with each index worked into the
// name and the left position so that a swapped or skipped row shows up. The picture file control
// comes last, which is why the image is read from the last record below.
TEST_F(LoaderTest, StoredProjectLoadsWithOneControlOfEachKind)
{
    standin::StandinStore& store = server().store();
    const qint64 project = standin::Projects::addProject(store, 42, "Lobby", 800, 480, "&h00102030");
    ASSERT_GT(project, 0);
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(250, 250, 0));
    const QByteArray jpeg = encodedImage(photo, "JPG", 80);
    const qint64 picture = standin::Projects::addPicture(store, jpeg);
    ASSERT_GT(picture, 0);

    const QStringList kinds = { "label", "datetime", "jsondata", "weathercondition", "weatherforecast",
        "pictureurl", "webcam", "picturefile" };
    for (int i = 0; i < kinds.size(); ++i) {
        QJsonObject record { { "type", kinds[i] }, { "name", QString("c%1").arg(i) }, { "left", 10 * i },
            { "top", 5 }, { "width", 90 }, { "height", 60 }, { "fontcolor", "&h00ffffff" },
            { "fontsize", 12 }, { "datetime_day", "1111111" }, { "datetime_timestop", 1439 },
            { "delay", 15 } };
        if (kinds[i] == "picturefile")
            record.insert("value", QString::number(picture));
        if (kinds[i] == "weathercondition")
            record.insert("param", "Paris^^0");
        ASSERT_GT(standin::Projects::addControl(store, project, record), 0);
    }
    // Drops whatever was logged during the setup, so the log holds only what the constructor
    // sends.
    server().clearRequests();

    QuorvelPaint renderer(project, false);

    QStringList sequence;
    for (const standin::LoggedRequest& request : server().requests())
        sequence << request.action;
    // Eight controls lead to a single GetPicture. The other picture kinds, such as "pictureurl"
    // and "webcam", ask nothing while loading.
    EXPECT_EQ(sequence, QStringList({ "GetProject", "ListControl", "GetPicture" }));
    EXPECT_EQ(requestsFor("GetProject").at(0).memberKinds.value("id"), "number");
    EXPECT_EQ(requestsFor("GetProject").at(0).body.value("id").toInteger(), project);
    EXPECT_EQ(requestsFor("ListControl").at(0).memberKinds.value("project"), "number");
    EXPECT_EQ(requestsFor("ListControl").at(0).body.value("project").toInteger(), project);
    EXPECT_EQ(requestsFor("GetPicture").at(0).memberKinds.value("id"), "string");
    EXPECT_EQ(requestsFor("GetPicture").at(0).body.value("id").toString(), QString::number(picture));

    EXPECT_EQ(renderer.name, "Lobby");
    EXPECT_EQ(renderer.width, 800);
    EXPECT_EQ(renderer.height, 480);
    EXPECT_EQ(renderer.backcolor, "&h00102030");
    ASSERT_EQ(renderer.liste.size(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i) {
        const QVControl& c = *renderer.liste[i];
        EXPECT_EQ(c.type, kinds[i]);
        EXPECT_EQ(c.name, QString("c%1").arg(i));
        EXPECT_EQ(c.left, 10 * i);
        EXPECT_EQ(c.delay, 15);
        EXPECT_EQ(c.datetime_day, "1111111");
        // The records above name neither flag, so true is what a stored control has by default,
        // unlike a scripted row that leaves them out.
        EXPECT_TRUE(c.enabled);
        EXPECT_TRUE(c.visible);
        EXPECT_GT(c.id, 0);
    }
    const QImage loaded = renderer.liste.last()->image.toImage();
    ASSERT_EQ(loaded.size(), QSize(60, 40));
    // JPEG is lossy, so the colour is tested with a margin: the 250 of red must stay above 230 and
    // the 0 of blue below 40.
    const QColor middle = loaded.pixelColor(30, 20);
    EXPECT_GT(middle.red(), 230);
    EXPECT_LT(middle.blue(), 40);
}

// The picture is handed out only for the right pair of user and password. A refused request is a
// settled result as well: the control draws the caution icon from then on and does not ask again.
TEST_F(LoaderTest, PictureUrlWithBasicCredentialsFromTheStandin)
{
    QImage photo(16, 12, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QByteArray png = encodedImage(photo, "PNG");
    ASSERT_TRUE(
        standin::Files::publish(server().store(), "/files/cam.png", png, "image/png", "ann", "s3cret"));

    struct Case {
        const char* user;
        const char* password;
        bool picture;
    };
    const Case cases[] = { { "ann", "s3cret", true }, { "ann", "wrong", false }, { "", "s3cret", false },
        { "", "", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        server().clearRequests();
        // With nothing loaded, the control is built by hand. The test and the renderer share it,
        // so what the fetch stores can be read through the local pointer.
        QuorvelPaint renderer(0, false, QuorvelPaint::Loading::None);
        auto control = std::make_shared<QVControl>();
        control->type = "pictureurl";
        control->value = server().baseUrl() + "files/cam.png";
        control->username = c.user;
        control->password = c.password;
        control->width = 32;
        control->height = 24;
        renderer.liste.append(control);
        {
            // Asked for; it is stored when it arrives.
            RecordingGraphics g;
            renderer.Paint(g);
            // Waiting runs the event loop, which the answer needs to be delivered. A plain sleep
            // would leave the fetch pending.
            ASSERT_TRUE(QTest::qWaitFor([&renderer] { return renderer.pendingFetches() == 0; }, 10000));
        }
        // Two paints, because the first could draw correctly and still start another fetch. The
        // request count afterwards would give that away.
        for (int paint = 0; paint < 2; ++paint) {
            RecordingGraphics g;
            renderer.Paint(g);
            EXPECT_EQ(g.pictures.size(), c.picture ? 1 : 0);
            EXPECT_EQ(g.icons.size(), c.picture ? 0 : 1);
        }
        // Asked once, whatever came back.
        int asked = 0;
        // Only requests for the picture's own path count; each match adds 1.
        for (const standin::LoggedRequest& request : server().requests())
            asked += request.path == "/files/cam.png";
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(control->image.size(), c.picture ? QSize(16, 12) : QSize(0, 0));
        EXPECT_TRUE(control->image_check);
    }
}
