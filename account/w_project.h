#pragma once

#include <QMainWindow>

class MarloxListBox;
class QLabel;
class QPushButton;
class WC_Logo;

// The project list of the signed-in user: opens a project, or a new one, in an editor window of
// its own, deletes a project after a confirmation, signs out or ends the program. It stays open
// behind the editor windows and reloads its list whenever one of them closes.
//
// It has no close box: it closes by signing out, or with the program. Escape presses Exit.
class W_Project : public QMainWindow {
    Q_OBJECT
public:
    // The one project list window: the open one, or a new one (placed and loaded) when none is
    // open. The caller shows it.
    static W_Project* instance();

    QPushButton* pb_create() const { return pb_create_; }
    WC_Logo* WCC_Logo() const { return WCC_Logo_; }
    QPushButton* pb_exit() const { return pb_exit_; }
    QPushButton* pb_disconnet() const { return pb_disconnet_; }
    QPushButton* pb_delete() const { return pb_delete_; }
    MarloxListBox* lb_project() const { return lb_project_; }
    // Over the list while it could not be loaded: why, and a button that loads it again.
    QLabel* l_message() const { return l_message_; }
    QPushButton* pb_retry() const { return pb_retry_; }

    // Create new project...: a new editor window for a new project.
    void pb_create_Action();
    // Exit: ends the program; editor windows offer to save first.
    void pb_exit_Action();
    // Disconnect: forgets the signed-in user and goes back to the sign-in window. Editor windows
    // stay open. When the user cannot be forgotten on this computer, a message says so first.
    void pb_disconnet_Action();
    // Delete project: after a confirmation, deletes the selected row's project on the server and
    // reloads the list.
    void pb_delete_Action();
    // A double click on a row: the project last clicked opens in a new editor window.
    void lb_project_DoubleClick();

    // Places the window in the middle of the main screen and loads the list.
    void Event_Open();
    // Reloads the list: one row per project of the signed-in user, in the server's order, each
    // tagged with the project's id. When the server cannot give the list, it stays empty and the
    // window says why, with "Try again": an empty list must not pass for an empty account.
    void Update();

    // The question asked before a project is deleted.
    static const QString kDeleteQuestion;
    // Said when signing out could not forget the user on this computer.
    static const QString kNotForgotten;
    // Begins what the window says when the list could not be loaded; the reason follows.
    static const QString kListNotLoaded;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    W_Project();
    ~W_Project() override;

    void CreateControls();
    // Reloads the list once the event loop next runs, if the window is still open then; several
    // calls before that reload it once.
    void updateLater();
    // The height of the menu bar above the content.
    int menuHeight() const;
    // Opens a project in a new editor window, which deletes itself when it closes and then has
    // the open list reload.
    static void openEditor(const QString& projectId);
    // An editor opened from a project list has closed.
    static void editorClosed();

    QPushButton* pb_create_ = nullptr;
    WC_Logo* WCC_Logo_ = nullptr;
    QPushButton* pb_exit_ = nullptr;
    QPushButton* pb_disconnet_ = nullptr;
    QPushButton* pb_delete_ = nullptr;
    MarloxListBox* lb_project_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_retry_ = nullptr;
    bool signingOut_ = false;
    // Closing the editor windows on the way out: they need not reload the list one by one.
    bool closingEditors_ = false;
    bool updatePending_ = false;
};
