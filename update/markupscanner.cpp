#include "markupscanner.h"

#include <QString>

#include <algorithm>
#include <array>
#include <iterator>

namespace ReleaseNotesMarkup {

namespace {

// The tokenizer folds the case of ASCII letters only: a name that Unicode folds to "script" (with
// a long s, say) is another tag to it.
bool equalsIgnoringAsciiCase(QStringView text, QLatin1String lower)
{
    if (text.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(lower.at(i).unicode()))
            return false;
    }
    return true;
}

// Whether two names are the same to the tokenizer, which folds the case of ASCII letters only.
bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + (u'a' - u'A'));
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + (u'a' - u'A'));
        if (x != y)
            return false;
    }
    return true;
}

template <size_t N>
bool oneOf(QStringView name, const QLatin1String (&names)[N])
{
    for (const QLatin1String known : names) {
        if (equalsIgnoringAsciiCase(name, known))
            return true;
    }
    return false;
}

bool named(QStringView name, const char* lower)
{
    return equalsIgnoringAsciiCase(name, QLatin1String(lower));
}

// The tags that leave SVG and MathML for HTML wherever they stand in them (a <font> too, with a
// colour, a face or a size).
constexpr QLatin1String kLeaveForeign[] = { QLatin1String("b"), QLatin1String("big"),
    QLatin1String("blockquote"), QLatin1String("body"), QLatin1String("br"), QLatin1String("center"),
    QLatin1String("code"), QLatin1String("dd"), QLatin1String("div"), QLatin1String("dl"), QLatin1String("dt"),
    QLatin1String("em"), QLatin1String("embed"), QLatin1String("h1"), QLatin1String("h2"), QLatin1String("h3"),
    QLatin1String("h4"), QLatin1String("h5"), QLatin1String("h6"), QLatin1String("head"), QLatin1String("hr"),
    QLatin1String("i"), QLatin1String("img"), QLatin1String("li"), QLatin1String("listing"),
    QLatin1String("menu"), QLatin1String("meta"), QLatin1String("nobr"), QLatin1String("ol"), QLatin1String("p"),
    QLatin1String("pre"), QLatin1String("ruby"), QLatin1String("s"), QLatin1String("small"),
    QLatin1String("span"), QLatin1String("strong"), QLatin1String("strike"), QLatin1String("sub"),
    QLatin1String("sup"), QLatin1String("table"), QLatin1String("tt"), QLatin1String("u"), QLatin1String("ul"),
    QLatin1String("var") };

// HTML elements that the parser closes as it opens them, whatever insertion mode it is in, and
// the <html> and <body> tags it only takes attributes from once the body stands: in an
// integration point they leave the tree as it was.
constexpr QLatin1String kLeaveNothingOpen[] = { QLatin1String("area"), QLatin1String("br"),
    QLatin1String("embed"), QLatin1String("img"), QLatin1String("image"), QLatin1String("keygen"),
    QLatin1String("wbr"), QLatin1String("input"), QLatin1String("param"), QLatin1String("source"),
    QLatin1String("track"), QLatin1String("html"), QLatin1String("body") };

// Elements that are neither special, nor a scope's boundary, nor close anything as they start,
// and empty ones closed as they open: a formatting element that they follow closes at its end
// tag as if they were not there.
constexpr QLatin1String kPlain[] = { QLatin1String("span"), QLatin1String("br"), QLatin1String("img"),
    QLatin1String("wbr"), QLatin1String("abbr"), QLatin1String("cite"), QLatin1String("dfn"),
    QLatin1String("kbd"), QLatin1String("samp"), QLatin1String("var"), QLatin1String("q"),
    QLatin1String("mark"), QLatin1String("sub"), QLatin1String("sup"), QLatin1String("time"),
    QLatin1String("bdi"), QLatin1String("bdo"), QLatin1String("ins"), QLatin1String("del"),
    QLatin1String("label"), QLatin1String("acronym") };

// The tags of a table, whose start or end in a select ends it when the select is in a table.
constexpr QLatin1String kTableTags[] = { QLatin1String("caption"), QLatin1String("table"),
    QLatin1String("tbody"), QLatin1String("tfoot"), QLatin1String("thead"), QLatin1String("tr"),
    QLatin1String("td"), QLatin1String("th") };

// The tags a template takes by the rules of the head, which leave it as fresh as it was.
constexpr QLatin1String kHeadTags[] = { QLatin1String("base"), QLatin1String("basefont"),
    QLatin1String("bgsound"), QLatin1String("link"), QLatin1String("meta"), QLatin1String("noframes"),
    QLatin1String("script"), QLatin1String("style"), QLatin1String("title") };

// Foreign elements open at once that no honest page nests: past them the scanner no longer follows.
constexpr size_t kMostForeign = 4096;

// The states of a tag as an HTML tokenizer reads it from its name on, and its end.
enum TagState : quint8 {
    TagName,
    BeforeName,
    Name,
    AfterName,
    BeforeValue,
    DoubleQuoted,
    SingleQuoted,
    Unquoted,
    AfterQuoted,
    SelfClosing,
    TagStates,
    TagEnd = TagStates,
};

// What a tokenizer does in a tag with a character: the state it goes to, and whether the
// character starts an attribute's name.
struct TagStep {
    quint8 next;
    bool startsAttribute;
};

// The classes of characters a tag's states tell apart.
enum TagCharacter : quint8 { Other, Space, Slash, Greater, Equals, DoubleQuote, SingleQuote, TagCharacters };

TagCharacter tagCharacterOf(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\f':
    case u'\r':
    case u' ':
        return Space;
    case u'/':
        return Slash;
    case u'>':
        return Greater;
    case u'=':
        return Equals;
    case u'"':
        return DoubleQuote;
    case u'\'':
        return SingleQuote;
    default:
        return Other;
    }
}

// Whether the character ends an end tag's name where the name is that of the element whose text
// the tokenizer reads: white space, "/" or ">".
bool endsName(char16_t c)
{
    const TagCharacter kind = tagCharacterOf(c);
    return kind == Space || kind == Slash || kind == Greater;
}

// The steps of an HTML tokenizer's tag states (a character that a state hands on to another is
// read as that one reads it), by state and class of character: Other, Space, Slash, Greater,
// Equals, DoubleQuote, SingleQuote.
constexpr TagStep kTagSteps[TagStates][TagCharacters] = {
    /* TagName */
    { { TagName, false }, { BeforeName, false }, { SelfClosing, false }, { TagEnd, false },
        { TagName, false }, { TagName, false }, { TagName, false } },
    /* BeforeName */
    { { Name, true }, { BeforeName, false }, { SelfClosing, false }, { TagEnd, false }, { Name, true },
        { Name, true }, { Name, true } },
    /* Name */
    { { Name, false }, { AfterName, false }, { SelfClosing, false }, { TagEnd, false },
        { BeforeValue, false }, { Name, false }, { Name, false } },
    /* AfterName */
    { { Name, true }, { AfterName, false }, { SelfClosing, false }, { TagEnd, false }, { BeforeValue, false },
        { Name, true }, { Name, true } },
    /* BeforeValue */
    { { Unquoted, false }, { BeforeValue, false }, { Unquoted, false }, { TagEnd, false },
        { Unquoted, false }, { DoubleQuoted, false }, { SingleQuoted, false } },
    /* DoubleQuoted */
    { { DoubleQuoted, false }, { DoubleQuoted, false }, { DoubleQuoted, false }, { DoubleQuoted, false },
        { DoubleQuoted, false }, { AfterQuoted, false }, { DoubleQuoted, false } },
    /* SingleQuoted */
    { { SingleQuoted, false }, { SingleQuoted, false }, { SingleQuoted, false }, { SingleQuoted, false },
        { SingleQuoted, false }, { SingleQuoted, false }, { AfterQuoted, false } },
    /* Unquoted */
    { { Unquoted, false }, { BeforeName, false }, { Unquoted, false }, { TagEnd, false }, { Unquoted, false },
        { Unquoted, false }, { Unquoted, false } },
    /* AfterQuoted */
    { { Name, true }, { BeforeName, false }, { SelfClosing, false }, { TagEnd, false }, { Name, true },
        { Name, true }, { Name, true } },
    /* SelfClosing */
    { { Name, true }, { BeforeName, false }, { SelfClosing, false }, { TagEnd, false }, { Name, true },
        { Name, true }, { Name, true } },
};

// A name longer than this is none that the scanner looks for ("plaintext" is the longest).
constexpr qsizetype kLongestName = 9;

} // namespace

int MarkupScanner::attributesKindOf(QStringView name)
{
    static constexpr QLatin1String kHtmlAndBody[] = { QLatin1String("html"), QLatin1String("body") };
    // The formatting elements but <a>, each a kind of its own.
    static constexpr QLatin1String kFormatting[] = { QLatin1String("b"), QLatin1String("big"),
        QLatin1String("code"), QLatin1String("em"), QLatin1String("font"), QLatin1String("i"),
        QLatin1String("nobr"), QLatin1String("s"), QLatin1String("small"), QLatin1String("strike"),
        QLatin1String("strong"), QLatin1String("tt"), QLatin1String("u") };
    static_assert(std::size(kFormatting) + 1 == size_t(kKinds));
    for (const QLatin1String known : kHtmlAndBody) {
        if (equalsIgnoringAsciiCase(name, known))
            return kHtmlOrBody;
    }
    for (int i = 0; i < int(std::size(kFormatting)); ++i) {
        if (equalsIgnoringAsciiCase(name, kFormatting[i]))
            return i + 1;
    }
    return named(name, "a") ? kAnchor : kNoKind;
}

// Where the name of a tag that starts at `from` ends: at white space, "/" or ">" (every other
// character, "<" and quotes too, belongs to it), or at the end of the notes.
qsizetype MarkupScanner::nameEnd(qsizetype from) const
{
    qsizetype at = from;
    while (at < html_.size() && !endsName(html_.at(at).unicode()))
        ++at;
    return at;
}

// Where a tag whose name starts at `from` ends (just past its ">", or the end of the notes), and
// the attributes the tokenizer reads in it.
qsizetype MarkupScanner::tagEnd(qsizetype from, qsizetype& attributes, bool* selfClosing) const
{
    attributes = 0;
    quint8 state = TagName;
    for (qsizetype at = from; at < html_.size(); ++at) {
        // A quoted value (an icon's path data, say) ends only at its quote.
        if (state == DoubleQuoted || state == SingleQuoted) {
            at = html_.indexOf(state == DoubleQuoted ? u'"' : u'\'', at);
            if (at < 0)
                break;
        }
        const TagStep step = kTagSteps[state][tagCharacterOf(html_.at(at).unicode())];
        attributes += step.startsAttribute ? 1 : 0;
        if (step.next == TagEnd) {
            if (selfClosing)
                *selfClosing = state == SelfClosing;
            return at + 1;
        }
        state = step.next;
    }
    if (selfClosing)
        *selfClosing = false;
    return html_.size();
}

// Where a comment whose text starts at `from` (just past its "<!--") ends, just past it: at
// "-->" or "--!>" (more dashes before them belong to the comment), or at once for "<!-->" and
// "<!--->", or at the end of the notes.
qsizetype MarkupScanner::commentEnd(qsizetype from) const
{
    const qsizetype size = html_.size();
    if (from < size && html_.at(from) == u'>')
        return from + 1;
    if (from + 1 < size && html_.at(from) == u'-' && html_.at(from + 1) == u'>')
        return from + 2;
    for (qsizetype dashes = html_.indexOf(QLatin1String("--"), from); dashes >= 0;
         dashes = html_.indexOf(QLatin1String("--"), dashes)) {
        qsizetype at = dashes + 2;
        while (at < size && html_.at(at) == u'-')
            ++at;
        if (at < size && html_.at(at) == u'>')
            return at + 1;
        if (at + 1 < size && html_.at(at) == u'!' && html_.at(at + 1) == u'>')
            return at + 2;
        dashes = at;
    }
    return size;
}

// Where a bogus comment (and a doctype, which ends as one does) ends: just past the next ">".
qsizetype MarkupScanner::bogusCommentEnd(qsizetype from) const
{
    const qsizetype end = html_.indexOf(u'>', from);
    return end < 0 ? html_.size() : end + 1;
}

// Whether an end tag of the element named `name` (in lower case) starts at `at`, as it ends the
// element's raw text: "</", the name in either case, then white space, "/" or ">".
bool MarkupScanner::endTagNamedAt(qsizetype at, QLatin1String name) const
{
    const qsizetype after = at + 2 + name.size();
    if (after >= html_.size() || html_.at(at + 1) != u'/' || !endsName(html_.at(after).unicode()))
        return false;
    return equalsIgnoringAsciiCase(html_.sliced(at + 2, name.size()), name);
}

// Where the raw text of an element (of style, xmp, iframe, noembed or noframes, or the text of a
// text area or a title) that starts at `from` ends: the "<" of its end tag, or the end of the
// notes.
qsizetype MarkupScanner::rawTextEnd(qsizetype from) const
{
    for (qsizetype at = html_.indexOf(QLatin1String("</"), from); at >= 0;
         at = html_.indexOf(QLatin1String("</"), at + 1)) {
        if (endTagNamedAt(at, rawTextName_))
            return at;
    }
    return html_.size();
}

// Where the text of a script that starts at `from` ends: the "<" of its end tag, or the end of the
// notes. Inside "<!--" the tokenizer reads a "<script" as a script within it (double escaped),
// whose "</script" ends that one only; "-->" leaves both.
qsizetype MarkupScanner::scriptEnd(qsizetype from) const
{
    const QLatin1String script("script");
    enum State {
        Data,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        DoubleEscaped,
        DoubleEscapedDash,
        DoubleEscapedDashDash
    };
    // The letters of a name that starts at `at`, and whether white space, "/" or ">" follows
    // them (past which `at` is left).
    const auto scriptNamedAt = [&](qsizetype& at) {
        const qsizetype start = at;
        while (at < html_.size() && isAsciiLetter(html_.at(at).unicode()))
            ++at;
        if (at >= html_.size() || !endsName(html_.at(at).unicode()))
            return false;
        const bool named = equalsIgnoringAsciiCase(html_.sliced(start, at - start), QLatin1String("script"));
        ++at;
        return named;
    };
    const qsizetype size = html_.size();
    State state = Data;
    qsizetype at = from;
    while (at < size) {
        if (state == Data) {
            const qsizetype open = html_.indexOf(u'<', at);
            if (open < 0)
                return size;
            if (open + 1 < size && html_.at(open + 1) == u'/' && endTagNamedAt(open, script))
                return open;
            if (html_.sliced(open).startsWith(QLatin1String("<!--"))) {
                state = EscapedDashDash;
                at = open + 4;
            } else {
                at = open + 1;
            }
            continue;
        }
        const char16_t c = html_.at(at).unicode();
        if (c == u'<') {
            const bool doubly = state >= DoubleEscaped;
            if (at + 1 < size && html_.at(at + 1) == u'/') {
                if (!doubly && endTagNamedAt(at, script))
                    return at;
                if (doubly) {
                    qsizetype after = at + 2;
                    if (scriptNamedAt(after)) {
                        state = Escaped;
                        at = after;
                        continue;
                    }
                }
            } else if (!doubly && at + 1 < size && isAsciiLetter(html_.at(at + 1).unicode())) {
                qsizetype after = at + 1;
                if (scriptNamedAt(after)) {
                    state = DoubleEscaped;
                    at = after;
                    continue;
                }
            }
            state = doubly ? DoubleEscaped : Escaped;
            ++at;
            continue;
        }
        switch (state) {
        case Escaped:
        case EscapedDash:
            state = c == u'-' ? State(state + 1) : Escaped;
            break;
        case EscapedDashDash:
            state = c == u'-' ? EscapedDashDash : c == u'>' ? Data : Escaped;
            break;
        case DoubleEscaped:
        case DoubleEscapedDash:
            state = c == u'-' ? State(state + 1) : DoubleEscaped;
            break;
        case DoubleEscapedDashDash:
            state = c == u'-' ? DoubleEscapedDashDash : c == u'>' ? Data : DoubleEscaped;
            break;
        case Data:
            break;
        }
        ++at;
    }
    return size;
}

// Reads every "<" followed by a letter, or "</" followed by one, from where the scanner stands on
// (just past a tag after which it cannot follow the tree) as the start of a tag as far as the tokenizer would read it, each on its own. The attributes
// each start would read are counted from the end of the notes back, in every state at once, so
// that the count takes a few steps a character however the tags overlap.
void MarkupScanner::readEverywhere()
{
    mode_ = Mode::Everywhere;
    const qsizetype from = at_;
    const qsizetype size = html_.size();
    // Of each state, the attributes a tag in it starts from the next character on.
    std::array<qsizetype, TagStates> after {};
    // Those of a tag's name read from one and two characters on.
    qsizetype nameAfter[2] = {};
    for (qsizetype i = size - 1; i >= from; --i) {
        const char16_t c = html_.at(i).unicode();
        const TagCharacter kind = tagCharacterOf(c);
        std::array<qsizetype, TagStates> here {};
        for (int state = 0; state < TagStates; ++state) {
            const TagStep step = kTagSteps[state][kind];
            here[state] = (step.startsAttribute ? 1 : 0) + (step.next == TagEnd ? 0 : after[step.next]);
        }
        if (c == u'<' && i + 1 < size) {
            if (isAsciiLetter(html_.at(i + 1).unicode())) {
                qsizetype end = i + 1;
                while (end < size && end - i <= kLongestName + 1 && !endsName(html_.at(end).unicode()))
                    ++end;
                everywhere_.push_back(
                    { i, nameAfter[0], false, attributesKindOf(html_.sliced(i + 1, end - i - 1)), false, false });
            } else if (html_.at(i + 1) == u'/' && i + 2 < size && isAsciiLetter(html_.at(i + 2).unicode())) {
                everywhere_.push_back({ i, nameAfter[1], true, kNoKind, false, false });
            }
        }
        nameAfter[1] = nameAfter[0];
        nameAfter[0] = here[TagName];
        after = here;
    }
    std::reverse(everywhere_.begin(), everywhere_.end());
}

bool MarkupScanner::next(Tag& tag)
{
    const qsizetype size = html_.size();
    for (;;) {
        switch (mode_) {
        case Mode::Done:
            return false;
        case Mode::Everywhere:
            if (nextEverywhere_ < everywhere_.size()) {
                tag = everywhere_[nextEverywhere_++];
                return true;
            }
            mode_ = Mode::Done;
            return false;
        case Mode::RawText:
        case Mode::Script: {
            const qsizetype end = mode_ == Mode::Script ? scriptEnd(at_) : rawTextEnd(at_);
            if (end >= size) {
                mode_ = Mode::Done;
                return false;
            }
            // The element of the raw text is closed by its end tag, wherever it stood.
            tag = Tag { end, 0, true, kNoKind, false, false };
            at_ = tagEnd(end + 2, tag.attributes);
            mode_ = Mode::Data;
            return true;
        }
        case Mode::Data:
            break;
        }
        const qsizetype open = html_.indexOf(u'<', at_);
        noteText(at_, open < 0 ? size : open);
        if (open < 0 || open + 1 >= size) {
            mode_ = Mode::Done;
            return false;
        }
        const char16_t next = html_.at(open + 1).unicode();
        if (isAsciiLetter(next)) {
            const QStringView name = html_.sliced(open + 1, nameEnd(open + 1) - open - 1);
            tag = Tag { open, 0, false, attributesKindOf(name), context_ == Context::Html, oneOf(name, kPlain) };
            bool selfClosing = false;
            at_ = tagEnd(open + 1, tag.attributes, &selfClosing);
            startTag(name, selfClosing, tag.attributes);
            return true;
        }
        if (next == u'/') {
            if (open + 2 >= size) {
                mode_ = Mode::Done;
                return false;
            }
            const char16_t first = html_.at(open + 2).unicode();
            if (isAsciiLetter(first)) {
                const QStringView name = html_.sliced(open + 2, nameEnd(open + 2) - open - 2);
                tag = Tag { open, 0, true, attributesKindOf(name), context_ == Context::Html, false };
                at_ = tagEnd(open + 2, tag.attributes);
                endTag(name);
                return true;
            }
            at_ = first == u'>' ? open + 3 : bogusCommentEnd(open + 2);
        } else if (next == u'!') {
            const QStringView rest = html_.sliced(open);
            if (rest.startsWith(QLatin1String("<!--"))) {
                at_ = commentEnd(open + 4);
            } else if (context_ == Context::Foreign && rest.startsWith(QLatin1String("<![CDATA["))) {
                const qsizetype end = html_.indexOf(QLatin1String("]]>"), open + 9);
                at_ = end < 0 ? size : end + 3;
            } else {
                at_ = bogusCommentEnd(open + 2);
            }
        } else if (next == u'?') {
            at_ = bogusCommentEnd(open + 1);
        } else {
            noteText(open, open + 1);
            at_ = open + 1;
        }
    }
}

// Notes text read in HTML content, as far as it tells that the body has started: text that is not
// white space starts it (and text in a template, which may stand in the head, does not count).
void MarkupScanner::noteText(qsizetype from, qsizetype to)
{
    if (bodyText_ || context_ != Context::Html || templateSeen_)
        return;
    for (qsizetype at = from; at < to; ++at) {
        const char16_t c = html_.at(at).unicode();
        if (c != 0 && tagCharacterOf(c) != Space) {
            bodyText_ = true;
            return;
        }
    }
}

// Whether the start tag of the name starts raw text, script or plain text where the tree builder
// takes it by the rules of HTML; if so the scanner reads it so.
bool MarkupScanner::enterTextOf(QStringView name)
{
    static constexpr QLatin1String kRawText[]
        = { QLatin1String("style"), QLatin1String("xmp"), QLatin1String("iframe"), QLatin1String("noembed"),
              QLatin1String("noframes"), QLatin1String("textarea"), QLatin1String("title") };
    if (name.size() > kLongestName)
        return false;
    if (named(name, "script")) {
        mode_ = Mode::Script;
        return true;
    }
    if (named(name, "plaintext")) {
        mode_ = Mode::Done;
        return true;
    }
    for (const QLatin1String rawText : kRawText) {
        if (equalsIgnoringAsciiCase(name, rawText)) {
            mode_ = Mode::RawText;
            rawTextName_ = rawText;
            return true;
        }
    }
    return false;
}

void MarkupScanner::startTag(QStringView name, bool selfClosing, qsizetype attributes)
{
    switch (context_) {
    case Context::Html:
        htmlStartTag(name, selfClosing);
        return;
    case Context::Select:
        // A select ignores every other tag, raw-text ones among them.
        if (named(name, "select") || named(name, "input") || named(name, "keygen")) {
            context_ = Context::Html;
        } else if (named(name, "textarea")) {
            context_ = Context::Html;
            enterTextOf(name);
        } else if (named(name, "script")) {
            enterTextOf(name);
        } else if (named(name, "template") || oneOf(name, kTableTags)) {
            readEverywhere();
        }
        return;
    case Context::TemplateColumns:
        // Its columns ignore every tag but another column and a template.
        if (named(name, "template"))
            readEverywhere();
        return;
    case Context::Foreign:
        break;
    }
    const ForeignElement& current = foreign_.back();
    const bool readAsHtml = current.integrationPoint
        && !(current.mathMl && (named(name, "mglyph") || named(name, "malignmark")));
    if (readAsHtml) {
        integrationPointStartTag(name, selfClosing);
        return;
    }
    if (named(name, "font") && attributes > 0) {
        // Whether it leaves depends on its attributes' names.
        readEverywhere();
        return;
    }
    if (!oneOf(name, kLeaveForeign)) {
        if (!selfClosing)
            openForeign(name, current.mathMl);
        return;
    }
    while (!foreign_.empty() && !foreign_.back().integrationPoint)
        foreign_.pop_back();
    if (foreign_.empty()) {
        context_ = Context::Html;
        htmlStartTag(name, selfClosing);
    } else {
        integrationPointStartTag(name, selfClosing);
    }
}

void MarkupScanner::htmlStartTag(QStringView name, bool selfClosing)
{
    if (templateFresh_) {
        if (named(name, "col")) {
            templateFresh_ = false;
            context_ = Context::TemplateColumns;
            return;
        }
        if (!oneOf(name, kHeadTags) && !named(name, "template"))
            templateFresh_ = false;
    }
    if (named(name, "template")) {
        if (templates_ > 0) {
            readEverywhere();
            return;
        }
        ++templates_;
        templateFresh_ = true;
        templateSeen_ = true;
    } else if (named(name, "svg") || named(name, "math")) {
        if (!selfClosing) {
            context_ = Context::Foreign;
            foreign_.push_back({ name, named(name, "math"), false });
        }
    } else if (named(name, "select")) {
        context_ = Context::Select;
    } else if (named(name, "frameset")) {
        // Once text has started the body, the parser ignores it; before, it may take the page.
        if (!bodyText_)
            readEverywhere();
    } else {
        enterTextOf(name);
    }
}

// A start tag in an SVG or MathML integration point, which the tree builder takes by the rules of
// HTML: raw text and new SVG and MathML are followed, and so are elements closed as they open;
// an HTML element left open there is not.
void MarkupScanner::integrationPointStartTag(QStringView name, bool selfClosing)
{
    if (named(name, "svg") || named(name, "math")) {
        if (!selfClosing)
            openForeign(name, named(name, "math"));
    } else if (!enterTextOf(name) && !oneOf(name, kLeaveNothingOpen)) {
        readEverywhere();
    }
}

void MarkupScanner::openForeign(QStringView name, bool mathMl)
{
    static constexpr QLatin1String kSvgPoints[]
        = { QLatin1String("foreignobject"), QLatin1String("desc"), QLatin1String("title") };
    static constexpr QLatin1String kMathMlPoints[] = { QLatin1String("mi"), QLatin1String("mo"),
        QLatin1String("mn"), QLatin1String("ms"), QLatin1String("mtext") };
    // An annotation is read as HTML or not by its encoding.
    if ((mathMl && named(name, "annotation-xml")) || foreign_.size() >= kMostForeign) {
        readEverywhere();
        return;
    }
    foreign_.push_back({ name, mathMl, mathMl ? oneOf(name, kMathMlPoints) : oneOf(name, kSvgPoints) });
}

void MarkupScanner::endTag(QStringView name)
{
    switch (context_) {
    case Context::Html:
        if (templates_ > 0 && named(name, "template")) {
            --templates_;
            templateFresh_ = false;
        }
        return;
    case Context::Select:
        if (named(name, "select"))
            context_ = Context::Html;
        else if (named(name, "template") || oneOf(name, kTableTags))
            readEverywhere();
        return;
    case Context::TemplateColumns:
        if (named(name, "template")) {
            --templates_;
            context_ = Context::Html;
        }
        return;
    case Context::Foreign:
        break;
    }
    // The innermost SVG or MathML element of its name closes, and all inside it; one of no open
    // element's name goes on to the HTML around them, whose rules may close them or not.
    for (size_t i = foreign_.size(); i-- > 0;) {
        if (sameName(foreign_[i].name, name)) {
            foreign_.resize(i);
            if (foreign_.empty())
                context_ = Context::Html;
            return;
        }
    }
    readEverywhere();
}

} // namespace ReleaseNotesMarkup
