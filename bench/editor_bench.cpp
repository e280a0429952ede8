#include "projects.h"
#include "propertydialog.h"
#include "quorvel.h"
#include "standinserver.h"
#include "w_ide.h"
#include "w_save.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// An editor on a stored project of `controls` labels, against the stand-in on loopback HTTPS.
struct Editor {
    explicit Editor(benchmark::State& state, int controls)
    {
        if (!server.start()) {
            state.SkipWithError("the stand-in server did not start");
            return;
        }
        qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
        qputenv("QUORVEL_CA_FILE", QUORVEL_FIXTURES_DIR "/test-ca.pem");
        const qint64 id = standin::Projects::addProject(server.store(), 1, "Bench", 1920, 1080);
        for (int i = 0; i < controls; ++i) {
            standin::Projects::addControl(server.store(), id,
                { { "name", QStringLiteral("Label %1").arg(i) }, { "type", "label" },
                    { "left", (i % 20) * 96 }, { "top", (i / 20) * 108 }, { "width", 90 },
                    { "height", 100 } });
        }
        window = std::make_unique<W_IDE>(QString::number(id));
        window->qv = std::make_unique<Quorvel>(id, window.get());
        this->id = id;
    }
    standin::StandinServer server;
    qint64 id = 0;
    std::unique_ptr<W_IDE> window;
};

// One pointer move over a 200-control canvas and one drag step of a grabbed control: the
// editor's work per mouse event, without the repaint.
void HoverAndDragStep(benchmark::State& state)
{
    Editor editor(state, 200);
    if (!editor.window)
        return;
    Quorvel& qv = *editor.window->qv;
    qv.Selection(5, 5);
    qv.Click(5, 5);
    int step = 0;
    for (auto _ : state) {
        ++step;
        qv.Move(5 + step % 300, 5 + step % 200);
        qv.Selection(5 + step % 300, 5 + step % 200);
    }
    qv.Drop();
}
BENCHMARK(HoverAndDragStep)->Unit(benchmark::kMicrosecond);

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
// request, the fit zoom and the window sized to it.
void LoadFiftyControlsIntoTheWindow(benchmark::State& state)
{
    Editor editor(state, 50);
    if (!editor.window)
        return;
    for (auto _ : state) {
        W_IDE window(QString::number(editor.id));
        window.Init();
        benchmark::DoNotOptimize(window.qv->liste.size());
    }
}
BENCHMARK(LoadFiftyControlsIntoTheWindow)->Unit(benchmark::kMillisecond);

} // namespace
