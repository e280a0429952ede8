// How long release notes hold the UI thread: the notes view of the update window shown with them
// (the markup rebuilt, set, laid out whole and painted), and the rebuild of the markup alone.
// Google Benchmark's "CPU" column is the processor time of the calling thread, "Time" the time on
// the clock. N is the shape's place in dictionaryNotesShapes() (letters written without spaces),
// L in layoutNotesShapes() (runs without places to break, characters of many marks, accents that
// follow no letter, ...), B in bidiNotesShapes() (a Thai letter and digits and signs among which
// the direction changes at almost every character); LooseMarks/1 is 790 zero-width spaces of 40
// accents each with one Latin letter among them, LooseMarks/0 the same without the letter;
// RealText, words of many scripts; E in emojiNotesShapes() (emoji in bulk: flags, skin tones,
// sequences, keycaps), shown, and EmojiNotesRepainted/E the view painted again once they are shown
// (the emoji need a font of coloured pictures, fonts-noto-color-emoji, to show their cost);
// ScriptTablesNotesShownFirst, letters of Devanagari, Bengali, Khmer and Sinhala in a few styles
// shown first by a new view at a size of its own (their cost shows where no installed font has
// those scripts' tables, and grows with the fonts installed: the Chinese, Japanese and Korean
// collections of a desktop); HonestNotesMarkup/0 the rebuild of a changelog of 950 links of seven
// attributes each (235 KB), /1 of 17 KB of notes after a script of 36 lines that compare with "<"
// in the head, /2 of the same notes after a text area of 100 such lines, /3 of a changelog of 40
// changes each with an inline SVG icon, /4 of a release page with 72 such icons and a script of 36
// lines, /5 of 1,415 runs of formatting of four attributes each closed (honestnotesshapes.h).
//   build/bench/quorvel_bench --benchmark_filter=Notes
#include "honestnotesshapes.h"
#include "nuvoupdatewindow.h"
#include "releasenotesmarkup.h"
#include "releasenotesshapes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const NotesShape& shapeAt(qsizetype index)
{
    static const QList<NotesShape> shapes = dictionaryNotesShapes();
    return shapes.at(index);
}

const NotesShape& layoutShapeAt(qsizetype index)
{
    static const QList<NotesShape> shapes = layoutNotesShapes();
    return shapes.at(index);
}

const NotesShape& bidiShapeAt(qsizetype index)
{
    static const QList<NotesShape> shapes = bidiNotesShapes();
    return shapes.at(index);
}

const NotesShape& emojiShapeAt(qsizetype index)
{
    static const QList<NotesShape> shapes = emojiNotesShapes();
    return shapes.at(index);
}

// The view of the update window's notes, set with the notes, laid out whole and painted.
void show(benchmark::State& state, const NotesShape& shape)
{
    state.SetLabel(shape.name.toStdString());
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    for (auto _ : state) {
        viewer.setNotes(shape.notes);
        viewer.document()->size();
        benchmark::DoNotOptimize(viewer.grab());
        state.PauseTiming();
        viewer.clear();
        state.ResumeTiming();
    }
}

void BM_NotesShown(benchmark::State& state)
{
    show(state, shapeAt(state.range(0)));
}
BENCHMARK(BM_NotesShown)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NotesMarkup(benchmark::State& state)
{
    const NotesShape& shape = shapeAt(state.range(0));
    state.SetLabel(shape.name.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReleaseNotesMarkup::rebuild(shape.notes));
}
BENCHMARK(BM_NotesMarkup)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LayoutNotesShown(benchmark::State& state)
{
    show(state, layoutShapeAt(state.range(0)));
}
BENCHMARK(BM_LayoutNotesShown)
    ->DenseRange(0, int(layoutNotesShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_BidiNotesShown(benchmark::State& state)
{
    show(state, bidiShapeAt(state.range(0)));
}
BENCHMARK(BM_BidiNotesShown)
    ->DenseRange(0, int(bidiNotesShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_EmojiNotesShown(benchmark::State& state)
{
    show(state, emojiShapeAt(state.range(0)));
}
BENCHMARK(BM_EmojiNotesShown)
    ->DenseRange(0, int(emojiNotesShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Honest notes whose markup the count before the parse reads as the parser's tokenizer does.
QString honestNotes(int which)
{
    if (which == 0) {
        QString changelog = QStringLiteral("<h2>Changes</h2><ul>\n");
        for (int i = 0; i < 950; ++i) {
            changelog += QStringLiteral("<li><a href=\"https://example.org/changes/%1\" title=\"Change %1\" "
                                        "class=\"change\" id=\"c%1\" rel=\"noopener\" target=\"_self\" "
                                        "data-kind=\"fix\">Change %1</a>: fixed the save of pictures chosen "
                                        "from a folder of many files while a read was running.</li>\n")
                             .arg(i);
        }
        return changelog + QStringLiteral("</ul>");
    }
    if (which == 3)
        return changelogWithIcons(40);
    if (which == 4)
        return honestPages().at(1).notes;
    if (which == 5)
        return honestPages().at(5).notes;
    const QString line = QStringLiteral("if (a<b && b<c) { show(a, b, c); }\n");
    QString notes = QStringLiteral("<h2>Version 1.2</h2><ul>");
    for (int i = 0; notes.size() < 17600; ++i)
        notes += QStringLiteral("<li>Fixed the save of picture %1 in the editor's canvas.</li>\n").arg(i);
    notes += QStringLiteral("</ul>");
    if (which == 1)
        return "<html><head><script>\n" + line.repeated(36) + "</script></head><body>" + notes + "</body></html>";
    return "<textarea>" + line.repeated(100) + "</textarea>" + notes;
}

void BM_HonestNotesMarkup(benchmark::State& state)
{
    const QString notes = honestNotes(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReleaseNotesMarkup::rebuild(notes));
}
BENCHMARK(BM_HonestNotesMarkup)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A paint of the view once the notes are shown, as each scroll of the view asks.
void BM_EmojiNotesRepainted(benchmark::State& state)
{
    const NotesShape& shape = emojiShapeAt(state.range(0));
    state.SetLabel(shape.name.toStdString());
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    viewer.setNotes(shape.notes);
    viewer.document()->size();
    viewer.grab();
    for (auto _ : state)
        benchmark::DoNotOptimize(viewer.grab());
}
BENCHMARK(BM_EmojiNotesRepainted)
    ->DenseRange(0, int(emojiNotesShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_LooseMarkNotesShown(benchmark::State& state)
{
    const bool withLetter = state.range(0) != 0;
    show(state,
        NotesShape { withLetter ? QStringLiteral("accents after zero-width spaces, one Latin letter among them")
                                : QStringLiteral("accents after zero-width spaces, no letter"),
            looseMarkNotes(withLetter), true, QString() });
}
BENCHMARK(BM_LooseMarkNotesShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each show by a view of its own, as the update window opens with its notes, at a text size not
// shown before in this process: Qt looks for the notes' fonts anew for each size.
void BM_ScriptTablesNotesShownFirst(benchmark::State& state)
{
    const QString letters = QStringLiteral("a\u093F\u0915 \u09BF\u0995 \u1780\u17D2\u1781 \u0DC3");
    const QString notes = QStringLiteral(
        "<h1>%1</h1><h2>%1</h2><p>%1 <b>%1</b> <i>%1</i> <code>%1</code> <small>%1</small></p>")
                              .arg(letters);
    static int pixelSize = 40;
    for (auto _ : state) {
        state.PauseTiming();
        auto viewer = std::make_unique<NuvoNotesViewer>();
        QFont font = viewer->document()->defaultFont();
        font.setPixelSize(++pixelSize);
        viewer->document()->setDefaultFont(font);
        viewer->resize(631, 445);
        viewer->show();
        state.ResumeTiming();
        viewer->setNotes(notes);
        viewer->document()->size();
        benchmark::DoNotOptimize(viewer->grab());
        state.PauseTiming();
        viewer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScriptTablesNotesShownFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

// Notes of real text in many scripts, a paragraph each (realTexts()), repeated past
// kMaxShownCharacters: what the rebuild costs notes it leaves as they are, but for the cut.
void BM_RealTextNotesShown(benchmark::State& state)
{
    QString paragraphs;
    for (const RealText& row : realTexts())
        paragraphs += QStringLiteral("<p>") + row.text.toHtmlEscaped() + QStringLiteral("</p>");
    QString notes;
    while (notes.size() <= ReleaseNotesMarkup::kMaxShownCharacters)
        notes += paragraphs;
    show(state, NotesShape { QStringLiteral("real text in many scripts"), notes, true, QString() });
}
BENCHMARK(BM_RealTextNotesShown)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
