#pragma once

#include "overridable.h"

#include <QList>
#include <QString>
#include <QStringList>

// Release notes are HTML from the update feed or from an address it names, and no signature
// covers them. Qt's rich-text reader and layout run on the UI thread and take minutes on some
// shapes of markup (nested tables, unclosed raw-text elements followed by nested lists, tens of
// thousands of list items), and no count of tags can foresee every such shape. So the notes are
// read by an HTML5 parser, and the view is given only a small, well-formed subset rebuilt from
// the parse tree: paragraphs, headings, lists, emphasis, links, line breaks, code and
// preformatted text, block quotes, rules and simple tables. Everything else becomes its text.
namespace ReleaseNotesMarkup {

// Notes beyond these bounds are not shown as HTML at all: real release notes fit in them many
// times over. The text is bounded before it is parsed; nesting and elements are those of the
// subset the view would be given, in which a line of preformatted text counts as an element.
constexpr qsizetype kMaxCharacters = 256 * 1024;
constexpr int kMaxNesting = 32;
constexpr int kMaxElements = 2000;
// A table larger than this, or one inside another table, is shown as lines of text.
constexpr int kMaxTableRows = 100;
constexpr int kMaxTableColumns = 16;
// Qt's layout takes seconds over a long run of text in which its line breaker finds no place
// to break (letters and no-break spaces, a word of many thousand letters), and over one
// character that carries thousands of combining marks. So the text shown is measured in
// characters as the reader sees them (grapheme clusters) between the places where a line may
// break, as Qt's line breaker finds them: a run longer than kMaxUnbrokenRun characters is
// given a place to break (a zero-width space) before its next character. But Qt's layout finds
// the places to break in Thai from libthai, item by item (its items are runs of one direction,
// script and format, and the digits, signs and invisible characters after a Thai letter have the
// Thai script), and never one where an item begins: in a stretch of Thai where the direction
// changes (bidi marks, isolates, embeddings), only white space and a place between two Thai
// letters count, and the place given there is a zero-width space followed by a Mongolian vowel
// separator, an invisible character of a script of its own, which ends the Thai for Qt (a Thai
// letter and 52,000 digits with a right-to-left isolate after each, whose items of one character
// held no place to break at all, took Qt's layout two seconds and more). A character keeps at
// most kMaxCharacterLength code units: the longest emoji sequences take 15, letters with the
// marks of any script far fewer, and the marks beyond are dropped. So does a run of format
// characters, which take no room (bidi controls, joiners, zero-width spaces): the shaper joins
// them to the letter before, and after a Khmer or Devanagari letter its work grew with the
// square of their number (20,000 of them took it a second).
constexpr qsizetype kMaxUnbrokenRun = 200;
constexpr qsizetype kMaxCharacterLength = 32;
// A combining mark that follows a stretch of kMaxCharacterLength code units and more of marks,
// controls and format characters (zero-width spaces, bidi controls, joiners) with no letter among
// them stands on a dotted circle, as a shaper shows a mark alone: where one letter of a script
// that positions marks (Latin, Cyrillic) stood anywhere in the run, Qt gave the whole run its
// script, and the shaper then looked for each mark's base back over every mark and invisible
// character to the start of Qt's item of up to 4,096 characters (32,000 characters of a
// zero-width space and 40 acute accents, one Latin letter among them, took it 2.5 seconds and
// more; a base stops the search at once). No character of real text is that long (a letter, its
// marks, and the joiners and bidi marks written with it), so real text never gets one.
constexpr char16_t kMarkBase = 0x25CC;
// Qt lays out and shapes the whole text of the notes at once, though the view shows a few
// thousand characters of it: 259,000 letters took it half a second and more of the window's
// thread, and more with fonts that have glyphs for them. So the HTML shown holds at most this
// many characters of the notes' text, their start, followed by an ellipsis: twenty views full
// and more. The cut falls where a character begins (a grapheme cluster: never inside an emoji
// sequence, a flag or a letter and its marks). The markup after it is not written, but every
// element open there is closed.
constexpr qsizetype kMaxShownCharacters = 64 * 1024;
// Qt keeps no measures of the glyphs of a font of coloured pictures (the emoji fonts): each time
// it shapes text, it decodes each such glyph's picture anew to learn its width, a tenth of a
// millisecond and more a glyph, and it shapes the whole text of the notes at each layout. 16,000
// flags, the 64 K characters shown, took it two seconds and more with such a font, where as many
// letters take it a few tens of milliseconds. So the text shown holds at most this many pictographs
// (isPictograph: emoji, the two letters of each flag, skin tones, keycaps' frames; each may be a
// glyph of such a font), half a view full of them, whatever fonts the machine has: the text is cut
// where the character that holds the first one beyond them begins, as at kMaxShownCharacters. Real
// notes hold far fewer.
constexpr qsizetype kMaxShownPictographs = 500;
// Qt's line breaker finds the places to break in Thai from a dictionary, and its work grows with
// the square of the length of a run of Thai letters: 259,000 of them without a space took it a
// second and more, in each boundary finder and again in the layout, where a run of a thousand
// takes it a few microseconds. So a run of letters of the scripts written without spaces (Thai,
// Lao, Khmer, Burmese) longer than kMaxDictionaryRun code units is given a place to break (a
// zero-width space, as these scripts use between words) within each kMaxDictionaryRun: at the
// last place the dictionary finds in its last quarter where a character begins (in Burmese, Qt's
// line breaker finds places before marks too), or else between two characters there. To
// find it, a boundary finder is given that quarter only; the finders of the rebuild and the
// layout then meet no longer run, and their work grows with the length of the text.
constexpr qsizetype kMaxDictionaryRun = 1000;
// Preformatted text is not wrapped, and Qt shapes a line of it whole each time it lays it out,
// finds a place in it or draws it: a line of a few hundred thousand characters for which no
// installed font has glyphs (Thai, say) took it a second and more. A preformatted line is given
// a line break after this many characters; like the other lines of preformatted text, each
// counts as an element.
constexpr qsizetype kMaxPreformattedLine = 1000;
// Qt's layout takes some microseconds for each change of script in the text (Latin letters and
// Hangul jamo or Chinese characters taking turns), so notes of more changes than this do not
// fit: notes in any language change script far less often.
constexpr qsizetype kMaxScriptChanges = 20000;
// What the parser may do on one text, beyond which the notes count as too large: a text within
// the bounds above takes it a few milliseconds and a few megabytes, but some shapes cost it
// seconds and gigabytes. Its work is bounded by what it counts as it goes, never by its time, so
// that what is shown of the same notes is the same on a busy machine as on an idle one: processor
// time grows with the machine's load too (its caches and memory are shared), and a bound of 250 ms
// on it ended the same parse early on a loaded machine. Formatting elements that the parser copies
// again at every step cost it an allocation a copy; these count its allocations and the bytes it
// holds.
constexpr qsizetype kMaxParserAllocations = 200000;
constexpr qsizetype kMaxParserBytes = 64 * 1024 * 1024;
// Attributes cost the parser little that it allocates but time that grows with the square of
// their number: it compares the name of each with those of every attribute before it in the tag,
// the attributes of each <html> and <body> tag with those of the element the first such tag made,
// and each formatting element (<b>, <font>, <code>, ...) with those of its name before it, attribute
// by attribute (280 <b> tags of a hundred attributes each took it 0.8 s). So the notes are first
// read for these comparisons, as many as the parser could make of them (their tags read as its
// tokenizer reads them, MarkupScanner: the text of scripts, style sheets, text areas and comments
// holds none; every formatting element but <a>, which the parser compares with no other, counted
// until its end tag surely takes it out of the parser's list), and notes that need more than this
// count as too large: a tag of 5,600 attributes needs 16,000,000 and takes the parser a few tens of
// milliseconds, where real notes need some tens of thousands (a changelog of 950 links of seven
// attributes each, 20,000).
constexpr qint64 kMaxAttributeComparisons = 16'000'000;
// The last resort against a shape that no count above foresees: the processor time of the parsing
// thread for one parse, far beyond what any notes within the counts take (60 ms at most, on an
// idle machine). A sanitizer build's allocator, which every allocation of the parser goes through,
// makes the same parse two to three times as long: it is three times as long there.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kParserSanitizerSlowing = 3;
#else
inline constexpr int kParserSanitizerSlowing = 1;
#endif
constexpr int kParserBackstopMs = 1000 * kParserSanitizerSlowing;
// How many times its own processor time the parser counts against its last resort: 1. A test sets
// more, to read notes as a machine that many times slower would.
inline Overridable<int> parserTimeSlowing { 1 };
// What is shown of notes beyond the bounds, as plain text: a long line without breaks is slow
// to lay out too.
constexpr qsizetype kMaxPlainCharacters = 8 * 1024;
// Of notes beyond the bounds that the parser could not read whole, only their start is read for
// their text: at most this many characters, as far as they hold few enough tags and attributes,
// within half the parser's counts, so that the two parses together stay well within the time a
// show may take; a start it cannot read within them is read again a thirty-second as long. Real
// notes hold more text than markup.
constexpr qsizetype kMaxPlainSource = 4 * kMaxPlainCharacters;
constexpr qsizetype kMaxPlainParserAllocations = kMaxParserAllocations / 2;
constexpr qsizetype kMaxPlainParserBytes = kMaxParserBytes / 2;
constexpr qint64 kMaxPlainAttributeComparisons = kMaxAttributeComparisons / 2;

struct Notes {
    // False when the notes are beyond the bounds: they are then not shown as HTML.
    bool fits = false;
    // The rebuilt HTML that the view is given; empty when the notes do not fit.
    QString html;
    // What the view shows of notes that do not fit: their text as a browser reads it (entities
    // read; scripts, style sheets and the title left out; white space collapsed outside
    // preformatted text; a line break after each block), cut to kMaxPlainCharacters and
    // kMaxShownPictographs where a character begins, its characters bounded as in the HTML and its
    // runs of letters written without spaces cut. Empty when they fit, and when their start holds
    // no text.
    QString plainText;
    // The addresses of the links that ask for a window of their own (a target other than the
    // page itself), as QUrl writes them.
    QStringList newWindowLinks;
};

// Parses the notes and rebuilds them within the bounds, or gives their plain text when they do
// not fit.
Notes rebuild(const QString& html);

// Where the notes stop holding few enough attributes for the parser: the position of the "<" of
// the first tag, as the parser's tokenizer reads them (MarkupScanner), at which the comparisons of
// attributes' names that the parser may make (see kMaxAttributeComparisons) grow past `most`, or
// the end of the notes.
qsizetype endOfFewAttributes(QStringView html, qint64 most);

// The changes of script in `text` as Qt's layout makes runs of them, counted on from the script
// of the last letter before it (`current`, which it leaves at its own last letter's): characters
// common to all scripts (spaces, digits, punctuation, zero-width spaces) and marks go with the
// letters before them.
qsizetype scriptChanges(const QString& text, QChar::Script& current);

// The scripts of the text's letters that Qt shapes only with a font's own tables for them (the
// scripts of India and Sri Lanka, Khmer, Syriac, Thaana, N'Ko), each once. Qt takes a font for
// such a script only where the font holds those tables; where no installed font does, it opens
// every installed font in turn, looks for them and closes it again, and does so for each font of
// the text (each size and style of the notes).
QList<QChar::Script> scriptsNeedingTables(const QString& text);

// Whether the code point may be drawn as a glyph of a font of coloured pictures: an emoji or
// another pictograph, a letter of a flag (a regional indicator), a skin tone, the frame of a
// keycap, or a character for private use (which such fonts hold too).
bool isPictograph(char32_t code);

} // namespace ReleaseNotesMarkup
