// The project list window against the stand-in server: its layout and placement, the list of the
// signed-in user's projects, opening, creating and deleting projects, signing out, and leaving the
// program while editor windows are open.

#include "accounts.h"
#include "appfixture.h"
#include "cipherfile.h"
#include "dialogdriver.h"
#include "mainmenubar.h"
#include "marloxlistbox.h"
#include "modalanswerer.h"
#include "projects.h"
#include "remoteapi.h"
#include "settings.h"
#include "w_connexion.h"
#include "w_ide.h"
#include "w_load.h"
#include "w_project.h"
#include "w_save.h"
#include "wc_logo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using standin::Accounts;
using standin::Failure;
using standin::Projects;

namespace {

constexpr quint64 kUser = 42;
constexpr quint64 kOtherUser = 7;

const QString kExplanation = QStringLiteral("This action can't be redo ");

Failure errorAnswer(int number)
{
    Failure failure;
    failure.errorNumber = number;
    return failure;
}

Failure httpStatus(int status)
{
    Failure failure;
    failure.httpStatus = status;
    return failure;
}

Failure dropped()
{
    Failure failure;
    failure.drop = true;
    return failure;
}

class ProjectListTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        app().UserID = kUser;
    }

    void TearDown() override
    {
        // The editors go first, each with its loading window, which is a window of its own that
        // only its editor may delete. Changes left in them are dropped without a prompt.
        server().clearFailures();
        QList<QPointer<W_IDE>> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* editor = qobject_cast<W_IDE*>(widget))
                open << editor;
        }
        for (const QPointer<W_IDE>& editor : open) {
            if (!editor)
                continue;
            if (editor->qv)
                editor->qv->modified = false;
            editor->close();
            delete editor;
        }
        AppFixture::TearDown();
        app().UserID = 0;
    }

    // The loading window's second before it loads is the editor tests' to check; here it would
    // only add up over the editors the list opens.
    const ScopedOverride<int> loadDelay { W_Load::workDelayMs, 10 };

    // New projects of the signed-in user, stored in this order; gives their ids.
    QList<qint64> addProjects(const QStringList& names)
    {
        QList<qint64> ids;
        for (const QString& name : names) {
            const qint64 id = Projects::addProject(server().store(), qint64(kUser), name);
            EXPECT_NE(id, 0) << name.toStdString();
            ids << id;
        }
        return ids;
    }

    // Removes every project of the signed-in user from the server.
    static void removeAllProjects()
    {
        Dictionary user { { "userid", qint64(kUser) } };
        for (const JSONApi& row : RemoteApi().Call("ListProject", user).answer.Rows())
            ASSERT_TRUE(deleteProject(row.ValString("id")));
    }

    static bool deleteProject(const QString& id)
    {
        Dictionary project { { "id", id } };
        return RemoteApi().Call("DeleteProject", project).answer.Success();
    }

    static W_Project* openList()
    {
        W_Project* list = W_Project::instance();
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
        return list;
    }

    static QStringList names(const W_Project* list)
    {
        QStringList cells;
        for (int row = 0; row < list->lb_project()->RowCount(); ++row)
            cells << list->lb_project()->CellTextAt(row, 0);
        return cells;
    }

    static QStringList tags(const W_Project* list)
    {
        QStringList rowTags;
        for (int row = 0; row < list->lb_project()->RowCount(); ++row)
            rowTags << list->lb_project()->RowTagAt(row);
        return rowTags;
    }

    static QStringList texts(const QList<qint64>& ids)
    {
        QStringList list;
        for (const qint64 id : ids)
            list << QString::number(id);
        return list;
    }

    static QPoint rowCenter(MarloxListBox* list, int row)
    {
        return list->visualItemRect(list->topLevelItem(row)).center();
    }

    static void clickRow(MarloxListBox* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, row));
    }

    // A user's double click: the first click of it is a click on the row.
    static void doubleClickRow(MarloxListBox* list, int row)
    {
        clickRow(list, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, row));
    }

    // The editor windows on the screen.
    static QList<W_IDE*> editors()
    {
        QList<W_IDE*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* editor = qobject_cast<W_IDE*>(widget); editor && editor->isVisible())
                open << editor;
        }
        return open;
    }

    static QList<W_IDE*> editorsOpenedSince(const QList<W_IDE*>& before)
    {
        QList<W_IDE*> opened = editors();
        opened.removeIf([&](W_IDE* editor) { return before.contains(editor); });
        return opened;
    }

    static bool hasProjectList()
    {
        const QWidgetList all = QApplication::topLevelWidgets();
        return std::any_of(all.begin(), all.end(), [](QWidget* w) { return qobject_cast<W_Project*>(w); });
    }

    // Waits until the editor's loading window has come and gone and its project is loaded.
    [[nodiscard]] static bool waitLoaded(W_IDE* editor)
    {
        return QTest::qWaitFor(
            [editor] { return editor->ww_load && !editor->ww_load->isVisible() && editor->qv; }, 10000);
    }

    // One editor for a new project, opened from the list and loaded.
    static W_IDE* openNewProject(W_Project* list)
    {
        const QList<W_IDE*> before = editors();
        list->pb_create()->click();
        const QList<W_IDE*> opened = editorsOpenedSince(before);
        EXPECT_EQ(opened.size(), 1);
        if (opened.size() != 1 || !waitLoaded(opened.first()))
            return nullptr;
        return opened.first();
    }

    // Runs `press` inside the program's event loop, as a user's press would run; gives the loop's
    // exit code, or kStillRunning when the program is still running a moment later.
    int runAndPress(const std::function<void()>& press)
    {
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
        QTimer::singleShot(0, &app(), [&] {
            press();
            stillRunning.start(200);
        });
        return app().exec();
    }
};

// Window settings, placement and resizing

TEST_F(ProjectListTest, WindowAndControlsAreLaidOutAsDesigned)
{
    W_Project* list = openList();
    EXPECT_EQ(list->windowTitle(), "Quorvel");
    EXPECT_EQ(list->windowType(), Qt::Window);
    const Qt::WindowFlags flags = list->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)); // else the system adds its own buttons
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowFullscreenButtonHint));
    EXPECT_EQ(list->minimumSize(), QSize(64, 64));
    EXPECT_EQ(list->maximumSize(), QSize(32000, 32000));

    // The program's menu bar, with the 700 x 400 content below it.
    ASSERT_NE(qobject_cast<MainMenuBar*>(list->menuBar()), nullptr);
    EXPECT_TRUE(list->menuBar()->isVisible());
    QWidget* content = list->centralWidget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->geometry(), QRect(0, list->menuBar()->height(), 700, 400));

    struct Control {
        QWidget* widget;
        const char* name;
        QRect geometry;
        const char* caption;
        const char* tooltip;
    };
    const Control controls[] = {
        { list->lb_project(), "lb_project", { 235, 33, 460, 328 }, nullptr, "" },
        { list->pb_create(), "pb_create", { 235, 4, 184, 22 }, "Create new project...",
            "Create new project..." },
        { list->pb_delete(), "pb_delete", { 546, 4, 147, 22 }, "Delete project", "" },
        { list->pb_disconnet(), "pb_disconnet", { 235, 366, 147, 22 }, "Disconnect", "Logout" },
        { list->pb_exit(), "pb_exit", { 546, 366, 147, 22 }, "Exit", "Exit application" },
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->objectName(), c.name);
        EXPECT_EQ(c.widget->parentWidget(), content);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        EXPECT_TRUE(c.widget->isVisible());
        // 16 layout points: 16 pixels to the em, whatever the screen's dpi.
        EXPECT_NEAR(c.widget->font().pointSizeF() * c.widget->logicalDpiY() / 72.0, 16.0, 0.01);
        EXPECT_EQ(c.widget->toolTip(), c.tooltip);
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
            // No button is the default one: Return presses none of them.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }

    WC_Logo* logo = list->WCC_Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->parentWidget(), content);
    EXPECT_EQ(logo->geometry(), QRect(0, 0, 230, 400));
    EXPECT_FALSE(logo->autoFillBackground());

    MarloxListBox* projects = list->lb_project();
    EXPECT_EQ(projects->ColumnCount(), 1);
    EXPECT_FALSE(projects->HasHeading());
    EXPECT_EQ(projects->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(projects->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(projects->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(projects->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(projects->RowCount(), 0); // this user has no project
    EXPECT_EQ(projects->RowClick, -1);
    EXPECT_EQ(projects->RowTag, "");
}

TEST_F(ProjectListTest, TabMovesThroughTheControlsInTheirOrder)
{
    W_Project* list = openList();
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    list->lb_project()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list->lb_project());
    QStringList order { QApplication::focusWidget()->objectName() };
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, QStringList({ "lb_project", "pb_create", "pb_disconnet", "pb_exit", "pb_delete" }));
}

TEST_F(ProjectListTest, OpensInTheMiddleOfTheMainScreensAvailableArea)
{
    const QSize available = QGuiApplication::primaryScreen()->availableSize();
    // Integer division truncates toward zero, as the placement does.
    W_Project* list = W_Project::instance();
    // The window's size is that of its content: the menu bar above it does not count.
    const int menu = list->menuBar()->sizeHint().height();
    const auto middle = [&](QSize size) {
        return QPoint(
            (available.width() - size.width()) / 2, (available.height() - (size.height() - menu)) / 2);
    };

    EXPECT_EQ(list->pos(), middle(list->size()));
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->pos(), middle(list->size()));

    // Odd sizes leave half a pixel, dropped toward zero. A window larger than the screen keeps
    // its title bar on it: its top-left corner at the available area's.
    const QPoint areaCorner = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    const struct {
        QSize size;
        QPoint pos;
    } cases[] = {
        { { 701, 455 }, middle({ 701, 455 }) },
        { { available.width() + 201, available.height() + 101 }, areaCorner },
    };
    list->hide();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        list->resize(c.size);
        ASSERT_EQ(list->size(), c.size);
        list->Event_Open();
        EXPECT_EQ(list->pos(), c.pos);
        EXPECT_EQ(list->size(), c.size);
    }
}

TEST_F(ProjectListTest, ResizingMovesOnlyExitAlongTheRightEdge)
{
    W_Project* list = openList();
    QWidget* content = list->centralWidget();
    const int menu = list->height() - content->height();
    struct Placed {
        QWidget* widget;
        QRect designed;
    };
    const Placed placed[] = {
        { list->WCC_Logo(), { 0, 0, 230, 400 } },
        { list->lb_project(), { 235, 33, 460, 328 } },
        { list->pb_create(), { 235, 4, 184, 22 } },
        { list->pb_delete(), { 546, 4, 147, 22 } },
        { list->pb_disconnet(), { 235, 366, 147, 22 } },
        { list->pb_exit(), { 546, 366, 147, 22 } },
    };
    for (const QSize size : { QSize(900, 520), QSize(600, 300), QSize(700, 400) }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        list->resize(size.width(), size.height() + menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->size() == size; }, 10000));
        for (const Placed& p : placed) {
            SCOPED_TRACE(p.widget->objectName().toStdString());
            QRect expected = p.designed;
            if (p.widget == list->pb_exit())
                expected.moveLeft(p.designed.left() + size.width() - 700);
            EXPECT_EQ(p.widget->geometry(), expected);
        }
    }
}

// The list

TEST_F(ProjectListTest, ShowsTheUsersOwnProjectsInTheServersOrder)
{
    // Stored in an order that is not alphabetical, and one project of another user.
    const QList<qint64> ids = addProjects({ "Zeta hall", "Alpha desk", "Mid window" });
    ASSERT_NE(Projects::addProject(server().store(), qint64(kOtherUser), "Not mine"), 0);
    server().clearRequests();

    W_Project* list = openList();
    EXPECT_EQ(names(list), QStringList({ "Zeta hall", "Alpha desk", "Mid window" }));
    EXPECT_EQ(tags(list), texts(ids));
    EXPECT_EQ(list->lb_project()->SelectedRowIndex(), -1);

    const auto sent = requestsFor("ListProject");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].memberKinds.value("userid"), "number");
    EXPECT_EQ(sent[0].body.value("userid").toInteger(), qint64(kUser));

    // Another signed-in user sees only that user's project.
    app().UserID = kOtherUser;
    list->Update();
    EXPECT_EQ(names(list), QStringList({ "Not mine" }));
}

TEST_F(ProjectListTest, AReloadShowsWhatTheAnswerListsAndSaysSoWhenItFails)
{
    addProjects({ "First", "Second" });
    W_Project* list = openList();
    ModalAnswerer messages;

    const QJsonObject gamma { { "id", 9 }, { "name", "Gamma" } };
    const QJsonObject alpha { { "id", 3 }, { "name", "Alpha" } };
    const QJsonObject beta { { "id", "15" }, { "name", "Beta" } };
    struct Case {
        const char* what;
        QJsonObject answer; // served instead of the stand-in's own list when not empty
        Failure failure;
        QStringList names;
        QStringList tags;
        const char* reason; // what the window says after kListNotLoaded; null: nothing
    };
    const Case cases[] = {
        { "rows keep the answer's order, ids as text",
            { { "count", 3 }, { "0", gamma }, { "1", alpha }, { "2", beta } }, {},
            { "Gamma", "Alpha", "Beta" }, { "9", "3", "15" }, nullptr },
        { "count 0", { { "count", 0 }, { "0", gamma } }, {}, {}, {}, nullptr },
        { "no count", { { "0", gamma } }, {}, {}, {}, nullptr },
        { "an error number, with rows", { { "error", 102 }, { "count", 1 }, { "0", gamma } }, {}, {}, {},
            "the server refused the request (error 102)." },
        { "an error text, with rows", { { "error", "Connection refused" }, { "count", 1 }, { "0", gamma } },
            {}, {}, {}, "the server refused the request." },
        { "fewer rows than counted: the rows there", { { "count", 3 }, { "0", gamma }, { "1", alpha } }, {},
            { "Gamma", "Alpha" }, { "9", "3" }, nullptr },
        { "a row that is no object ends the list",
            { { "count", 3 }, { "0", gamma }, { "1", "Alpha" }, { "2", beta } }, {}, { "Gamma" }, { "9" },
            nullptr },
        { "the server's error", {}, errorAnswer(106), {}, {}, "the server refused the request (error 106)." },
        { "HTTP status 500", {}, httpStatus(500), {}, {}, "the server answered with an error (HTTP 500)." },
        { "dropped connection", {}, dropped(), {}, {}, "the server could not be reached." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list holds the two projects, one selected, before the reload.
        Projects::registerOn(server());
        server().clearFailures();
        list->Update();
        ASSERT_EQ(names(list), QStringList({ "First", "Second" }));
        list->lb_project()->SetSelectedRowIndex(1);

        if (!c.answer.isEmpty()) {
            const QJsonObject answer = c.answer;
            server().registerAction("ListProject", [answer](const QJsonObject&) { return answer; });
        }
        server().setFailure("ListProject", c.failure);
        server().clearRequests();
        list->Update();
        EXPECT_EQ(names(list), c.names);
        EXPECT_EQ(tags(list), c.tags);
        EXPECT_EQ(list->lb_project()->SelectedRowIndex(), -1);
        EXPECT_EQ(actions(), QStringList({ "ListProject" }));
        // A failure is said in the window, never in a box on top of the editors that reload it.
        EXPECT_EQ(list->l_message()->isVisible(), c.reason != nullptr);
        EXPECT_EQ(list->pb_retry()->isVisible(), c.reason != nullptr);
        if (c.reason) {
            EXPECT_TRUE(list->l_message()->text().startsWith(W_Project::kListNotLoaded + c.reason))
                << list->l_message()->text().toStdString();
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" / ").toStdString();
}

TEST_F(ProjectListTest, AListThatCouldNotBeLoadedSaysWhyAndTryAgainShowsItOnceTheServerAnswers)
{
    addProjects({ "Lobby", "Bar" });
    W_Project* list = openList();
    ModalAnswerer messages;
    ASSERT_FALSE(list->l_message()->isVisible());
    ASSERT_FALSE(list->pb_retry()->isVisible());

    struct Case {
        const char* what;
        Failure failure;
        const char* reason;
        const char* detail;
    };
    const Case cases[] = {
        { "the connection drops", dropped(), "the server could not be reached.", nullptr },
        { "the server refuses", errorAnswer(106), "the server refused the request (error 106).",
            "error 106" },
        { "an HTTP status", httpStatus(503), "the server answered with an error (HTTP 503).",
            "HTTP status 503" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().setFailure("ListProject", c.failure);
        list->Update();
        EXPECT_TRUE(names(list).isEmpty());
        ASSERT_TRUE(list->l_message()->isVisible());
        const QString said = list->l_message()->text();
        EXPECT_TRUE(said.startsWith(W_Project::kListNotLoaded + c.reason)) << said.toStdString();
        if (c.detail) {
            EXPECT_TRUE(said.endsWith(QStringLiteral("Details: ") + c.detail)) << said.toStdString();
        }
        ASSERT_TRUE(list->pb_retry()->isVisible());
        EXPECT_EQ(list->pb_retry()->text(), "Try again");
        // Over the list, where the projects would be.
        EXPECT_TRUE(list->lb_project()->geometry().contains(list->l_message()->geometry()));
        EXPECT_TRUE(list->lb_project()->geometry().contains(list->pb_retry()->geometry()));

        // Trying again while the server still fails says so again.
        server().clearRequests();
        QTest::mouseClick(list->pb_retry(), Qt::LeftButton);
        EXPECT_EQ(actions(), QStringList({ "ListProject" }));
        EXPECT_TRUE(list->l_message()->isVisible());
        EXPECT_TRUE(names(list).isEmpty());

        // Once the server answers, trying again shows the projects and nothing else.
        server().clearFailures();
        server().clearRequests();
        QTest::mouseClick(list->pb_retry(), Qt::LeftButton);
        EXPECT_EQ(actions(), QStringList({ "ListProject" }));
        EXPECT_EQ(names(list), QStringList({ "Lobby", "Bar" }));
        EXPECT_FALSE(list->l_message()->isVisible());
        EXPECT_FALSE(list->pb_retry()->isVisible());
    }

    // The reload after an editor closes says so too, and clears it once the server answers.
    W_IDE* first = openNewProject(list);
    W_IDE* second = openNewProject(list);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    server().setFailure("ListProject", dropped());
    EXPECT_TRUE(first->close());
    EXPECT_TRUE(list->l_message()->isVisible());
    EXPECT_TRUE(names(list).isEmpty());
    server().clearFailures();
    EXPECT_TRUE(second->close());
    EXPECT_FALSE(list->l_message()->isVisible());
    EXPECT_EQ(names(list), QStringList({ "Lobby", "Bar" }));

    // An account without projects is an empty list, and no failure.
    removeAllProjects();
    server().clearRequests();
    list->Update();
    EXPECT_EQ(actions(), QStringList({ "ListProject" }));
    EXPECT_TRUE(names(list).isEmpty());
    EXPECT_FALSE(list->l_message()->isVisible());
    EXPECT_FALSE(list->pb_retry()->isVisible());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" / ").toStdString();
}

TEST_F(ProjectListTest, AReloadClearsTheSelectionButNotTheRowLastClicked)
{
    const QList<qint64> ids = addProjects({ "One", "Two", "Three" });
    W_Project* list = openList();
    MarloxListBox* projects = list->lb_project();

    clickRow(projects, 1);
    EXPECT_EQ(projects->SelectedRowIndex(), 1);
    EXPECT_EQ(projects->RowClick, 1);
    EXPECT_EQ(projects->RowTag, QString::number(ids[1]));

    // The clicked project goes on the server; the list, reloaded, no longer shows it but still
    // remembers the click.
    ASSERT_TRUE(deleteProject(QString::number(ids[1])));
    list->Update();
    EXPECT_EQ(names(list), QStringList({ "One", "Three" }));
    EXPECT_EQ(projects->SelectedRowIndex(), -1);
    EXPECT_EQ(projects->RowClick, 1);
    EXPECT_EQ(projects->RowTag, QString::number(ids[1]));
}

// Deleting

TEST_F(ProjectListTest, DeleteAsksThenDeletesTheSelectedRowsProjectAndReloads)
{
    W_Project* list = openList();
    MarloxListBox* projects = list->lb_project();
    const QStringList all { "Red", "Green", "Blue" };

    struct Case {
        const char* what;
        int click; // the row clicked first, -1 for none
        bool reload; // the list is reloaded after the click
        int select; // the row then selected by the program, -2 to leave the selection alone
        const char* answer;
        Failure failure;
        bool asks;
        int sent; // the row whose project id is sent, -1 when nothing is sent
        QStringList after;
    };
    const Case cases[] = {
        { "nothing selected", -1, false, -2, "Delete", {}, false, -1, all },
        { "the selection went with a reload", 1, true, -2, "Delete", {}, false, -1, all },
        { "cancelled", 1, false, -2, "Cancel", {}, true, -1, all },
        { "confirmed", 1, false, -2, "Delete", {}, true, 1, { "Red", "Blue" } },
        { "the selected row wins over the row clicked", 0, false, 2, "Delete", {}, true, 2,
            { "Red", "Green" } },
        { "a row selected without any click", -1, false, 0, "Delete", {}, true, 0, { "Green", "Blue" } },
        { "the server refuses: reloaded all the same", 1, false, -2, "Delete", errorAnswer(102), true, 1,
            all },
        { "the connection drops: reloaded all the same", 1, false, -2, "Delete", dropped(), true, 1, all },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().clearFailures();
        removeAllProjects();
        const QList<qint64> ids = addProjects(all);
        list->Update();
        ASSERT_EQ(names(list), all);
        // A fresh window's memory of the last click, as the list had it before this case.
        projects->RowClick = -1;
        projects->RowTag.clear();
        if (c.click >= 0)
            clickRow(projects, c.click);
        if (c.reload)
            list->Update();
        if (c.select != -2)
            projects->SetSelectedRowIndex(c.select);
        server().setFailure("DeleteProject", c.failure);
        server().clearRequests();

        ModalAnswerer messages;
        messages.press(c.answer);
        list->pb_delete()->click();

        if (c.asks) {
            // The only box shown is the question: no message follows a failure.
            EXPECT_EQ(messages.texts(), QStringList({ "Do you want to remove this project ?" }));
            EXPECT_EQ(messages.explanations(), QStringList({ kExplanation }));
            EXPECT_EQ(messages.icons(), QList<int>({ int(QMessageBox::Warning) }));
            EXPECT_EQ(messages.buttons(), QStringList({ "Delete|Cancel" }));
        } else {
            EXPECT_TRUE(messages.texts().isEmpty());
        }
        if (c.sent < 0) {
            EXPECT_TRUE(actions().isEmpty()) << actions().join(", ").toStdString();
        } else {
            EXPECT_EQ(actions(), QStringList({ "DeleteProject", "ListProject" }));
            const auto deletes = requestsFor("DeleteProject");
            ASSERT_EQ(deletes.size(), 1);
            EXPECT_EQ(deletes[0].memberKinds.value("id"), "string");
            EXPECT_EQ(deletes[0].body.value("id").toString(), QString::number(ids[c.sent]));
        }
        EXPECT_EQ(names(list), c.after);
    }
}

// Opening editor windows

TEST_F(ProjectListTest, CreateOpensOneNewProjectPerPressAndAClosingEditorReloadsTheList)
{
    addProjects({ "Lobby" });
    W_Project* list = openList();
    const QList<W_IDE*> before = editors();
    server().clearRequests();
    list->pb_create()->click();
    list->pb_create()->click();
    const QList<W_IDE*> opened = editorsOpenedSince(before);
    ASSERT_EQ(opened.size(), 2);
    for (W_IDE* editor : opened) {
        EXPECT_EQ(editor->id, 0);
        EXPECT_TRUE(editor->testAttribute(Qt::WA_DeleteOnClose));
    }
    for (W_IDE* editor : opened)
        ASSERT_TRUE(waitLoaded(editor));
    // The list stays as it was, and was not reloaded by the openings.
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(names(list), QStringList({ "Lobby" }));
    EXPECT_FALSE(actions().contains("ListProject"));

    // An editor that closes reloads the list, and is gone.
    server().clearRequests();
    QPointer<W_IDE> closing = opened[0];
    EXPECT_TRUE(closing->close());
    EXPECT_EQ(actions(), QStringList({ "ListProject" }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(editors(), QList<W_IDE*>({ opened[1] }));
    EXPECT_EQ(names(list), QStringList({ "Lobby" }));
}

TEST_F(ProjectListTest, AnEditorLeftOpenThroughASignOutReloadsTheListOfTheNextSignIn)
{
    // The program signs out through its local database, open for the whole run.
    ASSERT_TRUE(app().ConnexionLocalDB());
    addProjects({ "Lobby" });
    QPointer<W_Project> first = openList();
    QPointer<W_IDE> editor = openNewProject(first);
    ASSERT_NE(editor, nullptr);
    first->pb_disconnet()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());

    // Signed in again, as the sign-in window does it: a new list, which the editor has never
    // seen, reloads when the editor closes.
    app().UserID = kUser;
    W_Project* second = openList();
    addProjects({ "Bar" });
    server().clearRequests();
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(actions(), QStringList({ "ListProject" }));
    EXPECT_EQ(names(second), QStringList({ "Lobby", "Bar" }));
}

TEST_F(ProjectListTest, ADoubleClickOpensTheProjectOfTheRowLastClicked)
{
    const QList<qint64> ids = addProjects({ "Lobby", "Bar" });
    W_Project* list = openList();
    const QList<W_IDE*> before = editors();

    // A double click reaching the list before any click: no project id, a new project.
    emit list->lb_project()->cellDoubleClicked(0, 0);
    // The user's double click on the second row.
    doubleClickRow(list->lb_project(), 1);
    EXPECT_TRUE(list->lb_project()->isEnabled());

    const QList<W_IDE*> opened = editorsOpenedSince(before);
    ASSERT_EQ(opened.size(), 2);
    QList<qint64> openedIds;
    for (W_IDE* editor : opened) {
        openedIds << editor->id;
        EXPECT_TRUE(editor->testAttribute(Qt::WA_DeleteOnClose));
    }
    std::sort(openedIds.begin(), openedIds.end());
    EXPECT_EQ(openedIds, QList<qint64>({ 0, ids[1] }));
    for (W_IDE* editor : opened) {
        ASSERT_TRUE(waitLoaded(editor));
        if (editor->id == ids[1]) {
            EXPECT_EQ(editor->windowTitle(), "Bar");
        }
    }
}

// Signing out

TEST_F(ProjectListTest, DisconnectForgetsTheUserAndGoesBackToSigningInLeavingEditorsOpen)
{
    app().UserID = 0;
    const qint64 user
        = Accounts::addAccount(server().store(), "lea@example.com", "pw-123", "Martin", "Lea", "key");
    ASSERT_NE(user, 0);
    ASSERT_NE(Projects::addProject(server().store(), user, "Lobby"), 0);
    ModalAnswerer messages;

    // Signed in through the sign-in window, whose fields are then filled.
    ASSERT_EQ(runStartup(), kStillRunning);
    // The program keeps its local database for the whole run; here the run's loop has ended.
    ASSERT_TRUE(app().ConnexionLocalDB());
    QPointer<W_Connexion> signIn = qobject_cast<W_Connexion*>(shownWindow("W_Connexion"));
    ASSERT_NE(signIn, nullptr);
    signIn->tf_email()->setText("lea@example.com");
    signIn->tf_password()->setText("pw-123");
    signIn->pb_connect()->click();
    QPointer<W_Project> list = qobject_cast<W_Project*>(shownWindow("W_Project"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(app().UserID, quint64(user));
    ASSERT_EQ(clientRows().size(), 1);
    EXPECT_EQ(names(list), QStringList({ "Lobby" }));

    QPointer<W_IDE> editor = openNewProject(list);
    ASSERT_NE(editor, nullptr);

    list->pb_disconnet()->click();
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_TRUE(clientRows().isEmpty());
    EXPECT_EQ(shownWindow("W_Project"), nullptr);
    auto* fresh = qobject_cast<W_Connexion*>(shownWindow("W_Connexion"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->tf_email()->text(), "");
    EXPECT_EQ(fresh->tf_password()->text(), "");
    ASSERT_TRUE(editor && editor->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(signIn.isNull());

    // The editor closed now brings no project list back.
    server().clearRequests();
    EXPECT_TRUE(editor->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(hasProjectList());
    EXPECT_FALSE(actions().contains("ListProject"));
    EXPECT_EQ(shownWindow("W_Connexion"), fresh);

    // The next start asks to sign in.
    closeAllWindows();
    app().LocalDB.reset();
    EXPECT_EQ(runStartup(), kStillRunning);
    EXPECT_NE(shownWindow("W_Connexion"), nullptr);
    EXPECT_EQ(shownWindow("W_Project"), nullptr);
    EXPECT_EQ(app().UserID, 0u);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" / ").toStdString();
}

TEST_F(ProjectListTest, ASignOutThatCannotForgetTheUserSaysSoAndStillSignsOut)
{
    // Remembered on this machine, in a file that refuses to be written.
    ASSERT_TRUE(app().ConnexionLocalDB());
    const auto made = cipherfile::run(databaseFile(), Settings::databaseKey(),
        QStringLiteral("INSERT INTO client (id, nom, prenom, email, password) VALUES (%1, 'M', 'L', "
                       "'lea@example.com', ''); CREATE TRIGGER refuse BEFORE DELETE ON client BEGIN "
                       "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;")
            .arg(kUser));
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    QPointer<W_Project> list = openList();

    ModalAnswerer messages;
    list->pb_disconnet()->click();
    ASSERT_EQ(messages.texts(), QStringList { W_Project::kNotForgotten });
    ASSERT_EQ(messages.explanations().size(), 1);
    EXPECT_TRUE(messages.explanations().first().contains("attempt to write a readonly database"))
        << messages.explanations().first().toStdString();
    EXPECT_EQ(messages.icons(), QList<int> { int(QMessageBox::Warning) });

    // Signed out of this run all the same, as the user asked.
    EXPECT_EQ(app().UserID, 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());
    EXPECT_NE(shownWindow("W_Connexion"), nullptr);

    // What the message warned of: the next start signs the same user in again.
    closeAllWindows();
    app().LocalDB.reset();
    EXPECT_EQ(runStartup(), kStillRunning);
    EXPECT_NE(shownWindow("W_Project"), nullptr);
    EXPECT_EQ(app().UserID, kUser);
}

// Leaving the program

TEST_F(ProjectListTest, EscapeExitsAndTheWindowManagerCannotClose)
{
    W_Project* list = openList();
    QPointer<W_Project> guard = list;

    // A close asked for by the window manager is refused.
    QCloseEvent fromTheSystem;
    QSpontaneKeyEvent::setSpontaneous(&fromTheSystem);
    // Delivered as the system delivers it: sendEvent() would mark it as the program's own.
    app().notify(list, &fromTheSystem);
    EXPECT_FALSE(fromTheSystem.isAccepted());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(W_Project::instance(), list);

    // Escape presses Exit, which ends the program.
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    EXPECT_EQ(runAndPress([list] { QTest::keyClick(list, Qt::Key_Escape); }), 0);
    EXPECT_EQ(shownWindow("W_Project"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ProjectListTest, ExitSavesAModifiedEditorWhenAskedThenEndsTheProgram)
{
    W_Project* list = openList();
    W_IDE* editor = openNewProject(list);
    ASSERT_NE(editor, nullptr);
    editor->qv->modified = true;
    server().clearRequests();

    DialogDriver driver([](QDialog* dialog) {
        auto* prompt = qobject_cast<W_Save*>(dialog);
        ASSERT_NE(prompt, nullptr);
        prompt->tf_name()->setText("Saved on the way out");
        prompt->pb_ok()->click();
    });
    EXPECT_EQ(runAndPress([list] { list->pb_exit()->click(); }), 0);
    EXPECT_EQ(driver.shown, QStringList({ "W_Save" }));
    const auto saves = requestsFor("SetProject");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].body.value("name").toString(), "Saved on the way out");
    EXPECT_EQ(saves[0].body.value("client").toInteger(), qint64(kUser));
    // A list on its way out does not reload after each editor it closes.
    EXPECT_FALSE(actions().contains("ListProject")) << actions().join(' ').toStdString();
    EXPECT_EQ(shownWindow("W_Project"), nullptr);
    EXPECT_EQ(shownWindow("W_IDE"), nullptr);
}

TEST_F(ProjectListTest, AFailedSaveKeepsTheProgramTheListAndTheEditorOpen)
{
    W_Project* list = openList();
    W_IDE* editor = openNewProject(list);
    ASSERT_NE(editor, nullptr);
    editor->qv->modified = true;
    server().setFailure("SetProject", errorAnswer(106));

    ModalAnswerer messages; // the editor's word that the save failed
    DialogDriver driver([](QDialog* dialog) {
        if (auto* prompt = qobject_cast<W_Save*>(dialog))
            prompt->pb_ok()->click();
    });
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        { "Exit", [&] { EXPECT_EQ(runAndPress([list] { list->pb_exit()->click(); }), kStillRunning); } },
        { "closed by the program", [&] { EXPECT_FALSE(list->close()); } },
    };
    int prompts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        ++prompts;
        EXPECT_EQ(driver.shown.size(), prompts);
        EXPECT_EQ(messages.texts().size(), prompts);
        EXPECT_TRUE(list->isVisible());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->qv->modified);
        EXPECT_EQ(shownWindow("W_Project"), list);
    }
    EXPECT_EQ(requestsFor("SetProject").size(), prompts);
}

} // namespace
