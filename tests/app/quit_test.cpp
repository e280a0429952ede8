// Quitting while work runs beside the windows: the program ends within its end's deadline of the
// user's click, and an end that waits longer says what it waited for.

#include "app.h"
#include "appfixture.h"
#include "cipherfile.h"
#include "httpclient.h"
#include "livefetcher.h"
#include "marloxlistbox.h"
#include "programend.h"
#include "projects.h"
#include "settings.h"
#include "testhttpserver.h"
#include "w_ide.h"
#include "w_load.h"
#include "w_project.h"
#include "workerthread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The same clock in the child and in the test: steady_clock counts from the machine's start.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Destroyed with the program's static objects, after the application object and every wait of
// the end: says how many workers are still running then.
struct WorkersLeft {
    ~WorkersLeft()
    {
        std::printf("left: %d workers\n", WorkerThread::liveCount());
        std::fflush(stdout);
    }
};

// Starts this test program again in `child`, running the one disabled case `test`, with what it
// prints on either channel read here.
void startChild(QProcess& child, const QString& test)
{
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test });
}

// Reads what the child prints until it has printed `line` or ended; everything it printed.
QByteArray readUntil(QProcess& child, QByteArray said, const QByteArray& line)
{
    while (!said.contains(line) && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAll();
    }
    return said;
}

// Waits for the child to end (20 s at most) and gives the time it ended and all it printed.
long long waitForTheEnd(QProcess& child, QByteArray& said)
{
    const bool ended = child.state() != QProcess::Running || child.waitForFinished(20000);
    const long long at = nowMs();
    if (!ended)
        child.kill();
    said += child.readAll();
    return ended ? at : -1;
}

// The number printed after `key` on a line of its own.
long long numberAfter(const QByteArray& said, const QByteArray& key)
{
    const qsizetype at = said.indexOf(key);
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size();
    return said.mid(from, said.indexOf('\n', from) - from).trimmed().toLongLong();
}

// A worker whose job goes on after its cancel until the end's deadline has passed, and the user
// quits. With `holdTheEnd`, the quitting thread is kept from its wait for the workers until well
// after that job has ended, as a busy machine may keep it off the processor.
void quitWhileAJobOverruns(bool holdTheEnd)
{
    static WorkersLeft left;
    static WorkerThread worker("a job that overruns its cancel");
    std::atomic<bool> running { false };
    static std::mutex lock;
    static std::condition_variable changed;
    static bool jobDone = false;
    worker.start([&running](const WorkerThread::CancelFlag& cancelled) {
        running = true;
        cancelled->wait(false);
        // It still works for a while after its cancel: it ends only once the end's deadline has
        // passed, however slow the machine.
        std::unique_lock guard(lock);
        changed.wait_until(
            guard, ProgramEnd::deadline() + std::chrono::milliseconds(100), [] { return false; });
        jobDone = true;
        changed.notify_all();
    });
    ASSERT_TRUE(QTest::qWaitFor([&running] { return running.load(); }, 10000));
    if (holdTheEnd) {
        // Runs on the quitting thread as the end begins, after the workers' cancel: returns only
        // once the job is over and its thread has had a fifth of a second to end.
        ProgramEnd::whenBegun([] {
            worker.cancel();
            std::unique_lock guard(lock);
            changed.wait(guard, [] { return jobDone; });
            changed.wait_for(guard, std::chrono::milliseconds(200), [] { return false; });
        });
    }
    QTimer::singleShot(0, App::instance(), [] { App::instance()->Quit(); });
    EXPECT_EQ(App::instance()->exec(), 0);
}

} // namespace

// Run only by the test below, in a process of its own.
TEST(AppEnd, DISABLED_TheUserQuitsWhileAJobOverruns)
{
    quitWhileAJobOverruns(false);
}

TEST(AppEnd, DISABLED_TheUserQuitsWhileAJobOverrunsAndTheEndIsHeld)
{
    quitWhileAJobOverruns(true);
}

// The end waits for a worker within its deadline; one that is still running then is joined all
// the same (none is left running while the program's static objects go), and the end names it,
// however late the quitting thread gets to look (the worker may have ended meanwhile).
TEST(AppEnd, AWorkerRunningPastTheDeadlineIsJoinedAndNamed)
{
    for (const char* child : { "AppEnd.DISABLED_TheUserQuitsWhileAJobOverruns",
             "AppEnd.DISABLED_TheUserQuitsWhileAJobOverrunsAndTheEndIsHeld" }) {
        SCOPED_TRACE(child);
        QProcess process;
        startChild(process, QString::fromLatin1(child));
        ASSERT_TRUE(process.waitForStarted(30000));
        QByteArray said;
        ASSERT_GT(waitForTheEnd(process, said), 0) << said.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("past its deadline for a job that overruns its cancel\n"))
            << said.toStdString();
        EXPECT_TRUE(said.contains("left: 0 workers\n")) << said.toStdString();
    }
}

// Run only by the test below, in a process of its own, as the program runs: its start-up opens
// the remembered user's project list, the user opens the project by a double click, and once the
// test says so (a line on standard input) quits with the editor's File > Exit, clicked. It
// prints when it clicked. With QUORVEL_TEST_NO_QUICK_EXIT set, its transfers run as with a
// libcurl that refuses the quick exit.
TEST(QuitFromTheEditor, DISABLED_TheUserQuits)
{
    static WorkersLeft left;
    static std::optional<ScopedOverride<bool>> noQuickExit;
    if (qEnvironmentVariableIsSet("QUORVEL_TEST_NO_QUICK_EXIT"))
        noQuickExit.emplace(HttpClient::askQuickExit, false);
    App& app = *App::instance();
    QSocketNotifier told(STDIN_FILENO, QSocketNotifier::Read);
    told.setEnabled(false);
    QTimer road;
    road.setInterval(20);
    bool opened = false;
    QObject::connect(&road, &QTimer::timeout, &road, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* list = qobject_cast<W_Project*>(window);
            if (!opened && list && list->isVisible() && list->lb_project()->RowCount() == 1) {
                opened = true;
                MarloxListBox* rows = list->lb_project();
                const QPoint at = rows->visualItemRect(rows->topLevelItem(0)).center();
                QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, at);
                return;
            }
            auto* editor = qobject_cast<W_IDE*>(window);
            if (editor && editor->isVisible() && editor->qv && editor->ww_load
                && !editor->ww_load->isVisible()) {
                road.stop();
                say("opened");
                told.setEnabled(true);
                return;
            }
        }
    });
    QObject::connect(&told, &QSocketNotifier::activated, &told, [&told] {
        told.setEnabled(false);
        char line[8];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0)
            return;
        W_IDE* editor = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<W_IDE*>(window); shown && shown->isVisible())
                editor = shown;
        }
        QMenuBar* bar = editor->menuBar();
        auto* file = bar->findChild<QMenu*>(QStringLiteral("FileMenu"));
        QAction* exit = file->findChild<QAction*>(QStringLiteral("FileQuit"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        if (!QTest::qWaitFor([file] { return file->isVisible(); }, 10000))
            return;
        std::printf("clicked %lld\n", nowMs());
        std::fflush(stdout);
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(exit).center());
    });
    road.start();
    // A road that stops short ends the program all the same, as a failure.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(app.Run(), 0);
}

// The user quits from the editor of a project whose live controls are being fetched: the program
// ends within the end's deadline of the click, beyond what the same quit takes with nothing under
// way, measured in the same run; the end says nothing of a wait past its deadline, and leaves no
// worker running.
class QuitFromTheEditorTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Half of each photograph goes out at once; the rest, and every live value, only once the
        // client has gone.
        sources_.routes().Get(
            "/(camera|value)/\\d+", [this](const httplib::Request& request, httplib::Response& response) {
                const bool camera = request.matches[1] == "camera";
                {
                    std::lock_guard guard(lock_);
                    ++asked_;
                }
                arrived_.notify_all();
                const size_t photograph = 5 << 20;
                response.set_content_provider(camera ? photograph : 64,
                    camera ? "image/jpeg" : "application/json",
                    [this, camera, photograph](size_t offset, size_t, httplib::DataSink& sink) {
                        if (camera && offset < photograph / 2) {
                            const std::string half(photograph / 2, '\x7f');
                            return sink.write(half.data(), half.size());
                        }
                        std::unique_lock guard(lock_);
                        while (!done_ && sink.is_writable())
                            arrived_.wait_for(guard, std::chrono::milliseconds(50));
                        return false;
                    });
            });
        sources_.start();
        App::instance()->UserID = 0;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(databaseFile()).path()));
        const auto made = cipherfile::run(databaseFile(), Settings::databaseKey(),
            QStringLiteral("CREATE TABLE versioncontrol (id INTEGER NOT NULL PRIMARY KEY, version INTEGER "
                           "NOT NULL); INSERT INTO versioncontrol (id, version) VALUES (1, 1); "
                           "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), "
                           "email VARCHAR(100), password IMAGE, PRIMARY KEY(id)); "
                           "INSERT INTO client (id, nom, prenom, email, password) "
                           "VALUES (42, 'N', 'P', 'user42@example.com', '');"));
        ASSERT_TRUE(made.ok) << made.error.toStdString();
    }

    void TearDown() override
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        arrived_.notify_all();
        AppFixture::TearDown();
    }

    // A project of user 42 with `cameras` webcams and `values` JSON values at the sources above.
    // `domain`, when given, names each source's host under it.
    void storeProject(int cameras, int values, const QString& domain = {})
    {
        auto& store = server().store();
        const qint64 project = standin::Projects::addProject(store, 42, QStringLiteral("Cameras"), 1280, 720);
        for (int i = 0; i < cameras + values; ++i) {
            const bool camera = i < cameras;
            QJsonObject record { { "name", QStringLiteral("c%1").arg(i) }, { "left", 20 + 160 * (i % 7) },
                { "top", 20 + 160 * (i / 7) }, { "width", 150 }, { "height", 150 } };
            record.insert("type", camera ? "webcam" : "jsondata");
            QString address
                = QString::fromStdString(sources_.url((camera ? "/camera/" : "/value/") + std::to_string(i)));
            if (!domain.isEmpty())
                address.replace(
                    QStringLiteral("127.0.0.1"), QStringLiteral("source%1.%2").arg(i).arg(domain));
            record.insert("value", address);
            record.insert("param", "a");
            ASSERT_GT(standin::Projects::addControl(store, project, record), 0);
        }
    }

    // Runs the program (with `environment`), opens the project and quits once `underWay` holds
    // (of the requests the sources got and what the program printed); the milliseconds from the
    // click to the process's end (-1 when it did not end), and all it printed.
    long long quitOnce(const std::function<bool(const QByteArray&)>& underWay, QByteArray& said,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess child;
        child.setProcessEnvironment(environment);
        startChild(child, QStringLiteral("QuitFromTheEditor.DISABLED_TheUserQuits"));
        if (!child.waitForStarted(30000))
            return -1;
        said = readUntil(child, {}, "opened\n");
        QDeadlineTimer patience(20000);
        while (!underWay(said) && child.state() == QProcess::Running && !patience.hasExpired()) {
            child.waitForReadyRead(20);
            said += child.readAll();
        }
        child.write("quit\n");
        said = readUntil(child, said, "clicked ");
        said = readUntil(child, said, "\n");
        const long long ended = waitForTheEnd(child, said);
        const long long clicked = numberAfter(said, "clicked ");
        if (ended < 0 || clicked < 0 || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return -1;
        return ended - clicked;
    }

    // Requests that have reached the sources.
    int asked()
    {
        std::lock_guard guard(lock_);
        return asked_;
    }

    // The same road with nothing under way: a project without live controls, then gone.
    long long quitAlone()
    {
        storeProject(0, 0);
        QByteArray said;
        const long long ms = quitOnce([](const QByteArray&) { return true; }, said);
        EXPECT_GE(ms, 0) << said.toStdString();
        removeProjects();
        return ms;
    }

    // The projects stored, with their controls.
    void removeProjects()
    {
        QString error;
        EXPECT_TRUE(server().store().exec(QStringLiteral("DELETE FROM controls; DELETE FROM projects;"), &error))
            << error.toStdString();
    }

    // Quits with work under way (from the project `store` makes, once `underWay` holds of what
    // the program printed), each after the same quit alone, in the same run: the program ends
    // within the end's deadline of the click beyond the quit alone, with room for a busy machine.
    // That is judged on the best of each (the quickest quit under way against the quickest quit
    // alone), round after round until it holds, three rounds at most: a busy machine may slow any
    // one quit by a second or more, or keep a thread from seeing its stop until the deadline has
    // passed, but not every one, while an end that waits for what it should have stopped is as
    // slow in every round. Every quit under way ends, and leaves no worker running.
    void expectEndsInTime(const std::function<void()>& store, const std::function<bool(const QByteArray&)>& underWay,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        const long long bound = 3 * ProgramEnd::kWait.count();
        long long bestAlone = -1;
        long long bestUnderWay = -1;
        bool withinDeadline = false;
        QByteArray said;
        for (int round = 0; round < 3; ++round) {
            const long long alone = quitAlone();
            ASSERT_GE(alone, 0);
            store();
            {
                std::lock_guard guard(lock_);
                asked_ = 0;
            }
            const long long ms = quitOnce(underWay, said, environment);
            removeProjects();
            ASSERT_GE(ms, 0) << said.toStdString();
            EXPECT_TRUE(said.contains("left: 0 workers\n")) << said.toStdString();
            RecordProperty(QStringLiteral("round%1").arg(round + 1).toStdString(),
                QStringLiteral("alone %1 ms, under way %2 ms%3")
                    .arg(alone)
                    .arg(ms)
                    .arg(said.contains("past its deadline") ? QStringLiteral(", past its deadline") : QString())
                    .toStdString());
            withinDeadline = withinDeadline || !said.contains("past its deadline");
            bestAlone = bestAlone < 0 ? alone : std::min(bestAlone, alone);
            bestUnderWay = bestUnderWay < 0 ? ms : std::min(bestUnderWay, ms);
            if (withinDeadline && bestUnderWay < bestAlone + bound)
                break;
        }
        RecordProperty("quitAloneMs", int(bestAlone));
        RecordProperty("quitUnderWayMs", int(bestUnderWay));
        EXPECT_TRUE(withinDeadline) << said.toStdString();
        EXPECT_LT(bestUnderWay, bestAlone + bound) << said.toStdString();
    }

    // Quits while the webcams' names are looked up, in a child with that environment.
    void quitWhileNamesAreLookedUp(QProcessEnvironment environment);

    TestHttpServer sources_;
    std::mutex lock_;
    std::condition_variable arrived_;
    int asked_ = 0;
    bool done_ = false;
};

TEST_F(QuitFromTheEditorTest, TheProgramEndsWithinTheDeadlineOfTheClick)
{
    // Webcams halfway through their 5 MB photographs and live values waiting for their server:
    // every worker of the live values holds a transfer that only its cancel ends.
    expectEndsInTime([this] { storeProject(6, 3); },
        [this](const QByteArray&) { return asked() >= LiveFetcher::kWorkers; });
}

// The webcams' host names take their name server seconds to answer: the quit does not wait for
// the lookups, also with a libcurl that refuses the quick exit.
TEST_F(QuitFromTheEditorTest, TheProgramEndsWithinTheDeadlineOfTheClickWhileNamesAreLookedUp)
{
    quitWhileNamesAreLookedUp(QProcessEnvironment::systemEnvironment());
}

TEST_F(QuitFromTheEditorTest, TheProgramEndsWithinTheDeadlineOfTheClickWhileNamesAreLookedUpWithoutQuickExit)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_TEST_NO_QUICK_EXIT"), QStringLiteral("1"));
    quitWhileNamesAreLookedUp(environment);
}

void QuitFromTheEditorTest::quitWhileNamesAreLookedUp(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEL_SLOW_LOOKUP));
    // The sanitizers' runtime no longer comes first among the libraries then.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    expectEndsInTime([this] { storeProject(6, 0, "slow-lookup.test"); },
        [](const QByteArray& printed) { return printed.count("name lookup under way\n") >= LiveFetcher::kWorkers; },
        environment);
}
