#pragma once

#include "modaldialog.h"

class Listbox;
class QLabel;
class QLineEdit;
class QPushButton;
class WC_Logo;

// The sign-in window: a movable modal window through which the user gets into the program. On
// one e-mail address it signs in, creates an account (the server mails its password), has the
// server mail a new password, or ends the program. Each outcome is a line in the message label,
// the project list (after a sign-in), or the end of the run.
//
// Return and Escape press no button, and the window has no close box: it closes only by
// signing in.
class W_Connexion : public ModalDialog {
    Q_OBJECT
public:
    // The one sign-in window: the open one, or a new one, with empty fields, when none is open.
    // The caller shows it.
    static W_Connexion* instance();

    Listbox* Listbox1() const { return Listbox1_; }
    QLabel* l_email() const { return l_email_; }
    QLabel* l_password() const { return l_password_; }
    QLineEdit* tf_email() const { return tf_email_; }
    QLabel* l_titre() const { return l_titre_; }
    QLineEdit* tf_password() const { return tf_password_; }
    QPushButton* pb_connect() const { return pb_connect_; }
    QPushButton* pb_create() const { return pb_create_; }
    QLabel* l_message() const { return l_message_; }
    QPushButton* pb_reset() const { return pb_reset_; }
    WC_Logo* WCC_Logo() const { return WCC_Logo_; }
    QPushButton* pb_exit() const { return pb_exit_; }

    // Connect: signs in with the typed address and password; on success this window closes and
    // the project list shows.
    void pb_connect_Action();
    // Create my account: the server opens an account for the address and mails its password.
    void pb_create_Action();
    // Reset password: the server mails a new password to the address.
    void pb_reset_Action();
    // Exit: ends the program. Editor windows still open offer to save first.
    void pb_exit_Action();

    void Event_Open();

    // The messages of the account buttons.
    static const QString kEmailEmpty;
    static const QString kPasswordEmpty;
    static const QString kEmailInvalid;
    static const QString kNoAccount;
    static const QString kBadCredentials;
    static const QString kAccountExists;
    static const QString kError;
    // "Email was send to <address> with your password" (after Create my account) or "... with
    // your new password" (after Reset password).
    static QString mailSentText(const QString& email, bool newPassword);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    W_Connexion();
    ~W_Connexion() override;

    void CreateControls();

    Listbox* Listbox1_ = nullptr;
    QLabel* l_email_ = nullptr;
    QLabel* l_password_ = nullptr;
    QLineEdit* tf_email_ = nullptr;
    QLabel* l_titre_ = nullptr;
    QLineEdit* tf_password_ = nullptr;
    QPushButton* pb_connect_ = nullptr;
    QPushButton* pb_create_ = nullptr;
    QLabel* l_message_ = nullptr;
    QPushButton* pb_reset_ = nullptr;
    WC_Logo* WCC_Logo_ = nullptr;
    QPushButton* pb_exit_ = nullptr;
};
