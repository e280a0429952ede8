#pragma once

// Honest release notes of the shapes web pages and older editors give them: inline SVG and MathML,
// forms with a select, scripts and style sheets that compare with "<" after them, and long runs of
// formatting closed as they go. Each is shown as HTML whole, well within the notes' bounds.

#include <QList>
#include <QString>

struct HonestPage {
    QString name;
    QString notes;
    QString lastWords; // the words that end the text shown
};

// An icon as pages inline it: a title for readers of the screen, and paths.
inline QString svgIcon(int i)
{
    return QStringLiteral(
        "<svg class=\"icon\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" aria-hidden=\"true\">"
        "<title>Icon %1</title><path d=\"M8 0a8 8 0 1 0 0 16A8 8 0 0 0 8 0zm0 14.5a6.5 6.5 0 1 1 0-13 "
        "6.5 6.5 0 0 1 0 13z\"/><path fill-rule=\"evenodd\" d=\"M7 4h2v5H7zM7 10h2v2H7z\"/></svg>")
        .arg(i);
}

// Lines of a script or a style sheet that compare with "<".
inline QString comparingLines(int lines)
{
    return QStringLiteral("if (a<b && b<c) { show(a, b, c); }\n").repeated(lines);
}

// A list of changes, each with an icon and a link.
inline QString changelogWithIcons(int changes)
{
    QString notes = QStringLiteral("<h2>Version 1.2</h2><ul class=\"changes\">\n");
    for (int i = 0; i < changes; ++i) {
        notes += QStringLiteral("<li>") + svgIcon(i)
            + QStringLiteral(" <a href=\"https://example.org/changes/%1\" class=\"change\">Change %1</a>: "
                             "fixed the save of pictures chosen from a folder of many files while a read "
                             "was running.</li>\n")
                  .arg(i);
    }
    return notes + QStringLiteral("</ul><p>Fixed.</p>");
}

inline QList<HonestPage> honestPages()
{
    const QString notes = QStringLiteral("<p>Fixed the save of pictures.</p>");
    QString page = QStringLiteral("<html><head><title>Quorvel 1.2</title></head><body><nav>");
    for (int i = 0; i < 12; ++i)
        page += QStringLiteral("<a href=\"/p%1\">").arg(i) + svgIcon(i) + QStringLiteral("Page %1</a> ").arg(i);
    page += QStringLiteral("</nav>") + changelogWithIcons(60).replace(QStringLiteral("<p>Fixed.</p>"), QString())
        + QStringLiteral("<script>\n") + comparingLines(36)
        + QStringLiteral("</script><p>Thanks for reading.</p></body></html>");
    const QString form = QStringLiteral(
        "<form action=\"/download\"><label>Platform <select name=\"os\"><option value=\"linux\">Linux</option>"
        "<option value=\"windows\" selected>Windows</option></select></label> <input type=\"submit\" "
        "value=\"Download\"></form>");
    const QString math = QStringLiteral(
        "<p>Reads now take <math><mi>n</mi><mo>&lt;</mo><msup><mi>n</mi><mn>2</mn></msup></math> steps.</p>");
    QString fonts;
    for (int i = 0; i < 1415; ++i)
        fonts += QStringLiteral("<font face=\"Arial\" size=\"2\" color=\"#333333\" lang=\"en\">Fixed %1.</font> ").arg(i);
    return {
        { QStringLiteral("an empty SVG, then a script of 35 lines"),
            QStringLiteral("<svg></svg><script>") + comparingLines(35) + QStringLiteral("</script>") + notes,
            QStringLiteral("Fixed the save of pictures.") },
        { QStringLiteral("a release page with SVG icons and a script of 36 lines"), page,
            QStringLiteral("Thanks for reading.") },
        { QStringLiteral("a form with a select, then a script of 36 lines"),
            form + QStringLiteral("<script>\n") + comparingLines(36) + QStringLiteral("</script>") + notes,
            QStringLiteral("Fixed the save of pictures.") },
        { QStringLiteral("MathML, then a style sheet whose comment compares"),
            math + QStringLiteral("<style>/* a<b */\n") + comparingLines(40) + QStringLiteral("</style>") + notes,
            QStringLiteral("Fixed the save of pictures.") },
        { QStringLiteral("an SVG icon's style sheet and CDATA, then a script"),
            QStringLiteral("<svg><style><![CDATA[ .a<.b { fill: red } ]]></style><g><circle r=\"2\"/></g></svg>"
                           "<script>")
                + comparingLines(40) + QStringLiteral("</script>") + notes,
            QStringLiteral("Fixed the save of pictures.") },
        { QStringLiteral("1,415 runs of formatting of four attributes, each closed"), fonts,
            QStringLiteral("Fixed 1414.") },
        { QStringLiteral("a changelog with 40 SVG icons"), changelogWithIcons(40), QStringLiteral("Fixed.") },
    };
}
