// The whole road through the program's windows, from the first start on an empty machine to the
// editor and back, against the stand-in server: an account is created and signed in to, a new
// project is made in the editor and saved, the program quits and starts again straight into the
// project list, the project opens as it was left and is deleted, and the user signs out.

#include "accounts.h"
#include "appfixture.h"
#include "bevelbutton.h"
#include "cipherfile.h"
#include "dialogdriver.h"
#include "marloxlistbox.h"
#include "modalanswerer.h"
#include "settings.h"
#include "w_connexion.h"
#include "w_control.h"
#include "w_ide.h"
#include "w_label.h"
#include "w_load.h"
#include "w_project.h"
#include "w_save.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

// Texts print as text in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using standin::Accounts;
using standin::Mail;
using standin::StoreResult;

namespace {

const QString kAddress = QStringLiteral("road.tester@example.com");
const QString kProjectName = QStringLiteral("Road show");

// Exit code of a loop that the road left running although it should have ended.
constexpr int kNotQuit = 98;

class AccountRoad : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The stand-in "mails" new passwords: the test reads them here.
        Accounts::registerOn(server(), [this](const Mail& mail) {
            std::lock_guard guard(mailMutex_);
            mails_.append(mail);
        });
        // The update check asks a path of the stand-in where no feed is (404): nothing is offered.
        qputenv("QUORVEL_UPDATE_URL", (server().baseUrl() + QStringLiteral("update/none.json")).toUtf8());
    }

    void TearDown() override
    {
        AppFixture::TearDown();
        qunsetenv("QUORVEL_UPDATE_URL");
    }

    QList<Mail> mails()
    {
        std::lock_guard guard(mailMutex_);
        return mails_;
    }

    // The windows left on screen, for failure messages: "class name/object name", in no order.
    static std::string visibleWindows()
    {
        QStringList names;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                names << QStringLiteral("%1/%2").arg(
                    QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
        }
        return names.join(QStringLiteral(", ")).toStdString();
    }

    // Windows closed by the program are deleted once the loop comes back to them.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The rows of the local table of remembered users, read with the program's key.
    QList<QVariantList> rememberedUsers()
    {
        const cipherfile::Result result = cipherfile::run(databaseFile(), Settings::databaseKey(),
            QStringLiteral("SELECT id, email, password FROM client ORDER BY id;"));
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result.rows;
    }

    QList<QVariantMap> storeRows(const QString& sql, const QVariantList& params)
    {
        const StoreResult result = server().store().run(sql, params);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result.rows;
    }

    // Starts the program as its main does: the start-up sequence runs once the event loop runs,
    // then `road` drives the windows from inside that same loop, as the user does, up to a press
    // that ends the program. Gives the loop's exit code: kNotQuit when the road stopped short or
    // the program did not quit.
    int runProgram(const std::function<void()>& road)
    {
        QTimer stray;
        stray.setSingleShot(true);
        QObject::connect(&stray, &QTimer::timeout, [] { QCoreApplication::exit(kNotQuit); });
        QTimer::singleShot(0, qApp, [this, &road, &stray] {
            app().Event_Open();
            road();
            // The program quits as soon as this returns to the loop, unless it did not quit.
            stray.start(5000);
        });
        return QApplication::exec();
    }

    // The one editor window shown, once its loading window has run and closed.
    static W_IDE* loadedEditor()
    {
        W_IDE* found = nullptr;
        const bool loaded = QTest::qWaitFor(
            [&found] {
                found = nullptr;
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* editor = qobject_cast<W_IDE*>(widget); editor && editor->isVisible())
                        found = editor;
                }
                return found && found->qv && found->ww_load && !found->ww_load->isVisible();
            },
            10000);
        return loaded ? found : nullptr;
    }

    // Mouse events on the editor's canvas, in canvas pixels.
    static void canvasMouse(W_IDE* editor, QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(at), editor->c_visu()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(editor->c_visu(), &event);
    }

    // A user's click on a row of a list, and a user's double click: press and release, then the
    // second press that the platform delivers as a double click, and its release.
    static QPoint rowCentre(MarloxListBox* list, int row)
    {
        return list->visualItemRect(list->topLevelItem(row)).center();
    }
    static void clickRow(MarloxListBox* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
    }
    static void doubleClickRow(MarloxListBox* list, int row)
    {
        const QPoint at = rowCentre(list, row);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }

private:
    std::mutex mailMutex_;
    QList<Mail> mails_;
    // The loading window's second before it loads is the editor tests' to check.
    const ScopedOverride<int> loadDelay_ { W_Load::workDelayMs, 10 };
};

TEST_F(AccountRoad, FromTheFirstStartToTheEditorAndBack)
{
    // No message box is expected anywhere on the road but the delete confirmation; one that
    // shows all the same is answered and recorded, so that the road goes on.
    QStringList unexpectedBoxes;
    auto boxes = std::make_unique<ModalAnswerer>();
    qint64 accountId = 0;
    qint64 projectId = 0;

    // First start on an empty machine.
    const int firstRun = runProgram([&] {
        // The sign-in window, nobody remembered.
        auto* signIn = qobject_cast<W_Connexion*>(shownWindow(QStringLiteral("W_Connexion")));
        ASSERT_NE(signIn, nullptr);
        EXPECT_EQ(shownWindow(QStringLiteral("W_Project")), nullptr);
        EXPECT_EQ(app().UserID, 0u);
        EXPECT_TRUE(rememberedUsers().isEmpty());

        // Create my account: the server opens it and mails the password.
        server().clearRequests();
        QTest::keyClicks(signIn->tf_email(), kAddress);
        signIn->pb_create()->click();
        EXPECT_EQ(signIn->l_message()->text(),
            QStringLiteral("Email was send to road.tester@example.com with your password"));
        EXPECT_EQ(actions(), QStringList({ "ExistProfil", "SetProfil" }));
        ASSERT_EQ(requestsFor("SetProfil").size(), 1);
        EXPECT_EQ(requestsFor("SetProfil").first().body.value("mode").toString(), "create");
        EXPECT_EQ(requestsFor("SetProfil").first().body.value("email").toString(), kAddress);
        const QList<Mail> sent = mails();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().to, kAddress);
        const QString password = sent.first().password;
        ASSERT_FALSE(password.isEmpty());
        accountId = Accounts::findAccount(server().store(), kAddress);
        ASSERT_GT(accountId, 0);
        // The window stays, with the fields as typed, and nobody is signed in yet.
        EXPECT_EQ(shownWindow(QStringLiteral("W_Connexion")), signIn);
        EXPECT_EQ(signIn->tf_email()->text(), kAddress);
        EXPECT_EQ(app().UserID, 0u);

        // Connect with the mailed password: the sign-in window goes, the empty project list comes.
        server().clearRequests();
        QTest::keyClicks(signIn->tf_password(), password);
        QPointer<W_Connexion> closedSignIn(signIn);
        signIn->pb_connect()->click();
        flushDeletes();
        EXPECT_TRUE(closedSignIn.isNull());
        EXPECT_EQ(shownWindow(QStringLiteral("W_Connexion")), nullptr);
        auto* list = qobject_cast<W_Project*>(shownWindow(QStringLiteral("W_Project")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->lb_project()->RowCount(), 0);
        EXPECT_EQ(app().UserID, quint64(accountId));
        EXPECT_EQ(actions(), QStringList({ "ExistProfil", "GetProfil", "ListProject" }));
        ASSERT_EQ(requestsFor("GetProfil").size(), 1);
        EXPECT_EQ(requestsFor("GetProfil").first().body.value("password").toString(), password);
        ASSERT_EQ(requestsFor("ListProject").size(), 1);
        const standin::LoggedRequest listing = requestsFor("ListProject").first();
        EXPECT_EQ(listing.memberKinds.value("userid"), "number");
        EXPECT_EQ(listing.body.value("userid").toInteger(), accountId);
        // The user is remembered on this machine, without the password in the clear.
        const QList<QVariantList> remembered = rememberedUsers();
        ASSERT_EQ(remembered.size(), 1);
        EXPECT_EQ(remembered.first().value(0).toLongLong(), accountId);
        EXPECT_EQ(remembered.first().value(1).toString(), kAddress);
        EXPECT_FALSE(remembered.first().value(2).toString().contains(password));

        // Create new project...: an editor window for project 0, loaded behind its loading window.
        server().clearRequests();
        list->pb_create()->click();
        W_IDE* editor = loadedEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->id, 0);
        EXPECT_EQ(actions(), QStringList({ "GetProject", "ListControl", "ListScreen", "GetProject" }));
        EXPECT_EQ(editor->tf_name()->text(), "New project");
        ASSERT_EQ(editor->qv->zoom, 100);
        EXPECT_TRUE(editor->qv->liste.isEmpty());
        EXPECT_FALSE(editor->qv->modified);

        // A label from the palette.
        editor->tb_menu()->setCurrentIndex(1);
        {
            DialogDriver palette([](QDialog* dialog) {
                if (auto* label = qobject_cast<W_Label*>(dialog)) {
                    label->pb_cancel()->click();
                    return;
                }
                auto* controls = qobject_cast<W_Control*>(dialog);
                ASSERT_NE(controls, nullptr);
                controls->bb_addlabel()->click();
            });
            editor->PushButton1()->click();
            EXPECT_EQ(palette.shown, QStringList({ "W_Control", "W_Label" }));
        }
        ASSERT_EQ(editor->qv->liste.size(), 1);
        const QVControlRef label = editor->qv->liste.first();
        EXPECT_EQ(label->type, "label");
        EXPECT_EQ(label->left, 20);
        EXPECT_EQ(label->top, 20);
        EXPECT_TRUE(label->active);
        ASSERT_EQ(editor->lb_control()->RowCount(), 1);
        EXPECT_EQ(editor->lb_control()->CellTextAt(0, 0), "Label");
        EXPECT_EQ(editor->lb_control()->CellTextAt(0, 1), "label");

        // Moved by its move square at zoom 100: it follows the pointer on the 5-pixel grid.
        canvasMouse(editor, QEvent::MouseMove, { 23, 23 }, Qt::NoButton);
        canvasMouse(editor, QEvent::MouseButtonPress, { 23, 23 }, Qt::LeftButton);
        canvasMouse(editor, QEvent::MouseMove, { 24, 24 }, Qt::LeftButton);
        canvasMouse(editor, QEvent::MouseMove, { 150, 95 }, Qt::LeftButton);
        canvasMouse(editor, QEvent::MouseButtonRelease, { 150, 95 }, Qt::NoButton);
        EXPECT_EQ(label->left, 145);
        EXPECT_EQ(label->top, 90);
        EXPECT_EQ(editor->tf_control_left()->text(), "145");
        EXPECT_EQ(editor->tf_control_top()->text(), "90");
        EXPECT_TRUE(editor->qv->modified);

        // Closing the editor asks to save, under the name typed into the prompt.
        server().clearRequests();
        QPointer<W_IDE> closedEditor(editor);
        QString offeredName;
        {
            DialogDriver prompt([&offeredName](QDialog* dialog) {
                auto* save = qobject_cast<W_Save*>(dialog);
                ASSERT_NE(save, nullptr);
                offeredName = save->tf_name()->text();
                save->tf_name()->clear();
                QTest::keyClicks(save->tf_name(), kProjectName);
                save->pb_ok()->click();
            });
            EXPECT_TRUE(editor->close());
            EXPECT_EQ(prompt.shown, QStringList({ "W_Save" }));
        }
        flushDeletes();
        EXPECT_TRUE(closedEditor.isNull());
        EXPECT_EQ(offeredName, "New project");
        EXPECT_EQ(actions(), QStringList({ "SetProject", "SetControl", "DeleteAllControl", "ListProject" }));
        ASSERT_EQ(requestsFor("SetProject").size(), 1);
        const QJsonObject created = requestsFor("SetProject").first().body;
        EXPECT_FALSE(created.contains("id"));
        EXPECT_EQ(created.value("client").toInteger(), accountId);
        EXPECT_EQ(created.value("name").toString(), kProjectName);
        // The server keeps the project for the user, with the label where it was left.
        const QList<QVariantMap> projects = storeRows(
            QStringLiteral("SELECT id, name, width, height FROM projects WHERE client = ?"), { accountId });
        ASSERT_EQ(projects.size(), 1);
        projectId = projects.first().value("id").toLongLong();
        EXPECT_EQ(projects.first().value("name").toString(), kProjectName);
        EXPECT_EQ(projects.first().value("width").toLongLong(), 1024);
        EXPECT_EQ(projects.first().value("height").toLongLong(), 768);
        const QList<QVariantMap> storedControls = storeRows(
            QStringLiteral("SELECT name, type, \"left\", \"top\" FROM controls WHERE project = ?"),
            { projectId });
        ASSERT_EQ(storedControls.size(), 1);
        EXPECT_EQ(storedControls.first().value("type").toString(), "label");
        EXPECT_EQ(storedControls.first().value("left").toLongLong(), 145);
        EXPECT_EQ(storedControls.first().value("top").toLongLong(), 90);
        // The list shows it by its name, tagged with its id.
        ASSERT_EQ(list->lb_project()->RowCount(), 1);
        EXPECT_EQ(list->lb_project()->CellTextAt(0, 0), kProjectName);
        EXPECT_EQ(list->lb_project()->RowTagAt(0), QString::number(projectId));

        // Exit: the program quits.
        ASSERT_TRUE(app().LocalDB) << "the local database is open up to the way out";
        list->pb_exit()->click();
    });
    // With code 0, releasing its local database on the way out.
    EXPECT_EQ(firstRun, 0) << visibleWindows();
    EXPECT_EQ(app().LocalDB, nullptr);
    EXPECT_EQ(shownWindow(QStringLiteral("W_Project")), nullptr);
    ASSERT_GT(projectId, 0);
    flushDeletes();

    // Second start: straight to the project list of the remembered user.
    app().UserID = 0;
    server().clearRequests();
    const int secondRun = runProgram([&] {
        EXPECT_EQ(shownWindow(QStringLiteral("W_Connexion")), nullptr);
        auto* list = qobject_cast<W_Project*>(shownWindow(QStringLiteral("W_Project")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(app().UserID, quint64(accountId));
        EXPECT_EQ(actions(), QStringList({ "GetPing", "ListProject" }));
        ASSERT_EQ(list->lb_project()->RowCount(), 1);
        EXPECT_EQ(list->lb_project()->CellTextAt(0, 0), kProjectName);

        // A double click on the row opens the project as it was left.
        server().clearRequests();
        doubleClickRow(list->lb_project(), 0);
        EXPECT_EQ(list->lb_project()->RowTag, QString::number(projectId));
        W_IDE* editor = loadedEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->id, projectId);
        EXPECT_EQ(editor->windowTitle(), kProjectName);
        EXPECT_EQ(editor->tf_name()->text(), kProjectName);
        ASSERT_FALSE(requestsFor("GetProject").isEmpty());
        EXPECT_EQ(requestsFor("GetProject").first().body.value("id").toInteger(), projectId);
        ASSERT_EQ(editor->qv->liste.size(), 1);
        EXPECT_EQ(editor->qv->liste.first()->name, "Label");
        EXPECT_EQ(editor->qv->liste.first()->type, "label");
        EXPECT_EQ(editor->qv->liste.first()->left, 145);
        EXPECT_EQ(editor->qv->liste.first()->top, 90);
        // Clicked in the control list, it shows the same place in the Inspector.
        editor->tb_menu()->setCurrentIndex(1);
        ASSERT_EQ(editor->lb_control()->RowCount(), 1);
        clickRow(editor->lb_control(), 0);
        EXPECT_TRUE(editor->qv->liste.first()->active);
        EXPECT_EQ(editor->tf_control_name()->text(), "Label");
        EXPECT_EQ(editor->tf_control_left()->text(), "145");
        EXPECT_EQ(editor->tf_control_top()->text(), "90");
        EXPECT_FALSE(editor->qv->modified);

        // Closed without a change: no prompt, nothing saved, the list reloads.
        server().clearRequests();
        QPointer<W_IDE> closedEditor(editor);
        {
            DialogDriver anyDialog([](QDialog* dialog) { dialog->reject(); });
            EXPECT_TRUE(editor->close());
            EXPECT_TRUE(anyDialog.shown.isEmpty()) << anyDialog.shown.join(", ").toStdString();
        }
        flushDeletes();
        EXPECT_TRUE(closedEditor.isNull());
        EXPECT_EQ(actions(), QStringList({ "ListProject" }));
        ASSERT_EQ(list->lb_project()->RowCount(), 1);

        // Delete project, confirmed: the server forgets it, the list is empty.
        clickRow(list->lb_project(), 0);
        ASSERT_EQ(list->lb_project()->SelectedRowIndex(), 0);
        server().clearRequests();
        unexpectedBoxes += boxes->texts();
        boxes.reset();
        {
            ModalAnswerer confirm;
            confirm.press(QStringLiteral("Delete"));
            list->pb_delete()->click();
            EXPECT_EQ(confirm.texts(), QStringList({ "Do you want to remove this project ?" }));
            EXPECT_EQ(confirm.explanations(), QStringList({ "This action can't be redo " }));
            EXPECT_EQ(confirm.icons(), QList<int>({ int(QMessageBox::Warning) }));
            ASSERT_EQ(confirm.buttons().size(), 1);
            EXPECT_TRUE(confirm.buttons().first().split('|').contains("Delete"));
        }
        boxes = std::make_unique<ModalAnswerer>();
        EXPECT_EQ(actions(), QStringList({ "DeleteProject", "ListProject" }));
        ASSERT_EQ(requestsFor("DeleteProject").size(), 1);
        const standin::LoggedRequest deletion = requestsFor("DeleteProject").first();
        EXPECT_EQ(deletion.memberKinds.value("id"), "string");
        EXPECT_EQ(deletion.body.value("id").toString(), QString::number(projectId));
        EXPECT_EQ(list->lb_project()->RowCount(), 0);
        EXPECT_TRUE(
            storeRows(QStringLiteral("SELECT id FROM projects WHERE client = ?"), { accountId }).isEmpty());
        EXPECT_TRUE(
            storeRows(QStringLiteral("SELECT id FROM controls WHERE project = ?"), { projectId }).isEmpty());

        // Disconnect: the user is forgotten and a fresh sign-in window shows.
        QPointer<W_Project> closedList(list);
        list->pb_disconnet()->click();
        flushDeletes();
        EXPECT_TRUE(closedList.isNull());
        EXPECT_EQ(shownWindow(QStringLiteral("W_Project")), nullptr);
        auto* signIn = qobject_cast<W_Connexion*>(shownWindow(QStringLiteral("W_Connexion")));
        ASSERT_NE(signIn, nullptr);
        EXPECT_EQ(signIn->tf_email()->text(), "");
        EXPECT_EQ(signIn->tf_password()->text(), "");
        EXPECT_EQ(signIn->l_message()->text(), "");
        EXPECT_EQ(app().UserID, 0u);
        EXPECT_TRUE(rememberedUsers().isEmpty());

        // Exit, from the sign-in window this time.
        signIn->pb_exit()->click();
    });
    EXPECT_EQ(secondRun, 0) << visibleWindows();
    EXPECT_EQ(app().LocalDB, nullptr);
    EXPECT_EQ(shownWindow(QStringLiteral("W_Connexion")), nullptr);
    flushDeletes();

    // Third start: the sign-in window again.
    ASSERT_EQ(runStartup(), kStillRunning);
    EXPECT_NE(shownWindow(QStringLiteral("W_Connexion")), nullptr);
    EXPECT_EQ(shownWindow(QStringLiteral("W_Project")), nullptr);
    EXPECT_EQ(app().UserID, 0u);

    unexpectedBoxes += boxes->texts();
    EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(" / ").toStdString();
}

// Exit with unsaved work in an editor: the save prompt comes first. A save that fails keeps the
// editor, its changes and the program; the next Exit saves and quits.
TEST_F(AccountRoad, ExitSavesUnsavedWorkFirstAndStaysWhenTheSaveFails)
{
    // A user remembered on this machine by an earlier run.
    const qint64 accountId = Accounts::addAccount(server().store(), kAddress, QStringLiteral("known-pw-1"),
        QStringLiteral("Tester"), QStringLiteral("Road"), QString());
    ASSERT_GT(accountId, 0);
    ASSERT_TRUE(QDir().mkpath(programFolder()));
    const cipherfile::Result seeded = cipherfile::run(databaseFile(), Settings::databaseKey(),
        QStringLiteral(
            "CREATE TABLE versioncontrol (id INTEGER NOT NULL PRIMARY KEY, version INTEGER NOT NULL);"
            "INSERT INTO versioncontrol (id, version) VALUES (1, 1);"
            "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), "
            "email VARCHAR(100), password IMAGE, PRIMARY KEY(id));"
            "INSERT INTO client (id, nom, prenom, email, password) VALUES (%1, 'Tester', 'Road', "
            "'%2', '');")
            .arg(accountId)
            .arg(kAddress));
    ASSERT_TRUE(seeded.ok) << seeded.error.toStdString();

    QStringList warnings;
    const int run = runProgram([&] {
        auto* list = qobject_cast<W_Project*>(shownWindow(QStringLiteral("W_Project")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(app().UserID, quint64(accountId));

        // A new project with a label, left unsaved.
        list->pb_create()->click();
        QPointer<W_IDE> editor = loadedEditor();
        ASSERT_FALSE(editor.isNull());
        {
            DialogDriver palette([](QDialog* dialog) {
                if (auto* label = qobject_cast<W_Label*>(dialog)) {
                    label->pb_cancel()->click();
                    return;
                }
                auto* controls = qobject_cast<W_Control*>(dialog);
                ASSERT_NE(controls, nullptr);
                controls->bb_addlabel()->click();
            });
            editor->PushButton1()->click();
            ASSERT_EQ(palette.shown, QStringList({ "W_Control", "W_Label" }));
        }
        ASSERT_TRUE(editor->qv->modified);

        const auto exitAnsweringYes = [list] {
            DialogDriver prompt([](QDialog* dialog) {
                auto* save = qobject_cast<W_Save*>(dialog);
                ASSERT_NE(save, nullptr);
                save->tf_name()->setText(QStringLiteral("Unsaved work"));
                save->pb_ok()->click();
            });
            list->pb_exit()->click();
            return prompt.shown;
        };

        // The server refuses the save: the user is told, and everything stays.
        server().setFailure(QStringLiteral("SetProject"), { 0, 503, false, 0 });
        {
            ModalAnswerer failure;
            EXPECT_EQ(exitAnsweringYes(), QStringList({ "W_Save" }));
            warnings = failure.texts();
        }
        ASSERT_FALSE(editor.isNull());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->qv->modified);
        EXPECT_EQ(editor->qv->liste.size(), 1);
        EXPECT_EQ(shownWindow(QStringLiteral("W_Project")), list);
        EXPECT_TRUE(
            storeRows(QStringLiteral("SELECT id FROM projects WHERE client = ?"), { accountId }).isEmpty());
        // The program was not asked to quit: a loop still runs (it would return -1 at once).
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(0); });
        EXPECT_EQ(loop.exec(), 0) << "the program is quitting although the save failed";

        // The server is back: Exit saves, then quits.
        server().clearFailures();
        EXPECT_EQ(exitAnsweringYes(), QStringList({ "W_Save" }));
    });
    EXPECT_EQ(run, 0) << visibleWindows();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("could not be saved")))
        << warnings.first().toStdString();
    const QList<QVariantMap> projects
        = storeRows(QStringLiteral("SELECT id, name FROM projects WHERE client = ?"), { accountId });
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects.first().value("name").toString(), "Unsaved work");
    EXPECT_EQ(storeRows(QStringLiteral("SELECT type FROM controls WHERE project = ?"),
                  { projects.first().value("id") })
                  .size(),
        1);
    EXPECT_EQ(app().LocalDB, nullptr);
}

} // namespace
