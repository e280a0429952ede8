#include "canvas.h"
#include "graphics.h"
#include "paintframes.h"
#include "quorvelpaint.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port that accepts connections (the kernel completes them) and never answers.
class Silent {
public:
    Silent()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && ::listen(socket_, 64) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~Silent()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }
    bool ok() const { return port_ != 0; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The 200-control project whose live controls (JSON and weather values, forecasts, pictures from
// a URL, webcams) all point at a server that accepts and never answers, with nothing fetched yet:
// how long its repaint waits. A paint that fetched in line waited for each source's transfer
// bound (30 s per request); now it asks the workers and draws at once. Each iteration paints a
// new renderer, so that every live value is due; making and dropping it are not timed.
void RepaintWithSilentSources(benchmark::State& state)
{
    Silent silent;
    if (!silent.ok()) {
        state.SkipWithError("no loopback port");
        return;
    }
    qputenv("QUORVEL_WEATHER_URL", silent.url("").toUtf8());
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    int due = 0;
    for (auto _ : state) {
        auto renderer = std::make_unique<QuorvelPaint>(0, false, QuorvelPaint::Loading::None);
        renderer->clock = paintbench::fixedClock();
        paintbench::fillTwoHundredControls(*renderer);
        for (const QVControlRef& c : renderer->liste) {
            if (c->isKind("jsondata") || c->isKind("pictureurl") || c->isKind("webcam")) {
                c->value = silent.url("/live");
            } else if (c->isKind("weathercondition")) {
                c->value = QStringLiteral("key");
                c->param = QStringLiteral("Paris^^0");
            } else if (c->isKind("weatherforecast")) {
                c->value = QStringLiteral("key");
                c->param = QStringLiteral("Paris");
            } else {
                continue;
            }
            c->json_check = false;
            c->image_check = false;
            c->image = QImage();
        }
        QPainter painter(&canvas);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        QElapsedTimer timer;
        timer.start();
        renderer->Paint(g);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        painter.end();
        due = renderer->pendingFetches();
    }
    state.counters["fetchesAsked"] = due;
    qunsetenv("QUORVEL_WEATHER_URL");
}
BENCHMARK(RepaintWithSilentSources)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
