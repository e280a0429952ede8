#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace ReleaseNotesMarkup {

// Reads release notes for their tags as the parser's tokenizer (gumbo's) reads them, before the
// parse, so that the work the parser will do with them can be counted: the text of script,
// style, xmp, iframe, noembed and noframes elements and of text areas and titles is text to their
// own end tag (a script's with its escapes, as the tokenizer reads "<!--" and "<script>" inside
// it), plaintext runs to the end, comments end where the tokenizer ends them, "<!...", "<?..." and
// "</" followed by no letter are bogus comments to the next ">", and a ">" in a quoted value ends
// no tag. Nothing the tokenizer reads as a tag is missed, and text an honest page writes in a
// script or a comment ("if (a<b && b<c)") is not read as tags.
//
// Gumbo leaves noscript's content as markup (it runs no script), and where the tree builder decides
// that a tag the tokenizer would read as raw text is not (in SVG and MathML, whose <style> and
// <title> hold markup and whose <![CDATA[ is CDATA; in a <select> or a <frameset>, which ignore most
// tags), the scanner cannot know what it decides without building the tree: from the first start
// tag of svg, math, select or frameset on, every "<" followed by a letter is read as the start of a
// tag as far as the tokenizer would read it, each on its own, whatever stands around it. Real notes
// hold none of them; notes that do are counted high, never low.
class MarkupScanner {
public:
    struct Tag {
        qsizetype at = 0; // the tag's "<"
        qsizetype attributes = 0; // the attributes the tokenizer reads in it
        bool end = false; // an end tag
        // What the parser does with its attributes beyond reading them (a start tag's only):
        // see attributesKindOf.
        int kind = -1;
    };

    // What the parser does with the attributes of a start tag beyond reading them, by its name:
    // kNoKind for nothing; kHtmlOrBody for an <html> or a <body> tag, whose attributes it adds to
    // those of the element that the first such tag made, each unless that element has one of its
    // name already; and 1 to kKinds - 1 for the formatting elements but <a>, each of which it
    // compares, attributes and all, with those of its name still open before it. An <a> is
    // compared with no other: the parser ends an <a> still open before it starts another.
    static constexpr int kNoKind = -1;
    static constexpr int kHtmlOrBody = 0;
    static constexpr int kKinds = 14;
    static int attributesKindOf(QStringView name);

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

    qsizetype tagEnd(qsizetype from, qsizetype& attributes) const;
    qsizetype nameEnd(qsizetype from) const;
    qsizetype commentEnd(qsizetype from) const;
    qsizetype bogusCommentEnd(qsizetype from) const;
    qsizetype rawTextEnd(qsizetype from) const;
    qsizetype scriptEnd(qsizetype from) const;
    bool endTagNamedAt(qsizetype at, QLatin1String name) const;
    void enterContentOf(QStringView name);
    void readEverywhere();

    QStringView html_;
    qsizetype at_ = 0;
    Mode mode_ = Mode::Data;
    QLatin1String rawTextName_;
    // Of Everywhere: the tags from where it began, read all at once, and the next of them.
    std::vector<Tag> everywhere_;
    size_t nextEverywhere_ = 0;
};

} // namespace ReleaseNotesMarkup
