// Closing an editor: the save prompt, the requests of a save in their order with their members,
// the failures that stop a save and keep the changes (and the picture deletions that stop
// nothing), what the user is told, and a save that loads back the same.

#include "app.h"
#include "editorfixture.h"
#include "modalanswerer.h"
#include "projects.h"
#include "remoteapi.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "w_ide.h"
#include "w_save.h"
#include "windowsystemclose.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using standin::Projects;

namespace {

// Every field that a save stores, as text, to compare a control before and after.
QStringList stored(const QVControl& c)
{
    // The order is fixed, so two lists compare field by field, and flags become "0" or "1". The
    // control's id and its image are not in the list: the tests that care about those check them
    // on their own.
    return { c.name, c.type, c.value, c.prefix, c.sufix, QString::number(c.top), QString::number(c.left),
        QString::number(c.width), QString::number(c.height), c.fontname, QString::number(c.fontsize),
        QString::number(c.fontbold), QString::number(c.fontunderline), QString::number(c.fontitalic),
        QString::number(c.fontalign), c.fontcolor, QString::number(c.datetime_visible), c.datetime_day,
        QString::number(c.datetime_timestart), QString::number(c.datetime_timestop),
        QString::number(c.resize), QString::number(c.autorefresh), QString::number(c.delay), c.param,
        c.username, c.password, QString::number(c.enabled), QString::number(c.visible) };
}

// Each test opens a project, changes it and calls close(), which answers the prompt and leaves the
// requests of that one closing to be read with actions() and requestsFor(). What the server really
// holds is then read back with reload() or pictureStored(), so a test compares both what was sent
// and what came of it.
class SaveTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The stored projects belong to this user, and a new project is sent with this number as
        // its client. The application object is shared by the tests, so TearDown() sets it back to
        // 0.
        App::instance()->UserID = 42;
    }
    void TearDown() override
    {
        App::instance()->UserID = 0;
        EditorFixture::TearDown();
    }

    // A stored project of user 42: a label, a picture-file control with a stored picture, and an
    // attached screen.
    qint64 storedProject()
    {
        auto& store = server().store();
        const qint64 id = Projects::addProject(store, 42, "Lobby", 1280, 720, "&h00203040");
        // Overwritten by each call, so the member names the picture of the project stored last.
        pictureId = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id,
            { { "name", "Welcome" }, { "type", "label" }, { "value", "Hello" }, { "left", 10 }, { "top", 20 },
                { "width", 300 }, { "height", 40 }, { "fontcolor", "&h00ffffff" } });
        // A picture-file control holds no picture itself: its value is the id of the stored
        // picture, written as text.
        Projects::addControl(store, id,
            { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(pictureId) },
                { "left", 400 }, { "top", 20 }, { "width", 120 }, { "height", 90 }, { "resize", true } });
        // The count goes into the key, so a test that stores several projects gets "SCREEN-1",
        // "SCREEN-2" and so on, and no key is used twice.
        Projects::addScreen(store, QStringLiteral("SCREEN-%1").arg(++screenCount), "Hall", id, 1920, 1080);
        return id;
    }

    // Closes the editor, answering the save prompt with Yes (and that name) or No.
    bool close(bool yes, const QString& name = QStringLiteral("Saved name"))
    {
        // Drops the requests made by opening the project or by an earlier closing, so that
        // actions() lists just what this closing sends.
        server().clearRequests();
        // The driver has to exist before Close() is called, because that call does not return
        // until the prompt has been answered. An assertion that fails in here leaves just the
        // handler, not the test.
        DialogDriver driver([&](QDialog* dialog) {
            auto* prompt = qobject_cast<W_Save*>(dialog);
            ASSERT_NE(prompt, nullptr);
            // The prompt has to start with the name now in the editor's name field, including one
            // that was typed and not saved.
            EXPECT_EQ(prompt->tf_name()->text(), window->tf_name()->text());
            prompt->tf_name()->setText(name);
            (yes ? prompt->pb_ok() : prompt->pb_close())->click();
        });
        const bool closed = window->qv->Close();
        // Stays 0 when the editor closed without asking, which is how the tests tell "no prompt"
        // from "answered".
        prompts = int(driver.shown.size());
        return closed;
    }

    // The project as the server now gives it, through a fresh loader.
    std::unique_ptr<QuorvelPaint> reload(qint64 id) { return std::make_unique<QuorvelPaint>(id, false); }

    // Whether the server still holds the stored picture.
    bool pictureStored(qint64 id)
    {
        // Asked through the program's own API and not looked up in the store, so it shows what an
        // editor would get for this id.
        Dictionary request { { "id", QString::number(id) } };
        return RemoteApi().Call("GetPicture", request).answer.Success();
    }

    // The state that the helpers leave for the test: the Logo's stored picture, the number of
    // dialogs the last closing showed, and the number of screens stored so far.
    qint64 pictureId = 0;
    int prompts = 0;
    int screenCount = 0;
};

} // namespace

// An unmodified project closes with no prompt at all, so the Yes offered here is not used. A
// modified one asks once, and No lets it close just as well.
TEST_F(SaveTest, NothingIsSentWithoutChangesOrAfterNo)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    EXPECT_TRUE(close(true));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(actions().isEmpty());

    // Set by hand to bring up the prompt without making a real change.
    qv.modified = true;
    EXPECT_TRUE(close(false));
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(actions().isEmpty());
}

// Whatever the user types into a field of the Window tab or the Inspector marks the project
// modified, a new project's name first: closing then offers to save it.
TEST_F(SaveTest, TypingIntoAnyFieldOffersTheSaveOnClosing)
{
    struct Case {
        const char* name;
        // A pointer to the accessor and not to a field, because each pass opens a new window with
        // fields of its own.
        QLineEdit* (W_IDE::*field)() const;
        bool inspector; // enabled once a control is selected
    };
    const Case cases[] = {
        { "tf_name", &W_IDE::tf_name, false },
        { "tf_left", &W_IDE::tf_left, false },
        { "tf_top", &W_IDE::tf_top, false },
        { "tf_width", &W_IDE::tf_width, false },
        { "tf_height", &W_IDE::tf_height, false },
        { "tf_control_name", &W_IDE::tf_control_name, true },
        { "tf_control_top", &W_IDE::tf_control_top, true },
        { "tf_control_left", &W_IDE::tf_control_left, true },
        { "tf_control_width", &W_IDE::tf_control_width, true },
        { "tf_control_height", &W_IDE::tf_control_height, true },
    };
    for (const Case& c : cases) {
        for (const bool newProject : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (newProject ? " of a new project" : " of a stored project"));
            // Each open() replaces the window and the editor object, so a reference taken here is
            // good for this pass alone.
            Quorvel& qv = open(newProject ? 0 : storedProject());
            if (c.inspector) {
                // A new project has no control to select, so it gets one; the stored project
                // already has its label at index 0.
                if (qv.liste.isEmpty())
                    add("label", 10, 10, 100, 30);
                qv.UpdateListControl();
                // Selects the first control, which enables the Inspector's fields. Without it the
                // check below that the field is enabled would fail.
                qv.Click(qint64(0));
            }
            QLineEdit* field = (window.get()->*c.field)();
            ASSERT_TRUE(field->isEnabled());
            EXPECT_FALSE(qv.modified) << "filling the fields changes nothing";
            // Sent as key presses because QLineEdit reports textEdited() for typing and not for
            // setText(). The "7" is a digit, so it suits the number fields as well as the names.
            QTest::keyClicks(field, QStringLiteral("7"));
            EXPECT_TRUE(qv.modified);
            EXPECT_TRUE(close(false));
            EXPECT_EQ(prompts, 1) << "closing offers to save";
            EXPECT_TRUE(actions().isEmpty()) << "No sends nothing";
        }
    }
}

// A "Yes" saves what the user sees: what was typed into the fields and not yet applied with
// their "Update" buttons is applied as those buttons do, then saved.
TEST_F(SaveTest, WhatWasTypedIsSavedWithoutItsUpdateButton)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    // The control fields show the selected control, so the label has to be selected before
    // anything is typed into them.
    qv.Click(qint64(0));
    const auto type = [](QLineEdit* field, const QString& text) {
        // Selects the old text so that the keys replace it: typing "350" over "300" has to give
        // 350 and not 300350.
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type(window->tf_width(), QStringLiteral("1300"));
    type(window->tf_height(), QStringLiteral("300")); // below the smallest height: raised
    type(window->tf_control_width(), QStringLiteral("350"));
    type(window->tf_control_name(), QStringLiteral("Hello"));
    // Collects the messages shown to the user. An empty list after the closing means that the save
    // met no failure.
    ModalAnswerer messages;
    EXPECT_TRUE(close(true, QStringLiteral("Lobby")));
    EXPECT_TRUE(messages.texts().isEmpty());
    const auto saved = reload(id);
    EXPECT_EQ(saved->width, 1300);
    // The 300 that was typed is not refused but raised, and the raised value is the one that
    // reaches the server.
    EXPECT_EQ(saved->height, Quorvel::kMinimumHeight);
    ASSERT_EQ(saved->liste.size(), 2);
    EXPECT_EQ(saved->liste[0]->width, 350);
    EXPECT_EQ(saved->liste[0]->name, "Hello");
    EXPECT_EQ(saved->liste[1]->width, 120) << "the other control as it was";
}

// Follows one complete save of a stored project: first the order of the requests, then the members
// of each, and last the project as it loads back.
TEST_F(SaveTest, StoredProjectRequestsInOrder)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    ASSERT_EQ(qv.liste.size(), 2);
    // Checked first because the Logo has to have a loaded picture for the save to send it; without
    // one the expected SetPicture would be missing for another reason.
    ASSERT_FALSE(qv.liste[1]->image.isNull());
    ASSERT_EQ(qv.screen.size(), 1);
    // The screen is stored as "SCREEN-1" and named here in lower case, so the lookup has to ignore
    // case. Nothing in this test sets the modified flag, so the removal itself has to mark the
    // project, or no save would be offered.
    qv.DeleteScreen("screen-1");

    ModalAnswerer messages;
    EXPECT_TRUE(close(true, "Renamed"));
    EXPECT_TRUE(messages.texts().isEmpty());
    // The first SetControl is the label's. The next three requests are the Logo's: picture,
    // control, former picture. The sweep of deleted controls comes after the controls and before
    // the screen.
    EXPECT_EQ(actions(),
        QStringList({ "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture",
            "DeleteAllControl", "SetScreen" }));

    const auto project = requestsFor("SetProject")[0];
    EXPECT_EQ(project.body.value("id").toInteger(), id);
    // A stored project is named by its id. The client goes out with a new project instead, which
    // has no id yet.
    EXPECT_FALSE(project.body.contains("client"));
    EXPECT_EQ(project.body.value("name").toString(), "Renamed");
    EXPECT_EQ(project.body.value("backcolor").toString(), "&h00203040");
    for (const char* member : { "id", "top", "left", "width", "height" })
        EXPECT_EQ(project.memberKinds.value(member), "number") << member;

    // The new picture is stored first, the control then points at it, and only then the former
    // picture is deleted (its id as text).
    const QString data = requestsFor("SetPicture")[0].body.value("data").toString();
    EXPECT_TRUE(data.startsWith("ffd8")) << "JPEG as hexadecimal text";
    const auto deleted = requestsFor("DeletePicture")[0];
    EXPECT_EQ(deleted.memberKinds.value("id"), "string");
    EXPECT_EQ(deleted.body.value("id").toString(), QString::number(pictureId));

    const auto controls = requestsFor("SetControl");
    const QStringList members = { "id", "project", "name", "type", "value", "prefix", "sufix", "top", "left",
        "width", "height", "fontname", "fontsize", "fontbold", "fontunderline", "fontitalic", "fontalign",
        "fontcolor", "datetime_visible", "datetime_day", "datetime_timestart", "datetime_timestop", "resize",
        "autorefresh", "delay", "param", "username", "password", "enabled", "visible" };
    for (const auto& request : controls) {
        // The kinds are compared as well as the names, since a number sent as text would still
        // carry the right name. "guid" and "action" are taken out because they are not among the
        // control's own members.
        QStringList sent = request.memberKinds.keys();
        sent.removeAll("guid");
        sent.removeAll("action");
        QStringList expected = members;
        // Both lists are sorted, so the check depends on which members are sent and not on their
        // order.
        expected.sort();
        sent.sort();
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(request.body.value("project").toInteger(), id);
        EXPECT_EQ(request.memberKinds.value("fontbold"), "bool");
        EXPECT_EQ(request.memberKinds.value("delay"), "number");
        EXPECT_EQ(request.memberKinds.value("value"), "string");
    }
    // The controls are sent in the order of the list, so index 1 is the Logo.
    const QString newPicture = controls[1].body.value("value").toString();
    EXPECT_NE(newPicture, QString::number(pictureId));
    // The control in the open editor takes the new id too. With the old one it would point at a
    // picture that this save has just deleted.
    EXPECT_EQ(qv.liste[1]->value, newPicture);
    EXPECT_EQ(requestsFor("DeleteAllControl")[0].body.value("project").toInteger(), id);

    // The detached screen goes out with project 0 and no name.
    const auto screen = requestsFor("SetScreen")[0];
    EXPECT_EQ(screen.body.value("uniquekey").toString(), "SCREEN-1");
    EXPECT_EQ(screen.body.value("project").toInteger(), 0);
    EXPECT_EQ(screen.body.value("name").toString(), "");
    EXPECT_EQ(screen.body.value("update").toInteger(), 1);
    EXPECT_TRUE(qv.modified) << "the save leaves the flag alone";

    const auto loaded = reload(id);
    EXPECT_EQ(loaded->name, "Renamed");
    ASSERT_EQ(loaded->liste.size(), 2);
    EXPECT_EQ(stored(*loaded->liste[0]), stored(*qv.liste[0]));
    EXPECT_EQ(stored(*loaded->liste[1]), stored(*qv.liste[1]));
    ASSERT_TRUE(loaded->liste[1]->image.readHeader()) << "its header, read as a paint reads it";
    // The size is the stored picture's own and not the control's 120 by 90: the save does not
    // scale the picture to its control.
    EXPECT_EQ(loaded->liste[1]->image.size(), QSize(40, 30));
}

// Saves a project that has no id yet, then saves it a second time from the same editor. The first
// save has to adopt the id that the server gives, so that the second one updates the project and
// does not create another.
TEST_F(SaveTest, NewProjectTakesTheIdTheServerGives)
{
    Quorvel& qv = open(0);
    QVControl& label = add("label", 5, 5, 100, 20);
    label.value = "First";
    QVControl& picture = add("picturefile", 50, 50, 40, 30);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    picture.image = image;
    // An empty value means that no picture is stored for this control yet, so the expected
    // requests hold no DeletePicture.
    picture.value = "";
    qv.modified = true;

    ASSERT_TRUE(close(true, "Fresh"));
    EXPECT_EQ(actions(),
        QStringList({ "SetProject", "SetControl", "SetPicture", "SetControl", "DeleteAllControl" }));
    const auto project = requestsFor("SetProject")[0];
    EXPECT_EQ(project.memberKinds.value("client"), "number");
    EXPECT_EQ(project.body.value("client").toInteger(), 42);
    EXPECT_FALSE(project.body.contains("id"));
    // It was 0 when the editor opened. The save has filled it in from the answer to SetProject,
    // and the requests that follow already carry it.
    const qint64 id = qv.id_project;
    ASSERT_GT(id, 0);
    for (const auto& request : requestsFor("SetControl"))
        EXPECT_EQ(request.body.value("project").toInteger(), id);
    EXPECT_EQ(requestsFor("DeleteAllControl")[0].body.value("project").toInteger(), id);
    EXPECT_NE(picture.value, "0");

    const auto loaded = reload(id);
    EXPECT_EQ(loaded->name, "Fresh");
    ASSERT_EQ(loaded->liste.size(), 2);
    EXPECT_EQ(loaded->liste[0]->value, "First");
    EXPECT_FALSE(loaded->liste[1]->image.isNull());

    // An empty name sends no name; saving again updates the same controls.
    ASSERT_TRUE(close(true, ""));
    // The first save left the modified flag set, so this second closing asks again. The empty name
    // is left out of the request, and the server keeps "Fresh".
    EXPECT_FALSE(requestsFor("SetProject")[0].body.contains("name"));
    EXPECT_EQ(requestsFor("SetProject")[0].body.value("id").toInteger(), id);
    // Still two controls: they took their ids in the first save, so the second one stores over
    // them and adds no copies.
    EXPECT_EQ(reload(id)->liste.size(), 2);
    EXPECT_EQ(reload(id)->name, "Fresh");
}

// The sweep goes out even when there is no control to save. A project whose controls were all
// removed in the editor would otherwise keep them on the server.
TEST_F(SaveTest, EmptyProjectSendsTheSweepAlone)
{
    const qint64 id = Projects::addProject(server().store(), 42, "Empty", 800, 600);
    Quorvel& qv = open(id);
    qv.modified = true;
    ASSERT_TRUE(close(true));
    EXPECT_EQ(actions(), QStringList({ "SetProject", "DeleteAllControl" }));
}

// Lets each step of a save fail in turn. The first closing has to stop at that step, tell the user
// and lose nothing; a second closing, with the failure gone, has to complete the save without
// leaving copies or stray pictures.
TEST_F(SaveTest, EveryFailureStopsTheSaveAndKeepsTheWork)
{
    struct Case {
        const char* action;
        standin::Failure failure;
        const char* said; // the message's first line, after "The project could not be saved: "
        const char* told; // part of the explanation: the step that failed
        // The list ends with the request that failed, which shows that nothing was sent after it.
        QStringList sent;
        bool removedPictureGone; // the removed control's picture, before the second try
        // Normally 2: the picture that the Logo pointed at, and the removed control's picture.
        // When just the screen fails, the first try has already deleted the removed control's
        // picture, and 1 is left, the Logo's from that first try.
        int deletesOnRetry;
    };
    // Three ways to fail: an error number in a proper answer, a connection that is dropped, and an
    // HTTP error status. The user's message has to differ for each.
    standin::Failure refused;
    refused.errorNumber = 105;
    standin::Failure dropped;
    dropped.drop = true;
    standin::Failure status;
    status.httpStatus = 500;
    const Case cases[] = {
        { "SetProject", refused, "the server refused the request (error 105).", "Saving the project failed",
            { "SetProject" }, false, 2 },
        { "SetPicture", dropped, "the server could not be reached.", "Storing the picture of \"Logo\" failed",
            { "SetProject", "SetControl", "SetPicture" }, false, 2 },
        { "SetControl", status, "the server answered with an error (HTTP 500).",
            "Saving the control \"Welcome\" failed", { "SetProject", "SetControl" }, false, 2 },
        { "DeleteAllControl", refused, "the server refused the request (error 105).",
            "Removing the deleted controls failed",
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl" },
            false, 2 },
        { "SetScreen", refused, "the server refused the request (error 105).", "Saving the screen \"SCREEN-",
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl",
                "DeletePicture", "SetScreen" },
            true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Each pass stores a project of its own, so the screen's key changes from pass to pass.
        // That is why the SetScreen case expects the explanation to start with "SCREEN-" and gives
        // no number.
        const qint64 id = storedProject();
        Quorvel& qv = open(id);
        // A third control, a picture file, removed in the editor: its picture goes only with a
        // save that succeeds.
        const qint64 removedPicture = Projects::addPicture(server().store(), jpegOf(Qt::green));
        auto removed = std::make_shared<QVControl>();
        removed->type = "picturefile";
        removed->value = QString::number(removedPicture);
        // Appended after Welcome at 0 and Logo at 1, so it is the control that DeleteControl(2)
        // takes out again.
        qv.liste.append(removed);
        qv.DeleteControl(2);
        // Moves the label from 10 to 55, a change that can be looked for on the server after the
        // second try.
        qv.liste[0]->left = 55;

        server().setFailure(c.action, c.failure);
        ModalAnswerer messages;
        EXPECT_FALSE(close(true, "Changed"));
        ASSERT_EQ(messages.texts().size(), 1);
        // The first line holds the reason; the promise that the changes are kept comes further
        // down and is checked apart from it.
        const QStringList lines = messages.texts()[0].split('\n');
        EXPECT_EQ(lines[0], QStringLiteral("The project could not be saved: ") + QString::fromLatin1(c.said));
        EXPECT_TRUE(messages.texts()[0].contains("Your changes are still in the editor."))
            << messages.texts()[0].toStdString();
        EXPECT_TRUE(messages.explanations()[0].startsWith(QString::fromLatin1(c.told)))
            << messages.explanations()[0].toStdString();
        EXPECT_EQ(actions(), c.sent);
        EXPECT_TRUE(qv.modified);

        // What the server held is all there: no control lost, every picture still shown, and the
        // removed control's picture deleted only once the controls were stored.
        server().clearFailures();
        const auto before = reload(id);
        // Two controls in each case, also where the failure came halfway through them: the sweep
        // runs after the controls are stored, so a save that stops earlier removes none.
        EXPECT_EQ(before->liste.size(), 2);
        EXPECT_FALSE(before->liste[1]->image.isNull());
        EXPECT_EQ(pictureStored(removedPicture), !c.removedPictureGone);

        // Closing again saves everything, once.
        EXPECT_TRUE(close(true, "Changed"));
        // The answerer lives through both closings, so a count that is still 1 means that the
        // second one reported nothing.
        EXPECT_TRUE(messages.texts().size() == 1);
        const auto after = reload(id);
        EXPECT_EQ(after->name, "Changed");
        ASSERT_EQ(after->liste.size(), 2);
        EXPECT_EQ(after->liste[0]->left, 55);
        EXPECT_FALSE(after->liste[1]->image.isNull());
        EXPECT_EQ(actions().count("DeletePicture"), c.deletesOnRetry);
        // One request for the label and one for the Logo. The removed control is not sent, though
        // the editor still remembers its picture.
        EXPECT_EQ(actions().count("SetControl"), 2);
        EXPECT_FALSE(pictureStored(removedPicture));
        // Destroys the editor before the next pass stores its project. The reference taken above
        // must not be used after this.
        window.reset();
    }
}

// A picture that cannot be read (bytes that are no picture) in a control that has no stored
// picture stops the save before anything of that control is sent, and the user is told which
// control's picture and why; the editor stays open with its changes. A control whose stored
// picture's file is damaged (as the editor loaded it) is saved without it, the server's picture as
// it is: nothing could send it. The next close, with a picture that reads in the new control,
// saves it.
TEST_F(SaveTest, APictureThatCannotBeReadStopsTheSaveSayingWhichAndWhy)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    QVControl& logo = *qv.liste[1];
    const qint64 stored = logo.value.toLongLong();
    // Begins with the two bytes that open a JPEG file, but no picture follows. The control keeps
    // its value, so it still has a stored picture to fall back on.
    logo.image = Picture::fromFileUnread("\xFF\xD8 a damaged stored file");
    // Built by hand with no value, so unlike the Logo it has no stored picture, and its damaged
    // bytes are all there is to save.
    auto sign = std::make_shared<QVControl>();
    sign->type = "picturefile";
    sign->name = "Sign";
    sign->width = 64;
    sign->height = 48;
    sign->image = Picture::fromFileUnread("these bytes are no picture");
    qv.liste.append(sign);
    qv.modified = true;
    ModalAnswerer messages;
    EXPECT_FALSE(close(true, "Changed"));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0],
        "The project could not be saved: the picture of \"Sign\" could not be read: its file is not a "
        "picture that can be read.\n\nYour changes are still in the editor. Close it again to try once "
        "more, or answer No to close without saving.");
    EXPECT_EQ(messages.explanations()[0],
        "Reading the picture of \"Sign\" failed: its file is not a picture that can be read");
    // The two SetControl requests are the label's and the Logo's. There is no SetPicture, because
    // the Logo's damaged bytes are passed over and the Sign stops the save before its own upload.
    EXPECT_EQ(actions(), (QStringList { "SetProject", "SetControl", "SetControl" }))
        << "nothing of the new control sent";
    EXPECT_TRUE(qv.modified);
    EXPECT_EQ(logo.value, QString::number(stored));
    EXPECT_TRUE(pictureStored(stored)) << "the server's picture stays";
    // An id is given when the server stores a control, so 0 shows that the Sign was not stored.
    EXPECT_EQ(sign->id, 0);

    // Replaces the bytes in the same control, as choosing another file would, and leaves the Logo
    // damaged. The second save must therefore succeed with that one still unreadable.
    sign->image = Picture::fromFileUnread(jpegOf(Qt::blue, 64, 48));
    EXPECT_TRUE(close(true, "Changed"));
    EXPECT_EQ(messages.texts().size(), 1);
    // The one upload is the Sign's. The Logo is saved again without its picture.
    EXPECT_EQ(actions().count("SetPicture"), 1);
    EXPECT_TRUE(pictureStored(stored));
    const auto after = reload(id);
    ASSERT_EQ(after->liste.size(), 3);
    EXPECT_EQ(after->liste[1]->value, QString::number(stored));
    const Picture& chosen = after->liste[2]->image;
    ASSERT_TRUE(chosen.readHeader());
    // The size given to the new picture above, so the third control shows that one and not the
    // Logo's.
    EXPECT_EQ(chosen.size(), QSize(64, 48));
}

// Compares the whole message for five kinds of failure, all met at the first step of the save. The
// message keeps to plain words, and the technical detail goes into the explanation.
TEST_F(SaveTest, FailureMessageSaysWhatFailedInPlainWords)
{
    // A server that answers every request with a page instead of JSON.
    TestHttpServer page;
    page.routes().Post("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html>busy</html>", "text/html");
    });
    page.start();
    // Returns a function and does not set the failure at once: the table is built before any
    // project is opened, and the failure has to wait until one is.
    const auto failAt = [this](standin::Failure failure) {
        return [this, failure] { server().setFailure("SetProject", failure); };
    };
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* said;
        const char* detail; // part of the explanation, after the failed step
    } cases[] = {
        { "nothing listens", [] { unplugServer(); }, "the server could not be reached.",
            "Failed to connect" },
        { "HTTP status", failAt({ 0, 503, false, 0 }), "the server answered with an error (HTTP 503).",
            "HTTP status 503" },
        { "error number", failAt({ 12, 0, false, 0 }), "the server refused the request (error 12).",
            "error 12" },
        { "not JSON", [&page] { qputenv("QUORVEL_SERVER", QByteArray::fromStdString(page.url("/"))); },
            "the server's answer could not be read.", "Invalid JSON answer" },
        // The server was reached: its refusal in words is not taken for a transport failure.
        { "error in words",
            [this] {
                // The error here is a text and not a number, so the message has no number to show,
                // and the text itself appears in the explanation.
                server().registerAction("SetProject", [](const QJsonObject&) {
                    return QJsonObject { { "error", "busy" } };
                });
            },
            "the server refused the request.", "busy" },
    };
    // Read before the loop because a case may point the variable at another server.
    const QByteArray standinUrl = qgetenv("QUORVEL_SERVER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quorvel& qv = open(storedProject());
        qv.modified = true;
        c.arrange();
        ModalAnswerer messages;
        EXPECT_FALSE(close(true));
        qputenv("QUORVEL_SERVER", standinUrl);
        server().clearFailures();
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_EQ(messages.texts()[0],
            QStringLiteral("The project could not be saved: %1\n\n"
                           "Your changes are still in the editor. Close it again to try once more, or "
                           "answer No to close without saving.")
                .arg(QString::fromLatin1(c.said)));
        const QString explanation = messages.explanations()[0];
        // Names the step first and the cause after it, the same step in each case because each one
        // fails at SetProject.
        EXPECT_TRUE(explanation.startsWith("Saving the project failed: ")) << explanation.toStdString();
        EXPECT_TRUE(explanation.contains(QString::fromLatin1(c.detail))) << explanation.toStdString();
        window.reset();
    }
}

// The server reports no error but gives no id. The controls could then be tied to no project, so
// the save has to stop after its first request and count as failed.
TEST_F(SaveTest, NewProjectWithoutAnIdStops)
{
    // Error 0 is the answer's way of reporting success, so what is left to notice is the missing
    // id.
    server().registerAction("SetProject", [](const QJsonObject&) { return QJsonObject { { "error", 0 } }; });
    Quorvel& qv = open(0);
    add("label", 0, 0, 10, 10);
    qv.modified = true;
    ModalAnswerer messages;
    EXPECT_FALSE(close(true));
    EXPECT_EQ(actions(), QStringList({ "SetProject" }));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains("no id"));
    // Still 0, so the project counts as new and a later save would ask for an id again.
    EXPECT_EQ(qv.id_project, 0);
}

// Removing a picture-file control in the editor must not touch the server. Its stored picture goes
// with a save, and stays when the user answers No.
TEST_F(SaveTest, RemovedPictureStaysUnlessSaved)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    qv.Click(qint64(1));
    // With -1 the selected control is removed, here the Logo that the click has just selected. The
    // second half of the test removes it by its index instead.
    qv.DeleteControl(-1);
    EXPECT_TRUE(requestsFor("DeletePicture").isEmpty());
    EXPECT_TRUE(close(false));
    const auto kept = reload(id);
    ASSERT_EQ(kept->liste.size(), 2);
    EXPECT_FALSE(kept->liste[1]->image.isNull()) << "closing without saving keeps the stored picture";

    Quorvel& again = open(id);
    again.DeleteControl(1);
    EXPECT_TRUE(close(true));
    // The picture is deleted after the sweep, when the server no longer holds the control that
    // shows it. Deleted earlier, a save that stopped in between would leave that control without
    // its picture.
    EXPECT_EQ(actions(),
        QStringList({ "SetProject", "SetControl", "DeleteAllControl", "DeletePicture", "SetScreen" }));
    EXPECT_EQ(requestsFor("DeletePicture")[0].body.value("id").toString(), QString::number(pictureId));
    EXPECT_EQ(reload(id)->liste.size(), 1);
}

// A picture that cannot be deleted is clutter on the server and not lost work. The save therefore
// goes on to its last step, closes the editor and shows no message.
TEST_F(SaveTest, FailedPictureDeleteStopsNothing)
{
    const struct {
        const char* name;
        bool removeLogo; // remove the picture-file control in the editor
        bool refuseDeletes; // the server refuses every "DeletePicture"
        QStringList sent;
        int controlsAfter;
    } cases[] = {
        // Another editor of the project removed the stored picture meanwhile: deleting it again
        // fails on every try, and must not keep the save from its screens.
        { "removed control whose picture is already gone", true, false,
            { "SetProject", "SetControl", "DeleteAllControl", "DeletePicture", "SetScreen" }, 1 },
        { "former picture of a stored control refused", false, true,
            { "SetProject", "SetControl", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl",
                "SetScreen" },
            2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = storedProject();
        Quorvel& qv = open(id);
        // Detaches the screen, an edit that is sent after the deletion that fails. It reaches the
        // server only if the save carries on.
        qv.DeleteScreen(QStringLiteral("SCREEN-%1").arg(screenCount));
        qv.modified = true;
        if (c.removeLogo) {
            // Deletes the picture behind the open editor's back, which still holds its id and will
            // try to delete it once more. The request is not counted below, because close() clears
            // the record first.
            Dictionary gone { { "id", QString::number(pictureId) } };
            ASSERT_TRUE(RemoteApi().Call("DeletePicture", gone).answer.Success());
            qv.DeleteControl(1);
        }
        if (c.refuseDeletes)
            server().setFailure("DeletePicture", { 105, 0, false, 0 });

        ModalAnswerer messages;
        EXPECT_TRUE(close(true, "Saved anyway"));
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
        EXPECT_EQ(actions(), c.sent);
        server().clearFailures();
        const auto loaded = reload(id);
        EXPECT_EQ(loaded->name, "Saved anyway");
        EXPECT_EQ(loaded->liste.size(), c.controlsAfter);
        // The last control is the label once the Logo has been removed, and a label has no image.
        // Otherwise it is the Logo, which has to show its newly stored picture.
        EXPECT_EQ(loaded->liste.last()->image.isNull(), c.removeLogo) << "the Logo's new picture is shown";
        const auto screens = requestsFor("SetScreen");
        EXPECT_EQ(screens.size(), 1);
        for (const auto& sent : screens)
            EXPECT_EQ(sent.body.value("project").toInteger(), 0) << "the screen edit reached the server";
        window.reset();
    }
}

// A control's former picture may be deleted only after the server has stored the control with its
// new one. The test refuses that control, then follows both ways on: giving up, and saving again.
TEST_F(SaveTest, FormerPictureStaysUntilItsControlIsStored)
{
    for (const bool retry : { false, true }) {
        SCOPED_TRACE(retry ? "then saved again" : "then closed with No");
        auto& store = server().store();
        const qint64 id = Projects::addProject(store, 42, "Poster", 800, 600);
        const qint64 former = Projects::addPicture(store, jpegOf(Qt::red));
        Projects::addControl(store, id,
            { { "name", "Poster" }, { "type", "picturefile" }, { "value", QString::number(former) },
                { "width", 40 }, { "height", 30 } });
        Quorvel& qv = open(id);
        ASSERT_FALSE(qv.liste[0]->image.isNull());
        qv.modified = true;

        // The picture goes up again, and the control that should point at it is refused.
        server().setFailure("SetControl", { 105, 0, false, 0 });
        ModalAnswerer messages;
        EXPECT_FALSE(close(true));
        EXPECT_EQ(messages.texts().size(), 1);
        // The new picture is uploaded and its control refused, with no DeletePicture after it: the
        // server's copy of the control still points at the former picture.
        EXPECT_EQ(actions(), QStringList({ "SetProject", "SetPicture", "SetControl" }));
        // The refused request is recorded as well, and its value names the picture that was
        // uploaded for nothing.
        const QString uploaded = requestsFor("SetControl")[0].body.value("value").toString();
        EXPECT_NE(uploaded, QString::number(former));
        server().clearFailures();
        EXPECT_TRUE(pictureStored(former)) << "the server's control still shows it";

        if (!retry) {
            // After No the server has to be as it was before, with the former picture still shown
            // at its own size.
            EXPECT_TRUE(close(false));
            const auto loaded = reload(id);
            ASSERT_EQ(loaded->liste.size(), 1);
            EXPECT_EQ(loaded->liste[0]->value, QString::number(former));
            ASSERT_TRUE(loaded->liste[0]->image.readHeader());
            EXPECT_EQ(loaded->liste[0]->image.size(), QSize(40, 30));
        } else {
            // The next save that succeeds leaves no picture behind that nothing shows.
            EXPECT_TRUE(close(true));
            EXPECT_EQ(messages.texts().size(), 1);
            // The retry uploads once more, so three pictures have existed: the former one, the one
            // from the failed try and the one now shown. The two deletions remove the first two.
            EXPECT_EQ(actions(),
                QStringList({ "SetProject", "SetPicture", "SetControl", "DeletePicture", "DeleteAllControl",
                    "DeletePicture" }));
            // Read from the second closing, since close() cleared the requests of the first.
            const QString shown = requestsFor("SetControl")[0].body.value("value").toString();
            EXPECT_FALSE(pictureStored(former));
            EXPECT_FALSE(pictureStored(uploaded.toLongLong()));
            EXPECT_TRUE(pictureStored(shown.toLongLong()));
            const auto loaded = reload(id);
            ASSERT_EQ(loaded->liste.size(), 1);
            EXPECT_EQ(loaded->liste[0]->value, shown);
            EXPECT_FALSE(loaded->liste[0]->image.isNull());
        }
        window.reset();
    }
}

// Gives each field that stored() lists a value of its own, saves, and compares after loading. A
// member that is dropped, swapped or changed on the way shows up as a difference between the two
// lists.
TEST_F(SaveTest, EveryFieldLoadsBackAsSaved)
{
    const qint64 id = Projects::addProject(server().store(), 42, "Fields", 1024, 768);
    ASSERT_NE(Projects::addScreen(server().store(), "SCR-F", "Old name", id, 1280, 800), 0);
    Quorvel& qv = open(id);
    ASSERT_EQ(qv.screen.size(), 1);
    // Changed in the editor's own list, to show that the edited screen is saved along with the
    // controls.
    qv.screen[0]->name = "Renamed screen";
    // The negative left edge has to survive too, since a control may stand partly outside the
    // canvas.
    QVControl& c = add("jsondata", -15, 7, 333, 44);
    // The name and the suffix hold letters outside ASCII, which come back changed if the text is
    // encoded one way and decoded another.
    c.name = "Every field ü";
    c.value = "https://example.test/doc.json";
    c.prefix = "T: ";
    c.sufix = " °C";
    c.fontname = "DejaVu Serif";
    c.fontsize = 27;
    c.fontbold = true;
    c.fontunderline = true;
    c.fontitalic = true;
    c.fontalign = 2;
    c.fontcolor = "&h00ff8800";
    c.datetime_visible = true;
    c.datetime_day = "0111110";
    c.datetime_timestart = 480;
    c.datetime_timestop = 1020;
    c.resize = true;
    c.autorefresh = true;
    c.delay = 15;
    c.param = "main->temp";
    c.username = "reader";
    c.password = "s3cret";
    // Neither a disabled nor an invisible control may be left out of the save.
    c.enabled = false;
    c.visible = false;
    qv.modified = true;
    ASSERT_TRUE(close(true, "Fields"));
    // Taken before the project is opened again: open() destroys the editor that holds this
    // control, and the reference with it.
    const QStringList saved = stored(c);
    const Quorvel& reopened = open(id);
    ASSERT_EQ(reopened.liste.size(), 1);
    EXPECT_EQ(stored(*reopened.liste[0]), saved);
    ASSERT_EQ(reopened.screen.size(), 1);
    EXPECT_EQ(reopened.screen[0]->name, "Renamed screen");
    // The screen is still attached to this project, so saving its new name has not detached it.
    EXPECT_EQ(reopened.screen[0]->project, id);
    EXPECT_EQ(reopened.screen[0]->width, 1280);
}

// The user closes the modified editor by its close box, then closes the save prompt by the window
// manager's (a close box, Alt+F4): the prompt stays, unanswered, the editor stays open with every
// change and nothing is sent; Yes then saves, and the editor closes.
TEST_F(SaveTest, TheWindowSystemsCloseLeavesThePromptOpenAndYesThenSaves)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    qv.liste[0]->name = QStringLiteral("Changed");
    qv.modified = true;
    server().clearRequests();
    bool refused = false, promptStayed = false, editorStayed = false;
    QStringList sentMeanwhile;
    // Runs while the prompt is open, inside the closing of the window below. It notes what it sees
    // in flags, which the test checks after the editor has closed.
    DialogDriver driver([&](QDialog* dialog) {
        auto* prompt = qobject_cast<W_Save*>(dialog);
        ASSERT_NE(prompt, nullptr);
        refused = !closeAsTheWindowSystem(prompt);
        // Lets anything that the refused close may have queued take effect before the prompt is
        // looked at.
        QCoreApplication::processEvents();
        // Being visible is not enough: the prompt also has to be the active modal window, or the
        // user could go on working in the editor behind it.
        promptStayed = prompt->isVisible() && QApplication::activeModalWidget() == prompt;
        editorStayed = window->isVisible() && qv.modified && qv.liste[0]->name == QStringLiteral("Changed");
        // Copied before Yes is clicked, because the save adds its own requests to the same record.
        sentMeanwhile = actions();
        prompt->tf_name()->setText(QStringLiteral("Lobby"));
        prompt->pb_ok()->click();
    });
    ModalAnswerer messages;
    EXPECT_TRUE(closeAsTheWindowSystem(window.get())) << "Yes lets the editor close";
    // One prompt in all: the refused close did not bring up a second one.
    EXPECT_EQ(driver.shown.size(), 1);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(promptStayed);
    EXPECT_TRUE(editorStayed);
    EXPECT_TRUE(sentMeanwhile.isEmpty()) << sentMeanwhile.join(", ").toStdString();
    EXPECT_TRUE(messages.texts().isEmpty());
    // The window is hidden but not destroyed, as the fixture still owns it, so it can be asked
    // here.
    EXPECT_FALSE(window->isVisible());
    const auto saved = reload(id);
    ASSERT_EQ(saved->liste.size(), 2);
    EXPECT_EQ(saved->liste[0]->name, QStringLiteral("Changed"));
}

// The desktop session ends with a modified project open. Without the session manager's leave to
// ask, nothing is asked, saved or dropped; with it, a dialog left open keeps the session, a save
// that fails keeps it too, and Yes saves and lets it end.
TEST_F(SaveTest, TheSessionsEndAsksOnlyWithLeaveAndStaysForAnOpenDialogOrAFailedSave)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    window->show();
    qv.liste[0]->name = QStringLiteral("Changed");
    qv.modified = true;
    server().clearRequests();
    // Answers Yes to save prompts and leaves other dialogs alone, so the plain dialog opened
    // further down stays open as the test needs it.
    DialogDriver driver([](QDialog* dialog) {
        if (auto* prompt = qobject_cast<W_Save*>(dialog))
            prompt->pb_ok()->click();
    });
    ModalAnswerer messages;

    // True lets the session end. Without leave to ask, the window and its changes simply stay as
    // they are.
    EXPECT_TRUE(W_IDE::sessionEnds(false));
    EXPECT_TRUE(driver.shown.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(qv.modified);

    {
        // The inner block destroys this dialog at its end, so that it is no longer in the way of
        // the prompts that follow. Within the block its name hides the fixture's open().
        ModalDialog open(100, 100);
        // Shown with show() and not ShowModal(), which would wait here for the dialog to close.
        open.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &open);
        EXPECT_FALSE(W_IDE::sessionEnds(true));
        EXPECT_TRUE(open.isVisible());
        EXPECT_TRUE(driver.shown.isEmpty());
        EXPECT_TRUE(window->isVisible());
    }

    standin::Failure refused;
    refused.errorNumber = 105;
    server().setFailure("SetProject", refused);
    EXPECT_FALSE(W_IDE::sessionEnds(true));
    // The prompt came up and was answered with Yes, but the save was refused, so the session is
    // held and the window keeps its changes.
    EXPECT_EQ(driver.shown, QStringList { "W_Save" });
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(qv.modified);
    EXPECT_EQ(messages.texts().size(), 1);

    server().clearFailures();
    EXPECT_TRUE(W_IDE::sessionEnds(true));
    // The second prompt: the failed save left the project modified, so the user is asked again.
    EXPECT_EQ(driver.shown.size(), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(reload(id)->liste.value(0)->name, QStringLiteral("Changed"));
}

// The closing goes through the window itself here and not through the editor object, so it checks
// that a failed save keeps the window on the screen.
TEST_F(SaveTest, WindowStaysOpenWhenItsSaveFails)
{
    const qint64 id = storedProject();
    Quorvel& qv = open(id);
    window->show();
    qv.modified = true;
    standin::Failure refused;
    refused.errorNumber = 105;
    server().setFailure("SetProject", refused);
    ModalAnswerer messages;
    bool yes = true;
    // The answer is captured by reference, so changing the variable later changes what the same
    // driver clicks on the second closing.
    DialogDriver driver([&yes](QDialog* dialog) {
        auto* prompt = qobject_cast<W_Save*>(dialog);
        (yes ? prompt->pb_ok() : prompt->pb_close())->click();
    });

    // QWidget's close() returns false when the close event was refused, which is how the failed
    // save shows up here.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(qv.modified);

    // Answering No closes it without sending anything.
    yes = false;
    // Drops the requests of the failed try, so that an empty list below speaks for the second
    // closing alone. The failure itself is still set, but No sends nothing that could meet it.
    server().clearRequests();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(actions().isEmpty());
    // One prompt for each closing: the failed save did not clear the flag that makes the editor
    // ask.
    EXPECT_EQ(driver.shown.size(), 2);
}
