#include "clock.h"
#include "graphics.h"
#include "paintframes.h"
#include "quorvelpaint.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// A 1920 x 1080 project of 200 controls in editor mode: labels in three alignments, date/time
// texts, stretched and fitted pictures already at hand, one hovered and one active control.
void fill(QuorvelPaint& renderer)
{
    renderer.width = 1920;
    renderer.height = 1080;
    renderer.backcolor = QStringLiteral("&h00203040");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    const char* styles[] = { "short-short", "long-none", "none-medium", "full-full" };
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_shared<QVControl>();
        c->left = (i % 20) * 96;
        c->top = (i / 20) * 108;
        c->width = 90;
        c->height = 100;
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 10 + i % 8;
        c->fontcolor = QStringLiteral("&h00ffffff");
        switch (i % 4) {
        case 0:
        case 1:
            c->type = QStringLiteral("label");
            c->value = QStringLiteral("Departures %1 platform %2").arg(i).arg(i % 9);
            c->fontalign = i % 3;
            break;
        case 2:
            c->type = QStringLiteral("datetime");
            c->value = QString::fromLatin1(styles[i % 4 == 2 ? (i / 4) % 4 : 0]);
            break;
        default:
            c->type = QStringLiteral("picturefile");
            c->image = photo;
            c->resize = (i / 4) % 2 == 0;
            break;
        }
        renderer.liste.append(c);
    }
    renderer.liste[7]->selected = true;
    renderer.liste[8]->active = true;
}

void PaintTwoHundredControls(benchmark::State& state)
{
    ScopedClock clock(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
    QuorvelPaint renderer(0, false, QuorvelPaint::Loading::None);
    fill(renderer);
    paintFrames(state, renderer);
}
BENCHMARK(PaintTwoHundredControls)->Unit(benchmark::kMillisecond);

// A hovered and active label and picture of the given size on a 1920 x 1080 canvas: a control
// sized 2^62 costs what one sized to the canvas does, since only what shows is drawn.
void PaintOneControl(benchmark::State& state, qint64 side)
{
    ScopedClock clock(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
    QuorvelPaint renderer(0, false, QuorvelPaint::Loading::None);
    renderer.backcolor = QStringLiteral("&h00203040");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    for (const char* kind : { "picturefile", "label" }) {
        auto c = std::make_shared<QVControl>();
        c->type = QString::fromLatin1(kind);
        c->left = 10;
        c->top = 10;
        c->width = side;
        c->height = side;
        c->value = QStringLiteral("Departures");
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 24;
        c->fontcolor = QStringLiteral("&h00ffffff");
        c->image = photo;
        c->selected = true;
        c->active = true;
        renderer.liste.append(c);
    }
    paintFrames(state, renderer);
}
BENCHMARK_CAPTURE(PaintOneControl, sizedToTheCanvas, qint64(1060))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PaintOneControl, sized2pow62, qint64(1) << 62)->Unit(benchmark::kMillisecond);

} // namespace
