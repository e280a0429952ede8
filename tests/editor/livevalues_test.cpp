// The editor window with live controls whose sources are silent or slow: the window keeps
// answering input, an arriving value repaints its control's place, and closing the editor while
// fetches hang is prompt.

#include "deadline.h"
#include "editorfixture.h"
#include "graphics.h"
#include "testhttpserver.h"
#include "workerthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs an editor on a new project whose live controls fetch from a local listener or a small test
// server, and checks that neither painting, input nor closing waits for a fetch. The fixture adds
// one label and wraps the canvas's paint handler, so that tests can count the paints and see which
// region each one covered. The silent controls are added by the tests that need them, four sources
// that leave four fetches pending.
class LiveEditor : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        qputenv("QUORVEL_WEATHER_URL", silentUrl("").toUtf8());
        open(0);
        label = &add(QStringLiteral("label"), 400, 300, 200, 100);
        // At a zoom of 100 the tests can use a control's own coordinates as positions on the
        // canvas.
        window->s_zoom()->setValue(100);
        auto draw = window->c_visu()->onPaint;
        // The former handler is kept and called last, so the canvas still draws as usual while it
        // is being counted.
        window->c_visu()->onPaint = [this, draw](Graphics& g) {
            ++paints;
            // A paint without a clip is recorded as an empty region, so the list keeps one entry
            // per paint.
            painted.append(g.painter().hasClipping() ? g.painter().clipRegion() : QRegion());
            draw(g);
        };
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise reach the tests that run
        // later.
        qunsetenv("QUORVEL_WEATHER_URL");
        EditorFixture::TearDown();
    }

    QString silentUrl(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(silent.port()).arg(QLatin1String(path));
    }

    void addSilentControls()
    {
        // The reference stays good while more controls are added: the list holds shared pointers,
        // so its growth does not move the controls.
        QVControl& json = add(QStringLiteral("jsondata"), 0, 0, 200, 30);
        json.value = silentUrl("/doc.json");
        json.param = QStringLiteral("a");
        QVControl& picture = add(QStringLiteral("pictureurl"), 0, 50, 100, 60);
        picture.value = silentUrl("/picture.png");
        QVControl& webcam = add(QStringLiteral("webcam"), 0, 120, 100, 60);
        webcam.value = silentUrl("/snapshot.jpg");
        QVControl& forecast = add(QStringLiteral("weatherforecast"), 0, 200, 360, 160);
        forecast.value = QStringLiteral("key");
        forecast.param = QStringLiteral("Paris");
        window->qv->UpdateListControl();
    }

    void moveTo(QPoint at)
    {
        // No button is held, so the canvas sees a hover and not a drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(at), window->c_visu()->mapToGlobal(QPointF(at)),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window->c_visu(), &event);
    }

    SilentListener silent;
    QVControl* label = nullptr;
    int paints = 0;
    QList<QRegion> painted;
};

} // namespace

TEST_F(LiveEditor, TheWindowAnswersInputWhileEveryLiveSourceIsSilent)
{
    addSilentControls();
    Deadline deadline(std::chrono::seconds(60), "an editor whose live sources are silent");
    QElapsedTimer clock;
    clock.start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A posted timer runs soon after the window was first painted, and so does each hover: long
    // before the 30 s for which each silent source holds its transfer.
    bool timerRan = false;
    QTimer::singleShot(0, window.get(), [&] { timerRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(timerRan, 5000);
    EXPECT_GE(paints, 1);
    EXPECT_LT(clock.elapsed(), 5000) << "showing and painting wait on no source";
    EXPECT_EQ(window->qv->pendingFetches(), 4);

    // The label covers x 400 to 599 and y 300 to 399. The first and third points lie inside it and
    // the second outside, so the selection has to go on, off and on again.
    for (const QPoint at : { QPoint(500, 350), QPoint(700, 500), QPoint(450, 320) }) {
        clock.restart();
        moveTo(at);
        // repaint() draws before it returns, so the measured time includes the whole paint.
        window->c_visu()->repaint();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(label->selected, at != QPoint(700, 500));
    }
    EXPECT_EQ(window->qv->pendingFetches(), 4) << "repaints ask nothing more";
}

TEST_F(LiveEditor, ClosingTheEditorWhileFetchesHangIsPromptAndDeliversNothing)
{
    // Taken before the live controls exist, so that the count after closing shows whether a worker
    // outlived the editor.
    const int threadsBefore = WorkerThread::liveCount();
    addSilentControls();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->qv->pendingFetches(), 4, 10000);
    // A pending fetch may not have connected yet. Waiting for a connection makes sure the close
    // meets a transfer that is really under way.
    ASSERT_TRUE(silent.waitForConnection(60000)) << "no fetch reached the silent source";

    QElapsedTimer clock;
    {
        Deadline deadline(std::chrono::seconds(20), "closing an editor whose fetches hang");
        clock.start();
        window.reset();
    }
    EXPECT_LT(clock.elapsed(), 5000) << "the 30 s transfers are cancelled, not waited for";
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
    // Runs whatever was still queued, so that a result posted for the destroyed editor would be
    // delivered here, inside the test.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(LiveEditor, AnArrivingValueRepaintsItsControlsPlace)
{
    TestHttpServer server;
    server.routes().Get("/doc.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"a":"arrived"})", "application/json");
    });
    server.start();
    QVControl& json = add(QStringLiteral("jsondata"), 40, 30, 200, 30);
    json.value = QString::fromStdString(server.url("/doc.json"));
    json.param = QStringLiteral("a");
    json.fontsize = 12;
    json.fontcolor = QStringLiteral("&h00FFFFFF");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(json.json_check, 10000);
    EXPECT_EQ(json.jsonvalue, "arrived");
    // The value may be in while its repaint is still to come. A region that is not empty is that
    // coming repaint; an empty one means it has been painted already, and the last recorded clip
    // is used instead.
    const QRegion arrivedPart = window->c_visu()->pendingRefresh();
    const int paintsBefore = paints;
    QTRY_VERIFY_WITH_TIMEOUT(paints > paintsBefore || arrivedPart.isEmpty(), 10000);

    // The repaint that followed covered the control and not the whole canvas.
    QRegion repainted = arrivedPart;
    if (repainted.isEmpty()) {
        ASSERT_FALSE(painted.isEmpty());
        repainted = painted.last();
    }
    const QRect control(40, 30, 200, 30);
    EXPECT_TRUE(repainted.contains(control.adjusted(1, 1, -1, -1))) << "the control's place";
    EXPECT_FALSE(repainted.contains(QRect(500, 300, 10, 10))) << "not the whole canvas";
    const QImage drawn = window->c_visu()->grab().toImage();
    bool textDrawn = false;
    // Looks through the control's rectangle for one purely white pixel, the font colour set above,
    // and stops at the first.
    for (int y = 30; y < 60 && !textDrawn; ++y)
        for (int x = 40; x < 240 && !textDrawn; ++x)
            textDrawn = drawn.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(textDrawn);
}
