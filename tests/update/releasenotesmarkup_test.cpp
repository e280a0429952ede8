#include "linebreakingpass.h"
#include "markupscanner.h"
#include "parsetreetags.h"
#include "processortime.h"
#include "releasenotesmarkup.h"
#include "honestnotesshapes.h"
#include "releasenotesshapes.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ReleaseNotesMarkup::rebuild;

const QString kTable = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");

// What no honest note holds: 280 bold runs of a hundred attributes each, each compared by the
// parser with every one before it, attribute by attribute (the best part of a second).
QString boldRunsOfManyAttributes()
{
    QString formatting;
    for (int i = 0; i < 280; ++i) {
        formatting += QStringLiteral("<b");
        for (int j = 0; j < 100; ++j)
            formatting += QStringLiteral(" a%1=1").arg(j);
        formatting += QStringLiteral(" z=%1>x").arg(i);
    }
    return formatting;
}

TEST(ReleaseNotesMarkup, KeepsTheMarkupReleaseNotesUse)
{
    struct Case {
        const char* name;
        QString notes;
        QString html;
    };
    const Case cases[] = {
        { "a list with its items left open", "<ul><li>Faster<li>Smaller</ul>",
            "<ul><li>Faster</li><li>Smaller</li></ul>" },
        { "an ordered list inside a list item", "<ul><li>Fixed<ol><li>Names</ol></ul>",
            "<ul><li>Fixed<ol><li>Names</li></ol></li></ul>" },
        { "a list written straight inside a list", "<ul><li>a</li><ul><li>b</li></ul></ul>",
            "<ul><li>a</li><ul><li>b</li></ul></ul>" },
        { "text in a list outside its items", "<ul>Note<li>a</ul>", "<ul><li>Note</li><li>a</li></ul>" },
        { "a link", "<p>See <a href=\"https://example.com/a?x=1&amp;y=2\" class=\"x\">notes</a>.</p>",
            "<p>See <a href=\"https://example.com/a?x=1&amp;y=2\">notes</a>.</p>" },
        { "emphasis", "<p><em>new</em> <strong>fast</strong> <b>bold</b> <i>it</i> <u>u</u> <s>old</s></p>",
            "<p><em>new</em> <strong>fast</strong> <b>bold</b> <i>it</i> <u>u</u> <s>old</s></p>" },
        { "headings and line breaks", "<h1>Q 1.2</h1><h3>What's new</h3>Line<br>next<hr>",
            "<h1>Q 1.2</h1><h3>What's new</h3>Line<br>next<hr>" },
        { "code and preformatted text", "<p>Run <code>q --x</code></p><pre>a  b\n  c</pre>",
            "<p>Run <code>q --x</code></p><pre>a  b\n  c</pre>" },
        { "a line break that starts preformatted text", "<pre>\n\nfirst</pre>", "<pre>\n\nfirst</pre>" },
        { "a block quote", "<blockquote><p>Thanks!</p></blockquote>",
            "<blockquote><p>Thanks!</p></blockquote>" },
        { "a division", "<div>a</div><section>b</section>", "<div>a</div><div>b</div>" },
        { "a simple table", "<table><tr><th>OS<td>Linux</table>",
            kTable + "<tr><th>OS</th><td>Linux</td></tr></table>" },
        { "a table's caption", "<table><caption>Platforms</caption><tr><td>Linux</table>",
            "<p>Platforms</p>" + kTable + "<tr><td>Linux</td></tr></table>" },
        { "a table inside a table: its rows as lines",
            "<table><tr><td><table><tr><td>a<td>b<tr><td>c</table></table>",
            kTable + "<tr><td><p>a b</p><p>c</p></td></tr></table>" },
        { "a table of more rows than the bound: lines",
            "<table>" + QStringLiteral("<tr><td>r").repeated(ReleaseNotesMarkup::kMaxTableRows + 1)
                + "</table>",
            QStringLiteral("<p>r</p>").repeated(ReleaseNotesMarkup::kMaxTableRows + 1) },
        { "a paragraph left open before a list", "<p>Fixed:<ul><li>a</ul>",
            "<p>Fixed:</p><ul><li>a</li></ul>" },
        { "emphasis left open runs on into the next paragraph", "<p><b>a<p>b",
            "<p><b>a</b></p><p><b>b</b></p>" },
        { "emphasis inside the same emphasis is written once", "<b><b><i><b>x</b></i></b></b>",
            "<b><i>x</i></b>" },
        { "a block inside a paragraph: its text and a line break", "<p>a<button><div>b</div></button>c</p>",
            "<p>ab<br>c</p>" },
        { "entities", "<p>&lt;b&gt; &amp; &eacute; &quot;</p>", "<p>&lt;b&gt; &amp; \u00e9 &quot;</p>" },
        { "a whole page",
            "<!DOCTYPE html><html><head><title>Notes</title><style>p{}</style></head>"
            "<body><p>Body</p></body></html>",
            "<p>Body</p>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        EXPECT_TRUE(notes.fits);
        EXPECT_EQ(notes.html, c.html);
    }
}

TEST(ReleaseNotesMarkup, NotesTheLinksThatAskForAWindowOfTheirOwn)
{
    const ReleaseNotesMarkup::Notes notes = rebuild(QStringLiteral(
        "<a href=\"https://example.com/here\">here</a> <a target=\"_blank\" "
        "href=\"https://example.com/n?a=1&amp;b\">n</a>"
        " <a href='http://example.com/old' target='other'>old</a> <a href=x target=_self>self</a>"
        " <a href=y target=' _TOP '>top</a> <a target=_blank>no address</a>"));
    EXPECT_EQ(
        notes.newWindowLinks, (QStringList { "https://example.com/n?a=1&b", "http://example.com/old" }));
}

// The elements and attributes the view may be given; the table's attributes are the writer's own.
const QStringList kElements
    = { "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "em", "i", "strong", "b", "u", "s", "code",
          "sub", "sup", "a", "br", "hr", "pre", "blockquote", "div", "table", "tr", "td", "th" };

TEST(ReleaseNotesMarkup, UnsafeContentNeverReachesTheViewAsMarkup)
{
    struct Case {
        const char* name;
        QString notes;
        QString text; // the text shown, markup and entities aside
    };
    const Case cases[] = {
        { "a script", "<script>alert(1)</script><p>x</p>", "x" },
        { "a script in a drawing", "<svg><script>alert(1)</script><text>drawn</text></svg>", "drawn" },
        { "a style sheet", "<style>p { font-size: 900px }</style>x", "x" },
        { "a picture that runs a script", "<img src=x onerror=alert(1)>x", "x" },
        { "event handlers and styles", "<p onclick=\"x()\" style=\"font-size:900px\" class=c>x</p>", "x" },
        { "a link's handler", "<a href=\"https://e.example\" onmouseover=\"y()\" style=\"color:red\">l</a>",
            "l" },
        { "a link whose address breaks out of its quotes", "<a href='\"><script>alert(1)</script>'>l</a>",
            "l" },
        { "markup written as entities stays text", "&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>" },
        { "a text area's content", "<textarea><b>x</b></textarea>", "<b>x</b>" },
        { "plain text to the end", "<plaintext><b>x", "<b>x" },
        { "frames, objects and forms",
            "<iframe src=https://e.example></iframe><object data=x>o</object>"
            "<form action=x><input value=v><select><option>s</select></form>y",
            "y" },
        { "what a page's head loads",
            "<link rel=stylesheet href=x><meta http-equiv=refresh content=0>"
            "<base href=file:///><title>t</title>z",
            "z" },
        { "a template", "<template><b>t</b></template>u", "u" },
        { "a table's picture and spans", "<table background=x><tr><td colspan=9999 rowspan=9999>c</table>",
            "c" },
        { "fonts and spans", "<font size=100 face=x><span style=\"display:none\">f</span></font>", "f" },
        { "a comment", "<!-- <script>x</script> -->c", "c" },
    };
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)((?: [a-z]+=\"[^\"<>]*\")*)>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        ASSERT_TRUE(notes.fits);
        // Every "<" left is one of the subset's tags, with the attributes the subset allows.
        QString text = notes.html;
        qsizetype tags = 0;
        for (auto it = tag.globalMatch(notes.html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            ++tags;
            EXPECT_TRUE(kElements.contains(match.captured(2))) << match.captured(0).toStdString();
            const QString attributes = match.captured(3);
            if (!match.captured(1).isEmpty()) {
                EXPECT_EQ(attributes, QString()) << "an end tag";
            } else if (match.captured(2) == QLatin1String("a")) {
                EXPECT_TRUE(attributes.isEmpty() || attributes.startsWith(QLatin1String(" href=\"")))
                    << attributes.toStdString();
            } else if (match.captured(2) == QLatin1String("table")) {
                EXPECT_EQ(attributes, QStringLiteral(" border=\"1\" cellspacing=\"0\" cellpadding=\"3\""));
            } else {
                EXPECT_EQ(attributes, QString());
            }
            EXPECT_FALSE(attributes.contains(QLatin1String("on"))) << attributes.toStdString();
        }
        text.remove(tag);
        EXPECT_FALSE(text.contains(QLatin1Char('<'))) << notes.html.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('>'))) << notes.html.toStdString();
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        EXPECT_EQ(text, c.text) << notes.html.toStdString();
        if (QString(c.name).startsWith(QLatin1String("a link"))) {
            EXPECT_EQ(tags, 2) << "the link itself is kept";
        }
    }
}

TEST(ReleaseNotesMarkup, NotesFitWithinTheBoundsOrNotAtAll)
{
    const auto repeated = [](const char* text, int count) { return QString::fromUtf8(text).repeated(count); };
    struct Case {
        const char* name;
        QString html;
        bool fits;
    };
    const Case cases[] = {
        { "32 nested divisions", repeated("<div>", 32) + repeated("</div>", 32), true },
        { "33 nested divisions", repeated("<div>", 33), false },
        { "33 nested block quotes", repeated("<blockquote>", 33), false },
        { "33 nested bold runs left open: bold inside bold is written once", repeated("<b>", 33), true },
        { "100,000 nested lists", repeated("<ul><li>", 100000), false },
        { "nested lists with their list items left open", repeated("<ul><li>a", 17), false },
        { "2,000 nested tables", repeated("<table><tr><td>", 2000), false },
        { "10 nested tables", repeated("<table><tr><td>", 10), true },
        { "a thousand list items left open", "<ul>" + repeated("<li>item", 1000) + "</ul>", true },
        { "a thousand paragraphs left open", repeated("<p>text", 1000), true },
        { "a table of 600 rows with cells left open", "<table>" + repeated("<tr><td>a<td>b", 600), true },
        { "definitions left open", "<dl>" + repeated("<dt>term<dd>meaning", 900) + "</dl>", true },
        { "void and self-closed elements", repeated("<br><img src=x><hr/><span/>", 500), true },
        { "2,000 elements", repeated("<p>a</p>", 2000), true },
        { "2,001 elements", repeated("<p>a</p>", 2001), false },
        // Qt's reader makes a block of each paragraph separator.
        { "2,000 paragraph separators", repeated("a\u2029", 2000), true },
        { "2,001 paragraph separators", repeated("a\u2029", 2001), false },
        { "30,000 list items in one list", "<ul>" + repeated("<li>item", 30000) + "</ul>", false },
        { "elements in a comment", "<!--" + repeated("<div>", 100) + "-->", true },
        { "elements in a script", "<script>" + repeated("<div>", 100) + "</script>", true },
        { "a quoted \">\" in an attribute", repeated("<a title=\"a > b\">x</a>", 100), true },
        { "end tags that close what was left open inside", repeated("<div><b><i>x</div>", 600), true },
        { "stray end tags and text with \"<\"", repeated("</div>1 < 2 <3", 1000), true },
        // Latin letters and Chinese characters taking turns; the spaces, digits and marks between
        // them go with the letters before them.
        { "as many changes of script as the bound",
            repeated("a \u4E2D1\u0301", ReleaseNotesMarkup::kMaxScriptChanges / 2), true },
        { "one change more",
            repeated("a \u4E2D1\u0301", ReleaseNotesMarkup::kMaxScriptChanges / 2) + QStringLiteral("b"),
            false },
        { "exactly the size bound", QString(ReleaseNotesMarkup::kMaxCharacters, QLatin1Char('a')), true },
        { "one character more", QString(ReleaseNotesMarkup::kMaxCharacters + 1, QLatin1Char('a')), false },
        // The preformatted block, 1,989 lines and a line of 11,000 characters broken in 11.
        { "the lines of preformatted text at the bound, long ones counted by their breaks",
            "<pre>" + repeated("x\n", 1989)
                + QString(ReleaseNotesMarkup::kMaxPreformattedLine * 11, QLatin1Char('a')),
            true },
        { "one line more",
            "<pre>" + repeated("x\n", 1989)
                + QString(ReleaseNotesMarkup::kMaxPreformattedLine * 11 + 1, QLatin1Char('a')),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.html);
        EXPECT_EQ(notes.fits, c.fits);
        // Each holds the other's text only: of notes beyond the bounds, no HTML reaches the view.
        EXPECT_EQ(c.fits ? notes.plainText : notes.html, QString());
    }
}

// A place to break goes before the character that makes a run longer than the bound, where
// Qt's line breaker finds none; a character keeps its first code units only.
TEST(ReleaseNotesMarkup, LongRunsGetPlacesToBreakAndCharactersKeepTheirFirstMarks)
{
    const qsizetype most = ReleaseNotesMarkup::kMaxUnbrokenRun;
    const qsizetype longest = ReleaseNotesMarkup::kMaxCharacterLength;
    const qsizetype longLine = ReleaseNotesMarkup::kMaxPreformattedLine;
    const QString zwsp(QChar(0x200B));
    const QString acute(QChar(0x0301));
    const QString nbsp(QChar(0x00A0));
    const QString man = QStringLiteral("\U0001F468");
    const QString zwj(QChar(0x200D));
    const QString couple = man + zwj + QStringLiteral("\U0001F469");
    const QString stem = QStringLiteral("\U0001D165"); // a combining mark written as two halves
    const QString thai(QChar(0x0E01));
    const QString thaiPlace = zwsp + QChar(0x180E); // a place to break that Qt keeps in Thai
    // Qt's layout cuts these into items of one character, of the Thai script after a Thai letter.
    const QString digitsAndIsolates = QStringLiteral("1\u2067").repeated(150);
    const auto paragraph
        = [](const QString& text) { return QStringLiteral("<p>") + text + QStringLiteral("</p>"); };
    struct Case {
        const char* name;
        QString notes;
        QString html;
    };
    const Case cases[] = {
        { "a word of one letter more than the bound", QString(most + 1, QLatin1Char('a')),
            QString(most, QLatin1Char('a')) + zwsp + QLatin1Char('a') },
        { "letters and no-break spaces: no place to break between them",
            (QLatin1Char('a') + nbsp).repeated(most / 2) + QStringLiteral("bc"),
            (QLatin1Char('a') + nbsp).repeated(most / 2) + zwsp + QStringLiteral("bc") },
        { "a run across emphasis and a link",
            QStringLiteral("<b>") + (QLatin1Char('a') + nbsp).repeated(60)
                + QStringLiteral("</b><a href=\"x\">") + (QLatin1Char('b') + nbsp).repeated(60)
                + QStringLiteral("</a>"),
            QStringLiteral("<b>") + (QLatin1Char('a') + nbsp).repeated(60)
                + QStringLiteral("</b><a href=\"x\">") + (QLatin1Char('b') + nbsp).repeated(40) + zwsp
                + (QLatin1Char('b') + nbsp).repeated(20) + QStringLiteral("</a>") },
        { "spaces the reader collapses are places to break",
            (QStringLiteral("a") + QChar(0x202F) + QStringLiteral("b\u3000")).repeated(most),
            (QStringLiteral("a") + QChar(0x202F) + QStringLiteral("b\u3000")).repeated(most) },
        { "Korean syllables run on as letters do, as Qt's layout reads them",
            QString(most + 1, QChar(0xAC00)), QString(most, QChar(0xAC00)) + zwsp + QChar(0xAC00) },
        { "a block ends the run", paragraph(QString(most, QLatin1Char('a'))).repeated(2),
            paragraph(QString(most, QLatin1Char('a'))).repeated(2) },
        { "preformatted lines are not broken",
            QStringLiteral("<pre>") + QString(most * 2, QLatin1Char('a')) + "</pre>",
            QStringLiteral("<pre>") + QString(most * 2, QLatin1Char('a')) + "</pre>" },
        { "preformatted lines of the line bound: as they stand",
            QStringLiteral("<pre>") + (QString(longLine, QLatin1Char('a')) + QLatin1Char('\n')).repeated(2)
                + "</pre>",
            QStringLiteral("<pre>") + (QString(longLine, QLatin1Char('a')) + QLatin1Char('\n')).repeated(2)
                + "</pre>" },
        { "a preformatted line longer than its bound: a line break after each bound's length",
            QStringLiteral("<pre><b>") + QString(longLine * 2, QLatin1Char('a')) + "</b>b</pre>",
            QStringLiteral("<pre><b>") + QString(longLine, QLatin1Char('a')) + QLatin1Char('\n')
                + QString(longLine, QLatin1Char('a')) + "</b>\nb</pre>" },
        // As many of them as the HTML may show.
        { "emoji of two people stay whole, and may break between them", couple.repeated(most + 1),
            couple.repeated(most + 1) },
        { "a letter with more marks than the bound, at the end",
            QLatin1Char('a') + acute.repeated(longest + 10), QLatin1Char('a') + acute.repeated(longest - 1) },
        { "a letter with more marks than the bound, and a letter after it",
            QLatin1Char('a') + acute.repeated(longest + 10) + QLatin1Char('b'),
            QLatin1Char('a') + acute.repeated(longest - 1) + zwsp + QLatin1Char('b') },
        { "marks across emphasis",
            QStringLiteral("a<b>") + acute.repeated(longest) + QStringLiteral("</b>") + acute.repeated(5),
            QStringLiteral("a<b>") + acute.repeated(longest - 1) + QStringLiteral("</b>") },
        { "marks in preformatted text", QStringLiteral("<pre>a") + acute.repeated(longest * 3) + "</pre>",
            QStringLiteral("<pre>a") + acute.repeated(longest - 1) + "</pre>" },
        { "a cut never splits a mark written as two halves",
            QLatin1Char('a') + acute.repeated(longest - 2) + stem.repeated(2),
            QLatin1Char('a') + acute.repeated(longest - 2) },
        { "one emoji joined to many", (man + zwj).repeated(longest) + man,
            (man + zwj).repeated(longest / 3) + man.left(longest % 3) },
        { "Hangul consonants of one syllable", QString(longest * 4, QChar(0x1100)),
            QString(longest, QChar(0x1100)) },
        { "marks after a zero-width space, a bidi mark or a joiner, or at a block's start: as they stand",
            paragraph(acute + QStringLiteral("b\u200E") + acute + QStringLiteral("c") + zwsp
                + acute.repeated(3) + QStringLiteral("\u09B0\u200D\u09CD\u09AF")),
            paragraph(acute + QStringLiteral("b\u200E") + acute + QStringLiteral("c") + zwsp
                + acute.repeated(3) + QStringLiteral("\u09B0\u200D\u09CD\u09AF")) },
        { "marks after a letter, a space or a sign need none",
            QStringLiteral("a") + acute + QStringLiteral(" ") + acute + QStringLiteral("1") + acute,
            QStringLiteral("a") + acute + QStringLiteral(" ") + acute + QStringLiteral("1") + acute },
        { "a mark after fewer invisible characters than a character's bound: as it stands",
            QLatin1Char('a') + zwsp.repeated(longest - 1) + acute,
            QLatin1Char('a') + zwsp.repeated(longest - 1) + acute },
        { "a mark after as many: on a dotted circle", QLatin1Char('a') + zwsp.repeated(longest) + acute,
            QLatin1Char('a') + zwsp.repeated(longest) + QChar(0x25CC) + acute },
        { "marks beyond a character's bound are dropped, not given a base",
            QLatin1Char('a') + acute.repeated(longest + 10) + QLatin1Char('b'),
            QLatin1Char('a') + acute.repeated(longest - 1) + zwsp + QLatin1Char('b') },
        { "marks that follow no letter keep one code unit less, for a base they may get",
            zwsp + acute.repeated(longest + 10) + QLatin1Char('b'),
            zwsp + acute.repeated(longest - 1) + zwsp + QLatin1Char('b') },
        // A run cut to its bound, the zero-width space put after it and the next zero-width space
        // make a stretch as long as the bound.
        { "runs of marks after zero-width spaces: a dotted circle under each but the first",
            (zwsp + acute.repeated(longest + 10)).repeated(3),
            zwsp + acute.repeated(longest - 1)
                + (zwsp + zwsp + QChar(0x25CC) + acute.repeated(longest - 1)).repeated(2) },
        { "a run of format characters keeps its first ones, whatever their kinds",
            QChar(0x0915)
                + (QStringLiteral("\u202D\u2060\u200B\u200E") + QStringLiteral("\U000E0067")).repeated(20)
                + QStringLiteral("b\u2060"),
            QChar(0x0915)
                + (QStringLiteral("\u202D\u2060\u200B\u200E") + QStringLiteral("\U000E0067")).repeated(5)
                + QStringLiteral("\u202D\u2060b\u2060") },
        // Qt's layout finds the places to break in Thai item by item, and none where an item
        // begins: where the direction changes at every character, only white space and a place
        // between two Thai letters count.
        { "a Thai letter, then digits and right-to-left isolates in turn: a place Qt keeps in Thai",
            thai + digitsAndIsolates,
            thai + digitsAndIsolates.left(most - 1) + thaiPlace + digitsAndIsolates.mid(most - 1) },
        { "the same after a Latin letter: a zero-width space", QLatin1Char('a') + digitsAndIsolates,
            QLatin1Char('a') + digitsAndIsolates.left(most - 1) + zwsp + digitsAndIsolates.mid(most - 1) },
        { "a line break, which Qt's layout reads inside the paragraph, counts as a place to break",
            paragraph(thai + QStringLiteral("<br>") + digitsAndIsolates),
            paragraph(thai + QStringLiteral("<br>") + digitsAndIsolates.left(most) + thaiPlace
                + digitsAndIsolates.mid(most)) },
        { "Thai words between right-to-left marks: as they stand",
            QStringLiteral("\u200F\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22").repeated(40),
            QStringLiteral("\u200F\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22").repeated(40) },
        { "digits between right-to-left marks and spaces after a Thai letter: as they stand",
            thai + QStringLiteral("1\u200F ").repeated(100),
            thai + QStringLiteral("1\u200F ").repeated(100) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        ASSERT_TRUE(notes.fits);
        EXPECT_EQ(notes.html, c.html);
    }
}

// Notes beyond the bounds are shown as their text, cut short: a cut never splits a character,
// neither one written as two halves, which would show as a broken glyph, nor an emoji sequence or
// a letter and its marks.
TEST(ReleaseNotesMarkup, NotesBeyondTheBoundsGiveTheirTextCutShort)
{
    const qsizetype most = ReleaseNotesMarkup::kMaxPlainCharacters;
    const QString tooDeep = QStringLiteral("<div>").repeated(ReleaseNotesMarkup::kMaxNesting + 1);
    const QString face = QStringLiteral("\U0001F600");
    ASSERT_EQ(face.size(), 2);
    const QString acute(QChar(0x0301));
    const QString crab = QStringLiteral("\U0001F980");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    struct Case {
        const char* name;
        QString notes;
        QString shown;
    };
    const Case cases[] = {
        { "short notes too deep: all of their text", tooDeep + QStringLiteral("y"), QStringLiteral("y\n") },
        { "long notes: cut at the bound", tooDeep + QString(most + 10, QLatin1Char('y')),
            QString(most, QLatin1Char('y')) },
        { "a character across the bound: left out whole",
            tooDeep + QString(most - 1, QLatin1Char('y')) + face + QStringLiteral("z"),
            QString(most - 1, QLatin1Char('y')) },
        { "a character just within the bound: kept",
            tooDeep + QString(most - 2, QLatin1Char('y')) + face + QStringLiteral("z"),
            QString(most - 2, QLatin1Char('y')) + face },
        { "an emoji sequence across the bound: left out whole",
            tooDeep + QString(most - 3, QLatin1Char('y'))
                + QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BBz"),
            QString(most - 3, QLatin1Char('y')) },
        { "a letter and its mark across the bound: left out whole",
            tooDeep + QString(most - 1, QLatin1Char('y')) + QStringLiteral("e\u0301z"),
            QString(most - 1, QLatin1Char('y')) },
        { "beyond the size bound", QString(ReleaseNotesMarkup::kMaxCharacters + 1, QLatin1Char('a')),
            QString(most, QLatin1Char('a')) },
        { "a letter with more marks than the bound: its first ones",
            tooDeep + QLatin1Char('a') + acute.repeated(100) + QStringLiteral("\nb"),
            QLatin1Char('a') + acute.repeated(ReleaseNotesMarkup::kMaxCharacterLength - 1) + QChar(0x200B)
                + QStringLiteral(" b\n") },
        { "letters and no-break spaces: as they stand", tooDeep + QStringLiteral("a\u00A0").repeated(most),
            QStringLiteral("a\u00A0").repeated(most).left(most) },
        // As many pictographs as the HTML may show, and no more.
        { "pictographs as many as the bound: all of them",
            tooDeep + crab.repeated(ReleaseNotesMarkup::kMaxShownPictographs) + QStringLiteral("z"),
            crab.repeated(ReleaseNotesMarkup::kMaxShownPictographs) + QStringLiteral("z\n") },
        { "flags beyond the pictographs' bound: as many as it holds", tooDeep + flag.repeated(most),
            flag.repeated(ReleaseNotesMarkup::kMaxShownPictographs / 2) },
        { "the skin tone beyond the bound: its emoji left out too",
            tooDeep + crab.repeated(ReleaseNotesMarkup::kMaxShownPictographs - 1)
                + QStringLiteral("\U0001F44D\U0001F3FDz"),
            crab.repeated(ReleaseNotesMarkup::kMaxShownPictographs - 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        EXPECT_FALSE(notes.fits);
        EXPECT_EQ(notes.plainText.toStdString(), c.shown.toStdString());
        EXPECT_TRUE(notes.newWindowLinks.isEmpty());
        QTextDocument shown;
        shown.setPlainText(notes.plainText);
        MarkupMeasure measure;
        measureLayoutText(shown, measure);
        EXPECT_LE(measure.longestCharacter, ReleaseNotesMarkup::kMaxCharacterLength);
    }
}

// The text of notes beyond the bounds is what a browser shows of them, whichever bound they pass
// and however far the parser read them: those it read whole, and the start of those too long, of
// too many tags, or that it could not read in time.
TEST(ReleaseNotesMarkup, NotesBeyondTheBoundsShowTheirTextWithoutTheTags)
{
    const QString tooDeep = QStringLiteral("<div>").repeated(ReleaseNotesMarkup::kMaxNesting + 1);
    const QString tooLong
        = QStringLiteral("<!--") + QString(ReleaseNotesMarkup::kMaxCharacters, QLatin1Char('-'));
    const QString tooManyTags = QStringLiteral("<br>").repeated(ReleaseNotesMarkup::kMaxElements + 1);
    QString attributes = QStringLiteral("<b");
    for (int i = 0; i < 30000; ++i)
        attributes += QStringLiteral(" a%1=1").arg(i);
    const QString notes = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Release notes</title><style>p { color: red }</style></head>"
        "<body><h1>Q&nbsp;1.2</h1>\n  <p>Faster &amp; <b>smaller</b>,\n    with &lt;tags&gt; "
        "&eacute;t&eacute;"
        "<script>alert(1)</script></p>\n<ul>\n  <li>One<br>two</li>\n  <li>Three</li>\n</ul>"
        "<pre>  kept\n    as is</pre><table><tr><th>OS<td>Linux<tr><td>Since<td>1.0</table>"
        "<textarea><b>shown as written</b></textarea><p>End</p>");
    const QString text = QStringLiteral("Q\u00A01.2\nFaster & smaller, with <tags> "
                                        "\u00e9t\u00e9\nOne\ntwo\nThree\n  kept\n    as is\nOS Linux\n"
                                        "Since 1.0\n<b>shown as written</b>\nEnd\n");
    const int startTagsOfNotes = 24;
    // Notes of little text in much markup, whose start read is cut just after a tag's "<".
    const QString piece = QStringLiteral("<i title=\"%1\">y</i>").arg(QString(30, QLatin1Char('a')));
    QString cutAfterOpening = QStringLiteral("<p>x</p>");
    while ((ReleaseNotesMarkup::kMaxPlainSource - cutAfterOpening.size()) % piece.size() != 1)
        cutAfterOpening += QLatin1Char('z');
    const qsizetype piecesRead
        = (ReleaseNotesMarkup::kMaxPlainSource - cutAfterOpening.size()) / piece.size();
    struct Case {
        const char* name;
        QString notes;
        QString shown;
    };
    const Case cases[] = {
        { "read whole, too deep", tooDeep + notes, text },
        { "a start cut just after a tag's \"<\": the tag left out",
            cutAfterOpening + piece.repeated(piecesRead + 1) + tooLong,
            QStringLiteral("x\n") + cutAfterOpening.mid(8) + QString(piecesRead, QLatin1Char('y')) },
        { "too long: its start", notes + tooLong, text },
        { "too many tags: the start before them", notes + tooManyTags + QStringLiteral("after"),
            text + QString(ReleaseNotesMarkup::kMaxElements - startTagsOfNotes, QLatin1Char('\n')) },
        { "a tag the parser takes too long over: the start before it",
            QStringLiteral("<p>Before the tag.</p>") + attributes + QStringLiteral(">x"),
            QStringLiteral("Before the tag.\n") },
        { "nothing but tags", tooDeep + tooManyTags,
            QString(ReleaseNotesMarkup::kMaxElements - (ReleaseNotesMarkup::kMaxNesting + 1),
                QLatin1Char('\n')) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes rebuilt = rebuild(c.notes);
        EXPECT_FALSE(rebuilt.fits);
        EXPECT_EQ(rebuilt.plainText.toStdString(), c.shown.toStdString());
    }
}

// What is shown of notes is decided by what their parse counts (characters, tags, attributes,
// allocations), never by the time it takes: a busy machine, whose caches and memory other programs
// share, takes longer over the same parse. Each of these notes is read again as a machine would
// that takes a few hundred milliseconds of processor time over what took this one a few, and gives
// what it gave here. The start of notes beyond the bounds was read again a thirty-second as long
// once its read took 50 ms, and notes that fit fell back to plain text once their parse took
// 250 ms: 627 characters were shown of a page in place of 8,192 on a loaded machine.
TEST(ReleaseNotesMarkup, WhatIsShownOfNotesDoesNotDependOnHowLongTheirParseTakes)
{
    QString attributes = QStringLiteral("<p>Before the tag.</p><b");
    for (int i = 0; i < 30000; ++i)
        attributes += QStringLiteral(" a%1=1").arg(i);
    QString copied = QStringLiteral("<p>");
    for (int i = 0; i < 500; ++i)
        copied += QStringLiteral("<b id=%1>").arg(i);
    const QString link = QStringLiteral(
        "<p><a href=\"https://example.org/notes/1.2?from=1.1&amp;os=linux\" title=\"Notes\" class=\"n\" "
        "id=\"n%1\">Fixed <em>many</em> things</a></p>\n");
    QString links;
    for (int i = 0; i < 660; ++i)
        links += link.arg(i);
    // Each compared with every one before it, attribute by attribute: 0.8 s of the parser.
    const QString formatting = boldRunsOfManyAttributes();
    struct Case {
        const char* name;
        QString notes;
        bool fits;
    };
    const Case cases[] = {
        { "a page beyond the size bound: the text of its start",
            QStringLiteral("<p>\u00c9t\u00e9 \u00e0 No\u00ebl</p>\n").repeated(80000), false },
        { "notes of near 2,000 elements and their attributes", links, true },
        { "notes of a few hundred elements",
            QStringLiteral("<h1>Q 1.2</h1><ul><li>Faster<li>Smaller</ul>")
                + QStringLiteral("<p>Fixed <b>many</b> things.</p>").repeated(300),
            true },
        { "text at the size bound",
            QStringLiteral("Fixed many faults. ").repeated(20000).left(ReleaseNotesMarkup::kMaxCharacters),
            true },
        { "a tag of 30,000 attributes", attributes + QStringLiteral(">x"), false },
        { "500 formatting elements copied into 1,400 blocks",
            copied + QStringLiteral("</p>") + QStringLiteral("<div>x</div>").repeated(1400), false },
        { "280 bold runs of a hundred attributes each", formatting, false },
    };
    // The slowed read takes about this long, far beyond what an idle parse takes, and still far
    // within the last-resort bound of a parse that no count foresaw: a busy machine's loops may make
    // the slowed read several times as long as the idle one (their caches and memory shared): at
    // 300 ms a slowed read 3.3 times as long as its idle one passed the bound and showed other
    // notes. The idle read is the best of three, as a read that is truly slow is slow in each.
    constexpr double kSlowedMs = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseNotesMarkup::Notes idle;
        double idleMs = std::numeric_limits<double>::infinity();
        for (int run = 0; run < 3; ++run) {
            const double startMs = threadProcessorMs();
            idle = rebuild(c.notes);
            idleMs = qMin(idleMs, threadProcessorMs() - startMs);
        }
        EXPECT_EQ(idle.fits, c.fits);
        const int slowing = int(std::ceil(kSlowedMs / qMax(idleMs, 1.0)));
        const ScopedOverride slowed(ReleaseNotesMarkup::parserTimeSlowing, slowing);
        const ReleaseNotesMarkup::Notes slow = rebuild(c.notes);
        SCOPED_TRACE(
            testing::Message() << "read in " << idleMs << " ms, then " << slowing << " times slower");
        EXPECT_EQ(slow.fits, idle.fits);
        EXPECT_TRUE(slow.html == idle.html) << "the same HTML";
        EXPECT_EQ(slow.plainText.size(), idle.plainText.size());
        EXPECT_TRUE(slow.plainText == idle.plainText) << "the same text";
    }
}

// The tags of notes as the count before the parse reads them, each its name as written (an end
// tag's after a "/") and the attributes read in it.
QString tagsRead(const QString& html)
{
    ReleaseNotesMarkup::MarkupScanner scanner(html);
    ReleaseNotesMarkup::MarkupScanner::Tag tag;
    QStringList tags;
    while (scanner.next(tag)) {
        const qsizetype from = tag.at + 1;
        qsizetype to = from + 1;
        while (to < html.size() && !QStringLiteral(" \t\n\f\r>").contains(html.at(to))
            && !(html.at(to) == QLatin1Char('/') && to > from + 1))
            ++to;
        tags << QStringLiteral("%1/%2").arg(html.mid(from, to - from)).arg(tag.attributes);
    }
    return tags.join(QLatin1Char(' '));
}

// The count before the parse reads the tags of the notes where the parser's tokenizer reads them:
// the text of scripts, style sheets, text areas, titles and the other raw-text elements, comments
// and quoted values holds none. Where the tree built so far tells how the tokenizer reads on, the
// count follows it: SVG and MathML as they open and close, an HTML tag that leaves them, their
// integration points, a select, a template's columns, a frameset after text. Where it could go
// more than one way, every "<" followed by a letter counts.
TEST(ReleaseNotesMarkup, TheCountBeforeTheParseReadsTagsAsTheTokenizerDoes)
{
    struct Case {
        const char* name;
        QString html;
        QString tags;
    };
    const Case cases[] = {
        { "a script's comparisons", "<script>if (a<b && b<c) { show(a, b, c); }</script><b x>",
            "script/0 /script/0 b/1" },
        { "a script's end tag in capitals, white space after its name",
            "<SCRIPT>a<b c</SCRIPT\n x>d<i y>", "SCRIPT/0 /SCRIPT/1 i/1" },
        { "a script's end tag with more letters ends nothing", "<script></scripts><b x></script>",
            "script/0 /script/0" },
        { "a comment in a script ends at \"-->\"", "<script><!-- a --><b x></script><i y>",
            "script/0 /script/0 i/1" },
        { "a script's end tag in a comment in it", "<script><!--</script><b x>", "script/0 /script/0 b/1" },
        { "a script in a comment in a script: its end tag ends that one only",
            "<script><!--<script></script><b x></script><i y>", "script/0 /script/0 i/1" },
        { "\"-->\" after a script in a comment in a script",
            "<script><!--<script>--><b x></script><i y>", "script/0 /script/0 i/1" },
        { "raw text to its own end tag",
            "<style>a<b c</style ><xmp><i y></xmp><iframe><u z></iframe><noembed><s w></noembed>"
            "<noframes><em v></noframes>",
            "style/0 /style/0 xmp/0 /xmp/0 iframe/0 /iframe/0 noembed/0 /noembed/0 noframes/0 /noframes/0" },
        { "a text area and a title: the end tag's attributes read",
            "<textarea></b></textarea x=\"a>b\"><title><i y></TITLE/>",
            "textarea/0 /textarea/1 title/0 /TITLE/0" },
        { "another element's end tag in a text area", "<textarea></title><b x></textarea>",
            "textarea/0 /textarea/0" },
        { "plain text never ends", "<plaintext></plaintext><b x>", "plaintext/0" },
        // The parser runs no script, and reads noscript's content as markup.
        { "noscript holds markup", "<noscript><b x></noscript>", "noscript/0 b/1 /noscript/0" },
        { "comments", "<!-- <b x> --><!--><i y><!---><u z><!-- --!><s w><!-- -- ---><em v><!-- <tt t>",
            "i/1 u/1 s/1 em/1" },
        // Outside SVG and MathML, "<![CDATA[" starts a bogus comment, to the next ">".
        { "bogus comments and a doctype",
            "<!DOCTYPE html \"a>b\"><? <b y> ?><![CDATA[ > <i z> ]]></ x <u w>></><s v>",
            "i/1 s/1" },
        { "a \">\" in a quoted value", "<a title=\"x > <b y>\" href='<i z>'>t</a>", "a/2 /a/0" },
        { "attributes, duplicates and a self-closing slash",
            "<p a b=1 c='2' d=\"3\"e f/g><br/><img a=1/>", "p/7 br/0 img/1" },
        // The tokenizer folds ASCII letters only: U+017F (a long s) is not an "s" to it.
        { "a name that Unicode folds to a raw-text element's",
            QStringLiteral("<noframe\u017F><b x></noframe\u017F>"),
            QStringLiteral("noframe\u017F/0 b/1 /noframe\u017F/0") },
        { "a \"<\" before a letter, never after another character", "a <3 < b <\u00e9 <b x", "b/1" },
        { "in SVG, a style sheet holds markup", "<svg><style><b x></b></style></svg>",
            "svg/0 style/0 b/1 /b/0 /style/0 /svg/0" },
        { "in SVG, a script holds markup", "<svg><script><i y></script></svg><s z>",
            "svg/0 script/0 i/1 /script/0 /svg/0 s/1" },
        { "in MathML, comments and CDATA", "<math><!-- <b x> --><![CDATA[ <i y> ]]><u z>", "math/0 u/1" },
        { "once SVG is closed, a script is raw text again",
            "<svg><path d=\"M0 0\"/></svg><script>if (a<b) x</script><b x>",
            "svg/0 path/1 /svg/0 script/0 /script/0 b/1" },
        { "a self-closing SVG", "<svg/><style><b x></style>", "svg/0 style/0 /style/0" },
        { "an HTML tag leaves SVG: a style sheet after it is raw text",
            "<svg><g><p><style><b x></style>", "svg/0 g/0 p/0 style/0 /style/0" },
        { "an SVG title reads HTML: a style sheet in it is raw text, and CDATA is CDATA",
            "<svg><title><style><b x></style><![CDATA[<i y>]]></title></svg><u z>",
            "svg/0 title/0 style/0 /style/0 /title/0 /svg/0 u/1" },
        { "an SVG element named as a raw-text one holds markup to its end tag",
            "<svg><textarea><b x></textarea><title>a</title></svg><style><i y></style>",
            "svg/0 textarea/0 b/1 /textarea/0 title/0 /title/0 /svg/0 style/0 /style/0" },
        { "in a select, a style sheet holds markup, a script does not",
            "<select><style><b x=\"<i y>\"></style><script><u z></script></select><style><s w></style>",
            "select/0 style/0 b/1 /style/0 script/0 /script/0 /select/0 style/0 /style/0" },
        { "a text area ends a select", "<select><option>a<textarea><b x></textarea>",
            "select/0 option/0 textarea/0 /textarea/0" },
        { "a template's columns ignore a text area", "<template><col><textarea></template><b x>",
            "template/0 col/0 textarea/0 /template/0 b/1" },
        { "a template's first tag not a column", "<template><td><textarea><b x></textarea></template>",
            "template/0 td/0 textarea/0 /textarea/0 /template/0" },
        { "a frameset after text is ignored", "<p>Notes</p><frameset><style><b x></style>",
            "p/0 /p/0 frameset/0 style/0 /style/0" },
        // Where the count cannot follow the tree, every "<" and a letter.
        { "in a frameset", "<frameset><textarea><b x></textarea>", "frameset/0 textarea/0 b/1 /textarea/0" },
        { "an end tag that no SVG element matches", "<svg></g><style><b x></style>",
            "svg/0 /g/0 style/0 b/1 /style/0" },
        { "an HTML element left open in an SVG integration point",
            "<svg><foreignObject><div><style><b x=\"<i y>\"></style>",
            "svg/0 foreignObject/0 div/0 style/0 b/1 i/1 /style/0" },
        { "a table's tag in a select", "<select><td><style><b x></style>", "select/0 td/0 style/0 b/1 /style/0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagsRead(c.html).toStdString(), c.tags.toStdString());
    }
}

// Every start tag of the parse tree is one that the count before the parse read, with as many
// attributes or more, in random markup of what tells the tokenizer's states apart.
TEST(ReleaseNotesMarkup, TheCountBeforeTheParseMissesNoTagOfTheParse)
{
    const char* const pieces[] = { "<script>", "</script>", "</SCRIPT ", "<!--", "-->", "--!>", "<!-->",
        "<!--->", "-", "--", "<", "</", ">", "/>", "\"", "'", "=", " ", "\n", "<b x y>", "<i a='>'>", "</b>",
        "<a href=x>", "<style>", "</style>", "<textarea>", "</textarea>", "<title>", "</title/>", "<xmp>",
        "</xmp>", "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noframes>", "</noframes>",
        "<noscript>", "</noscript>", "<plaintext>", "<![CDATA[", "]]>", "<!DOCTYPE html>", "<?x", "<p>",
        "<table>", "<td>", "<select>", "<svg>", "</svg>", "<math>", "<mi>", "<foreignObject>", "<frameset>",
        "<template>", "<html a>", "<body b>", "<head>", "</head>", "<u", " c=1", "text", "a<b && b<c", "</p>",
        "</br>", "<!DOCTYPE html PUBLIC \"", "<!doctype", "<script", "</script", "<!-", "<desc>", "<colgroup>",
        "<caption>", "<object>", "<button>", "<li>", "<pre>", "<listing>", "<image x>", "<font color=red>",
        "<span>", "<g>", "</g>", "<path d=x/>", "<path/>", "</title>", "</math>", "</foreignObject>", "<div>",
        "<br>", "<col>", "<option>", "</select>", "<input>", "</template>", "<mglyph>", "<annotation-xml>",
        "<font>", "<svg/>", "<tr>", "</table>", "<img>", "<mo>", "</mi>", "<noscript>" };
    QRandomGenerator random(76);
    for (int round = 0; round < 3000; ++round) {
        QString notes;
        const int count = 1 + int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            notes += QLatin1String(pieces[random.bounded(int(std::size(pieces)))]);
        SCOPED_TRACE(notes.toStdString());
        EXPECT_EQ(firstTagTheCountMisses(notes), -1) << "a tag missed, or counted with fewer attributes";
    }
}

// Notes that hold markup in the text of a script, a style sheet, a comment or a text area, and a
// changelog of many links, are shown as HTML whole (the changelog as far as the HTML shown holds):
// each "<" followed by a letter there was read as a tag, and each "<b" as a formatting element
// whose attributes were all the words to the next ">", and each link compared with all before it,
// and the notes were shown as nothing, a few characters, or plain text.
TEST(ReleaseNotesMarkup, HonestNotesThatHoldMarkupInTheirTextShowAsHtml)
{
    const QString line = QStringLiteral("if (a<b && b<c) { show(a, b, c); }\n");
    QString notes;
    QString notesText;
    for (int i = 0; notes.size() < 17600; ++i) {
        notes += QStringLiteral("<li>Fixed the save of picture %1 in the editor's canvas.</li>\n").arg(i);
        notesText += QStringLiteral("Fixed the save of picture %1 in the editor's canvas.\n").arg(i);
    }
    notes = QStringLiteral("<h2>Version 1.2</h2><ul>") + notes + QStringLiteral("</ul>");
    notesText = QStringLiteral("Version 1.2\n") + notesText;
    const QString paragraph = QStringLiteral(
        "<p>This version reads every picture a browser reads, shows every note, and saves faster.</p>");
    const QString paragraphText = QStringLiteral(
        "This version reads every picture a browser reads, shows every note, and saves faster.\n");
    QString changelog = QStringLiteral("<h2>Changes</h2><ul>\n");
    QString changelogText = QStringLiteral("Changes\n");
    for (int i = 0; i < 950; ++i) {
        changelog += QStringLiteral("<li><a href=\"https://example.org/changes/%1\" title=\"Change %1\" "
                                    "class=\"change\" id=\"c%1\" rel=\"noopener\" target=\"_self\" "
                                    "data-kind=\"fix\">Change %1</a>: fixed the save of pictures chosen from "
                                    "a folder of many files while a read was running.</li>\n")
                         .arg(i);
        changelogText += QStringLiteral("Change %1: fixed the save of pictures chosen from a folder of many "
                                        "files while a read was running.\n")
                             .arg(i);
    }
    changelog += QStringLiteral("</ul>");
    ASSERT_GT(changelog.size(), 230000);
    ASSERT_LE(changelog.size(), ReleaseNotesMarkup::kMaxCharacters);
    QString textarea = line.repeated(100);
    textarea.chop(1);
    struct Case {
        const char* name;
        QString notes;
        QString text; // the text shown
    };
    const Case cases[] = {
        { "36 lines of a script in the head, then notes",
            "<html><head><script>\n" + line.repeated(36) + "</script></head><body>" + notes + "</body></html>",
            notesText },
        { "40 lines of a style sheet, then notes", "<style>\n" + line.repeated(40) + "</style>" + notes,
            notesText },
        { "40 lines of a comment, then notes", "<!--\n" + line.repeated(40) + "-->" + notes, notesText },
        { "a script of 40 lines, then a paragraph", "<script>\n" + line.repeated(40) + "</script>" + paragraph,
            paragraphText },
        { "a text area of 100 lines, then notes", "<textarea>" + textarea + "</textarea>" + notes,
            textarea + QLatin1Char(' ') + notesText },
        { "a changelog of 950 links of 7 attributes each", changelog, changelogText },
    };
    const QChar ellipsis(0x2026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes rebuilt = rebuild(c.notes);
        EXPECT_TRUE(rebuilt.fits) << rebuilt.plainText.size() << " characters of plain text";
        if (!rebuilt.fits)
            continue;
        QTextDocument document;
        document.setHtml(rebuilt.html);
        QString shown = document.toPlainText();
        // Text beyond the HTML's bound is cut there (its characters counted without the breaks
        // between blocks), with an ellipsis.
        if (c.text.size() > ReleaseNotesMarkup::kMaxShownCharacters) {
            ASSERT_TRUE(shown.endsWith(ellipsis));
            shown.chop(1);
            EXPECT_EQ(shown.size() - shown.count(QLatin1Char('\n')), ReleaseNotesMarkup::kMaxShownCharacters);
            EXPECT_TRUE(c.text.simplified().startsWith(shown.simplified())) << shown.left(200).toStdString();
        } else {
            EXPECT_EQ(shown.simplified().size(), c.text.simplified().size());
            EXPECT_TRUE(shown.simplified() == c.text.simplified()) << shown.left(200).toStdString();
        }
    }
}

// Honest pages with inline SVG and MathML, forms with a select and formatting closed as it goes are
// shown as HTML whole: after the first <svg>, <math> or <select> the count read every "<" and a
// letter as a tag, scripts and style sheets included (each "<b" of a script a formatting element
// of every word to the end of the notes), and counted every formatting element as if it were
// still open, so that they were shown as plain text or as nothing.
TEST(ReleaseNotesMarkup, HonestPagesWithSvgFormsAndClosedFormattingShowAsHtml)
{
    for (const HonestPage& page : honestPages()) {
        SCOPED_TRACE(page.name.toStdString());
        ASSERT_LE(page.notes.size(), ReleaseNotesMarkup::kMaxCharacters);
        EXPECT_EQ(ReleaseNotesMarkup::endOfFewAttributes(page.notes, ReleaseNotesMarkup::kMaxAttributeComparisons),
            page.notes.size());
        const ReleaseNotesMarkup::Notes rebuilt = rebuild(page.notes);
        EXPECT_TRUE(rebuilt.fits) << rebuilt.plainText.size() << " characters of plain text";
        QTextDocument document;
        document.setHtml(rebuilt.html);
        const QString shown = document.toPlainText().simplified();
        EXPECT_TRUE(shown.endsWith(page.lastWords)) << shown.right(200).toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("show(a, b, c)"))) << "a script or a style sheet shown";
    }
}

// In a template whose first tag is a column, the tree builder ignores a raw-text start tag and
// the tokenizer reads on as markup: what the count once read as raw text to an end tag that never
// came hid 280 bold runs of a hundred attributes each, or one tag of 34,000 attributes, after it,
// and the parser ran into its last-resort bound or showed them after a second. The count ends
// them, behind each of the raw-text names.
TEST(ReleaseNotesMarkup, FormattingOfManyAttributesBehindATemplatesColumnsIsEndedByTheCount)
{
    QString attributes = QStringLiteral("<b");
    for (int i = 0; i < 34000; ++i)
        attributes += QStringLiteral(" a%1=1").arg(i);
    attributes += QStringLiteral(">x");
    const QString formatting = boldRunsOfManyAttributes();
    for (const char* name :
        { "script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "plaintext" }) {
        for (const QString& hostile : { formatting, attributes }) {
            const QString notes = QStringLiteral("<p>Before.</p><template><col><%1></template>")
                                      .arg(QLatin1String(name))
                + hostile;
            SCOPED_TRACE(notes.left(60).toStdString());
            const qsizetype end
                = ReleaseNotesMarkup::endOfFewAttributes(notes, ReleaseNotesMarkup::kMaxAttributeComparisons);
            EXPECT_LT(end, notes.size()) << "the count ends them";
            EXPECT_GT(end, notes.indexOf(QStringLiteral("</template>")));
            const ReleaseNotesMarkup::Notes rebuilt = rebuild(notes);
            EXPECT_FALSE(rebuilt.fits);
            EXPECT_TRUE(rebuilt.plainText.startsWith(QStringLiteral("Before.\n")))
                << rebuilt.plainText.left(100).toStdString();
        }
    }
}

// What no honest note does, 280 bold runs of a hundred attributes each (each compared with every
// one before it, attribute by attribute: the best part of a second of the parser), is ended by the
// count wherever the parser's tokenizer reads them as tags, however the markup before them looks
// like something that would hide them: only text that the tokenizer reads as text hides them.
TEST(ReleaseNotesMarkup, FormattingOfManyAttributesIsCountedWhereverTheParserReadsIt)
{
    const QString formatting = boldRunsOfManyAttributes();
    struct Case {
        const char* name;
        QString before;
        QString after;
        bool fits;
    };
    const Case cases[] = {
        { "in the body", "<p>Before.</p>", "", false },
        { "in a comment", "<p>Before.</p><!--", "-->", true },
        { "in a script", "<p>Before.</p><script>", "</script>", true },
        { "in a text area", "<p>Before.</p><textarea>", "</textarea>", true },
        { "after an empty comment", "<p>Before.</p><!-->", "-->", false },
        { "after a comment ended by \"--!>\"", "<p>Before.</p><!-- --!>", "-->", false },
        { "after a bogus comment that looks like CDATA", "<p>Before.</p><![CDATA[>", "]]>", false },
        { "after a script ended inside a comment", "<p>Before.</p><script><!--</script>", "-->", false },
        { "in noscript", "<p>Before.</p><noscript>", "</noscript>", false },
        { "after a title's end tag with a slash", "<p>Before.</p><title></title/>", "</title>", false },
        { "in an element that Unicode folds to a raw-text one", QStringLiteral("<p>Before.</p><noframe\u017F>"),
            QStringLiteral("</noframe\u017F>"), false },
        { "in a style sheet in SVG", "<p>Before.</p><svg><style>", "</style></svg>", false },
        { "in a style sheet in a select", "<p>Before.</p><select><style>", "</style></select>", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes rebuilt = rebuild(c.before + formatting + c.after);
        EXPECT_EQ(rebuilt.fits, c.fits);
        if (!c.fits) {
            EXPECT_TRUE(rebuilt.plainText.startsWith(QStringLiteral("Before.\n")))
                << rebuilt.plainText.left(100).toStdString();
        }
    }
}

// A formatting element is compared by the parser with those of its name it still holds in its list
// of formatting elements. Its end tag takes it out of the list when nothing since kept it there:
// 150 bold runs of a hundred attributes each, closed as they go, cost the parser little, and left
// open (or closed where the parser keeps them: after nine blocks, into which it carries copies of
// it, or in a table's cell they did not open) they cost it as much as 120 million comparisons.
TEST(ReleaseNotesMarkup, TheCountTakesOutAFormattingElementOnlyWhereTheParserSurelyDoes)
{
    struct Case {
        const char* name;
        const char* before; // before each run's text
        const char* after;
        bool ended;
    };
    const Case cases[] = {
        { "closed at once", "", "</b>", false },
        { "closed after a span and a line break", "<span>y</span><br>", "</b>", false },
        { "closed after a link and emphasis, each closed", "<a href=x>y</a><em>z</em>", "</b>", false },
        { "left open", "", "", true },
        { "closed after nine blocks", "<div><div><div><div><div><div><div><div><div>", "</b>", true },
        { "closed in a table's cell it did not open", "<table><tr><td>", "</b></td></tr></table>", true },
        { "closed in SVG", "<svg><g>", "</b></g></svg>", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString notes = QStringLiteral("<p>Before.</p>");
        for (int i = 0; i < 150; ++i) {
            notes += QStringLiteral("<b");
            for (int j = 0; j < 100; ++j)
                notes += QStringLiteral(" a%1=1").arg(j);
            notes += QStringLiteral(" z=%1>").arg(i) + QLatin1String(c.before) + QStringLiteral("x")
                + QLatin1String(c.after) + QStringLiteral(" ");
        }
        const qsizetype end
            = ReleaseNotesMarkup::endOfFewAttributes(notes, ReleaseNotesMarkup::kMaxAttributeComparisons);
        EXPECT_EQ(end < notes.size(), c.ended) << "ended at " << end << " of " << notes.size();
    }
}

// Whether a line breaker may read the character's words from a dictionary: the letters, digits
// and signs of Thai and Lao, and the Khmer and Burmese scripts.
bool writtenWithoutSpaces(QChar c)
{
    return (c.unicode() >= 0x0E00 && c.unicode() <= 0x0EFF) || c.script() == QChar::Script_Khmer
        || c.script() == QChar::Script_Myanmar;
}

qsizetype longestRunWrittenWithoutSpaces(const QString& text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = writtenWithoutSpaces(c) ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// Preformatted text shows the cuts alone: its lines get no places to break otherwise. Where the
// cuts go within the bound depends on the dictionary installed, so what is checked is that they
// are there, within the bound, never part a mark from its letter and change nothing else.
TEST(ReleaseNotesMarkup, RunsOfLettersWrittenWithoutSpacesAreCutWithinABound)
{
    const qsizetype most = ReleaseNotesMarkup::kMaxDictionaryRun;
    const QChar placeToBreak(0x200B);
    const QList<NotesShape> unspaced = dictionaryNotesShapes();
    const QString thai = unspaced.at(0).notes;
    const QString koKai(QChar(0x0E01));
    const auto pre
        = [](const QString& text) { return QStringLiteral("<pre>") + text + QStringLiteral("</pre>"); };
    struct Case {
        QString name;
        QString notes;
        bool cut;
    };
    QList<Case> cases = {
        { "Thai words of the bound's length: as they stand", pre(thai.left(most)), false },
        { "Thai words one letter longer", pre(thai.left(most + 1)), true },
        { "one Thai letter, across emphasis",
            QStringLiteral("<pre><b>") + koKai.repeated(most) + QStringLiteral("</b><i>")
                + koKai.repeated(most) + QStringLiteral("</i></pre>"),
            true },
        { "Thai letters and the baht sign", pre((koKai + QChar(0x0E3F)).repeated(most)), true },
        { "Thai between Latin letters: runs of their own",
            pre((QStringLiteral("a") + thai.left(most / 2)).repeated(6)), false },
    };
    for (qsizetype i = 1; i < 4; ++i)
        cases << Case { unspaced.at(i).name, pre(unspaced.at(i).notes.left(3 * most)), true };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        ASSERT_TRUE(notes.fits);
        // Preformatted lines longer than their bound get line breaks too.
        EXPECT_EQ(QString(notes.html).remove(placeToBreak).remove(QLatin1Char('\n')), c.notes)
            << "nothing but places to break added";
        EXPECT_EQ(notes.html.contains(placeToBreak), c.cut);
        EXPECT_LE(longestRunWrittenWithoutSpaces(notes.html), most);
        for (qsizetype at = notes.html.indexOf(placeToBreak); at >= 0;
             at = notes.html.indexOf(placeToBreak, at + 1))
            EXPECT_FALSE(notes.html.at(at + 1).isMark()) << "a mark parted from its letter at " << at;
    }
}

// A rebuild makes a pass or two of Qt's line breaker over the notes. Where one pass alone takes a
// fifth of a bound and more in this build (Thai under AddressSanitizer), the bound is this many
// passes, measured in the same run.
constexpr double kPassesPerRebuild = 5;

// A rebuild of the notes timed against a bound of `floorMs` or kPassesPerRebuild passes of Qt's
// line breaker over them, whichever is more: the best of up to three rebuilds against the best of
// as many passes, each pass measured just before its rebuild. One measure of each judged alone
// failed beside a busy machine's loops, where either may take a turn of other programs' caches
// and memory that the other does not: a fault of the rebuild makes every run slow, a busy moment
// only some.
struct TimedRebuild {
    ReleaseNotesMarkup::Notes notes;
    double ms = 0;
    double boundMs = 0;
    double passMs = 0;
};

TimedRebuild timedRebuild(const QString& html, double floorMs)
{
    TimedRebuild timed;
    timed.ms = std::numeric_limits<double>::infinity();
    timed.passMs = std::numeric_limits<double>::infinity();
    for (int run = 0; run < 3; ++run) {
        timed.passMs = qMin(timed.passMs, lineBreakingPassMs(html));
        const double startMs = threadProcessorMs();
        timed.notes = rebuild(html);
        timed.ms = qMin(timed.ms, threadProcessorMs() - startMs);
        timed.boundMs = qMax(floorMs, kPassesPerRebuild * timed.passMs);
        if (timed.ms < timed.boundMs)
            break;
    }
    return timed;
}

// 259,000 times one Thai letter took the rebuild 2.5 seconds, its work growing with the square of
// the run; now a tenth of that, in work that grows with the text.
TEST(ReleaseNotesMarkup, NotesWrittenWithoutSpacesAreRebuiltInLittleProcessorTime)
{
#ifdef __SANITIZE_ADDRESS__
    constexpr qint64 boundMs = 3000;
#else
    constexpr qint64 boundMs = 1000;
#endif
    for (const NotesShape& shape : dictionaryNotesShapes()) {
        SCOPED_TRACE(shape.name.toStdString());
        const TimedRebuild timed = timedRebuild(shape.notes, boundMs);
        EXPECT_LT(timed.ms, timed.boundMs) << "beside a pass of Qt's line breaker of " << timed.passMs << " ms";
        EXPECT_EQ(timed.notes.fits, shape.asHtml);
    }
}

TEST(ReleaseNotesMarkup, ShapesThatFreezeARichTextLayoutBecomeABoundedSubset)
{
    for (const NotesShape& shape : freezingNotesShapes() + layoutNotesShapes() + bidiNotesShapes()
            + dictionaryNotesShapes() + emojiNotesShapes()) {
        SCOPED_TRACE(shape.name.toStdString());
        // Milliseconds in a plain build; the bound is far beyond what a busy machine adds.
        const TimedRebuild timed = timedRebuild(shape.notes, 5000);
        EXPECT_LT(timed.ms, timed.boundMs) << "beside a pass of Qt's line breaker of " << timed.passMs << " ms";
        const ReleaseNotesMarkup::Notes& notes = timed.notes;
        EXPECT_EQ(notes.fits, shape.asHtml);
        if (!notes.fits) {
            EXPECT_EQ(notes.html, QString());
            continue;
        }
        const MarkupMeasure measure = measureSubset(notes.html);
        EXPECT_TRUE(measure.wellFormed) << notes.html.left(300).toStdString();
        EXPECT_LE(measure.depth, ReleaseNotesMarkup::kMaxNesting);
        EXPECT_LE(measure.elements, ReleaseNotesMarkup::kMaxElements);
        EXPECT_LE(measure.tableDepth, 1) << "no table inside a table";
        EXPECT_LE(measure.longestUnbrokenRun, ReleaseNotesMarkup::kMaxUnbrokenRun);
        EXPECT_LE(measure.longestCharacter, ReleaseNotesMarkup::kMaxCharacterLength);
        EXPECT_LE(longestRunWrittenWithoutSpaces(notes.html), ReleaseNotesMarkup::kMaxDictionaryRun);
        EXPECT_LT(measure.longestSearchForABase, ReleaseNotesMarkup::kMaxCharacterLength)
            << "a mark's base within a character's length";
        EXPECT_LE(measure.characters, ReleaseNotesMarkup::kMaxShownCharacters + 1) << "and an ellipsis";
        EXPECT_LE(measure.pictographs, ReleaseNotesMarkup::kMaxShownPictographs);
    }
}

// Of long notes, the HTML holds the start of their text, as far as the bounds of its characters
// and of its pictographs, and an ellipsis; every element open there is closed. The cut never
// splits a character: neither one written as two halves, nor an emoji sequence, a flag or a letter
// and its marks.
TEST(ReleaseNotesMarkup, TheHtmlOfLongNotesHoldsTheStartOfTheirText)
{
    const qsizetype most = ReleaseNotesMarkup::kMaxShownCharacters;
    const QString ellipsis(QChar(0x2026));
    const QString item = QStringLiteral("<li><b>Fixed:</b> ") + QString(90, QLatin1Char('x')) + QStringLiteral("</li>");
    const QString itemText = QStringLiteral("Fixed: ") + QString(90, QLatin1Char('x'));
    const qsizetype items = most / itemText.size() + 10;
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString crab = QStringLiteral("\U0001F980");
    const qsizetype pictographs = ReleaseNotesMarkup::kMaxShownPictographs;
    struct Case {
        const char* name;
        QString notes;
        QString shownEnd; // how the text shown ends
        qsizetype characters; // of text shown
    };
    const Case cases[] = {
        { "text of the bound's length: whole", QString(most, QLatin1Char('a')), QStringLiteral("aaa"), most },
        { "a character more: cut, with an ellipsis", QString(most + 1, QLatin1Char('a')),
            QStringLiteral("aaa") + ellipsis, most + 1 },
        { "four times the bound", QString(4 * most, QChar(0x4E2D)), QString(3, QChar(0x4E2D)) + ellipsis,
            most + 1 },
        { "a character of two halves across the cut",
            QString(most - 1, QLatin1Char('a')) + QStringLiteral("\U0001F468b"),
            QStringLiteral("aaa") + ellipsis, most },
        { "a line break before the cut, in the paragraph cut",
            QStringLiteral("<p>") + QString(most - 10, QLatin1Char('a')) + QStringLiteral("<br>")
                + QString(20, QLatin1Char('b')),
            QStringLiteral("bbb") + ellipsis, most + 1 },
        { "a list left open after the cut", QStringLiteral("<h1>1.2</h1><ul>") + item.repeated(items),
            QStringLiteral("xxx") + ellipsis, most + 1 },
        // The cut falls where the character across it begins.
        { "an emoji sequence across the cut",
            QString(most - 3, QLatin1Char('a')) + family + QStringLiteral("b"),
            QStringLiteral("aaa") + ellipsis, most - 2 },
        { "a skin tone across the cut",
            QString(most - 2, QLatin1Char('a')) + QStringLiteral("\U0001F44D\U0001F3FDb"),
            QStringLiteral("aaa") + ellipsis, most - 1 },
        { "a variation selector across the cut",
            QString(most - 1, QLatin1Char('a')) + QStringLiteral("\u2764\uFE0Fb"),
            QStringLiteral("aaa") + ellipsis, most },
        { "a letter and its marks across the cut",
            QString(most - 2, QLatin1Char('a')) + QStringLiteral("e\u0301\u0302b"),
            QStringLiteral("aaa") + ellipsis, most - 1 },
        { "a letter and its marks across the cut and emphasis",
            QString(most - 1, QLatin1Char('a')) + QStringLiteral("e<b>\u0301\u0302</b>b"),
            QStringLiteral("aaa") + ellipsis, most },
        // Of a run of flags, the one whose two letters the cut parts; the finder that tells where
        // a character begins pairs the letters from the run's start, 250 flags before.
        { "a flag across the cut, in a run of flags",
            QStringLiteral("ab") + QString(most - 4 - 4 * 250, QLatin1Char('a')) + flag.repeated(300),
            flag + ellipsis, most - 1 },
        // The first pictograph beyond their bound is left out, and the character that holds it.
        { "pictographs as many as the bound: whole", crab.repeated(pictographs) + QStringLiteral("b"),
            crab + QStringLiteral("b"), 2 * pictographs + 1 },
        { "flags beyond the pictographs' bound", flag.repeated(pictographs), flag + ellipsis,
            2 * pictographs + 1 },
        { "an emoji sequence across the pictographs' bound",
            QStringLiteral("x") + crab.repeated(pictographs - 2) + family + QStringLiteral("b"),
            crab + ellipsis, 2 * pictographs - 2 },
        { "a skin tone across the pictographs' bound",
            QStringLiteral("x") + crab.repeated(pictographs - 1) + QStringLiteral("\U0001F44D\U0001F3FDb"),
            crab + ellipsis, 2 * pictographs },
        { "pictographs across emphasis and a link",
            QStringLiteral("<p><b>") + crab.repeated(pictographs / 2 + 100)
                + QStringLiteral("</b><a href=\"x\">") + crab.repeated(pictographs / 2 + 100)
                + QStringLiteral("</a> after</p>"),
            crab + ellipsis, 2 * pictographs + 1 },
        // Qt's finder of characters sees one before each Burmese mark; it stays with the consonant.
        { "a Burmese mark at the cut",
            QString(most - 3, QLatin1Char('a')) + QStringLiteral("\u101B\u103E\u1004\u103A\u1038"),
            QStringLiteral("a\u101B\u103E") + ellipsis, most },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotesMarkup::Notes notes = rebuild(c.notes);
        ASSERT_TRUE(notes.fits);
        const MarkupMeasure measure = measureSubset(notes.html);
        EXPECT_TRUE(measure.wellFormed) << notes.html.right(200).toStdString();
        EXPECT_EQ(measure.characters, c.characters);
        QTextDocument document;
        document.setHtml(notes.html);
        const QString shown = document.toPlainText().remove(QChar(0x200B));
        EXPECT_TRUE(shown.endsWith(c.shownEnd)) << shown.right(10).toStdString();
    }
    // The list shown ends in the item cut short, and holds as many as fit.
    const ReleaseNotesMarkup::Notes list = rebuild(QStringLiteral("<ul>") + item.repeated(items));
    EXPECT_EQ(list.html.count(QStringLiteral("<li>")), most / itemText.size() + 1);
}

} // namespace
