// Live values fetched beside the paint: a source that accepts and never answers holds up no paint
// and no teardown, a value that arrives is stored in its record and its control is told, and a
// result whose record went or changed its source is not stored.

#include "deadline.h"
#include "quorvelpaint.h"
#include "recordinggraphics.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "testrenderer.h"
#include "workerthread.h"

#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// A renderer that counts the controls it was told about.
struct TellingRenderer : TestRenderer {
    explicit TellingRenderer(int* told, bool display = false) : TestRenderer(display), told_(told) { }
    void liveValueArrived(QVControl& control) override
    {
        ++*told_;
        lastTold = &control;
    }
    QVControl* lastTold = nullptr;

private:
    int* told_;
};

// The weather service's address for a scope.
struct WeatherAt {
    explicit WeatherAt(const QString& base) { qputenv("QUORVEL_WEATHER_URL", base.toUtf8()); }
    ~WeatherAt() { qunsetenv("QUORVEL_WEATHER_URL"); }
};

QString silentUrl(const SilentListener& silent, const char* path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(silent.port()).arg(QLatin1String(path));
}

// One control of each live kind, every one pointing at the silent port.
void addSilentControls(TestRenderer& r, const SilentListener& silent)
{
    QVControl& json = r.add("jsondata", 0, 0, 200, 30);
    json.value = silentUrl(silent, "/doc.json");
    json.param = "main->temp";
    QVControl& weather = r.add("weathercondition", 0, 40, 200, 30);
    weather.value = "key";
    weather.param = "Paris^^0";
    weather.prefix = "[";
    weather.sufix = "]";
    QVControl& picture = r.add("pictureurl", 0, 80, 100, 60);
    picture.value = silentUrl(silent, "/picture.png");
    QVControl& webcam = r.add("webcam", 0, 150, 100, 60);
    webcam.value = silentUrl(silent, "/snapshot.jpg");
    QVControl& forecast = r.add("weatherforecast", 210, 0, 360, 160);
    forecast.value = "key";
    forecast.param = "Paris";
}

} // namespace

TEST(LiveFetchTest, APaintNeverWaitsForASilentSourceAndDrawsTheFallbacks)
{
    SilentListener silent;
    WeatherAt weather(silentUrl(silent, ""));
    int told = 0;
    TellingRenderer r(&told);
    addSilentControls(r, silent);

    for (int paint = 0; paint < 3; ++paint) {
        SCOPED_TRACE(paint);
        QElapsedTimer clock;
        RecordingGraphics g(600, 300);
        {
            Deadline deadline(std::chrono::seconds(20), "a paint of silent sources");
            clock.start();
            r.Paint(g);
        }
        // The silent sources hold a transfer until its own time-out: 10 s for the current weather,
        // 30 s for the others. A paint that waited for one would take at least that long.
        EXPECT_LT(clock.elapsed(), 5000) << "a paint draws without waiting on the network";
        // The JSON text without its value, the weather value's empty text between its prefix
        // and suffix, the caution icon for the two pictures, nothing for the forecast.
        QStringList texts;
        for (const auto& t : g.texts)
            texts << t.text;
        EXPECT_EQ(texts, (QStringList { "jsondata", "[]" }));
        EXPECT_EQ(g.icons.size(), 2);
        EXPECT_TRUE(g.pictures.isEmpty());
        // One request per control, however often it is painted.
        EXPECT_EQ(r.pendingFetches(), 5);
    }
    for (const QVControlRef& c : r.liste) {
        EXPECT_FALSE(c->json_check);
        EXPECT_FALSE(c->image_check);
        EXPECT_TRUE(c->image.isNull());
    }
    EXPECT_EQ(told, 0);
}

TEST(LiveFetchTest, DestroyingTheRendererWhileFetchesHangIsPromptAndDeliversNothing)
{
    SilentListener silent;
    WeatherAt weather(silentUrl(silent, ""));
    const int threadsBefore = WorkerThread::liveCount();
    int told = 0;
    auto r = std::make_unique<TellingRenderer>(&told);
    addSilentControls(*r, silent);
    RecordingGraphics g(600, 300);
    r->Paint(g);
    ASSERT_EQ(r->pendingFetches(), 5);
    // A few workers serve the queue, not one thread per control.
    EXPECT_LE(WorkerThread::liveCount() - threadsBefore, 4);
    // Once a transfer is under way.
    ASSERT_TRUE(silent.waitForConnection(60000)) << "no fetch reached the silent source";

    QElapsedTimer clock;
    {
        Deadline deadline(std::chrono::seconds(20), "destroying a renderer whose fetches hang");
        clock.start();
        r.reset();
    }
    EXPECT_LT(clock.elapsed(), 5000) << "the transfers (10 to 30 s) are cancelled, not waited for";
    EXPECT_EQ(WorkerThread::liveCount(), threadsBefore);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0);
}

TEST(LiveFetchTest, ManyControlsShareAFewWorkers)
{
    SilentListener silent;
    const int threadsBefore = WorkerThread::liveCount();
    int told = 0;
    TellingRenderer r(&told);
    for (int i = 0; i < 200; ++i) {
        QVControl& c = r.add("jsondata", 0, i, 50, 10);
        c.value = silentUrl(silent, "/doc.json");
    }
    RecordingGraphics g;
    r.Paint(g);
    EXPECT_EQ(r.pendingFetches(), 200);
    EXPECT_LE(WorkerThread::liveCount() - threadsBefore, 4);
}

namespace {

// A JSON document whose answers wait until the test lets them go.
class HeldDocument {
public:
    HeldDocument()
    {
        server_.routes().Get("/doc.json", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++requests;
            asked_.notify_all();
            released_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
            res.set_content(R"({"v":")" + req.get_param_value("n") + R"("})", "application/json");
        });
        server_.start();
    }
    ~HeldDocument() { release(); }
    QString url(const char* query) const
    {
        return QString::fromStdString(server_.url(std::string("/doc.json?n=") + query));
    }
    bool waitForRequests(int count)
    {
        std::unique_lock lock(mutex_);
        return asked_.wait_for(lock, std::chrono::seconds(10), [&] { return requests >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

    int requests = 0;

private:
    std::mutex mutex_;
    std::condition_variable asked_, released_;
    bool open_ = false;
    TestHttpServer server_;
};

} // namespace

TEST(LiveFetchTest, AValueIsStoredWhenItArrivesAndItsControlIsTold)
{
    HeldDocument document;
    int told = 0;
    TellingRenderer r(&told);
    QVControl& c = r.add("jsondata", 0, 0, 200, 30);
    c.value = document.url("a");
    c.param = "v";
    RecordingGraphics first;
    r.Paint(first);
    ASSERT_TRUE(document.waitForRequests(1));
    EXPECT_EQ(first.texts.size(), 1);
    EXPECT_EQ(first.texts[0].text, "jsondata");

    document.release();
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(r.lastTold, &c);
    EXPECT_EQ(c.jsonvalue, "a");
    EXPECT_TRUE(c.json_check);
    RecordingGraphics next;
    r.Paint(next);
    ASSERT_EQ(next.texts.size(), 1);
    EXPECT_EQ(next.texts[0].text, "a");
}

TEST(LiveFetchTest, AResultForAChangedOrRemovedRecordIsNotStored)
{
    HeldDocument document;
    int told = 0;
    TellingRenderer r(&told);
    QVControl& changed = r.add("jsondata", 0, 0, 200, 30);
    changed.value = document.url("old");
    changed.param = "v";
    QVControl& removed = r.add("jsondata", 0, 40, 200, 30);
    removed.value = document.url("gone");
    removed.param = "v";
    std::weak_ptr<QVControl> removedRecord = r.liste.at(1);
    RecordingGraphics g;
    r.Paint(g);
    ASSERT_TRUE(document.waitForRequests(2));

    // The source changes while its value is on the way, and the other record leaves the list.
    changed.value = document.url("new");
    r.liste.removeAt(1);
    ASSERT_TRUE(removedRecord.expired());
    document.release();
    ASSERT_TRUE(r.settle());
    EXPECT_FALSE(changed.json_check);
    EXPECT_EQ(changed.jsonvalue, "");
    EXPECT_EQ(told, 1) << "the changed control is told, so that it asks again";

    // The next paint asks the new source.
    RecordingGraphics again;
    r.Paint(again);
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(changed.jsonvalue, "new");
    EXPECT_EQ(document.requests, 3);
}
