#pragma once

// Release notes of shapes that froze a rich-text reader or layout for seconds to minutes, built
// at their full size, and a measure of the markup that the notes view is given.

#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include "releasenotesmarkup.h"

struct NotesShape {
    QString name;
    QString notes;
    bool asHtml; // shown as HTML (else as plain text)
    // How the text shown begins, white space aside: of notes shown as plain text, their text as
    // a browser reads it (empty when their start holds none).
    QString shownStart;
};

// Whether notes of text alone (no markup but one preformatted block around all of it) are shown
// as HTML, from their size and their text against the notes' bounds: the text's length, the
// changes of script of the start of it that is shown, and its lines of preformatted text, each
// line of which counts as an element once it is cut at its bound.
inline bool textFitsTheBounds(const QString& notes, const QString& text, bool preformatted = false)
{
    const qsizetype lines = preformatted ? 1
            + (text.size() + ReleaseNotesMarkup::kMaxPreformattedLine - 1)
                / ReleaseNotesMarkup::kMaxPreformattedLine
                                         : 0;
    QChar::Script script = QChar::Script_Common;
    return notes.size() <= ReleaseNotesMarkup::kMaxCharacters
        && ReleaseNotesMarkup::scriptChanges(text.left(ReleaseNotesMarkup::kMaxShownCharacters), script)
            <= ReleaseNotesMarkup::kMaxScriptChanges
        && lines <= ReleaseNotesMarkup::kMaxElements;
}

// Tables nested seven deep, their rows and cells left open, with stray end tags: about 760
// characters and 116 elements.
inline QString mangledNestedTables()
{
    QString notes;
    for (int level = 1; level <= 7; ++level) {
        notes += QStringLiteral(
            "<table><tr><td>L%1<td>a<td>b<td>c<tr><td>d<td>e<td>f<td>g</td></tr><tr><td>h<td>i"
            "<td></tr>j<td>")
                     .arg(level);
    }
    notes += QStringLiteral("<b>deepest</td><i>x</table><td>y</td></tr></table></table><p>After the tables: "
                            "the end of the notes.</p>");
    return notes;
}

inline QList<NotesShape> freezingNotesShapes()
{
    QList<NotesShape> shapes;
    const auto nestedLists
        = [](int depth) { return QStringLiteral("<ul><li>").repeated(depth) + QStringLiteral("x"); };
    for (const char* element : { "textarea", "xmp", "script", "style", "title" }) {
        const QString open = QStringLiteral("<%1>").arg(QLatin1String(element));
        // The text of a text area or an example is shown as it stands; a script, a style sheet
        // or a title is never shown.
        const bool shownAsText = open == QLatin1String("<textarea>") || open == QLatin1String("<xmp>");
        shapes << NotesShape { open + QStringLiteral(" left open, then 500 nested lists"),
            open + nestedLists(500), true, shownAsText ? QStringLiteral("<ul><li><ul><li>") : QString() };
        shapes << NotesShape { open + QStringLiteral(" left open, then 30,000 nested lists"),
            open + nestedLists(30000), false, shownAsText ? QStringLiteral("<ul><li><ul><li>") : QString() };
    }
    shapes << NotesShape { QStringLiteral("mangled nested tables"), mangledNestedTables(), true,
        QStringLiteral("j\nL1\na\nb\nc") };
    shapes << NotesShape { QStringLiteral("20 nested tables"),
        QStringLiteral("<table><tr><td>").repeated(20) + QStringLiteral("x"), true, QStringLiteral("x") };
    // Formatting left open is copied into every block that follows it.
    QString copied = QStringLiteral("<p>");
    for (int i = 0; i < 500; ++i)
        copied += QStringLiteral("<b id=%1>").arg(i);
    shapes << NotesShape { QStringLiteral("500 formatting elements copied into 1,400 blocks"),
        copied + QStringLiteral("</p>") + QStringLiteral("<div>x</div>").repeated(1400), false, QString() };
    QString attributes = QStringLiteral("<b");
    for (int i = 0; i < 30000; ++i)
        attributes += QStringLiteral(" a%1=1").arg(i);
    shapes << NotesShape { QStringLiteral("a tag of 30,000 attributes"), attributes + QStringLiteral(">x"),
        false, QString() };
    shapes << NotesShape { QStringLiteral("200,000 characters without a space"),
        QString(200000, QLatin1Char('a')), true, QString(200, QLatin1Char('a')) };
    shapes << NotesShape { QStringLiteral("200,000 characters without a space, in 1,000 runs of bold"),
        QStringLiteral("<b>%1</b>%1").arg(QString(100, QLatin1Char('a'))).repeated(1000), true,
        QString(200, QLatin1Char('a')) };
    // Each line of preformatted text in a list item is a list block to a rich-text reader.
    shapes << NotesShape { QStringLiteral("preformatted text of 12,000 lines in a list item"),
        QStringLiteral("<ul><li><pre>") + QStringLiteral("x\n").repeated(12000), false,
        QStringLiteral("x\nx") };
    shapes << NotesShape { QStringLiteral("preformatted text of 1,500 lines in a list item"),
        QStringLiteral("<ul><li><pre>") + QStringLiteral("x\n").repeated(1500), true,
        QStringLiteral("x\nx") };
    shapes << NotesShape { QStringLiteral("1,999 list items in one list"),
        QStringLiteral("<ul>") + QStringLiteral("<li>item").repeated(1999), true,
        QStringLiteral("item\nitem") };
    return shapes;
}

// 790 zero-width spaces, each followed by 40 combining acute accents, with one Latin letter among
// them (32,000 characters): the letter gave the whole text its script, and the shaper looked for
// a base for each accent back over all the others (2.5 seconds and more). Without the letter
// they took a tenth of a second.
inline QString looseMarkNotes(bool withLetter = true)
{
    QString notes = (QString(QChar(0x200B)) + QString(40, QChar(0x0301))).repeated(790);
    if (withLetter)
        notes.insert(41 * 395, QLatin1Char('a'));
    return notes;
}

// Release notes that Qt's layout took seconds over, all within the notes' size bound: long runs
// in which its line breaker finds no place to break, and characters that carry thousands of
// marks. Each is given as the notes text; shownStart is how the view's text begins.
inline QList<NotesShape> layoutNotesShapes()
{
    const auto pairs
        = [](const char16_t* pair, int count) { return QString::fromUtf16(pair).repeated(count); };
    const QString acute(QChar(0x0301));
    const QString man = QStringLiteral("\U0001F468");
    // Text alone: shown as HTML as far as it fits the bounds.
    const auto text = [](const char* name, const QString& notes, const QString& shownStart) {
        return NotesShape { QString::fromUtf8(name), notes, textFitsTheBounds(notes, notes), shownStart };
    };
    return {
        text("250,000 characters of letters and no-break spaces", pairs(u"a\u00A0", 125000),
            QStringLiteral("a a a")),
        text("100,000 characters of letters and no-break spaces", pairs(u"a\u00A0", 50000),
            QStringLiteral("a a a")),
        text("250,000 characters of letters and word joiners", pairs(u"a\u2060", 125000),
            QStringLiteral("a\u2060a")),
        text("a letter and 249,999 combining marks", QLatin1Char('a') + acute.repeated(249999),
            QLatin1Char('a') + acute.repeated(3)),
        text("a letter and 25,000 combining marks", QLatin1Char('a') + acute.repeated(25000),
            QLatin1Char('a') + acute.repeated(3)),
        text("letters of 40 combining marks each, 250,000 characters",
            (QLatin1Char('a') + acute.repeated(40)).repeated(6000), QLatin1Char('a') + acute),
        text("one emoji joined to 80,000 more", (man + QChar(0x200D)).repeated(80000) + man,
            man + QChar(0x200D) + man),
        text("250,000 leading consonants of Hangul, one syllable", QString(250000, QChar(0x1100)),
            QString(3, QChar(0x1100))),
        // These change script at every letter.
        text("125,000 letters each followed by a loose Hangul final consonant", pairs(u"a\u11A8", 125000),
            QStringLiteral("a\u11A8a")),
        text("Latin letters and Chinese characters taking turns, 250,000 characters",
            pairs(u"a\u4E2D", 125000), QStringLiteral("a\u4E2Da")),
        text("9,000 Latin letters and Hangul final consonants taking turns", pairs(u"a\u11A8", 9000),
            QStringLiteral("a\u11A8a")),
        text("a right-to-left override before each of 125,000 letters", pairs(u"\u202Eb", 125000),
            QStringLiteral("\u202Eb\u202Eb")),
        text("a Devanagari letter and 40,000 left-to-right overrides",
            QChar(0x0915) + QString(40000, QChar(0x202D)), QString(QChar(0x0915)) + QChar(0x202D)),
        text("a Khmer letter and 40,000 word joiners and zero-width spaces",
            QChar(0x1780) + pairs(u"\u2060\u200B", 20000), QString(QChar(0x1780)) + QChar(0x2060)),
        // Each run of accents but the first stands on a dotted circle.
        text("790 zero-width spaces of 40 combining marks each, one Latin letter among them",
            looseMarkNotes(), QStringLiteral("\u200B\u0301\u0301")),
    };
}

// Release notes in scripts written without spaces between words, 259,000 characters each (see
// kUnspacedLetters): Qt's line breaker finds the places to break in Thai from a dictionary (in
// time that grew with the square of a run's length), and none in Lao, Khmer or Burmese, which
// other breakers read by dictionary too; Chinese and Japanese break between almost any two characters. Each
// is a sentence of release notes ("the new version fixes many faults") repeated without a space, or one Thai
// letter repeated, or a Thai letter and a tone mark in one line of preformatted text, which Qt shapes whole.
// They are shown as HTML as far as they fit the bounds: at their full size Japanese, which writes Han,
// hiragana and katakana in turn, changes script too often. How many letters those notes hold. Under
// AddressSanitizer a tenth: libthai, which Qt's line breaker calls for Thai, grows its buffers by
// reallocating them a little at a time, and the sanitizer's allocator copies and poisons the whole buffer at
// each step, so that a shape whose rebuild takes a tenth of a second takes many minutes there.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kUnspacedLetters = 25900;
#else
inline constexpr int kUnspacedLetters = 259000;
#endif

inline QList<NotesShape> dictionaryNotesShapes()
{
    const auto unspaced = [](const char16_t* sentence) {
        const QString text = QString::fromUtf16(sentence);
        return text.repeated(kUnspacedLetters / text.size() + 1).left(kUnspacedLetters);
    };
    const auto shape = [&](const char* script, const char16_t* sentence) {
        const QString notes = unspaced(sentence);
        return NotesShape { QStringLiteral("%1 letters of %2 without spaces")
                                .arg(QLocale(QLocale::English).toString(kUnspacedLetters),
                                    QLatin1String(script)),
            notes, textFitsTheBounds(notes, notes), QString::fromUtf16(sentence).left(4) };
    };
    const QString oneLetter(kUnspacedLetters, QChar(0x0E01));
    const QString toneMarked = QString::fromUtf16(u"\u0E01\u0E48").repeated(kUnspacedLetters / 2);
    const QString preformatted = QStringLiteral("<pre>") + toneMarked + QStringLiteral("</pre>");
    return {
        shape("Thai",
            u"\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E31\u0E1A\u0E1B\u0E23\u0E38\u0E07\u0E23"
            u"\u0E38\u0E48\u0E19\u0E43\u0E2B\u0E21\u0E48\u0E41\u0E01\u0E49\u0E44\u0E02"
            u"\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14\u0E1E\u0E25\u0E32\u0E14\u0E2B\u0E25"
            u"\u0E32\u0E22\u0E2D\u0E22\u0E48\u0E32\u0E07"),
        shape("Lao",
            u"\u0E81\u0EB2\u0E99\u0E9B\u0EB1\u0E9A\u0E9B\u0EB8\u0E87\u0EA5\u0EB8\u0EC9"
            u"\u0E99\u0EC3\u0EDD\u0EC8\u0EC1\u0E81\u0EC9\u0EC4\u0E82\u0E82\u0ECD\u0EC9"
            u"\u0E9C\u0EB4\u0E94\u0E9E\u0EB2\u0E94"),
        shape("Khmer",
            u"\u1780\u17B6\u179A\u1792\u17D2\u179C\u17BE\u1794\u1785\u17D2\u1785\u17BB"
            u"\u1794\u17D2\u1794\u1793\u17D2\u1793\u1797\u17B6\u1796\u1780\u17C6\u178E"
            u"\u17C2\u1790\u17D2\u1798\u17B8\u1787\u17BD\u179F\u1787\u17BB\u179B\u1780"
            u"\u17C6\u17A0\u17BB\u179F"),
        shape("Burmese",
            u"\u1017\u102C\u1038\u101B\u103E\u1004\u103A\u1038\u1021\u101E\u1005\u103A"
            u"\u101E\u100A\u103A\u1021\u1019\u103E\u102C\u1038\u1019\u103B\u102C\u1038"
            u"\u1000\u102D\u102F\u1015\u103C\u1004\u103A\u1006\u1004\u103A\u101E\u100A"
            u"\u103A"),
        shape("Chinese",
            u"\u65B0\u7248\u672C\u4FEE\u590D\u4E86\u8BB8\u591A\u9519\u8BEF\u5E76\u63D0"
            u"\u9AD8\u4E86\u901F\u5EA6"),
        shape("Japanese",
            u"\u65B0\u3057\u3044\u30D0\u30FC\u30B8\u30E7\u30F3\u3067\u306F\u591A\u304F"
            u"\u306E\u4E0D\u5177\u5408\u3092\u4FEE\u6B63\u3057\u307E\u3057\u305F"),
        { QStringLiteral("%1 times one Thai letter")
                .arg(QLocale(QLocale::English).toString(kUnspacedLetters)),
            oneLetter, textFitsTheBounds(oneLetter, oneLetter), QString(4, QChar(0x0E01)) },
        { QStringLiteral("a Thai letter and a tone mark %1 times, preformatted")
                .arg(QLocale(QLocale::English).toString(kUnspacedLetters / 2)),
            preformatted, textFitsTheBounds(preformatted, toneMarked, true),
            QString::fromUtf16(u"\u0E01\u0E48\u0E01\u0E48") },
    };
}

// Release notes of a Thai letter followed by digits, signs and invisible characters among which
// the direction changes at almost every character (bidi marks, isolates, embeddings, an Arabic
// question mark), all within the notes' size bound (and see kUnspacedLetters). Qt's layout cuts a
// paragraph into items of one direction and script, and gives the digits and signs after a Thai
// letter the Thai script; it finds the places to break in Thai from libthai, item by item, and a
// place where an item begins is never one: in items of one or two characters it found no place
// at all, and laid out each line over the rest of the paragraph (two seconds and more, growing
// with the square of the length). The digits and signs that follow a Latin letter took it a
// tenth of a second. The direction may change at every character after a single bidi control
// too, or after one that comes later in the paragraph (which a right-to-left mark makes
// right-to-left), or in a line after a line break, which Qt's layout reads as part of the same
// paragraph. The isolates and embeddings repeated alone change the direction at every character
// only until their nesting is too deep for the bidi algorithm (125 levels).
inline QList<NotesShape> bidiNotesShapes()
{
    const auto pairs
        = [](const char16_t* pair, int count) { return QString::fromUtf16(pair).repeated(count); };
    const QString thai(QChar(0x0E01));
    const auto text = [](const char* name, const QString& notes, const QString& shownStart) {
        return NotesShape { QString::fromUtf8(name), notes, textFitsTheBounds(notes, notes), shownStart };
    };
    const auto afterThai = [&](const char* name, const char16_t* pair) {
        const QString notes = thai + pairs(pair, 52000);
        return text(name, notes, notes.left(5));
    };
    // Thai letters, as many as a fifth of the notes written without spaces: a tenth of them under
    // AddressSanitizer, where libthai's work on them grows with the square of their number.
    const QString marksAndLetters = thai + pairs(u"\u200F\u0E01", kUnspacedLetters / 5);
    // The direction that a right-to-left mark at their end gives them: at most as long as the HTML
    // shown holds, so that the mark is shown too.
    const QString decidedAtTheEnd = pairs(u"1!", 31999) + QStringLiteral("\u200F") + thai;
    const QString isolateDecidedAtTheEnd = thai + QChar(0x2068) + pairs(u"1!", 31999) + QChar(0x200F);
    const QString afterALineBreak
        = QStringLiteral("<p>") + thai + QStringLiteral("<br>") + pairs(u"1\u2067", 52000);
    return {
        afterThai("a Thai letter and 52,000 times a digit and a right-to-left isolate", u"1\u2067"),
        afterThai("a Thai letter and 52,000 times a digit and a right-to-left mark", u"1\u200F"),
        afterThai("a Thai letter and 52,000 times a digit and a left-to-right isolate", u"1\u2066"),
        afterThai("a Thai letter and 52,000 times a digit and a first-strong isolate", u"1\u2068"),
        afterThai("a Thai letter and 52,000 times a digit and a left-to-right embedding", u"1\u202A"),
        afterThai("a Thai letter and 52,000 times a digit and a right-to-left embedding", u"1\u202B"),
        afterThai("a Thai letter and 52,000 times a digit and a left-to-right override", u"1\u202D"),
        afterThai("a Thai letter and 52,000 times a digit and a right-to-left override", u"1\u202E"),
        afterThai("a Thai letter and 52,000 times a digit and an Arabic question mark", u"1\u061F"),
        { QStringLiteral("a Thai letter and %1 times a right-to-left mark and a Thai letter")
                .arg(QLocale(QLocale::English).toString(kUnspacedLetters / 5)),
            marksAndLetters, textFitsTheBounds(marksAndLetters, marksAndLetters), marksAndLetters.left(5) },
        text("a Thai letter, a right-to-left embedding and 52,000 times a digit and an exclamation mark",
            thai + QChar(0x202B) + pairs(u"1!", 52000), thai + QStringLiteral("\u202B1!1!")),
        text("a Thai letter and a first-strong isolate of 31,999 times a digit and an exclamation mark that "
             "a right-to-left mark ends",
            isolateDecidedAtTheEnd, isolateDecidedAtTheEnd.left(6)),
        text("31,999 times a digit and an exclamation mark, a right-to-left mark and a Thai letter",
            decidedAtTheEnd, QStringLiteral("1!1!")),
        { QStringLiteral("a Thai letter, a line break and 52,000 times a digit and a right-to-left isolate"),
            afterALineBreak, textFitsTheBounds(afterALineBreak, thai + pairs(u"1\u2067", 52000)),
            thai + QStringLiteral("\n1\u20671") },
    };
}

// Release notes of emoji in bulk, all within the notes' size bound: flags, skin tones, sequences
// joined by zero-width joiners, keycaps and tag sequences, about 44,000 flags' worth. With a font
// of coloured pictures (the emoji fonts), Qt decodes the picture of each such glyph anew each time
// it shapes it, and it shaped the 64 K characters shown whole at their layout and the run of each
// line again at every paint: 16,000 flags took it two seconds and more, where as many letters take
// it a few tens of milliseconds. Each is shown as HTML; shownStart is how its text begins. The
// crab is an emoji that the test fonts (DejaVu) have no glyph for.
inline QList<NotesShape> emojiNotesShapes()
{
    const auto emoji = [](const char* name, const char16_t* unit, int count) {
        const QString text = QString::fromUtf16(unit);
        return NotesShape { QString::fromUtf8(name), text.repeated(count), true,
            text.repeated(2).replace(QChar(QChar::Nbsp), QLatin1Char(' ')) };
    };
    // Flags of every pair of letters, as a feed of all countries' flags would hold them.
    QString everyFlag;
    for (int i = 0; i < 44000; ++i) {
        const char32_t letters[] = { char32_t(0x1F1E6 + i % 26), char32_t(0x1F1E6 + i / 26 % 26) };
        everyFlag += QString::fromUcs4(letters, 2);
    }
    return {
        emoji("44,000 flags", u"\U0001F1EB\U0001F1F7", 44000),
        { QStringLiteral("44,000 flags of every pair of letters"), everyFlag, true, everyFlag.left(8) },
        emoji("60,000 thumbs up with a skin tone", u"\U0001F44D\U0001F3FD", 60000),
        emoji("20,000 families joined by zero-width joiners",
            u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 20000),
        emoji("30,000 women of a skin tone at a computer", u"\U0001F469\U0001F3FF\u200D\U0001F4BB", 30000),
        emoji("40,000 rainbow flags", u"\U0001F3F3\uFE0F\u200D\U0001F308", 40000),
        emoji("18,000 flags of England, tag sequences",
            u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", 18000),
        emoji("80,000 keycaps", u"1\uFE0F\u20E3", 80000),
        emoji("120,000 crabs", u"\U0001F980", 120000),
        emoji("28,000 emoji families between no-break spaces",
            u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u00A0", 28000),
    };
}

// Words and phrases of real text, which the view is to show exactly as Qt shows them without the
// rebuild: scripts whose marks follow joiners or bidi marks, conjuncts, stacked marks, emoji
// sequences, flags, keycaps, variation selectors and bidi controls; and runs that the rebuild gives
// places to break, of more than kMaxDictionaryRun letters written without spaces and of more than
// kMaxUnbrokenRun emoji between no-break spaces or word joiners (fewer than kMaxShownPictographs).
// Only those are longer than kMaxUnbrokenRun.
struct RealText {
    QString name;
    QString text;
};

inline QList<RealText> realTexts()
{
    const auto unspaced = [](const char16_t* sentence, qsizetype letters) {
        const QString text = QString::fromUtf16(sentence);
        return text.repeated(letters / text.size() + 1).left(letters);
    };
    const qsizetype longRun = 3 * ReleaseNotesMarkup::kMaxDictionaryRun;
    const char16_t* const thaiSentence = u"\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E31\u0E1A\u0E1B\u0E23\u0E38\u0E07"
                                         u"\u0E23\u0E38\u0E48\u0E19\u0E43\u0E2B\u0E21\u0E48\u0E41\u0E01\u0E49"
                                         u"\u0E44\u0E02\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14\u0E1E\u0E25\u0E32"
                                         u"\u0E14\u0E2B\u0E25\u0E32\u0E22\u0E2D\u0E22\u0E48\u0E32\u0E07";
    const auto row = [](const char* name, const char16_t* text) {
        return RealText { QString::fromUtf8(name), QString::fromUtf16(text) };
    };
    return {
        row("Bengali: ra, zero-width joiner, hasant, ya (RAB)", u"\u09B0\u200D\u09CD\u09AF\u09BE\u09AC"),
        row("Bengali: a phrase",
            u"\u09B0\u200D\u09CD\u09AF\u09BE\u09AC\u09C7\u09B0 \u09AC\u09BE\u0982\u09B2\u09BE "
            u"\u0995\u09CD\u09B7\u09AE\u09BE"),
        row("Devanagari: conjuncts",
            u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0939\u093F\u0928\u094D\u0926\u0940"),
        row("Devanagari: a half form with a zero-width joiner",
            u"\u0915\u094D\u200D\u0937 \u0930\u094D\u200D\u092F"),
        row("Devanagari: a visible virama with a zero-width non-joiner", u"\u0915\u094D\u200C\u0937"),
        row("Sinhala: a touching letter with a zero-width joiner",
            u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3 \u0DBD\u0D82\u0D9A\u0DCF"),
        row("Arabic: harakat", u"\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627"),
        row("Arabic: a haraka after a right-to-left mark",
            u"\u0645\u200F\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627"),
        row("Arabic: a haraka after a left-to-right mark", u"\u0645\u200E\u064E\u0631\u062D\u0628\u0627"),
        row("Arabic: a haraka after an Arabic letter mark",
            u"\u0645\u061C\u064E\u0631\u062D\u0628\u0627 \u061C123"),
        row("Hebrew: niqqud",
            u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD"),
        row("Burmese: a word", u"\u1019\u103C\u1014\u103A\u1019\u102C\u1005\u102C"),
        // Qt's line breaker finds places to break before some of their marks.
        RealText { QStringLiteral("Burmese: a sentence and a word repeated without spaces, 3,000 letters"),
            unspaced(u"\u1017\u102C\u1038\u101B\u103E\u1004\u103A\u1038\u1021\u101E\u1005\u103A"
                     u"\u101E\u100A\u103A\u1021\u1019\u103E\u102C\u1038\u1019\u103B\u102C\u1038"
                     u"\u1000\u102D\u102F\u1015\u103C\u1004\u103A\u1006\u1004\u103A\u101E\u100A"
                     u"\u103A\u1019\u103C\u1014\u103A\u1019\u102C\u1005\u102C",
                longRun) },
        row("Thai: tone marks",
            u"\u0E19\u0E49\u0E33 \u0E1C\u0E39\u0E49\u0E43\u0E0A\u0E49 "
            u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"),
        RealText { QStringLiteral("Thai: a sentence repeated without spaces, 3,000 letters"),
            unspaced(thaiSentence, longRun) },
        // Qt's layout finds the places to break in this Thai item by item, the direction changing
        // around the version and the isolate.
        RealText { QStringLiteral("Thai: a sentence repeated without spaces, a version between right-to-left "
                                  "marks amid it and a Hebrew word in a right-to-left isolate after it, "
                                  "3,000 letters"),
            unspaced(thaiSentence, longRun / 2) + QStringLiteral("\u200F1.2.3\u200F")
                + unspaced(thaiSentence, longRun / 2)
                + QStringLiteral("\u2067\u05E9\u05DC\u05D5\u05DD\u2069") },
        row("Khmer: a subscript consonant", u"\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A"),
        row("Tamil", u"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD \u0BB8\u0BCD\u0BB0\u0BC0"),
        row("Malayalam: chillus, atomic and with a zero-width joiner",
            u"\u0D05\u0D35\u0D7B \u0D05\u0D35\u0D28\u0D4D\u200D"),
        row("Tibetan: stacked letters", u"\u0F56\u0F7C\u0F51\u0F0B\u0F66\u0F90\u0F51"),
        row("Korean: conjoining jamo", u"\u1112\u1161\u11AB\u1100\u1173\u11AF \u1112\u119E\u11AB"),
        row("Vietnamese: stacked diacritics, decomposed and composed",
            u"Tie\u0302\u0301ng Vie\u0323\u0302t, Ti\u1EBFng Vi\u1EC7t"),
        row("an accent quoted at a paragraph's start", u"\u0301 is an acute accent"),
        row("emoji: a family joined by zero-width joiners",
            u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 home"),
        row("emoji: skin tones, alone and in a sequence",
            u"\U0001F44D\U0001F3FD \U0001F469\U0001F3FF\u200D\U0001F4BB \U0001F44B\U0001F3FB"),
        row("emoji: a rainbow flag", u"\U0001F3F3\uFE0F\u200D\U0001F308"),
        row("flags",
            u"\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5\U0001F1E7\U0001F1F7 "
            u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"),
        row("keycaps", u"1\uFE0F\u20E3 #\uFE0F\u20E3"),
        row("variation selectors: text and emoji presentation",
            u"\u263A\uFE0E \u2764\uFE0F \u00A9\uFE0E \u845B\U000E0100"),
        row("a right-to-left override and its end", u"file \u202Etxt.exe\u202C, \u202Bnested\u202C"),
        row("bidi isolates",
            u"\u2068\u05E9\u05DC\u05D5\u05DD\u2069 said \u2067\u0645\u0631\u062D\u0628\u0627\u2069"),
        row("release notes with emoji",
            u"Fixed a crash \U0001F41B in the \U0001F469\u200D\U0001F469\u200D\U0001F467 view \u2728"),
        // No line may break beside a no-break space: runs of more than kMaxUnbrokenRun characters.
        RealText { QStringLiteral("emoji families between no-break spaces, 110 of them"),
            QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\u00A0")
                .repeated(110) },
        RealText { QStringLiteral("skin tones between no-break spaces, 120 of them"),
            QString::fromUtf16(u"\U0001F44D\U0001F3FD\u00A0\U0001F469\U0001F3FF\u200D\U0001F4BB\u00A0")
                .repeated(60) },
        // Qt's line breaker finds a place after a flag even before a no-break space.
        RealText { QStringLiteral("flags between word joiners, 120 of them"),
            QString::fromUtf16(u"\U0001F1EB\U0001F1F7\u2060\U0001F1EF\U0001F1F5\u2060").repeated(60) },
        RealText { QStringLiteral("variation selectors between no-break spaces, 300 of them"),
            QString::fromUtf16(u"\u2764\uFE0F\u00A0\u263A\uFE0E\u00A0").repeated(150) },
    };
}

struct MarkupMeasure {
    bool wellFormed = true; // every element closed, in order
    int depth = 0; // how deeply elements nest
    int elements = 0;
    int tableDepth = 0; // how deeply tables nest
    // Of the text Qt lays out from the markup: the most characters (grapheme clusters) between
    // two places where its line breaker may break a line, outside preformatted text (whose
    // lines are not broken), and the most code units in one character.
    qsizetype longestUnbrokenRun = 0;
    qsizetype longestCharacter = 0;
    // The most code units that the shaper passes over (marks and format characters) in its
    // search back for a mark's base; and the characters of text, places to break (zero-width
    // spaces, and the Mongolian vowel separators after them in Thai), line breaks and the bases of
    // marks that follow no letter aside.
    qsizetype longestSearchForABase = 0;
    qsizetype characters = 0;
    // The code points that a font of coloured pictures may draw (emoji, the letters of flags, ...).
    qsizetype pictographs = 0;
};

// Measures the text of a document as Qt's layout finds it, block by block: each block laid out
// at the narrowest width, breaking lines only where the layout finds a place to break, gives
// one line for each run.
inline void measureLayoutText(const QTextDocument& document, MarkupMeasure& measure)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        measure.characters += QString(text)
                                  .remove(QChar(0x200B))
                                  .remove(QChar(0x180E))
                                  .remove(QChar(0x25CC))
                                  .remove(QChar(QChar::LineSeparator))
                                  .size();
        qsizetype passedOver = 0; // code units since the last that may carry a mark
        for (const char32_t code : text.toUcs4()) {
            if (ReleaseNotesMarkup::isPictograph(code))
                ++measure.pictographs;
            if (QChar::isMark(code))
                measure.longestSearchForABase = qMax(measure.longestSearchForABase, passedOver);
            const qsizetype units = QChar::requiresSurrogates(code) ? 2 : 1;
            passedOver = QChar::isMark(code) || QChar::category(code) == QChar::Other_Format
                ? passedOver + units
                : 0;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype start = 0, end = characters.toNextBoundary(); end > 0;
             start = end, end = characters.toNextBoundary())
            measure.longestCharacter = qMax(measure.longestCharacter, end - start);
        if (block.blockFormat().nonBreakableLines())
            continue;
        QTextLayout layout(text, document.defaultFont());
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(wrapping);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(1);
            // A place to break is not a character that takes room.
            const QString run
                = text.mid(line.textStart(), line.textLength()).remove(QChar(0x200B)).remove(QChar(0x180E));
            QTextBoundaryFinder runCharacters(QTextBoundaryFinder::Grapheme, run);
            qsizetype count = 0;
            while (runCharacters.toNextBoundary() > 0)
                ++count;
            measure.longestUnbrokenRun = qMax(measure.longestUnbrokenRun, count);
        }
        layout.endLayout();
    }
}

// Measures the markup that the notes view is given: the subset's tags, and text in which every
// "<" starts a tag; and the text that Qt lays out from it.
inline MarkupMeasure measureSubset(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    static const QStringList single = { "br", "hr" };
    MarkupMeasure measure;
    QStringList open;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(2);
        if (single.contains(name)) {
            ++measure.elements;
            continue;
        }
        if (match.captured(1).isEmpty()) {
            open << name;
            ++measure.elements;
            measure.depth = qMax(measure.depth, int(open.size()));
            measure.tableDepth = qMax(measure.tableDepth, int(open.count(QStringLiteral("table"))));
        } else if (open.isEmpty() || open.takeLast() != name) {
            measure.wellFormed = false;
        }
    }
    measure.wellFormed = measure.wellFormed && open.isEmpty();
    QTextDocument document;
    document.setHtml(html);
    measureLayoutText(document, measure);
    return measure;
}
