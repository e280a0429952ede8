#include "canvas.h"
#include "controlrecord.h"
#include "files.h"
#include "paintframes.h"
#include "projects.h"
#include "propertydialog.h"
#include "quorvel.h"
#include "standinserver.h"
#include "w_ide.h"
#include "w_save.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// An editor window that, once shown, skips its opening (the loading window and its timer): the
// benchmarks give it its editor object themselves.
class QuietWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Event_Open() override { }
};

// Starts the stand-in on loopback HTTPS and points the program at it, trusting its test CA.
bool startStandin(standin::StandinServer& server, benchmark::State& state)
{
    if (!server.start()) {
        state.SkipWithError("the stand-in server did not start");
        return false;
    }
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    qputenv("QUORVEL_CA_FILE", QUORVEL_FIXTURES_DIR "/test-ca.pem");
    return true;
}

// What of the canvas the window shows, beside each figure: the editor fits its window to the
// screen and scrolls the rest of the canvas, and a repaint draws only what shows, so a figure
// measured with part of the canvas out of view is not what the user meets on a larger screen.
void countVisibleArea(benchmark::State& state, const W_IDE& window)
{
    const Canvas* visu = window.c_visu();
    const QSize canvas = visu->size();
    // What the scroll area leaves in view, and of that what lies on the screen.
    const QRect inView = visu->visibleRegion().boundingRect();
    QRect onScreen(visu->mapToGlobal(inView.topLeft()), inView.size());
    if (const QScreen* screen = window.screen())
        onScreen &= screen->geometry();
    const QSize shown = onScreen.size();
    state.counters["canvas_width"] = canvas.width();
    state.counters["canvas_height"] = canvas.height();
    state.counters["visible_width"] = shown.width();
    state.counters["visible_height"] = shown.height();
    state.SetLabel(QStringLiteral("canvas shown %1x%2 of %3x%4%5")
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(canvas.width())
                       .arg(canvas.height())
                       .arg(shown == canvas ? QString() : QStringLiteral(" (part out of view)"))
                       .toStdString());
}

// An editor on a stored project of `controls` labels, against the stand-in on loopback HTTPS.
struct Editor {
    explicit Editor(benchmark::State& state, int controls)
    {
        if (!startStandin(server, state))
            return;
        const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
        for (int i = 0; i < controls; ++i) {
            standin::Projects::addControl(server.store(), id,
                { { "name", QStringLiteral("Label %1").arg(i) }, { "type", "label" },
                    { "left", (i % 20) * 96 }, { "top", (i / 20) * 108 }, { "width", 90 },
                    { "height", 100 } });
        }
        window = std::make_unique<QuietWindow>(QString::number(id));
        window->qv = std::make_unique<Quorvel>(id, window.get());
        window->qv->clock = paintbench::fixedClock();
        this->id = id;
    }
    standin::StandinServer server;
    qint64 id = 0;
    std::unique_ptr<W_IDE> window;
};

// The editor window on a 1920 x 1080 project of `count` controls of every kind (the paint
// benchmark's 200 when nothing else is asked; more continue its grid downwards, each picture
// with a picture of its own), shown (offscreen) at zoom 100 and painted once, with a control
// grabbed or not. The screen shows the whole canvas (benchmain.cpp).
struct ShownEditor : Editor {
    explicit ShownEditor(benchmark::State& state, int count = 200) : Editor(state, 0)
    {
        if (!window)
            return;
        if (count == 200)
            paintbench::fillTwoHundredControls(*window->qv);
        else
            paintbench::fillControls(*window->qv, count, paintbench::Spread::Rows);
        window->s_zoom()->setValue(100);
        window->Update();
        window->show();
        // The canvas paints once its window is exposed, which the platform reports from the loop.
        for (int turn = 0; turn < 1000 && !(window->windowHandle() && window->windowHandle()->isExposed());
             ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window->c_visu()->repaint();
        countVisibleArea(state, *window);
        // The baseline: a bare QPainter drawing the whole canvas's frame of the same project, as a
        // program without a drawing layer of its own repaints for a pointer move.
        const paintbench::BarePainting bare(*window->qv);
        QImage frame(window->c_visu()->size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> frames;
        for (int i = 0; i < 15; ++i) {
            frames.push_back(paintbench::wallMilliseconds([&] {
                QPainter painter(&frame);
                bare.paint(painter);
            }));
        }
        state.counters["bareQPainter_frame_ms"] = paintbench::median(frames);
    }
    // The repaint that the window asked for, done now rather than at the next turn of the loop.
    void repaint() { window->c_visu()->repaint(window->c_visu()->pendingRefresh()); }
};

// The process's resident memory, in MB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What the program holds with a project of 5,000 controls of every kind open in the editor at
// zoom 100, all in view (each picture control with a picture of its own, of the side given),
// after its window has painted and a pointer has crossed it. Run it alone (a filter of its own):
// what earlier benchmarks left behind counts too. "before_MB" is the process before the project
// was made (Qt, fonts, the stand-in), "process_MB" after.
void MemoryOfAnOpenProject(benchmark::State& state)
{
    const double before = residentMegabytes();
    Editor editor(state, 0);
    if (!editor.window)
        return;
    const int side = int(state.range(1));
    paintbench::fillControls(
        *editor.window->qv, int(state.range(0)), paintbench::Spread::InView, QSize(side, side * 3 / 4));
    editor.window->s_zoom()->setValue(100);
    editor.window->Update();
    editor.window->show();
    for (int turn = 0;
         turn < 1000 && !(editor.window->windowHandle() && editor.window->windowHandle()->isExposed());
         ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    countVisibleArea(state, *editor.window);
    for (auto _ : state) {
        editor.window->c_visu()->repaint();
        for (int x = 0; x < 1900; x += 7) {
            editor.window->c_visu_MouseMove(x, x / 2);
            editor.window->c_visu()->repaint(editor.window->c_visu()->pendingRefresh());
        }
    }
    state.counters["before_MB"] = before;
    state.counters["process_MB"] = residentMegabytes();
}
BENCHMARK(MemoryOfAnOpenProject)->Args({ 5000, 320 })->Unit(benchmark::kMillisecond)->Iterations(1);

// A 320 x 240 JPEG of its own for control i, as a camera or a drawing gives one: a gradient, a
// shape and a line in colours of its own, and its number.
QByteArray ownJpeg(int i)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 320, 240);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160 + i % 80, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 91 + 120) % 360, 200, 60 + i % 90));
    painter.fillRect(picture.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((i * 53) % 360, 220, 240));
    painter.drawEllipse(QPointF(40 + i % 240, 50 + (i * 7) % 140), 20 + i % 30, 15 + (i / 3) % 30);
    painter.setPen(QPen(QColor::fromHsv((i * 11) % 360, 90, 250), 3));
    painter.drawLine(QPointF(0, i % 240), QPointF(320, (i * 13) % 240));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    painter.drawText(QRectF(0, 180, 320, 60), Qt::AlignCenter, QString::number(i));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

// What the program holds once the user has opened a project of `count` controls from the server
// in an editor window, as the first-paint benchmark's projects are but stored: every kind on a
// 1920 x 1080 canvas, all in view, each picture file with its own stored 320 x 240 JPEG, each
// picture-URL and webcam control with its own JPEG served by the stand-in, texts and date/time
// styles as the paint benchmarks have them, the other live sources empty. The window loads it as
// the program does ("load_ms"), is shown at zoom 100 (the project fits a screen larger than full
// HD), and paints ("first_paint_ms"); then the live pictures arrive, the window repaints and a
// pointer crosses the canvas. Run it alone (a filter of its own): what earlier benchmarks left
// behind counts too. "before_MB" is the process before the project was made, "standin_MB" once
// the stand-in in this process holds it (its store and served files count in the process, as
// they would not for the user), "process_MB" at the end, and "pictures_held_MB" what the
// controls' pictures hold themselves beside what their pixels take ("pictures_pixels_MB").
void MemoryOfAProjectOpenedFromTheServer(benchmark::State& state)
{
    const double before = residentMegabytes();
    standin::StandinServer server;
    if (!startStandin(server, state))
        return;
    const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
    {
        QuorvelPaint layout(0, false, QuorvelPaint::Loading::None);
        paintbench::fillControls(layout, int(state.range(0)), paintbench::Spread::InView);
        for (qsizetype i = 0; i < layout.liste.size(); ++i) {
            QVControl c = *layout.liste.at(i);
            if (c.isKind("picturefile")) {
                c.value = QString::number(standin::Projects::addPicture(server.store(), ownJpeg(int(i))));
            } else if (c.isKind("pictureurl") || c.isKind("webcam")) {
                const QString path = QStringLiteral("/files/bench/%1.jpg").arg(i);
                standin::Files::publish(server.store(), path, ownJpeg(int(i)), QStringLiteral("image/jpeg"));
                c.value = server.baseUrl() + path.mid(1);
            } else if (c.isKind("weatherforecast")) {
                c.value.clear();
                c.param.clear();
            }
            standin::Projects::addControl(server.store(), id, ControlRecord::toWire(c, id));
        }
    }
    const double standin = residentMegabytes();

    QuietWindow window(QString::number(id));
    window.surroundings.clock = paintbench::fixedClock();
    const double load = paintbench::wallMilliseconds([&] { window.Init(); });
    window.s_zoom()->setValue(100);
    window.Update();
    // The first paint comes when the platform shows the window: it is timed where it runs.
    double firstPaint = -1;
    const std::function<void(Graphics&)> paint = window.c_visu()->onPaint;
    window.c_visu()->onPaint = [&firstPaint, paint](Graphics& g) {
        if (firstPaint >= 0)
            paint(g);
        else
            firstPaint = paintbench::wallMilliseconds([&] { paint(g); });
    };
    for (auto _ : state) {
        window.show();
        for (int turn = 0; turn < 1000 && firstPaint < 0; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QElapsedTimer waited;
        waited.start();
        while (window.qv->pendingFetches() > 0 && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.qv->pendingFetches() > 0) {
            state.SkipWithError("the live pictures did not arrive");
            return;
        }
        QCoreApplication::processEvents();
        window.c_visu()->repaint();
        for (int x = 0; x < 1900; x += 7) {
            window.c_visu_MouseMove(x, x / 2);
            window.c_visu()->repaint(window.c_visu()->pendingRefresh());
        }
    }
    countVisibleArea(state, window);
    state.counters["before_MB"] = before;
    state.counters["standin_MB"] = standin;
    state.counters["load_ms"] = load;
    state.counters["first_paint_ms"] = firstPaint;
    state.counters["process_MB"] = residentMegabytes();
    qint64 held = 0, pixels = 0;
    for (const QVControlRef& c : window.qv->liste) {
        held += c->image.heldBytes();
        pixels += c->image.sizeInBytes();
    }
    state.counters["pictures_held_MB"] = double(held) / (1024 * 1024);
    state.counters["pictures_pixels_MB"] = double(pixels) / (1024 * 1024);
}
BENCHMARK(MemoryOfAProjectOpenedFromTheServer)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One pointer move over the canvas, in and out of the controls in turn, each changing what is
// hovered, with the repaint the window does for it.
void HoverStepWithRepaint(benchmark::State& state)
{
    ShownEditor editor(state, int(state.range(0)));
    if (!editor.window)
        return;
    int step = 0;
    std::vector<double> steps;
    for (auto _ : state) {
        const int control = (step / 2) % std::min<int>(int(state.range(0)), 200);
        const int x = (control % 20) * 96 + (step % 2 == 0 ? 45 : 93);
        const int y = (control / 20) * 108 + 50;
        ++step;
        const double ms = paintbench::wallMilliseconds([&] {
            editor.window->c_visu_MouseMove(x, y);
            editor.repaint();
        });
        state.SetIterationTime(ms / 1000.0);
        steps.push_back(ms);
    }
    state.counters["median_ms"] = paintbench::median(steps);
}
BENCHMARK(HoverStepWithRepaint)
    ->Arg(200)
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// One drag step of a control grabbed by its move square, back and forth by 5 pixels, with the
// repaint the window does for it.
void DragStepWithRepaint(benchmark::State& state)
{
    ShownEditor editor(state, int(state.range(0)));
    if (!editor.window)
        return;
    // Control 42 (a label, row 2, column 2) at 192, 216.
    editor.window->c_visu_MouseMove(197, 221);
    editor.window->c_visu_MouseDown(197, 221);
    editor.repaint();
    int step = 0;
    std::vector<double> steps;
    for (auto _ : state) {
        const int offset = 5 * (step % 20 < 10 ? step % 10 : 10 - step % 10);
        ++step;
        const double ms = paintbench::wallMilliseconds([&] {
            editor.window->c_visu_MouseDrag(197 + offset, 221 + offset);
            editor.repaint();
        });
        state.SetIterationTime(ms / 1000.0);
        steps.push_back(ms);
    }
    editor.window->c_visu_MouseUp(197, 221);
    state.counters["median_ms"] = paintbench::median(steps);
}
BENCHMARK(DragStepWithRepaint)
    ->Arg(200)
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// "More" on a text label until its dialog can take input, and back: the dialog built with the
// installed fonts, filled from the record, shown, cancelled at its first event-loop turn, and the
// editor's Inspector and control list brought up to date.
void OpenTheLabelDialogThroughTheDispatch(benchmark::State& state)
{
    Editor editor(state, 1);
    if (!editor.window)
        return;
    Quorvel& qv = *editor.window->qv;
    qv.liste.first()->active = true;
    int shown = 0;
    for (auto _ : state) {
        QTimer::singleShot(0, [&shown] {
            if (auto* dialog = qobject_cast<PropertyDialog*>(QApplication::activeModalWidget())) {
                ++shown;
                dialog->pb_cancel()->click();
            }
        });
        qv.ControlMore();
    }
    if (shown != state.iterations())
        state.SkipWithError("the dialog did not show on every iteration");
}
BENCHMARK(OpenTheLabelDialogThroughTheDispatch)->Unit(benchmark::kMillisecond);

// Saving a stored project of 50 controls: 52 requests, each on its own HTTPS connection.
void SaveFiftyControls(benchmark::State& state)
{
    Editor editor(state, 50);
    if (!editor.window)
        return;
    W_Save prompt;
    prompt.save = true;
    prompt.tf_name()->setText(QStringLiteral("Bench"));
    for (auto _ : state) {
        if (!editor.window->qv->Save(prompt)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}
BENCHMARK(SaveFiftyControls)->Unit(benchmark::kMillisecond);

// Loading a stored project of 50 controls into an editor window, as its loading window does
// once its second has passed: the project, its controls, its screens, the second project
// request, the fit zoom and the window sized to it. "zoom" is the zoom fitted to the screen.
void LoadFiftyControlsIntoTheWindow(benchmark::State& state)
{
    Editor editor(state, 50);
    if (!editor.window)
        return;
    qint64 zoom = 0;
    for (auto _ : state) {
        W_IDE window(QString::number(editor.id));
        window.Init();
        benchmark::DoNotOptimize(window.qv->liste.size());
        zoom = window.qv->zoom;
    }
    state.counters["zoom"] = double(zoom);
}
BENCHMARK(LoadFiftyControlsIntoTheWindow)->Unit(benchmark::kMillisecond);

} // namespace
