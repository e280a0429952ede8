/*
 * Builds a window's File and Edit menus, applies editing commands to the widget that has the
 * focus, and closes the program's windows on exit. The table editItems drives the Edit menu:
 * EditMenu creates an action from each entry, and updateEditItems finds it again by object name.
 * Enabling and running both go through editTarget and canDo, which pick the handling by widget
 * type. The exit action calls quitApplication, which keeps a program-wide flag set while it asks
 * the visible windows to close.
 */
#include "mainmenubar.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>

namespace {

enum class EditCommand { Undo, Cut, Copy, Paste, Clear, SelectAll };

bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

// The line edit that does the typing of a focused widget, or null.
QLineEdit* lineEditOf(QWidget* widget)
{
    if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
        return lineEdit;
    // A spin box keeps its line edit as a direct child without public access to it, hence the
    // search by type.
    if (qobject_cast<QAbstractSpinBox*>(widget))
        return widget->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    return nullptr;
}

bool canDo(QLineEdit* edit, EditCommand command)
{
    const bool writable = !edit->isReadOnly();
    // A field whose echo mode hides the typing, such as a password field, must not give its text
    // to the clipboard, so neither Copy nor Cut applies; Clear needs only a selection.
    const bool copyable = edit->hasSelectedText() && edit->echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::Undo:
        return writable && edit->isUndoAvailable();
    case EditCommand::Cut:
        return writable && copyable;
    case EditCommand::Copy:
        return copyable;
    case EditCommand::Paste:
        return writable && clipboardHasText();
    case EditCommand::Clear:
        return writable && edit->hasSelectedText();
    case EditCommand::SelectAll:
        return !edit->text().isEmpty();
    }
    return false;
}

void run(QLineEdit* edit, EditCommand command)
{
    switch (command) {
    case EditCommand::Undo:
        edit->undo();
        break;
    case EditCommand::Cut:
        edit->cut();
        break;
    case EditCommand::Copy:
        edit->copy();
        break;
    case EditCommand::Paste:
        edit->paste();
        break;
    case EditCommand::Clear:
        // Without a selection del() would erase the character to the right of the cursor.
        if (edit->hasSelectedText())
            edit->del();
        break;
    case EditCommand::SelectAll:
        edit->selectAll();
        break;
    }
}

// QTextEdit and QPlainTextEdit share these operations without sharing a base that has them.
template <typename TextArea> bool canDo(TextArea* area, EditCommand command)
{
    const bool writable = !area->isReadOnly();
    const bool selection = area->textCursor().hasSelection();
    switch (command) {
    case EditCommand::Undo:
        return writable && area->document()->isUndoAvailable();
    case EditCommand::Cut:
        return writable && selection;
    case EditCommand::Copy:
        return selection;
    case EditCommand::Paste:
        return writable && area->canPaste();
    case EditCommand::Clear:
        return writable && selection;
    case EditCommand::SelectAll:
        return !area->document()->isEmpty();
    }
    return false;
}

template <typename TextArea> void run(TextArea* area, EditCommand command)
{
    switch (command) {
    case EditCommand::Undo:
        area->undo();
        break;
    case EditCommand::Cut:
        area->cut();
        break;
    case EditCommand::Copy:
        area->copy();
        break;
    case EditCommand::Paste:
        area->paste();
        break;
    case EditCommand::Clear:
        if (!area->isReadOnly()) {
            // A QTextCursor edits the document even when the widget is read-only, hence the check
            // above. textCursor() returns a copy, so the changed cursor is set back on the widget.
            QTextCursor cursor = area->textCursor();
            cursor.removeSelectedText();
            area->setTextCursor(cursor);
        }
        break;
    case EditCommand::SelectAll:
        area->selectAll();
        break;
    }
}

bool canDo(QWidget* widget, EditCommand command)
{
    if (!widget)
        return false;
    // The concrete pointer type selects the overload; passing the QWidget pointer on would call
    // this same function again.
    if (QLineEdit* edit = lineEditOf(widget))
        return canDo(edit, command);
    if (auto* area = qobject_cast<QTextEdit*>(widget))
        return canDo(area, command);
    if (auto* area = qobject_cast<QPlainTextEdit*>(widget))
        return canDo(area, command);
    return false;
}

void run(QWidget* widget, EditCommand command)
{
    // Checked again at the moment of running: the enabled state dates from the last
    // updateEditItems(), and the focus, selection or clipboard may have changed since.
    if (!canDo(widget, command))
        return;
    if (QLineEdit* edit = lineEditOf(widget))
        run(edit, command);
    else if (auto* area = qobject_cast<QTextEdit*>(widget))
        run(area, command);
    else if (auto* area = qobject_cast<QPlainTextEdit*>(widget))
        run(area, command);
}

struct EditItem {
    const char* name;
    const char* caption; // "-" makes a separator
    const char* shortcut; // empty: none
    // Unused for separators, whose entries hold Undo only to fill the field.
    EditCommand command;
};

// The Edit menu, in order.
const EditItem editItems[] = {
    { "EditUndo", "&Undo", "Ctrl+Z", EditCommand::Undo },
    { "EditSeparator1", "-", "", EditCommand::Undo },
    { "EditCut", "Cu&t", "Ctrl+X", EditCommand::Cut },
    { "EditCopy", "&Copy", "Ctrl+C", EditCommand::Copy },
    { "EditPaste", "&Paste", "Ctrl+V", EditCommand::Paste },
    { "EditClear", "&Delete", "", EditCommand::Clear },
    { "EditSeparator2", "-", "", EditCommand::Undo },
    { "EditSelectAll", "Select &All", "Ctrl+A", EditCommand::SelectAll },
};

bool isSeparator(const EditItem& item)
{
    return QLatin1String(item.caption) == QLatin1String("-");
}

bool isMenuWidget(QWidget* widget)
{
    return qobject_cast<QMenuBar*>(widget) || qobject_cast<QMenu*>(widget);
}

} // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent)
{
    FileMenu();
    EditMenu();

    // Opening the menu bar from the keyboard moves the focus into it; the Edit items keep acting
    // on the widget that had it before.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that nothing in the program has the focus, and a menu widget is only
        // a stop on the way to an item; neither replaces the remembered widget.
        if (now && !isMenuWidget(now) && now->window() == window())
            lastFocus_ = now;
    });
}

MainMenuBar* MainMenuBar::create(QWidget* window)
{
    auto* bar = new MainMenuBar(window);
    // A QMainWindow is tested first because it has a layout of its own and would otherwise take
    // the second branch. With a null window the bar has no parent and belongs to the caller.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window))
        mainWindow->setMenuBar(bar);
    else if (window && window->layout())
        window->layout()->setMenuBar(bar);
    return bar;
}

void MainMenuBar::FileMenu()
{
    auto* menu = new QMenu(QStringLiteral("&File"), this);
    menu->setObjectName(QStringLiteral("FileMenu"));
    addMenu(menu);

    auto* quit = new QAction(QStringLiteral("E&xit"), menu);
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [] { quitApplication(); });
    // The lookup needs the object name set above and the menu as a direct child of the bar; if
    // either changes, it gives null.
    findChild<QMenu*>(QStringLiteral("FileMenu"), Qt::FindDirectChildrenOnly)->addAction(quit);
}

void MainMenuBar::EditMenu()
{
    auto* menu = new QMenu(QStringLiteral("&Edit"), this);
    menu->setObjectName(QStringLiteral("EditMenu"));
    addMenu(menu);

    for (const EditItem& entry : editItems) {
        auto* action = new QAction(menu);
        action->setObjectName(QString::fromLatin1(entry.name));
        if (isSeparator(entry)) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromLatin1(entry.caption));
            action->setShortcut(
                QKeySequence::fromString(QString::fromLatin1(entry.shortcut), QKeySequence::PortableText));
            // With the default role, Qt may move an item to the macOS application menu because of
            // its text; NoRole keeps it here.
            action->setMenuRole(QAction::NoRole);
            const EditCommand command = entry.command;
            connect(action, &QAction::triggered, this, [this, command] { run(editTarget(), command); });
        }
        findChild<QMenu*>(QStringLiteral("EditMenu"), Qt::FindDirectChildrenOnly)->addAction(action);
    }
    connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::updateEditItems);
    // Must come after the loop, since updateEditItems() expects to find an action for each entry
    // that is not a separator.
    updateEditItems();
}

QWidget* MainMenuBar::editTarget() const
{
    // The program-wide focus comes first. When it lies in another window, for example in an open
    // menu, which is a window itself, the focus widget of the bar's own window is taken; if that
    // is the menu bar, lastFocus_ steps in. Null means no target, and the Edit items then do
    // nothing.
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != window())
        target = window()->focusWidget();
    if (!target || isMenuWidget(target))
        target = lastFocus_;
    if (target && target->window() != window())
        return nullptr;
    return target;
}

QAction* MainMenuBar::item(const char* name) const
{
    // Actions are children of their menu, not of the bar, so this relies on findChild searching
    // all levels by default.
    return findChild<QAction*>(QString::fromLatin1(name));
}

void MainMenuBar::updateEditItems()
{
    QWidget* target = editTarget();
    for (const EditItem& entry : editItems) {
        if (!isSeparator(entry))
            item(entry.name)->setEnabled(canDo(target, entry.command));
    }
}

namespace {
bool quitting = false;
}

bool MainMenuBar::isQuitting()
{
    return quitting;
}

bool MainMenuBar::quitApplication()
{
    // Restored on each way out, also after a refusal. If a close handler calls quitApplication()
    // again, the inner call restores true, so the flag stays set until the outer one ends.
    const QScopedValueRollback<bool> busy(quitting, true);
    // Modal windows first, as they would be on the way out, then every other visible window;
    // each is asked once, since a close handler may open or hide others.
    QList<QPointer<QWidget>> asked;
    // A QPointer turns null when its widget is destroyed, so a new window that happens to get the
    // same address is not taken for one already asked.
    const auto wasAsked = [&asked](QWidget* widget) { return asked.contains(QPointer<QWidget>(widget)); };
    for (;;) {
        QWidget* next = nullptr;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && !wasAsked(modal)) {
            next = modal;
        } else {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->windowType() != Qt::Desktop && !wasAsked(widget)) {
                    next = widget;
                    break;
                }
            }
        }
        if (!next)
            break;
        // Recorded before close(), whose handlers may destroy the widget; a window still visible
        // afterwards is then not picked again, which lets the loop end.
        asked.append(next);
        if (!next->close())
            return false;
    }
    QCoreApplication::quit();
    return true;
}
