// The editor window's life: opening behind the loading window, the zoom that fits the screen,
// its buttons and lists, the delete confirmations, and closing with the project list's reload.

#include "app.h"
#include "dialogdriver.h"
#include "editorfixture.h"
#include "marloxlistbox.h"
#include "modalanswerer.h"
#include "projects.h"
#include "propertydialog.h"
#include "remoteapi.h"
#include "w_load.h"
#include "w_save.h"
#include "w_updatescreen.h"
#include "windowsystemclose.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

using standin::Projects;

namespace {

TEST(W_IDEFitZoom, FitsTheProjectIntoTheAvailableArea)
{
    struct Case {
        const char* what;
        QSize available;
        qint64 left, top, width, height; // the project's fields
        qint64 answerWidth, answerHeight; // the size the server gave
        qint64 zoom;
    };
    const Case cases[] = {
        { "fits as it is", { 1920, 1040 }, 0, 0, 1024, 768, 1024, 768, 100 },
        { "too high: fitted by height", { 1920, 1040 }, 0, 0, 1920, 1080, 1920, 1080, 77 },
        { "then too wide: fitted by width", { 1280, 1000 }, 0, 0, 1920, 1080, 1920, 1080, 53 },
        { "the side panel counts: zoomed up", { 1600, 900 }, 0, 0, 1100, 600, 1100, 600, 116 },
        { "exactly the room left", { 1920, 1040 }, 0, 0, 1400, 840, 1400, 840, 100 },
        { "one pixel higher than the room", { 1920, 1040 }, 0, 0, 1400, 841, 1400, 841, 99 },
        { "left and top take room twice", { 1920, 1040 }, 100, 50, 1300, 800, 1300, 800, 92 },
        { "without left and top it fits", { 1920, 1040 }, 0, 0, 1300, 800, 1300, 800, 100 },
        { "the server's size decides whether to fit", { 1920, 1040 }, 0, 0, 3000, 3000, 800, 600, 100 },
        { "the fields' size decides the zoom", { 1920, 1040 }, 0, 0, 1680, 1680, 800, 900, 50 },
        { "no height: fitted by width only", { 1920, 1040 }, 0, 0, 1920, 0, 1920, 1080, 86 },
        { "no width and no height", { 1920, 1040 }, 0, 0, 0, 0, 1920, 1080, 100 },
        { "a screen with no room left", { 800, 600 }, 0, 300, 1024, 768, 1024, 768, -26 },
        { "huge numbers do not overflow", { 1920, 1040 }, 0, 0, std::numeric_limits<qint64>::max(),
            std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
            std::numeric_limits<qint64>::max(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(W_IDE::fitZoom(
                      { c.available, 260, c.left, c.top, c.width, c.height, c.answerWidth, c.answerHeight }),
            c.zoom);
    }
}

// An editor window that notes what the loading window shows when Init starts, and when.
class WatchedEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;

    void Init() override
    {
        ++inits;
        startedAfter = sinceShown.elapsed();
        if (ww_load) {
            loadingShown = ww_load->isVisible() && QApplication::activeModalWidget() == ww_load;
            labelAtStart = ww_load->l_action()->text();
            barAtStart = { ww_load->pb_action()->value(), ww_load->pb_action()->maximum() };
            QObject::connect(ww_load->pb_action(), &QProgressBar::valueChanged,
                [this](int value) { progress.append(value); });
        }
        W_IDE::Init();
        if (ww_load) {
            labelAtEnd = ww_load->l_action()->text();
            maximumAtEnd = ww_load->pb_action()->maximum();
        }
    }

    QElapsedTimer sinceShown;
    int inits = 0;
    qint64 startedAfter = -1;
    bool loadingShown = false;
    QString labelAtStart, labelAtEnd;
    QPair<int, int> barAtStart;
    int maximumAtEnd = -1;
    QList<int> progress;
};

class FailingEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Init() override { throw std::runtime_error("the disk is on fire"); }
};

class OpeningTest : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        App::instance()->UserID = 42;
    }
    void TearDown() override
    {
        App::instance()->UserID = 0;
        StandinFixture::TearDown();
    }

    // Shows the window and waits until its loading window has come and gone.
    static void openAndWait(W_IDE& window)
    {
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.ww_load && !window.ww_load->isVisible(), 10000);
    }

    // The loading window's delay, shortened: its second is W_Load's own test to wait out.
    std::optional<ScopedOverride<int>> loadDelay { std::in_place, W_Load::workDelayMs, 10 };
};

TEST_F(OpeningTest, LoadsBehindTheLoadingWindowWithItsRequestsInOrder)
{
    auto& store = server().store();
    const qint64 id = Projects::addProject(store, 42, "Station hall", 1920, 1080, "&h00102030");
    Projects::addControl(store, id,
        { { "name", "Clock" }, { "type", "datetime" }, { "value", "short-short" }, { "left", 20 },
            { "top", 20 }, { "width", 200 }, { "height", 50 } });
    const qint64 picture = Projects::addPicture(store, QByteArray::fromHex("ffd8ffd9"));
    Projects::addControl(store, id,
        { { "name", "Logo" }, { "type", "picturefile" }, { "value", QString::number(picture) },
            { "left", 300 }, { "top", 20 }, { "width", 100 }, { "height", 100 } });
    for (int i = 1; i <= 3; ++i)
        Projects::addScreen(
            store, QStringLiteral("KEY-%1").arg(i), QStringLiteral("Screen %1").arg(i), id, 1920, 1080);
    server().clearRequests();

    // The loading window's own second is W_Load's test to wait out; here a shorter delay shows
    // that the loading waits for it.
    loadDelay.emplace(W_Load::workDelayMs, 300);
    WatchedEditorWindow window(QString::number(id));
    EXPECT_EQ(window.windowTitle(), "Project");
    // The stored picture is no picture the program can read: once loaded, the editor says so.
    ModalAnswerer messages;
    window.sinceShown.start();
    openAndWait(window);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts().size(), 1, 5000);
    EXPECT_TRUE(messages.texts().first().startsWith("The stored picture of \"Logo\" could not be loaded."));

    EXPECT_EQ(window.inits, 1);
    EXPECT_GE(window.startedAfter, 285); // the loading window's single shot, allowing for coarse timers
    EXPECT_TRUE(window.loadingShown);
    EXPECT_EQ(window.ww_load->mysource, &window);
    EXPECT_EQ(window.labelAtStart, "Initializing");
    EXPECT_EQ(window.barAtStart, qMakePair(0, 100));
    EXPECT_EQ(window.progress, QList<int>({ 1, 2, 3 }));
    EXPECT_EQ(window.maximumAtEnd, 3);
    EXPECT_EQ(window.labelAtEnd, "");
    EXPECT_EQ(
        actions(), QStringList({ "GetProject", "ListControl", "GetPicture", "ListScreen", "GetProject" }));
    EXPECT_EQ(requestsFor("GetProject").last().memberKinds.value("id"), "number");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ASSERT_NE(window.qv, nullptr);
    EXPECT_EQ(window.windowTitle(), "Station hall");
    EXPECT_EQ(window.tf_name()->text(), "Station hall");
    EXPECT_EQ(window.qv->liste.size(), 2);
    EXPECT_EQ(window.lb_screen()->RowCount(), 3);
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    const qint64 zoom = W_IDE::fitZoom({ available, 260, 0, 0, 1920, 1080, 1920, 1080 });
    EXPECT_EQ(window.s_zoom()->value(), std::clamp<qint64>(zoom, 0, 150));
    EXPECT_EQ(window.qv->zoom, window.s_zoom()->value());
    EXPECT_EQ(window.Width(), 1920 * window.qv->zoom / 100 + 260);
    EXPECT_EQ(window.Height(), std::max<qint64>(1080 * window.qv->zoom / 100, W_IDE::kSidePanelHeight));
}

// An editor window that, when its project starts loading, clicks a button of another window and
// one of its own.
class ClickingEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;

    void Init() override
    {
        if (ww_load) {
            modality = ww_load->windowModality();
            loadingIsModal = QApplication::activeModalWidget() == ww_load;
        }
        click(elsewhere);
        click(cb_gridview());
        W_IDE::Init();
    }

    // A click as the windowing system delivers it, to the window under the pointer, so that a
    // modal window can hold it back.
    static void click(QWidget* widget)
    {
        QWidget* top = widget->window();
        QTest::mouseClick(
            top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
    }

    QPushButton* elsewhere = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool loadingIsModal = false;
};

TEST_F(OpeningTest, WhileAProjectLoadsOnlyItsEditorWindowWaits)
{
    // Another top-level window of the program, such as the project list.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Projects"));
    other.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("Open"), &other);
    button->setGeometry(20, 20, 120, 30);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QSignalSpy clicks(button, &QPushButton::clicked);

    ClickingEditorWindow window(QStringLiteral("0"));
    window.elsewhere = button;
    const bool gridBefore = window.cb_gridview()->isChecked();
    openAndWait(window);

    EXPECT_EQ(window.modality, Qt::WindowModal);
    EXPECT_TRUE(window.loadingIsModal) << "the loading window still holds its editor window's input";
    EXPECT_EQ(window.ww_load->parentWidget(), &window);
    EXPECT_EQ(clicks.count(), 1) << "the other window took the click";
    EXPECT_EQ(window.cb_gridview()->isChecked(), gridBefore) << "the editor window did not";
}

TEST_F(OpeningTest, ANewProjectThatTheServerDoesNotKnowOpensAtZoom100)
{
    server().clearRequests();
    WatchedEditorWindow window(QStringLiteral("0"));
    openAndWait(window);

    EXPECT_EQ(actions(), QStringList({ "GetProject", "ListControl", "ListScreen", "GetProject" }));
    EXPECT_EQ(window.windowTitle(), "Project");
    EXPECT_EQ(window.tf_name()->text(), "New project");
    EXPECT_EQ(window.tf_left()->text(), "0");
    EXPECT_EQ(window.tf_top()->text(), "0");
    EXPECT_EQ(window.s_zoom()->value(), 100);
    EXPECT_EQ(window.qv->zoom, 100);
    // The loader's fallback size, at zoom 100.
    EXPECT_EQ(window.Width(), 1024 + 260);
    EXPECT_EQ(window.Height(), 768);
}

TEST_F(OpeningTest, TheEditorDrawsAtTheSlidersZoomWhenTheFitIsOutOfItsRange)
{
    // A project placed lower than the screen is high leaves no room: the fit is below 0, the
    // slider stays at 0 without moving, and the editor still takes the slider's zoom.
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    auto& store = server().store();
    const qint64 id = Projects::addProject(store, 42, "Low", 1024, 768, "&h00000000");
    Dictionary placed { { "id", id }, { "top", screenHeight }, { "left", 0 }, { "width", 1024 },
        { "height", 768 }, { "backcolor", "&h00000000" } };
    ASSERT_TRUE(RemoteApi().Call("SetProject", placed).answer.Success());

    WatchedEditorWindow window(QString::number(id));
    openAndWait(window);
    EXPECT_EQ(window.tf_top()->text(), QString::number(screenHeight));
    EXPECT_EQ(window.s_zoom()->value(), 0);
    EXPECT_EQ(window.qv->zoom, 0);
}

TEST_F(OpeningTest, AFailureWhileLoadingClosesTheLoadingWindowAndSaysSo)
{
    ModalAnswerer messages;
    FailingEditorWindow window(QStringLiteral("7"));
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.ww_load && !window.ww_load->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts().size(), 1, 5000);
    EXPECT_EQ(messages.texts().first(), "The project could not be loaded.");
    EXPECT_EQ(messages.explanations().first(), "the disk is on fire");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.qv, nullptr);
    // Without its editor object the window still closes.
    EXPECT_TRUE(window.close());
}

// What the loading window put on screen while its editor window's project loaded: one entry per
// paint of the loading window, with the label's text and the bar's value and maximum as the
// label and the bar painted them in that same pass.
class PaintedLoadingEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;

    struct Painted {
        bool wholeWindow = false;
        std::optional<QString> label; // none: the label was not painted in this pass
        int value = -1, maximum = -1; // -1: the bar was not painted in this pass
        bool operator==(const Painted&) const = default;
        friend void PrintTo(const Painted& p, std::ostream* out)
        {
            *out << (p.wholeWindow ? "whole window" : "part of the window") << ", label "
                 << (p.label ? '"' + p.label->toStdString() + '"' : "unpainted") << ", bar " << p.value
                 << " of " << p.maximum;
        }
    };

    void Init() override
    {
        if (ww_load) {
            // The program's own second lets the loading window show before its work starts; the
            // test's shorter delay may not, so the test waits for it here, outside the load.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(ww_load));
            ww_load->installEventFilter(this);
            ww_load->l_action()->installEventFilter(this);
            ww_load->pb_action()->installEventFilter(this);
        }
        loading = true;
        W_IDE::Init();
        loading = false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!loading || event->type() != QEvent::Paint || !ww_load)
            return false;
        // The window paints before the controls on it.
        if (watched == ww_load.data()) {
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            Painted pass;
            pass.wholeWindow = (QRegion(ww_load->rect()) - region).isEmpty();
            painted.append(pass);
        } else if (!painted.isEmpty() && watched == ww_load->l_action()) {
            painted.last().label = ww_load->l_action()->text();
        } else if (!painted.isEmpty() && watched == ww_load->pb_action()) {
            painted.last().value = ww_load->pb_action()->value();
            painted.last().maximum = ww_load->pb_action()->maximum();
        }
        return false;
    }

    bool loading = false;
    QList<Painted> painted;
};

TEST_F(OpeningTest, TheLoadingWindowShowsEachStepOfTheLoadAsItIsWritten)
{
    using Painted = PaintedLoadingEditorWindow::Painted;
    const auto whole = [](const char* label, int value, int maximum) {
        return Painted { true, QString::fromUtf8(label), value, maximum };
    };
    const auto bar = [](int value, int maximum) { return Painted { false, std::nullopt, value, maximum }; };
    constexpr int kEveryStep = 0;
    constexpr int kNeverDue = 3600 * 1000;
    struct Case {
        const char* what;
        int barFrameMs;
        std::optional<standin::Failure> screensFailure;
        QList<Painted> painted;
    };
    const Case cases[] = {
        // The bar's new maximum changes nothing on screen while the bar is empty: no paint. Each
        // value the bar takes repaints the bar alone, once, when frames come as fast as it moves.
        { "three screens", kEveryStep, std::nullopt,
            { whole("Connect to server", 0, 100), whole("Load controls", 0, 100), bar(1, 3), bar(2, 3),
                bar(3, 3), whole("", 3, 3) } },
        // Within a frame of the last paint the bar waits for the next; the last text shows where
        // it stands.
        { "three screens within a frame", kNeverDue, std::nullopt,
            { whole("Connect to server", 0, 100), whole("Load controls", 0, 100), whole("", 3, 3) } },
        { "the screen list refused", kEveryStep, standin::Failure { 105, 0, false, 0 },
            { whole("Connect to server", 0, 100), whole("Load controls", 0, 100), whole("", 0, 100) } },
    };
    auto& store = server().store();
    const qint64 id = Projects::addProject(store, 42, "Platform", 1024, 768, "&h00000000");
    for (int i = 0; i < 4; ++i) {
        Projects::addControl(store, id,
            { { "name", QStringLiteral("Sign %1").arg(i) }, { "type", "label" }, { "left", 10 * i },
                { "top", 10 }, { "width", 50 }, { "height", 20 } });
    }
    for (int i = 1; i <= 3; ++i)
        Projects::addScreen(
            store, QStringLiteral("KEY-%1").arg(i), QStringLiteral("Screen %1").arg(i), id, 800, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().clearFailures();
        if (c.screensFailure)
            server().setFailure("ListScreen", *c.screensFailure);
        const ScopedOverride frames(W_Load::barFrameMs, c.barFrameMs);
        PaintedLoadingEditorWindow window(QString::number(id));
        openAndWait(window);
        ASSERT_NE(window.qv, nullptr);
        EXPECT_EQ(window.painted, c.painted);
    }
}

// A long screen list: the window paints at most once for each percent that the bar shows, and,
// when frames come as fast as the bar moves, the bar shows every one of them.
TEST_F(OpeningTest, ALongScreenListPaintsTheLoadingWindowOncePerPercent)
{
    const ScopedOverride everyStep(W_Load::barFrameMs, 0);
    auto& store = server().store();
    const qint64 id = Projects::addProject(store, 42, "Concourse", 1024, 768, "&h00000000");
    Projects::addControl(store, id,
        { { "name", "Sign" }, { "type", "label" }, { "left", 10 }, { "top", 10 }, { "width", 50 },
            { "height", 20 } });
    constexpr int kScreens = 300;
    for (int i = 1; i <= kScreens; ++i)
        Projects::addScreen(
            store, QStringLiteral("KEY-%1").arg(i), QStringLiteral("Screen %1").arg(i), id, 800, 480);
    PaintedLoadingEditorWindow window(QString::number(id));
    openAndWait(window);
    ASSERT_NE(window.qv, nullptr);
    ASSERT_EQ(window.lb_screen()->RowCount(), kScreens);

    QSet<int> percents;
    int whole = 0;
    for (const PaintedLoadingEditorWindow::Painted& pass : window.painted) {
        whole += pass.wholeWindow ? 1 : 0;
        if (pass.maximum == kScreens)
            percents.insert(pass.value * 100 / kScreens);
    }
    for (int percent = 1; percent <= 100; ++percent)
        EXPECT_TRUE(percents.contains(percent)) << percent << "% was never shown";
    // The three texts of the load ("Connect to server", "Load controls", and none), each painted
    // with the whole window; a paint for each percent beside them.
    EXPECT_EQ(whole, 3);
    EXPECT_LE(window.painted.size(), 3 + 100);
}

TEST(W_Load, RunsItsWorkOnceASecondAfterShowingThenCloses)
{
    BareEditorWindow window(QStringLiteral("3"));
    W_Load load(&window);
    // Without a server the project's controls cannot be read, which the editor then says.
    ModalAnswerer messages;
    EXPECT_FALSE(load.t_work()->isActive());
    EXPECT_EQ(load.t_work()->interval(), 1000);
    EXPECT_TRUE(load.t_work()->isSingleShot());
    int fired = 0;
    QObject::connect(load.t_work(), &QTimer::timeout, [&] { ++fired; });
    // Neither Escape nor a close asked for by the window system or the program ends it early.
    QTimer::singleShot(100, &load, [&] {
        QTest::keyClick(&load, Qt::Key_Escape);
        closeAsTheWindowSystem(&load);
        load.close();
    });
    QElapsedTimer clock;
    clock.start();
    load.ShowModal();
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_EQ(fired, 1);
    // Once: whatever the closing left queued has run, and the timer is not due again.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(load.t_work()->isActive());
    EXPECT_EQ(fired, 1);
}

// An editor window whose loading asks nothing.
class IdleEditorWindow : public BareEditorWindow {
public:
    using BareEditorWindow::BareEditorWindow;
    void Init() override { }
};

TEST(W_Load, AShortenedDelayHoldsForTheWindowsMadeWithinItsScope)
{
    IdleEditorWindow window(QStringLiteral("3"));
    const int ownDelay = W_Load::workDelayMs.get();
    EXPECT_EQ(ownDelay, 1000);
    {
        const ScopedOverride shortened(W_Load::workDelayMs, 40);
        W_Load load(&window);
        EXPECT_EQ(load.t_work()->interval(), 40);
        {
            const ScopedOverride inner(W_Load::workDelayMs, 5);
            EXPECT_EQ(W_Load(&window).t_work()->interval(), 5);
        }
        EXPECT_EQ(W_Load::workDelayMs.get(), 40);
        // The window runs its work as before, only sooner: before a timer of the full delay,
        // started first, has run.
        int fired = 0;
        qint64 firedAfter = -1;
        bool fullDelayPassed = false;
        bool firedBeforeTheFullDelay = false;
        QElapsedTimer clock;
        QObject::connect(load.t_work(), &QTimer::timeout, [&] {
            ++fired;
            firedAfter = clock.elapsed();
            firedBeforeTheFullDelay = !fullDelayPassed;
        });
        QTimer fullDelay;
        fullDelay.setSingleShot(true);
        QObject::connect(&fullDelay, &QTimer::timeout, [&] { fullDelayPassed = true; });
        clock.start();
        fullDelay.start(ownDelay);
        load.ShowModal();
        EXPECT_EQ(fired, 1);
        EXPECT_GE(firedAfter, 35);
        EXPECT_TRUE(firedBeforeTheFullDelay);
        EXPECT_FALSE(load.isVisible());
    }
    EXPECT_EQ(W_Load::workDelayMs.get(), ownDelay);
    EXPECT_EQ(W_Load(&window).t_work()->interval(), 1000);
}

// Counts the paints of a window (those that cover it whole apart), and the texts that its bar
// showed as it was painted.
class LoadingPaintCounter : public QObject {
public:
    explicit LoadingPaintCounter(W_Load* window) : window_(window)
    {
        window->installEventFilter(this);
        window->pb_action()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (watched == window_) {
            ++paints;
            if ((QRegion(window_->rect()) - static_cast<QPaintEvent*>(event)->region()).isEmpty())
                ++wholePaints;
        } else {
            barTexts.insert(window_->pb_action()->text());
        }
        return false;
    }
    int paints = 0;
    int wholePaints = 0;
    QSet<QString> barTexts;

private:
    W_Load* window_;
};

TEST(W_Load, ALongListReadPaintsOncePerPercentAndTheWholeWindowOnlyForANewText)
{
    IdleEditorWindow window(QStringLiteral("3"));
    // Its work is not due while the test runs.
    const ScopedOverride neverDue(W_Load::workDelayMs, 3600 * 1000);
    std::optional<ScopedOverride<int>> frames { std::in_place, W_Load::barFrameMs, 0 };
    W_Load load(&window);
    load.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&load));
    LoadingPaintCounter counter(&load);
    QProgressBar* bar = load.pb_action();
    constexpr int kRecords = 20000;
    bar->setMaximum(kRecords);
    load.paintNow();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(counter.wholePaints, 1);
    for (int read = 1; read <= kRecords; ++read) {
        bar->setValue(read);
        load.paintNow();
    }
    // Once for each percent the bar shows, from 1% to 100%, and no more; every one of them shown.
    EXPECT_EQ(counter.paints, 1 + 100);
    EXPECT_EQ(counter.wholePaints, 1);
    for (int percent = 0; percent <= 100; ++percent)
        EXPECT_TRUE(counter.barTexts.contains(QStringLiteral("%1%").arg(percent))) << percent;
    // A write of what is already shown paints nothing; a new text paints the whole window.
    bar->setValue(kRecords);
    load.paintNow();
    EXPECT_EQ(counter.paints, 1 + 100);
    load.l_action()->setText(QStringLiteral("Load controls"));
    load.paintNow();
    EXPECT_EQ(counter.paints, 1 + 100 + 1);
    EXPECT_EQ(counter.wholePaints, 2);
    // A new maximum moves the bar without its own paint: the bar is painted for it.
    bar->setMaximum(2 * kRecords);
    load.paintNow();
    EXPECT_EQ(counter.paints, 1 + 100 + 1 + 1);
    EXPECT_EQ(counter.wholePaints, 2);
    EXPECT_TRUE(counter.barTexts.contains(QStringLiteral("50%")));

    // Within a frame of the last paint the bar's progress waits: the rest of the records paint
    // nothing, and the next text shows where the bar stands.
    frames.emplace(W_Load::barFrameMs, 3600 * 1000);
    counter.barTexts.clear();
    for (int read = kRecords + 1; read <= 2 * kRecords; ++read) {
        bar->setValue(read);
        load.paintNow();
    }
    EXPECT_EQ(counter.paints, 1 + 100 + 1 + 1);
    EXPECT_EQ(counter.barTexts, QSet<QString> {});
    load.l_action()->setText(QString());
    load.paintNow();
    EXPECT_EQ(counter.paints, 1 + 100 + 1 + 1 + 1);
    EXPECT_EQ(counter.barTexts, QSet<QString> { QStringLiteral("100%") });

    // Once the event loop runs again the load is over, and the bar paints itself as it moves.
    QTRY_VERIFY(bar->updatesEnabled());
    const int before = counter.paints;
    bar->setValue(kRecords);
    QTRY_VERIFY(counter.paints > before);
    EXPECT_TRUE(counter.barTexts.contains(QStringLiteral("50%")));
}

// The window's buttons and lists on a loaded project, the window not shown.
class WindowButtonsTest : public EditorFixture {
protected:
    // The property dialog that the dispatch opens is answered with "Cancel", which writes nothing.
    DialogDriver propertyDialogs { [](QDialog* dialog) {
        if (auto* properties = qobject_cast<PropertyDialog*>(dialog))
            properties->pb_cancel()->click();
    } };
    void SetUp() override
    {
        EditorFixture::SetUp();
        auto& store = server().store();
        id = Projects::addProject(store, 42, "Shop", 1024, 768, "&h00000000");
        for (const char* name : { "First", "Second", "Third" }) {
            Projects::addControl(store, id,
                { { "name", name }, { "type", "label" }, { "left", 10 }, { "top", 10 }, { "width", 50 },
                    { "height", 20 } });
        }
        Projects::addScreen(store, "DOOR", "Door", id, 800, 480);
        Projects::addScreen(store, "DESK", "Desk", id, 1920, 1080);
        open(id);
        window->s_zoom()->setValue(50);
        window->qv->modified = false;
    }

    QStringList names() const
    {
        QStringList list;
        for (const QVControlRef& c : window->qv->liste)
            list << c->name;
        return list;
    }
    QStringList screenRows() const
    {
        QStringList rows;
        for (int row = 0; row < window->lb_screen()->RowCount(); ++row)
            rows << window->lb_screen()->CellTextAt(row, 0);
        return rows;
    }

    qint64 id = 0;
};

TEST_F(WindowButtonsTest, EachDeleteAsksFirstAndOnlyDeleteRemoves)
{
    struct Case {
        const char* what;
        std::function<void(W_IDE&)> prepare;
        QPushButton* (W_IDE::*button)() const;
        const char* message;
        QStringList controlsAfterDelete;
        QStringList screensAfterDelete;
    };
    const Case cases[] = {
        { "Inspector", [](W_IDE& w) { w.qv->Click(qint64(1)); }, &W_IDE::pb_control_delete,
            "Do you want to remove this control ?", { "First", "Third" }, { "DOOR", "DESK" } },
        { "control list", [](W_IDE& w) { w.lb_control()->SetSelectedRowIndex(2); },
            &W_IDE::pb_list_control_delete, "Do you want to remove this control ?", { "First", "Second" },
            { "DOOR", "DESK" } },
        { "screen list", [](W_IDE& w) { w.lb_screen()->SetSelectedRowIndex(0); }, &W_IDE::pb_screen_delete,
            "Do you want to remove this screen ?", { "First", "Second", "Third" }, { "DESK" } },
    };
    for (const Case& c : cases) {
        for (const char* answer : { "Cancel", "Delete" }) {
            SCOPED_TRACE(std::string(c.what) + ": " + answer);
            open(id);
            c.prepare(*window);
            window->qv->modified = false;
            ModalAnswerer messages;
            messages.press(QString::fromLatin1(answer));
            (window.get()->*c.button)()->click();
            ASSERT_EQ(messages.texts().size(), 1);
            EXPECT_EQ(messages.texts().first(), c.message);
            EXPECT_EQ(messages.explanations().first(), "This action can't be redo ");
            EXPECT_EQ(messages.icons().first(), int(QMessageBox::Warning));
            EXPECT_EQ(messages.buttons().first(), "Delete|Cancel");
            const bool removed = QString::fromLatin1(answer) == "Delete";
            EXPECT_EQ(names(), removed ? c.controlsAfterDelete : QStringList({ "First", "Second", "Third" }));
            EXPECT_EQ(screenRows(), removed ? c.screensAfterDelete : QStringList({ "DOOR", "DESK" }));
            EXPECT_EQ(window->qv->modified, removed);
            EXPECT_EQ(window->lb_control()->RowCount(), names().size());
        }
    }
}

TEST_F(WindowButtonsTest, ListDeletesWithoutASelectedRowAskNothing)
{
    ModalAnswerer messages;
    messages.press("Delete");
    window->pb_list_control_delete()->click();
    window->pb_screen_delete()->click();
    // A question shown at once would have been answered within the click; one left queued would
    // show now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(names(), QStringList({ "First", "Second", "Third" }));
    EXPECT_EQ(screenRows(), QStringList({ "DOOR", "DESK" }));
    EXPECT_FALSE(window->qv->modified);
}

TEST_F(WindowButtonsTest, InspectorDeleteWithNoActiveControlStillAsksAndRemovesNothing)
{
    // The button is disabled until a control is selected; pressed from the program it asks, and
    // refills the control list.
    window->pb_control_delete()->setEnabled(true);
    window->lb_control()->RemoveAllRows();
    ModalAnswerer messages;
    messages.press("Delete");
    window->pb_control_delete()->click();
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(names(), QStringList({ "First", "Second", "Third" }));
    EXPECT_EQ(window->lb_control()->RowCount(), 3);
}

TEST_F(WindowButtonsTest, TheControlListDeleteRemovesTheSelectedRowsControl)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tb_menu()->setCurrentIndex(1);
    QTest::qWait(20);
    // A click on the third row remembers it; the selection then moves to the first row by the
    // keyboard, and Delete removes the control of the selected row.
    MarloxListBox* list = window->lb_control();
    const QRect third = list->visualItemRect(list->topLevelItem(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(list->RowTag, "2");
    list->SetSelectedRowIndex(0);
    ModalAnswerer messages;
    messages.press("Delete");
    window->pb_list_control_delete()->click();
    EXPECT_EQ(names(), QStringList({ "Second", "Third" }));
}

TEST_F(WindowButtonsTest, ButtonsApplyTheirChangeThenTheZoom)
{
    // Window tab Update: the project takes the typed size, and the window follows at the zoom.
    window->tf_width()->setText("2000");
    window->tf_height()->setText("1000");
    window->pb_update()->click();
    EXPECT_EQ(window->qv->width, 2000);
    EXPECT_EQ(window->Width(), 1000 + 260);
    EXPECT_EQ(window->Height(), 540); // never lower than the side panel
    EXPECT_TRUE(window->qv->modified);

    // Inspector Update.
    window->qv->Click(qint64(0));
    window->tf_control_left()->setText("55");
    window->pb_control_update()->click();
    EXPECT_EQ(window->qv->liste[0]->left, 55);

    // The zoom slider moved by the program applies the zoom and resizes the window.
    window->s_zoom()->setValue(100);
    EXPECT_EQ(window->qv->zoom, 100);
    EXPECT_EQ(window->Width(), 2000 + 260);
}

TEST_F(WindowButtonsTest, MoreAndTheControlListsDoubleClickShowTheActiveControl)
{
    window->qv->Click(qint64(2));
    window->qv->liste[2]->name = "Renamed";
    window->qv->liste[2]->left = 300;
    window->qv->modified = false;
    for (const bool doubleClick : { false, true }) {
        SCOPED_TRACE(doubleClick ? "double click" : "More");
        window->tf_control_name()->clear();
        window->s_zoom()->blockSignals(true);
        window->s_zoom()->setValue(75);
        window->s_zoom()->blockSignals(false);
        if (doubleClick)
            emit window->lb_control()->cellDoubleClicked(2, 0);
        else
            window->pb_control_more()->click();
        EXPECT_EQ(window->tf_control_name()->text(), "Renamed");
        EXPECT_EQ(window->tf_control_left()->text(), "300");
        EXPECT_EQ(window->lb_control()->CellTextAt(2, 0), "Renamed");
        EXPECT_TRUE(window->qv->modified);
        EXPECT_EQ(window->qv->zoom, 75); // the zoom was applied again
    }
    EXPECT_EQ(propertyDialogs.shown, QStringList({ "W_Label", "W_Label" }));
}

TEST_F(WindowButtonsTest, DoubleClickInTheScreenListOpensTheClickedScreen)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    MarloxListBox* list = window->lb_screen();
    const QPoint second = list->visualItemRect(list->topLevelItem(1)).center();
    QStringList opened;
    DialogDriver driver([&](QDialog* dialog) {
        auto* screen = qobject_cast<W_UpdateScreen*>(dialog);
        ASSERT_NE(screen, nullptr);
        opened << screen->element->uniquekey;
        screen->element->name = "Front desk";
        screen->pb_close()->click();
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(opened, QStringList({ "DESK" }));
    // The list is refilled with the new name.
    EXPECT_EQ(list->CellTextAt(1, 1), "Front desk");
    EXPECT_TRUE(window->qv->modified);
}

class ClosingTest : public WindowButtonsTest {
protected:
    void SetUp() override
    {
        WindowButtonsTest::SetUp();
        followWindow();
    }

    // Follows the open window as a project list does.
    void followWindow()
    {
        QObject::connect(window.get(), &W_IDE::UpdateProjectList, [this] { seenByReload << actions(); });
    }

    // What the server had been asked when the window asked the list to reload, one entry a time.
    QList<QStringList> seenByReload;
};

TEST_F(ClosingTest, TheProjectListReloadsAfterTheSaveHasEnded)
{
    // No changes: no prompt, then the reload.
    server().clearRequests();
    DialogDriver driver([](QDialog* dialog) {
        auto* prompt = qobject_cast<W_Save*>(dialog);
        ASSERT_NE(prompt, nullptr);
        prompt->pb_ok()->click();
    });
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(driver.shown.isEmpty());
    ASSERT_EQ(seenByReload.size(), 1);
    EXPECT_TRUE(seenByReload[0].isEmpty());

    // Changes, saved: the reload comes once every save request has been answered.
    open(id);
    followWindow();
    window->qv->modified = true;
    server().clearRequests();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(driver.shown, QStringList({ "W_Save" }));
    ASSERT_EQ(seenByReload.size(), 2);
    ASSERT_FALSE(seenByReload[1].isEmpty());
    EXPECT_EQ(seenByReload[1].first(), "SetProject");
    EXPECT_EQ(seenByReload[1].last(), "SetScreen");

    // A save that fails keeps the window open, and the list is not reloaded.
    open(id);
    followWindow();
    window->qv->modified = true;
    standin::Failure refused;
    refused.errorNumber = 105;
    server().setFailure("SetProject", refused);
    ModalAnswerer messages;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(seenByReload.size(), 2);
}

} // namespace
