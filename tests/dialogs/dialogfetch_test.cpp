// A dialog's "Test" (and the current-weather dialog's opening preview) against a server that
// accepts and never answers: the dialog keeps answering input, the test ends within its deadline
// with the failure result, and closing the dialog mid-test returns at once with nothing
// delivered to it.
#include "accounts.h"
#include "canvas.h"
#include "dialogfetch.h"
#include "dialoginput.h"
#include "fetchsettled.h"
#include "files.h"
#include "overridable.h"
#include "picturedecoder.h"
#include "standinfixture.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "w_jsondata.h"
#include "w_pictureurl.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"
#include "w_webcam.h"
#include "workerthread.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The deadline the tests give a dialog's fetch, in place of its ten seconds. A silent server
// holds a fetch until the deadline ends it: a window that waited for the fetch would be held at
// least that long.
constexpr int kTestDeadlineMs = 3000;
// How long a step of the window (pressing "Test", closing) may take while a fetch from a silent
// server runs under the dialog's own deadline: well below that deadline's ten seconds.
constexpr int kAnswerWithinMs = 5000;

const QString kKey = QString::fromLatin1(standin::Accounts::kWeatherKey);

// Points the weather service at a port for a scope.
class WeatherAt {
public:
    explicit WeatherAt(int port) : saved_(qgetenv("QUORVEL_WEATHER_URL"))
    {
        qputenv("QUORVEL_WEATHER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    }
    ~WeatherAt() { qputenv("QUORVEL_WEATHER_URL", saved_); }

private:
    QByteArray saved_;
};

// One dialog whose test asks a silent server: how to make it, point it there and press "Test",
// the field that typing reaches meanwhile, and the failure result it must end with.
struct Road {
    const char* what;
    std::function<std::unique_ptr<PropertyDialog>(int silentPort)> open;
    std::function<void(PropertyDialog&)> test;
    std::function<QLineEdit*(PropertyDialog&)> field;
    std::function<void(PropertyDialog&)> expectFailed;
};

QVControlRef recordOf(const char* type)
{
    auto record = std::make_shared<QVControl>();
    record->type = QString::fromLatin1(type);
    record->name = QStringLiteral("Item");
    record->width = 200;
    record->height = 100;
    record->fontsize = 16;
    return record;
}

template <typename Dialog> std::unique_ptr<PropertyDialog> shown(const QVControlRef& record)
{
    auto dialog = std::make_unique<Dialog>();
    dialog->setElement(record);
    dialog->Fill();
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
}

QString silentUrl(int port, const char* path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path));
}

std::unique_ptr<PropertyDialog> urlPicture(const char* type, int port)
{
    auto record = recordOf(type);
    record->value = silentUrl(port, "/cam.jpg");
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    record->image = red;
    if (QString::fromLatin1(type) == "webcam")
        return shown<W_Webcam>(record);
    return shown<W_PictureUrl>(record);
}

std::vector<Road> roads()
{
    const auto click = [](QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); };
    return {
        { "JSON value, Test URL",
            [](int port) {
                auto record = recordOf("jsondata");
                record->value = silentUrl(port, "/doc.json");
                record->param = QStringLiteral("main->temp");
                record->prefix = QStringLiteral("T ");
                record->jsonvalue = QStringLiteral("21");
                return shown<W_Jsondata>(record);
            },
            [click](PropertyDialog& d) { click(static_cast<W_Jsondata&>(d).PushButton1()); },
            [](PropertyDialog& d) { return static_cast<W_Jsondata&>(d).tf_control_prefix(); },
            [](PropertyDialog& d) {
                auto& json = static_cast<W_Jsondata&>(d);
                EXPECT_EQ(json.element()->jsonvalue, "");
                EXPECT_EQ(json.l_preview()->text(), json.tf_control_prefix()->text());
            } },
        { "current weather, Test",
            [](int) {
                auto record = recordOf("weathercondition");
                record->prefix = QStringLiteral("Now ");
                return shown<W_WeatherCondition>(record); // no key yet: opening fetches nothing
            },
            [click](PropertyDialog& d) {
                auto& weather = static_cast<W_WeatherCondition&>(d);
                weather.tf_control_apikey()->setText(kKey);
                weather.tf_control_city()->setText(QStringLiteral("Paris"));
                click(weather.PushButton1());
            },
            [](PropertyDialog& d) { return static_cast<W_WeatherCondition&>(d).tf_control_city(); },
            [](PropertyDialog& d) {
                auto& weather = static_cast<W_WeatherCondition&>(d);
                EXPECT_EQ(weather.l_preview()->text(), "Now ");
                EXPECT_FALSE(weather.l_message()->isVisible());
            } },
        { "current weather, the preview fetched as the dialog opens",
            [](int) {
                auto record = recordOf("weathercondition");
                record->value = kKey;
                record->param = QStringLiteral("Paris^^0");
                record->prefix = QStringLiteral("Now ");
                record->sufix = QStringLiteral("!");
                // Filled as the editor fills it: the preview's fetch starts as it opens.
                auto dialog = std::make_unique<W_WeatherCondition>();
                dialog->setElement(record);
                dialog->Fill();
                dialog->show();
                return std::unique_ptr<PropertyDialog>(std::move(dialog));
            },
            [](PropertyDialog&) {},
            [](PropertyDialog& d) { return static_cast<W_WeatherCondition&>(d).tf_control_city(); },
            [](PropertyDialog& d) {
                EXPECT_EQ(static_cast<W_WeatherCondition&>(d).l_preview()->text(), "Now !");
            } },
        { "forecast, Test",
            [](int) {
                auto record = recordOf("weatherforecast");
                record->value = kKey;
                record->param = QStringLiteral("Paris");
                return shown<W_Weatherforecast>(record);
            },
            [click](PropertyDialog& d) { click(static_cast<W_Weatherforecast&>(d).PushButton1()); },
            [](PropertyDialog& d) { return d.tf_left(); },
            [](PropertyDialog& d) {
                const QImage preview = static_cast<W_Weatherforecast&>(d).preview();
                EXPECT_EQ(preview.size(), QSize(410, 173));
                bool empty = true;
                for (int y = 0; y < preview.height() && empty; ++y) {
                    for (int x = 0; x < preview.width() && empty; ++x)
                        empty = qAlpha(preview.pixel(x, y)) == 0;
                }
                EXPECT_TRUE(empty);
            } },
        { "picture URL, Test", [](int port) { return urlPicture("pictureurl", port); },
            [click](PropertyDialog& d) { click(static_cast<UrlPictureDialog&>(d).PushButton1()); },
            [](PropertyDialog& d) { return static_cast<UrlPictureDialog&>(d).tf_control_user(); },
            [](PropertyDialog& d) {
                // The record is never touched by a test.
                EXPECT_FALSE(d.element()->image.isNull());
            } },
        { "webcam, Test", [](int port) { return urlPicture("webcam", port); },
            [click](PropertyDialog& d) { click(static_cast<UrlPictureDialog&>(d).PushButton1()); },
            [](PropertyDialog& d) { return static_cast<UrlPictureDialog&>(d).tf_control_password(); },
            [](PropertyDialog& d) { EXPECT_FALSE(d.element()->image.isNull()); } },
    };
}

class DialogFetchTest : public StandinFixture { };

} // namespace

TEST_F(DialogFetchTest, ATestOfASilentServerLeavesTheDialogAnsweringAndFailsWithinItsDeadline)
{
    const ScopedOverride deadline(DialogFetch::deadline, kTestDeadlineMs);
    // The roads' dialogs test at once, against one silent server: each dialog fetches on a worker
    // of its own, so each still ends within its own deadline, and the roads wait that out once.
    SilentListener silent;
    const WeatherAt weather(silent.port());
    struct Running {
        std::unique_ptr<PropertyDialog> dialog;
        QElapsedTimer clock;
        qint64 endedAfter = -1; // when its fetch had ended and its result was applied
    };
    const std::vector<Road> all = roads();
    std::vector<Running> running(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const Road& road = all[k];
        Running& r = running[k];
        SCOPED_TRACE(road.what);
        r.dialog = road.open(silent.port());
        const auto* fetch = r.dialog->findChild<DialogFetch*>();
        ASSERT_NE(fetch, nullptr);
        QObject::connect(fetch, &DialogFetch::applied, [&r] { r.endedAfter = r.clock.elapsed(); });
        r.clock.start();
        road.test(*r.dialog);
        EXPECT_LT(r.clock.elapsed(), kTestDeadlineMs)
            << "the window is not held while the server keeps silent";
        EXPECT_TRUE(fetch->busy());

        // Typing reaches the dialog while the test runs.
        QLineEdit* field = road.field(*r.dialog);
        typeInto(field, QStringLiteral("typed"));
        EXPECT_EQ(field->text(), "typed");
        EXPECT_TRUE(fetch->busy());
    }
    for (size_t k = 0; k < all.size(); ++k) {
        Running& r = running[k];
        SCOPED_TRACE(all[k].what);
        ASSERT_TRUE(fetchSettled(r.dialog.get(), kTestDeadlineMs + 5000));
        EXPECT_GE(r.endedAfter, 0);
        EXPECT_LT(r.endedAfter, kTestDeadlineMs + 3000)
            << "the deadline ends the test, not the transfer's 10 or 30 s";
        all[k].expectFailed(*r.dialog);
    }
}

TEST_F(DialogFetchTest, ClosingADialogMidTestReturnsAtOnceAndDeliversNothing)
{
    // The dialog's own deadline: only the close can end the test this soon.
    for (const Road& road : roads()) {
        for (const bool save : { false, true }) {
            SCOPED_TRACE(std::string(road.what) + (save ? ", Save" : ", Cancel"));
            SilentListener silent;
            const WeatherAt weather(silent.port());
            std::unique_ptr<PropertyDialog> d = road.open(silent.port());
            QElapsedTimer tested;
            tested.start();
            road.test(*d);
            EXPECT_LT(tested.elapsed(), kAnswerWithinMs)
                << "the window is not held while the server keeps silent";
            ASSERT_TRUE(d->findChild<DialogFetch*>()->busy());
            const QVControl before = *d->element();
            const QVControlRef record = d->element();

            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(save ? d->pb_save() : d->pb_cancel(), Qt::LeftButton);
            EXPECT_FALSE(d->isVisible());
            EXPECT_LT(clock.elapsed(), kAnswerWithinMs);
            d.reset(); // the dispatch drops the dialog once it has closed
            EXPECT_LT(clock.elapsed(), kAnswerWithinMs) << "the transfer is stopped, not waited for";
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            // Nothing the test fetched reaches the record ("Save" of a picture drops its own).
            EXPECT_EQ(record->jsonvalue, before.jsonvalue);
            if (!save) {
                EXPECT_EQ(record->image.isNull(), before.image.isNull());
            }
        }
    }
    // The runs cancelled by the closes end on their own; each worker is joined as its run ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkerThread::liveCount() == 0; }, 5000));
}

TEST_F(DialogFetchTest, ASecondTestWhileOneRunsTakesItsPlaceAndARealAnswerFillsThePreview)
{
    ASSERT_TRUE(standin::Files::publish(
        server().store(), "/files/doc.json", R"({"main":{"temp":18.5}})", "application/json"));
    SilentListener silent;
    auto record = recordOf("jsondata");
    record->value = silentUrl(silent.port(), "/doc.json");
    record->param = QStringLiteral("main->temp");
    record->prefix = QStringLiteral("T ");
    W_Jsondata d;
    d.setElement(record);
    d.Fill();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton); // the silent server: would take 10 s
    typeInto(d.tf_control_value(), server().baseUrl() + "files/doc.json");
    QTest::mouseClick(d.PushButton1(), Qt::LeftButton);
    ASSERT_TRUE(fetchSettled(&d));
    EXPECT_LT(clock.elapsed(), DialogFetch::deadline.get() / 2) << "the first test gave way at once";
    EXPECT_EQ(record->jsonvalue, "18.5");
    EXPECT_EQ(d.l_preview()->text(), "T 18.5");
    EXPECT_EQ(WorkerThread::liveCount(), 1) << "one worker, never two at once";
}

// A fetch still busy with what it fetched (a picture being read cannot be stopped midway) does
// not hold the dialog's close: the close returns while the run goes on, nothing reaches the
// closed dialog, and the run's worker is joined once it ends.
TEST(DialogFetchClose, ClosingWhileAFetchStillReadsReturnsBeforeTheRunEnds)
{
    const int threadsBefore = WorkerThread::liveCount();
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, released = false, ended = false;
    bool applied = false;
    auto fetch = std::make_unique<DialogFetch>();
    fetch->run([&] {
        std::unique_lock guard(lock);
        started = true;
        changed.notify_all();
        // Bounded, so that a close that waits for the run ends the test all the same.
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
        ended = true;
        return DialogFetch::Apply([&applied] { applied = true; });
    });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return started; }));
    }
    fetch->cancel();
    fetch.reset();
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(ended) << "the close returned while the run went on";
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(QTest::qWaitFor([&] { return WorkerThread::liveCount() == threadsBefore; }, 20000))
        << "its worker is joined once the run has ended";
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

// A picture that a fetch reads (a preview held as its file) is read with a stop that cancelling
// the fetch requests, as closing its dialog does: the read ends at its next piece of the file,
// never only once the whole picture has been decoded (for a progressive JPEG of thousands of
// scans, seconds of the worker's time past the dialog), and nothing of it is applied.
TEST(DialogFetchClose, CancellingStopsAPictureBeingRead)
{
    // Only a stop can end this read early: read whole, it takes seconds of a reader's time.
    const ScopedOverride bound(PictureDecoder::processorBoundMs, 600000);
    const QByteArray jpeg = progressiveJpeg(1024, 1024, 5000);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    std::optional<PictureDecoder::Outcome> outcome;
    bool applied = false;
    DialogFetch fetch;
    fetch.run([&] {
        {
            std::lock_guard guard(lock);
            started = true;
        }
        changed.notify_all();
        const PictureDecoder::Outcome read = PictureDecoder().read(jpeg).outcome;
        {
            std::lock_guard guard(lock);
            outcome = read;
        }
        changed.notify_all();
        return DialogFetch::Apply([&applied] { applied = true; });
    });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return started; }));
    }
    fetch.cancel();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(120), [&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, PictureDecoder::Outcome::Stopped) << "the read went on to its end";
    }
    EXPECT_TRUE(QTest::qWaitFor([&fetch] { return !fetch.busy(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

