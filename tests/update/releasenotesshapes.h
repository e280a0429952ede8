#pragma once

// Release notes of shapes that froze a rich-text reader or layout for seconds to minutes, built
// at their full size, and a measure of the markup that the notes view is given.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct NotesShape {
    QString name;
    QString notes;
    bool asHtml; // shown as HTML (else as plain text)
    QString shownStart; // how the text shown begins, white space aside
};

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
            open + nestedLists(30000), false, open + QStringLiteral("<ul><li><ul><li>") };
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
        copied + QStringLiteral("</p>") + QStringLiteral("<div>x</div>").repeated(1400), false,
        QStringLiteral("<p><b id=0>") };
    QString attributes = QStringLiteral("<b");
    for (int i = 0; i < 30000; ++i)
        attributes += QStringLiteral(" a%1=1").arg(i);
    shapes << NotesShape { QStringLiteral("a tag of 30,000 attributes"), attributes + QStringLiteral(">x"),
        false, QStringLiteral("<b a0=1") };
    shapes << NotesShape { QStringLiteral("200,000 characters without a space"),
        QString(200000, QLatin1Char('a')), true, QString(200, QLatin1Char('a')) };
    shapes << NotesShape { QStringLiteral("200,000 characters without a space, in 1,000 runs of bold"),
        QStringLiteral("<b>%1</b>%1").arg(QString(100, QLatin1Char('a'))).repeated(1000), true,
        QString(200, QLatin1Char('a')) };
    // Each line of preformatted text in a list item is a list block to a rich-text reader.
    shapes << NotesShape { QStringLiteral("preformatted text of 12,000 lines in a list item"),
        QStringLiteral("<ul><li><pre>") + QStringLiteral("x\n").repeated(12000), false,
        QStringLiteral("<ul><li><pre>x") };
    shapes << NotesShape { QStringLiteral("preformatted text of 1,500 lines in a list item"),
        QStringLiteral("<ul><li><pre>") + QStringLiteral("x\n").repeated(1500), true,
        QStringLiteral("x\nx") };
    shapes << NotesShape { QStringLiteral("1,999 list items in one list"),
        QStringLiteral("<ul>") + QStringLiteral("<li>item").repeated(1999), true,
        QStringLiteral("item\nitem") };
    return shapes;
}

struct MarkupMeasure {
    bool wellFormed = true; // every element closed, in order
    int depth = 0; // how deeply elements nest
    int elements = 0;
    int tableDepth = 0; // how deeply tables nest
    // Characters of text without a place to break the line, outside preformatted text (whose
    // lines are not broken).
    qsizetype longestUnbrokenRun = 0;
};

// Measures the markup that the notes view is given: the subset's tags, and text in which every
// "<" starts a tag.
inline MarkupMeasure measureSubset(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    static const QStringList single = { "br", "hr" };
    MarkupMeasure measure;
    QStringList open;
    qsizetype run = 0;
    qsizetype at = 0;
    const auto text = [&](QStringView piece) {
        if (open.contains(QStringLiteral("pre")))
            return;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QChar c = piece.at(i);
            if (c.isSpace() || c == QChar(0x200B)) {
                run = 0;
            } else {
                ++run;
                measure.longestUnbrokenRun = qMax(measure.longestUnbrokenRun, run);
                if (c == QLatin1Char('&')) // an entity stands for one character
                    i = qMax(i, piece.indexOf(QLatin1Char(';'), i));
            }
        }
    };
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text(QStringView(html).mid(at, match.capturedStart() - at));
        at = match.capturedEnd();
        const QString name = match.captured(2);
        if (single.contains(name)) {
            ++measure.elements;
            run = 0;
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
    text(QStringView(html).mid(at));
    measure.wellFormed = measure.wellFormed && open.isEmpty();
    return measure;
}
