/*
 * Paints live-text controls through a recording graphics object against a local HTTP server and
 * checks both the drawn text and the number of requests. A paint only starts a fetch and draws
 * what is already stored, so the tests follow a paint with settle(), which lets the answer arrive,
 * and read the result from the next paint. A filled-in check flag on the control keeps later
 * paints from asking again until a refresh falls due. The clock is stopped at chosen moments
 * because display mode ties weather refreshes to the second.
 */
#include "clock.h"
#include "quorvelpaint.h"
#include "recordinggraphics.h"
#include "testhttpserver.h"
#include "testrenderer.h"

#include <atomic>

#include <gtest/gtest.h>

namespace {

// A JSON document and a weather service that count their requests.
class LiveSources {
public:
    // The weather URL goes into the process environment once the server runs, so a renderer made
    // afterwards reaches this object instead of a real service. The destructor removes it again,
    // which allows one such object at a time.
    LiveSources()
    {
        server_.routes().Get("/doc.json", [this](const httplib::Request&, httplib::Response& res) {
            ++documents;
            res.set_content(R"({"main":{"temp":21.5}})", "application/json");
        });
        server_.routes().Get("/v1/current.json", [this](const httplib::Request& req, httplib::Response& res) {
            ++weather;
            lastCity = req.get_param_value("q");
            // The body has a line break between two tokens and a second decimal: the tests expect
            // 21.46 to come out as "21.5" and the humidity as "82".
            res.set_content("{\"current\":\r\n{\"temp_c\":21.46,\"humidity\":82}}", "application/json");
        });
        server_.start();
        qputenv("QUORVEL_WEATHER_URL", QByteArray::fromStdString(server_.url("")));
    }
    ~LiveSources() { qunsetenv("QUORVEL_WEATHER_URL"); }
    QString url(const char* path) const { return QString::fromStdString(server_.url(path)); }

    std::atomic<int> documents { 0 };
    std::atomic<int> weather { 0 };
    std::string lastCity;

private:
    // Declared last and therefore destroyed first: the handlers reach the counters and the string
    // through this object, so those must outlive the server.
    TestHttpServer server_;
};

QDateTime at(int minute, int second)
{
    return QDateTime(QDate(2026, 12, 14), QTime(10, minute, second), Qt::LocalTime);
}

struct Renderer : TestRenderer {
    using TestRenderer::TestRenderer;
    QVControl& add(const QString& type, const QString& value, const QString& param)
    {
        QVControl& c = TestRenderer::add(type, 0, 0, 200, 30);
        c.value = value;
        c.param = param;
        return c;
    }
    // Returns the texts in the order they were drawn. Fetches started here are still open on
    // return.
    QStringList paint()
    {
        RecordingGraphics g;
        Paint(g);
        QStringList texts;
        for (const auto& t : g.texts)
            texts << t.text;
        return texts;
    }
};

} // namespace

// With a delay of 1 the refresh falls due on the 61st paint, so 61 paints make two requests. The
// editor ignores autorefresh even with a delay of 0, and adds just its first request to make
// three.
TEST(LiveTextTest, JsonValueIsCachedUntilARefreshFallsDue)
{
    LiveSources sources;
    const Clock clock = Clock::stoppedAt(at(5, 30));
    Renderer display(true);
    display.clock = clock;
    QVControl& c = display.add("jsondata", sources.url("/doc.json"), "main->temp");
    c.prefix = "T ";
    c.sufix = " C";
    c.autorefresh = true;
    c.delay = 1;
    // The first paint asks and draws at once, without the value; it is stored when it arrives.
    EXPECT_EQ(display.paint(), QStringList { "T  C" });
    ASSERT_TRUE(display.settle());
    for (int paint = 2; paint <= 61; ++paint) {
        // The refresh of the 61st paint shows the last value while it asks again.
        EXPECT_EQ(display.paint(), QStringList { "T 21.5 C" }) << paint;
        ASSERT_TRUE(display.settle());
    }
    EXPECT_EQ(sources.documents, 2); // the first paint, and the 61st
    EXPECT_TRUE(c.json_check);

    Renderer editor(false);
    editor.clock = clock;
    QVControl& e = editor.add("jsondata", sources.url("/doc.json"), "main->temp");
    e.autorefresh = true;
    e.delay = 0;
    editor.paint();
    ASSERT_TRUE(editor.settle());
    for (int paint = 0; paint < 3; ++paint) {
        EXPECT_EQ(editor.paint(), QStringList { "21.5" });
        ASSERT_TRUE(editor.settle());
    }
    EXPECT_EQ(sources.documents, 3);
}

// A missing path leaves an empty value but still sets json_check, which is what stops the repeat.
// With no value, prefix or suffix the control draws its kind name.
TEST(LiveTextTest, FailedJsonValueIsStoredAndNotAskedAgain)
{
    LiveSources sources;
    Renderer editor(false);
    QVControl& c = editor.add("jsondata", sources.url("/doc.json"), "main->missing");
    EXPECT_EQ(editor.paint(), QStringList { "jsondata" });
    ASSERT_TRUE(editor.settle());
    EXPECT_EQ(editor.paint(), QStringList { "jsondata" });
    EXPECT_EQ(editor.paint(), QStringList { "jsondata" });
    ASSERT_TRUE(editor.settle());
    EXPECT_EQ(sources.documents, 1);
    EXPECT_TRUE(c.json_check);
    EXPECT_EQ(c.jsonvalue, "");
}

TEST(LiveTextTest, WeatherValueIsFetchedAgainAtSecondZeroInDisplayMode)
{
    LiveSources sources;
    struct Step {
        QDateTime now;
        int requestsAfter;
    };
    Renderer display(true);
    QVControl& c = display.add("weathercondition", "key", "Paris^^0");
    c.sufix = "°";
    // The second paint at 10:06:00 asks again, because the rule looks only at the second and not
    // at whether that second was already served.
    const Step steps[]
        = { { at(5, 30), 1 }, { at(5, 31), 1 }, { at(6, 0), 2 }, { at(6, 0), 3 }, { at(6, 1), 3 } };
    for (const Step& step : steps) {
        display.clock = Clock::stoppedAt(step.now);
        display.paint();
        ASSERT_TRUE(display.settle());
        EXPECT_EQ(sources.weather, step.requestsAfter) << step.now.toString().toStdString();
        EXPECT_EQ(c.jsonvalue, "21.5");
    }
    EXPECT_EQ(sources.lastCity, "Paris");
    display.clock = Clock::stoppedAt(at(6, 1));
    EXPECT_EQ(display.paint(), QStringList { "21.5°" });

    Renderer editor(false);
    // The editor is also at second zero, yet makes one request, bringing the total from 3 to 4.
    // The part after "^^" picks the field: 0 gave the temperature, 2 gives the humidity.
    editor.clock = Clock::stoppedAt(at(7, 0));
    editor.add("weathercondition", "key", "Paris^^2");
    editor.paint();
    ASSERT_TRUE(editor.settle());
    EXPECT_EQ(editor.paint(), QStringList { "82" });
    EXPECT_EQ(editor.paint(), QStringList { "82" });
    ASSERT_TRUE(editor.settle());
    EXPECT_EQ(sources.weather, 4);
}

TEST(LiveTextTest, WeatherSelectionThatIsNotTwoPartsAsksNothing)
{
    LiveSources sources;
    // Too few parts, too many, nothing at all, and an empty city. The control counts as checked
    // right after the first paint, without a settle(), and draws just its prefix and suffix.
    for (const char* param : { "Paris", "Paris^^1^^2", "", "^^1" }) {
        Renderer editor(false);
        QVControl& c = editor.add("weathercondition", "key", param);
        c.prefix = "[";
        c.sufix = "]";
        EXPECT_EQ(editor.paint(), QStringList { "[]" }) << param;
        EXPECT_TRUE(c.json_check);
    }
    EXPECT_EQ(sources.weather, 0);
}
