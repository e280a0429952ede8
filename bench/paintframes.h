#pragma once

#include "canvas.h"
#include "clock.h"
#include "graphics.h"
#include "quorvelpaint.h"
#include "qvapi.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace paintbench {

// The moment the benchmarks paint at, so that every run shows the same date/time texts.
inline Clock fixedClock()
{
    return Clock::stoppedAt(QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9)));
}

// The control kinds, in the order in which they repeat on the benchmarks' canvas.
inline const char* const kKinds[] = { "label", "datetime", "jsondata", "weathercondition", "weatherforecast",
    "pictureurl", "picturefile", "webcam" };

// A 1920 x 1080 project of 200 controls of every kind, 90 x 100 each on a 96 x 108 grid: labels
// in three alignments, date/time texts in four styles, JSON and weather values, forecast,
// picture and webcam pictures already at hand (stretched and fitted), so that no paint asks a
// server; one control hovered and one active.
inline void fillTwoHundredControls(QuorvelPaint& renderer)
{
    renderer.width = 1920;
    renderer.height = 1080;
    renderer.backcolor = QStringLiteral("&h00203040");
    renderer.liste.clear();
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    const char* styles[] = { "short-short", "long-none", "none-medium", "full-full" };
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_shared<QVControl>();
        c->name = QStringLiteral("Control %1").arg(i);
        c->type = QString::fromLatin1(kKinds[i % 8]);
        c->left = (i % 20) * 96;
        c->top = (i / 20) * 108;
        c->width = 90;
        c->height = 100;
        c->fontname = QStringLiteral("DejaVu Sans");
        c->fontsize = 10 + i % 8;
        c->fontcolor = QStringLiteral("&h00ffffff");
        c->fontalign = i % 3;
        c->json_check = true;
        c->image_check = true;
        if (c->type == QLatin1String("label")) {
            c->value = QStringLiteral("Departures %1 platform %2").arg(i).arg(i % 9);
        } else if (c->type == QLatin1String("datetime")) {
            c->value = QString::fromLatin1(styles[(i / 8) % 4]);
        } else if (c->type == QLatin1String("jsondata") || c->type == QLatin1String("weathercondition")) {
            c->prefix = QStringLiteral("Temp ");
            c->jsonvalue = QStringLiteral("%1.5").arg(i % 30);
            c->sufix = QStringLiteral(" C");
        } else if (c->type == QLatin1String("weatherforecast")) {
            QImage forecast(90, 100, QImage::Format_ARGB32_Premultiplied);
            forecast.fill(QColor(200, 180, 60, 160));
            c->image = forecast;
        } else {
            c->image = photo;
            c->resize = (i / 8) % 2 == 0;
        }
        renderer.liste.append(c);
    }
    renderer.liste[7]->selected = true;
    renderer.liste[8]->active = true;
}

// How the controls of a larger project lie on its 1920 x 1080 canvas.
enum class Spread {
    // All in view: the 200-control grid (20 columns of 96 x 108) shrunk or grown to hold them.
    InView,
    // The 200-control grid continued downwards, 20 to a row: what lies below the first ten rows
    // is off the canvas.
    Rows,
};

// A picture of its own for control i: a colour of its own and a mark, so that no two controls
// share pixels (or a kept scaled copy).
inline QImage ownPicture(int i, QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(size, format);
    picture.fill(QColor::fromHsv((i * 37) % 360, 120 + i % 100, 140 + i % 100));
    QPainter marks(&picture);
    marks.fillRect(QRect(QPoint(0, 0), size / 3), QColor::fromHsv((i * 53) % 360, 200, 230));
    return picture;
}

// A 1920 x 1080 project of `count` controls of every kind, as the 200-control project has them
// (texts, date/time styles, values, fitted and stretched pictures), but every picture control
// with a picture of its own of `pictureSize` and every forecast with its own drawn picture.
inline void fillControls(QuorvelPaint& renderer, int count, Spread spread, QSize pictureSize = QSize(320, 240))
{
    fillTwoHundredControls(renderer);
    const QList<QVControlRef> pattern = renderer.liste;
    renderer.liste.clear();
    const double scale = spread == Spread::InView ? std::sqrt(200.0 / std::max(count, 1)) : 1.0;
    const int columns = spread == Spread::InView ? std::max(1, int(std::floor(1920 / (96 * scale)))) : 20;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_shared<QVControl>(*pattern.at(i % 200));
        c->selected = false;
        c->active = false;
        c->name = QStringLiteral("Control %1").arg(i);
        if (c->type == QLatin1String("label"))
            c->value = QStringLiteral("Departures %1 platform %2").arg(i).arg(i % 9);
        c->fontsize = std::max<qint64>(1, qint64(std::lround(double(c->fontsize) * scale)));
        c->left = qint64((i % columns) * 96 * scale);
        c->top = qint64((i / columns) * 108 * scale);
        c->width = std::max<qint64>(1, qint64(90 * scale));
        c->height = std::max<qint64>(1, qint64(100 * scale));
        if (c->type == QLatin1String("weatherforecast")) {
            QImage forecast(int(c->width), int(c->height), QImage::Format_ARGB32_Premultiplied);
            forecast.fill(QColor(200, 180, 60, 100 + i % 100));
            c->image = forecast;
        } else if (!c->image.isNull()) {
            c->image = ownPicture(i, pictureSize);
        }
        renderer.liste.append(c);
    }
    if (count > 8) {
        renderer.liste[7]->selected = true;
        renderer.liste[8]->active = true;
    }
}

// The same rectangles, texts and pictures drawn straight through a QPainter, as a program
// without a drawing layer of its own would draw them: the texts and fonts worked out once, each
// frame drawing every text (wrapped) and scaling every picture.
class BarePainting {
public:
    explicit BarePainting(const QuorvelPaint& renderer)
    {
        background_ = QColor(0x20, 0x30, 0x40);
        for (const QVControlRef& c : renderer.liste) {
            Item item;
            item.rect = QRectF(c->left, c->top, c->width, c->height);
            item.frames = c->selected || c->active;
            if (c->image.isNull()) {
                item.font = QFont(c->fontname);
                item.font.setPixelSize(int(c->fontsize));
                item.align = c->fontalign == 1 ? Qt::AlignHCenter
                    : c->fontalign == 2        ? Qt::AlignRight
                                               : Qt::AlignLeft;
                if (c->type == QLatin1String("label"))
                    item.text = c->value;
                else if (c->type == QLatin1String("datetime"))
                    item.text = QVApi(renderer.clock).GetDateTimeStyle(c->value);
                else
                    item.text = c->prefix + c->jsonvalue + c->sufix;
            } else {
                item.picture = c->image.toImage();
                item.oneToOne = c->type == QLatin1String("weatherforecast");
                if (c->resize) {
                    const double pw = item.picture.width(), ph = item.picture.height();
                    double w = c->width, h = std::trunc(ph * c->width / pw);
                    if (c->height <= h) {
                        h = c->height;
                        w = std::trunc(pw * c->height / ph);
                    }
                    item.rect.setSize(QSizeF(w, h));
                }
            }
            items_.append(item);
        }
    }

    void paint(QPainter& painter) const
    {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.fillRect(QRect(0, 0, painter.device()->width(), painter.device()->height()), background_);
        for (const Item& item : items_) {
            if (item.picture.isNull()) {
                painter.setFont(item.font);
                painter.setPen(Qt::white);
                painter.drawText(item.rect, int(item.align) | Qt::AlignTop | Qt::TextWordWrap, item.text);
            } else if (item.oneToOne) {
                painter.drawImage(item.rect.topLeft(), item.picture);
            } else {
                painter.drawImage(item.rect, item.picture, QRectF(item.picture.rect()));
            }
            if (item.frames) {
                painter.setPen(Qt::white);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(item.rect.adjusted(0, 0, -1, -1));
            }
        }
    }

private:
    struct Item {
        QRectF rect;
        QFont font;
        Qt::Alignment align;
        QString text;
        QImage picture;
        bool oneToOne = false;
        bool frames = false;
    };
    QList<Item> items_;
    QColor background_;
};

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall-clock milliseconds of one call.
template <typename Step> double wallMilliseconds(Step&& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Paints the renderer's controls once per iteration on a full-HD canvas, as the editor's canvas
// repaints them, timed by the wall clock (what runs on Qt's other threads counts too). With
// `bare`, each iteration also draws the bare-QPainter version of the same frame, and the
// counters give both medians and their ratio.
inline void paintFrames(benchmark::State& state, QuorvelPaint& renderer, const BarePainting* bare = nullptr)
{
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ours, theirs;
    const quint64 scaledBefore = Graphics::picturesScaled(), laidOutBefore = Graphics::layoutsMade();
    for (auto _ : state) {
        const double ms = wallMilliseconds([&] {
            QPainter painter(&canvas);
            Graphics g(painter);
            g.setCautionIcon(Canvas::cautionIcon());
            renderer.Paint(g);
        });
        state.SetIterationTime(ms / 1000.0);
        ours.push_back(ms);
        if (bare) {
            theirs.push_back(wallMilliseconds([&] {
                QPainter painter(&canvas);
                bare->paint(painter);
            }));
        }
    }
    state.counters["median_ms"] = median(ours);
    // What the kept layouts and scaled copies did not save, on average a paint.
    const double paints = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["scaled_per_paint"] = double(Graphics::picturesScaled() - scaledBefore) / paints;
    state.counters["laidOut_per_paint"] = double(Graphics::layoutsMade() - laidOutBefore) / paints;
    if (bare) {
        state.counters["bareQPainter_ms"] = median(theirs);
        state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    }
}

} // namespace paintbench
