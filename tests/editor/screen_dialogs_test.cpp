// The add-screen, screen-options and background-colour dialogs: their layouts, the screen lookup
// on the stand-in server, the screen's name and size, and the colour picker behind its hook.

#include "colorpicker.h"
#include "dialoginput.h"
#include "editorfixture.h"
#include "marloxlistbox.h"
#include "projects.h"
#include "testhttpserver.h"
#include "w_addscreen.h"
#include "w_more.h"
#include "w_updatescreen.h"
#include "windowsystemclose.h"

#include <QColorDialog>
#include <QFontInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using standin::Failure;
using standin::Projects;

namespace {

// Shows the dialog modally and runs `script` once it shows. True when the dialog closed by
// itself; false when it was still open after the script and had to be closed by the test.
bool runModal(ModalDialog& dialog, const std::function<void()>& script)
{
    // Both timer callbacks capture this local by reference. That holds because they write to it
    // only while the dialog is visible, and ShowModal returns only after it has closed. A timer
    // still pending then finds a hidden dialog, or is dropped along with it.
    bool forced = false;
    // A zero-delay timer cannot fire until an event loop runs, so the script starts inside the
    // loop that ShowModal enters, with the dialog already up. It has to be queued before
    // ShowModal, because that call blocks.
    QTimer::singleShot(0, &dialog, [&] {
        script();
        // A script that pressed an effective OK or Cancel has hidden the dialog by now, so the
        // flag stays false. If the dialog is still visible, it must be closed here or ShowModal
        // would not return.
        if (dialog.isVisible()) {
            forced = true;
            dialog.done(0);
        }
    });
    // This is a backstop for a script that gets stuck in an event loop of its own, which would
    // keep the check above from being reached. Five seconds later it closes the dialog and the run
    // counts as forced. With the dialog as context object, the timer dies with it.
    QTimer::singleShot(5000, &dialog, [&] {
        if (dialog.isVisible()) {
            forced = true;
            dialog.done(0);
        }
    });
    dialog.ShowModal();
    return !forced;
}

// The focus order that Tab follows, starting at `first`, over the widgets that can take it.
QStringList tabChain(QWidget* first, int steps)
{
    QStringList order;
    QWidget* at = first;
    // The focus chain is a ring that also holds the dialog itself, labels and disabled widgets.
    // The inner loop passes over those, so the disabled key field of the options dialog does not
    // appear in the result. It ends at the latest on `first`, provided that widget is enabled and
    // takes Tab.
    for (int step = 0; step < steps; ++step) {
        order << at->objectName();
        do
            at = at->nextInFocusChain();
        while (!((at->focusPolicy() & Qt::TabFocus) && at->isEnabled()));
    }
    // After exactly `steps` moves the walk must be back at its start. This turns the returned list
    // into the complete ring: with a further focusable widget in the dialog, the names could match
    // and this check would still fail.
    EXPECT_EQ(at, first) << "round again";
    return order;
}

// Reads the visible text of the three kinds of control these dialogs use. Another kind yields a
// marker that matches no expected text, so the layout comparison fails instead of passing over it.
QString textOf(QWidget* control)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(control))
        return button->text();
    if (auto* field = qobject_cast<QLineEdit*>(control))
        return field->text();
    return QStringLiteral("<unknown kind>");
}

class ScreenDialogsTest : public EditorFixture {
protected:
    // Stores a project of 1280 x 720 on the server and returns its id, ready to pass to open(). A
    // zero id means that storing failed, and the store's error text goes into the failure message.
    // EXPECT is used since ASSERT cannot return from a function with a result.
    qint64 project(const char* name = "Hall")
    {
        QString error;
        const qint64 id = Projects::addProject(
            server().store(), 3, QString::fromLatin1(name), 1280, 720, QStringLiteral("&h00102030"), &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    }
    // Stores a screen under the given key and returns its id. Its name is fixed to "On server",
    // which differs from the names the tests type, so a check can tell whether a name came from
    // the dialog or from the server.
    qint64 screenOnServer(const char* key, qint64 width, qint64 height)
    {
        QString error;
        const qint64 id = Projects::addScreen(server().store(), QString::fromLatin1(key),
            QStringLiteral("On server"), 0, width, height, &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    }
    // Gives each list row as tag, first cell and second cell joined by bars. A screen with key
    // KEY-7 and name Shop reads "KEY-7|KEY-7|Shop", and one with an empty name ends in a bare bar.
    QStringList screenRows() const
    {
        QStringList all;
        MarloxListBox* list = window->lb_screen();
        for (int i = 0; i < list->RowCount(); ++i)
            all << list->RowTagAt(i) + "|" + list->CellTextAt(i, 0) + "|" + list->CellTextAt(i, 1);
        return all;
    }
};

// ---- Layouts ----

struct Control {
    QWidget* widget;
    const char* name;
    // Position and size relative to the dialog, compared with QWidget::geometry().
    QRect rect;
    const char* text;
    bool enabled;
    bool large; // 14-point text
};

// All that is expected of one dialog. It owns none of the widgets it points to, so the dialogs are
// declared before the table in the test.
struct Layout {
    ModalDialog* dialog;
    const char* title;
    QSize size;
    std::vector<Control> controls; // in creation order
    QPushButton* ok;
    QPushButton* cancel;
    // Must begin with the Cancel button's name, because the walk starts at `cancel`, and must list
    // the full ring, because its length is used as the number of steps.
    QStringList tabOrder;
    // Labels that must break their text over lines. A label left out of here must have wrapping
    // switched off, so an empty list is a check as well.
    std::vector<QLabel*> wrapped;
};

// Runs without the editor fixture, since the layouts depend on neither an open project nor a
// server. One loop applies the same checks to the three dialogs, and only what differs is kept in
// the table.
TEST(ScreenDialogsLayout, TitlesSizesControlsAndKeyboard)
{
    W_AddScreen add;
    W_UpdateScreen options;
    W_More more;
    const Layout layouts[] = {
        { &add, "Screen", { 286, 326 },
            {
                { add.pb_close(), "pb_close", { 20, 286, 246, 22 }, "Cancel", true, false },
                { add.pb_ok(), "pb_ok", { 20, 252, 246, 22 }, "OK", true, false },
                { add.l_uniquekey(), "l_uniquekey", { 20, 20, 220, 20 }, "Enter the unique key :", true,
                    false },
                { add.tf_uniquekey(), "tf_uniquekey", { 20, 52, 246, 24 }, "", true, true },
                { add.l_name2(), "l_name2", { 20, 83, 246, 38 },
                    "You must install new client on device to get unique key", true, false },
                { add.l_message(), "l_message", { 20, 201, 246, 41 }, "", true, false },
                { add.l_name1(), "l_name1", { 20, 133, 220, 20 }, "Name :", true, false },
                { add.tf_name(), "tf_name", { 20, 165, 246, 24 }, "", true, true },
            },
            add.pb_ok(), add.pb_close(), { "pb_close", "pb_ok", "tf_uniquekey", "tf_name" },
            { add.l_name2(), add.l_message() } },
        { &options, "Screen", { 286, 300 },
            {
                { options.pb_close(), "pb_close", { 20, 260, 246, 20 }, "Cancel", true, false },
                { options.pb_ok(), "pb_ok", { 20, 228, 246, 20 }, "OK", true, false },
                { options.l_uniquekey(), "l_uniquekey", { 20, 20, 220, 20 }, "Unique key :", true, false },
                { options.tf_uniquekey(), "tf_uniquekey", { 20, 52, 246, 22 }, "", false, false },
                { options.l_name1(), "l_name1", { 20, 86, 220, 20 }, "Name :", true, false },
                { options.tf_name(), "tf_name", { 20, 118, 246, 22 }, "", true, false },
                { options.l_wih(), "l_wih", { 20, 152, 246, 20 }, "", true, false },
                { options.pb_close1(), "pb_close1", { 20, 184, 246, 20 }, "Set width && height to project",
                    true, false },
            },
            options.pb_ok(), options.pb_close(), { "pb_close", "pb_ok", "tf_name", "pb_close1" }, {} },
        { &more, "Project", { 374, 314 },
            {
                { more.pb_close(), "pb_close", { 20, 274, 334, 22 }, "Cancel", true, false },
                { more.pb_ok(), "pb_ok", { 20, 242, 334, 22 }, "OK", true, false },
                { more.tf_backcolor(), "tf_backcolor", { 41, 52, 139, 24 }, "", true, true },
                { more.pb_color(), "pb_color", { 274, 53, 80, 22 }, "Pick", true, false },
                { more.Label1(), "Label1", { 20, 20, 100, 20 }, "Back color :", true, false },
            },
            more.pb_ok(), more.pb_close(), { "pb_close", "pb_ok", "tf_backcolor", "pb_color" }, {} },
    };
    for (const Layout& layout : layouts) {
        ModalDialog& dialog = *layout.dialog;
        SCOPED_TRACE(dialog.metaObject()->className());
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(layout.title));
        // Equal minimum and maximum sizes are what makes the dialog impossible to resize, so both
        // are compared with the one expected size.
        EXPECT_EQ(dialog.minimumSize(), layout.size);
        EXPECT_EQ(dialog.maximumSize(), layout.size);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog.defaultButton(), layout.ok);
        EXPECT_EQ(dialog.cancelButton(), layout.cancel);

        QStringList created, expected;
        // Qt lists children in the order they were added to the parent. Looking at direct children
        // only keeps out widgets nested inside a control. Since the whole lists are compared
        // below, an extra or missing control fails too, not just a swapped pair.
        for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            created << child->objectName();
        for (const Control& c : layout.controls) {
            SCOPED_TRACE(c.name);
            expected << QString::fromLatin1(c.name);
            EXPECT_EQ(c.widget->objectName(), QString::fromLatin1(c.name));
            EXPECT_EQ(c.widget->geometry(), c.rect);
            EXPECT_EQ(textOf(c.widget), QString::fromUtf8(c.text));
            EXPECT_EQ(c.widget->isEnabled(), c.enabled);
            // QFontInfo reports the font really in use, so the large fields are checked by their
            // resolved pixel height. The other controls only have to match the application's
            // default for their class, which may differ between machines.
            if (c.large)
                EXPECT_EQ(QFontInfo(c.widget->font()).pixelSize(), 14); // layout points: pixels
            else
                EXPECT_EQ(c.widget->font().pointSize(), QApplication::font(c.widget).pointSize());
            if (auto* label = qobject_cast<QLabel*>(c.widget)) {
                EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
                EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
                EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
                // Looked up by pointer, not by name, since the add-screen and options dialogs both
                // have labels called l_uniquekey and l_name1.
                const bool wraps
                    = std::find(layout.wrapped.begin(), layout.wrapped.end(), label) != layout.wrapped.end();
                EXPECT_EQ(label->wordWrap(), wraps);
            }
            if (auto* field = qobject_cast<QLineEdit*>(c.widget)) {
                // 32767 is the default limit of QLineEdit, so this value shows that the dialog
                // sets none.
                EXPECT_EQ(field->maxLength(), 32767) << "no length limit of its own";
                EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
                EXPECT_TRUE(field->placeholderText().isEmpty());
                EXPECT_TRUE(field->inputMask().isEmpty());
                EXPECT_FALSE(field->isReadOnly());
            }
        }
        EXPECT_EQ(created, expected) << "creation order";

        dialog.show();
        // A fatal check, so a window that does not appear ends the test here and the keyboard walk
        // is not tried on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        // Starts at Cancel, the first control created in each of these dialogs, and takes as many
        // steps as there are names. For the options dialog that is four steps, which bring the
        // walk from pb_close through pb_close1 back to pb_close.
        EXPECT_EQ(tabChain(layout.cancel, int(layout.tabOrder.size())), layout.tabOrder);
        dialog.hide();
    }

    // Only the message label paints its own background.
    EXPECT_TRUE(add.l_message()->autoFillBackground());
    for (QLabel* label : { add.l_uniquekey(), add.l_name2(), add.l_name1() })
        EXPECT_FALSE(label->autoFillBackground()) << label->objectName().toStdString();
    // The doubled ampersand is a literal one, not an access key.
    EXPECT_TRUE(QKeySequence::mnemonic(options.pb_close1()->text()).isEmpty());
}

// ---- Add-screen dialog ----

TEST_F(ScreenDialogsTest, AddScreenOkAsksTheServerAndAddsWhatItFinds)
{
    const qint64 saved = project();
    const qint64 known = screenOnServer("KEY-42", 1920, 1080);

    struct Case {
        const char* name;
        qint64 projectId; // of the open project
        QString key;
        QString screenName;
        Failure failure;
        const char* message; // nullptr: the screen is added and the dialog closes
        // False only for the empty key, which is refused before the server is asked. A key of
        // three blanks counts as a key: it is sent unchanged and comes back as not found.
        bool requestSent;
    };
    // Three ways for the lookup to go wrong: an error number in the answer, an HTTP error status
    // and a connection cut off. They are used with a key that does exist, so "Screen not found"
    // can come only from the failure.
    Failure errorNumber;
    errorNumber.errorNumber = 9;
    Failure httpStatus;
    httpStatus.httpStatus = 503;
    Failure dropped;
    dropped.drop = true;
    const Case cases[] = {
        { "empty key", saved, "", "Lobby", {}, "Please set unique key", false },
        { "blanks only", saved, "   ", "Lobby", {}, "Screen not found", true },
        { "unknown key", saved, "KEY-99", "Lobby", {}, "Screen not found", true },
        { "error number", saved, "KEY-42", "Lobby", errorNumber, "Screen not found", true },
        { "HTTP status", saved, "KEY-42", "Lobby", httpStatus, "Screen not found", true },
        { "dropped connection", saved, "KEY-42", "Lobby", dropped, "Screen not found", true },
        { "found", saved, "KEY-42", "Lobby", {}, nullptr, true },
        { "found in another letter case, name empty", saved, "key-42", "", {}, nullptr, true },
        { "found for a project never saved", 0, "KEY-42", "Lobby", {}, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the project afresh for each case. Id 0 stands for a project that was never saved,
        // which changes what the added record must hold.
        Quorvel& qv = open(c.projectId);
        // A screen already in the list. It shows that a successful add appends behind the existing
        // entries, and that a refused one leaves the count at one.
        auto before = std::make_shared<QVScreen>();
        before->uniquekey = QStringLiteral("OLD");
        qv.screen = { before };
        // Cases with an empty Failure pass a default one, so this line can run for every case. It
        // names GetScreen, the only action whose request the case examines.
        server().setFailure(QStringLiteral("GetScreen"), c.failure);
        // Clears the log after the project is open, so that the count below covers the dialog's
        // own requests and nothing from opening.
        server().clearRequests();

        W_AddScreen dialog;
        dialog.source = &qv;
        QString message;
        const bool closed = runModal(dialog, [&] {
            dialog.tf_uniquekey()->setText(c.key);
            dialog.tf_name()->setText(c.screenName);
            QTest::mouseClick(dialog.pb_ok(), Qt::LeftButton);
            // Read inside the script, right after the press, while a dialog with a message is
            // still open. That catches the text before runModal forces the dialog shut.
            message = dialog.l_message()->text();
        });
        server().clearFailures();

        const auto sent = requestsFor(QStringLiteral("GetScreen"));
        // Fatal, because the checks below read sent[0] and would index an empty list if no request
        // had been logged.
        ASSERT_EQ(sent.size(), c.requestSent ? 1 : 0);
        if (c.requestSent) {
            // Compares the full set of members with their JSON types. The project goes out as the
            // text "0" and not as a number, and an additional member would fail the comparison.
            EXPECT_EQ(sent[0].memberKinds,
                (QMap<QString, QString> { { "action", "string" }, { "guid", "string" },
                    { "project", "string" }, { "uniquekey", "string" } }));
            EXPECT_EQ(sent[0].body.value("project").toString(), "0") << "never the open project's id";
            EXPECT_EQ(sent[0].body.value("uniquekey").toString(), c.key) << "as typed, not trimmed";
        }
        if (c.message) {
            EXPECT_FALSE(closed) << "stays open after a message";
            EXPECT_EQ(message, QString::fromLatin1(c.message));
            EXPECT_EQ(dialog.tf_uniquekey()->text(), c.key);
            EXPECT_EQ(dialog.tf_name()->text(), c.screenName);
            // Still the one earlier screen: a refused or failed lookup adds nothing, not even a
            // partly filled record. The `continue` then skips the checks that apply to an added
            // screen.
            ASSERT_EQ(qv.screen.size(), 1);
            continue;
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(message, "");
        ASSERT_EQ(qv.screen.size(), 2);
        // Compares shared pointers, so the earlier entry must be the very same object and not
        // merely an equal copy.
        EXPECT_EQ(qv.screen[0], before);
        const QVScreen& added = *qv.screen[1];
        // The id comes from the server while the key stays as typed. For "key-42" the lookup finds
        // KEY-42 and takes its id, yet the new record keeps the lower-case spelling.
        EXPECT_EQ(added.id, known);
        EXPECT_EQ(added.uniquekey, c.key) << "the typed key, not the server's";
        EXPECT_EQ(added.name, c.screenName) << "the typed name, not the server's";
        EXPECT_EQ(added.project, c.projectId);
        EXPECT_EQ(added.attachOnSave, c.projectId == 0) << "attached by the project's first save";
        EXPECT_EQ(added.width, 1920);
        EXPECT_EQ(added.height, 1080);
    }
}

// Replaces the server's lookup with prepared answers to pin down how an answer is read. A missing
// member counts as 0, digits sent as text are converted ("800" becomes 800), and a key, name or
// project in the answer is ignored in favour of the typed values and the open project.
TEST_F(ScreenDialogsTest, AddScreenTakesOnlyIdWidthAndHeightFromTheAnswer)
{
    Quorvel& qv = open(project());
    struct Case {
        const char* name;
        QJsonObject answer;
        qint64 id, width, height;
    };
    const Case cases[] = {
        { "nothing but error 0", { { "error", 0 } }, 0, 0, 0 },
        { "no height", { { "error", 0 }, { "id", 5 }, { "width", 640 } }, 5, 640, 0 },
        { "numbers as text", { { "error", "0" }, { "id", "12" }, { "width", "800" }, { "height", "600" } },
            12, 800, 600 },
        { "other members ignored",
            { { "error", 0 }, { "id", 77 }, { "width", 1280 }, { "height", 720 }, { "uniquekey", "OTHER" },
                { "name", "Server name" }, { "project", 99 } },
            77, 1280, 720 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registers a new handler in each round, before the request is sent. The captured
        // reference points into `cases`, which lives until the test ends.
        server().registerAction(QStringLiteral("GetScreen"), [&c](const QJsonObject&) { return c.answer; });
        // The editor object is shared by all cases, so the screen added in the round before has to
        // go, or the size check below would count it.
        qv.screen.clear();
        W_AddScreen dialog;
        dialog.source = &qv;
        EXPECT_TRUE(runModal(dialog, [&] {
            dialog.tf_uniquekey()->setText(QStringLiteral("Typed-Key"));
            dialog.tf_name()->setText(QStringLiteral("Typed name"));
            // Return in the name field stands in for a press on OK, its default button.
            QTest::keyClick(dialog.tf_name(), Qt::Key_Return);
        }));
        ASSERT_EQ(qv.screen.size(), 1);
        const QVScreen& s = *qv.screen[0];
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.uniquekey, "Typed-Key");
        EXPECT_EQ(s.name, "Typed name");
        EXPECT_EQ(s.project, qv.id_project);
    }
}

// Uses a bare HTTP server that answers every POST with a chosen body, since the replies needed
// here are not JSON objects and so cannot be given as a QJsonObject to registerAction.
TEST_F(ScreenDialogsTest, AddScreenTreatsAnAnswerThatIsNoJsonObjectAsNotFound)
{
    Quorvel& qv = open(project());
    TestHttpServer http;
    std::string body;
    // The handler reads `body` when a request arrives, so changing the string between rounds
    // changes the next answer without a new route.
    http.routes().Post("/", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    http.start();
    const QByteArray standin = qgetenv("QUORVEL_SERVER");
    qputenv("QUORVEL_SERVER", QByteArray::fromStdString(http.url("/")));
    // An empty body, plain text, valid JSON that is an array, and an object cut off in the middle.
    // All four must end in the same message as an unknown key, with the dialog still open.
    for (const char* text : { "", "not json", "[1,2]", R"({"error":0,"id":)" }) {
        SCOPED_TRACE(text);
        body = text;
        W_AddScreen dialog;
        dialog.source = &qv;
        QString message;
        EXPECT_FALSE(runModal(dialog, [&] {
            dialog.tf_uniquekey()->setText(QStringLiteral("KEY-1"));
            dialog.pb_ok()->click();
            message = dialog.l_message()->text();
        }));
        EXPECT_EQ(message, "Screen not found");
        EXPECT_TRUE(qv.screen.isEmpty());
    }
    qputenv("QUORVEL_SERVER", standin);
}

// Checks that an old message is gone before the next request leaves, not merely replaced once the
// answer is in. The label therefore has to be read while the request is under way, which the
// server's observer makes possible.
TEST_F(ScreenDialogsTest, AddScreenEmptiesTheMessageBeforeTryingACorrectedKey)
{
    Quorvel& qv = open(project());
    screenOnServer("GOOD", 1024, 768);

    // What the message label reads while each request is on its way.
    QMutex mutex;
    // Filled from the observer and read by the test, hence the mutex around each access.
    QStringList messagesDuringRequests;
    W_AddScreen dialog;
    dialog.source = &qv;
    const QLabel* label = dialog.l_message();
    // Called by the server for each request it receives. Requests other than GetScreen are passed
    // over, so they cannot add entries to the list.
    server().setRequestObserver([&](const standin::LoggedRequest& request) {
        if (request.action != QLatin1String("GetScreen"))
            return;
        // The user-interface thread is waiting for this very answer and changes nothing meanwhile.
        const QMutexLocker lock(&mutex);
        messagesDuringRequests << label->text();
    });

    QStringList messages;
    const bool closed = runModal(dialog, [&] {
        // Four presses in one dialog: a wrong key, an empty key, the wrong key again and a good
        // one. The second wrong key comes directly after the other message, so both texts are
        // followed by a press that sends a request.
        dialog.tf_uniquekey()->setText(QStringLiteral("GOD"));
        dialog.pb_ok()->click();
        messages << dialog.l_message()->text();
        dialog.tf_uniquekey()->setText(QString());
        dialog.pb_ok()->click();
        messages << dialog.l_message()->text();
        dialog.tf_uniquekey()->setText(QStringLiteral("GOD"));
        dialog.pb_ok()->click();
        messages << dialog.l_message()->text();
        dialog.tf_uniquekey()->setText(QStringLiteral("GOOD"));
        dialog.pb_ok()->click();
        messages << dialog.l_message()->text();
    });
    // Takes the observer away before the locals it refers to go out of scope.
    server().setRequestObserver({});
    EXPECT_TRUE(closed);
    EXPECT_EQ(messages, QStringList({ "Screen not found", "Please set unique key", "Screen not found", "" }));
    const QMutexLocker lock(&mutex);
    // Three entries for four presses, because the press with the empty key sends no request.
    EXPECT_EQ(messagesDuringRequests, QStringList({ "", "", "" })) << "each press starts with an empty label";
    ASSERT_EQ(qv.screen.size(), 1);
    EXPECT_EQ(qv.screen[0]->uniquekey, "GOOD");
}

// Goes through the editor's own AddScreen instead of building the dialog by hand. This covers what
// the opener does: it sets the source, shows a dialog with empty fields and marks the project as
// modified.
TEST_F(ScreenDialogsTest, AddScreenThroughTheEditorTwiceWithOneKeyThenCancelAfterAFailure)
{
    Quorvel& qv = open(project());
    screenOnServer("LOBBY-1", 1280, 800);

    // Two adds of one key with an empty name, then an unknown key and Cancel.
    int round = 0;
    QStringList messages;
    // The driver runs this callback for each dialog that appears while it exists, so it must be
    // created before AddScreen, which does not return until the dialog has closed.
    DialogDriver driver([&](QDialog* shown) {
        auto* dialog = qobject_cast<W_AddScreen*>(shown);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->source, &qv);
        EXPECT_TRUE(dialog->tf_uniquekey()->text().isEmpty());
        EXPECT_TRUE(dialog->l_message()->text().isEmpty());
        ++round;
        // The first two rounds add the same screen and close with Return. The third falls through
        // to the failing key and Escape.
        if (round <= 2) {
            typeInto(dialog->tf_uniquekey(), QStringLiteral("LOBBY-1"));
            QTest::keyClick(dialog->tf_uniquekey(), Qt::Key_Return);
            return;
        }
        typeInto(dialog->tf_uniquekey(), QStringLiteral("NOPE"));
        QTest::keyClick(dialog->tf_name(), Qt::Key_Return);
        messages << dialog->l_message()->text();
        QTest::keyClick(dialog->tf_name(), Qt::Key_Escape);
    });
    for (int i = 0; i < 3; ++i) {
        // Reset in each round, so the check after AddScreen proves that this very call set the
        // flag.
        qv.modified = false;
        qv.AddScreen();
        EXPECT_TRUE(qv.modified) << "marked before the dialog shows, also when it is cancelled";
        qv.UpdateListScreen();
    }
    EXPECT_EQ(driver.shown, QStringList({ "W_AddScreen", "W_AddScreen", "W_AddScreen" }));
    EXPECT_EQ(messages, QStringList({ "Screen not found" }));
    ASSERT_EQ(qv.screen.size(), 2);
    // One key may be added twice: the list shows two equal rows, as duplicates are neither refused
    // nor merged. The cancelled third round leaves no row.
    EXPECT_EQ(screenRows(), QStringList({ "LOBBY-1|LOBBY-1|", "LOBBY-1|LOBBY-1|" }));
    // One request for each press of OK, including the one that found nothing. Escape adds none.
    EXPECT_EQ(requestsFor(QStringLiteral("GetScreen")).size(), 3);
}

// Sends each key to a particular control to show that the result does not depend on where the
// focus is, apart from what the key itself means.
TEST_F(ScreenDialogsTest, AddScreenKeyboardReturnPressesOkOnlyAndEscapeCancels)
{
    Quorvel& qv = open(project());
    screenOnServer("K-1", 800, 600);
    struct Case {
        const char* name;
        QString key;
        std::function<void(W_AddScreen&)> press;
        bool closes;
        const char* message;
        // Expected number of added screens and, in these cases, also the number of requests: the
        // key is either known and looked up once, or nothing is sent at all.
        int added;
    };
    const Case cases[] = {
        { "Return in the key field, empty key", "",
            [](W_AddScreen& d) { QTest::keyClick(d.tf_uniquekey(), Qt::Key_Return); }, false,
            "Please set unique key", 0 },
        { "Return in the name field", "K-1",
            [](W_AddScreen& d) { QTest::keyClick(d.tf_name(), Qt::Key_Return); }, true, "", 1 },
        { "Return while Cancel has the focus", "K-1",
            [](W_AddScreen& d) {
                // In a plain QDialog a focused push button can take Return for itself. Here Return
                // must still press OK, so the screen is added although Cancel has the focus.
                d.pb_close()->setFocus();
                QTest::keyClick(d.pb_close(), Qt::Key_Return);
            },
            true, "", 1 },
        { "Escape in the key field", "K-1",
            [](W_AddScreen& d) { QTest::keyClick(d.tf_uniquekey(), Qt::Key_Escape); }, true, "", 0 },
        // Left open: only its buttons close it.
        { "the window system's close", "K-1", [](W_AddScreen& d) { closeAsTheWindowSystem(&d); }, false, "",
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty list, so the final size is exactly what this case added.
        qv.screen.clear();
        server().clearRequests();
        W_AddScreen dialog;
        dialog.source = &qv;
        QString message;
        const bool closed = runModal(dialog, [&] {
            dialog.tf_uniquekey()->setText(c.key);
            c.press(dialog);
            message = dialog.l_message()->text();
        });
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_EQ(qv.screen.size(), c.added);
        EXPECT_EQ(requestsFor(QStringLiteral("GetScreen")).size(), c.added) << "Cancel sends nothing";
    }
}

// ---- Screen-options dialog ----

TEST_F(ScreenDialogsTest, SetSizeGivesTheProjectTheScreensSizeRaisedToTheMinimum)
{
    Quorvel& qv = open(project());
    struct Case {
        // The size of the screen as stored in its record, including 0 x 0 for a size that is not
        // known.
        qint64 width, height;
        const char* fieldWidth;
        const char* fieldHeight;
    };
    const Case cases[] = {
        { 0, 0, "752", "422" },
        { 700, 1080, "752", "1080" },
        { 1920, 300, "1920", "422" },
        { 752, 422, "752", "422" },
        { 1920, 1080, "1920", "1080" },
        { 3840, 2160, "3840", "2160" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.width).arg(c.height).toStdString());
        auto s = std::make_shared<QVScreen>();
        s->uniquekey = QStringLiteral("S-1");
        s->name = QStringLiteral("Entrance");
        s->project = qv.id_project;
        s->width = c.width;
        s->height = c.height;
        qv.screen = { s };
        // A starting size that matches none of the expected widths or heights, so a button that
        // did nothing cannot pass. The editor's two fields are set along with the numbers, as both
        // have to change.
        qv.width = 1024;
        qv.height = 768;
        window->tf_width()->setText(QStringLiteral("1024"));
        window->tf_height()->setText(QStringLiteral("768"));

        bool openAfterPress = false;
        QStringList fields;
        DialogDriver driver([&](QDialog* shown) {
            auto* dialog = qobject_cast<W_UpdateScreen*>(shown);
            ASSERT_NE(dialog, nullptr);
            // A renamed screen, the size copied twice, then Cancel.
            typeInto(dialog->tf_name(), QStringLiteral("Renamed"));
            // Opening the dialog has already marked the project as modified. Clearing the flag
            // here makes the check that follows speak for the size button alone.
            qv.modified = false;
            QTest::mouseClick(dialog->pb_close1(), Qt::LeftButton);
            // Read while the dialog is still open: the button acts on the project at once and does
            // not wait for OK.
            fields << window->tf_width()->text() + " " + window->tf_height()->text();
            EXPECT_TRUE(qv.modified);
            QTest::mouseClick(dialog->pb_close1(), Qt::LeftButton);
            fields << window->tf_width()->text() + " " + window->tf_height()->text();
            openAfterPress = dialog->isVisible();
            QTest::mouseClick(dialog->pb_close(), Qt::LeftButton);
        });
        // Asks for "s-1" although the record holds "S-1", so the opener has to find the screen
        // without regard to letter case.
        qv.ScreenMore(QStringLiteral("s-1"));
        EXPECT_EQ(driver.shown.size(), 1);
        EXPECT_TRUE(openAfterPress) << "the dialog stays open after the size button";
        const QString expectedFields
            = QString::fromLatin1(c.fieldWidth) + " " + QString::fromLatin1(c.fieldHeight);
        EXPECT_EQ(fields, QStringList({ expectedFields, expectedFields })) << "the same effect each time";
        EXPECT_EQ(qv.width, QString::fromLatin1(c.fieldWidth).toLongLong());
        EXPECT_EQ(qv.height, QString::fromLatin1(c.fieldHeight).toLongLong());
        // Cancel does not undo the size. The project keeps its new numbers and its modified mark,
        // and only the typed name is dropped.
        EXPECT_TRUE(qv.modified);
        EXPECT_EQ(s->name, "Entrance") << "Cancel keeps the name";
        EXPECT_EQ(s->width, c.width) << "the screen's own size stays";
        EXPECT_EQ(s->height, c.height);
    }
}

// Covers the ways of leaving the options dialog. OK, or Return from either control tried, stores
// the name exactly as typed, blanks and empty text included. Cancel and Escape leave it as it was.
TEST_F(ScreenDialogsTest, ScreenOptionsOkStoresTheNameAndNothingElse)
{
    Quorvel& qv = open(project());
    struct Case {
        const char* name;
        std::optional<QString> typed; // none: the name field is left alone
        std::function<void(W_UpdateScreen&)> press;
        QString expectedName;
    };
    // Shared by the cases that press OK and differ only in the typed text.
    const auto ok = [](W_UpdateScreen& d) { QTest::mouseClick(d.pb_ok(), Qt::LeftButton); };
    const Case cases[] = {
        { "OK with a new name", QStringLiteral("Shop"), ok, "Shop" },
        { "OK with the name emptied", QString(), ok, "" },
        { "OK with the name unchanged", std::nullopt, ok, "Entrance" },
        { "OK keeps blanks", QStringLiteral("  Hall  "), ok, "  Hall  " },
        { "Return in the name field", QStringLiteral("Bar"),
            [](W_UpdateScreen& d) { QTest::keyClick(d.tf_name(), Qt::Key_Return); }, "Bar" },
        { "Return while the size button has the focus", QStringLiteral("Bar"),
            [](W_UpdateScreen& d) {
                // Return must reach OK and not the focused size button. Were the size button
                // pressed, the project would turn from 1024 x 768 into 752 x 480, which the width
                // and height checks below would notice.
                d.pb_close1()->setFocus();
                QTest::keyClick(d.pb_close1(), Qt::Key_Return);
            },
            "Bar" },
        { "Cancel", QStringLiteral("Shop"),
            [](W_UpdateScreen& d) { QTest::mouseClick(d.pb_close(), Qt::LeftButton); }, "Entrance" },
        { "Escape in the name field", QStringLiteral("Shop"),
            [](W_UpdateScreen& d) { QTest::keyClick(d.tf_name(), Qt::Key_Escape); }, "Entrance" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, since an accepted name would otherwise carry over into the
        // next one.
        auto s = std::make_shared<QVScreen>();
        s->uniquekey = QStringLiteral("KEY-7");
        s->name = QStringLiteral("Entrance");
        s->project = qv.id_project;
        s->width = 640;
        s->height = 480;
        qv.screen = { s };
        qv.width = 1024;
        qv.height = 768;
        window->tf_width()->setText(QStringLiteral("1024"));
        window->tf_height()->setText(QStringLiteral("768"));
        // Empties the log just before the dialog opens, so the check at the end covers everything
        // sent from here on, whatever the action.
        server().clearRequests();

        DialogDriver driver([&](QDialog* shown) {
            auto* dialog = qobject_cast<W_UpdateScreen*>(shown);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->element, s);
            EXPECT_EQ(dialog->source, &qv);
            // The key can neither be typed into nor read back.
            QTest::keyClicks(dialog->tf_uniquekey(), "XYZ");
            EXPECT_EQ(dialog->tf_uniquekey()->text(), "KEY-7");
            // Setting the text from code gets round the disabled state of the field. The record
            // must still hold KEY-7 after OK, which shows that the field is for display.
            dialog->tf_uniquekey()->setText(QStringLiteral("CHANGED"));
            if (c.typed)
                typeInto(dialog->tf_name(), *c.typed);
            c.press(*dialog);
        });
        qv.ScreenMore(QStringLiteral("KEY-7"));
        // Refreshes the editor's list, so that the row compared below shows the name now held in
        // the record.
        qv.UpdateListScreen();
        EXPECT_EQ(driver.shown.size(), 1);
        EXPECT_EQ(s->name, c.expectedName);
        EXPECT_EQ(s->uniquekey, "KEY-7");
        EXPECT_EQ(s->width, 640);
        EXPECT_EQ(qv.width, 1024) << "only the size button changes the project";
        EXPECT_EQ(qv.height, 768);
        EXPECT_TRUE(qv.modified) << "marked when the dialog opened";
        EXPECT_EQ(screenRows(), QStringList({ "KEY-7|KEY-7|" + c.expectedName }));
        EXPECT_TRUE(server().requests().isEmpty()) << "the dialog talks to no server";
    }
}

TEST(ScreenDialogsUnset, ButtonsWithoutTheirRecordsChangeNothing)
{
    // The opener sets the records before showing; buttons pressed without them must not crash.
    W_UpdateScreen options;
    options.tf_name()->setText(QStringLiteral("Name"));
    // With no screen and no project set, the size button has nothing to copy from or to, and OK
    // has no record to write the name into.
    options.pb_close1_Action();
    options.pb_ok_Action();
    W_More more;
    more.tf_backcolor()->setText(QStringLiteral("&h00ffffff"));
    bool asked = false;
    // The assignment is also the result: the hook would note that it was called and report a
    // confirmed pick.
    more.pickColour = ColorPicker([&](QColor&, const QString&) { return asked = true; });
    more.pb_color_Action();
    more.pb_ok_Action();
    // Without a project to take a starting colour from, Pick must return before it reaches the
    // hook.
    EXPECT_FALSE(asked);
    W_AddScreen add;
    add.tf_uniquekey()->setText(QStringLiteral("K"));
    add.pb_ok_Action();
    // The label stays empty even though a key was entered, so OK stops before any lookup and does
    // not report the missing record as a screen that was not found.
    EXPECT_EQ(add.l_message()->text(), "");
}

// ---- Background-colour dialog ----

TEST(ScreenDialogsPicker, TheDialogIsTitledByThePromptStartsAtTheColourAndReportsTheAnswer)
{
    for (bool confirm : { true, false }) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        QString title;
        QColor preset;
        DialogDriver driver([&](QDialog* shown) {
            auto* picker = qobject_cast<QColorDialog*>(shown);
            ASSERT_NE(picker, nullptr);
            title = picker->windowTitle();
            preset = picker->currentColor();
            // Changes the colour before both accept and reject. The cancelled run thus proves that
            // a colour tried out in the dialog does not reach the caller.
            picker->setCurrentColor(QColor(0x12, 0x34, 0x56));
            if (confirm)
                picker->accept();
            else
                picker->reject();
        });
        // Passed in as the starting colour and overwritten with the choice when Select returns
        // true.
        QColor color(0xab, 0xcd, 0xef);
        EXPECT_EQ(ColorPicker().Select(color, QStringLiteral("Select a Color")), confirm);
        EXPECT_EQ(driver.shown, QStringList({ "QColorDialog" }));
        EXPECT_EQ(title, "Select a Color");
        // rgb() leaves transparency out of the comparison, so only red, green and blue have to
        // match.
        EXPECT_EQ(preset.rgb(), QColor(0xab, 0xcd, 0xef).rgb());
        EXPECT_EQ(color.rgb(), confirm ? QColor(0x12, 0x34, 0x56).rgb() : QColor(0xab, 0xcd, 0xef).rgb())
            << "unchanged when cancelled";
    }
}

// Pick takes its start from the project's stored colour and writes back at once, without waiting
// for OK. A cancelled pick leaves the field alone.
TEST_F(ScreenDialogsTest, PickStartsAtTheProjectsColourAndStoresAConfirmedOneAtOnce)
{
    Quorvel& qv = open(project());
    struct Case {
        const char* name;
        QString backcolor; // the project's colour when the dialog opens
        QString fieldText; // typed before Pick; empty: left as the editor filled it
        bool confirm;
        QColor chosen;
        // The first byte of the colour text is transparency, the reverse of Qt's alpha.
        // "&h80ff0000" has 128 there, so the alpha is 255 - 128 = 127, while "&h00" at the front
        // means opaque. Text that cannot be read starts the picker at black.
        QColor start; // where the picker starts
        QString after; // the project's colour after Pick
        QString field; // the field after Pick
    };
    // The start for an empty colour, for text without its prefix and for bad digits.
    const QColor black(0, 0, 0);
    const Case cases[] = {
        { "no colour, cancelled", "", "", false, {}, black, "&h00000000", "" },
        { "no colour, confirmed", "", "", true, QColor(255, 0, 0), black, "&h00ff0000", "&h00ff0000" },
        { "a colour, confirmed", "&h00102030", "", true, QColor(1, 2, 3), QColor(0x10, 0x20, 0x30),
            "&h00010203", "&h00010203" },
        { "a colour, cancelled", "&h00102030", "", false, {}, QColor(0x10, 0x20, 0x30), "&h00102030",
            "&h00102030" },
        { "starts from the project, not the typed text", "&h00102030", "&h00ffffff", false, {},
            QColor(0x10, 0x20, 0x30), "&h00102030", "&h00ffffff" },
        { "a half-transparent colour starts as it is and is picked opaque", "&h80ff0000", "", true,
            QColor(0, 255, 0, 127), QColor(255, 0, 0, 127), "&h0000ff00", "&h0000ff00" },
        { "colour text without its prefix starts at black", "ff0000", "", false, {}, black, "ff0000",
            "ff0000" },
        { "colour text with bad digits starts at black", "&hzz", "", true, QColor(0, 0, 255), black,
            "&h000000ff", "&h000000ff" },
        { "upper-case colour text is read", "&H00FFFFFF", "", false, {}, QColor(255, 255, 255), "&H00FFFFFF",
            "&H00FFFFFF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set directly, before More() opens the dialog, as the dialog fills its field from this
        // value.
        qv.backcolor = c.backcolor;
        QStringList prompts;
        QList<QColor> starts;
        // Stands in for the picker: it records the prompt and the starting colour, then answers as
        // the case says. The colour is changed only on a confirmed answer, as the real picker
        // does.
        qv.pickColour = ColorPicker([&](QColor& color, const QString& prompt) {
            prompts << prompt;
            starts << color;
            if (c.confirm)
                color = c.chosen;
            return c.confirm;
        });
        QString field;
        DialogDriver driver([&](QDialog* shown) {
            auto* dialog = qobject_cast<W_More*>(shown);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->tf_backcolor()->text(), c.backcolor) << "filled with the project's colour";
            // Text typed before Pick must not influence the start. The case with "&h00ffffff" in
            // the field still starts at the project's &h00102030.
            if (!c.fieldText.isEmpty())
                typeInto(dialog->tf_backcolor(), c.fieldText);
            QTest::mouseClick(dialog->pb_color(), Qt::LeftButton);
            field = dialog->tf_backcolor()->text();
            // A pick is kept when the dialog is cancelled.
            QTest::mouseClick(dialog->pb_close(), Qt::LeftButton);
        });
        qv.More();
        EXPECT_EQ(driver.shown, QStringList({ "W_More" }));
        EXPECT_EQ(prompts, QStringList({ "Select a Color" }));
        // Pick must ask exactly once. The check is fatal because the next line reads the first
        // entry.
        ASSERT_EQ(starts.size(), 1);
        // rgba() includes the alpha value, which matters for the half-transparent case.
        EXPECT_EQ(starts[0].rgba(), c.start.rgba());
        EXPECT_EQ(qv.backcolor, c.after);
        EXPECT_EQ(field, c.field);
        EXPECT_TRUE(qv.modified);
    }
}

// OK reads the field as colour text. What it can read is stored in one form, lower case with eight
// digits, so "&hff" becomes "&h000000ff". What it cannot read leaves the project's colour as it
// was, and the dialog closes all the same.
TEST_F(ScreenDialogsTest, OkTakesTypedColourTextAndCancelNever)
{
    Quorvel& qv = open(project());
    const auto ok = [](W_More& d) { QTest::mouseClick(d.pb_ok(), Qt::LeftButton); };
    const auto cancel = [](W_More& d) { QTest::mouseClick(d.pb_close(), Qt::LeftButton); };
    struct Case {
        const char* name;
        QString backcolor;
        // No value means that the field is not touched, while an empty string means that it is
        // emptied. An untouched field must keep the stored text letter for letter, so "&H00FFFFFF"
        // stays in upper case.
        std::optional<QString> typed;
        std::function<void(W_More&)> press;
        QString after;
    };
    const Case cases[] = {
        { "OK without typing", "&h00102030", std::nullopt, ok, "&h00102030" },
        { "OK without typing keeps text as the server gave it", "&H00FFFFFF", std::nullopt, ok,
            "&H00FFFFFF" },
        { "OK without typing and no colour", "", std::nullopt, ok, "" },
        { "OK with typed colour text", "&h00102030", "&h00FF8800", ok, "&h00ff8800" },
        { "OK with short colour text", "&h00102030", "&hff", ok, "&h000000ff" },
        { "OK keeps a typed transparency", "", "&h80112233", ok, "&h80112233" },
        { "OK with text that is no colour", "&h00102030", "red", ok, "&h00102030" },
        { "OK with text lacking the prefix", "&h00102030", "00ff8800", ok, "&h00102030" },
        { "OK with too many digits", "&h00102030", "&h00ff880011", ok, "&h00102030" },
        { "OK with the field emptied", "&h00102030", QString(), ok, "&h00102030" },
        { "Return in the field", "&h00102030", "&h00abcdef",
            [](W_More& d) { QTest::keyClick(d.tf_backcolor(), Qt::Key_Return); }, "&h00abcdef" },
        { "Cancel with typed colour text", "&h00102030", "&h00ff8800", cancel, "&h00102030" },
        { "Escape with typed colour text", "&h00102030", "&h00ff8800",
            [](W_More& d) { QTest::keyClick(d.tf_backcolor(), Qt::Key_Escape); }, "&h00102030" },
        { "Return while Pick has the focus", "&h00102030", "&h00ff8800",
            [](W_More& d) {
                // Return must press OK even from the Pick button. That the picker stays closed is
                // checked once for all cases after the loop.
                d.pb_color()->setFocus();
                QTest::keyClick(d.pb_color(), Qt::Key_Return);
            },
            "&h00ff8800" },
    };
    // Lives outside the loop, so a picker opened in any one of the cases makes the final check
    // fail.
    bool asked = false;
    qv.pickColour = ColorPicker([&](QColor&, const QString&) { return asked = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv.backcolor = c.backcolor;
        bool closed = false;
        DialogDriver driver([&](QDialog* shown) {
            auto* dialog = qobject_cast<W_More*>(shown);
            ASSERT_NE(dialog, nullptr);
            if (c.typed)
                typeInto(dialog->tf_backcolor(), *c.typed);
            // Connected before the key or button is pressed, since the dialog closes during that
            // press and the signal would otherwise be missed.
            QObject::connect(dialog, &ModalDialog::Closing, [&] { closed = true; });
            c.press(*dialog);
        });
        qv.More();
        EXPECT_TRUE(closed);
        EXPECT_EQ(qv.backcolor, c.after);
    }
    EXPECT_FALSE(asked) << "only Pick opens the picker";
}

// A confirmed pick overwrites what was typed into the field. OK then reads the field again and
// stores the picked colour, so the earlier &h00ff8800 leaves no trace.
TEST_F(ScreenDialogsTest, APickAfterTypingWins)
{
    Quorvel& qv = open(project());
    qv.backcolor = QStringLiteral("&h00102030");
    // Always confirms with one fixed colour, 44 55 66 in hexadecimal, which appears in the text as
    // "&h00445566".
    qv.pickColour = ColorPicker([](QColor& color, const QString&) {
        color = QColor(0x44, 0x55, 0x66);
        return true;
    });
    DialogDriver driver([&](QDialog* shown) {
        auto* dialog = qobject_cast<W_More*>(shown);
        ASSERT_NE(dialog, nullptr);
        typeInto(dialog->tf_backcolor(), QStringLiteral("&h00ff8800"));
        QTest::mouseClick(dialog->pb_color(), Qt::LeftButton);
        // Checked before OK, to show that the field was already replaced by Pick itself.
        EXPECT_EQ(dialog->tf_backcolor()->text(), "&h00445566");
        QTest::mouseClick(dialog->pb_ok(), Qt::LeftButton);
    });
    qv.More();
    EXPECT_EQ(qv.backcolor, "&h00445566");
}

} // namespace
