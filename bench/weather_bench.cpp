#include "graphics.h"
#include "installedtrust.h"
#include "paintframes.h"
#include "quorvelpaint.h"
#include "qvapi.h"
#include "standinserver.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const QString kKey = QStringLiteral("demo-weather-key");

// Starts the stand-in and points the weather address at it; false (and the benchmark skipped)
// when it does not start.
bool startWeather(benchmark::State& state, standin::StandinServer& server, const InstalledTrust& trust)
{
    if (!startTrusted(state, server, trust))
        return false;
    qputenv("QUORVEL_WEATHER_URL", server.baseUrl().toUtf8());
    return true;
}

// A full forecast: the forecast request and the three icon downloads over HTTPS from the
// loopback stand-in, then the drawing of the columns.
void FetchAndDrawForecast(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startWeather(state, server, trust))
        return;
    QImage picture(360, 160, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        picture.fill(Qt::transparent);
        QVApi().GetForecast(picture, kKey, QStringLiteral("Paris"), 100);
    }
    qunsetenv("QUORVEL_WEATHER_URL");
}
BENCHMARK(FetchAndDrawForecast)->Unit(benchmark::kMillisecond);

// One current-weather value over HTTPS.
void FetchCurrentValue(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startWeather(state, server, trust))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(QVApi().GetCurrentCondition(kKey, QStringLiteral("Paris"), 0));
    qunsetenv("QUORVEL_WEATHER_URL");
}
BENCHMARK(FetchCurrentValue)->Unit(benchmark::kMillisecond);

// The ordinary paint of a 1920 x 1080 display with 24 forecast controls whose pictures are at
// hand: one picture copy each, no request.
void PaintCachedForecasts(benchmark::State& state)
{
    QuorvelPaint renderer(0, true, QuorvelPaint::Loading::None);
    renderer.clock = paintbench::fixedClock();
    renderer.random_15 = -1;
    renderer.width = 1920;
    renderer.height = 1080;
    renderer.backcolor = QStringLiteral("&h00203040");
    QImage forecast(360, 160, QImage::Format_ARGB32_Premultiplied);
    forecast.fill(QColor(255, 255, 255, 80));
    for (int i = 0; i < 24; ++i) {
        auto c = std::make_shared<QVControl>();
        c->type = QStringLiteral("weatherforecast");
        c->left = (i % 4) * 480;
        c->top = (i / 4) * 180;
        c->width = 360;
        c->height = 160;
        c->image = forecast;
        renderer.liste.append(c);
    }
    paintbench::paintFrames(state, renderer);
}
BENCHMARK(PaintCachedForecasts)->Unit(benchmark::kMillisecond);

} // namespace
