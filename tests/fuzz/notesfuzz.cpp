// Feeds release notes of random markup to the update window's notes view for a given time and
// records the slowest: each input is shown with NuvoNotesViewer::setNotes in a view of the
// window's size, laid out whole and painted. Fails when any input took longer than the limit
// (or, where that is longer, than a few passes of Qt's own line breaker over its text, measured in
// the same run), or when the count made before the parse missed a start tag that the parser read
// (or read fewer attributes in it), and writes the slowest input to a file either way. An input's
// time is the processor time of the thread that shows it: on a busy machine the time on the clock
// also counts the other programs' turns, and it is reported beside it.
//
//   notes_fuzz [--seconds N] [--limit-ms N] [--seed N] [--out FILE] [--corpus DIR]
//
// With --corpus, the files in the folder are shown first and then mutated with the rest; with
// --seconds 0 only they and the built-in shapes are shown, which times a slow input found before.
//
// The inputs are tag soup built from the elements that make HTML readers and layouts slow
// (tables, lists, raw-text elements left open, formatting left open, attributes, entities) and
// text of the characters that make line breaking and shaping slow (spaces at which no line may
// break, joiners, combining marks, bidi controls, emoji sequences, long words, letters of the
// scripts written without spaces whose words a line breaker reads from a dictionary: Thai, Lao,
// Khmer, Burmese, Chinese and Japanese), mutated from a corpus that starts with known slow
// shapes and keeps the slowest inputs found.

#include "fuzzoptions.h"
#include "linebreakingpass.h"
#include "markupscanner.h"
#include "nuvoupdatewindow.h"
#include "parsetreetags.h"
#include "releasenotesmarkup.h"
#include "threadprocessortime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextDocument>


#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kTags[] = { "table", "tr", "td", "th", "tbody", "thead", "tfoot", "caption", "col",
    "colgroup", "textarea", "xmp", "script", "style", "title", "plaintext", "listing", "noscript", "iframe",
    "noembed", "noframes", "template", "ul", "ol", "li", "dl", "dt", "dd", "menu", "dir", "p", "div", "span",
    "center", "blockquote", "pre", "code", "h1", "h2", "h3", "h6", "b", "i", "em", "strong", "u", "s",
    "strike", "tt", "big", "small", "font", "nobr", "sub", "sup", "a", "br", "hr", "img", "svg", "math",
    "foreignObject", "mi", "desc", "select", "option", "button", "form", "input", "object", "applet",
    "marquee", "frameset", "html", "head", "body", "section", "article", "address", "figure", "details",
    "summary", "label", "wbr", "image", "isindex", "x-custom", "g", "path", "mo", "mtext", "mglyph",
    "annotation-xml", "optgroup", "keygen", "frame" };

const char* const kAttributes[] = { "href=\"https://example.com/x\"", "target=\"_blank\"", "target=_self",
    "href='javascript:alert(1)'", "href=file:///etc/passwd", "colspan=1000", "rowspan=65534", "colspan=\"3\"",
    "width=\"100000\"", "width=1%", "border=9", "cellpadding=500", "style=\"white-space:pre\"",
    "style='display:block;width:99999px'", "align=right", "start=2147483647", "value=-1", "src=x.png",
    "class=a", "dir=rtl", "bgcolor=red", "face=Courier", "size=+7", "id=" };

const char* const kEntities[] = { "&amp;", "&lt;", "&gt;", "&nbsp;", "&#x10FFFF;", "&#0;", "&#x202E;",
    "&quot;", "&notin;", "&not", "&#xD800;", "&#65279;", "&ampx", "&", "<", ">", "<!--", "-->", "<!", "</",
    "<?", "]]>", "<![CDATA[", "\r\n", "\t", "\xe2\x80\x8b" };

// Characters that a line breaker or a layout treats apart from letters, in UTF-8: spaces at which
// no line may break, joiners and other invisible characters (a Hangul filler and the combining
// grapheme joiner among them, which a shaper hides), combining marks, marks after a joiner or a
// bidi mark as real text writes them (Bengali, Arabic), bidi controls and signs of a direction of
// their own (an Arabic question mark), the Mongolian vowel separator, emoji and emoji sequences,
// Hangul jamo that join into one syllable, letters, marks, words and signs of the scripts written
// without spaces (Thai, Lao, Khmer, Burmese, Chinese, Japanese), and punctuation that keeps a
// line from breaking beside it.
const char* const kCharacters[]
    = { "\u00A0", "\u2007", "\u202F", "\u2060", "\uFEFF", "\u200B", "\u200C", "\u200D", "\u00AD", "\u0301",
          "\u0300\u0323", "\u20DD", "\U0001D165", "\u093F", "\u0E49", "\u0F71\u0F72", "\u202A", "\u202B",
          "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C",
          "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "\U0001F3F3\uFE0F\u200D\U0001F308",
          "\U0001F1EB\U0001F1F7", "\U0001F1EB", "\U0001F44D\U0001F3FD", "1\uFE0F\u20E3",
          "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", "\U0001F468\u200D",
          "\uFE0F", "\U0001F980", "\u20E3", "\u1100", "\u1161", "\u11A8", "\uAC00", "\u0E01\u0E32",
          "\u0E01", "\u0E48", "\u0E31", "\u0E40", "\u0E3F", "\u0E2F",
          "\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E31\u0E1A\u0E1B\u0E23\u0E38\u0E07", "\u0E81", "\u0EC8",
          "\u0E81\u0EB2\u0E99\u0E9B\u0EB1\u0E9A", "\u1780", "\u17D2",
          "\u1780\u17D2\u179A", "\u1780\u17B6\u179A\u1792\u17D2\u179C\u17BE", "\u1000", "\u103A", "\u103C",
          "\u1017\u102C\u1038\u101B\u103E\u1004\u103A\u1038", "\u4E2D", "\u65B0\u7248\u672C\u4FEE\u590D",
          "\u3042", "\u30A2", "\u30FC", "\u3057\u3044\u30D0\u30FC\u30B8\u30E7\u30F3", "\u3001", "\u05D0",
          "\u0627\u0644", "\u200F\u064E", "\u09B0\u200D\u09CD\u09AF", "\u1160", "\u034F", "\u3000", "\u061F",
          "!", "\u180E", "\u2028", "\u2029", "\xc2\x85", "(", "[", "\"", "'", "1", ".", ",", "-", "/", "%",
          "$", "\u2014", "\u2026", "\uFFFC", "\t" };

// Shapes known to be slow for a rich-text reader or layout, built at their full size.
QList<QByteArray> seedShapes()
{
    QList<QByteArray> seeds;
    const QByteArray lists = QByteArray("<ul><li>item").repeated(300);
    for (const char* rawText : { "textarea", "xmp", "script", "style", "title" })
        seeds << "<" + QByteArray(rawText) + ">" + lists;
    // Mangled nested tables of about 760 characters.
    QByteArray tables;
    for (int level = 0; level < 7; ++level)
        tables += "<table><tr><td>a<td><table><tr><td>b</td><tr><td>";
    seeds << tables.left(760);
    seeds << QByteArray("<table><tr><td>").repeated(10) + "x";
    seeds << "<ul>" + QByteArray("<li>item").repeated(1999) + "</ul>";
    seeds << QByteArray("<ul><li>a").repeated(16);
    seeds << QByteArray("<blockquote>").repeated(31) + QByteArray("word ").repeated(20000);
    seeds << QByteArray(200000, 'a');
    seeds << "<pre>" + QByteArray(200000, 'a') + "</pre>";
    seeds << "<table>" + QByteArray("<tr><td>a<td>b<td>c").repeated(100) + "</table>";
    QByteArray reconstruct = "<p>";
    for (int i = 0; i < 500; ++i)
        reconstruct += "<b id=" + QByteArray::number(i) + ">";
    seeds << reconstruct + "</p>" + QByteArray("<div>x</div>").repeated(1400);
    QByteArray attributes = "<b ";
    for (int i = 0; i < 30000; ++i)
        attributes += "a" + QByteArray::number(i) + "=1 ";
    seeds << attributes + ">";
    seeds << QByteArray("<b>").repeated(1990) + QByteArray("x").repeated(200000);
    seeds << QByteArray("<div><b><i>x</div>").repeated(600);
    seeds << "<ul><li><pre>" + QByteArray("x\n").repeated(12000);
    seeds << "<ul><li><blockquote><pre>" + QByteArray("x\n").repeated(1990);
    seeds << "<p>Fixed: <a href=\"https://example.com\" target=_blank>notes</a>, <em>faster</em>.</p>";
    // Runs without a place to break, and characters of many marks.
    seeds << QByteArray("a\u00A0").repeated(125000);
    seeds << QByteArray("a\u2060").repeated(80000);
    seeds << "a" + QByteArray("\u0301").repeated(130000);
    seeds << QByteArray("\U0001F468\u200D").repeated(40000);
    seeds << QByteArray("\u1100").repeated(80000);
    seeds << QByteArray("\u202Eb").repeated(60000);
    seeds << "<p>(" + QByteArray(" ").repeated(100000) + "x</p>";
    seeds << "<b>a\u00A0</b>" + QByteArray("<i>b\u00A0</i>c\u0301\u0301").repeated(1990);
    // Accents after invisible characters, one Latin letter among them: the shaper looked for each
    // accent's base back over all the others.
    for (const QByteArray& invisible : { QByteArray("\u200B"), QByteArray("\u1160") }) {
        const QByteArray group = invisible + QByteArray("\u0301").repeated(40);
        seeds << group.repeated(395) + "a" + group.repeated(395);
    }
    // A Thai letter and digits and signs among which the direction changes at almost every
    // character: Qt's layout found the places to break in Thai item by item, and none in items of
    // one character.
    seeds << "\u0E01" + QByteArray("1\u2067").repeated(52000);
    seeds << "\u0E01" + QByteArray("1\u200F").repeated(52000);
    seeds << "\u0E01" + QByteArray("\u200F\u0E01").repeated(52000);
    seeds << "\u0E01" + QByteArray("1\u061F").repeated(52000);
    seeds << "<p>\u0E01\u202B<br>" + QByteArray("1!").repeated(52000);
    seeds << QByteArray("1!").repeated(31999) + "\u200F\u0E01";
    // Emoji in bulk, about 44,000 flags' worth: a font of coloured pictures made Qt decode each
    // glyph's picture at every shaping.
    seeds << QByteArray("\U0001F1EB\U0001F1F7").repeated(44000);
    seeds << QByteArray("\U0001F44D\U0001F3FD").repeated(60000);
    seeds << QByteArray("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466").repeated(20000);
    seeds << QByteArray("1\uFE0F\u20E3").repeated(80000);
    seeds << QByteArray("\U0001F980").repeated(120000);
    // Letters written without spaces, 259,000 of them: Thai words, one Thai letter, Thai in
    // preformatted text, Lao, Khmer, Burmese, Chinese and Japanese.
    // A tenth of them under AddressSanitizer, where libthai's small reallocations of its buffers
    // each copy the whole buffer.
#ifdef __SANITIZE_ADDRESS__
    constexpr qsizetype kLetters = 25900;
#else
    constexpr qsizetype kLetters = 259000;
#endif
    const auto unspaced = [](const QByteArray& sentence) {
        const qsizetype characters = QString::fromUtf8(sentence).size();
        return sentence.repeated(kLetters / characters);
    };
    seeds << unspaced(
        "\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E31\u0E1A\u0E1B\u0E23\u0E38\u0E07\u0E23\u0E38\u0E48\u0E19"
        "\u0E43\u0E2B\u0E21\u0E48\u0E41\u0E01\u0E49\u0E44\u0E02\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14");
    seeds << unspaced("\u0E01");
    seeds << "<pre>" + unspaced("\u0E01\u0E48") + "</pre>";
    seeds << unspaced("\u0E81\u0EB2\u0E99\u0E9B\u0EB1\u0E9A\u0E9B\u0EB8\u0E87");
    seeds << unspaced("\u1780\u17B6\u179A\u1792\u17D2\u179C\u17BE\u1794\u1785\u17D2\u1785\u17BB");
    seeds << unspaced("\u1017\u102C\u1038\u101B\u103E\u1004\u103A\u1038\u1021\u101E\u1005\u103A");
    seeds << unspaced("\u65B0\u7248\u672C\u4FEE\u590D\u4E86\u8BB8\u591A\u9519\u8BEF");
    seeds << unspaced("\u65B0\u3057\u3044\u30D0\u30FC\u30B8\u30E7\u30F3\u3067\u306F");
    return seeds;
}

class Generator {
public:
    explicit Generator(quint32 seed) : random_(seed) { }

    int below(int bound) { return bound <= 0 ? 0 : int(random_.bounded(quint32(bound))); }
    bool chance(int percent) { return below(100) < percent; }

    QByteArray tag()
    {
        const QByteArray name = kTags[below(int(std::size(kTags)))];
        QByteArray result;
        switch (below(5)) {
        case 0:
            result = "</" + name + ">";
            break;
        case 1:
            result = "<" + name + "/>";
            break;
        default: {
            result = "<" + name;
            const int attributes = chance(10) ? below(40) : below(3);
            for (int i = 0; i < attributes; ++i) {
                result += ' ';
                result += kAttributes[below(int(std::size(kAttributes)))];
                if (chance(30))
                    result += QByteArray::number(below(100000));
            }
            if (!chance(3))
                result += '>';
        }
        }
        return result;
    }

    QByteArray character() { return kCharacters[below(int(std::size(kCharacters)))]; }

    QByteArray text()
    {
        switch (below(6)) {
        case 0:
            return kEntities[below(int(std::size(kEntities)))];
        case 1:
            return QByteArray(1 + below(chance(5) ? 20000 : 40), "aW \n-"[below(5)]);
        case 2: { // a run of one or two such characters, now and then with letters between
            QByteArray unit = character();
            if (chance(50))
                unit.prepend("aW1"[below(3)]);
            if (chance(30))
                unit += character();
            const int most = chance(5) ? 250000 / int(unit.size()) : 40;
            return unit.repeated(1 + below(most));
        }
        case 3: { // a long word of letters, marks and joiners mixed
            QByteArray word;
            const int pieces = 1 + below(chance(5) ? 20000 : 60);
            for (int i = 0; i < pieces; ++i)
                word += chance(50) ? QByteArray(1, "abWxy"[below(5)]) : character();
            return word;
        }
        default:
            return " word ";
        }
    }

    // A fresh run of tag soup.
    QByteArray soup(int pieces)
    {
        QByteArray result;
        for (int i = 0; i < pieces; ++i)
            result += chance(60) ? tag() : text();
        return result;
    }

    QByteArray mutate(QByteArray input, const QList<QByteArray>& corpus)
    {
        const int steps = 1 + below(chance(20) ? 12 : 3);
        for (int step = 0; step < steps; ++step) {
            const int at = below(int(input.size()) + 1);
            switch (below(8)) {
            case 0: // insert tags
            case 1:
                input.insert(at, soup(1 + below(8)));
                break;
            case 2: // insert text
                input.insert(at, text());
                break;
            case 3: { // repeat a piece: nesting and long runs
                const int length = 1 + below(qMin(200, int(input.size()) - at + 1));
                const QByteArray piece = input.mid(at, length);
                input.insert(at, piece.repeated(1 + below(chance(20) ? 2000 : 30)));
                break;
            }
            case 4: // delete a piece
                input.remove(at, below(qMin(400, int(input.size()) - at + 1)));
                break;
            case 5: { // splice another input in
                const QByteArray& other = corpus.at(below(int(corpus.size())));
                const int from = below(int(other.size()) + 1);
                input.insert(at, other.mid(from, below(int(other.size()) - from + 1)));
                break;
            }
            case 6: // cut off, leaving what is open open
                input.truncate(at);
                break;
            default: { // change one byte
                if (!input.isEmpty())
                    input[qMin(at, int(input.size()) - 1)] = "<>/=\"' &;\nab"[below(12)];
                break;
            }
            }
        }
        // Mostly within the size bound, now and then just past it: the bound counts characters
        // (UTF-16 code units), of which letters beyond Latin take two or three bytes here.
        const qsizetype most = ReleaseNotesMarkup::kMaxCharacters + (chance(2) ? 64 : 0);
        if (input.size() > most) {
            const QString text = QString::fromUtf8(input);
            if (text.size() > most)
                input = text.left(most - below(1000)).toUtf8();
        }
        return input;
    }

private:
    QRandomGenerator random_;
};

// A show makes a few passes of Qt's line breaker over the notes: where one pass alone takes a
// tenth of the limit and more in this build, an input's limit is this many passes.
constexpr double kPassesPerShow = 10;

// Processor time of the calling thread, in milliseconds.
qint64 threadMs()
{
    return qint64(threadProcessorMs());
}

// Qt's font engine warns each time it shapes text of a script (Devanagari, Khmer, ...) with a
// font that holds no tables for it, "OpenType support missing for "DejaVu Sans", script 11": with
// the fonts of a small machine, random text of many scripts makes thousands of these in a long
// run, and they buried the fuzzer's progress. They tell of the machine's fonts, not of a fault: the
// handler counts them and drops them, and hands every other message to Qt's.
constexpr char kOpenTypeMissing[] = "OpenType support missing for ";
QtMessageHandler qtHandler = nullptr;
qint64 openTypeWarnings = 0;

void dropOpenTypeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt indents it by two spaces.
    if (type == QtWarningMsg && QStringView(message).trimmed().startsWith(QLatin1String(kOpenTypeMissing))) {
        ++openTypeWarnings;
        return;
    }
    qtHandler(type, context, message);
}


// Whether the count made before the parse (MarkupScanner) read every start tag of the parse tree,
// and as many attributes in it or more. Only notes that fit are parsed here: the parse of the
// others is what the count keeps from running unbounded.
bool scannerMissesNone(const QString& notes)
{
    const qsizetype missed = firstTagTheCountMisses(notes);
    if (missed < 0)
        return true;
    std::fprintf(stderr, "the count before the parse missed the start tag at byte %lld\n", static_cast<long long>(missed));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    qtHandler = qInstallMessageHandler(dropOpenTypeWarnings);
    const std::optional<FuzzOptions> given = fuzzOptions(application.arguments(), "notes_fuzz",
        { .seconds = 5, .limitMs = 1000, .seed = 0, .out = QStringLiteral("slowest-notes.html"), .corpus = {} });
    if (!given)
        return 2;
    const FuzzOptions& options = *given;
    Generator generator(options.seed);

    QList<QByteArray> corpus = seedShapes();
    if (!options.corpus.isEmpty()) {
        const QDir folder(options.corpus);
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                corpus << file.readAll();
        }
    }
    const qsizetype seeds = corpus.size();

    // The view as the update window holds it.
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    QImage canvas(viewer.size(), QImage::Format_ARGB32_Premultiplied);

    qint64 inputs = 0;
    qint64 shownAsHtml = 0;
    qint64 overLimit = 0;
    qint64 missedTags = 0;
    QByteArray missed;
    qint64 slowestMs = -1;
    qint64 slowestOnClockMs = -1;
    QByteArray slowest;
    // The slowest inputs found so far, each with its time, are mutated further.
    std::vector<std::pair<qint64, QByteArray>> slow;
    QElapsedTimer run;
    run.start();
    const qint64 runMs = qint64(options.seconds * 1000);
    while (run.elapsed() < runMs || inputs < seeds) {
        QByteArray input;
        if (inputs < seeds)
            input = corpus.at(inputs);
        else if (generator.chance(25))
            input = generator.soup(1 + generator.below(400));
        else if (!slow.empty() && generator.chance(50))
            input = generator.mutate(slow.at(generator.below(int(slow.size()))).second, corpus);
        else
            input = generator.mutate(corpus.at(generator.below(int(corpus.size()))), corpus);
        const QString notes = QString::fromUtf8(input);

        // Measured first: under AddressSanitizer it also takes on the growth of the heap.
        const double passMs = lineBreakingPassMs(notes);
        QElapsedTimer clock;
        clock.start();
        const qint64 startMs = threadMs();
        viewer.setNotes(notes);
        // The whole document laid out at the view's width, one picture of it painted, and
        // whatever the view left for the event loop.
        viewer.document()->size();
        QPainter painter(&canvas);
        viewer.render(&painter);
        painter.end();
        QCoreApplication::processEvents();
        const qint64 elapsed = threadMs() - startMs;
        const qint64 onClockMs = clock.elapsed();
        slowestOnClockMs = qMax(slowestOnClockMs, onClockMs);

        ++inputs;
        const bool asHtml = ReleaseNotesMarkup::rebuild(notes).fits;
        if (asHtml)
            ++shownAsHtml;
        if (asHtml && !scannerMissesNone(notes)) {
            ++missedTags;
            missed = input;
        }
        if (inputs <= seeds)
            std::printf("shape %lld (%lld bytes, %s): %lld ms (%lld ms on the clock)\n",
                static_cast<long long>(inputs), static_cast<long long>(input.size()),
                asHtml ? "HTML" : "plain text", static_cast<long long>(elapsed),
                static_cast<long long>(onClockMs));
        // Past the limit, an input may still take no more than a few passes of Qt's own line
        // breaker over its text in this build (Thai under AddressSanitizer takes seconds there).
        const double limitMs = qMax(double(options.limitMs), kPassesPerShow * passMs);
        if (double(elapsed) > limitMs) {
            ++overLimit;
            std::fprintf(stderr, "input %lld took %lld ms, against %.0f ms\n", static_cast<long long>(inputs),
                static_cast<long long>(elapsed), limitMs);
        } else if (elapsed > options.limitMs) {
            std::printf(
                "input %lld took %lld ms, within %.0f ms: %.0f passes of Qt's line breaker over its text\n",
                static_cast<long long>(inputs), static_cast<long long>(elapsed), limitMs, kPassesPerShow);
        }
        if (elapsed > slowestMs) {
            slowestMs = elapsed;
            slowest = input;
        }
        if (slow.size() < 64) {
            slow.emplace_back(elapsed, input);
        } else {
            auto fastest = std::min_element(slow.begin(), slow.end());
            if (elapsed > fastest->first)
                *fastest = { elapsed, input };
        }
        if (inputs % 2000 == 0) {
            std::printf("%lld inputs, %lld s, slowest %lld ms (%lld ms on the clock)\n",
                static_cast<long long>(inputs), static_cast<long long>(run.elapsed() / 1000),
                static_cast<long long>(slowestMs), static_cast<long long>(slowestOnClockMs));
            std::fflush(stdout);
        }
    }

    if (openTypeWarnings > 0)
        std::printf("%lld warnings of Qt's font engine \"%s...\" dropped (fonts without a script's tables)\n",
            static_cast<long long>(openTypeWarnings), kOpenTypeMissing);
    if (missedTags > 0) {
        QFile missedOut(options.out + QStringLiteral(".missed"));
        if (missedOut.open(QIODevice::WriteOnly | QIODevice::Truncate))
            missedOut.write(missed);
        std::printf("%lld inputs whose count before the parse missed a tag of the parse, the last "
                    "written to %s.missed\n",
            static_cast<long long>(missedTags), qPrintable(options.out));
    }
    QFile out(options.out);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(slowest);
    std::printf(
        "seed %u: %lld inputs in %lld s (%lld shown as HTML), slowest %lld ms of processor time (%lld "
        "bytes, written to %s), %lld over %lld ms; slowest on the clock %lld ms\n",
        options.seed, static_cast<long long>(inputs), static_cast<long long>(run.elapsed() / 1000),
        static_cast<long long>(shownAsHtml), static_cast<long long>(slowestMs),
        static_cast<long long>(slowest.size()), qPrintable(options.out), static_cast<long long>(overLimit),
        static_cast<long long>(options.limitMs), static_cast<long long>(slowestOnClockMs));
    return overLimit == 0 && missedTags == 0 ? 0 : 1;
}
