/*
 * Checks a menu bar's File and Edit menus by building windows, triggering actions and comparing
 * widget text, the clipboard and the enabled items. Menus and items are found by object name. In
 * the Edit tests a fixture shows and activates a window, focus moves to one widget, aboutToShow
 * brings the items up to date, and trigger() then acts on the focused widget. The clipboard and
 * the quit-on-last-window setting belong to the whole application, so the fixture clears the first
 * and the Exit helper sets the second back to true. The Exit tests run the event loop, with a
 * timer to end it if Exit does not.
 */
#include "mainmenubar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The character after the single "&" of a caption, or 0.
QChar accessKey(const QString& caption)
{
    // For "E&xit" the index is 1, so the result is the 'x' at 2. The size check covers a caption
    // that ends in "&".
    const qsizetype at = caption.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < caption.size() ? caption[at + 1] : QChar();
}

// The search goes through all descendants and gives null if no menu has that name, so renaming an
// object in the bar breaks these tests.
QMenu* menu(MainMenuBar* bar, const char* name)
{
    return bar->findChild<QMenu*>(QString::fromLatin1(name));
}
QAction* item(MainMenuBar* bar, const char* name)
{
    return bar->findChild<QAction*>(QString::fromLatin1(name));
}

TEST(MainMenuBar, HoldsAFileAndAnEditMenuWithTheirItemsInOrder)
{
    MainMenuBar bar;
    const QList<QAction*> menus = bar.actions();
    // Stops the test here on a wrong count, because the menus are indexed below.
    ASSERT_EQ(menus.size(), 2);
    QMenu* file = menu(&bar, "FileMenu");
    QMenu* edit = menu(&bar, "EditMenu");
    ASSERT_TRUE(file && edit);
    EXPECT_EQ(menus[0], file->menuAction());
    EXPECT_EQ(menus[1], edit->menuAction());
    EXPECT_EQ(file->title(), "&File");
    EXPECT_EQ(edit->title(), "&Edit");
    EXPECT_EQ(accessKey(file->title()), QLatin1Char('F'));
    EXPECT_EQ(accessKey(edit->title()), QLatin1Char('E'));
    EXPECT_TRUE(file->menuAction()->shortcut().isEmpty());
    EXPECT_TRUE(edit->menuAction()->shortcut().isEmpty());

    ASSERT_EQ(file->actions().size(), 1);
    QAction* quit = file->actions().first();
    EXPECT_EQ(quit->objectName(), "FileQuit");
    EXPECT_EQ(quit->text(), "E&xit");
    EXPECT_EQ(accessKey(quit->text()), QLatin1Char('x'));
    EXPECT_TRUE(quit->shortcut().isEmpty());
    // Qt uses this role on macOS to move the item into the application menu, whatever its caption
    // says.
    EXPECT_EQ(quit->menuRole(), QAction::QuitRole);
    EXPECT_TRUE(quit->isEnabled() && quit->isVisible());

    struct Entry {
        const char* name;
        const char* caption; // null for a separator
        char key;
        const char* shortcut;
    };
    // Rows stand in menu order, since the loop pairs them with the actions by index. The key is
    // case-sensitive and must match the caption: "Cu&t" gives 't', not 'T'.
    const Entry entries[] = {
        { "EditUndo", "&Undo", 'U', "Ctrl+Z" },
        { "EditSeparator1", nullptr, 0, "" },
        { "EditCut", "Cu&t", 't', "Ctrl+X" },
        { "EditCopy", "&Copy", 'C', "Ctrl+C" },
        { "EditPaste", "&Paste", 'P', "Ctrl+V" },
        { "EditClear", "&Delete", 'D', "" },
        { "EditSeparator2", nullptr, 0, "" },
        { "EditSelectAll", "Select &All", 'A', "Ctrl+A" },
    };
    const QList<QAction*> items = edit->actions();
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const Entry& e = entries[i];
        QAction* action = items[i];
        EXPECT_EQ(action->objectName(), e.name) << i;
        EXPECT_EQ(action->isSeparator(), e.caption == nullptr) << e.name;
        EXPECT_TRUE(action->isVisible()) << e.name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut))) << e.name;
        if (e.caption) {
            EXPECT_EQ(action->text(), e.caption) << e.name;
            EXPECT_EQ(accessKey(action->text()), QLatin1Char(e.key)) << e.name;
        }
    }
    // Compares with key constants as well, so that this check does not depend on how Qt reads the
    // text "Ctrl+Z".
    EXPECT_EQ(item(&bar, "EditUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
}

TEST(MainMenuBar, EachWindowGetsItsOwnBar)
{
    // Two kinds of window are covered: a QMainWindow takes the bar as its own menu bar, while a
    // plain widget holds it in its layout. The dialog's layout is therefore installed before
    // create() is called.
    QMainWindow main;
    MainMenuBar* mainBar = MainMenuBar::create(&main);
    EXPECT_EQ(main.menuBar(), mainBar);

    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLineEdit);
    MainMenuBar* dialogBar = MainMenuBar::create(&dialog);
    EXPECT_EQ(layout->menuBar(), dialogBar);
    EXPECT_NE(mainBar, dialogBar);
    EXPECT_EQ(dialogBar->window(), &dialog);
}

// A window with a menu bar and a few editable widgets, shown and active.
class EditWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout is installed on the window, so widgets added to it become the window's
        // children and are deleted with it. The fixture's pointers own nothing.
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        readOnly = new QLineEdit("fixed text");
        readOnly->setReadOnly(true);
        password = new QLineEdit("secret");
        password->setEchoMode(QLineEdit::Password);
        area = new QPlainTextEdit;
        spin = new QSpinBox;
        // A spin box stops at 99 by default, which would cut the 1234 set in a later test.
        spin->setRange(0, 9999);
        button = new QPushButton("Button");
        for (QWidget* widget :
            std::initializer_list<QWidget*> { field, readOnly, password, area, spin, button })
            layout->addWidget(widget);
        bar = MainMenuBar::create(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // Keyboard focus only takes effect in an active window, so the tests cannot go on without
        // this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The clipboard outlives a single test. Text left by an earlier one would enable Paste
        // where a test expects it to be disabled.
        QApplication::clipboard()->clear();
    }

    void focus(QWidget* widget)
    {
        widget->setFocus();
        // Lets pending events be handled before the test looks at the menu.
        QCoreApplication::processEvents();
    }

    // Opens the Edit menu and chooses the item.
    void choose(const char* name)
    {
        // Emitting the signal stands in for opening the menu, which would need a popup on screen.
        // It comes before trigger() because a disabled QAction ignores trigger(), so a state left
        // from an earlier focus could block the item.
        emit menu(bar, "EditMenu")->aboutToShow();
        item(bar, name)->trigger();
    }

    // The enabled Edit items as the Edit menu shows them, as a string of letters in menu order:
    // U(ndo), T (cut), C(opy), P(aste), D(elete), A (select all).
    QString enabledItems()
    {
        emit menu(bar, "EditMenu")->aboutToShow();
        QString letters;
        const std::pair<const char*, char> items[] = { { "EditUndo", 'U' }, { "EditCut", 'T' },
            { "EditCopy", 'C' }, { "EditPaste", 'P' }, { "EditClear", 'D' }, { "EditSelectAll", 'A' } };
        for (const auto& [name, letter] : items) {
            if (item(bar, name)->isEnabled())
                letters += QLatin1Char(letter);
        }
        return letters;
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QLineEdit* readOnly = nullptr;
    QLineEdit* password = nullptr;
    QPlainTextEdit* area = nullptr;
    QSpinBox* spin = nullptr;
    QPushButton* button = nullptr;
    MainMenuBar* bar = nullptr;
};

TEST_F(EditWindow, SelectAllCutPasteUndoAndDeleteActOnTheFocusedField)
{
    // setText() clears the undo history of a line edit, so Undo starts out disabled although the
    // field has been filled.
    field->setText("hello world");
    focus(field);
    EXPECT_EQ(enabledItems(), "A") << "nothing selected, nothing on the clipboard, nothing to undo";

    choose("EditSelectAll");
    EXPECT_EQ(field->selectedText(), "hello world");
    // Paste is still missing because the clipboard is empty, and Undo because selecting text is
    // not an edit.
    EXPECT_EQ(enabledItems(), "TCDA");

    choose("EditCut");
    EXPECT_EQ(QApplication::clipboard()->text(), "hello world");
    EXPECT_EQ(field->text(), "");
    // The cut can be undone and has filled the clipboard. The field is now empty, which leaves
    // nothing to select, cut, copy or delete.
    EXPECT_EQ(enabledItems(), "UP");

    choose("EditPaste");
    EXPECT_EQ(field->text(), "hello world");
    choose("EditPaste");
    EXPECT_EQ(field->text(), "hello worldhello world");
    choose("EditUndo");
    EXPECT_EQ(field->text(), "hello world");

    // Six characters from position 5 of "hello world" are " world", with the leading space, so
    // deleting them leaves "hello".
    field->setSelection(5, 6);
    choose("EditCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), " world");
    choose("EditClear");
    EXPECT_EQ(field->text(), "hello");
    EXPECT_EQ(QApplication::clipboard()->text(), " world") << "Delete leaves the clipboard alone";

    choose("EditClear");
    EXPECT_EQ(field->text(), "hello") << "Delete without a selection deletes nothing";
}

TEST_F(EditWindow, ItemsFollowWhatTheFocusedWidgetAllows)
{
    QApplication::clipboard()->setText("pasted");

    focus(readOnly);
    readOnly->selectAll();
    EXPECT_EQ(enabledItems(), "CA") << "read-only: copy and select only";

    focus(password);
    password->selectAll();
    // The text is selected, so the missing cut and copy can only come from the masked display.
    // Paste and Delete remain because the field can still be edited.
    EXPECT_EQ(enabledItems(), "PDA") << "masked: no cut or copy";

    focus(button);
    EXPECT_EQ(enabledItems(), "") << "no text widget";

    focus(area);
    // The area is empty and unedited, so only the clipboard text set at the start enables
    // anything.
    EXPECT_EQ(enabledItems(), "P");
    choose("EditPaste");
    EXPECT_EQ(area->toPlainText(), "pasted");
    choose("EditSelectAll");
    EXPECT_EQ(enabledItems(), "UTCPDA");
    choose("EditClear");
    EXPECT_EQ(area->toPlainText(), "");
    choose("EditUndo");
    EXPECT_EQ(area->toPlainText(), "pasted");

    spin->setValue(1234);
    // The spin box takes the focus itself on behalf of its inner line edit, so the items must also
    // work when the focused widget is not a text widget of its own.
    focus(spin);
    choose("EditSelectAll");
    choose("EditCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), "1234");
}

TEST_F(EditWindow, ItemsLeftEnabledFromAnEarlierOpeningDoNothingWhereTheyDoNotApply)
{
    QApplication::clipboard()->setText("pasted");
    field->setText("editable");
    focus(field);
    field->selectAll();
    // This is the state the rest of the test relies on. From here items are triggered directly and
    // not through choose(), whose aboutToShow would update them for the new focus and hide the
    // case being tested.
    ASSERT_EQ(enabledItems(), "TCPDA");

    // Their shortcuts still reach them after the focus has moved on.
    focus(readOnly);
    readOnly->selectAll();
    for (const char* name : { "EditCut", "EditPaste", "EditClear" })
        item(bar, name)->trigger();
    EXPECT_EQ(readOnly->text(), "fixed text");
    focus(password);
    password->selectAll();
    // The clipboard still holds "pasted" from the start, so a leaked password would show as a
    // change.
    item(bar, "EditCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "pasted") << "a masked text never reaches the clipboard";
    EXPECT_EQ(field->text(), "editable") << "the field that had the focus before is left alone";
}

// A window that never lets itself be closed.
class StubbornWindow : public QWidget {
protected:
    // An ignored close event makes QWidget::close() return false and leaves the window shown.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Runs the event loop, choosing Exit in the bar once it runs; gives the loop's exit code, or
// 42 when it was still running after half a second.
int runAndExit(MainMenuBar* bar)
{
    QApplication::setQuitOnLastWindowClosed(false); // only Exit may end the loop here
    // Queued before exec(), which blocks, so the item is triggered from inside the running loop.
    // With the bar as context, the call is dropped if the bar is destroyed first.
    QTimer::singleShot(0, bar, [bar] { item(bar, "FileQuit")->trigger(); });
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    // The code 42 cannot be confused with the 0 of a normal quit. The timer is local, so it cannot
    // fire into a later loop once this function returns.
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    stillRunning.start(500);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(true);
    return code;
}

TEST(MainMenuBarExit, ClosesEveryWindowAndQuits)
{
    QWidget first;
    QWidget second;
    MainMenuBar* bar = MainMenuBar::create(&first);
    first.show();
    // The second window has no bar of its own, so its closing shows that Exit reaches beyond the
    // window it was chosen in.
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(runAndExit(bar), 0);
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
}

TEST(MainMenuBarExit, AWindowThatRefusesToCloseKeepsTheProgramRunning)
{
    StubbornWindow stubborn;
    MainMenuBar* bar = MainMenuBar::create(&stubborn);
    stubborn.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stubborn));
    // The refused close cancels the quit, so the loop runs on until the timer ends it with 42.
    EXPECT_EQ(runAndExit(bar), 42);
    EXPECT_TRUE(stubborn.isVisible());
}

} // namespace
