#pragma once

#include <QMenuBar>
#include <QPointer>

class QAction;
class QMenu;

// The application's menu bar: a File menu with the exit item and an Edit menu with the standard
// editing items. Linux has no menu bar shared by all windows, so every window that shows one
// gets its own, made by create().
//
// Exit closes every window through its own close handling and ends the program once all have
// closed; a window that refuses to close stops it, and the program goes on. The Edit items act on
// the text field, text area or spin box that holds the keyboard focus in the bar's window, and
// are enabled, whenever the Edit menu opens, by what that widget can do now.
class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit MainMenuBar(QWidget* parent = nullptr);

    // A new menu bar for the window: set as its menu bar when it is a QMainWindow, placed at the
    // top of its layout when it has one; otherwise the caller places it.
    static MainMenuBar* create(QWidget* window);

    // Closes all windows, then quits unless one of them refused to close; true when it quit.
    static bool quitApplication();
    // True while quitApplication() is closing the windows.
    static bool isQuitting();

    // Brings the Edit items' enabled state up to date with the focused widget.
    void updateEditItems();

private:
    void FileMenu();
    void EditMenu();

    // The widget that the Edit items act on: the focus widget of the bar's window.
    QWidget* editTarget() const;
    QAction* item(const char* name) const;

    QPointer<QWidget> lastFocus_;
};
