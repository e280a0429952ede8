// A project whose controls or stored pictures could not all be read when its editor opened: the
// loader notes what it missed, the editor says so, and no save from it removes what it did not
// read. The bad answers come from the stand-in's failure injection, or from a front that hands
// the program a spoiled copy of the stand-in's own "ListControl" answer.

#include "app.h"
#include "dialogdriver.h"
#include "editorwindowfixture.h"
#include "httpclient.h"
#include "marloxlistbox.h"
#include "modalanswerer.h"
#include "projects.h"
#include "remoteapi.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "w_ide.h"
#include "w_load.h"
#include "w_save.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using standin::Failure;
using standin::Projects;

namespace {

using Spoil = std::function<QByteArray(const QByteArray&)>;

// Stands between the program and the stand-in: forwards every request and hands the stand-in's
// answer back, but for "ListControl" hands back what `spoil` makes of it.
class ListControlFront {
public:
    ListControlFront(const QString& target, Spoil spoil) : target_(target), spoil_(std::move(spoil))
    {
        server_.routes().Post("/", [this](const httplib::Request& request, httplib::Response& response) {
            HttpRequest forward;
            forward.method = QByteArrayLiteral("POST");
            forward.url = target_;
            forward.headers.append(
                { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
            forward.body = QByteArray::fromStdString(request.body);
            forward.totalTimeoutMs = 20000;
            const HttpResponse answer = HttpClient::send(forward);
            if (!answer.answered()) {
                response.status = 502;
                return;
            }
            QByteArray body = answer.body;
            const QJsonObject sent = QJsonDocument::fromJson(forward.body).object();
            if (sent.value(QStringLiteral("action")).toString() == QLatin1String("ListControl"))
                body = spoil_(body);
            response.status = answer.status;
            response.set_content(body.toStdString(), "application/json");
        });
        server_.start();
    }

    QByteArray url() const { return QByteArray::fromStdString(server_.url("/")); }

private:
    QString target_;
    Spoil spoil_;
    TestHttpServer server_;
};

// The answer with a change to its rows, written back as JSON text; then every `marker` (a JSON
// string) is replaced by `raw`, which no JSON writer would write.
Spoil rewritten(
    std::function<void(QJsonObject&)> change, const QByteArray& marker = {}, const QByteArray& raw = {})
{
    return [change, marker, raw](const QByteArray& body) {
        QJsonObject answer = QJsonDocument::fromJson(body).object();
        change(answer);
        QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        if (!marker.isEmpty())
            text.replace(marker, raw);
        return text;
    };
}

// Sets one member of row `row`.
std::function<void(QJsonObject&)> setInRow(const char* row, const char* member, const QJsonValue& value)
{
    return [row, member, value](QJsonObject& answer) {
        QJsonObject record = answer.value(QLatin1String(row)).toObject();
        record.insert(QLatin1String(member), value);
        answer.insert(QLatin1String(row), record);
    };
}

const QByteArray kMarker = QByteArrayLiteral("\"@@spoilt@@\"");

class UnreadProject : public EditorWindowFixture {
public:
    using EditorWindowFixture::server;

protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        standinUrl = qgetenv("QUORVEL_SERVER");
    }

    void TearDown() override
    {
        front.reset();
        EditorWindowFixture::TearDown();
    }

    // A stored project with a label, a picture-file control with its stored picture, a date/time
    // control and an attached screen.
    void storedProject()
    {
        addProject("Lobby", 1280, 720, "&h00203040");
        auto& store = server().store();
        picture = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id,
            { { "name", "Welcome" }, { "type", "label" }, { "value", "Hello" }, { "left", 40 }, { "top", 30 },
                { "width", 300 }, { "height", 40 } });
        Projects::addControl(store, id,
            { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(picture) },
                { "left", 400 }, { "top", 30 }, { "width", 120 }, { "height", 90 } });
        Projects::addControl(store, id,
            { { "name", "Clock" }, { "type", "datetime" }, { "value", "short-short" }, { "left", 40 },
                { "top", 200 }, { "width", 200 }, { "height", 50 } });
        Projects::addScreen(store, "HALL-1", "Hall", id, 1920, 1080);
    }

public:
    // The program talks to the stand-in through a front that spoils its "ListControl" answers.
    void spoilListControl(Spoil spoil)
    {
        front = std::make_unique<ListControlFront>(QString::fromUtf8(standinUrl), std::move(spoil));
        qputenv("QUORVEL_SERVER", front->url());
    }

protected:
    // Opens the project's editor and waits until its loading window has closed and whatever it
    // says afterwards has been said.
    void openAndWait(const ModalAnswerer& messages, int told, int timeoutMs = 10000)
    {
        window = std::make_unique<W_IDE>(QString::number(id));
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window->ww_load && !window->ww_load->isVisible() && window->qv, timeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts().size(), told, 5000);
        // Nothing more comes.
        QTest::qWait(50);
        EXPECT_EQ(messages.texts().size(), told);
    }

    // What a user does before closing: removes the first control (confirmed) and renames the
    // project.
    void edit()
    {
        ASSERT_GT(window->qv->liste.size(), 0);
        window->lb_control()->SetSelectedRowIndex(0);
        window->pb_list_control_delete()->click();
        window->tf_name()->setText(QStringLiteral("Renamed"));
        ASSERT_TRUE(window->qv->modified);
    }

    // The names of the project's controls as the server now keeps them.
    QStringList storedControls()
    {
        qputenv("QUORVEL_SERVER", standinUrl);
        Dictionary request { { "project", id } };
        const JSONApi answer = RemoteApi().Call("ListControl", request).answer;
        EXPECT_TRUE(answer.Success());
        QStringList names;
        for (const JSONApi& row : answer.Rows())
            names.append(row.ValString("name"));
        return names;
    }

    bool pictureStored()
    {
        qputenv("QUORVEL_SERVER", standinUrl);
        Dictionary request { { "id", QString::number(picture) } };
        return RemoteApi().Call("GetPicture", request).answer.Success();
    }

    // The requests of a save that the log holds.
    QStringList writes() const
    {
        QStringList found;
        for (const QString& action : actions()) {
            if (action.startsWith("Set") || action.startsWith("Delete"))
                found.append(action);
        }
        return found;
    }

    QByteArray standinUrl;
    qint64 picture = 0;
    std::unique_ptr<ListControlFront> front;
};

// Answers a save prompt with Yes, and any other dialog with its cancel button.
void answerYes(QDialog* dialog)
{
    if (auto* prompt = qobject_cast<W_Save*>(dialog))
        prompt->pb_ok()->click();
    else
        dialog->reject();
}

const QString kControlsUnread = QStringLiteral(
    "The controls of this project could not be loaded. You can look at the project, but this editor will not "
    "save it, so that the server keeps every control. Open the project again later to edit it.");
const QString kNotSaved = QStringLiteral(
    "Your changes to this project were not saved: its controls could not be loaded when it opened, and "
    "saving would have removed them from the server.");

} // namespace

TEST_F(UnreadProject, TheLoaderNotesWhatItCouldNotRead)
{
    using Arrange = std::function<void(UnreadProject&)>;
    const auto spoiled
        = [](Spoil spoil) -> Arrange { return [spoil](UnreadProject& t) { t.spoilListControl(spoil); }; };
    const auto failing = [](const char* action, Failure failure) -> Arrange {
        return [action, failure](UnreadProject& t) { t.server().setFailure(action, failure); };
    };
    const struct {
        const char* name;
        Arrange arrange;
        bool newProject; // opened as a project never saved, id 0
        qsizetype controls;
        bool controlsRead;
        const char* why; // how controlsUnread starts
        QList<QPair<QString, QString>> picturesUnread;
    } cases[] = {
        { "everything read", [](UnreadProject&) {}, false, 3, true, "", {} },
        { "invalid UTF-8", spoiled(rewritten(setInRow("1", "name", "@@spoilt@@"), kMarker, "\"L\xffgo\"")),
            false, 0, false, "Invalid JSON answer", {} },
        { "a number beyond any range",
            spoiled(rewritten(setInRow("2", "left", "@@spoilt@@"), kMarker, "1e400")), false, 0, false,
            "Invalid JSON answer", {} },
        { "the rows end early", spoiled(rewritten([](QJsonObject& a) { a.remove("2"); })), false, 2, false,
            "The list of controls ended after 2 of its 3 rows.", {} },
        { "a row that is no object", spoiled(rewritten([](QJsonObject& a) { a.insert("1", "Logo"); })), false,
            1, false, "The list of controls ended after 1 of its 3 rows.", {} },
        { "a count beyond the rows", spoiled(rewritten([](QJsonObject& a) { a.insert("count", 4); })), false,
            3, false, "The list of controls ended after 3 of its 4 rows.", {} },
        { "the server's own error", failing("ListControl", Failure { .errorNumber = 106 }), false, 0, false,
            "error 106", {} },
        { "an HTTP status", failing("ListControl", Failure { .httpStatus = 503 }), false, 0, false,
            "HTTP status 503", {} },
        { "no answer", failing("ListControl", Failure { .drop = true }), false, 0, false, "", {} },
        { "a project never saved has nothing to miss", failing("ListControl", Failure { .errorNumber = 106 }),
            true, 0, true, "", {} },
        { "a stored picture refused", failing("GetPicture", Failure { .errorNumber = 103 }), false, 3, true,
            "", { { "Logo", "error 103" } } },
        { "a stored picture that is no picture",
            [](UnreadProject& t) {
                t.server().registerAction("GetPicture", [](const QJsonObject&) {
                    return QJsonObject { { "error", 0 }, { "data", "00ff" } };
                });
            },
            false, 3, true, "", { { "Logo", "The stored picture could not be decoded." } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storedProject();
        c.arrange(*this);
        QuorvelPaint loaded(c.newProject ? 0 : id, false);
        EXPECT_EQ(loaded.liste.size(), c.controls);
        EXPECT_EQ(loaded.controlsUnread.isEmpty(), c.controlsRead) << loaded.controlsUnread.toStdString();
        if (*c.why) {
            EXPECT_TRUE(loaded.controlsUnread.startsWith(QLatin1String(c.why)))
                << loaded.controlsUnread.toStdString();
        }
        EXPECT_EQ(loaded.picturesUnread, c.picturesUnread);

        // A second load over the same renderer starts afresh.
        front.reset();
        qputenv("QUORVEL_SERVER", standinUrl);
        server().clearFailures();
        Projects::registerOn(server());
        loaded.Update();
        EXPECT_EQ(loaded.controlsUnread, "");
        EXPECT_TRUE(loaded.picturesUnread.isEmpty());
    }
}

TEST_F(UnreadProject, AnEditorWithoutItsControlsSaysSoAndNeverSweepsThem)
{
    const struct {
        const char* name;
        std::function<void(UnreadProject&)> arrange;
        const char* detail; // in the explanation
    } cases[] = {
        { "invalid UTF-8",
            [](UnreadProject& t) {
                t.spoilListControl(rewritten(setInRow("0", "name", "@@spoilt@@"), kMarker, "\"W\xc3\""));
            },
            "Invalid JSON answer" },
        { "a number beyond any range",
            [](UnreadProject& t) {
                t.spoilListControl(rewritten(setInRow("1", "top", "@@spoilt@@"), kMarker, "1e400"));
            },
            "Invalid JSON answer" },
        { "the rows end early",
            [](UnreadProject& t) { t.spoilListControl(rewritten([](QJsonObject& a) { a.remove("2"); })); },
            "The list of controls ended after 2 of its 3 rows." },
        { "a row that is no object",
            [](UnreadProject& t) {
                t.spoilListControl(rewritten([](QJsonObject& a) { a.insert("1", QJsonValue()); }));
            },
            "The list of controls ended after 1 of its 3 rows." },
        { "no answer",
            [](UnreadProject& t) { t.server().setFailure("ListControl", Failure { .drop = true }); }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storedProject();
        c.arrange(*this);
        ModalAnswerer messages;
        openAndWait(messages, 1);
        EXPECT_EQ(messages.texts().value(0), kControlsUnread);
        EXPECT_EQ(messages.icons().value(0), int(QMessageBox::Warning));
        EXPECT_TRUE(messages.explanations().value(0).contains(QLatin1String(c.detail)))
            << messages.explanations().value(0).toStdString();
        EXPECT_FALSE(messages.explanations().value(0).isEmpty());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->qv->canSave());
        // It shows what it could read.
        EXPECT_EQ(window->lb_control()->RowCount(), window->qv->liste.size());

        // The user edits what there is, or adds to an empty list, and closes: no prompt, since
        // there is no save to offer, but a word that the changes stay unsaved.
        if (window->qv->liste.isEmpty()) {
            window->qv->liste.append(std::make_shared<QVControl>());
            window->qv->modified = true;
        } else {
            messages.press("Delete");
            edit();
            messages.press({});
        }
        server().clearRequests();
        // Were there a save prompt, the user would answer Yes.
        DialogDriver prompts(answerYes);
        const qsizetype before = messages.texts().size();
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(writes(), QStringList());
        EXPECT_TRUE(prompts.shown.isEmpty());
        EXPECT_EQ(messages.texts().size(), before + 1);
        EXPECT_EQ(messages.texts().value(before), kNotSaved);
        EXPECT_EQ(messages.explanations().value(before), window->qv->controlsUnread);

        // The server keeps every control and the stored picture.
        front.reset();
        server().clearFailures();
        EXPECT_EQ(storedControls(), QStringList({ "Welcome", "Logo", "Clock" }));
        EXPECT_TRUE(pictureStored());
        window.reset();
    }
}

TEST_F(UnreadProject, ASaveAskedOfSuchAnEditorSendsNothing)
{
    storedProject();
    server().setFailure("ListControl", Failure { .httpStatus = 500 });
    W_IDE editor(QString::number(id));
    editor.qv = std::make_unique<Quorvel>(id, &editor);
    server().clearFailures();
    server().clearRequests();
    ASSERT_FALSE(editor.qv->canSave());
    editor.qv->modified = true;

    W_Save prompt;
    prompt.save = true;
    ModalAnswerer messages;
    EXPECT_FALSE(editor.qv->Save(prompt));
    EXPECT_TRUE(actions().isEmpty());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0],
        "The project could not be saved: its controls could not be loaded when it opened, and saving would "
        "remove them from the server.");
    EXPECT_EQ(messages.explanations()[0], "HTTP status 500");
    EXPECT_TRUE(editor.qv->modified);
    EXPECT_EQ(storedControls(), QStringList({ "Welcome", "Logo", "Clock" }));
}

TEST_F(UnreadProject, AStoredPictureNotReadStaysAsItIsAndTheProjectStillSaves)
{
    storedProject();
    server().setFailure("GetPicture", Failure { .httpStatus = 500 });
    ModalAnswerer messages;
    openAndWait(messages, 1);
    EXPECT_EQ(messages.texts().value(0),
        "The stored picture of \"Logo\" could not be loaded. It stays on the server as it is; choose a "
        "picture in "
        "the control's properties to replace it.");
    EXPECT_EQ(messages.explanations().value(0), "Logo: HTTP status 500");
    ASSERT_TRUE(window->qv->canSave());
    ASSERT_EQ(window->qv->liste.size(), 3);
    ASSERT_TRUE(window->qv->liste[1]->image.isNull());
    server().clearFailures();

    // The user moves the label and saves.
    window->qv->liste[0]->left = 60;
    window->qv->modified = true;
    server().clearRequests();
    DialogDriver prompts(answerYes);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts.shown, QStringList({ "W_Save" }));
    EXPECT_EQ(writes(),
        QStringList(
            { "SetProject", "SetControl", "SetControl", "SetControl", "DeleteAllControl", "SetScreen" }));
    EXPECT_EQ(requestsFor("SetControl")[1].body.value("value").toString(), QString::number(picture));
    EXPECT_EQ(storedControls(), QStringList({ "Welcome", "Logo", "Clock" }));
    EXPECT_TRUE(pictureStored());
}

TEST_F(UnreadProject, AProjectReadWholeOpensSilentlyAndSavesAsBefore)
{
    storedProject();
    // Through the front, unchanged.
    spoilListControl([](const QByteArray& body) { return body; });
    ModalAnswerer messages;
    openAndWait(messages, 0);
    ASSERT_TRUE(window->qv->canSave());
    ASSERT_EQ(window->qv->liste.size(), 3);
    messages.press("Delete");
    edit();
    messages.press({});

    server().clearRequests();
    DialogDriver prompts(answerYes);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts.shown, QStringList({ "W_Save" }));
    // The picture that was read goes up again, as every save sends it; the removed control goes
    // with the sweep.
    EXPECT_EQ(writes(),
        QStringList({ "SetProject", "SetPicture", "SetControl", "DeletePicture", "SetControl",
            "DeleteAllControl", "SetScreen" }));
    EXPECT_EQ(storedControls(), QStringList({ "Logo", "Clock" }));
}

// A "ListControl" that does not answer within the server client's time-out, shortened from its
// 15 seconds for the opening. A group of its own, which waits that long once while the others run.
class UnreadProjectTimeOut : public UnreadProject { };

TEST_F(UnreadProjectTimeOut, AnEditorWhoseListTimedOutSaysSoAndKeepsTheControls)
{
    storedProject();
    server().setFailure("ListControl", Failure { .delayMs = 25000 });
    ModalAnswerer messages;
    {
        const ScopedOverride shortened(RemoteApi::startingTimeoutMs, 1500);
        openAndWait(messages, 1, 20000);
    }
    EXPECT_EQ(messages.texts().value(0), kControlsUnread);
    EXPECT_TRUE(messages.explanations().value(0).contains("timed out", Qt::CaseInsensitive))
        << messages.explanations().value(0).toStdString();
    server().clearFailures();

    window->qv->liste.append(std::make_shared<QVControl>());
    window->qv->modified = true;
    server().clearRequests();
    DialogDriver prompts(answerYes);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(messages.texts().value(1), kNotSaved);
    EXPECT_EQ(writes(), QStringList());
    EXPECT_EQ(storedControls(), QStringList({ "Welcome", "Logo", "Clock" }));
}

// The project's own record unread: a save would write the default name and size over it, so the
// editor says so and saves nothing, even though every control was read.
TEST_F(UnreadProject, AnEditorWithoutItsProjectRecordSavesNothing)
{
    storedProject();
    server().setFailure("GetProject", Failure { .errorNumber = 106 });
    ModalAnswerer messages;
    openAndWait(messages, 1);
    EXPECT_EQ(messages.texts().value(0),
        "This project could not be loaded. You can look at what was read, but this editor will not save it, "
        "so that the server keeps the project as it is. Open the project again later to edit it.");
    EXPECT_EQ(messages.explanations().value(0), "error 106");
    EXPECT_EQ(window->qv->projectUnread, "error 106");
    EXPECT_EQ(window->qv->controlsUnread, "");
    ASSERT_EQ(window->qv->liste.size(), 3);
    EXPECT_FALSE(window->qv->canSave());
    server().clearFailures();

    edit();
    server().clearRequests();
    DialogDriver prompts(answerYes);
    const qsizetype before = messages.texts().size();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(writes(), QStringList());
    EXPECT_EQ(messages.texts().value(before),
        "Your changes to this project were not saved: it could not be loaded when it opened, and saving would "
        "have overwritten what the server keeps of it.");
    EXPECT_EQ(storedControls(), QStringList({ "Welcome", "Logo", "Clock" }));
    Dictionary request { { "id", id } };
    const JSONApi stored = RemoteApi().Call("GetProject", request).answer;
    EXPECT_EQ(stored.ValString("name"), "Lobby");
    EXPECT_EQ(stored.ValInt("width"), 1280);
}
