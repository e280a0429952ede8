// Every window of the program stays where the user can reach it: placed or grown, its frame lies
// within the screen's available area, or, when it is larger, keeps its title bar on the screen;
// its size stays what the window computed.

#include "app.h"
#include "colorpicker.h"
#include "messagedialog.h"
#include "modaldialog.h"
#include "openfiledialog.h"
#include "projects.h"
#include "standinfixture.h"
#include "w_connexion.h"
#include "w_ide.h"
#include "w_load.h"
#include "w_project.h"
#include "w_save.h"
#include "windowplacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using standin::Projects;

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The frame is within the area; on an axis where it is larger, it starts at the area's start.
void expectReachable(const QRect& frame, const QRect& area)
{
    SCOPED_TRACE("frame " + text(frame) + " in " + text(area));
    if (frame.width() <= area.width()) {
        EXPECT_GE(frame.left(), area.left());
        EXPECT_LE(frame.right(), area.right());
    } else {
        EXPECT_EQ(frame.left(), area.left());
    }
    if (frame.height() <= area.height()) {
        EXPECT_GE(frame.top(), area.top());
        EXPECT_LE(frame.bottom(), area.bottom());
    } else {
        EXPECT_EQ(frame.top(), area.top());
    }
}

// An editor window that loads nothing when it opens: the tests size it themselves.
class UnloadedEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Event_Open() override { }
    void Init() override { }
};

} // namespace

TEST(WindowPlacement, MovesAFrameAsLittleAsItTakesAndNeverResizesIt)
{
    // As far as a 32000-pixel frame can lie: QRect keeps its right edge in an int.
    constexpr int kFar = std::numeric_limits<int>::max() - 32000;
    const QRect screen(0, 0, 1600, 900);
    const QRect panels(64, 27, 1536, 873); // a panel on the left and a bar on top
    const struct {
        const char* name;
        QRect frame, available;
        QPoint kept;
    } cases[] = {
        { "within: stays", { 100, 100, 1400, 700 }, screen, { 100, 100 } },
        { "one pixel past the right edge", { 100, 100, 1501, 700 }, screen, { 99, 100 } },
        { "past the bottom edge", { 100, 100, 800, 850 }, screen, { 100, 50 } },
        { "above and left of the screen", { -300, -40, 800, 600 }, screen, { 0, 0 } },
        { "far to the right and below", { 5000, 4000, 800, 600 }, screen, { 800, 300 } },
        { "wider than the screen: left edge on it", { 100, 100, 1700, 600 }, screen, { 0, 100 } },
        { "a huge height: title bar on the screen", { 100, 100, 900, 32000 }, screen, { 100, 0 } },
        { "a huge height from above", { 100, -20000, 900, 32000 }, screen, { 100, 0 } },
        { "larger both ways", { 300, 200, 32000, 32000 }, screen, { 0, 0 } },
        { "exactly the screen", { 0, 0, 1600, 900 }, screen, { 0, 0 } },
        { "beside the panels", { 0, 0, 800, 600 }, panels, { 64, 27 } },
        { "larger than the area beside the panels", { 10, 10, 1600, 900 }, panels, { 64, 27 } },
        { "far off without overflow", { kFar, kFar, 32000, 32000 }, screen, { 0, 0 } },
        { "no area: stays", { -500, -500, 800, 600 }, QRect(), { -500, -500 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect kept = WindowPlacement::keptWithin(c.frame, c.available);
        EXPECT_EQ(kept.topLeft(), c.kept);
        EXPECT_EQ(kept.size(), c.frame.size());
        if (!c.available.isEmpty())
            expectReachable(kept, c.available);
    }
}

TEST(WindowPlacement, TheEditorWindowStaysReachableAsItGrows)
{
    const QRect area = availableArea();
    const struct {
        const char* name;
        QPoint placed;
        int width, height; // the content size it is given
    } cases[] = {
        { "fits where it is", { 100, 100 }, 300, 200 },
        { "its opening size", { 100, 100 }, area.width() - 200, area.height() - 200 },
        { "a zoomed project wider than the room right of it", { 100, 100 }, area.width() - 99, 540 },
        { "wider than the screen", { 100, 100 }, area.width() + 700, 540 },
        { "a huge project height", { 100, 100 }, 1300, 30000 },
        { "the largest window", { 100, 100 }, 32000, 32000 },
        { "placed above and left of the screen", { -400, -300 }, 300, 200 },
        { "placed below and right of the screen", { area.right() + 50, area.bottom() + 50 }, 300, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnloadedEditorWindow window(QStringLiteral("1"));
        window.move(c.placed);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.SetWidth(c.width);
        window.SetHeight(c.height);
        EXPECT_EQ(window.Width(), c.width);
        EXPECT_EQ(window.Height(), c.height);
        // The canvas keeps the whole size; the window never grows past the area, and scrolls it.
        EXPECT_EQ(window.c_visu()->size(), QSize(std::max(c.width - 260, 0), c.height));
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << text(frame);
    }
}

class PlacementWithServer : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        App::instance()->UserID = 42;
    }
    void TearDown() override
    {
        W_Project::instance()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        App::instance()->UserID = 0;
        StandinFixture::TearDown();
    }

    // The loading window's second before it loads is the editor tests' to check.
    const ScopedOverride<int> loadDelay { W_Load::workDelayMs, 10 };
};

TEST_F(PlacementWithServer, AnOpenedProjectKeepsItsEditorWindowOnTheScreen)
{
    const QRect area = availableArea();
    auto& store = server().store();
    // The editor opens at 100, 100; the zoom that fits the project leaves it wider than the room
    // right of that, on any screen.
    const qint64 id = Projects::addProject(store, 42, "Hall", 1024, 768, "&h00000000");
    W_IDE window(QString::number(id));
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.ww_load && !window.ww_load->isVisible() && window.qv, 10000);
    ASSERT_GT(100 + window.frameGeometry().width(), area.right() + 1) << "the case does not overflow";
    expectReachable(window.frameGeometry(), area);
    EXPECT_EQ(window.Width(), 1024 * window.qv->zoom / 100 + 260);

    // The user gives the project a huge height and applies it at zoom 100.
    window.s_zoom()->setValue(100);
    window.tf_height()->setText(QStringLiteral("30000"));
    window.pb_update()->click();
    EXPECT_EQ(window.Height(), 30000);
    EXPECT_EQ(window.Width(), 1024 + 260);
    expectReachable(window.frameGeometry(), area);
    // The loading window opened over it within the screen too.
    expectReachable(window.ww_load->frameGeometry(), area);
    window.qv->modified = false;
}

TEST_F(PlacementWithServer, TheProjectListOpensOnTheScreenWhateverItsSize)
{
    const QRect area = availableArea();
    W_Project* list = W_Project::instance();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    expectReachable(list->frameGeometry(), area);
    const QSize sizes[]
        = { { 701, 455 }, { area.width() + 201, area.height() + 101 }, { 300, 32000 }, { 32000, 200 } };
    for (const QSize size : sizes) {
        SCOPED_TRACE(text(QRect(QPoint(), size)));
        list->resize(size);
        list->Event_Open();
        EXPECT_EQ(list->size(), size);
        expectReachable(list->frameGeometry(), area);
    }
}

TEST_F(PlacementWithServer, DialogsShowOnTheScreenWhereverTheyWerePlaced)
{
    const QRect area = availableArea();
    UnloadedEditorWindow editor(QStringLiteral("1"));
    // The loading window starts its load a second after it shows and closes once it ends: held
    // off here, so that a busy machine that exposes the window later than that still sees it.
    const ScopedOverride neverDue(W_Load::workDelayMs, 3600 * 1000);
    using Make = std::function<std::unique_ptr<QDialog>()>;
    const struct {
        const char* name;
        Make make;
    } cases[] = {
        { "sign-in window", [] { return std::unique_ptr<QDialog>(W_Connexion::instance()); } },
        { "save prompt", [] { return std::make_unique<W_Save>(); } },
        { "loading window", [&editor] { return std::make_unique<W_Load>(&editor); } },
        { "a dialog larger than the screen",
            [area] { return std::make_unique<ModalDialog>(area.width() + 100, area.height() + 100); } },
    };
    const QPoint places[] = { { -900, -700 }, { area.right() - 10, area.bottom() - 10 }, { 20000, 20000 } };
    for (const auto& c : cases) {
        for (const QPoint place : places) {
            SCOPED_TRACE(std::string(c.name) + " placed at " + text(QRect(place, QSize(1, 1))));
            std::unique_ptr<QDialog> dialog = c.make();
            const QSize size = dialog->size();
            dialog->setWindowModality(Qt::NonModal);
            dialog->move(place);
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            EXPECT_EQ(dialog->size(), size);
            expectReachable(dialog->frameGeometry(), area);
            dialog->hide();
        }
    }
}

TEST(WindowPlacement, TheToolkitsDialogsShowOnTheScreenOverAWindowOffIt)
{
    const QRect area = availableArea();
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        { "message",
            [] {
                MessageDialog message;
                message.message = QStringLiteral("A message");
                message.explanation = QStringLiteral("Its detail");
                message.ShowModal();
            } },
        { "colour picker",
            [] {
                QColor colour(Qt::red);
                ColorPicker().Select(colour, QStringLiteral("Background"));
            } },
        { "file chooser", [] { OpenFileDialog().Show(QStringLiteral("image/jpeg")); } },
    };
    // Their owner, mostly beyond the lower right corner of the screen.
    QWidget owner;
    owner.resize(600, 400);
    owner.move(area.right() - 50, area.bottom() - 50);
    owner.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
        QRect shown;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            EXPECT_EQ(dialog->parentWidget(), &owner);
            shown = dialog->frameGeometry();
            dialog->done(QDialog::Rejected);
        });
        poll.start();
        c.show();
        ASSERT_FALSE(shown.isNull());
        expectReachable(shown, area);
    }
}
