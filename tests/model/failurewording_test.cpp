// One failure of the server, however it comes, is told alike by the project's load (what the
// editor says it could not read) and by its save (why it stopped): the loader never reads a
// refusal as an HTTP status.

#include "projects.h"
#include "projectsave.h"
#include "remoteapi.h"
#include "standinfixture.h"
#include "testpictures.h"

#include <gtest/gtest.h>

#include <optional>

using standin::Failure;
using standin::Projects;

namespace {

class FailureWordingTest : public StandinFixture {
protected:
    // A stored project with a label and a picture-file control with its stored picture.
    void SetUp() override
    {
        StandinFixture::SetUp();
        auto& store = server().store();
        id = Projects::addProject(store, 42, "Lobby", 1280, 720, "&h00203040");
        const qint64 picture = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id, { { "name", "Welcome" }, { "type", "label" }, { "value", "Hello" } });
        Projects::addControl(store, id,
            { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(picture) } });
    }

    qint64 id = 0;
};

const QString kCouldNotSave = QStringLiteral("The project could not be saved: ");
const QString kStillInTheEditor = QStringLiteral(
    "\n\nYour changes are still in the editor. Close it again to try once more, or answer No to close "
    "without saving.");

} // namespace

TEST_F(FailureWordingTest, TheLoadAndTheSaveTellEachFailureAlike)
{
    const struct {
        const char* name;
        Failure failure;
        const char* canned; // not null: the body answered in place of the operation's
        bool shortTimeOut; // the server client's time-out is shortened for the row
        const char* reason; // after "The project could not be saved: "
        const char* detail; // null: the transport's or the reader's own message, which holds `holds`
        const char* holds;
    } cases[] = {
        { "transport failure", { 0, 0, true, 0 }, nullptr, false, "the server could not be reached.", nullptr,
            "" },
        { "time-out", { 0, 0, false, 30000 }, nullptr, true, "the server could not be reached.", nullptr,
            "timed out" },
        { "HTTP status", { 0, 503, false, 0 }, nullptr, false,
            "the server answered with an error (HTTP 503).", "HTTP status 503", nullptr },
        { "unreadable answer", {}, "<html>busy</html>", false, "the server's answer could not be read.",
            nullptr, JSONApi::kInvalidAnswer },
        { "refusal, 404 as a text", {}, R"({"error":"404"})", false,
            "the server refused the request (error 404).", "error 404", nullptr },
        { "refusal, 404 as a number", { 404, 0, false, 0 }, nullptr, false,
            "the server refused the request (error 404).", "error 404", nullptr },
        { "refusal in words", {}, R"({"error":"Project locked"})", false, "the server refused the request.",
            "Project locked", nullptr },
    };
    const auto expectDetail = [](const auto& c, const QString& detail) {
        if (c.detail) {
            EXPECT_EQ(detail.toStdString(), c.detail);
            return;
        }
        EXPECT_FALSE(detail.isEmpty());
        EXPECT_TRUE(detail.contains(QLatin1String(c.holds), Qt::CaseInsensitive)) << detail.toStdString();
        EXPECT_FALSE(detail.startsWith(QLatin1String("HTTP status"))) << detail.toStdString();
        EXPECT_FALSE(detail.startsWith(QLatin1String("error "))) << detail.toStdString();
    };
    const struct {
        const char* action;
        QString (*noted)(const QuorvelPaint&);
    } loads[] = {
        { "GetProject", [](const QuorvelPaint& p) { return p.projectUnread; } },
        { "ListControl", [](const QuorvelPaint& p) { return p.controlsUnread; } },
        { "GetPicture",
            [](const QuorvelPaint& p) {
                return p.picturesUnread.value(0).first == QLatin1String("Logo")
                    ? p.picturesUnread.value(0).second
                    : QString();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failing = [this, &c](const char* action) {
            if (c.canned)
                server().setCannedAnswer(QString::fromLatin1(action), c.canned);
            else
                server().setFailure(QString::fromLatin1(action), c.failure);
        };
        // A silent server ends in the time-out well before its 30 s answer.
        std::optional<ScopedOverride<int>> shortened;
        if (c.shortTimeOut)
            shortened.emplace(RemoteApi::startingTimeoutMs, 1500);

        // What the load notes for each of its requests.
        for (const auto& load : loads) {
            SCOPED_TRACE(load.action);
            failing(load.action);
            QuorvelPaint loaded(id, false);
            server().clearFailures();
            expectDetail(c, load.noted(loaded));
        }

        // What the save says when its first request fails the same way.
        QuorvelPaint project(id, false);
        ASSERT_TRUE(ProjectSave::canSave(project));
        QList<QVScreenRef> screens;
        QStringList unshown;
        failing("SetProject");
        const ProjectSave::Outcome outcome
            = ProjectSave(project, screens, unshown).run(QStringLiteral("Lobby"), 42);
        server().clearFailures();
        EXPECT_EQ(outcome.step, ProjectSave::Step::Project);
        EXPECT_EQ(outcome.message, kCouldNotSave + QLatin1String(c.reason) + kStillInTheEditor);
        const QString prefix = QStringLiteral("Saving the project failed: ");
        ASSERT_TRUE(outcome.explanation.startsWith(prefix)) << outcome.explanation.toStdString();
        expectDetail(c, outcome.explanation.mid(prefix.size()));
    }
}

// A reload that cannot read the project's record draws the default geometry, but the project keeps
// the name it had: the editor's title and the next save still name it.
TEST_F(FailureWordingTest, AReloadThatCannotReadTheRecordKeepsTheProjectsName)
{
    QuorvelPaint project(id, false);
    ASSERT_EQ(project.name, QStringLiteral("Lobby"));
    ASSERT_EQ(project.width, 1280);
    server().setFailure(QStringLiteral("GetProject"), { 0, 503, false, 0 });
    project.Update();
    server().clearFailures();
    EXPECT_EQ(project.projectUnread, QStringLiteral("HTTP status 503"));
    EXPECT_EQ(project.width, 1024);
    EXPECT_EQ(project.name, QStringLiteral("Lobby"));
    EXPECT_EQ(project.liste.size(), 2);
}
