#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace ReleaseNotesMarkup {

// Whether the character is an ASCII letter, the only letters that start a tag's name.
inline bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Reads release notes for their tags as the parser's tokenizer (gumbo's) reads them, before the
// parse, so that the work the parser will do with them can be counted: the text of script,
// style, xmp, iframe, noembed and noframes elements and of text areas and titles is text to their
// own end tag (a script's with its escapes, as the tokenizer reads "<!--" and "<script>" inside
// it), plaintext runs to the end, comments end where the tokenizer ends them, "<!...", "<?..." and
// "</" followed by no letter are bogus comments to the next ">", and a ">" in a quoted value ends
// no tag. Nothing the tokenizer reads as a tag is missed, and text an honest page writes in a
// script or a comment ("if (a<b && b<c)") is not read as tags.
//
// Whether a start tag of those names starts raw text is the tree builder's choice, and so is
// whether "<![CDATA[" starts CDATA. The scanner follows the tree as far as that choice needs:
// SVG and MathML elements as the parser nests and closes them (their <style> and <title> hold
// markup, their "<![CDATA[" is CDATA; an HTML tag among them that leaves them, and their
// integration points, where HTML is read again), a <select> (which ignores all but <script> and
// the tags that end it), a template whose first tag is a column (which ignores every raw-text
// tag), and a <frameset> once text has started the body (which then ignores it). Where the tree
// could go more than one way and that changes how the tokenizer reads on (HTML elements inside an
// SVG integration point, an end tag no SVG or MathML element matches, a table's tags in a select,
// a frameset that may replace the body, templates in templates), it reads every "<" followed by a
// letter from there on as the start of a tag, as far as the tokenizer would read it, each on its
// own, whatever stands around it: such notes are counted high, never low. Honest notes (inline
// icons, forms, scripts and style sheets after them) keep to what it follows.
class MarkupScanner {
public:
    struct Tag {
        qsizetype at = 0; // the tag's "<"
        qsizetype attributes = 0; // the attributes the tokenizer reads in it
        bool end = false; // an end tag
        // What the parser does with the attributes of a start tag beyond reading them, and which
        // formatting element an end tag closes: see attributesKindOf.
        int kind = -1;
        // Read where the tree builder certainly takes it by the rules of HTML content (neither in
        // SVG or MathML, nor in a select, a template's columns or a frameset, nor past a point the
        // scanner cannot follow).
        bool inBody = false;
        // A start tag of an element that never takes part in how the parser closes formatting:
        // neither special (no formatting element is moved into it when one closes), nor a scope's
        // boundary, nor one that closes others as it starts (a span, a line break, a picture).
        bool plain = false;
    };

    // What the parser does with the attributes of a start tag beyond reading them, by its name:
    // kNoKind for nothing; kHtmlOrBody for an <html> or a <body> tag, whose attributes it adds to
    // those of the element that the first such tag made, each unless that element has one of its
    // name already; and 1 to kKinds - 1 for the formatting elements but <a>, each of which it
    // compares, attributes and all, with those of its name still open before it. An <a>
    // (kAnchor) is compared with no other: the parser ends an <a> still open before it starts
    // another.
    static constexpr int kNoKind = -1;
    static constexpr int kHtmlOrBody = 0;
    static constexpr int kKinds = 14;
    static constexpr int kAnchor = kKinds;
    static int attributesKindOf(QStringView name);
    // Whether the kind is a formatting element's whose attributes the parser compares.
    static bool compared(int kind) { return kind > kHtmlOrBody && kind < kKinds; }

    explicit MarkupScanner(QStringView html) : html_(html) { }

    // The next tag of the notes, in their order; false past the last.
    bool next(Tag& tag);

private:
    enum class Mode {
        Data,
        RawText, // to the end tag named rawTextName_
        Script,
        Everywhere, // every "<" followed by a letter, see above
        Done,
    };
    // Where the tree builder stands, as far as it decides how the tokenizer reads on.
    enum class Context {
        Html,
        Foreign, // inside the SVG and MathML elements of foreign_
        Select,
        TemplateColumns, // a template whose first tag was a column
    };
    // An SVG or MathML element still open, as the tree builder nests them.
    struct ForeignElement {
        QStringView name;
        bool mathMl;
        // An SVG foreignObject, desc or title, or a MathML mi, mo, mn, ms or mtext: start tags in
        // it are read as HTML.
        bool integrationPoint;
    };

    qsizetype tagEnd(qsizetype from, qsizetype& attributes, bool* selfClosing = nullptr) const;
    qsizetype nameEnd(qsizetype from) const;
    qsizetype commentEnd(qsizetype from) const;
    qsizetype bogusCommentEnd(qsizetype from) const;
    qsizetype rawTextEnd(qsizetype from) const;
    qsizetype scriptEnd(qsizetype from) const;
    bool endTagNamedAt(qsizetype at, QLatin1String name) const;
    void noteText(qsizetype from, qsizetype to);
    void startTag(QStringView name, bool selfClosing, qsizetype attributes);
    void htmlStartTag(QStringView name, bool selfClosing);
    void integrationPointStartTag(QStringView name, bool selfClosing);
    void openForeign(QStringView name, bool mathMl);
    void endTag(QStringView name);
    bool enterTextOf(QStringView name);
    void readEverywhere();

    QStringView html_;
    qsizetype at_ = 0;
    Mode mode_ = Mode::Data;
    Context context_ = Context::Html;
    QLatin1String rawTextName_;
    std::vector<ForeignElement> foreign_;
    // Templates open, and whether the innermost has had no start tag yet but those of the head.
    int templates_ = 0;
    bool templateFresh_ = false;
    bool templateSeen_ = false;
    // Whether text has started the body, after which the parser ignores a <frameset>.
    bool bodyText_ = false;
    // Of Everywhere: the tags from where it began, read all at once, and the next of them.
    std::vector<Tag> everywhere_;
    size_t nextEverywhere_ = 0;
};

} // namespace ReleaseNotesMarkup
