/*
 * Tests the sign-in window by driving the real widget with mouse and key events against a test
 * HTTP server, then reading back what the user would see and what the server received. The
 * SignInTest fixture starts the application and the server, registers one known account and shows
 * the window; the tests then fill the fields, click a button and compare the message line, the
 * logged requests, the mails and the signed-in user. Window, server log, mail list and account
 * store are shared by the steps of a test, so request logs are cleared, and failures undone,
 * before the next step is judged. The table-driven tests run their rows in order against the same
 * window and the same store.
 */
#include "accounts.h"
#include "appfixture.h"
#include "cipherfile.h"
#include "listbox.h"
#include "settings.h"
#include "testhttpserver.h"
#include "w_connexion.h"
#include "wc_logo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The stored spelling is in lower case. A test that types the address in another case can
// therefore tell whether the program kept the typed text or the server's version.
const QString kKnownEmail = QStringLiteral("known@example.com");
// Holds blanks and a capital on purpose for the comparisons: the password must reach the server
// exactly as typed.
const QString kKnownPassword = QStringLiteral("Right pass 1");

// Where a control sits in its window, whatever widget it lives on.
QRect windowGeometry(const QWidget* control)
{
    // A control's own position is relative to its parent, so one on the panel at x 230 would
    // report x 13. mapTo adds the offsets up to the window and gives 243, which is the figure the
    // layout table uses.
    return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size());
}

// The sign-in window, shown, against the stand-in's own accounts: one account with a known
// password, and the mails the server would send.
class SignInTest : public AppFixture {
protected:
    // The buttons that press() can use together with the two fields. Exit is left out because it
    // reads neither field; tests click it directly.
    enum Button { Connect, Create, Reset };

    // The order matters: the base fixture comes first because app() and server() are used right
    // after it, and the account must exist before the window can be used. A failed ASSERT here
    // makes the test framework skip the test body, so tests may rely on a shown window and a valid
    // knownId_.
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(app().ConnexionLocalDB());
        // The lock pairs with the one in mails(), so a mail may be recorded on a different thread
        // from the one that reads the list.
        standin::Accounts::registerOn(server(), [this](const standin::Mail& mail) {
            QMutexLocker locker(&mailsLock_);
            mails_.append(mail);
        });
        QString error;
        // Returns the new account's id, or 0 on failure with the reason in `error`. The names, the
        // weather key and the id are compared again after a successful sign-in.
        knownId_ = standin::Accounts::addAccount(
            server().store(), kKnownEmail, kKnownPassword, "Martin", "Léa", "weather-key", &error);
        ASSERT_NE(knownId_, 0) << error.toStdString();
        window_ = W_Connexion::instance();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }

    // Looks the button up at each call, through the window's accessors, so it needs a window that
    // still exists.
    QPushButton* button(Button which) const
    {
        switch (which) {
        case Connect:
            return window_->pb_connect();
        case Create:
            return window_->pb_create();
        case Reset:
            return window_->pb_reset();
        }
        // Reached only with a value outside the enumeration, since each case above returns.
        return nullptr;
    }

    // Fills both fields and presses the button with the mouse, as a user does.
    void press(Button which, const QString& email, const QString& password)
    {
        // setText replaces what an earlier step left in the field. Callers read the message line
        // as soon as press() returns, so the window must have handled the server's answers by the
        // time the click has been delivered.
        window_->tf_email()->setText(email);
        window_->tf_password()->setText(password);
        QTest::mouseClick(button(which), Qt::LeftButton);
    }

    QString message() const { return window_->l_message()->text(); }

    // Returns a copy made while the lock is held; the caller can then index it freely even if
    // another mail arrives.
    QList<standin::Mail> mails()
    {
        QMutexLocker locker(&mailsLock_);
        return mails_;
    }

    // Points the program back at the test server after unplugServer(). The variable changes for
    // the whole process, so a test that unplugs the server must call this before its next row.
    void plugServer() { qputenv("QUORVEL_SERVER", server().baseUrl().toUtf8()); }

    // A QPointer turns null when the window is deleted, which lets the tests tell a window that is
    // merely hidden from one that is gone.
    QPointer<W_Connexion> window_;
    qint64 knownId_ = 0;

private:
    // Guards mails_, which the mail callback appends to and mails() copies.
    QMutex mailsLock_;
    QList<standin::Mail> mails_;
};

TEST_F(SignInTest, WindowIsAFixedMovableModalWindowWithoutCloseBox)
{
    EXPECT_EQ(window_->objectName(), QStringLiteral("W_Connexion"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Quorvel"));
    EXPECT_EQ(window_->size(), QSize(700, 400));
    // Equal minimum and maximum sizes are what stop the user from resizing the window; the size
    // alone would only be its starting value.
    EXPECT_EQ(window_->minimumSize(), QSize(700, 400));
    EXPECT_EQ(window_->maximumSize(), QSize(700, 400));
    EXPECT_EQ(window_->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window_->isWindow());

    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint); // only the hints asked for
    EXPECT_TRUE(flags & Qt::WindowTitleHint); // a title bar to move it by
    // With CustomizeWindowHint set, a box appears only if its own flag is given, so each flag is
    // checked to be absent. A failure prints the flag in hexadecimal, as Qt's headers write it.
    for (const Qt::WindowType box : { Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
             Qt::WindowMaximizeButtonHint, Qt::WindowFullscreenButtonHint }) {
        EXPECT_FALSE(flags & box) << std::hex << int(box);
    }

    // It opens empty.
    EXPECT_TRUE(window_->tf_email()->text().isEmpty());
    EXPECT_TRUE(window_->tf_password()->text().isEmpty());
    EXPECT_TRUE(message().isEmpty());
    // No button is the default one, and nothing has a tooltip.
    for (const QPushButton* pushButton : window_->findChildren<QPushButton*>()) {
        SCOPED_TRACE(pushButton->objectName().toStdString());
        // Both properties count: in a dialog, an auto-default button becomes the default one when
        // it takes the focus, and Return would then press it.
        EXPECT_FALSE(pushButton->isDefault());
        EXPECT_FALSE(pushButton->autoDefault());
    }
    for (const QWidget* child : window_->findChildren<QWidget*>())
        EXPECT_TRUE(child->toolTip().isEmpty()) << child->objectName().toStdString();
}

TEST_F(SignInTest, ControlsSitWhereTheDesignPutsThemWithTheirCaptionsAndFonts)
{
    // Caption and text are read through different widget classes with no common accessor, so the
    // kind picks the cast and the checks that go with it.
    enum Kind { Label, Field, PushButton };
    struct Case {
        const char* name;
        QWidget* control;
        Kind kind;
        QString text;
        // Also yields the point at which the test looks for a covering widget. For tf_email, x
        // runs from 243 to 680 and y from 84 to 107, so the middle is (461, 95) in whole pixels.
        QRect geometry; // in window coordinates
        int points; // 0: the system's default size
    };
    const Case cases[] = {
        { "l_titre", window_->l_titre(), Label,
            "Create your account or connect to your account :", { 243, 20, 438, 20 }, 0 },
        { "l_email", window_->l_email(), Label, "Email :", { 243, 52, 438, 20 }, 0 },
        { "tf_email", window_->tf_email(), Field, "", { 243, 84, 438, 24 }, 14 },
        { "l_password", window_->l_password(), Label, "Password :", { 243, 118, 438, 20 }, 0 },
        { "tf_password", window_->tf_password(), Field, "", { 243, 150, 438, 24 }, 14 },
        { "pb_create", window_->pb_create(), PushButton, "Create my account", { 243, 184, 167, 22 }, 16 },
        { "pb_connect", window_->pb_connect(), PushButton, "Connect", { 538, 184, 143, 22 }, 16 },
        { "l_message", window_->l_message(), Label, "", { 243, 231, 438, 66 }, 14 },
        { "pb_reset", window_->pb_reset(), PushButton, "Reset password", { 243, 309, 167, 22 }, 16 },
        { "pb_exit", window_->pb_exit(), PushButton, "Exit", { 551, 365, 143, 22 }, 16 },
    };
    const QFont systemFont = QApplication::font();
    Listbox* panel = window_->Listbox1();
    ASSERT_NE(panel, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.control, nullptr);
        // The search goes through nested children too, so it finds the controls on the panel. It
        // proves that the object name matches the accessor's name.
        EXPECT_EQ(window_->findChild<QWidget*>(QString::fromLatin1(c.name)), c.control);
        EXPECT_EQ(windowGeometry(c.control), c.geometry);
        // Every control but Exit lies on the white panel; Exit lies on the window below it.
        EXPECT_EQ(c.control->parentWidget(),
            QByteArray(c.name) == "pb_exit" ? static_cast<QWidget*>(window_.data()) : panel);
        // Nothing covers it: its middle belongs to it.
        EXPECT_EQ(window_->childAt(c.geometry.center()), c.control);
        // True only if the parents are visible as well, so a hidden panel would fail here for each
        // control on it.
        EXPECT_TRUE(c.control->isVisible());
        EXPECT_EQ(c.control->font().family(), systemFont.family());
        // Sizes are layout points: that many pixels high.
        if (c.points)
            EXPECT_EQ(QFontInfo(c.control->font()).pixelSize(), c.points);
        else
            EXPECT_EQ(c.control->font().pointSize(), systemFont.pointSize());

        switch (c.kind) {
        case Label: {
            const auto* label = qobject_cast<QLabel*>(c.control);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
            // An unfilled label lets the white of the panel show through behind its text.
            EXPECT_FALSE(label->autoFillBackground());
            break;
        }
        case Field: {
            const auto* field = qobject_cast<QLineEdit*>(c.control);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(), c.text);
            EXPECT_TRUE(field->hasFrame());
            EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::white));
            break;
        }
        case PushButton: {
            const auto* pushButton = qobject_cast<QPushButton*>(c.control);
            ASSERT_NE(pushButton, nullptr);
            EXPECT_EQ(pushButton->text(), c.text);
            break;
        }
        }
    }
    EXPECT_EQ(window_->tf_email()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(window_->tf_password()->echoMode(), QLineEdit::Password);
    // The message area is 438 wide and 66 high; the longer answers need to wrap to stay readable
    // in it.
    EXPECT_TRUE(window_->l_message()->wordWrap());

    // The panel behind the fields: a bordered, empty one-column list without a heading.
    EXPECT_EQ(panel->objectName(), QStringLiteral("Listbox1"));
    EXPECT_EQ(panel->parentWidget(), window_.data());
    // The panel starts at x 230, right where the logo's 230 pixels end, and its last column is x
    // 700. It ends at y 358, above the Exit button, which starts at y 365.
    EXPECT_EQ(panel->geometry(), QRect(230, 0, 471, 359));
    EXPECT_EQ(panel->RowCount(), 0);
    EXPECT_EQ(panel->ColumnCount(), 1);
    EXPECT_FALSE(panel->HasHeading());
    EXPECT_NE(panel->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panel->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // The logo panel at the left edge.
    WC_Logo* logo = window_->WCC_Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->objectName(), QStringLiteral("WCC_Logo"));
    EXPECT_EQ(logo->parentWidget(), window_.data());
    EXPECT_EQ(logo->geometry(), QRect(0, 0, 230, 400));
    EXPECT_EQ(logo->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(logo->autoFillBackground());
}

TEST_F(SignInTest, TabMovesThroughTheFieldsAndButtonsInOrder)
{
    window_->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, so the checks
    // below would see none without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    window_->tf_email()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), window_->tf_email());

    // Starts with the field after the e-mail field and ends with the e-mail field itself, so the
    // loop also proves that Tab wraps round from Exit.
    const QList<QWidget*> order { window_->tf_password(), window_->pb_connect(), window_->pb_create(),
        window_->pb_reset(), window_->pb_exit(), window_->tf_email() };
    for (QWidget* expected : order) {
        // The key goes to whichever widget really has the focus, not to the one expected, so the
        // walk follows the window's own chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "expected " << expected->objectName().toStdString() << ", got "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
    }
    // And back again.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        // The forward walk ended on the last entry, index 5, so the first step back must reach
        // index 4, the Exit button, and the last one index 0, the password field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), order.at(i)) << order.at(i)->objectName().toStdString();
    }
}

// The window never moves the focus once it is shown: a field the user clicked keeps it, also when
// the click came before the window was active (a click on a window just shown, before the window
// system has activated it) or when the window loses its activation and gets it back (another window
// in between), and what is typed next goes into that field.
TEST_F(SignInTest, AFieldTheUserClickedKeepsTheFocusAsTheWindowIsActivated)
{
    // A second top-level window whose only task is to take the activation away from the sign-in
    // window.
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    const struct {
        const char* what;
        bool clickWhileInactive;
    } cases[] = {
        { "clicked before the window was active", true },
        { "clicked, then another window active in between", false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The first row leaves its typed text in the password field, and the second compares the
        // whole text, so both fields start empty.
        window_->tf_email()->clear();
        window_->tf_password()->clear();
        // The focus starts in the other field. If activation put it back there, the check after
        // the click would notice.
        window_->tf_email()->setFocus(Qt::OtherFocusReason);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        if (!row.clickWhileInactive) {
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        }
        // The event is sent straight to the field, so it arrives even while the window is
        // inactive. The point lies inside the field, halfway down its 24 pixels.
        QTest::mouseClick(window_->tf_password(), Qt::LeftButton, {}, QPoint(20, 12));
        if (!row.clickWhileInactive) {
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        // Whatever the window system still has to deliver about the activation.
        QCoreApplication::processEvents();
        // Stops the test here, because the keys typed next go to the focus widget and would prove
        // nothing in the wrong one.
        ASSERT_EQ(QApplication::focusWidget(), window_->tf_password())
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret1"));
        EXPECT_EQ(window_->tf_password()->text(), QStringLiteral("secret1"));
        EXPECT_TRUE(window_->tf_email()->text().isEmpty());
        // Hidden so that the next row shows and activates it afresh.
        other.hide();
    }
}

TEST_F(SignInTest, ReturnAndEscapePressNoButtonWhereverTheFocusIs)
{
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    // Inputs with which any of the four buttons would visibly do something.
    window_->tf_email()->setText(kKnownEmail);
    window_->tf_password()->setText(kKnownPassword);
    // Empties the log so that actions() at the end lists only what the key presses below caused.
    server().clearRequests();

    for (QWidget* focus : QList<QWidget*> { window_->tf_email(), window_->tf_password(),
             window_->pb_connect(), window_->pb_create(), window_->pb_reset(), window_->pb_exit() }) {
        // Return is the main key and Enter the keypad's; Qt gives them different codes, so both
        // are tried.
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape }) {
            SCOPED_TRACE(focus->objectName().toStdString() + " key " + std::to_string(key));
            focus->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, key);
            // Lets work queued by the key press run first, so that a delayed reaction is caught
            // under the right focus and key.
            QCoreApplication::processEvents();
            // Must stop the test: the checks below use the window, which a press of Exit or a
            // completed sign-in could have deleted.
            ASSERT_FALSE(window_.isNull());
            EXPECT_TRUE(window_->isVisible());
            EXPECT_EQ(W_Connexion::instance(), window_.data());
            EXPECT_TRUE(message().isEmpty()) << message().toStdString();
            EXPECT_EQ(window_->tf_email()->text(), kKnownEmail);
            EXPECT_EQ(window_->tf_password()->text(), kKnownPassword);
        }
    }
    EXPECT_TRUE(actions().isEmpty()) << actions().join(',').toStdString();
    EXPECT_EQ(app().UserID, 0u);

    // The same keys do reach the fields: Return in the e-mail field is not swallowed before it.
    QLineEdit* email = window_->tf_email();
    bool returned = false;
    QObject::connect(email, &QLineEdit::returnPressed, email, [&returned] { returned = true; });
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_TRUE(returned);
}

TEST_F(SignInTest, TheWindowManagerCannotCloseTheWindow)
{
    window_->tf_email()->setText(QStringLiteral("typed@example.com"));
    QCloseEvent close; // as the window system delivers a click on a close box
    // The event goes to the underlying QWindow, where the window system's own close requests
    // arrive. The close() call further down comes from the program instead, and the window has to
    // tell the two apart.
    QCoreApplication::sendEvent(window_->windowHandle(), &close);
    // Deferred deletions wait for the event loop. Naming the event type delivers them now, so a
    // window that had scheduled its own deletion would already be gone when the checks run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(close.isAccepted());
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(W_Connexion::instance(), window_.data());
    EXPECT_EQ(window_->tf_email()->text(), QStringLiteral("typed@example.com"));

    // The program itself still can, on its way out; the window is then gone.
    EXPECT_TRUE(window_->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
}

TEST_F(SignInTest, EachAccountButtonAnswersInTheMessageLine)
{
    // Stored in mixed case and reset in another case below, to show which spelling ends up where.
    // It is a separate account, so the reset leaves the known one to the Connect rows.
    const QString resetEmail = QStringLiteral("Reset.Me@example.com");
    ASSERT_NE(standin::Accounts::addAccount(server().store(), resetEmail, "old one", "", "", ""), 0);

    const QString noAccount
        = QStringLiteral("No account associated with the email address. please create a new account");
    struct Case {
        const char* name;
        Button button;
        QString email;
        QString password;
        QString message;
        // The exact server actions in order. An empty list means that the window refused the input
        // without asking the server.
        QStringList actions;
        int mails;
    };
    const Case cases[] = {
        // Empty e-mail: nothing else is looked at.
        { "Connect, both empty", Connect, "", "", "Email can't be empty", {}, 0 },
        { "Connect, empty e-mail", Connect, "", kKnownPassword, "Email can't be empty", {}, 0 },
        { "Create, empty e-mail", Create, "", kKnownPassword, "Email can't be empty", {}, 0 },
        { "Reset, empty e-mail", Reset, "", "", "Email can't be empty", {}, 0 },
        // Connect checks the password before the address.
        { "Connect, malformed and no password", Connect, "not an address", "", "Password can't be empty", {},
            0 },
        { "Connect, malformed", Connect, "not-an-address", "pw", "Email is not valid", {}, 0 },
        { "Connect, e-mail of blanks", Connect, "   ", "pw", "Email is not valid", {}, 0 },
        { "Connect, leading blank is kept", Connect, " " + kKnownEmail, kKnownPassword, "Email is not valid",
            {}, 0 },
        { "Create, malformed", Create, "someone@", "", "Email is not valid", {}, 0 },
        { "Create, e-mail of blanks", Create, "   ", "", "Email is not valid", {}, 0 },
        // The server's answers.
        { "Connect, unknown account", Connect, "nobody@example.com", "pw", noAccount, { "ExistProfil" }, 0 },
        { "Connect, wrong password", Connect, kKnownEmail, "wrong", "Email/password invalid",
            { "ExistProfil", "GetProfil" }, 0 },
        { "Connect, password of blanks is a password", Connect, kKnownEmail, "   ", "Email/password invalid",
            { "ExistProfil", "GetProfil" }, 0 },
        { "Create, existing account", Create, kKnownEmail, "",
            "Account already exists with this email address", { "ExistProfil" }, 0 },
        { "Create, new account", Create, "New.User@Example.com", "not read",
            "Email was send to New.User@Example.com with your password", { "ExistProfil", "SetProfil" }, 1 },
        { "Reset, blanks are sent as typed", Reset, "   ", "", "Error", { "SetProfil" }, 0 },
        { "Reset, no format check", Reset, "not-an-address", "", "Error", { "SetProfil" }, 0 },
        { "Reset, unknown account", Reset, "nobody@example.com", "", "Error", { "SetProfil" }, 0 },
        { "Reset, known account", Reset, "RESET.ME@example.com", "not read",
            "Email was send to RESET.ME@example.com with your new password", { "SetProfil" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearRequests();
        // Mails pile up over the rows, so each row counts from its own starting point: the row
        // that creates an account goes from 0 to 1, the one that resets a known account from 1 to
        // 2.
        const qsizetype mailsBefore = mails().size();

        press(c.button, c.email, c.password);

        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(actions(), c.actions);
        EXPECT_EQ(mails().size() - mailsBefore, c.mails);
        // Every request carries the texts as typed, as JSON strings, and nothing else.
        for (const standin::LoggedRequest& request : server().requests()) {
            SCOPED_TRACE(request.action.toStdString());
            // The full set of members a request may have, with their JSON types. Comparing whole
            // maps also catches an unexpected extra member, which checking the members one by one
            // would miss.
            QMap<QString, QString> kinds { { "guid", "string" }, { "action", "string" },
                { "email", "string" } };
            if (request.action == QLatin1String("GetProfil")) {
                kinds.insert("password", "string");
                EXPECT_EQ(request.body.value("password").toString(), c.password);
            }
            // Creating and resetting share this action; only the mode tells them apart, "create"
            // for one and "password" for the other.
            if (request.action == QLatin1String("SetProfil")) {
                kinds.insert("mode", "string");
                EXPECT_EQ(request.body.value("mode").toString(),
                    c.button == Reset ? QStringLiteral("password") : QStringLiteral("create"));
            }
            EXPECT_EQ(request.memberKinds, kinds);
            EXPECT_EQ(request.body.value("email").toString(), c.email);
        }
        // The window stays open as the user left it.
        ASSERT_FALSE(window_.isNull());
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(W_Connexion::instance(), window_.data());
        // Compared with the typed text, leading blank included, so trimming the address in the
        // field would fail here.
        EXPECT_EQ(window_->tf_email()->text(), c.email);
        EXPECT_EQ(window_->tf_password()->text(), c.password);
        EXPECT_EQ(app().UserID, 0u);
    }

    // What the two confirmations claim did happen.
    EXPECT_NE(standin::Accounts::findAccount(server().store(), "new.user@example.com"), 0);
    const QList<standin::Mail> sent = mails();
    // Must hold before the two mails are read by index.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).to, QStringLiteral("New.User@Example.com"));
    EXPECT_EQ(sent.at(1).to, resetEmail);
    EXPECT_TRUE(clientRows().isEmpty());
}

// A failed existence check looks to the user like an unknown account, and a failed sign-in request
// like a wrong password. Create and Reset show a plain "Error" whatever went wrong.
TEST_F(SignInTest, ServerFailuresShowTheRefusalTexts)
{
    const QString noAccount
        = QStringLiteral("No account associated with the email address. please create a new account");
    const QString freshEmail = QStringLiteral("fresh@example.com");
    struct Case {
        const char* name;
        std::function<void()> breakServer;
        Button button;
        QString email;
        QString password;
        QString message;
    };
    // Builds a function that sets the failure when it is called. Setting it directly would arm the
    // failures of all rows while the table is being built.
    const auto fail = [this](const char* action, standin::Failure failure) {
        return [this, action, failure] { server().setFailure(action, failure); };
    };
    // In the failure values the first number is the error number in the answer, the second the
    // HTTP status, and the flag drops the connection. Status 200 set this way gives a successful
    // reply whose body is not JSON.
    const Case cases[] = {
        { "no server: Connect", [] { unplugServer(); }, Connect, kKnownEmail, kKnownPassword, noAccount },
        { "no server: Create", [] { unplugServer(); }, Create, freshEmail, "", "Error" },
        { "no server: Reset", [] { unplugServer(); }, Reset, kKnownEmail, "", "Error" },
        { "existence check answers HTTP 500", fail("ExistProfil", { 0, 500, false, 0 }), Connect, kKnownEmail,
            kKnownPassword, noAccount },
        { "existence check dropped", fail("ExistProfil", { 0, 0, true, 0 }), Connect, kKnownEmail,
            kKnownPassword, noAccount },
        { "sign-in refused with an error number", fail("GetProfil", { 7, 0, false, 0 }), Connect, kKnownEmail,
            kKnownPassword, "Email/password invalid" },
        { "sign-in answer is not JSON", fail("GetProfil", { 0, 200, false, 0 }), Connect, kKnownEmail,
            kKnownPassword, "Email/password invalid" },
        { "creation refused", fail("SetProfil", { 7, 0, false, 0 }), Create, freshEmail, "", "Error" },
        { "creation dropped", fail("SetProfil", { 0, 0, true, 0 }), Create, freshEmail, "", "Error" },
        { "reset answers HTTP 503", fail("SetProfil", { 0, 503, false, 0 }), Reset, kKnownEmail, "",
            "Error" },
        { "reset answer is not JSON", fail("SetProfil", { 0, 200, false, 0 }), Reset, kKnownEmail, "",
            "Error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakServer();
        press(c.button, c.email, c.password);
        // Both repairs run after each row, whichever kind of failure it used, so the next row
        // starts with a reachable server that answers normally.
        server().clearFailures();
        plugServer();

        EXPECT_EQ(message(), c.message);
        ASSERT_FALSE(window_.isNull());
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(window_->tf_email()->text(), c.email);
        EXPECT_EQ(app().UserID, 0u);
    }
    EXPECT_TRUE(mails().isEmpty());
    // None of the failed creations may have left an account behind.
    EXPECT_EQ(standin::Accounts::findAccount(server().store(), freshEmail), 0);
    EXPECT_TRUE(clientRows().isEmpty());
}

TEST_F(SignInTest, ASignInAnswerWithoutAPositiveUserIdIsAWrongPassword)
{
    struct Case {
        const char* name;
        QJsonValue id; // undefined: the answer has no "id"
    };
    const Case cases[] = {
        { "no id", QJsonValue::Undefined },
        { "id 0", 0 },
        { "negative id", -5 },
        { "id as letters", "abc" },
        { "id as text 0", "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything but the id looks like a success, with error 0, so a refusal can only come
        // from the id.
        QJsonObject reply { { "error", 0 }, { "weatherapi", "weather-key" }, { "nom", "Martin" },
            { "email", kKnownEmail } };
        if (!c.id.isUndefined())
            reply.insert("id", c.id);
        // Replaces the handler of the test server's accounts until the next registration. The
        // reply is captured by value because it ends with this pass of the loop.
        server().registerAction("GetProfil", [reply](const QJsonObject&) { return reply; });
        server().clearRequests();

        press(Connect, kKnownEmail, kKnownPassword);

        EXPECT_EQ(message(), QStringLiteral("Email/password invalid"));
        // Both requests went out, so the refusal comes from reading the second answer and not from
        // the existence check.
        EXPECT_EQ(actions(), (QStringList { "ExistProfil", "GetProfil" }));
        ASSERT_FALSE(window_.isNull());
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(shownWindow("W_Project"), nullptr);
        EXPECT_EQ(app().UserID, 0u);
        // The refused answer did carry a weather key; nothing of it may be kept.
        EXPECT_TRUE(app().WeatherApi.isEmpty());
        EXPECT_TRUE(clientRows().isEmpty());
    }

    // The same answer with the user's id signs in.
    server().registerAction("GetProfil", [this](const QJsonObject&) {
        // The id is sent as text here and must still count as a number, just as the text "0" above
        // was refused for its value.
        return QJsonObject { { "error", 0 }, { "id", QString::number(knownId_) } };
    });
    press(Connect, kKnownEmail, kKnownPassword);
    EXPECT_NE(shownWindow("W_Project"), nullptr);
    EXPECT_EQ(app().UserID, quint64(knownId_));
    ASSERT_EQ(clientRows().size(), 1);
}

TEST_F(SignInTest, ANewPressReplacesThePreviousMessage)
{
    press(Create, QStringLiteral("Someone.New@example.com"), QString());
    EXPECT_EQ(message(), QStringLiteral("Email was send to Someone.New@example.com with your password"));

    // Same address, now Connect without a password.
    QTest::mouseClick(window_->pb_connect(), Qt::LeftButton);
    EXPECT_EQ(message(), QStringLiteral("Password can't be empty"));

    press(Reset, QStringLiteral("nobody@example.com"), QStringLiteral("typed"));
    EXPECT_EQ(message(), QStringLiteral("Error"));

    press(Connect, kKnownEmail, QStringLiteral("wrong"));
    EXPECT_EQ(message(), QStringLiteral("Email/password invalid"));
    // The same refusal twice in a row must leave the text as it was, not add to it.
    press(Connect, kKnownEmail, QStringLiteral("wrong"));
    EXPECT_EQ(message(), QStringLiteral("Email/password invalid"));
    // Both fields as typed all along.
    EXPECT_EQ(window_->tf_email()->text(), kKnownEmail);
    EXPECT_EQ(window_->tf_password()->text(), QStringLiteral("wrong"));
}

TEST_F(SignInTest, SigningInClosesTheWindowAndShowsTheProjectList)
{
    // Typed as a user types it; the server matches the address without regard to case.
    QTest::keyClicks(window_->tf_email(), QStringLiteral("Known@Example.com"));
    QTest::keyClicks(window_->tf_password(), kKnownPassword);
    // Cleared just before the click, so that the first two logged actions are those of the
    // sign-in.
    server().clearRequests();
    QTest::mouseClick(window_->pb_connect(), Qt::LeftButton);

    // The sign-in window is closed and then gone; the project list shows.
    ASSERT_FALSE(window_.isNull());
    // Closing hides the window at once, but the object is still there until the deferred deletion
    // is delivered on the next line.
    EXPECT_FALSE(window_->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    EXPECT_EQ(shownWindow("W_Connexion"), nullptr);
    EXPECT_NE(shownWindow("W_Project"), nullptr);

    // Two requests sign in, in this order, before the list loads.
    const QStringList sent = actions();
    // A lower bound only, since loading the project list may send further requests after these
    // two.
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.mid(0, 2), (QStringList { "ExistProfil", "GetProfil" }));
    const auto signIn = requestsFor("GetProfil");
    ASSERT_EQ(signIn.size(), 1);
    EXPECT_EQ(signIn.first().body.value("email").toString(), QStringLiteral("Known@Example.com"));
    EXPECT_EQ(signIn.first().body.value("password").toString(), kKnownPassword);

    // The user is signed in and remembered on this machine, without the password.
    EXPECT_EQ(app().UserID, static_cast<quint64>(knownId_));
    EXPECT_EQ(app().WeatherApi, QStringLiteral("weather-key"));
    EXPECT_EQ(clientRows(),
        (QList<QVariantList> {
            { knownId_, QStringLiteral("Martin"), QString::fromUtf8("Léa"), kKnownEmail, QString() } }));

    // The next sign-in window is a new, empty one.
    W_Connexion* next = W_Connexion::instance();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->tf_email()->text().isEmpty());
    EXPECT_TRUE(next->tf_password()->text().isEmpty());
    EXPECT_TRUE(next->l_message()->text().isEmpty());
    // Asking again returns the same window, so instance() made a new one only because the former
    // was gone.
    EXPECT_EQ(W_Connexion::instance(), next);
}

TEST_F(SignInTest, ExitEndsTheProgramWithCodeZero)
{
    // Ends the loop with another code if Exit leaves the program running. (It waits: an exit
    // already asked for must not be overtaken by this one in the same pass of the loop.)
    constexpr int kStillRunning = 77;
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    stillRunning.start(3000);
    // The click has to come from inside the running loop, since a request to quit made before
    // exec() starts has no effect. A timer of 0 fires as soon as the loop runs.
    QTimer::singleShot(0, &app(), [this] { QTest::mouseClick(window_->pb_exit(), Qt::LeftButton); });
    // Gives 0 when Exit ends the loop, and 77 when the timer has to end it after three seconds.
    EXPECT_EQ(app().exec(), 0);
    // Nothing was asked of the server on the way out.
    EXPECT_TRUE(actions().isEmpty()) << actions().join(',').toStdString();
}

} // namespace
