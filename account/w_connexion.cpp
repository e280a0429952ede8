/*
 * Runs the sign-in window and turns its buttons into account requests. The account buttons clear
 * the message line, check what was typed, and stop at the first failed check with one line in
 * l_message_. Connecting and creating go through App, while a password reset calls RemoteApi
 * directly. A successful sign-in gives way to W_Project, whose sign-out comes back through
 * instance(). The window in use is registered in openWindow(), and closing clears that entry so
 * that the next instance() call builds a fresh one.
 */
#include "w_connexion.h"

#include "app.h"
#include "listbox.h"
#include "mainmenubar.h"
#include "marloxapi.h"
#include "remoteapi.h"
#include "w_ide.h"
#include "w_project.h"
#include "wc_logo.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

// The pointer turns null by itself once the window is destroyed, but deletion on close is
// deferred. The closing code therefore also clears it by hand, or instance() could hand out a
// window about to be deleted.
QPointer<W_Connexion>& openWindow()
{
    static QPointer<W_Connexion> window;
    return window;
}

} // namespace

const QString W_Connexion::kEmailEmpty = QStringLiteral("Email can't be empty");
const QString W_Connexion::kPasswordEmpty = QStringLiteral("Password can't be empty");
const QString W_Connexion::kEmailInvalid = QStringLiteral("Email is not valid");
const QString W_Connexion::kNoAccount
    = QStringLiteral("No account associated with the email address. please create a new account");
const QString W_Connexion::kBadCredentials = QStringLiteral("Email/password invalid");
const QString W_Connexion::kAccountExists = QStringLiteral("Account already exists with this email address");
const QString W_Connexion::kError = QStringLiteral("Error");

QString W_Connexion::mailSentText(const QString& email, bool newPassword)
{
    return QStringLiteral("Email was send to ") + email
        + (newPassword ? QStringLiteral(" with your new password") : QStringLiteral(" with your password"));
}

W_Connexion* W_Connexion::instance()
{
    QPointer<W_Connexion>& window = openWindow();
    if (!window)
        window = new W_Connexion();
    return window;
}

W_Connexion::W_Connexion() : ModalDialog(700, 400)
{
    setObjectName(QStringLiteral("W_Connexion"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvel"));
    // The controls must exist before Event_Open below, which writes to l_message_.
    CreateControls();

    // No button answers Return or Escape.
    setDefaultButton(nullptr);
    setCancelButton(nullptr);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Subtracts centres, not corners: on a 1920 by 1080 area at the origin, a 700 by 400
        // window gets (959, 539) minus (349, 199) and moves to (610, 340).
        move(available.center() - rect().center());
    }
    Event_Open();
}

W_Connexion::~W_Connexion()
{
    // A newer window may already be registered when this one is finally deleted, so the entry is
    // cleared only if it still names this one.
    if (openWindow() == this)
        openWindow() = nullptr;
}

void W_Connexion::CreateControls()
{
    WCC_Logo_ = place<WC_Logo>("WCC_Logo", { 0, 0, 230, 400 });

    // The bordered white panel behind the sign-in fields; it never holds rows.
    Listbox1_ = place<Listbox>("Listbox1", { 230, 0, 471, 359 });
    Listbox1_->SetHasHeading(false);
    Listbox1_->setFocusPolicy(Qt::NoFocus);
    Listbox1_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Listbox1_->setFrameShape(QFrame::Box);

    // The sign-in controls live on the panel.
    l_titre_ = place<QLabel>(Listbox1_, "l_titre", { 243, 20, 438, 20 },
        QStringLiteral("Create your account or connect to your account :"));
    l_email_ = place<QLabel>(Listbox1_, "l_email", { 243, 52, 438, 20 }, QStringLiteral("Email :"));
    tf_email_ = place<QLineEdit>(Listbox1_, "tf_email", { 243, 84, 438, 24 });
    l_password_ = place<QLabel>(Listbox1_, "l_password", { 243, 118, 438, 20 }, QStringLiteral("Password :"));
    tf_password_ = place<QLineEdit>(Listbox1_, "tf_password", { 243, 150, 438, 24 });
    tf_password_->setEchoMode(QLineEdit::Password);
    pb_create_ = place<QPushButton>(
        Listbox1_, "pb_create", { 243, 184, 167, 22 }, QStringLiteral("Create my account"));
    pb_connect_
        = place<QPushButton>(Listbox1_, "pb_connect", { 538, 184, 143, 22 }, QStringLiteral("Connect"));
    l_message_ = place<QLabel>(Listbox1_, "l_message", { 243, 231, 438, 66 }, QString());
    l_message_->setWordWrap(true);
    l_message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pb_reset_
        = place<QPushButton>(Listbox1_, "pb_reset", { 243, 309, 167, 22 }, QStringLiteral("Reset password"));

    pb_exit_ = place<QPushButton>("pb_exit", { 551, 365, 143, 22 }, QStringLiteral("Exit"));

    // Black text on the white panel, whatever the system's colours.
    for (QLabel* label : { l_titre_, l_email_, l_password_, l_message_ }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    for (QLineEdit* edit : { tf_email_, tf_password_ }) {
        setPointSize(edit, 14);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::white);
        edit->setPalette(palette);
    }
    setPointSize(l_message_, 14);
    for (QPushButton* button : { pb_create_, pb_connect_, pb_reset_, pb_exit_ })
        setPointSize(button, 16);

    // Each call puts its second widget after its first, so the pairs must run in this order to
    // form one chain. Connect comes before Create, although Create stands to its left.
    setTabOrder(tf_email_, tf_password_);
    setTabOrder(tf_password_, pb_connect_);
    setTabOrder(pb_connect_, pb_create_);
    setTabOrder(pb_create_, pb_reset_);
    setTabOrder(pb_reset_, pb_exit_);

    connect(pb_connect_, &QPushButton::clicked, this, &W_Connexion::pb_connect_Action);
    connect(pb_create_, &QPushButton::clicked, this, &W_Connexion::pb_create_Action);
    connect(pb_reset_, &QPushButton::clicked, this, &W_Connexion::pb_reset_Action);
    connect(pb_exit_, &QPushButton::clicked, this, &W_Connexion::pb_exit_Action);
}

void W_Connexion::Event_Open()
{
    l_message_->setText(QString());
}

// The first failed check wins: with "abc" typed and no password the message is kPasswordEmpty, as
// the address format is tested later. ExistUser comes before ConnectUser so that an unknown
// address reads kNoAccount rather than kBadCredentials.
void W_Connexion::pb_connect_Action()
{
    l_message_->setText(QString());
    // The fields count exactly as typed: blanks are characters.
    const QString email = tf_email_->text();
    const QString password = tf_password_->text();
    if (email.isEmpty()) {
        l_message_->setText(kEmailEmpty);
        return;
    }
    if (password.isEmpty()) {
        l_message_->setText(kPasswordEmpty);
        return;
    }
    if (!MarloxApi::IsEmail(email)) {
        l_message_->setText(kEmailInvalid);
        return;
    }
    App* app = App::instance();
    if (!app->ExistUser(email)) {
        l_message_->setText(kNoAccount);
        return;
    }
    if (!app->ConnectUser(email, password)) {
        l_message_->setText(kBadCredentials);
        return;
    }
    // A closed sign-in window is gone: the next one starts empty.
    Close();
    // From here on instance() makes a new window, though this one lives on until the event loop
    // handles its deletion.
    if (openWindow() == this)
        openWindow() = nullptr;
    // Deferred because this runs inside a click of pb_connect_, which belongs to this window:
    // deleting at once would destroy the button during its own signal.
    deleteLater();
    // The project list loads in its constructor for App's UserID, so it is built only once
    // ConnectUser has succeeded.
    W_Project::instance()->show();
}

// Here an existing account is what stops the request, the reverse of pb_connect_Action. The
// password field is not read.
void W_Connexion::pb_create_Action()
{
    l_message_->setText(QString());
    const QString email = tf_email_->text();
    if (email.isEmpty()) {
        l_message_->setText(kEmailEmpty);
        return;
    }
    if (!MarloxApi::IsEmail(email)) {
        l_message_->setText(kEmailInvalid);
        return;
    }
    App* app = App::instance();
    if (app->ExistUser(email)) {
        l_message_->setText(kAccountExists);
        return;
    }
    l_message_->setText(app->CreateUser(email) ? mailSentText(email, false) : kError);
}

void W_Connexion::pb_reset_Action()
{
    l_message_->setText(QString());
    const QString email = tf_email_->text();
    if (email.isEmpty()) {
        l_message_->setText(kEmailEmpty);
        return;
    }
    // The server decides whether the address is one: it is sent as typed.
    Dictionary params { { QStringLiteral("email"), email },
        { QStringLiteral("mode"), QStringLiteral("password") } };
    // No ExistUser test comes first: whatever the reason for an unsuccessful answer, the user
    // reads kError.
    const RemoteAnswer answer = RemoteApi().Call(QStringLiteral("SetProfil"), params);
    l_message_->setText(answer.Success() ? mailSentText(email, true) : kError);
}

void W_Connexion::pb_exit_Action()
{
    MainMenuBar::quitApplication();
}

// The order of the two tests matters: a request from the window system is refused before closeAll
// runs, so it closes no editor. If closeAll reports false, the window stays registered, as
// openWindow() is cleared only past that point.
void W_Connexion::closeEvent(QCloseEvent* event)
{
    // There is no close box: the window manager cannot close it. The program closes it on its
    // way out, once the editors left open after a sign-out have had their say.
    if (event->spontaneous() || !W_IDE::closeAll()) {
        event->ignore();
        return;
    }
    if (openWindow() == this)
        openWindow() = nullptr;
    event->accept();
}
