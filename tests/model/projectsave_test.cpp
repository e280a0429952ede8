// A project's save without any window: the requests it sends, what it writes back, where it
// stops, and the words the editor shows for each stop.

#include "overridable.h"
#include "picture.h"
#include "picturedecoder.h"
#include "picturememory.h"
#include "projects.h"
#include "projectsave.h"
#include "readingbudget.h"
#include "remoteapi.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "threadprocessortime.h"
#include "waitforpicturereads.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

using standin::Projects;

namespace {

const QString kStillInTheEditor = QStringLiteral(
    "\n\nYour changes are still in the editor. Close it again to try once more, or answer No to close "
    "without saving.");

class ProjectSaveTest : public StandinFixture {
protected:
    // A stored project of user 42 with a label and a picture-file control whose stored picture
    // is loaded, and its attached screen.
    void openStored()
    {
        auto& store = server().store();
        const qint64 id = Projects::addProject(store, 42, "Lobby", 1280, 720, "&h00203040");
        pictureId = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id,
            { { "name", "Welcome" }, { "type", "label" }, { "value", "Hello" }, { "width", 300 },
                { "height", 40 } });
        Projects::addControl(store, id,
            { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(pictureId) },
                { "width", 120 }, { "height", 90 } });
        const qint64 screenId = Projects::addScreen(store, "SCREEN-1", "Hall", id, 1920, 1080);
        project = std::make_unique<QuorvelPaint>(id, false);
        auto hall = std::make_shared<QVScreen>();
        hall->id = screenId;
        hall->uniquekey = "SCREEN-1";
        hall->name = "Hall";
        hall->project = id;
        screens = { hall };
        // The picture of a control removed in the editor, which no control shows any more.
        unshown = { QString::number(Projects::addPicture(store, jpegOf(Qt::green))) };
        server().clearRequests();
    }

    ProjectSave::Outcome save(const QString& name = QStringLiteral("Saved"))
    {
        return ProjectSave(*project, screens, unshown).run(name, 42);
    }

    std::unique_ptr<QuorvelPaint> project;
    QList<QVScreenRef> screens;
    QStringList unshown;
    qint64 pictureId = 0;
};

} // namespace

TEST_F(ProjectSaveTest, AStoredProjectIsWrittenWholeAndTakesBackWhatTheServerGives)
{
    openStored();
    ASSERT_EQ(project->liste.size(), 2);
    ASSERT_FALSE(project->liste[1]->image.isNull());
    const qint64 id = project->id_project;
    const QString removed = unshown.first();

    const ProjectSave::Outcome outcome = save("Renamed");
    EXPECT_TRUE(outcome.saved());
    EXPECT_EQ(outcome.step, ProjectSave::Step::Saved);
    EXPECT_EQ(outcome.failure.kind, FailureKind::None);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_TRUE(outcome.explanation.isEmpty());
    EXPECT_EQ(actions(),
        QStringList({ "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl",
            "DeletePicture", "SetScreen" }));

    const QJsonObject record = requestsFor("SetProject")[0].body;
    EXPECT_EQ(record.value("name").toString(), "Renamed");
    EXPECT_EQ(record.value("id").toInteger(), id);
    EXPECT_FALSE(record.contains("client"));
    // The former picture goes once its control shows the new one; the removed control's after
    // the sweep.
    const auto deleted = requestsFor("DeletePicture");
    EXPECT_EQ(deleted[0].body.value("id").toString(), QString::number(pictureId));
    EXPECT_EQ(deleted[1].body.value("id").toString(), removed);
    EXPECT_TRUE(unshown.isEmpty());
    EXPECT_EQ(project->liste[1]->value, requestsFor("SetControl")[1].body.value("value").toString());
    EXPECT_NE(project->liste[1]->value, QString::number(pictureId));
    EXPECT_EQ(requestsFor("SetScreen")[0].body.value("project").toInteger(), id);
    EXPECT_EQ(project->id_project, id);
}

TEST_F(ProjectSaveTest, ANewProjectTakesItsIdAndTakesItsScreensAlong)
{
    QuorvelPaint fresh(0, false, QuorvelPaint::Loading::None);
    auto label = std::make_shared<QVControl>();
    label->type = "label";
    label->name = "First";
    fresh.liste.append(label);
    auto screen = std::make_shared<QVScreen>();
    screen->id = Projects::addScreen(server().store(), "SCREEN-N", "", 0, 800, 600);
    screen->uniquekey = "SCREEN-N";
    screen->attachOnSave = true;
    QList<QVScreenRef> attached { screen };
    QStringList none;

    const ProjectSave::Outcome outcome = ProjectSave(fresh, attached, none).run("", 42);
    ASSERT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    EXPECT_EQ(actions(), QStringList({ "SetProject", "SetControl", "DeleteAllControl", "SetScreen" }));
    const auto record = requestsFor("SetProject")[0];
    EXPECT_EQ(record.memberKinds.value("client"), "number");
    EXPECT_EQ(record.body.value("client").toInteger(), 42);
    EXPECT_FALSE(record.body.contains("id"));
    EXPECT_FALSE(record.body.contains("name")) << "an empty name is not sent";
    ASSERT_GT(fresh.id_project, 0);
    EXPECT_EQ(requestsFor("SetControl")[0].body.value("project").toInteger(), fresh.id_project);
    EXPECT_GT(label->id, 0) << "saving again updates the control instead of storing it twice";
    EXPECT_EQ(requestsFor("SetScreen")[0].body.value("project").toInteger(), fresh.id_project);
    EXPECT_EQ(screen->project, fresh.id_project);
    EXPECT_FALSE(screen->attachOnSave);
}

TEST_F(ProjectSaveTest, EachStepThatFailsStopsTheSaveWithTheWordsTheEditorShows)
{
    standin::Failure refused;
    refused.errorNumber = 105;
    standin::Failure dropped;
    dropped.drop = true;
    standin::Failure status;
    status.httpStatus = 500;
    const struct {
        const char* action;
        standin::Failure failure;
        ProjectSave::Step step;
        const char* subject;
        FailureKind kind;
        const char* said; // after "The project could not be saved: "
        const char* explained; // null: the step, then the answer's "error" text
        const char* stepFailed;
        QStringList sent;
        bool unshownKept;
    } cases[] = {
        { "SetProject", refused, ProjectSave::Step::Project, "", FailureKind::Server,
            "the server refused the request (error 105).", "Saving the project failed: error 105", nullptr,
            { "SetProject" }, true },
        { "SetPicture", dropped, ProjectSave::Step::Picture, "Logo", FailureKind::Transport,
            "the server could not be reached.", nullptr, "Storing the picture of \"Logo\" failed: ",
            { "SetProject", "SetControl", "SetPicture" }, true },
        { "SetControl", status, ProjectSave::Step::Control, "Welcome", FailureKind::Status,
            "the server answered with an error (HTTP 500).",
            "Saving the control \"Welcome\" failed: HTTP status 500", nullptr, { "SetProject", "SetControl" },
            true },
        { "DeleteAllControl", refused, ProjectSave::Step::Sweep, "", FailureKind::Server,
            "the server refused the request (error 105).", "Removing the deleted controls failed: error 105",
            nullptr,
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl" },
            true },
        { "SetScreen", refused, ProjectSave::Step::Screen, "SCREEN-1", FailureKind::Server,
            "the server refused the request (error 105).", "Saving the screen \"SCREEN-1\" failed: error 105",
            nullptr,
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl",
                "DeletePicture", "SetScreen" },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        openStored();
        server().setFailure(c.action, c.failure);
        const ProjectSave::Outcome outcome = save();
        server().clearFailures();

        EXPECT_FALSE(outcome.saved());
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.subject, QString::fromLatin1(c.subject));
        EXPECT_EQ(outcome.failure.kind, c.kind);
        EXPECT_EQ(outcome.message, QStringLiteral("The project could not be saved: ") + c.said + kStillInTheEditor);
        if (c.explained) {
            EXPECT_EQ(outcome.explanation, QString::fromLatin1(c.explained));
        } else {
            EXPECT_FALSE(outcome.error.isEmpty());
            EXPECT_EQ(outcome.explanation, QString::fromLatin1(c.stepFailed) + outcome.error);
        }
        EXPECT_EQ(actions(), c.sent);
        EXPECT_EQ(!unshown.isEmpty(), c.unshownKept) << "the removed control's picture goes after the sweep";
    }
}

TEST_F(ProjectSaveTest, TheWordsFollowTheKindOfFailure)
{
    // A server that answers every request with a page instead of JSON.
    TestHttpServer page;
    page.routes().Post("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html>busy</html>", "text/html");
    });
    page.start();
    const auto answering = [this](QJsonObject reply) {
        return [this, reply] {
            server().registerAction("SetProject", [reply](const QJsonObject&) { return reply; });
        };
    };
    const QByteArray standinUrl = qgetenv("QUORVEL_SERVER");
    const struct {
        const char* name;
        std::function<void()> arrange;
        FailureKind kind;
        const char* said;
        const char* detail; // the explanation after "Saving the project failed: "; null: the "error" text
    } cases[] = {
        { "nothing listens", [] { unplugServer(); }, FailureKind::Transport, "the server could not be reached.",
            nullptr },
        { "not JSON", [&page] { qputenv("QUORVEL_SERVER", QByteArray::fromStdString(page.url("/"))); },
            FailureKind::Unreadable, "the server's answer could not be read.", nullptr },
        { "HTTP status",
            [this] {
                standin::Failure failure;
                failure.httpStatus = 503;
                server().setFailure("SetProject", failure);
            },
            FailureKind::Status, "the server answered with an error (HTTP 503).", "HTTP status 503" },
        { "error number as text", answering({ { "error", "12" } }), FailureKind::Server,
            "the server refused the request (error 12).", "error 12" },
        { "error in words", answering({ { "error", "busy" } }), FailureKind::Server,
            "the server refused the request.", "busy" },
        { "error that is no text", answering({ { "error", true } }), FailureKind::Server,
            "the server refused the request.", "no error text" },
        { "empty error", answering({ { "error", "" } }), FailureKind::Server, "the server refused the request.",
            "no error text" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openStored();
        c.arrange();
        const ProjectSave::Outcome outcome = save();
        qputenv("QUORVEL_SERVER", standinUrl);
        server().clearFailures();

        EXPECT_EQ(outcome.step, ProjectSave::Step::Project);
        EXPECT_EQ(outcome.failure.kind, c.kind);
        EXPECT_EQ(outcome.message, QStringLiteral("The project could not be saved: ") + c.said + kStillInTheEditor);
        const QString detail = c.detail ? QString::fromLatin1(c.detail) : outcome.error;
        EXPECT_FALSE(detail.isEmpty());
        EXPECT_EQ(outcome.explanation, QStringLiteral("Saving the project failed: ") + detail);
        if (c.kind == FailureKind::Unreadable) {
            EXPECT_TRUE(outcome.error.startsWith(QLatin1String(JSONApi::kInvalidAnswer)));
        }
        EXPECT_EQ(project->liste.size(), 2);
    }
}

TEST_F(ProjectSaveTest, ANewProjectWithoutAnIdStopsThere)
{
    server().registerAction("SetProject", [](const QJsonObject&) { return QJsonObject { { "error", 0 } }; });
    QuorvelPaint fresh(0, false, QuorvelPaint::Loading::None);
    fresh.liste.append(std::make_shared<QVControl>());
    QList<QVScreenRef> none;
    QStringList pictures;
    const ProjectSave::Outcome outcome = ProjectSave(fresh, none, pictures).run("New", 42);
    EXPECT_EQ(outcome.step, ProjectSave::Step::ProjectId);
    EXPECT_EQ(outcome.failure.kind, FailureKind::None) << "the request itself succeeded";
    EXPECT_EQ(outcome.message,
        QStringLiteral("The project could not be saved: the server gave the new project no id.") + kStillInTheEditor);
    EXPECT_EQ(outcome.explanation, "Creating the project failed: the answer carried no id");
    EXPECT_EQ(actions(), QStringList({ "SetProject" }));
    EXPECT_EQ(fresh.id_project, 0);
}

TEST_F(ProjectSaveTest, AProjectNotReadWholeIsNotSent)
{
    const struct {
        const char* name;
        const char* controlsUnread;
        const char* projectUnread;
        const char* said;
        const char* explained;
    } cases[] = {
        { "controls", "ListControl: error 5", "",
            "The project could not be saved: its controls could not be loaded when it opened, and saving "
            "would remove them from the server.",
            "ListControl: error 5" },
        { "project record", "", "GetProject: error 7",
            "The project could not be saved: it could not be loaded when it opened, and saving would "
            "overwrite what the server keeps of it.",
            "GetProject: error 7" },
        { "both, for one reason", "Failed to connect", "Failed to connect",
            "The project could not be saved: it could not be loaded when it opened, and saving would "
            "overwrite what the server keeps of it.",
            "Failed to connect" },
        { "both", "ListControl: error 5", "GetProject: error 7",
            "The project could not be saved: it could not be loaded when it opened, and saving would "
            "overwrite what the server keeps of it.",
            "GetProject: error 7\nListControl: error 5" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openStored();
        project->controlsUnread = QString::fromLatin1(c.controlsUnread);
        project->projectUnread = QString::fromLatin1(c.projectUnread);
        EXPECT_FALSE(ProjectSave::canSave(*project));
        const ProjectSave::Outcome outcome = save();
        EXPECT_EQ(outcome.step, ProjectSave::Step::Unread);
        EXPECT_EQ(outcome.message, QString::fromLatin1(c.said));
        EXPECT_EQ(outcome.explanation, QString::fromLatin1(c.explained));
        EXPECT_EQ(ProjectSave::unreadDetail(*project), outcome.explanation);
        EXPECT_TRUE(actions().isEmpty());
        EXPECT_EQ(unshown.size(), 1);
    }
}

// JPEG keeps no transparency: a picture with transparent areas is stored laid on white, so that
// what its transparent pixels hid (here a loud red) never shows once saved, and what is half
// transparent shows as it does on white.
TEST(StoredPicture, TransparentAreasAreStoredWhite)
{
    const auto picture = [](QImage::Format format) {
        // Red hidden under full transparency, an opaque blue square, a half transparent green band.
        QImage made(64, 48, QImage::Format_ARGB32);
        made.fill(qRgba(255, 0, 0, 0));
        for (int y = 8; y < 24; ++y) {
            for (int x = 8; x < 24; ++x)
                made.setPixel(x, y, qRgba(0, 0, 255, 255));
        }
        for (int y = 30; y < 46; ++y) {
            for (int x = 0; x < 64; ++x)
                made.setPixel(x, y, qRgba(0, 160, 0, 128));
        }
        if (format != QImage::Format_Indexed8)
            return format == QImage::Format_ARGB32 ? made : made.convertToFormat(format);
        // Its three colours in a table, each with its own transparency.
        const QList<QRgb> table = { qRgba(255, 0, 0, 0), qRgba(0, 0, 255, 255), qRgba(0, 160, 0, 128) };
        QImage indexed(made.size(), QImage::Format_Indexed8);
        indexed.setColorTable(table);
        for (int y = 0; y < made.height(); ++y) {
            for (int x = 0; x < made.width(); ++x)
                indexed.setPixel(x, y, uint(table.indexOf(made.pixel(x, y))));
        }
        return indexed;
    };
    const struct {
        const char* what;
        QImage image;
    } cases[] = {
        { "32 bits with alpha", picture(QImage::Format_ARGB32) },
        { "16 bits a channel with alpha", picture(QImage::Format_RGBA64) },
        { "a colour table with a transparent colour", picture(QImage::Format_Indexed8) },
        { "premultiplied", picture(QImage::Format_ARGB32_Premultiplied) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.image.hasAlphaChannel());
        const QImage stored = QImage::fromData(ProjectSave::storedPicture(c.image), "JPEG");
        ASSERT_EQ(stored.size(), QSize(64, 48));
        const QColor clear = stored.pixelColor(40, 4), opaque = stored.pixelColor(15, 15);
        const QColor half = stored.pixelColor(40, 38);
        EXPECT_GE(std::min({ clear.red(), clear.green(), clear.blue() }), 240) << "white where nothing shows";
        EXPECT_LT(opaque.red(), 30);
        EXPECT_GT(opaque.blue(), 220);
        EXPECT_NEAR(half.red(), 127, 12) << "half transparent green on white";
        EXPECT_NEAR(half.green(), 207, 12);
        EXPECT_NEAR(half.blue(), 127, 12);
    }
    // An opaque picture is stored as it is.
    const QImage opaque = detailed(30, 20, 4);
    EXPECT_EQ(QImage::fromData(ProjectSave::storedPicture(opaque), "JPEG").size(), QSize(30, 20));
}

// A picture encoded for storing by a read that is stopped (a dialog's, at the program's end)
// ends at its next piece, giving nothing; encoded on a thread whose stop is not requested, or with
// none in force, it gives the picture.
TEST(StoredPicture, EncodedUnderARequestedStopItEndsGivingNothing)
{
    const QImage picture = detailed(1200, 900, 7);
    const PictureDecoder::Stop going;
    {
        const PictureDecoder::StopInForce stopping(going);
        EXPECT_FALSE(ProjectSave::storedPicture(picture).isEmpty());
    }
    const PictureDecoder::Stop stopped;
    stopped.request();
    {
        const PictureDecoder::StopInForce stopping(stopped);
        EXPECT_TRUE(ProjectSave::storedPicture(picture).isEmpty());
    }
    EXPECT_FALSE(ProjectSave::storedPicture(picture).isEmpty());
}

// A save reads a stored picture and encodes it within one share of the reading budget: what the
// canvas's read of the same picture counts (its decode, the copy of its pixels kept once read
// whole, and the room of reads whose files do not earn their decode), and the picture its encoding
// makes beside it. So the reads beside the paints know all that a save holds, whether or not the
// picture's header was read before (a project just opened, its picture never shown yet).
TEST(ProjectSaveShare, ASavesShareIsWhatTheCanvasCountsAndItsEncoding)
{
    // Large enough to be no small read, so that its file's few bytes tell against it.
    QImage flat(2400, 2400, QImage::Format_RGB32);
    flat.fill(QColor(30, 90, 200));
    QImage noise(1000, 800, QImage::Format_RGB32);
    unsigned seed = 11;
    for (int y = 0; y < noise.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    const struct {
        const char* what;
        QByteArray file;
        bool headerRead;
        bool unearned;
    } cases[] = {
        { "a flat picture, whose few bytes do not earn its decode", encodedImage(flat, "PNG"), true, true },
        { "a photograph, whose bytes earn it", encodedImage(noise, "JPEG"), true, false },
        { "a flat picture whose header is not read yet", encodedImage(flat, "PNG"), false, true },
    };
    struct Held {
        qsizetype bytes = -1;
        qsizetype unearned = -1;
    };
    std::mutex lock;
    qint64 watched = 0;
    Held held;
    // What the reading budget holds as the pixels of the picture watched are read: its read's share.
    PictureMemory::setGate([&](qint64 picture, const QSize& size) {
        std::lock_guard guard(lock);
        if (picture == watched && size.isValid())
            held = { ReadingBudget::heldBytes(), ReadingBudget::unearnedHeldBytes() };
    });
    const auto heldWhileRead = [&](const Picture& picture, const std::function<void()>& read) {
        {
            std::lock_guard guard(lock);
            watched = picture.cacheKey();
            held = {};
        }
        read();
        std::lock_guard guard(lock);
        return held;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture::forgetKeptPixels();
        ASSERT_TRUE(waitForPictureReads());
        ASSERT_EQ(ReadingBudget::heldBytes(), 0) << "no other read holds a share";

        // The canvas reads it whole beside its paints.
        const Picture shown = Picture::fromFileUnread(c.file);
        ASSERT_TRUE(shown.readHeader());
        const Held canvas = heldWhileRead(shown, [&] {
            PictureMemory::instance().ask(shown, shown.size());
            ASSERT_TRUE(waitForPictureReads());
        });
        ASSERT_GT(canvas.bytes, 0) << "read beside the paints";
        EXPECT_EQ(canvas.unearned > 0, c.unearned);
        Picture::forgetKeptPixels();

        const Picture saved = Picture::fromFileUnread(c.file);
        if (c.headerRead) {
            ASSERT_TRUE(saved.readHeader());
        }
        const Held save
            = heldWhileRead(saved, [&] { EXPECT_FALSE(ProjectSave::encodedPicture(saved).isEmpty()); });
        const qsizetype encoding = qsizetype(shown.width()) * shown.height() * 4;
        EXPECT_EQ(save.bytes, canvas.bytes + encoding);
        EXPECT_EQ(save.unearned, c.unearned ? save.bytes : 0);
        EXPECT_EQ(ReadingBudget::heldBytes(), 0) << "given back once encoded";
    }
    PictureMemory::setGate({});
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}


namespace {

// The picture the server keeps under that id, as a reader reads it; a null image when it has none.
QImage storedOnServer(const QString& id)
{
    Dictionary request { { QStringLiteral("id"), id } };
    const RemoteAnswer answer = RemoteApi().Call(QStringLiteral("GetPicture"), request);
    return readerImage(QByteArray::fromHex(answer.answer.ValString(QStringLiteral("data")).toLatin1()));
}

const QStringList kWholeSave { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture",
    "DeleteAllControl", "DeletePicture", "SetScreen" };

} // namespace

// A control's picture is read and encoded beside the window's thread while the save waits, within
// the bound that follows what its decoding does: one colour of 6000 x 4000, whose whole read takes
// a good part of a second, is uploaded. On the window's thread a file under a megabyte may take
// no more than processorBoundMs, which a busy machine took such a read past: the save then went
// on without the picture, and said nothing. That bound is moved here below what the decode takes,
// measured first in this run (the best of three reads of its processor time): beside the window's
// thread the bound is several times that again.
TEST_F(ProjectSaveTest, ALargeOneColourPictureIsReadBesideTheWindowsThreadAndUploaded)
{
    const QByteArray file = oneColourJpeg(QSize(6000, 4000), QColor(40, 120, 200), JpegCoding {});
    ASSERT_LT(file.size(), 1 << 20) << "a file that the window's thread reads within its least bound";
    double decodeMs = INFINITY;
    {
        const ScopedOverride<int> unbounded(PictureDecoder::processorBoundMs, 600'000);
        for (int run = 0; run < 3; ++run) {
            const double before = threadProcessorMs();
            ASSERT_EQ(PictureDecoder().read(file).outcome, PictureDecoder::Outcome::Read);
            decodeMs = std::min(decodeMs, threadProcessorMs() - before);
        }
    }
    const ScopedOverride<int> bound(PictureDecoder::processorBoundMs, std::max(1, int(decodeMs / 2.5)));

    openStored();
    QVControl& logo = *project->liste[1];
    // Held as its file, its pixels not kept: the save reads them.
    logo.image = Picture::fromFileUnread(file);
    Picture::forgetKeptPixels();
    const ProjectSave::Outcome outcome = save();
    EXPECT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    EXPECT_EQ(actions(), kWholeSave);
    const QImage stored = storedOnServer(logo.value);
    ASSERT_EQ(stored.size(), QSize(6000, 4000)) << "the picture the control shows is on the server";
    const QColor centre = stored.pixelColor(3000, 2000);
    EXPECT_NEAR(centre.red(), 40, 6);
    EXPECT_NEAR(centre.green(), 120, 6);
    EXPECT_NEAR(centre.blue(), 200, 6);
    Picture::forgetKeptPixels();
}

// While the save reads a picture, the window's thread handles its events: the read runs on a
// thread of its own, held here until a timer of the window's thread has fired meanwhile. Then the
// picture is uploaded.
TEST_F(ProjectSaveTest, TheWindowsThreadHandlesItsEventsWhileThePictureIsRead)
{
    openStored();
    QVControl& logo = *project->liste[1];
    logo.image = Picture::fromFileUnread(jpegOf(Qt::blue, 640, 480));
    Picture::forgetKeptPixels();
    std::mutex lock;
    std::condition_variable changed;
    bool reading = false;
    bool onTheWindowsThread = false;
    bool letGo = false;
    // The read of its pixels, held until let go; never held on the window's thread, which would
    // hold the test.
    PictureMemory::setGate([&, key = logo.image.cacheKey()](qint64 picture, const QSize& size) {
        if (picture != key || !size.isValid())
            return;
        std::unique_lock guard(lock);
        reading = true;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            onTheWindowsThread = true;
            return;
        }
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return letGo; });
    });
    // Looks every few milliseconds on the window's thread: lets the read go once it is held.
    int turnsWhileHeld = 0;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        {
            std::lock_guard guard(lock);
            if (!reading || letGo)
                return;
            ++turnsWhileHeld;
            letGo = true;
        }
        changed.notify_all();
    });
    look.start();
    const ProjectSave::Outcome outcome = save();
    look.stop();
    PictureMemory::setGate({});

    EXPECT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    EXPECT_FALSE(onTheWindowsThread);
    EXPECT_EQ(turnsWhileHeld, 1) << "the window's thread turned while the read was held";
    EXPECT_EQ(actions(), kWholeSave);
    EXPECT_EQ(storedOnServer(logo.value).size(), QSize(640, 480));
    Picture::forgetKeptPixels();
}

// A picture that a bound of its read refuses beside the window's thread stops the save before
// anything of its control is sent, saying which control's picture and why, also where the control
// has a stored picture: the picture in the editor is not the server's, and stays for the next save.
// Here the least bound is moved to a millisecond, far below what one colour of 2000 x 2000 takes to
// read.
TEST_F(ProjectSaveTest, APictureItsReadsBoundRefusesStopsTheSaveSayingWhichAndWhy)
{
    const QByteArray file = oneColourJpeg(QSize(2000, 2000), QColor(200, 60, 20), JpegCoding {});
    openStored();
    QVControl& logo = *project->liste[1];
    const QString stored = logo.value;
    logo.image = Picture::fromFileUnread(file);
    Picture::forgetKeptPixels();
    {
        const ScopedOverride<int> bound(PictureDecoder::processorBoundMs, 1);
        const ProjectSave::Outcome outcome = save();
        EXPECT_EQ(outcome.step, ProjectSave::Step::PictureUnread);
        EXPECT_EQ(outcome.subject, "Logo");
        const QString why = "it cannot be read whole within the memory and processor time that reading a picture may take";
        EXPECT_EQ(outcome.message,
            "The project could not be saved: the picture of \"Logo\" could not be read: " + why + "." + kStillInTheEditor);
        EXPECT_EQ(outcome.explanation, "Reading the picture of \"Logo\" failed: " + why);
        EXPECT_EQ(actions(), (QStringList { "SetProject", "SetControl" }));
        EXPECT_EQ(logo.value, stored);
        EXPECT_FALSE(logo.image.isNull()) << "the picture stays in the editor";
    }

    // With its bound back, the next save stores it.
    server().clearRequests();
    const ProjectSave::Outcome outcome = save();
    EXPECT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    EXPECT_EQ(actions(), kWholeSave);
    EXPECT_EQ(storedOnServer(logo.value).size(), QSize(2000, 2000));
    Picture::forgetKeptPixels();
}
