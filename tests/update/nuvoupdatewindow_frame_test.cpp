// The update window's first frame, when the notes it offers take Qt most of a second to lay out:
// the window is drawn whole before they are set, never left unpainted while they are.

#include "app.h"
#include "nuvoupdatewindow.h"
#include "programupdates.h"
#include "releasenotesshapes.h"
#include "updatechecker.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What happened to the update window, in the order it happened: the window shown, and its first
// frame complete (the window and the controls on it painted until every pixel of it was), with
// whether its notes view held the notes at each.
class WindowLog : public QObject {
public:
    struct Step {
        enum Kind { Shown, FirstFrame } kind;
        bool notesSet;
    };

    WindowLog() { qApp->installEventFilter(this); }
    ~WindowLog() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (event->type() != QEvent::Show && event->type() != QEvent::Paint))
            return false;
        auto* window = qobject_cast<NuvoUpdateWindow*>(widget->window());
        if (!window)
            return false;
        const bool notesSet = !window->hvNotes()->document()->isEmpty();
        if (event->type() == QEvent::Show && widget == window) {
            steps.append({ Step::Shown, notesSet });
        } else if (event->type() == QEvent::Paint && !framed_) {
            // A window's paint leaves out the controls that fill their own place: they paint it.
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            painted_ += region.translated(widget->mapTo(window, QPoint(0, 0)));
            if ((QRegion(window->rect()) - painted_).isEmpty()) {
                framed_ = true;
                steps.append({ Step::FirstFrame, notesSet });
            }
        }
        return false;
    }

    QList<Step> steps;

private:
    QRegion painted_;
    bool framed_ = false;
};

// A feed of one entry whose notes are the given HTML.
QString feedOf(const QString& notes)
{
    const QJsonObject entry { { "AppName", "Quorvel" }, { "Version", "9.1" },
        { "MinimumRequiredVersion", "" }, { "ReleaseNotes", notes },
        { "LinuxBinary64bit",
            QJsonObject { { "URL", "https://update.quorvel.example/Quorvel.zip" },
                { "Hash", "5d41402abc4b2a76b9719d911017c592" }, { "ExecutableName", "quorvel" } } } };
    return QString::fromUtf8(QJsonDocument(QJsonArray { entry }).toJson());
}

// The window opens as the checker opens it, over whatever was on the screen: its first frame
// covers it whole, and comes before the notes are laid out (or after, had they been laid out before
// the window showed), never with the window shown and unpainted while Qt lays them out. The
// notes then follow.
TEST(UpdateWindowFrame, TheFirstFrameIsDrawnWholeBeforeLongNotesAreLaidOut)
{
    ASSERT_TRUE(App::instance()) << "these tests run under the program's application object";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString executable = folder.filePath(QStringLiteral("quorvel"));
    const NotesShape thai = dictionaryNotesShapes().first();
    ASSERT_TRUE(thai.name.contains(QLatin1String("Thai")));

    const auto checker
        = std::make_shared<Nuvo::UpdateChecker>(folder.path(), QStringLiteral("Nuvo_Preferences"));
    std::weak_ptr<Nuvo::UpdateChecker> weak = checker;
    checker->chooseUpdate
        = [&executable, weak](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>& updates) {
              NuvoUpdateWindow::Hooks hooks;
              hooks.showURL = [](const QUrl&) {};
              hooks.quit = [](int) {};
              hooks.executableFile = [&executable] { return executable; };
              hooks.installerSlot = &ProgramUpdates::of(*App::instance())->installerSlot();
              NuvoUpdateWindow::instance(hooks)->ChooseUpdate(weak.lock(), updates);
          };

    WindowLog log;
    ASSERT_EQ(checker->ProcessUpdateData(feedOf(QStringLiteral("<p>") + thai.notes + QStringLiteral("</p>"))),
        Nuvo::UpdateChecker::NextStep::Done);
    QPointer<NuvoUpdateWindow> window = NuvoUpdateWindow::openWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->hvNotes()->document()->isEmpty(); }, 20000))
        << "the notes follow the first frame";
    EXPECT_TRUE(window->hvNotes()->toPlainText().startsWith(thai.shownStart));

    ASSERT_EQ(log.steps.size(), 2) << "shown, then drawn whole";
    EXPECT_EQ(log.steps.at(0).kind, WindowLog::Step::Shown);
    EXPECT_EQ(log.steps.at(1).kind, WindowLog::Step::FirstFrame);
    EXPECT_TRUE(log.steps.at(0).notesSet || !log.steps.at(1).notesSet)
        << "the notes were laid out while the window stood shown and unpainted";

    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(NuvoUpdateWindow::openWindow());
}

} // namespace
