/*
 * Opens the real update window from feed text built here, presses its buttons or raises its parts'
 * events, and checks what it shows, what it leaves on disk and whether the program quits. A feed
 * goes through the checker's ProcessUpdateData, whose chooseUpdate callback opens the window; the
 * tests then read its labels, stage and cleanup lists. The download tests add a loopback server
 * that serves packages, notes and pictures. The tests share the application object, its installer
 * slot and the single open window. So a window must be closed and its deferred deletion delivered
 * before the next one is offered.
 */
#include "app.h"
#include "binaryinformation.h"
#include "httpsocketasync.h"
#include "installationparts.h"
#include "modalanswerer.h"
#include "nuvosupport.h"
#include "nuvoupdatewindow.h"
#include "popupmenu.h"
#include "programupdates.h"
#include "releasenotesmarkup.h"
#include "releasenotesshapes.h"
#include "removalthread.h"
#include "runtimeexception.h"
#include "servedpackage.h"
#include "testhttpserver.h"
#include "updatechecker.h"
#include "updateinformation.h"
#include "updateinitiater.h"
#include "zipfixture.h"
#include "zipshell.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextTable>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <time.h>

namespace {

// Writes a picture only when the environment variable names a folder, so an ordinary run leaves no
// files. The result of the save is ignored: a folder that cannot be written to loses the picture
// but fails no test.
void keepScreenshot(QWidget* window, const char* name)
{
    const QString folder = qEnvironmentVariable("QUORVEL_UPDATE_SHOTS");
    if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// One entry of the update feed, as the feed writes it.
QJsonObject feedEntry(const QString& version, const QString& appName = QStringLiteral("Quorvel"),
    const QString& url = QStringLiteral("https://update.quorvel.example/Quorvel.zip"),
    const QString& hash = QStringLiteral("5d41402abc4b2a76b9719d911017c592"))
{
    // The empty minimum version lets the entry be skipped. The default address and digest are for
    // tests that end before a download starts; a test that lets OK go through passes an address on
    // the loopback interface and a digest of its own.
    return QJsonObject { { "AppName", appName }, { "Version", version }, { "MinimumRequiredVersion", "" },
        { "ReleaseNotes", QStringLiteral("<p>Notes of %1.</p>").arg(version) },
        { "LinuxBinary64bit",
            QJsonObject { { "URL", url }, { "Hash", hash }, { "ExecutableName", "quorvel" } } } };
}

// The feed is an array even for one entry, and the entries keep the order in which they are given,
// so a test can offer versions unsorted and see the sorting done on the other side.
QString feedText(const QList<QJsonObject>& entries)
{
    QJsonArray array;
    for (const QJsonObject& entry : entries)
        array.append(entry);
    return QString::fromUtf8(QJsonDocument(array).toJson());
}

// A green picture of the given size, as PNG bytes.
QByteArray greenPng(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    // PNG keeps colours without loss, so a test can compare a pixel of the arrived picture with
    // exactly this green.
    picture.fill(QColor(0, 128, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// An honest photograph-like picture (a smooth gradient under slanted lines), the same scene at
// every size, as JPEG bytes; made once a size, as one of a camera's takes a moment to encode.
QByteArray photographJpeg(int width, int height)
{
    static QMap<QPair<int, int>, QByteArray> made;
    // The first call for a size inserts an empty array, and the buffer below writes straight into
    // that entry of the map. An empty array therefore means "not made yet", and later calls return
    // the finished bytes without drawing again.
    QByteArray& bytes = made[qMakePair(width, height)];
    if (!bytes.isEmpty())
        return bytes;
    QImage picture(width, height, QImage::Format_RGB32);
    // The gradient runs from corner to corner of the picture, whatever its size, so a point at the
    // same relative place has the same colour in a small and in a large picture.
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(20, 120, 40));
    sky.setColorAt(1, QColor(30, 200, 90));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), sky);
    // The same scene at every size: drawn on a canvas of the window's size, scaled to the picture's.
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the painter works in units of the 800 by 610 canvas; the gradient was filled
    // before, in the picture's own pixels. For a picture of 4000 by 3000 the factors are 5 and
    // about 4.92, so the pen of 3 units draws lines about 15 pixels wide.
    painter.scale(width / 800.0, height / 610.0);
    painter.setPen(QPen(QColor(10, 60, 20), 3));
    // A line moves 200 units to the right on its way down, so the first one starts at -200 to
    // reach the lower left corner. The starts run from -200 to 775 in steps of 25, which makes 40
    // lines.
    for (int x = -200; x < 800; x += 25)
        painter.drawLine(x, 0, x + 200, 610);
    // The painting has to be finished before the picture is encoded, and the painter would
    // otherwise stay active until the function returns.
    painter.end();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return bytes;
}

// The processor time the whole process has taken so far, its threads together.
qint64 processProcessorNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // The seconds are widened to 64 bits before they are multiplied, so the product cannot
    // overflow a narrower type. Two seconds and 5 ns give 2,000,000,005.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Notes of shapes that Qt's HTML reader and layout take minutes or gigabytes over.
QString nestedLists(int depth)
{
    // A level costs 18 characters, 8 to open and 10 to close, around a single "x". A depth of
    // 100,000 thus makes 1,800,001 characters of markup with one character of text.
    return QStringLiteral("<ul><li>").repeated(depth) + QStringLiteral("x")
        + QStringLiteral("</li></ul>").repeated(depth);
}

QString nestedTables(int depth)
{
    // A level costs 33 characters, 15 to open and 18 to close, so 2,000 levels make only 66,001
    // characters: these notes are hard through their depth, not through their size.
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("x")
        + QStringLiteral("</td></tr></table>").repeated(depth);
}

QString plainHtml(qsizetype size)
{
    // The division rounds down and one paragraph is added, so the result is longer than the size
    // asked for, by at most one paragraph. The paragraph has 54 characters: for 65,536 the count
    // is 1,213 + 1, which gives 65,556 characters.
    const QString paragraph = QStringLiteral("<p>Screens open faster, and pictures load sooner.</p>\n");
    return paragraph.repeated(size / paragraph.size() + 1);
}

// Closes the window as a window manager's close (its title bar, say) arrives: the window system
// hands the close to the window's handle, which asks the widget with a close event of the
// system's own. True when the window accepted it.
bool closeAsTheWindowManagerDoes(QWidget* window)
{
    // A widget that was never shown may have no handle yet, and the function then answers false as
    // well. False means "refused" only for a window that is on screen, which is how the tests call
    // it.
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    QCloseEvent close;
    // The mark tells a close of the window system's from one that the program asks for with
    // close(). The event goes through notify() because QCoreApplication::sendEvent would clear the
    // mark again before delivery.
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(handle, &close);
    return close.isAccepted();
}

// Measures how long the event loop goes without turning while the test waits: a window that
// answers input turns it every few milliseconds.
class LoopWatch : public QObject {
public:
    // Create it before the work that is to be watched. The clock starts ahead of the timer, so
    // time that passes before the first tick is counted as a gap too.
    LoopWatch()
    {
        clock_.start();
        // A tick is delivered only when the event loop turns. The time since the previous tick is
        // therefore how long the loop stood still, plus the timer's 5 ms; restart() returns that
        // time and begins the next gap in one step.
        connect(&tick_, &QTimer::timeout, this, [this] { longest_ = qMax(longest_, clock_.restart()); });
        tick_.start(5);
    }
    // Includes the gap that is still open, for a loop that has not turned since the last tick.
    // With a longest gap of 12 ms so far and 800 ms since the last tick, the answer is 800.
    qint64 longestGapMs() const { return qMax(longest_, clock_.elapsed()); }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// The update window as the checker opens it from a feed, with the program's executable in a
// throw-away folder and the program's quit and the browser replaced by recorders.
class UpdateStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(App::instance()) << "these tests run under the program's application object";
        ASSERT_TRUE(folder_.isValid());
        // Only the folder is made. The executable is just a path until a test writes a file there,
        // which the test of quitting while ready to install does.
        QDir(folder_.path()).mkpath(QStringLiteral("program"));
        executable_ = QDir(folder_.path()).filePath(QStringLiteral("program/quorvel"));
        checker_ = std::make_shared<Nuvo::UpdateChecker>(folder_.path(), QStringLiteral("Nuvo_Preferences"));
        // The callback is stored inside the checker itself. Holding a shared pointer there would
        // make the checker keep itself alive for good, so the callback holds a weak one and locks
        // it when it is called.
        std::weak_ptr<Nuvo::UpdateChecker> weak = checker_;
        checker_->chooseUpdate
            = [this, weak](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>& updates) {
                  // Fresh hooks are handed over at each offer; they write to this fixture's
                  // recorders, so a window must not outlive the test. TearDown sees to that.
                  NuvoUpdateWindow::instance(hooks())->ChooseUpdate(weak.lock(), updates);
              };
    }

    // The program's executable in the test's folder, its quit recorded, its browser unused; the
    // installer armed in the program's own slot.
    NuvoUpdateWindow::Hooks hooks()
    {
        NuvoUpdateWindow::Hooks hooks;
        // Recorded rather than opened: TearDown fails the test when anything was put on this list.
        hooks.showURL = [this](const QUrl& url) { opened_ << url; };
        hooks.quit = [this](int code) { quits_ << code; };
        // Reads the member at the moment of the call, so the window sees the path that SetUp put
        // there.
        hooks.executableFile = [this] { return executable_; };
        // The real slot is passed on, so the tests can look in the application's UpdateInitiater
        // to tell an installer that is armed from one that is only prepared.
        hooks.installerSlot = &ProgramUpdates::of(*App::instance())->installerSlot();
        return hooks;
    }

    // Also cleans up after a test that stopped at a failed assertion with its window still open.
    // The order matters: the window goes first, then whatever it left armed is called off.
    void TearDown() override
    {
        if (NuvoUpdateWindow* open = NuvoUpdateWindow::openWindow())
            open->close();
        // A closed window is deleted through a posted event that waits for the event loop.
        // Delivering it here deletes the window at once, without running a loop, and the tests do
        // the same after each close whose outcome they check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(NuvoUpdateWindow::openWindow());
        EXPECT_TRUE(opened_.isEmpty()) << "no page was opened in the browser";
        // Nothing armed here may install anything when the test program ends.
        if (App::instance()->UpdateInitiater) {
            // Cancelled before the slot lets go of it, because another owner may still hold the
            // object. A cancelled initiater has an empty replacement folder and so nothing to
            // install.
            App::instance()->UpdateInitiater->Cancel();
            App::instance()->UpdateInitiater.reset();
        }
    }

    // The checker processes the feed and opens the window with what it offers; the notes go in
    // once the window is on screen.
    NuvoUpdateWindow* offer(const QList<QJsonObject>& entries)
    {
        // The window opens inside this call, through the checker's chooseUpdate, so it can be
        // asked for straight afterwards. EXPECT is used because an ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_EQ(checker_->ProcessUpdateData(feedText(entries)), Nuvo::UpdateChecker::NextStep::Done);
        NuvoUpdateWindow* window = NuvoUpdateWindow::openWindow();
        // Without a window the caller gets null, and its own ASSERT_TRUE ends the test there.
        if (window) {
            // The tests compare isVisible() of the window's controls, which is true only for
            // children of a window that is shown. The notes are waited for as well, so that their
            // text can be read without a further wait.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
            EXPECT_TRUE(QTest::qWaitFor([window] { return !window->releaseNotesPending(); }, 20000));
        }
        return window;
    }

    // The popup's texts from top to bottom, in the order in which the user sees the versions.
    QStringList rows(NuvoUpdateWindow* window) const
    {
        QStringList texts;
        for (int i = 0; i < window->pumUpdates()->RowCount(); ++i)
            texts << window->pumUpdates()->RowTextAt(i);
        return texts;
    }

    // Declared first, so it is destroyed last: the folder is still there while the checker that
    // was given its path goes.
    QTemporaryDir folder_;
    // Where the running program is said to be. New versions are unpacked in the same folder,
    // beside it.
    QString executable_;
    // The exit codes that the window passed to the quit hook; an empty list means that the program
    // was never asked to quit.
    QList<int> quits_;
    QList<QUrl> opened_;
    std::shared_ptr<Nuvo::UpdateChecker> checker_;
};

TEST_F(UpdateStagesTest, OneEntryWithoutAnAppNameIsOfferedAsThisApplication)
{
    // The application name is empty here, so the text has to fall back to "this application"
    // instead of leaving a gap in the sentence.
    NuvoUpdateWindow* window = offer({ feedEntry(QStringLiteral("1.3.4 (232)"), QString()) });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->lblMain()->text(), QStringLiteral("A new version of this application is available!"));
    EXPECT_EQ(window->lblSecondary()->text(),
        QStringLiteral("You have version 1.0.2d0. Would you like to install version 1.3.4 (232)?"));
    // With a single entry there is nothing to choose from, so the popup and its label stay hidden.
    // The next test sees the popup shown for several entries.
    EXPECT_FALSE(window->pumUpdates()->isVisible());
    EXPECT_FALSE(window->lblVersions()->isVisible());
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);
    EXPECT_EQ(window->hvNotes()->toPlainText(), QStringLiteral("Notes of 1.3.4 (232)."));
    // The window must come back with the very checker that offered the update, which also shows
    // that the weak pointer in the callback could still be locked.
    EXPECT_EQ(window->Checker(), checker_);
    keepScreenshot(window, "update-window-offer-one");
}

TEST_F(UpdateStagesTest, SeveralVersionsAreListedNewestFirstByNumber)
{
    struct Case {
        QStringList offered;
        QStringList listed;
    };
    // The cases differ from an order by text. As text "1.10" would come before "1.3", but its
    // second number is 10, so it is the newer one. A final 2.0 stands above its beta, and the beta
    // above the alpha; 1.10 (7) stands above the development version 1.10d1.
    const Case cases[] = {
        { { "1.2", "1.10", "1.3" }, { "1.10", "1.3", "1.2" } },
        { { "2.0b1", "2.0", "2.0a3" }, { "2.0", "2.0b1", "2.0a3" } },
        { { "1.9.9", "1.10d1", "1.10 (7)" }, { "1.10 (7)", "1.10d1", "1.9.9" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered.join(", ").toStdString());
        QList<QJsonObject> entries;
        for (const QString& version : c.offered)
            entries << feedEntry(version);
        NuvoUpdateWindow* window = offer(entries);
        ASSERT_TRUE(window);
        EXPECT_EQ(rows(window), c.listed);
        // The newest version is the one selected at first, so the texts and the notes checked
        // below must be those of the first row.
        EXPECT_EQ(window->pumUpdates()->SelectedRowIndex(), 0);
        EXPECT_TRUE(window->pumUpdates()->isVisible());
        EXPECT_EQ(window->CurrentUpdate()->Version, c.listed.first());
        EXPECT_EQ(window->lblMain()->text(), QStringLiteral("A new version of Quorvel is available!"));
        EXPECT_EQ(window->lblSecondary()->text(),
            QStringLiteral(
                "You have version 1.0.2d0 and there are multiple updates available. Install one?"));
        EXPECT_EQ(window->hvNotes()->toPlainText(), QStringLiteral("Notes of %1.").arg(c.listed.first()));
        // The picture's file name is fixed, so only the first case takes one; later cases would
        // overwrite it.
        if (&c == &cases[0])
            keepScreenshot(window, "update-window-offer-several");
        // The next round offers a new feed. Were this window still there, the round would meet it
        // instead of starting from a fresh one.
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(UpdateStagesTest, FeedTextsAreShownAsTheyStandNeverAsMarkup)
{
    // The name holds tags, an ampersand and something shaped like a placeholder. All of it has to
    // come out unchanged, so neither HTML reading nor a second round of substitution may touch
    // text that came from the feed.
    QJsonObject entry = feedEntry(QStringLiteral("1.1"), QStringLiteral("<b>Quorvel</b> & <<Version>>"));
    // Empty notes are replaced by a fixed line of text, checked at the end, rather than shown as
    // an empty view.
    entry["ReleaseNotes"] = QString();
    NuvoUpdateWindow* window = offer({ entry });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->lblMain()->text(),
        QStringLiteral("A new version of <b>Quorvel</b> & <<Version>> is available!"));
    EXPECT_EQ(window->lblMain()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->lblSecondary()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->hvNotes()->toPlainText(), QStringLiteral("NO UPDATE INFORMATION"));
}

TEST_F(UpdateStagesTest, NotesTooLargeOrTooDeepForTheHtmlReaderAreShownAsPlainText)
{
    struct Case {
        const char* name;
        QString notes;
    };
    // Three ways to overload the reader: great depth in long markup, great depth in short markup,
    // and sheer length without any depth. A limit on size alone would let the second one through.
    const Case cases[] = {
        { "100,000 nested lists (1.8 MB)", nestedLists(100000) },
        { "2,000 nested tables (66 KB)", nestedTables(2000) },
        { "21 MB of plain HTML", plainHtml(21 * 1024 * 1024) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject entry = feedEntry("1.1");
        entry["ReleaseNotes"] = c.notes;
        // The feed's own reading (JSON) is not the view's: the window is timed from the offer
        // until the notes are shown, which they are once the window is on screen.
        QElapsedTimer clock;
        // Takes the place of the callback that SetUp installed, to start the clock after the JSON
        // has been read. The clock is captured by reference and lives for one round only, so a new
        // callback must be set before the checker processes another feed.
        checker_->chooseUpdate
            = [this, &clock](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>& updates) {
                  clock.start();
                  NuvoUpdateWindow::instance(hooks())->ChooseUpdate(checker_, updates);
              };
        ASSERT_EQ(checker_->ProcessUpdateData(feedText({ entry })), Nuvo::UpdateChecker::NextStep::Done);
        NuvoUpdateWindow* window = NuvoUpdateWindow::openWindow();
        ASSERT_TRUE(window);
        // The wait allows 20 seconds, more than the 5 that are allowed below, so a slow display
        // fails with its measured time instead of with a bare timeout.
        ASSERT_TRUE(QTest::qWaitFor([window] { return !window->releaseNotesPending(); }, 20000));
        const qint64 shownInMs = clock.elapsed();
        const QString shown = window->hvNotes()->toPlainText();
        EXPECT_GE(shownInMs, 0);
        // Laid out as HTML these take 10 s and more; that they were not shows in the text below.
        EXPECT_LT(shownInMs, 5000) << "offered and shown";
        // Even 21 MB of notes may leave only the start of their text in the view, so the length
        // shown has a bound that does not depend on the feed.
        EXPECT_LE(shown.size(), ReleaseNotesMarkup::kMaxPlainCharacters);
        EXPECT_FALSE(shown.contains(QLatin1Char('<'))) << "their text, without tags";
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(UpdateStagesTest, OrdinaryNotesAreShownAsHtml)
{
    // Ordinary loose HTML: the ends of list items, paragraphs, cells and rows are left out, as
    // HTML permits. The three opened div tags stand inside a comment, so they must not count as
    // nesting.
    const QString lists = QStringLiteral(
        "<h2>What's new</h2><ul><li>Faster<li>Smaller<ul><li>Pictures<li>Fonts</ul></ul>"
        "<p>Fixed:<p>Saving<ol><li>Names</ol><table><tr><td>Windows<td>Linux<tr><td>Yes<td>Yes</table>"
        "<!-- <div><div><div> --><br><hr><p>Thanks!");
    QString deep = QStringLiteral("<p>Nested:</p>");
    // Eight levels, numbered 0 to 7, which is deep for real notes and still has to pass as
    // ordinary. "Level 7" in the shown text proves that the innermost one arrived.
    for (int level = 0; level < 8; ++level)
        deep += QStringLiteral("<ul><li>Level %1").arg(level);
    for (int level = 0; level < 8; ++level)
        deep += QStringLiteral("</li></ul>");
    struct Case {
        QString notes;
        QString text; // a piece of what the reader makes of them
    };
    // The pieces looked for sit where a cut or a dropped part would show: the last words of the
    // first notes, the innermost item of the second, and a whole sentence with its paragraph break
    // in the third.
    const Case cases[] = {
        { lists, QStringLiteral("Thanks!") },
        { deep, QStringLiteral("Level 7") },
        { plainHtml(64 * 1024), QStringLiteral("Screens open faster, and pictures load sooner.\n") },
    };
    for (const Case& c : cases) {
        QJsonObject entry = feedEntry("1.1");
        entry["ReleaseNotes"] = c.notes;
        NuvoUpdateWindow* window = offer({ entry });
        ASSERT_TRUE(window);
        const QString shown = window->hvNotes()->toPlainText();
        EXPECT_FALSE(shown.contains(QLatin1Char('<'))) << shown.left(200).toStdString();
        EXPECT_TRUE(shown.contains(c.text)) << shown.left(200).toStdString();
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Whether a table of the frame, or of a frame inside it, holds another table.
bool holdsNestedTables(QTextFrame* frame, bool inTable = false)
{
    // A QTextTable is itself a frame, and a table inside a cell appears among the child frames of
    // the outer table. The flag is handed down through plain frames too, so a table in a frame in
    // a table is found as well.
    const bool table = qobject_cast<QTextTable*>(frame) != nullptr;
    if (table && inTable)
        return true;
    for (QTextFrame* child : frame->childFrames()) {
        if (holdsNestedTables(child, inTable || table))
            return true;
    }
    return false;
}

TEST(NotesViewer, NotesOfShapesThatFrozeTheLayoutAreShownAtOnce)
{
    // Tests the viewer by itself, without a checker or an update window. One viewer takes all the
    // shapes in turn, so it also has to replace whatever the shape before it left behind.
    NuvoNotesViewer viewer;
    // A fixed width makes the work of the layout the same on every run, since the text is wrapped
    // to the width of the view.
    viewer.resize(631, 445);
    viewer.show();
    for (const NotesShape& shape : freezingNotesShapes()) {
        SCOPED_TRACE(shape.name.toStdString());
        QElapsedTimer clock;
        clock.start();
        viewer.setNotes(shape.notes);
        // The whole document laid out at the view's width, and painted.
        viewer.document()->size();
        viewer.grab();
        // Well under a second on an idle machine (these took from seconds to minutes); the bound
        // leaves room for a busy one.
        EXPECT_LT(clock.elapsed(), 5000);
        // Asked after the time was taken, so this second rebuilding of the notes does not count
        // against the limit. It tells whether the shape was expected to stay HTML or to fall back
        // to plain text.
        EXPECT_EQ(ReleaseNotesMarkup::rebuild(shape.notes).fits, shape.asHtml);
        EXPECT_FALSE(holdsNestedTables(viewer.document()->rootFrame()));
        const QString shown = viewer.toPlainText().trimmed();
        // An empty expectation means that nothing may be shown at all. It needs a comparison of
        // its own, because every text starts with the empty string and the check below would pass
        // for anything.
        if (shape.shownStart.isEmpty())
            EXPECT_EQ(shown, QString());
        else
            EXPECT_TRUE(shown.startsWith(shape.shownStart)) << shown.left(100).toStdString();
    }
}

TEST_F(UpdateStagesTest, ChoosingAnotherRowShowsThatEntry)
{
    // The feed lists 1.1 first, but the rows are sorted newest first: row 0 is 1.2 with the name
    // "Second", and row 1 is 1.1 with the name "First".
    NuvoUpdateWindow* window = offer({ feedEntry("1.1", "First"), feedEntry("1.2", "Second") });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->lblMain()->text(), QStringLiteral("A new version of Second is available!"));
    // Holds on to the first entry, so that it can still be examined after the window has moved on
    // to another one.
    const Nuvo::UpdateInformationPtr shownFirst = window->CurrentUpdate();
    window->pumUpdates()->SetSelectedRowIndex(1);
    EXPECT_EQ(window->lblMain()->text(), QStringLiteral("A new version of First is available!"));
    EXPECT_EQ(window->hvNotes()->toPlainText(), QStringLiteral("Notes of 1.1."));
    EXPECT_FALSE(shownFirst->ImageReceived) << "the entry no longer shown is let go";
    // The window listens for the picture of the shown entry only. Were the old entry's callback
    // left in place, its picture could arrive late and replace the background of the wrong
    // version.
    EXPECT_TRUE(window->CurrentUpdate()->ImageReceived);
}

TEST_F(UpdateStagesTest, ASkipRefusedByAMinimumVersionShowsItsTextAndKeepsTheEntry)
{
    QJsonObject entry = feedEntry(QStringLiteral("2.1"));
    // The running version is 1.0.2d0, below this minimum of 2.0, which makes the update a required
    // one and its skip one to refuse. The second entry has no minimum of its own.
    entry["MinimumRequiredVersion"] = QStringLiteral("2.0");
    NuvoUpdateWindow* window = offer({ entry, feedEntry("1.5") });
    ASSERT_TRUE(window);
    EXPECT_EQ(checker_->Result(), Nuvo::UpdateChecker::ResultType::RequiredAvailable);
    // Must exist before the click. The texts are read as soon as click() returns, so the message
    // box has to be answered while the click is still being handled.
    ModalAnswerer answers;
    window->btnSkipVersion()->click();
    EXPECT_EQ(answers.texts(),
        QStringList {
            QStringLiteral("You cannot skip versions until you have updated to version 2.0 or beyond.") });
    // A refused skip changes nothing: the row is still listed, nothing is remembered as ignored,
    // and the window can go on from where it was.
    EXPECT_EQ(rows(window), (QStringList { "2.1", "1.5" }));
    EXPECT_TRUE(checker_->ignoredVersions().isEmpty());
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);
}

TEST_F(UpdateStagesTest, SkippingRemovesRowsUntilTheLastClosesTheWindow)
{
    QJsonObject atMinimum = feedEntry(QStringLiteral("1.2"));
    atMinimum["MinimumRequiredVersion"] = QStringLiteral("1.0.2d0"); // equal to the running version: may skip
    // The rows come out as 1.3, 1.2, 1.1, and each skip takes the first of them away. A QPointer
    // holds the window because the last skip deletes it, and the pointer then reads as null.
    QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1"), atMinimum, feedEntry("1.3") });
    ASSERT_TRUE(window);
    ModalAnswerer answers;

    window->btnSkipVersion()->click();
    EXPECT_EQ(rows(window), (QStringList { "1.2", "1.1" }));
    // After the skip the next newest version is the one shown, without the user choosing it.
    EXPECT_EQ(window->CurrentUpdate()->Version, QStringLiteral("1.2"));

    window->btnSkipVersion()->click();
    EXPECT_EQ(rows(window), QStringList { "1.1" });
    EXPECT_TRUE(window->pumUpdates()->isVisible()) << "the popup stays once it was shown";
    // With one row left, the text changes from the one for several updates to the one that names
    // the version.
    EXPECT_EQ(window->lblSecondary()->text(),
        QStringLiteral("You have version 1.0.2d0. Would you like to install version 1.1?"));

    window->btnSkipVersion()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the last skip closes the window";
    // The skipped versions are listed in the order in which they were skipped, which here is
    // newest first.
    EXPECT_EQ(checker_->ignoredVersions(), (QStringList { "1.3", "1.2", "1.1" }));
    // No message may have come up: an update whose minimum equals the running version counts as
    // one that may be skipped, as does one without a minimum.
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_TRUE(quits_.isEmpty());
}

TEST_F(UpdateStagesTest, APaidUpdateAsksFirstAndADeclineChangesNothing)
{
    QJsonObject entry = feedEntry(QStringLiteral("1.1"));
    entry["RequiresPayment"] = true;
    NuvoUpdateWindow* window = offer({ entry });
    ASSERT_TRUE(window);
    ModalAnswerer answers;
    // The answer is set up before the click that brings up the question, because the question is
    // answered within the click.
    answers.press(QStringLiteral("Cancel"));
    window->btnOK()->click();
    ASSERT_EQ(answers.texts(),
        QStringList { QStringLiteral("This update is not free and will require payment. Proceed anyway?") });
    // The recorded labels of a box are joined with a bar between them, so this checks the two
    // buttons and their order at once.
    EXPECT_EQ(answers.buttons().first(), QStringLiteral("Proceed|Cancel"));
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);
    EXPECT_TRUE(window->btnOK()->isEnabled());
    // Nothing to clean up and no selected update: the question comes before a folder is made or an
    // update is taken on, so a decline has nothing to undo.
    EXPECT_TRUE(window->DeleteOnCancel().isEmpty());
    EXPECT_FALSE(window->SelectedUpdate());
}

TEST_F(UpdateStagesTest, TheBackgroundIsTheCheckersDefaultAtHalfOrFullOpacity)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 255));
    // The entry offered below names no picture of its own, so the window has to use this one.
    checker_->DefaultImage = picture;
    for (const bool transparent : { true, false }) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        checker_->DefaultUseTransparency = transparent;
        NuvoUpdateWindow* window = offer({ feedEntry("1.1") });
        ASSERT_TRUE(window);
        const QImage shown = window->BackgroundImage().toImage();
        ASSERT_EQ(shown.size(), QSize(4, 4));
        // Half of 255 is 127.5, which may be rounded either way; the tolerance of 1 accepts both.
        EXPECT_NEAR(shown.pixelColor(1, 1).alpha(), transparent ? 128 : 255, 1);
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A package served over loopback, and the window that downloads it.
// The handlers that the controls' wiring names: each control's event reaches the window's
// handler of that name, only through the window (with the window's link broken, the event does
// nothing), and the handler hands it on to the installation, whose work the window then shows.
TEST_F(UpdateStagesTest, EachControlEventReachesTheWindowsHandlerWhichHandsItOn)
{
    // A stand-alone path for the rows that pass a file along. Whether a file exists there is what
    // shows if an unpacking was followed up.
    const QString zipFile = QDir(folder_.path()).filePath(QStringLiteral("package.zip"));
    using Window = NuvoUpdateWindow;
    const auto failedWith = [](const QString& message) {
        // The message is copied into the returned function, which is kept in the table and called
        // long after this helper has returned.
        return [message](Window& w) {
            return w.CurrentStage() == Window::Stage::Failed && w.lblInstallMessage()->text() == message;
        };
    };
    const QString generic = QStringLiteral("An error has occurred.");
    struct Row {
        const char* handler;
        const char* event;
        // QTimer's timeout signal is private and cannot be emitted from outside, so the timer's
        // row raises it by name through the meta-object; the other rows emit their signals
        // directly.
        std::function<void(Window&)> raise; // the control raises its event
        std::function<void(Window&)> call; // the handler, called by its name
        // A disconnect with a null slot removes whatever links that signal has to the window, and
        // it returns false when there were none. The result thus proves that the window was wired,
        // as well as breaking the link.
        std::function<bool(Window&)> unwire; // breaks the window's link; true when there was one
        std::function<bool(Window&)> handedOn; // what the installation did with it shows
        // Set for an event after which the window looks just as before. The handedOn check of such
        // a row holds whether or not the event arrived, so with the link broken it is expected to
        // hold, not to fail.
        bool doesNothing = false;
    };
    const Row rows[] = {
        { "shZipper_DecompressCompleted", "DecompressCompleted",
            [&](Window& w) {
                // The file is written afresh before the event. Once the unpacking is reported
                // complete, the package is removed, so its absence shows that the event got
                // through.
                writeAll(zipFile, "zip");
                emit w.shZipper()->DecompressCompleted(zipFile, folder_.path());
            },
            [&](Window& w) {
                writeAll(zipFile, "zip");
                w.shZipper_DecompressCompleted(zipFile, folder_.path());
            },
            [](Window& w) {
                return QObject::disconnect(w.shZipper(), &Nuvo::ZipShell::DecompressCompleted, &w, nullptr);
            },
            [&](Window&) { return !QFileInfo::exists(zipFile); } },
        { "shZipper_Error", "Error", [](Window& w) { emit w.shZipper()->Error(); },
            [](Window& w) { w.shZipper_Error(); },
            [](Window& w) { return QObject::disconnect(w.shZipper(), &Nuvo::ZipShell::Error, &w, nullptr); },
            failedWith(generic) },
        { "tmrTimeout_Action", "Action (timeout)",
            [](Window& w) { ASSERT_TRUE(QMetaObject::invokeMethod(w.tmrTimeout(), "timeout")); },
            [](Window& w) { w.tmrTimeout_Action(); },
            [](Window& w) { return QObject::disconnect(w.tmrTimeout(), &QTimer::timeout, &w, nullptr); },
            failedWith(QStringLiteral("The operation has timed out.")) },
        { "hsSocket_Error", "Error",
            [](Window& w) {
                emit w.hsSocket()->Error(
                    w.hsSocket(), std::make_shared<RuntimeException>(QStringLiteral("Line dropped."), 7));
            },
            [](Window& w) {
                // The message and the number of this exception are shown together, as "Line
                // dropped.  (7)", with two spaces between them.
                w.hsSocket_Error(std::make_shared<RuntimeException>(QStringLiteral("Line dropped."), 7));
            },
            [](Window& w) {
                return QObject::disconnect(w.hsSocket(), &Nuvo::HTTPSocketAsync::Error, &w, nullptr);
            },
            failedWith(QStringLiteral("Line dropped.  (7)")) },
        { "hsSocket_FileReceived", "FileReceived",
            [&](Window& w) {
                // The answer's status is 404, so it ends in the general error although a file name
                // came with it; no file needs to exist for this row.
                emit w.hsSocket()->FileReceived(
                    w.hsSocket(), QStringLiteral("https://x/p.zip"), 404, zipFile);
            },
            [&](Window& w) { w.hsSocket_FileReceived(QStringLiteral("https://x/p.zip"), 404, zipFile); },
            [](Window& w) {
                return QObject::disconnect(w.hsSocket(), &Nuvo::HTTPSocketAsync::FileReceived, &w, nullptr);
            },
            failedWith(generic) },
        { "hsSocket_ReceivingProgressed", "ReceivingProgressed",
            [](Window& w) { emit w.hsSocket()->ReceivingProgressed(w.hsSocket(), 2500000, 5000000); },
            [](Window& w) { w.hsSocket_ReceivingProgressed(2500000, 5000000); },
            [](Window& w) {
                return QObject::disconnect(
                    w.hsSocket(), &Nuvo::HTTPSocketAsync::ReceivingProgressed, &w, nullptr);
            },
            [](Window& w) {
                // The bar counts in thousandths: 2,500,000 of 5,000,000 bytes put it at 500 of
                // 1000. The timer runs because progress starts the timeout anew.
                return w.pbProgress()->maximum() == 1000 && w.pbProgress()->value() == 500
                    && w.tmrTimeout()->isActive();
            } },
        { "hvNotes_Error", "Error",
            [](Window& w) {
                emit w.hvNotes()->Error(NuvoNotesViewer::kResourceRefused, QStringLiteral("a.png"));
            },
            [](Window& w) { w.hvNotes_Error(NuvoNotesViewer::kResourceRefused, QStringLiteral("a.png")); },
            [](Window& w) { return QObject::disconnect(w.hvNotes(), &NuvoNotesViewer::Error, &w, nullptr); },
            [](Window& w) {
                // A resource that the notes may not load is no failure of the update: the stage,
                // the message and the notes stay as they were.
                return w.CurrentStage() == Window::Stage::Choosing && !w.lblInstallMessage()->isVisible()
                    && w.hvNotes()->toPlainText() == QStringLiteral("Notes of 1.1.");
            },
            true },
    };
    // Raised proves the wiring together with the handler, Called the handler alone, and
    // RaisedUnwired that no second path leads around the window.
    enum class Way { Raised, Called, RaisedUnwired };
    for (const Row& row : rows) {
        for (const Way way : { Way::Raised, Way::Called, Way::RaisedUnwired }) {
            SCOPED_TRACE(std::string(row.handler) + " answers " + row.event
                + (way == Way::Raised        ? ", raised"
                        : way == Way::Called ? ", called"
                                             : ", raised unwired"));
            // Seven handlers in three ways make 21 windows. Each gets a fresh one, because the
            // events leave it in a failed stage and the unwired way breaks its links for good.
            QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1") });
            ASSERT_TRUE(window);
            ASSERT_EQ(window->CurrentStage(), Window::Stage::Choosing);
            switch (way) {
            case Way::Raised:
                row.raise(*window);
                EXPECT_TRUE(row.handedOn(*window));
                break;
            case Way::Called:
                row.call(*window);
                EXPECT_TRUE(row.handedOn(*window));
                break;
            case Way::RaisedUnwired:
                EXPECT_TRUE(row.unwire(*window)) << "the window's handler answers the event";
                row.raise(*window);
                // For an ordinary row the effect must be missing now; for a row that does nothing
                // it must still look untouched. Comparing with doesNothing covers both.
                EXPECT_EQ(row.handedOn(*window), row.doesNothing) << "nothing but the window answers it";
                break;
            }
            window->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // When the link was broken, nobody removed the file, and it would be mistaken for the
            // next round's result.
            QFile::remove(zipFile);
        }
    }
}

// A window that goes hears nothing more from the three parts whose events it answers: they are cut
// off before its installation, which goes after the window's own part, stops them.
TEST_F(UpdateStagesTest, AWindowThatGoesIsCutOffFromItsPartsBeforeTheyStop)
{
    QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1") });
    ASSERT_TRUE(window);
    Nuvo::UpdateInstallation* installation = installationIn(*window);
    ASSERT_TRUE(installation);
    // The parts are looked up now, while the window is whole. When they are needed below, its
    // destructor is already running and its own functions can no longer be called.
    Nuvo::ZipShell* zipper = window->shZipper();
    QTimer* timer = window->tmrTimeout();
    Nuvo::HTTPSocketAsync* socket = window->hsSocket();
    // A plain pointer, because a QPointer may already read null once the destruction has begun. It
    // serves only to name the receiver in the disconnects.
    const NuvoUpdateWindow* going = window.data();
    bool installationWent = false;
    QStringList stillWired;
    // The installation has stopped its parts when it goes; they are still there.
    QObject::connect(installation, &QObject::destroyed, [&] {
        installationWent = true;
        // Each disconnect is used as a question: true means that a link to the window was still
        // there at this point. The list is worked out when the installation goes, not when the
        // test sets this up.
        const std::pair<const char*, bool> links[] = {
            { "shZipper DecompressCompleted",
                QObject::disconnect(zipper, &Nuvo::ZipShell::DecompressCompleted, going, nullptr) },
            { "shZipper Error", QObject::disconnect(zipper, &Nuvo::ZipShell::Error, going, nullptr) },
            { "tmrTimeout timeout", QObject::disconnect(timer, &QTimer::timeout, going, nullptr) },
            { "hsSocket Error", QObject::disconnect(socket, &Nuvo::HTTPSocketAsync::Error, going, nullptr) },
            { "hsSocket FileReceived",
                QObject::disconnect(socket, &Nuvo::HTTPSocketAsync::FileReceived, going, nullptr) },
            { "hsSocket ReceivingProgressed",
                QObject::disconnect(socket, &Nuvo::HTTPSocketAsync::ReceivingProgressed, going, nullptr) },
        };
        for (const auto& [link, wired] : links) {
            if (wired)
                stillWired << QString::fromLatin1(link);
        }
    });
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    // Without this check the test would pass even if the function above had never run, since the
    // list of links would be empty then too.
    EXPECT_TRUE(installationWent);
    EXPECT_EQ(stillWired, QStringList {});
}

// Adds a loopback server with a package, pictures and notes to the fixture. The handlers run on
// the server's threads, and the photograph's answer can be held back with holdAnswers and freed
// with letAnswersGo. The download helper presses OK and waits until the window has left the
// Downloading stage, which it does by becoming ready or by failing.
class UpdateDownloadTest : public UpdateStagesTest {
protected:
    void SetUp() override
    {
        UpdateStagesTest::SetUp();
        const QString zip = QDir(folder_.path()).filePath(QStringLiteral("package.zip"));
        // Two folders that are not the new version come before the real one, so the search has to
        // pass them by. The mode 0100755 marks a regular file that its owner can write and
        // everybody can read and run.
        makeZip(zip,
            { { "_MACOSX/", {}, {}, false }, { ".hidden/", {}, {}, false }, { "Quorvel/", {}, {}, false },
                { "Quorvel/quorvel", QByteArray("#!/bin/sh\necho new\n"), 0100755, false } });
        package_.set(readAll(zip));
        package_.serveOn(server_);
        // The routes are all registered before the server starts, so its threads never read the
        // table while it is being filled.
        server_.routes().Get("/picture.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(greenPng(8, 8).toStdString(), "image/png");
        });
        server_.routes().Get("/notes.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>Notes from the server.</p>", "text/html; charset=utf-8");
        });
        server_.routes().Get("/nested-lists.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(nestedLists(100000).toStdString(), "text/html; charset=utf-8");
        });
        server_.routes().Get(
            "/picture-401x301.png", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(greenPng(401, 301).toStdString(), "image/png");
            });
        // A photograph of a given size, answered once the test lets it go.
        server_.routes().Get(R"(/photograph-(\d+)x(\d+)\.jpg)",
            [this](const httplib::Request& request, httplib::Response& response) {
                // The photograph is made before the lock is taken, so encoding a large one does
                // not hold up holdAnswers or letAnswersGo on the test's thread.
                const QByteArray photograph
                    = photographJpeg(std::stoi(request.matches[1]), std::stoi(request.matches[2]));
                std::unique_lock guard(answerLock_);
                // Waiting with a condition copes with both orders: when the answers were let go
                // before this thread got here it passes at once, and a wake-up without cause sends
                // it back to waiting.
                answerLetGo_.wait(guard, [this] { return answersLetGo_; });
                response.set_content(photograph.toStdString(), "image/jpeg");
            });
        server_.start();
    }

    void TearDown() override
    {
        // Comes first, for a test that ended while answers were held: a handler that still waits
        // would keep its server thread from ever finishing.
        letAnswersGo();
        UpdateStagesTest::TearDown();
    }

    // Call it before the window asks for its picture, and pair it with letAnswersGo; until then
    // only the photograph route waits, and the other routes go on answering.
    void holdAnswers()
    {
        std::lock_guard guard(answerLock_);
        answersLetGo_ = false;
    }
    void letAnswersGo()
    {
        {
            // The lock is given back before the waiting threads are woken, so they can take it
            // straight away. The flag is changed under the lock, or a thread about to sleep could
            // miss the change.
            std::lock_guard guard(answerLock_);
            answersLetGo_ = true;
        }
        answerLetGo_.notify_all();
    }

    QString packageUrl() const { return ServedPackage::url(server_); }
    void setPackage(const QByteArray& package) { package_.set(package); }
    QString packageHash() const { return package_.hash(); }
    QString unpackFolder() const
    {
        // The folder stands beside the executable and is named after the feed's application name,
        // so this path fits only entries whose name is "Quorvel".
        return QDir(folder_.path()).filePath(QStringLiteral("program/Quorvel- decompressed"));
    }

    // Presses OK and waits for the download to end in a stage of its own.
    void download(NuvoUpdateWindow* window)
    {
        // Needs a window that is still choosing and an entry that asks for no payment. A failed
        // ASSERT in here leaves only this helper, not the test, so the callers check the stage
        // again afterwards.
        window->btnOK()->click();
        ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Downloading);
        EXPECT_FALSE(window->btnOK()->isEnabled());
        // The one button has a different text in each stage: "Stop" during the download, then
        // "&Cancel" when ready or "Try Later" after a failure.
        EXPECT_EQ(window->btnCancel()->text(), QStringLiteral("Stop"));
        EXPECT_FALSE(window->btnSkipVersion()->isVisible());
        EXPECT_FALSE(window->pumUpdates()->isEnabled());
        EXPECT_TRUE(window->pbProgress()->isVisible());
        EXPECT_EQ(window->lblInstallMessage()->text(), QStringLiteral("Downloading..."));
        // The timer is running from the start, so even a server that never sends a first byte ends
        // in a timeout.
        EXPECT_TRUE(watchdogIn(*window)->isActive());
        keepScreenshot(window, "update-window-download");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->CurrentStage() != NuvoUpdateWindow::Stage::Downloading; }, 20000));
    }

    // Before the server, whose threads answer through them until it goes.
    std::mutex answerLock_;
    std::condition_variable answerLetGo_;
    // Read and changed only under answerLock_. It starts as true, so tests that never hold
    // anything back are answered at once.
    bool answersLetGo_ = true;
    TestHttpServer server_;
    ServedPackage package_;
};

TEST_F(UpdateDownloadTest, ADownloadThatMatchesItsDigestIsUnpackedAndReadyToInstall)
{
    // The digest is given in capitals while the other tests give it as computed, which shows that
    // the comparison does not depend on the case of its letters.
    NuvoUpdateWindow* window = offer({ feedEntry("1.1", "Quorvel", packageUrl(), packageHash().toUpper()) });
    ASSERT_TRUE(window);
    download(window);
    ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall)
        << window->lblInstallMessage()->text().toStdString();
    EXPECT_EQ(window->lblInstallMessage()->text(), QStringLiteral("Ready to install"));
    EXPECT_TRUE(window->btnOK()->isEnabled());
    // In a button's text "&&" stands for one visible ampersand, while the single one in "&Cancel"
    // marks the shortcut letter.
    EXPECT_EQ(window->btnOK()->text(), QStringLiteral("Quit && Install"));
    EXPECT_EQ(window->btnCancel()->text(), QStringLiteral("&Cancel"));
    EXPECT_FALSE(window->pbProgress()->isVisible());
    keepScreenshot(window, "update-window-ready");

    const QString downloaded = window->DownloadFile();
    // The file is named after the application and the version, not after the last part of the
    // address it came from.
    EXPECT_EQ(QFileInfo(downloaded).fileName(), QStringLiteral("Quorvel 1.1.zip"));
    EXPECT_FALSE(QFileInfo::exists(downloaded)) << "the package goes once unpacked";
    ASSERT_TRUE(window->Initiater());
    // The replacement is the program's folder inside the unpacked package, not the folder the
    // package was unpacked into.
    EXPECT_EQ(
        window->Initiater()->ReplacementAppFolder, QDir(unpackFolder()).filePath(QStringLiteral("Quorvel")));
    EXPECT_EQ(window->Initiater()->ReplacementExecutableName, QStringLiteral("quorvel"));
    EXPECT_FALSE(App::instance()->UpdateInitiater) << "prepared, not armed";

    // The same button as before now has another task: it puts the prepared initiater into the
    // application's slot and asks for a quit with code 0. The quit is only recorded, so the slot
    // can be examined.
    window->btnOK()->click();
    EXPECT_EQ(quits_, QList<int> { 0 });
    ASSERT_TRUE(App::instance()->UpdateInitiater);
    EXPECT_EQ(App::instance()->UpdateInitiater->ReplacementAppFolder,
        QDir(unpackFolder()).filePath(QStringLiteral("Quorvel")));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(NuvoUpdateWindow::openWindow());
    EXPECT_TRUE(QFileInfo::exists(unpackFolder())) << "the installer still needs it";
}

TEST_F(UpdateDownloadTest, CancelWhenReadyDropsTheInstallerAndEverythingOnDisk)
{
    NuvoUpdateWindow* window = offer({ feedEntry("1.1", "Quorvel", packageUrl(), packageHash()) });
    ASSERT_TRUE(window);
    download(window);
    ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall);
    // Shares ownership, so the initiater can still be examined after the window has gone.
    const std::shared_ptr<Nuvo::UpdateInitiater> prepared = window->Initiater();
    const QStringList left = window->DeleteOnCancel();
    // The count is checked so that the loop below cannot pass by having nothing to look at. The
    // list is copied first, because the window is gone by then.
    ASSERT_EQ(left.size(), 2);
    window->btnCancel()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(prepared->ReplacementAppFolder.isEmpty()) << "cancelled: installs nothing";
    for (const QString& item : left)
        EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
    EXPECT_TRUE(quits_.isEmpty());
    EXPECT_FALSE(App::instance()->UpdateInitiater);
}

// Quitting the program closes every window: an update window that shows "Ready to install"
// goes without the user pressing "Quit && Install", and nothing may be installed. The program
// here is real, so a script that ran would leave its folder and log beside it.
TEST_F(UpdateDownloadTest, QuittingWhileReadyToInstallInstallsNothing)
{
    // Were a script started, it would give up on this running process within a second.
    const ScopedOverride pace(Nuvo::UpdateInitiater::pace, Nuvo::InstallerPace { 50, 20, 0 });
    writeAll(executable_, "#!/bin/sh\necho old\n");
    QFile::setPermissions(
        executable_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1", "Quorvel", packageUrl(), packageHash()) });
    ASSERT_TRUE(window);
    download(window);
    ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall)
        << window->lblInstallMessage()->text().toStdString();
    // A weak pointer, so that the test does not itself keep the initiater alive. That it expires
    // below shows that nobody else was left holding it.
    const std::weak_ptr<Nuvo::UpdateInitiater> prepared = window->Initiater();
    ASSERT_FALSE(prepared.expired());

    window->close(); // as the program's quit closes it
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(window);
    EXPECT_TRUE(prepared.expired());
    EXPECT_FALSE(App::instance()->UpdateInitiater) << "nothing armed";
    // The folder and the log that an installer script would make lie beside the executable and
    // start with its name, so they are looked for there.
    EXPECT_FALSE(QFileInfo::exists(executable_ + QStringLiteral("-tempfolder"))) << "no script was written";
    EXPECT_FALSE(QFileInfo::exists(executable_ + QStringLiteral(" Update Log.txt")));
    // The old program must be untouched to the byte; comparing the content also catches a
    // replacement under the same name.
    EXPECT_EQ(readAll(executable_), QByteArray("#!/bin/sh\necho old\n"));
    EXPECT_TRUE(quits_.isEmpty());
}

TEST_F(UpdateDownloadTest, ABadAnswerOrDigestEndsInItsError)
{
    struct Case {
        const char* name;
        int status;
        bool rightHash;
        QString shown;
    };
    // One thing is wrong at a time: the first case has the right digest and fails by its status,
    // the second has a good status and fails by its digest.
    const Case cases[] = {
        { "404 with a body", 404, true, QStringLiteral("An error has occurred.") },
        { "another digest", 200, false, QStringLiteral("The downloaded file appears to be corrupted.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        package_.setStatus(c.status);
        QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1", "Quorvel", packageUrl(),
            c.rightHash ? packageHash() : QStringLiteral("00112233445566778899aabbccddeeff")) });
        ASSERT_TRUE(window);
        download(window);
        EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
        EXPECT_EQ(window->lblInstallMessage()->text(), c.shown);
        EXPECT_EQ(window->btnCancel()->text(), QStringLiteral("Try Later"));
        EXPECT_FALSE(QFileInfo::exists(unpackFolder())) << "nothing was unpacked";
        keepScreenshot(
            window, c.status == 404 ? "update-window-error-download" : "update-window-error-digest");
        // Both cleanup lists are copied while the window is still there; the paths are examined
        // after it has been deleted.
        const QStringList left = window->DeleteOnCancel() + window->DeleteOnClose();
        window->btnCancel()->click(); // "Try Later"
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        for (const QString& item : left)
            EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
    }
}

TEST_F(UpdateDownloadTest, ATransportFailureShowsItsMessageAndNumber)
{
    // Nothing listens on this port, so the failure comes from the connection itself and not from
    // an answer of a server.
    const QString url = QStringLiteral("http://127.0.0.1:%1/Quorvel.zip").arg(closedPort());
    NuvoUpdateWindow* window = offer({ feedEntry("1.1", "Quorvel", url, packageHash()) });
    ASSERT_TRUE(window);
    download(window);
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
    const QString shown = window->lblInstallMessage()->text();
    // The wording and number depend on the system, so only the form is checked: some text, two
    // spaces, and a number in brackets that may be negative.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+  \\(-?\\d+\\)$")).match(shown).hasMatch())
        << shown.toStdString();
    // The timeout must be stopped by the failure, or it would fire later and replace the message
    // with its own.
    EXPECT_FALSE(watchdogIn(*window)->isActive());
}

TEST_F(UpdateDownloadTest, ASilentServerTripsTheWatchdog)
{
    SilentListener silent;
    const QString url = QStringLiteral("http://127.0.0.1:%1/Quorvel.zip").arg(silent.port());
    NuvoUpdateWindow* window = offer({ feedEntry("1.1", "Quorvel", url, packageHash()) });
    ASSERT_TRUE(window);
    // Shortened so that the test does not wait five seconds.
    watchdogIn(*window)->setInterval(300);
    download(window);
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
    EXPECT_EQ(window->lblInstallMessage()->text(), QStringLiteral("The operation has timed out."));
    EXPECT_EQ(window->btnCancel()->text(), QStringLiteral("Try Later"));
    EXPECT_FALSE(window->btnOK()->isEnabled());
    keepScreenshot(window, "update-window-error-timeout");
}

TEST_F(UpdateDownloadTest, CancelDuringADownloadLeavesNoFolderAndQuitsForARequiredUpdate)
{
    // A package that trickles in, so that the download is still running when Stop is pressed.
    ServedPackage::serveSlowlyOn(server_);
    const QString url = ServedPackage::slowUrl(server_);
    for (const bool required : { false, true }) {
        SCOPED_TRACE(required ? "required" : "not required");
        quits_.clear();
        QJsonObject entry = feedEntry("1.1", "Quorvel", url, packageHash());
        // A minimum of 1.1 is above the running 1.0.2d0 and makes the update a required one;
        // stopping it then has to quit the program.
        if (required)
            entry["MinimumRequiredVersion"] = QStringLiteral("1.1");
        QPointer<NuvoUpdateWindow> window = offer({ entry });
        ASSERT_TRUE(window);
        window->btnOK()->click();
        // Progress above zero means that bytes have arrived, so Stop is pressed in the middle of a
        // transfer with its files already on disk.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->pbProgress()->value() > 0; }, 10000));
        const QStringList left = window->DeleteOnCancel() + window->DeleteOnClose();
        ASSERT_EQ(left.size(), 2);
        window->btnCancel()->click(); // "Stop"
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        for (const QString& item : left)
            EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
        // Only the required update asks the program to quit, once and with code 0. The recorder is
        // emptied at the top of the loop because both rounds share it.
        EXPECT_EQ(quits_, required ? QList<int> { 0 } : QList<int> {});
    }
}

// The unpacking of a large package runs beside the window: the window handles what was queued
// as the unpacking began (here a press of "Stop") while the unpacking still runs, shows its
// progress, and stops it.
TEST_F(UpdateDownloadTest, TheWindowAnswersWhileThePackageUnpacksAndStopStopsIt)
{
    // The function is called on the spot and only its bytes are kept. The second entry unpacks to
    // 48 << 20 = 50,331,648 zero bytes, enough work for the unpacking to be still running when the
    // queued call below gets its turn.
    setPackage([this] {
        const QString zip = QDir(folder_.path()).filePath(QStringLiteral("large.zip"));
        makeRawZip(zip,
            { storedEntry("Quorvel/quorvel", "#!/bin/sh\n"), zeroFilledEntry("Quorvel/data", 48 << 20) });
        return readAll(zip);
    }());
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stopped while unpacking" : "unpacked");
        QPointer<NuvoUpdateWindow> window
            = offer({ feedEntry("1.1", "Quorvel", packageUrl(), packageHash()) });
        ASSERT_TRUE(window);
        auto* installation = installationIn(*window);
        ASSERT_TRUE(installation);
        struct Seen {
            NuvoUpdateWindow::Stage stage;
            bool unpacking;
            QString message;
        };
        // One entry for each start of an unpacking; exactly one is expected.
        QList<Seen> seen;
        QList<QPair<int, int>> bar; // the bar's value and maximum at each report of the unpacking
        // The window is named as the context, so this link ends with it; the function uses the
        // window's progress bar and must not run after that.
        QObject::connect(installation, &Nuvo::UpdateInstallation::Progressed, window, [&] {
            if (installation->CurrentStage() == Nuvo::UpdateInstallation::Stage::Unpacking)
                bar.append({ window->pbProgress()->value(), window->pbProgress()->maximum() });
        });
        QObject::connect(installation, &Nuvo::UpdateInstallation::StageChanged, window,
            [&](Nuvo::UpdateInstallation::Stage stage) {
                if (stage != Nuvo::UpdateInstallation::Stage::Unpacking)
                    return;
                // Queued, so it runs from the event loop after the signal has been dealt with.
                // Called directly it would prove nothing about whether the window can answer while
                // the unpacking goes on.
                QMetaObject::invokeMethod(
                    window,
                    [&] {
                        // The state is written down before Stop is pressed, because the press
                        // closes the window.
                        seen.append({ window->CurrentStage(), unpackerIn(*window)->IsRunning(),
                            window->lblInstallMessage()->text() });
                        if (stop)
                            window->btnCancel()->click(); // "Stop"
                    },
                    Qt::QueuedConnection);
            });
        // The path is taken right after the click, because in the round that stops, the window
        // that knows it will be gone when the path is needed.
        const QString temporary = [&] {
            window->btnOK()->click();
            return QFileInfo(window->DownloadFile()).absolutePath();
        }();
        // The pointer is tested first: in the round that stops, the window is deleted during the
        // wait, and asking it for its stage would then be an access through null.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window || window->CurrentStage() != NuvoUpdateWindow::Stage::Downloading; },
            30000));

        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().stage, NuvoUpdateWindow::Stage::Downloading) << "answered before it was ready";
        EXPECT_TRUE(seen.first().unpacking);
        EXPECT_EQ(seen.first().message, QStringLiteral("Processing file..."));
        if (stop) {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(window);
            EXPECT_FALSE(QFileInfo::exists(unpackFolder())) << "what was unpacked goes";
            EXPECT_FALSE(QFileInfo::exists(temporary));
            EXPECT_FALSE(App::instance()->UpdateInitiater);
            EXPECT_TRUE(quits_.isEmpty());
        } else {
            ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall)
                << window->lblInstallMessage()->text().toStdString();
            ASSERT_FALSE(bar.isEmpty());
            // A progress bar whose maximum is 0 shows only that it is busy, and 0 of 0 would pass
            // the next check without the bar being full.
            EXPECT_GT(bar.last().second, 0);
            EXPECT_EQ(bar.last().first, bar.last().second) << "the bar ends full";
            window->btnCancel()->click();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
        }
    }
}

// The system's temporary folder (TMPDIR) is a new, empty one for as long as this lives, so that a
// test sees every folder the updater makes there, and that none is left.
class TemporaryFolderOfItsOwn {
public:
    // The members are ready before this body runs: the old value has been saved, and the new
    // folder was still created under the old temporary folder. Only then is the variable changed.
    TemporaryFolderOfItsOwn() { qputenv("TMPDIR", QFile::encodeName(folder_.path())); }
    ~TemporaryFolderOfItsOwn()
    {
        // An empty old value is treated as "was not set", and the variable is removed rather than
        // left empty.
        if (previous_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }
    // A copy would put the variable back a second time, possibly while the first one is still in
    // use.
    TemporaryFolderOfItsOwn(const TemporaryFolderOfItsOwn&) = delete;
    TemporaryFolderOfItsOwn& operator=(const TemporaryFolderOfItsOwn&) = delete;

    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }

private:
    // Declared before the folder and read as the object is made, so it holds the value from before
    // the change.
    QByteArray previous_ = qgetenv("TMPDIR");
    QTemporaryDir folder_;
};

// The program's quit closes the window while its download still runs: the folder that was
// made for the download goes with it.
TEST_F(UpdateDownloadTest, QuittingDuringADownloadLeavesNoTemporaryFolder)
{
    const TemporaryFolderOfItsOwn temporary;
    ASSERT_TRUE(temporary.isValid());
    // Makes sure that Qt has picked the change up. Its answer has symbolic links resolved, so the
    // folder's path is resolved as well before the two are compared.
    ASSERT_EQ(QDir::tempPath(), QDir(temporary.path()).canonicalPath());
    ServedPackage::serveSlowlyOn(server_);
    const QString slowUrl = ServedPackage::slowUrl(server_);
    QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1", "Quorvel", slowUrl, packageHash()) });
    ASSERT_TRUE(window);
    window->btnOK()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pbProgress()->value() > 0; }, 10000));
    // Exactly one folder with the updater's prefix exists while the download runs; without this
    // check the emptiness below would prove nothing.
    ASSERT_EQ(QDir(temporary.path()).entryList({ QStringLiteral("nuvo-*") }, QDir::Dirs).size(), 1);

    window->close(); // as the program's quit closes every window
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(window);
    EXPECT_TRUE(QDir(temporary.path()).entryList({ QStringLiteral("nuvo-*") }, QDir::Dirs).isEmpty());
    // The removal runs beside the window; the program's end waits for it.
    Nuvo::FinishRemovals();
    // Now that the removal has finished, everything is listed, hidden entries too. Before the wait
    // only names with the updater's prefix could be checked.
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {});
}

TEST_F(UpdateDownloadTest, TheNewVersionIsTheFirstPlainFolderOfThePackage)
{
    const QString zip = QDir(folder_.path()).filePath(QStringLiteral("variant.zip"));
    const QByteArray program("#!/bin/sh\n");
    struct Case {
        const char* name;
        QList<ZipEntry> entries; // empty: not an archive at all
        QString executableName;
        QString folder; // empty: the unpacking fails
        QString executable;
    };
    // The rule under test: the first folder by name whose name does not start with a dot or an
    // underscore is the new version. "Alpha" wins although "Beta" comes first in the archive, and
    // files at the top are passed over. One entry whose name leads outside makes the whole
    // unpacking fail, even though "App" would have been found.
    const Case cases[] = {
        { "a file and a folder",
            { { "readme.txt", "read me", {}, false }, { "App/", {}, {}, false },
                { "App/quorvel.bin", program, 0100755, false } },
            "quorvel.bin", "App", "quorvel.bin" },
        { "two folders: the first listed", { { "Beta/", {}, {}, false }, { "Alpha/", {}, {}, false } }, "x",
            "Alpha", "x" },
        { "no executable name: the running program's", { { "App/", {}, {}, false } }, "", "App", "quorvel" },
        { "only hidden and underscore folders",
            { { ".git/", {}, {}, false }, { "_MACOSX/", {}, {}, false }, { "_x/file", "x", {}, false } }, "x",
            "", "" },
        { "only files", { { "quorvel", program, 0100755, false } }, "quorvel", "", "" },
        { "a name leading out of the folder", { { "App/", {}, {}, false }, { "../escaped", "x", {}, false } },
            "x", "", "" },
        { "not an archive", {}, "x", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // makeZip with no entries would still give an archive, so the last case writes plain text
        // instead. Its digest is right, so it gets past the check of the digest and fails only at
        // the unpacking.
        if (c.entries.isEmpty())
            writeAll(zip, "this is no zip archive");
        else
            makeZip(zip, c.entries);
        setPackage(readAll(zip));
        QJsonObject entry = feedEntry("1.1", "Quorvel", packageUrl(), packageHash());
        // toObject() gives a copy, so the changed object has to be put back into the entry or the
        // change would be lost.
        QJsonObject binary = entry["LinuxBinary64bit"].toObject();
        binary["ExecutableName"] = c.executableName;
        entry["LinuxBinary64bit"] = binary;
        QPointer<NuvoUpdateWindow> window = offer({ entry });
        ASSERT_TRUE(window);
        download(window);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
            EXPECT_EQ(window->lblInstallMessage()->text(), QStringLiteral("An error has occurred."));
            EXPECT_FALSE(window->Initiater());
        } else {
            ASSERT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::ReadyToInstall);
            EXPECT_EQ(window->Initiater()->ReplacementAppFolder, QDir(unpackFolder()).filePath(c.folder));
            EXPECT_EQ(window->Initiater()->ReplacementExecutableName, c.executable);
            // The program to be replaced is the running one, whatever the package calls its own
            // executable.
            EXPECT_EQ(window->Initiater()->program.executableFile, executable_);
        }
        // The entry "../escaped" starts from the unpacking folder, so it would have landed one
        // level up, beside the program.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder_.path()).filePath(QStringLiteral("program/escaped"))));
        window->btnCancel()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
    }
}

TEST_F(UpdateDownloadTest, NamesFromTheFeedNeverLeadOutOfTheirFolders)
{
    struct Case {
        const char* name;
        QString url;
        QString appName;
        QString hash;
        QString shown;
    };
    const QString base = QString::fromStdString(server_.url("/"));
    // The first name has its slash written as %2F, so it is a single part of the address and only
    // becomes "../escaped.zip" when decoded. The second address ends in a slash and leaves no name
    // at all. The last case shows that an empty digest is a mismatch, not a way to do without the
    // check.
    const Case cases[] = {
        { "a package name that climbs out", base + "..%2Fescaped.zip", "Quorvel", packageHash(),
            "An error has occurred." },
        { "a package name that is empty", base, "Quorvel", packageHash(), "An error has occurred." },
        { "an application name with a folder in it", packageUrl(), "../escaped", packageHash(),
            "An error has occurred." },
        { "an empty digest", packageUrl(), "Quorvel", "", "The downloaded file appears to be corrupted." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1", c.appName, c.url, c.hash) });
        ASSERT_TRUE(window);
        // The download helper is not used here: it insists on the Downloading stage right after
        // the click, while a refused name may already have failed by then.
        window->btnOK()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->CurrentStage() != NuvoUpdateWindow::Stage::Downloading; }, 20000));
        EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Failed);
        EXPECT_EQ(window->lblInstallMessage()->text(), c.shown);
        EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QStringLiteral("escaped.zip"))));
        // An application name of "../escaped" would have put the unpacking folder one level above
        // the program's, which is the test's own folder.
        EXPECT_FALSE(
            QFileInfo::exists(QDir(folder_.path()).filePath(QStringLiteral("escaped- decompressed"))));
        window->btnCancel()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(UpdateDownloadTest, ADryRunShowsItsMessageAndDownloadsNothing)
{
    checker_->setDryRunForTest(true);
    QJsonObject entry = feedEntry("1.1", "Quorvel", packageUrl(), packageHash());
    // Makes the update a required one. Cancelling it would normally quit the program, so the empty
    // list of quits at the end shows that a dry run leaves that out too.
    entry["MinimumRequiredVersion"] = QStringLiteral("9.0");
    QPointer<NuvoUpdateWindow> window = offer({ entry });
    ASSERT_TRUE(window);
    ASSERT_EQ(checker_->Result(), Nuvo::UpdateChecker::ResultType::RequiredAvailable);
    window->btnOK()->click();
    // A dry run shows the Downloading stage and stays in it. The download helper would wait in
    // vain for it to end, so the button is pressed directly.
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Downloading);
    EXPECT_EQ(window->lblInstallMessage()->text(), QStringLiteral("(Dry run, not really installing)"));
    EXPECT_FALSE(watchdogIn(*window)->isActive());
    EXPECT_TRUE(window->DeleteOnCancel().isEmpty());
    keepScreenshot(window, "update-window-dry-run");
    window->btnCancel()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_TRUE(quits_.isEmpty()) << "a dry run only closes the window";
}

TEST_F(UpdateDownloadTest, TheShownEntrysPictureReplacesTheBackgroundWhenItArrives)
{
    QJsonObject entry = feedEntry("1.1");
    entry["ImageURL"] = QString::fromStdString(server_.url("/picture.png"));
    // Shown opaque, so the pixel below can be compared with the exact green that was served.
    entry["UseTransparency"] = false;
    NuvoUpdateWindow* window = offer({ entry });
    ASSERT_TRUE(window);
    // The checker has no default picture in this test, so the background is null until the served
    // one arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->BackgroundImage().isNull(); }, 10000));
    EXPECT_EQ(window->BackgroundImage().toImage().pixelColor(1, 1), QColor(0, 128, 0));
    keepScreenshot(window, "update-window-offer-picture");
}

TEST_F(UpdateDownloadTest, NotesThatArriveFromTheirAddressReplaceTheShownOnes)
{
    QJsonObject entry = feedEntry("1.1");
    // When the notes begin with a line that is an address, the page is fetched from there, and the
    // rest is what the window shows until it arrives.
    entry["ReleaseNotes"]
        = QString::fromStdString(server_.url("/notes.html")) + QStringLiteral("\n<p>Inline.</p>");
    NuvoUpdateWindow* window = offer({ entry });
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->hvNotes()->toPlainText() == QStringLiteral("Notes from the server."); }, 10000))
        << window->hvNotes()->toPlainText().toStdString();
    // The arrival replaces the notes only; the offer's text above them is the same as before.
    EXPECT_EQ(window->lblSecondary()->text(),
        QStringLiteral("You have version 1.0.2d0. Would you like to install version 1.1?"));
    // The arrival's page was the one let through; a link is refused again afterwards.
    window->hvNotes()->setSource(QUrl(QStringLiteral("https://example.com/")));
    EXPECT_EQ(window->hvNotes()->toPlainText(), QStringLiteral("Notes from the server."));
}

TEST_F(UpdateDownloadTest, FetchedNotesTooDeepForTheHtmlReaderKeepTheWindowAnswering)
{
    QJsonObject entry = feedEntry("1.1");
    entry["ReleaseNotes"]
        = QString::fromStdString(server_.url("/nested-lists.html")) + QStringLiteral("\n<p>Inline.</p>");
    // Started before the window is opened, so that the opening and the arrival of the notes both
    // count towards the longest gap.
    LoopWatch watch;
    NuvoUpdateWindow* window = offer({ entry });
    ASSERT_TRUE(window);
    // The page is lists nested too deep to be shown as HTML, and the start of its text is empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->hvNotes()->toPlainText().isEmpty(); }, 10000))
        << window->hvNotes()->toPlainText().left(100).toStdString();
    EXPECT_LT(watch.longestGapMs(), 5000) << "the window stopped answering";
}

TEST_F(UpdateDownloadTest, AScaledPictureMeasuresWholePointsAndFillsTheWindow)
{
    for (const bool transparent : { false, true }) {
        SCOPED_TRACE(transparent ? "half transparent" : "opaque");
        QJsonObject entry = feedEntry("1.1");
        entry["ImageURL"] = QString::fromStdString(server_.url("/picture-401x301.png"));
        entry["ImageScale"] = 2;
        entry["UseTransparency"] = transparent;
        NuvoUpdateWindow* window = offer({ entry });
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->BackgroundImage().isNull(); }, 10000));
        // 401 by 301 pixels at a scale of 2 would measure 200.5 by 150.5 points. The odd sizes are
        // there to show that the measure comes out whole, at 200 by 150.
        EXPECT_EQ(window->BackgroundImage().deviceIndependentSize(), QSizeF(200, 150));
        const QImage shot = window->grab().toImage();
        // One point near each corner of the 800 by 610 window. The picture is far smaller than
        // that, so a corner is green only if the picture was stretched over the whole window.
        for (const QPoint& at : { QPoint(2, 2), QPoint(795, 605), QPoint(795, 2), QPoint(2, 605) }) {
            SCOPED_TRACE(std::to_string(at.x()) + ", " + std::to_string(at.y()));
            const QColor colour = shot.pixelColor(at);
            EXPECT_EQ(colour.green() > 100, true) << "the picture covers the whole window";
            // The picture has no red. Drawn opaque, the red stays near 0; at half opacity the
            // window's own colour adds at most about 128, which is below the limit of 160.
            EXPECT_LT(colour.red(), transparent ? 160 : 10);
        }
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The picture is read as large as the window shows it (the whole window, in its screen's pixels),
// not as large as its file: what the window does with it once it arrives (a pixmap of it, its
// stretch over the window at the next paint) costs no more for a camera's photograph than for a
// picture of the window's own size, and looks the same.
TEST_F(UpdateDownloadTest, APictureIsReadAsLargeAsTheWindowShowsIt)
{
    // The result of one showing: the size of the picture as it was read, the size the window
    // needed, the processor time spent on it, and how the window looked.
    struct Shown {
        QSize read;
        QSize window;
        qint64 workNs = 0;
        QImage shot;
    };
    const auto show = [this](const QSize& photograph) {
        Shown shown;
        // The picture must not arrive before the window's handler has been replaced below, so the
        // server holds it back until then.
        holdAnswers();
        QJsonObject entry = feedEntry("1.1");
        entry["ImageURL"] = QString::fromStdString(server_.url("/photograph-"
            + std::to_string(photograph.width()) + "x" + std::to_string(photograph.height()) + ".jpg"));
        QPointer<NuvoUpdateWindow> window = offer({ entry });
        EXPECT_TRUE(window);
        // An ASSERT cannot stand in a function that returns a value. The result goes back with an
        // invalid size instead, and the test's own ASSERT below stops on that.
        if (!window)
            return shown;
        // The window's own handler (its half-transparent copy of the picture), and the paint that
        // shows what it made (its stretch over the window), on the window's thread. Counted in the
        // process's processor time: Qt spreads a large smooth scaling over threads of its pool,
        // which the window's thread waits for.
        const NuvoUpdateWindow::Entry current = window->CurrentUpdate();
        const auto handler = current->ImageReceived;
        // Wraps the window's handler, which was copied first so that it can still be called from
        // inside. The wrapper refers to local variables, so the window has to be closed and
        // deleted before this function returns, as it is below.
        current->ImageReceived = [&](Nuvo::UpdateInformation& sender) {
            const qint64 before = processProcessorNs();
            handler(sender);
            // repaint() paints at once, whereas update() would leave the painting to a later turn
            // of the loop, outside the measured time.
            window->repaint();
            shown.workNs = processProcessorNs() - before;
            shown.read = sender.Image().size();
        };
        letAnswersGo();
        // A minute, because the server may first have to draw and encode a picture of twelve
        // million pixels.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.read.isValid(); }, 60000));
        shown.window = window->backgroundPixels();
        shown.shot = window->grab().toImage();
        keepScreenshot(window,
            photograph.width() > 800 ? "update-window-photograph-camera"
                                     : "update-window-photograph-window-sized");
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    };
    // The yardstick: a picture that needs no shrinking. The camera's picture has about 25 times as
    // many pixels.
    const Shown windowSized = show(QSize(800, 610));
    const Shown camera = show(QSize(4000, 3000));
    ASSERT_TRUE(windowSized.read.isValid() && camera.read.isValid());
    EXPECT_EQ(windowSized.read, windowSized.window);
    EXPECT_EQ(camera.read, camera.window) << "read no larger than the window shows it, nor smaller";
    // Several times the work of the window's own size, and a few milliseconds, for a busy machine.
    EXPECT_LT(camera.workNs, 3 * windowSized.workNs + 20'000'000)
        << camera.workNs / 1000000 << " ms against " << windowSized.workNs / 1000000 << " ms";
    // The same picture at another size looks the same: no pixel of the window far from the other's.
    ASSERT_EQ(camera.shot.size(), windowSized.shot.size());
    // Looks at every seventh pixel in both directions, one in 49, and counts those whose green
    // differs by more than 40. Smaller differences come from the scaling and the JPEG encoding.
    int far = 0;
    for (int y = 0; y < camera.shot.height(); y += 7) {
        for (int x = 0; x < camera.shot.width(); x += 7) {
            const QColor a = camera.shot.pixelColor(x, y), b = windowSized.shot.pixelColor(x, y);
            far += std::abs(a.green() - b.green()) > 40 ? 1 : 0;
        }
    }
    // At most one sample in twenty may be far off. For a shot of 800 by 610 pixels that is 488,000
    // / 49 / 20, so fewer than 497 of about 10,000 samples.
    EXPECT_LT(far, camera.shot.width() * camera.shot.height() / 49 / 20) << "pixels far apart";
}

// The window has no close box: a close that the window system asks for (a window manager's close
// all the same, Alt+F4) is refused. Whether it comes during a download that does not end, when
// the package is ready to install or after a failure, the window stays as it was, its download or
// unpacked copy with it; its own Cancel then leaves nothing behind, in the temporary folder or
// beside the program, and nothing is left for the program's end either.
TEST_F(UpdateDownloadTest, TheWindowManagersCloseIsRefusedInEveryStageAndCancelLeavesNothingBehind)
{
    const TemporaryFolderOfItsOwn temporary;
    ASSERT_TRUE(temporary.isValid());
    ASSERT_EQ(QDir::tempPath(), QDir(temporary.path()).canonicalPath());
    ServedPackage::serveSlowlyOn(server_);
    enum class When { Downloading, Ready, Failed };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        { "during a download that does not end", When::Downloading },
        { "ready to install", When::Ready },
        { "after a failure", When::Failed },
    };
    const QString program = QFileInfo(executable_).absolutePath();
    const auto leftIn = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = c.when == When::Downloading ? ServedPackage::slowUrl(server_) : packageUrl();
        // A digest that does not match is what brings the window to its failed stage; the package
        // itself is the same one as in the ready case.
        const QString hash
            = c.when == When::Failed ? QStringLiteral("00112233445566778899aabbccddeeff") : packageHash();
        QPointer<NuvoUpdateWindow> window = offer({ feedEntry("1.1", "Quorvel", url, hash) });
        ASSERT_TRUE(window);
        window->btnOK()->click();
        if (c.when == When::Downloading) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->pbProgress()->value() > 0; }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return window->CurrentStage() != NuvoUpdateWindow::Stage::Downloading; }, 20000));
            ASSERT_EQ(window->CurrentStage(),
                c.when == When::Ready ? NuvoUpdateWindow::Stage::ReadyToInstall
                                      : NuvoUpdateWindow::Stage::Failed);
        }
        // The download's folder is there in all three stages, also after a failure, so the checks
        // after the refused close have something that could have been lost.
        ASSERT_EQ(QDir(temporary.path()).entryList({ QStringLiteral("nuvo-*") }, QDir::Dirs).size(), 1);
        if (c.when == When::Ready) {
            ASSERT_TRUE(QFileInfo::exists(unpackFolder()));
        }

        // Stage and cleanup lists are noted before the close and compared after it, to show that
        // the refusal had no side effects.
        const NuvoUpdateWindow::Stage stage = window->CurrentStage();
        const QStringList kept = window->DeleteOnCancel() + window->DeleteOnClose();
        EXPECT_FALSE(closeAsTheWindowManagerDoes(window)) << "the window system's close is refused";
        // Runs whatever a close may have queued, such as a quit or a deletion, so that the checks
        // see its effects if there are any.
        QCoreApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(window) << "it stays";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->CurrentStage(), stage);
        EXPECT_EQ(window->DeleteOnCancel() + window->DeleteOnClose(), kept);
        EXPECT_EQ(QDir(temporary.path()).entryList({ QStringLiteral("nuvo-*") }, QDir::Dirs).size(), 1)
            << "its download's folder stays";
        if (c.when == When::Ready) {
            EXPECT_TRUE(QFileInfo::exists(unpackFolder()));
            EXPECT_TRUE(window->Initiater()) << "the prepared installer stays";
        }
        EXPECT_TRUE(quits_.isEmpty());

        window->btnCancel()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << "Cancel closes it";
        EXPECT_FALSE(App::instance()->UpdateInitiater);
        EXPECT_TRUE(quits_.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(unpackFolder()));
        // Only the updater's prefix is looked for here, since a removal may still be running
        // beside the window; the complete listing is checked after the program's end.
        EXPECT_TRUE(leftIn(temporary.path()).filter(QRegularExpression(QStringLiteral("^nuvo-"))).isEmpty());
    }

    // The program's end, as the menu's quit ends it: from inside the event loop.
    QTimer::singleShot(0, App::instance(), [] { App::instance()->Quit(); });
    EXPECT_EQ(App::instance()->exec(), 0);
    EXPECT_EQ(leftIn(temporary.path()), QStringList {});
    // This test never writes the executable itself, so the program's folder must be completely
    // empty, without an unpacked copy or an installer's files.
    EXPECT_EQ(leftIn(program), QStringList {});
}

// The window has no close box. A close that the window system asks for (a window manager's close
// all the same, Alt+F4) is refused, for an update the user may put off as for a required one:
// the window stays as it was, nothing is cancelled, and the program does not quit. Its buttons
// still close it: "Remind Me Later", which for a required update quits the program.
TEST_F(UpdateStagesTest, TheWindowSystemsCloseIsRefusedAndTheButtonsStillCloseTheWindow)
{
    for (const bool required : { false, true }) {
        SCOPED_TRACE(required ? "a required update" : "an update that may be put off");
        quits_.clear();
        QJsonObject entry = feedEntry("1.1");
        if (required)
            entry["MinimumRequiredVersion"] = QStringLiteral("1.1");
        QPointer<NuvoUpdateWindow> window = offer({ entry });
        ASSERT_TRUE(window);
        ASSERT_EQ(checker_->Result() == Nuvo::UpdateChecker::ResultType::RequiredAvailable, required);
        const NuvoUpdateWindow::Entry shown = window->CurrentUpdate();
        ASSERT_TRUE(shown);

        // Asked for twice, because a first refusal might leave something behind that lets the next
        // close through.
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE("close number " + std::to_string(time));
            EXPECT_FALSE(closeAsTheWindowManagerDoes(window)) << "the close is refused";
            // What a close would leave for the event loop (a quit, the window's deletion) runs.
            QCoreApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(window) << "it stays";
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(NuvoUpdateWindow::openWindow(), window.data());
            EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);
            // The same entry object is still shown, not merely one with the same version; the test
            // holds a reference to it for this comparison.
            EXPECT_EQ(window->CurrentUpdate(), shown);
            EXPECT_EQ(window->Checker(), checker_);
            EXPECT_TRUE(window->btnOK()->isEnabled());
            EXPECT_TRUE(quits_.isEmpty()) << "the program goes on";
        }

        window->btnCancel()->click();
        QCoreApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << "its button closes it";
        EXPECT_FALSE(NuvoUpdateWindow::openWindow());
        // The close through the button is the one that counts: for a required update it quits with
        // code 0, and the refused closes before it added nothing to the list.
        EXPECT_EQ(quits_, required ? QList<int> { 0 } : QList<int> {});
    }
}

TEST_F(UpdateStagesTest, ReturnPressesOkEscapePressesCancelAndTheWindowManagersClosePressesNothing)
{
    QJsonObject entry = feedEntry("1.1");
    // With a payment to ask about, pressing OK shows itself in a question that can be declined, so
    // Return can be tested without starting a download.
    entry["RequiresPayment"] = true;
    QPointer<NuvoUpdateWindow> window = offer({ entry });
    ASSERT_TRUE(window);
    {
        // The block ends the answerer's life before the next step, so it plays no part in the
        // close and in Escape.
        ModalAnswerer answers;
        answers.press(QStringLiteral("Cancel"));
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_EQ(answers.texts().size(), 1) << "Return pressed OK, which asked about the payment";
    }
    EXPECT_FALSE(closeAsTheWindowManagerDoes(window)) << "it is left through its buttons alone";
    QCoreApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->CurrentStage(), NuvoUpdateWindow::Stage::Choosing);
    QTest::keyClick(window, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_TRUE(quits_.isEmpty());

    // The pointer reads null after the window's deletion and is used again for a new one. Here
    // Escape is the very first input, and the entry is one without a payment.
    window = offer({ feedEntry("1.1") });
    ASSERT_TRUE(window);
    QTest::keyClick(window, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

} // namespace
