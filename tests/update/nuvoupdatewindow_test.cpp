/*
 * Opens a real update window for each test, drives it through its public methods and its
 * installation's events, and checks what it then shows. The fixture passes hooks that record URLs
 * and exit codes in lists, and closes the window afterwards so that the next test starts with a
 * new one. Tests raise the installation's socket events by hand in place of a download, then read
 * the controls, the stage and the watchdog timer. Exposure, deferred deletion and timers all need
 * a running QApplication.
 */
#include "installationparts.h"
#include "nuvoupdatewindow.h"
#include "popupmenu.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Saves what the window looks like when QUORVEL_UPDATE_SHOTS names a folder, for a person to
// look at.
void keepScreenshot(QWidget* window, const char* name)
{
    // An unset variable reads as an empty string, so an ordinary run writes no pictures.
    const QString folder = qEnvironmentVariable("QUORVEL_UPDATE_SHOTS");
    // The result of the save is dropped: a folder that cannot be written to does not fail the
    // test.
    if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Owns the recorders that the window's hooks write to, so the window must be gone before the
// fixture is. TearDown sees to that, also for a window that a test opened itself and stored in
// window_.
class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hooks capture the fixture and only record: no browser opens, and a request to quit
        // does not end the test program.
        NuvoUpdateWindow::Hooks hooks;
        hooks.showURL = [this](const QUrl& url) { opened_ << url; };
        hooks.quit = [this](int code) { quits_ << code; };
        window_ = NuvoUpdateWindow::instance(hooks);
        // A fatal failure in SetUp skips the test's body but not TearDown, which therefore has to
        // cope with a null window_.
        ASSERT_TRUE(window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        ASSERT_TRUE(installation() && watchdog()) << "the parts that the tests drive and look at";
    }

    // The window's installation, whose events the tests raise as its download would.
    Nuvo::UpdateInstallation* installation() const { return installationIn(*window_); }
    // Reached through window_ anew at each call, so neither accessor may be used once the window
    // is deleted.
    QTimer* watchdog() const { return watchdogIn(*window_); }

    void TearDown() override
    {
        // Null when a test's window has already been deleted, or when SetUp never got one.
        if (window_) {
            window_->close();
            // Deferred deletion otherwise waits for an event loop that does not turn between
            // tests. Without this, the closed window would outlive the fixture that its hooks
            // point to.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A window still registered here would be handed to the next test in the state this one
        // left it.
        ASSERT_FALSE(NuvoUpdateWindow::openWindow());
        EXPECT_TRUE(quits_.isEmpty()) << "no window here was for a required update";
    }

    // Turns null by itself when the window is deleted, which is how tests and TearDown tell a
    // deleted window from one that is only closed.
    QPointer<NuvoUpdateWindow> window_;
    QList<QUrl> opened_;
    QList<int> quits_;
};

TEST_F(UpdateWindowTest, IsBuiltWithEveryControlAndCaptionAsItOpens)
{
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Update Available"));
    EXPECT_EQ(window_->size(), QSize(800, 610));

    // One row for each control, found by its object name. The right edges line up at 780, 20 short
    // of the window's 800: 630 + 150 for btnCancel, 149 + 631 for hvNotes. hvNewWindow lies wholly
    // left of the window, from -345 to -45, besides being hidden.
    struct Control {
        const char* name;
        QRect geometry;
        bool visible;
    };
    // After the open event: OK and Cancel have traded places, and the bottom buttons and the
    // popup are 10 higher.
    const Control controls[] = {
        { "btnOK", QRect(468, 555, 150, 30), true },
        { "btnCancel", QRect(630, 555, 150, 30), true },
        { "btnSkipVersion", QRect(149, 555, 150, 30), true },
        { "lblMain", QRect(149, 14, 631, 20), true },
        { "lblSecondary", QRect(149, 39, 631, 25), true },
        { "Label1", QRect(149, 64, 631, 20), true },
        { "lblInstallMessage", QRect(149, 555, 294, 30), false },
        { "pbProgress", QRect(20, 555, 117, 20), false },
        { "hvNewWindow", QRect(-345, 119, 300, 200), false },
        { "lblVersions", QRect(20, 64, 117, 20), true },
        { "pumUpdates", QRect(36, 87, 101, 30), true },
        { "hvNotes", QRect(149, 84, 631, 445), true },
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = window_->findChild<QWidget*>(QString::fromLatin1(c.name));
        // Ends the whole test, not just this row, since the checks below would follow a null
        // pointer.
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // isVisible() is true only if the parents are shown too, so these rows depend on SetUp
        // having waited for the window.
        EXPECT_EQ(widget->isVisible(), c.visible);
    }

    EXPECT_EQ(window_->btnOK()->text(), QStringLiteral("Install Update"));
    EXPECT_EQ(window_->btnCancel()->text(), QStringLiteral("Remind Me Later"));
    EXPECT_EQ(window_->btnSkipVersion()->text(), QStringLiteral("Skip Version"));
    EXPECT_EQ(window_->lblMain()->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(window_->lblSecondary()->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(window_->Label1()->text(), QStringLiteral("Release Notes:"));
    EXPECT_EQ(window_->lblVersions()->text(), QStringLiteral("Available Versions:"));
    EXPECT_EQ(window_->lblInstallMessage()->text(), QStringLiteral("Downloading..."));
    ASSERT_EQ(window_->pumUpdates()->RowCount(), 1);
    EXPECT_EQ(window_->pumUpdates()->RowTextAt(0), QStringLiteral("updates"));
    EXPECT_EQ(window_->pumUpdates()->SelectedRowIndex(), 0);
    EXPECT_EQ(window_->pbProgress()->maximum(), 100);
    EXPECT_EQ(window_->pbProgress()->value(), 0);
    // The timer has its interval from the start but must not run before there is a download to
    // watch.
    EXPECT_FALSE(watchdog()->isActive());
    EXPECT_EQ(watchdog()->interval(), 5000);
    EXPECT_TRUE(window_->lblMain()->font().bold());
    EXPECT_TRUE(window_->Label1()->font().bold());
    EXPECT_EQ(window_->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);

    // Focus walks the notes, OK, Cancel, Skip Version and the popup, in this order.
    QWidget* expected[] = { window_->hvNotes(), window_->btnOK(), window_->btnCancel(),
        window_->btnSkipVersion(), window_->pumUpdates() };
    // Qt's focus chain is a ring through the window's widgets, also those that take no focus. The
    // walk therefore keeps just the five expected ones, in the order met, and ends on returning to
    // the notes or once it has five. A control missing from the chain leaves the list short and
    // fails the comparison.
    QList<QWidget*> walked;
    QWidget* at = expected[0];
    do {
        if (std::find(std::begin(expected), std::end(expected), at) != std::end(expected))
            walked << at;
        at = at->nextInFocusChain();
    } while (at != expected[0] && walked.size() < 5);
    EXPECT_EQ(walked, QList<QWidget*>(std::begin(expected), std::end(expected)));
    keepScreenshot(window_, "update-window-new");
}

TEST_F(UpdateWindowTest, TheAccessorGivesTheOpenWindowAndANewOneOnceItClosed)
{
    EXPECT_EQ(NuvoUpdateWindow::instance(), window_.data());
    EXPECT_EQ(NuvoUpdateWindow::openWindow(), window_.data());
    // Counts the windows themselves, which would reveal a second one even if both accessors kept
    // returning the first.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += qobject_cast<NuvoUpdateWindow*>(w) ? 1 : 0;
    EXPECT_EQ(windows, 1);

    window_->Cancel();
    // Checked before the deletion below is carried out: a cancelled window must stop being the
    // open one at once, not only when its object goes.
    EXPECT_FALSE(NuvoUpdateWindow::openWindow());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window_) << "a closed window is gone";

    // Stored in window_ so that TearDown closes this second window as well.
    window_ = NuvoUpdateWindow::instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    EXPECT_EQ(window_->lblMain()->text(), QStringLiteral("Untitled"));
}

TEST_F(UpdateWindowTest, AppNameStandsInAsThisApplicationUntilOneIsGiven)
{
    EXPECT_EQ(window_->AppName(), QStringLiteral("this application"));
    EXPECT_EQ(window_->AppName(), QStringLiteral("this application"));
    window_->setAppName(QStringLiteral("Quorvel"));
    EXPECT_EQ(window_->AppName(), QStringLiteral("Quorvel"));
    window_->setAppName(QString());
    EXPECT_EQ(window_->AppName(), QStringLiteral("this application"));
}

TEST_F(UpdateWindowTest, ShowErrorLeavesOnlyTryLater)
{
    // Blank texts, whether empty or only white space, give way to the general message. Others are
    // kept exactly, outer spaces included, and markup is shown as typed.
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        { "", "An error has occurred." },
        { "   \t ", "An error has occurred." },
        { " Disk full ", " Disk full " },
        { "<b>not markup</b>", "<b>not markup</b>" },
    };
    // The rows share one window, so from the second on ShowError meets a window that has already
    // failed and must still replace the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        window_->ShowError(QString::fromUtf8(c.given));
        EXPECT_EQ(window_->lblInstallMessage()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(window_->lblInstallMessage()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(window_->lblInstallMessage()->isVisible());
        EXPECT_FALSE(window_->pbProgress()->isVisible());
        EXPECT_FALSE(window_->btnOK()->isEnabled());
        EXPECT_EQ(window_->btnOK()->text(), QStringLiteral("Install Update")) << "caption kept";
        EXPECT_EQ(window_->btnCancel()->text(), QStringLiteral("Try Later"));
        EXPECT_FALSE(window_->btnSkipVersion()->isVisible());
        EXPECT_EQ(window_->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
    }
    keepScreenshot(window_, "update-window-error");
}

TEST_F(UpdateWindowTest, TransportFailuresShowTheirMessageAndNumber)
{
    // The text shown is the message, two spaces and the number in brackets. An empty message gives
    // the general one, and a negative number keeps its sign.
    struct Case {
        QString message;
        int number;
        QString shown;
    };
    const Case cases[] = {
        { QString(), 103, QStringLiteral("An error has occurred.  (103)") },
        { QString(), 5, QStringLiteral("An error has occurred.  (5)") },
        { QStringLiteral("Connection refused"), 7, QStringLiteral("Connection refused  (7)") },
        { QStringLiteral("Timeout was reached"), -1, QStringLiteral("Timeout was reached  (-1)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Started by hand for each row; otherwise the check below that the error stops it would
        // pass on a timer that never ran.
        watchdog()->start();
        installation()->hsSocket_Error(c.message, c.number);
        EXPECT_EQ(window_->lblInstallMessage()->text(), c.shown);
        EXPECT_FALSE(watchdog()->isActive());
        EXPECT_EQ(window_->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
    }
}

TEST_F(UpdateWindowTest, ProgressIsScaledToAThousandOrSoAboveAThousandBytes)
{
    // Above 1000 bytes both numbers are divided by total / 1000 in whole numbers. For 3999 the
    // divisor is 3, giving 1333 of 1333; for 8000000000 it is 8000000, and 2999999999 becomes 374.
    // The maximum so stays between 1000 and 1999 and fits the int that QProgressBar takes, however
    // large the download.
    struct Case {
        qint64 received;
        qint64 total;
        int value;
        int maximum;
    };
    const Case cases[] = {
        { 0, 0, 0, 0 }, // nothing to measure against: a busy bar
        { 1, 1, 1, 1 }, { 500, 1000, 500, 1000 }, // 1000 is shown as it is
        { 1001, 1001, 1001, 1001 }, // divisor 1
        { 1000, 1999, 1000, 1999 }, { 1000, 2000, 500, 1000 }, // divisor 2
        { 2500000, 5000000, 500, 1000 }, // divisor 5000
        { 5000000, 5000000, 1000, 1000 },
        { 1999999, 1999999, 1000, 1000 }, // divisor 1999, remainders dropped
        { 3999, 3999, 1333, 1333 }, // divisor 3
        { 2999999999LL, 8000000000LL, 374, 1000 }, // beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total));
        installation()->hsSocket_ReceivingProgressed(c.received, c.total);
        EXPECT_EQ(window_->pbProgress()->maximum(), c.maximum);
        EXPECT_EQ(window_->pbProgress()->value(), c.value);
        EXPECT_TRUE(watchdog()->isActive()) << "each report restarts the watchdog";
    }
}

TEST_F(UpdateWindowTest, ProgressAfterACancelIsIgnored)
{
    installation()->hsSocket_ReceivingProgressed(10, 100);
    // Stopped here so that a running timer at the end could only come from the late report.
    watchdog()->stop();
    // The closed window is still to be deleted. Nothing below may turn the event loop, or
    // installation() and the checks would go through a null window_.
    window_->Cancel();
    EXPECT_EQ(window_->CurrentStage(), NuvoUpdateWindow::Stage::Cancelled);
    installation()->hsSocket_ReceivingProgressed(90, 100);
    EXPECT_EQ(window_->pbProgress()->value(), 10);
    EXPECT_FALSE(watchdog()->isActive());
}

TEST_F(UpdateWindowTest, TheWatchdogFiresAfterSilenceAndNotWhileProgressArrives)
{
    EXPECT_EQ(watchdog()->interval(), NuvoUpdateWindow::kTimeoutMs);
    EXPECT_TRUE(watchdog()->isSingleShot());
    // Shortened so that the test does not wait five seconds; the timer's behaviour is the same.
    watchdog()->setInterval(600);
    // The first report starts the timer; setting the interval alone does not.
    installation()->hsSocket_ReceivingProgressed(0, 100);
    // Reports a little apart, together longer than the limit: none of the gaps is long enough.
    QTimer reports;
    // Fourteen reports 60 ms apart take about 840 ms, beyond the limit of 600. A timer that was
    // not restarted by each report would fire at about the tenth.
    reports.setInterval(60);
    int sent = 0;
    bool failedEarly = false;
    QObject::connect(&reports, &QTimer::timeout, [&] {
        // Looked at before each report and remembered, so that a failure in one gap still counts
        // if a later report changes the stage.
        failedEarly = failedEarly || window_->CurrentStage() == NuvoUpdateWindow::Stage::Failed;
        installation()->hsSocket_ReceivingProgressed(++sent, 100);
        if (sent == 14)
            reports.stop();
    });
    reports.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent == 14; }, 10000));
    EXPECT_FALSE(failedEarly);
    EXPECT_NE(window_->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
    // The reports have stopped, so now the silence must reach the limit. The ten seconds are only
    // an upper bound for a slow machine.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->CurrentStage() == NuvoUpdateWindow::Stage::Failed; }, 10000));
    EXPECT_EQ(window_->lblInstallMessage()->text(), QStringLiteral("The operation has timed out."));
    EXPECT_EQ(window_->btnCancel()->text(), QStringLiteral("Try Later"));
    EXPECT_FALSE(window_->btnOK()->isEnabled());
}

TEST_F(UpdateWindowTest, ReleaseNotesLoadOncePlainLinksOpenNothingNewWindowLinksOnlyTheWeb)
{
    window_->loadReleaseNotes(
        QStringLiteral("<p>New <a href=\"https://example.com/here\">here</a>, "
                       "<a target=\"_blank\" href=\"https://example.com/notes\">notes</a>, "
                       "<a href='http://example.com/old' target='other'>old</a>, "
                       "<a target=\"_blank\" href=\"file:///etc/passwd\">file</a>, "
                       "<a target=_blank href=\"javascript:alert(1)\">script</a> "
                       "<img src=\"https://example.com/tracker.png\"></p>"));
    EXPECT_TRUE(window_->hvNotes()->toPlainText().startsWith(QStringLiteral("New here, notes")));

    // Only the second and third links may open: they carry a target, whatever its name, and lead
    // to http or https. The first has no target; the last two have one but are no web addresses.
    const QStringList clicked = { "https://example.com/here", "https://example.com/notes",
        "http://example.com/old", "file:///etc/passwd", "javascript:alert(1)" };
    // Passing the link to setSource takes the place of a click.
    for (const QString& link : clicked)
        window_->hvNotes()->setSource(QUrl(link));
    // The whole list is compared, so an extra, missing or reordered address fails.
    EXPECT_EQ(opened_, (QList<QUrl> { QUrl("https://example.com/notes"), QUrl("http://example.com/old") }));
    EXPECT_TRUE(window_->hvNotes()->toPlainText().startsWith(QStringLiteral("New here")))
        << "no link replaced the notes";
    // Neither a remote picture nor a local file may be loaded on behalf of the notes; an invalid
    // QVariant means that the view got nothing.
    EXPECT_FALSE(window_->hvNotes()
                     ->loadResource(QTextDocument::ImageResource, QUrl("https://example.com/tracker.png"))
                     .isValid());
    EXPECT_FALSE(window_->hvNotes()
                     ->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile("/etc/hostname"))
                     .isValid());
}

TEST_F(UpdateWindowTest, PaintsTheBackgroundStretchedAndAFrameAroundTheNotes)
{
    // Far smaller than the window, so the probe at (795, 605) is red only if the painting goes
    // beyond the picture's own size.
    QPixmap picture(10, 10);
    picture.fill(Qt::red);
    window_->setBackgroundImage(picture);
    // Pixels of the grab are device pixels while geometry() is in logical ones; the probes below
    // match at a device pixel ratio of 1.
    const QImage shot = window_->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(795, 605), QColor(Qt::red)) << "stretched to the whole window";
    const QRect notes = window_->hvNotes()->geometry();
    EXPECT_EQ(shot.pixelColor(notes.left() - 1, notes.top() + 20), QColor(Qt::black));
    // QRect::right() is the last column inside, here 149 + 631 - 1 = 779, so the frame is looked
    // for at 780. The same holds for bottom().
    EXPECT_EQ(shot.pixelColor(notes.right() + 1, notes.top() + 20), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(notes.left() + 20, notes.bottom() + 1), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(notes.left() + 20, notes.top() - 1), QColor(Qt::black));
    // Two pixels out the background is back: the frame is one pixel wide.
    EXPECT_EQ(shot.pixelColor(notes.left() - 2, notes.top() + 20), QColor(Qt::red));
}

} // namespace
