#include "releasenotesmarkup.h"

#include "markupscanner.h"
#include "threadprocessortime.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <gumbo.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ReleaseNotesMarkup {

namespace {

// Processor time of the calling thread: what the parse costs, whatever else the machine runs.
qint64 threadMs()
{
    return threadProcessorNs() / 1'000'000;
}

// The parser's every allocation, kept in a list so that all of it can be freed at once, and
// counted against the parser's bounds. Past a bound the parse is abandoned by a jump back to
// its start: the parser is plain C and keeps all its state in what it allocated here.
class Arena {
public:
    Arena(qsizetype maxAllocations, qsizetype maxBytes)
        : maxAllocations_(size_t(maxAllocations)), maxBytes_(size_t(maxBytes)), startMs_(threadMs())
    {
    }
    ~Arena()
    {
        Block* block = head_.next;
        while (block != &head_) {
            Block* next = block->next;
            std::free(block);
            block = next;
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    static void* allocate(void* userdata, size_t size)
    {
        auto* arena = static_cast<Arena*>(userdata);
        arena->bytes_ += size;
        if (++arena->allocations_ > arena->maxAllocations_ || arena->bytes_ > arena->maxBytes_
            || ((arena->allocations_ & 63) == 0 && arena->pastBackstop()))
            std::longjmp(arena->jump, 1);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block)
            std::longjmp(arena->jump, 1);
        block->size = size;
        block->prev = &arena->head_;
        block->next = arena->head_.next;
        arena->head_.next->prev = block;
        arena->head_.next = block;
        return block + 1;
    }

    static void release(void* userdata, void* pointer)
    {
        if (!pointer)
            return;
        auto* arena = static_cast<Arena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        arena->bytes_ -= block->size;
        std::free(block);
    }

    std::jmp_buf jump;

private:
    // The processor time of the parsing thread: what the parse costs, whatever else the machine runs.
    bool pastBackstop() const
    {
        return (threadMs() - startMs_) * parserTimeSlowing.get() > kParserBackstopMs;
    }

    // Sized to keep what follows it aligned as malloc aligns.
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        size_t size;
    };
    Block head_ { &head_, &head_, 0 };
    size_t allocations_ = 0;
    size_t bytes_ = 0;
    size_t maxAllocations_;
    size_t maxBytes_;
    qint64 startMs_;
};

// The parse, or none when the parser went past a bound. Nothing here needs destroying when the
// parser jumps back: the arena holds everything.
GumboOutput* parse(const QByteArray& utf8, Arena& arena)
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = &arena;
    // Parse errors are not used; recording them would only cost.
    options.max_errors = 0;
    GumboOutput* volatile output = nullptr;
    if (setjmp(arena.jump) == 0)
        output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    return output;
}

const GumboVector* childrenOf(const GumboNode* node)
{
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

GumboNode* child(const GumboVector* children, unsigned int i)
{
    return static_cast<GumboNode*>(children->data[i]);
}

// The depth of the parse tree, measured without recursion and only as far as the limit: the
// writer below walks the tree recursively.
bool shallowerThan(const GumboNode* document, int limit)
{
    struct Step {
        const GumboNode* node;
        int depth;
    };
    std::vector<Step> pending { { document, 0 } };
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (step.depth > limit)
            return false;
        if (const GumboVector* children = childrenOf(step.node)) {
            for (unsigned int i = 0; i < children->length; ++i)
                pending.push_back({ child(children, i), step.depth + 1 });
        }
    }
    return true;
}

QString attribute(const GumboNode* element, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

bool hasAttribute(const GumboNode* element, const char* name)
{
    return gumbo_get_attribute(&element->v.element.attributes, name) != nullptr;
}

constexpr QChar kPlaceToBreak(0x200B); // zero-width space

// The code point at `at`, and the code units it takes.
char32_t codeAt(QStringView text, qsizetype at, qsizetype& units)
{
    units = 1;
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    }
    return text.at(at).unicode();
}

bool markAt(QStringView text, qsizetype at)
{
    qsizetype units = 0;
    return QChar::isMark(codeAt(text, at, units));
}

// One of the two letters of a flag (a regional indicator).
bool regionalIndicatorAt(QStringView text, qsizetype at)
{
    qsizetype units = 0;
    const char32_t code = codeAt(text, at, units);
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

// Where the first pictograph of the text beyond the `room` left begins, each one met before it
// taking its place in the room; -1 when the room holds them all.
qsizetype pictographBeyond(QStringView text, qsizetype& room)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype units = 0;
        const char32_t code = codeAt(text, i, units);
        if (isPictograph(code)) {
            if (room == 0)
                return i;
            --room;
        }
        i += units - 1;
    }
    return -1;
}

// Whether a character (a grapheme cluster) begins at `at`, within the text given to the boundary
// finder, which stands there: where the finder finds a boundary that no mark follows. Its
// boundaries are Qt's layout's, but in Burmese it finds them before marks too, which must stay
// with the letter before them.
bool characterStartsAt(const QTextBoundaryFinder& characters, QStringView text, qsizetype at)
{
    return at == 0 || (characters.isAtBoundary() && !markAt(text, at));
}

// The last place at or before `at` where a character begins. The few code points before a place
// decide whether a character begins there, but for the letters of flags, which pair from the start
// of their run: so the boundary finder is given a little of the text before the place, and a run
// of such letters whole, never all the text before it (Qt reads Thai from a dictionary for
// characters too, in time that grows with the square of a run's length). A character longer than
// that, of more marks than any script's, is cut at `at`, never between the two halves of a code
// point: its marks beyond kMaxCharacterLength are dropped anyway.
qsizetype characterStart(const QString& text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return qBound(qsizetype(0), at, text.size());
    qsizetype from = qMax(qsizetype(0), at - 4 * kMaxCharacterLength);
    if (from > 0 && text.at(from).isLowSurrogate())
        --from;
    while (from >= 2 && regionalIndicatorAt(text, from - 2))
        from -= 2;
    const QStringView window = QStringView(text).mid(from, qMin(text.size(), at + 2) - from);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
    qsizetype start = at - from;
    characters.setPosition(start);
    while (start > 0 && !characterStartsAt(characters, window, start))
        start = qMax(characters.toPreviousBoundary(), qsizetype(0));
    if (start > 0 || from == 0)
        return from + start;
    return text.at(at).isLowSurrogate() ? at - 1 : at;
}

// The first characters of a text, as far as `most` code units, never cut inside a character.
QString startOfText(const QString& text, qsizetype most)
{
    return text.left(characterStart(text, most));
}

// The white space that Qt's HTML reader turns into a plain space (all but the no-break space
// and the paragraph separator), so that a line breaker sees what the layout will.
bool readAsSpace(QChar c)
{
    return c.isSpace() && c != QChar(QChar::Nbsp) && c != QChar(QChar::ParagraphSeparator);
}

// How a line of text is laid out: wrapped as HTML (its white space collapsed), as preformatted
// text (neither), or as plain text (wrapped, its white space kept).
enum class Layout {
    Wrapped,
    Preformatted,
    Plain,
};

constexpr char16_t kNothing = 0;
// What a line's edits put before a code unit where Qt's layout would lose a zero-width space:
// a zero-width space followed by a Mongolian vowel separator (see placesKeptFew).
constexpr char16_t kPlaceToBreakInThai = 0x180E;
constexpr QChar kLineSeparator(QChar::LineSeparator); // a line break (<br>) to Qt's layout

// What goes before a code unit, as shown.
void appendBefore(QString& shown, char16_t before)
{
    if (before == kPlaceToBreakInThai)
        shown += kPlaceToBreak;
    shown += QChar(before);
}

// How one line of text is to be shown: which code units are dropped (those beyond
// kMaxCharacterLength in a character), what goes before each (nothing, a place to break, one that
// Qt's layout keeps in Thai, or a line break), and which marks that follow no letter get a base
// (kMarkBase) just before them.
struct LineEdits {
    std::vector<bool> dropped;
    std::vector<char16_t> before;
    std::vector<bool> based;
    qsizetype lineBreaks = 0; // the line breaks among them
};

// Whether the shaper passes over the code point in its search back for a mark's base: a mark,
// or a format character, which takes no room (joiners, bidi controls, zero-width spaces).
bool passedOverForABase(char32_t code)
{
    return QChar::isMark(code) || QChar::category(code) == QChar::Other_Format;
}

// Gives a base to each mark of the line, as its edits show it, that follows a stretch of
// kMaxCharacterLength code units and more that the shaper passes over in its search for the
// mark's base: the search then stops at once. Every character of a real script, its letter and
// the marks, joiners and bidi marks written with it, is shorter than that (and longer ones are cut
// to it), so a mark of real text never gets one: only the marks of a text that is little else but
// marks and invisible characters do, one in each such stretch.
void baseLooseMarks(const QString& text, LineEdits& edits)
{
    qsizetype stretch = 0; // code units passed over since the last code point that stops a search
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const char16_t before = edits.before[size_t(i)]; before != kNothing)
            stretch = passedOverForABase(before) ? stretch + (before == kPlaceToBreakInThai ? 2 : 1) : 0;
        if (edits.dropped[size_t(i)])
            continue;
        qsizetype units = 0;
        const char32_t code = codeAt(text, i, units);
        if (QChar::isMark(code) && stretch >= kMaxCharacterLength) {
            edits.based[size_t(i)] = true;
            stretch = 0;
        }
        stretch = passedOverForABase(code) ? stretch + units : 0;
        i += units - 1;
    }
}

// Drops the format characters (bidi controls, joiners, zero-width spaces, tags, ...), which take
// no room of their own, beyond the first kMaxCharacterLength code units of a run of them.
void dropInvisibleRuns(const QString& text, std::vector<bool>& dropped)
{
    qsizetype invisible = 0; // code units of the format characters just before
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (QChar::category(code) != QChar::Other_Format) {
            invisible = 0;
        } else if ((invisible += units) > kMaxCharacterLength) {
            dropped[size_t(i)] = true;
            dropped[size_t(i + units - 1)] = true;
        }
        i += units - 1;
    }
}

// Whether the bidi algorithm may change the direction at the code point, or after it, where it
// stands among letters of one direction, digits and signs: a strong right-to-left character
// (letters, the right-to-left and Arabic letter marks, an Arabic question mark), an Arabic digit,
// or an embedding, override or isolate, or the end of one.
bool changesDirection(char32_t code)
{
    switch (QChar::direction(code)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// Which code units of a paragraph of HTML lie where Qt's layout keeps few places to break: in a
// stretch that it gives the Thai script, and in which the direction may change. Qt's layout cuts
// a paragraph into items of one direction, script and format, and gives the characters common to
// all scripts (digits, signs, spaces, bidi controls, zero-width spaces) and marks the script of
// the letter before them (those at the paragraph's start, of the first letter); it finds the
// places to break in Thai from libthai, item by item, and a place where an item begins is never
// one. Where the direction changes at almost every character (digits between bidi marks or
// isolates, a bidi mark before each letter), the items of one or two characters held no place to
// break at all, and Qt laid out each line of them over the rest of the paragraph: 104,000
// characters of a Thai letter and digits and right-to-left isolates in turn took it two seconds
// and more, in time that grows with the square of their length. A single bidi control may make
// the direction change at every character after it (digits and signs in turn, in a right-to-left
// embedding), and one that comes later may make the whole paragraph right-to-left: so the whole
// stretch is marked, as far as the next letter of another script.
std::vector<bool> placesKeptFew(const QString& text)
{
    std::vector<bool> few(size_t(text.size()), false);
    qsizetype from = 0; // where the stretch begins
    QChar::Script script = QChar::Script_Common;
    bool changes = false;
    const auto endStretch = [&](qsizetype end) {
        if (script == QChar::Script_Thai && changes)
            std::fill(few.begin() + from, few.begin() + end, true);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype units = 0;
        const char32_t code = codeAt(text, i, units);
        // As Qt's layout reads scripts: a mark stays with its letter, whatever its script.
        const QChar::Script own = QChar::script(code);
        if (own > QChar::Script_Common && own != script) {
            if (script <= QChar::Script_Common) {
                script = own;
            } else if (!QChar::isMark(code)) {
                endStretch(i);
                from = i;
                script = own;
                changes = false;
            }
        }
        changes = changes || changesDirection(code);
        i += units - 1;
    }
    endStretch(text.size());
    return few;
}

// Whether the character (grapheme cluster) that begins at `at` begins with a Thai letter, digit
// or sign: of the direction of the letters before and after it, so that two of them side by side
// lie in one of Qt's items.
bool thaiLetterAt(QStringView text, qsizetype at)
{
    return at >= 0 && text.at(at).script() == QChar::Script_Thai && !text.at(at).isMark();
}

// Finds the edits of a line as Qt's layout will see it: the characters (grapheme clusters)
// and the places where the line may break are those Qt's own boundary finders give, but in a
// stretch of Thai where the direction may change (placesKeptFew), where only white space and a
// place between two Thai letters count: there a place to break is a zero-width space followed by
// a Mongolian vowel separator, a format character of a script of its own that shapers hide (it
// takes no room and has no direction), so that Qt's layout gives the characters after it, up to
// the next Thai letter, that script, and keeps the place before it by the rules of the scripts
// other than Thai. A line of HTML, as far as a block's end (its line breaks are line separators
// in `text`, as Qt's reader makes them), gets places to break; preformatted text, which is not
// wrapped, gets a line break after each kMaxPreformattedLine characters; plain text is short
// enough without either. White space is read as a plain space in HTML that Qt's reader will
// collapse.
LineEdits editsOf(const QString& text, Layout layout)
{
    const bool wraps = layout == Layout::Wrapped;
    const qsizetype size = text.size();
    LineEdits edits { std::vector<bool>(size_t(size), false), std::vector<char16_t>(size_t(size), kNothing),
        std::vector<bool>(size_t(size), false) };
    QString seen = text;
    if (wraps) {
        for (QChar& c : seen) {
            if (readAsSpace(c))
                c = QLatin1Char(' ');
        }
    }
    // Qt's layout breaks Korean text only at spaces, as Korean is written: it reads every
    // character of the Hangul script as a letter, where its boundary finder sees places to
    // break between syllables and after loose jamo.
    QString letters;
    if (wraps) {
        letters = seen;
        for (QChar& c : letters) {
            if (c.script() == QChar::Script_Hangul)
                c = QLatin1Char('A');
        }
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, seen);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, letters);
    qsizetype nextPlace = wraps ? lines.toNextBoundary() : -1; // the first place after the start
    qsizetype run = 0; // characters since the last place to break, or line break if not wrapped
    const std::vector<bool> few = wraps ? placesKeptFew(text) : std::vector<bool>();
    // A place to break before the code unit that Qt's layout keeps.
    const auto placeToBreakAt = [&](qsizetype at) {
        return wraps && few[size_t(at)] ? kPlaceToBreakInThai : kPlaceToBreak.unicode();
    };
    dropInvisibleRuns(text, edits.dropped);
    qsizetype start = 0;
    qsizetype previous = -1; // where the character shown before begins
    for (qsizetype end = characters.toNextBoundary(); end > 0 && start < size;
         start = end, end = characters.toNextBoundary()) {
        // What is dropped takes no place in a run.
        if (std::all_of(edits.dropped.begin() + start, edits.dropped.begin() + end, [](bool d) { return d; }))
            continue;
        if (wraps) {
            while (nextPlace >= 0 && nextPlace < start)
                nextPlace = lines.toNextBoundary();
            if (nextPlace == start
                && (!few[size_t(start)] || seen.at(start - 1) == QLatin1Char(' ')
                    || (thaiLetterAt(text, previous) && thaiLetterAt(text, start))))
                run = 0;
            // Only where a character begins: never before a mark, which Qt's finder breaks
            // before in Burmese.
            if (++run > kMaxUnbrokenRun && !markAt(text, start)) {
                edits.before[size_t(start)] = placeToBreakAt(start);
                run = 1;
            }
        } else if (layout == Layout::Preformatted) {
            if (text.at(start) == QLatin1Char('\n') || text.at(start) == kLineSeparator) {
                run = 0;
            } else if (++run > kMaxPreformattedLine && !markAt(text, start)) {
                edits.before[size_t(start)] = u'\n';
                ++edits.lineBreaks;
                run = 1;
            }
        }
        // A character that begins with a mark may be given a base: it counts as one code unit.
        const qsizetype most = markAt(text, start) ? kMaxCharacterLength - 1 : kMaxCharacterLength;
        if (end - start > most) {
            qsizetype kept = most;
            if (text.at(start + kept).isLowSurrogate())
                --kept;
            std::fill(edits.dropped.begin() + start + kept, edits.dropped.begin() + end, true);
            // What follows must not join what is left of the character, and may start a line.
            if (end < size && edits.before[size_t(end)] == kNothing && !markAt(text, end))
                edits.before[size_t(end)] = placeToBreakAt(end);
            if (wraps)
                run = 0;
        }
        previous = start;
    }
    baseLooseMarks(text, edits);
    return edits;
}

// The part [from, to) of a line with its edits made.
QString edited(const QString& text, const LineEdits& edits, qsizetype from, qsizetype to)
{
    QString result;
    result.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        if (edits.before[size_t(i)] != kNothing)
            appendBefore(result, edits.before[size_t(i)]);
        if (edits.based[size_t(i)])
            result += QChar(kMarkBase);
        if (!edits.dropped[size_t(i)])
            result += text.at(i);
    }
    return result;
}

// The code units of the scripts whose words a line breaker finds from a dictionary: all of them
// lie in the basic plane, so a run of them never ends between the two halves of a character.
bool brokenByDictionary(QChar c)
{
    if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0EFF) // Thai and Lao, digits and signs too
        return true;
    switch (c.script()) {
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

// The last place strictly inside the text where a character begins and, of `type` Line, where
// Qt's line breaker finds a place to break too (in Burmese it finds one before marks); 0 if none.
qsizetype lastCharacterStartInside(QTextBoundaryFinder::BoundaryType type, const QString& text)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    QTextBoundaryFinder places(type, text);
    places.toEnd();
    for (qsizetype at = places.toPreviousBoundary(); at > 0; at = places.toPreviousBoundary()) {
        characters.setPosition(at);
        if (characterStartsAt(characters, text, at))
            return at;
    }
    return 0;
}

// Where places to break go in the runs of letters written without spaces that are longer than
// kMaxDictionaryRun, in order: each within kMaxDictionaryRun code units of the run's start or of
// the place before it, and in the last quarter of them, which is all that a boundary finder is
// given: a quarter of the run at a time.
std::vector<qsizetype> dictionaryCuts(const QString& text)
{
    constexpr qsizetype searched = kMaxDictionaryRun / 4;
    std::vector<qsizetype> cuts;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (!brokenByDictionary(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && brokenByDictionary(text.at(end)))
            ++end;
        for (qsizetype start = i; end - start > kMaxDictionaryRun;) {
            const qsizetype from = start + kMaxDictionaryRun - searched;
            const QString window = text.mid(from, searched);
            // At a word's end where the dictionary finds one; else between two characters, so
            // that no mark is parted from its letter; else (a letter of hundreds of marks, most
            // of which are dropped) anywhere.
            qsizetype cut = lastCharacterStartInside(QTextBoundaryFinder::Line, window);
            if (cut == 0)
                cut = lastCharacterStartInside(QTextBoundaryFinder::Grapheme, window);
            if (cut == 0)
                cut = searched;
            start = from + cut;
            cuts.push_back(start);
        }
        i = end;
    }
    return cuts;
}

// The text with a place to break before each of the positions, which are in order.
QString withPlacesToBreak(const QString& text, const std::vector<qsizetype>& positions, qsizetype offset = 0)
{
    if (positions.empty())
        return text;
    QString result;
    result.reserve(text.size() + qsizetype(positions.size()));
    qsizetype from = 0;
    for (const qsizetype position : positions) {
        result += QStringView(text).mid(from, position - offset - from);
        result += kPlaceToBreak;
        from = position - offset;
    }
    result += QStringView(text).mid(from);
    return result;
}

// Plain text as the view is to show it: its characters bounded, and its runs of letters
// written without spaces cut. Its other runs need no places to break: at kMaxPlainCharacters
// at most, they are laid out in milliseconds.
QString shownPlainText(const QString& plain)
{
    const QString text = withPlacesToBreak(plain, dictionaryCuts(plain));
    return edited(text, editsOf(text, Layout::Plain), 0, text.size());
}

// What an element of the notes becomes in the view.
enum class Kind {
    Dropped, // neither it nor its content is shown (scripts, styles, the page's head)
    Transparent, // its content is shown in its place
    Block, // a block holding text only (paragraph, heading)
    Preformatted, // a block whose white space is kept
    Container, // a block holding other blocks (division, block quote)
    List,
    ListItem,
    Table,
    Inline, // emphasis and the like
    Link,
    LineBreak,
    Rule,
};

struct Mapping {
    Kind kind;
    const char* name; // the element the view is given
};

Mapping mappingOf(const GumboNode* element)
{
    if (element->type == GUMBO_NODE_TEMPLATE)
        return { Kind::Dropped, nullptr };
    const GumboTag tag = element->v.element.tag;
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TITLE)
        return { Kind::Dropped, nullptr };
    // Drawings and formulas show their text only.
    if (element->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return { Kind::Transparent, nullptr };
    switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SELECT:
        return { Kind::Dropped, nullptr };
    case GUMBO_TAG_P:
        return { Kind::Block, "p" };
    case GUMBO_TAG_H1:
        return { Kind::Block, "h1" };
    case GUMBO_TAG_H2:
        return { Kind::Block, "h2" };
    case GUMBO_TAG_H3:
        return { Kind::Block, "h3" };
    case GUMBO_TAG_H4:
        return { Kind::Block, "h4" };
    case GUMBO_TAG_H5:
        return { Kind::Block, "h5" };
    case GUMBO_TAG_H6:
        return { Kind::Block, "h6" };
    // Text that a browser shows as it stands.
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_TEXTAREA:
        return { Kind::Preformatted, "pre" };
    case GUMBO_TAG_BLOCKQUOTE:
        return { Kind::Container, "blockquote" };
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
        return { Kind::Container, "div" };
    case GUMBO_TAG_UL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
        return { Kind::List, "ul" };
    case GUMBO_TAG_OL:
        return { Kind::List, "ol" };
    case GUMBO_TAG_LI:
        return { Kind::ListItem, "li" };
    case GUMBO_TAG_TABLE:
        return { Kind::Table, "table" };
    case GUMBO_TAG_EM:
        return { Kind::Inline, "em" };
    case GUMBO_TAG_I:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_VAR:
        return { Kind::Inline, "i" };
    case GUMBO_TAG_STRONG:
        return { Kind::Inline, "strong" };
    case GUMBO_TAG_B:
        return { Kind::Inline, "b" };
    case GUMBO_TAG_U:
    case GUMBO_TAG_INS:
        return { Kind::Inline, "u" };
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
        return { Kind::Inline, "s" };
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
        return { Kind::Inline, "code" };
    case GUMBO_TAG_SUB:
        return { Kind::Inline, "sub" };
    case GUMBO_TAG_SUP:
        return { Kind::Inline, "sup" };
    case GUMBO_TAG_A:
        return { Kind::Link, "a" };
    case GUMBO_TAG_BR:
        return { Kind::LineBreak, "br" };
    case GUMBO_TAG_HR:
        return { Kind::Rule, "hr" };
    default:
        return { Kind::Transparent, nullptr };
    }
}

// Where the writer is: what the element being written may hold.
enum class Context {
    Flow, // blocks and text (the page, a division, a list item, a table cell)
    Text, // text and inline elements only (a paragraph, a heading, emphasis)
    List, // list items
};

// Writes the subset from the parse tree. Every element it opens it closes, in order, and it
// opens a block only where blocks may stand: a block met inside text is written as its text
// followed by a line break, a list item outside a list as a division, a table inside a table
// (or one too large) as lines of text. Emphasis inside the same emphasis adds nothing, so it is
// written once: a parser copies formatting that the text leaves open into every block that
// follows. What it writes is measured as it goes, and it stops once past the bounds. The text
// of a line (up to the next block or rule: a paragraph, as Qt's layout reads it) is kept back
// until the line ends, so that its runs and characters are measured across the emphasis, links
// and line breaks inside it.
class Writer {
public:
    QString html;
    QStringList newWindowLinks;

    bool overflowed() const { return overflowed_; }

    // Writes the line still kept back; the writing is done.
    void finish() { endLine(); }

    void children(const GumboNode* node, Context context)
    {
        const GumboVector* nodes = childrenOf(node);
        if (!nodes)
            return;
        if (context == Context::List) {
            listChildren(nodes);
            return;
        }
        for (unsigned int i = 0; i < nodes->length && !overflowed_ && !full_; ++i)
            write(child(nodes, i), context);
    }

private:
    int depth_ = 0; // elements open
    qsizetype elements_ = 0; // elements written, and lines of preformatted text
    bool overflowed_ = false;
    qsizetype shown_ = 0; // code units of the notes' text written
    bool full_ = false; // kMaxShownCharacters of them written, or the pictographs: the rest is left out
    qsizetype pictographRoom_ = kMaxShownPictographs; // of the pictographs that may still be written
    qsizetype cutAt_ = -1; // where the line kept back is cut once full: its first code unit left out
    int links_ = 0; // open links: a link inside a link is its text
    int tables_ = 0; // open tables
    QStringList inlineOpen_; // the emphasis open, by the name written
    int preformatted_ = 0; // open preformatted blocks, whose lines are kept as they are
    bool startOfPreformatted_ = false;

    // What the current line holds so far: its text, and the inline tags and line breaks between.
    enum class PieceKind {
        Text,
        Tag,
        LineBreak, // a tag that is a line separator in the line's text
    };
    struct Piece {
        QString content; // text as it stands, or a tag
        PieceKind kind;

        // The code units that the piece holds of the line's text.
        qsizetype textSize() const
        {
            return kind == PieceKind::Text ? content.size() : kind == PieceKind::LineBreak ? 1 : 0;
        }
    };
    std::vector<Piece> line_;
    bool linePreformatted_ = false;
    qsizetype scriptChanges_ = 0;
    QChar::Script script_ = QChar::Script_Common; // of the last letter written

    // Counts the changes of script in text about to be written, as Qt's layout makes a run of
    // its own for each.
    void countScripts(const QString& text)
    {
        scriptChanges_ += scriptChanges(text, script_);
        if (scriptChanges_ > kMaxScriptChanges)
            overflowed_ = true;
    }

    static bool isInline(const char* name)
    {
        static const char* const names[] = { "em", "i", "strong", "b", "u", "s", "code", "sub", "sup", "a" };
        for (const char* inlineName : names) {
            if (std::strcmp(name, inlineName) == 0)
                return true;
        }
        return false;
    }

    // Writes a tag: an inline tag joins the line, any other ends it.
    void writeTag(const QString& markup, bool inlineTag)
    {
        if (!inlineTag)
            endLine();
        if (line_.empty())
            html += markup;
        else
            line_.push_back({ markup, PieceKind::Tag });
    }

    void addPiece(Piece piece)
    {
        if (line_.empty())
            linePreformatted_ = preformatted_ > 0;
        line_.push_back(std::move(piece));
    }

    void addText(const QString& text)
    {
        if (text.isEmpty() || full_)
            return;
        QString content = text;
        qsizetype kept = pictographBeyond(content, pictographRoom_);
        if (shown_ + content.size() > kMaxShownCharacters)
            kept = kept < 0 ? kMaxShownCharacters - shown_ : qMin(kept, kMaxShownCharacters - shown_);
        if (kept >= 0) {
            // The line ends where the character that holds the first code unit left out begins,
            // which the line's end decides: the text before may hold the character's start. The
            // boundary finder sees the code unit after that one too, its other half.
            cutAt_ = lineText().size() + kept;
            content.truncate(kept + 2);
            full_ = true;
        }
        shown_ += content.size();
        addPiece({ content, PieceKind::Text });
    }

    QString lineText() const
    {
        QString text;
        for (const Piece& piece : line_) {
            if (piece.kind == PieceKind::Text)
                text += piece.content;
            else if (piece.kind == PieceKind::LineBreak)
                text += kLineSeparator;
        }
        return text;
    }

    // Ends the text of the line kept back where the character that holds `cutAt_` begins, with an
    // ellipsis. The tags after it stay: every element open there is closed.
    void cutLine()
    {
        const qsizetype end = characterStart(lineText(), cutAt_);
        cutAt_ = -1;
        qsizetype at = 0;
        bool cut = false;
        for (Piece& piece : line_) {
            if (piece.kind != PieceKind::Text) {
                at += piece.textSize();
                continue;
            }
            if (cut) {
                piece.content.clear();
                continue;
            }
            if (at + piece.content.size() >= end) {
                piece.content = piece.content.left(end - at) + QChar(0x2026); // an ellipsis
                cut = true;
            }
            at += piece.content.size();
        }
    }

    // Cuts the runs of letters written without spaces in the line kept back, across the
    // emphasis and links inside it. Preformatted text is cut too: Qt's layout finds the places to
    // break in a line that it does not wrap all the same.
    void cutDictionaryRuns()
    {
        const QString text = lineText();
        const std::vector<qsizetype> cuts = dictionaryCuts(text);
        auto next = cuts.begin();
        qsizetype at = 0;
        for (Piece& piece : line_) {
            if (piece.kind != PieceKind::Text) {
                at += piece.textSize();
                continue;
            }
            const qsizetype end = at + piece.content.size();
            const auto first = next;
            while (next != cuts.end() && *next < end)
                ++next;
            piece.content = withPlacesToBreak(piece.content, std::vector<qsizetype>(first, next), at);
            at = end;
        }
    }

    // Writes the line kept back, its text edited so that Qt lays it out quickly.
    void endLine()
    {
        if (line_.empty())
            return;
        if (cutAt_ >= 0)
            cutLine();
        cutDictionaryRuns();
        const QString text = lineText();
        // Preformatted text keeps its white space, and its lines are never wrapped.
        const LineEdits edits = editsOf(text, linePreformatted_ ? Layout::Preformatted : Layout::Wrapped);
        count(edits.lineBreaks);
        qsizetype at = 0;
        for (const Piece& piece : line_) {
            if (piece.kind != PieceKind::Text) {
                html += piece.content;
                at += piece.textSize();
                continue;
            }
            const qsizetype end = at + piece.content.size();
            const QString shown = edited(text, edits, at, end);
            countScripts(shown);
            html += shown.toHtmlEscaped();
            at = end;
        }
        line_.clear();
    }

    bool count(qsizetype elements = 1)
    {
        elements_ += elements;
        if (elements_ > kMaxElements)
            overflowed_ = true;
        return !overflowed_;
    }

    // Opens an element; the tag is given whole when it carries attributes.
    void open(const char* name, QLatin1String tag = {})
    {
        if (!count())
            return;
        if (++depth_ > kMaxNesting)
            overflowed_ = true;
        if (tag.isEmpty())
            writeTag(QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>'), isInline(name));
        else
            writeTag(tag, isInline(name));
    }

    void close(const char* name)
    {
        --depth_;
        writeTag(QLatin1String("</") + QLatin1String(name) + QLatin1Char('>'), isInline(name));
    }

    // An element that holds nothing. A line break stays in the line: Qt's reader makes it a line
    // separator in the same block, whose text its layout reads as one paragraph.
    void single(const char* name)
    {
        if (!count())
            return;
        const QString tag = QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>');
        if (std::strcmp(name, "br") == 0)
            addPiece({ tag, PieceKind::LineBreak });
        else
            writeTag(tag, false);
    }

    void text(const GumboNode* node)
    {
        QString content = QString::fromUtf8(node->v.text.text);
        if (startOfPreformatted_ && content.startsWith(QLatin1Char('\n'))) {
            // A reader drops a line break just after the block's start: one more keeps the
            // one that is part of the text.
            content.prepend(QLatin1Char('\n'));
        }
        startOfPreformatted_ = false;
        if (preformatted_ > 0) {
            // Each line of preformatted text is a block of its own to Qt's reader, which takes
            // time that grows with the square of their number inside a list: they count as
            // elements.
            count(content.count(QLatin1Char('\n')));
        }
        // So is each paragraph separator, which Qt's reader makes a block of its own too: 31,000 of
        // them took it three seconds to lay out.
        count(content.count(QChar(QChar::ParagraphSeparator)));
        addText(content);
    }

    void write(const GumboNode* node, Context context)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text(node);
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            element(node, context);
            return;
        default: // comments
            return;
        }
    }

    // A block, in a place where blocks may stand, holding content of the given kind.
    void block(const GumboNode* node, const char* name, Context content)
    {
        open(name);
        children(node, content);
        close(name);
    }

    void element(const GumboNode* node, Context context)
    {
        const Mapping mapping = mappingOf(node);
        switch (mapping.kind) {
        case Kind::Dropped:
            return;
        case Kind::Transparent:
            children(node, context);
            return;
        case Kind::Block:
        case Kind::Container:
        case Kind::List:
        case Kind::ListItem:
            if (context == Context::Text)
                textOfBlock(node);
            else if (mapping.kind == Kind::Block)
                block(node, mapping.name, Context::Text);
            else if (mapping.kind == Kind::List)
                block(node, mapping.name, Context::List);
            else // a list item outside a list stands as a division
                block(node, mapping.kind == Kind::ListItem ? "div" : mapping.name, Context::Flow);
            return;
        case Kind::Preformatted:
            if (context == Context::Text) {
                textOfBlock(node);
                return;
            }
            startOfPreformatted_ = true;
            ++preformatted_;
            block(node, mapping.name, Context::Text);
            --preformatted_;
            startOfPreformatted_ = false;
            return;
        case Kind::Table:
            table(node, context);
            return;
        case Kind::Inline:
            emphasis(node, QLatin1String(mapping.name));
            return;
        case Kind::Link:
            link(node);
            return;
        case Kind::LineBreak:
            single("br");
            return;
        case Kind::Rule:
            single(context == Context::Text ? "br" : "hr");
            return;
        }
    }

    // A block inside text: its text, then a line break.
    void textOfBlock(const GumboNode* node)
    {
        children(node, Context::Text);
        single("br");
    }

    void emphasis(const GumboNode* node, QLatin1String name)
    {
        if (inlineOpen_.contains(name)) {
            children(node, Context::Text);
            return;
        }
        inlineOpen_.append(name);
        block(node, name.data(), Context::Text);
        inlineOpen_.removeLast();
    }

    // A list holds list items (and lists, as notes often nest them so); anything else that it
    // holds, other than white space, goes into a list item of its own.
    void listChildren(const GumboVector* nodes)
    {
        bool itemOpen = false;
        for (unsigned int i = 0; i < nodes->length && !overflowed_ && !full_; ++i) {
            const GumboNode* node = child(nodes, i);
            if (node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_COMMENT)
                continue;
            const Kind kind = node->type == GUMBO_NODE_ELEMENT ? mappingOf(node).kind : Kind::Transparent;
            if (kind == Kind::Dropped)
                continue;
            if (kind == Kind::ListItem || kind == Kind::List) {
                if (itemOpen) {
                    close("li");
                    itemOpen = false;
                }
                if (kind == Kind::List)
                    element(node, Context::Flow);
                else
                    block(node, "li", Context::Flow);
                continue;
            }
            if (!itemOpen) {
                open("li");
                itemOpen = true;
            }
            write(node, Context::Flow);
        }
        if (itemOpen)
            close("li");
    }

    void link(const GumboNode* node)
    {
        if (links_ > 0 || !hasAttribute(node, "href")) {
            children(node, Context::Text);
            return;
        }
        const QString href = attribute(node, "href");
        const QString target = attribute(node, "target").trimmed().toLower();
        const bool inPlace = target.isEmpty() || target == QLatin1String("_self")
            || target == QLatin1String("_parent") || target == QLatin1String("_top");
        if (!inPlace)
            newWindowLinks << QUrl(href).toString();
        const QString tag = QLatin1String("<a href=\"") + href.toHtmlEscaped() + QLatin1String("\">");
        if (!count())
            return;
        ++depth_;
        writeTag(tag, true);
        ++links_;
        children(node, Context::Text);
        --links_;
        close("a");
    }

    struct Row {
        const GumboNode* row;
        std::vector<const GumboNode*> cells;
    };

    // A table's rows, in order, from its sections; its caption, if any.
    static std::vector<Row> rowsOf(const GumboNode* table, const GumboNode*& caption)
    {
        std::vector<Row> rows;
        const auto addRow = [&rows](const GumboNode* row) {
            Row entry { row, {} };
            const GumboVector* cells = &row->v.element.children;
            for (unsigned int i = 0; i < cells->length; ++i) {
                const GumboNode* cell = child(cells, i);
                if (cell->type == GUMBO_NODE_ELEMENT
                    && (cell->v.element.tag == GUMBO_TAG_TD || cell->v.element.tag == GUMBO_TAG_TH))
                    entry.cells.push_back(cell);
            }
            rows.push_back(std::move(entry));
        };
        const GumboVector* parts = &table->v.element.children;
        for (unsigned int i = 0; i < parts->length; ++i) {
            const GumboNode* part = child(parts, i);
            if (part->type != GUMBO_NODE_ELEMENT)
                continue;
            switch (part->v.element.tag) {
            case GUMBO_TAG_CAPTION:
                if (!caption)
                    caption = part;
                break;
            case GUMBO_TAG_TR:
                addRow(part);
                break;
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_TFOOT: {
                const GumboVector* sectionRows = &part->v.element.children;
                for (unsigned int j = 0; j < sectionRows->length; ++j) {
                    const GumboNode* row = child(sectionRows, j);
                    if (row->type == GUMBO_NODE_ELEMENT && row->v.element.tag == GUMBO_TAG_TR)
                        addRow(row);
                }
                break;
            }
            default:
                break;
            }
        }
        return rows;
    }

    void table(const GumboNode* node, Context context)
    {
        const GumboNode* caption = nullptr;
        const std::vector<Row> rows = rowsOf(node, caption);
        bool simple = context != Context::Text && tables_ == 0 && !rows.empty()
            && rows.size() <= size_t(kMaxTableRows);
        for (const Row& row : rows)
            simple = simple && !row.cells.empty() && row.cells.size() <= size_t(kMaxTableColumns);
        if (caption) {
            if (context == Context::Text)
                textOfBlock(caption);
            else
                block(caption, "p", Context::Text);
        }
        ++tables_;
        if (simple) {
            open("table", QLatin1String("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"));
            for (const Row& row : rows) {
                open("tr");
                for (const GumboNode* cell : row.cells)
                    block(cell, cell->v.element.tag == GUMBO_TAG_TH ? "th" : "td", Context::Flow);
                close("tr");
            }
            close("table");
        } else {
            // A line of text a row, its cells apart.
            for (const Row& row : rows) {
                if (context != Context::Text)
                    open("p");
                for (size_t i = 0; i < row.cells.size(); ++i) {
                    if (i > 0)
                        addText(QStringLiteral(" "));
                    children(row.cells[i], Context::Text);
                }
                if (context != Context::Text)
                    close("p");
                else
                    single("br");
            }
        }
        --tables_;
    }
};

// Where the notes stop holding few enough tags for the parser: the position of the first "<"
// that makes more than kMaxElements start tags or end tags, or the end of the notes. Start and
// end tags each need a "<" followed by a letter, or "</" followed by one.
qsizetype endOfFewTags(QStringView html)
{
    qsizetype starts = 0;
    qsizetype ends = 0;
    const qsizetype size = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < size;
         i = html.indexOf(QLatin1Char('<'), i + 1)) {
        const QChar next = html.at(i + 1);
        if (isAsciiLetter(next.unicode()))
            ++starts;
        else if (next == QLatin1Char('/') && i + 2 < size && isAsciiLetter(html.at(i + 2).unicode()))
            ++ends;
        if (starts > kMaxElements || ends > kMaxElements)
            return i;
    }
    return size;
}

} // namespace

// A formatting element is compared with those of its name in the parser's list of formatting
// elements, which its end tag takes it out of. The count takes one out only where it is sure the
// parser does: at an end tag of its name read in HTML content, when it is the last formatting
// element counted in, and no start tag since could have kept it (a special element, into which
// the parser would move a copy of it, a scope's boundary or a marker, another <a> or <nobr>).
// Anywhere else it stays counted: high, never low. So a page whose formatting is closed as it
// goes (an older editor's thousand <font> runs) is counted as the parser works on it.
qsizetype endOfFewAttributes(QStringView html, qint64 most)
{
    MarkupScanner scanner(html);
    MarkupScanner::Tag tag;
    qint64 comparisons = 0;
    // Of each kind of start tag that the parser compares with others, the attributes of those it
    // may still compare a new one with.
    std::array<qint64, MarkupScanner::kKinds> before {};
    struct Open {
        int kind;
        qint64 attributes;
        quint64 unsettled; // the start tags that could have kept it, counted when it started
    };
    std::vector<Open> open;
    quint64 unsettled = 0;
    qsizetype anchors = 0;
    static const int nobr = MarkupScanner::attributesKindOf(u"nobr");
    while (scanner.next(tag)) {
        const qint64 attributes = tag.attributes;
        comparisons += attributes * (attributes - 1) / 2;
        if (!tag.end) {
            if (tag.kind == MarkupScanner::kHtmlOrBody) {
                qint64& earlier = before[size_t(tag.kind)];
                comparisons += attributes * (earlier + attributes);
                earlier += attributes;
            } else if (MarkupScanner::compared(tag.kind) || tag.kind == MarkupScanner::kAnchor) {
                if ((tag.kind == MarkupScanner::kAnchor && anchors > 0) || tag.kind == nobr)
                    ++unsettled;
                if (tag.kind == MarkupScanner::kAnchor) {
                    ++anchors;
                } else {
                    qint64& earlier = before[size_t(tag.kind)];
                    comparisons += attributes * earlier;
                    earlier += attributes;
                }
                open.push_back({ tag.kind, attributes, unsettled });
            } else if (!tag.plain) {
                ++unsettled;
            }
        } else if (tag.inBody && !open.empty() && open.back().kind == tag.kind
            && open.back().unsettled == unsettled) {
            if (tag.kind == MarkupScanner::kAnchor)
                --anchors;
            else
                before[size_t(tag.kind)] -= open.back().attributes;
            open.pop_back();
        }
        if (comparisons > most)
            return tag.at;
    }
    return html.size();
}

namespace {

// The text of a parse tree as a browser reads it, for notes shown as plain text: entities read,
// what is never shown (scripts, style sheets, the title) left out, white space collapsed outside
// preformatted text, and a line break where a block or a table's row ends. It stops once it
// holds kMaxPlainCharacters. The tree is walked without recursion: it may be deep.
class PlainTextReader {
public:
    QString text;

    void read(const GumboNode* document)
    {
        struct Step {
            const GumboNode* node;
            bool leaving; // the end of an element whose children have been read
        };
        std::vector<Step> pending { { document, false } };
        while (!pending.empty() && text.size() < kMaxPlainCharacters) {
            const Step step = pending.back();
            pending.pop_back();
            const GumboNode* node = step.node;
            if (step.leaving) {
                leave(node);
                continue;
            }
            switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                addText(QString::fromUtf8(node->v.text.text));
                continue;
            case GUMBO_NODE_DOCUMENT:
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                if (!enter(node))
                    continue;
                pending.push_back({ node, true });
                break;
            default: // comments
                continue;
            }
            const GumboVector* children = childrenOf(node);
            for (unsigned int i = children->length; i > 0; --i)
                pending.push_back({ child(children, i - 1), false });
        }
        qsizetype room = kMaxShownPictographs;
        const qsizetype pictographs = pictographBeyond(text, room);
        const qsizetype most = pictographs < 0 ? kMaxPlainCharacters : qMin(pictographs, kMaxPlainCharacters);
        if (text.size() > most)
            text = startOf(text, most);
    }

    // The first characters of a text, never cut between the two halves of a character.
    static QString startOf(const QString& text, qsizetype most) { return startOfText(text, most); }

private:
    int preformatted_ = 0; // open preformatted elements, whose white space is kept
    bool spacePending_ = false; // white space read since the last text, shown as one space

    static bool isBlock(const GumboNode* element)
    {
        switch (mappingOf(element).kind) {
        case Kind::Block:
        case Kind::Preformatted:
        case Kind::Container:
        case Kind::List:
        case Kind::ListItem:
        case Kind::Table:
        case Kind::Rule:
            return true;
        default:
            return element->v.element.tag == GUMBO_TAG_TR || element->v.element.tag == GUMBO_TAG_CAPTION;
        }
    }

    static bool isCell(const GumboNode* element)
    {
        return element->v.element.tag == GUMBO_TAG_TD || element->v.element.tag == GUMBO_TAG_TH;
    }

    // Starts an element; false when neither it nor its content is shown.
    bool enter(const GumboNode* element)
    {
        const Kind kind = mappingOf(element).kind;
        if (kind == Kind::Dropped)
            return false;
        if (kind == Kind::LineBreak) {
            newLine(true);
            return false;
        }
        if (isBlock(element))
            newLine(false);
        else if (isCell(element) && !text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            spacePending_ = true;
        if (kind == Kind::Preformatted)
            ++preformatted_;
        return true;
    }

    void leave(const GumboNode* element)
    {
        if (mappingOf(element).kind == Kind::Preformatted)
            --preformatted_;
        if (isBlock(element))
            newLine(false);
    }

    // Ends the line; a line already ended is ended again only for a line break of its own.
    void newLine(bool always)
    {
        spacePending_ = false;
        if (always || (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))))
            text += QLatin1Char('\n');
    }

    void addText(const QString& content)
    {
        if (preformatted_ > 0) {
            flushSpace();
            text += content;
            return;
        }
        for (const QChar c : content) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
                || c == QLatin1Char('\r') || c == QLatin1Char('\f')) {
                spacePending_ = true;
                continue;
            }
            flushSpace();
            text += c;
        }
    }

    // White space shows as one space between two words of a line, never at its start.
    void flushSpace()
    {
        if (spacePending_ && !text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char(' ');
        spacePending_ = false;
    }
};

QString textOf(const GumboOutput* output)
{
    PlainTextReader reader;
    reader.read(output->document);
    return reader.text;
}

// Notes beyond the bounds that the parser did not read whole (too long, too many tags, or a
// parse past its bounds): the text of their start, as the parser reads it within bounds of its
// own, a small part of the notes' bounds. A start that the parser still cannot read in time is
// read again much shorter: it then holds too little markup to cost anything.
QString textOfStart(const QString& html)
{
    for (const qsizetype most : { kMaxPlainSource, kMaxPlainSource / 32 }) {
        const QString first = PlainTextReader::startOf(html, most);
        QStringView start = QStringView(first).first(endOfFewTags(first));
        start = start.first(endOfFewAttributes(start, kMaxPlainAttributeComparisons));
        // A tag cut short would be read as text from its "<" on.
        if (start.size() < html.size()) {
            const qsizetype open = start.lastIndexOf(QLatin1Char('<'));
            if (open > start.lastIndexOf(QLatin1Char('>')))
                start = start.first(open);
        }
        const QByteArray utf8 = start.toUtf8();
        Arena arena(kMaxPlainParserAllocations, kMaxPlainParserBytes);
        if (const GumboOutput* output = parse(utf8, arena))
            return textOf(output);
    }
    return {};
}

// Fills in the rebuilt notes when they fit within the bounds; else their text, as plain text.
void rebuildWithin(const QString& html, Notes& notes)
{
    // The parser's work grows with the tags it reads (the scope of every tag is looked up
    // among the elements open); the count here is an upper bound of them.
    if (html.size() > kMaxCharacters || endOfFewTags(html) < html.size()
        || endOfFewAttributes(html, kMaxAttributeComparisons) < html.size()) {
        notes.plainText = textOfStart(html);
        return;
    }
    const QByteArray utf8 = html.toUtf8();
    Arena arena(kMaxParserAllocations, kMaxParserBytes);
    const GumboOutput* output = parse(utf8, arena);
    if (!output) {
        notes.plainText = textOfStart(html);
        return;
    }
    if (shallowerThan(output->document, kMaxElements)) {
        Writer writer;
        writer.children(output->document, Context::Flow);
        writer.finish();
        if (!writer.overflowed()) {
            notes.fits = true;
            notes.html = std::move(writer.html);
            notes.newWindowLinks = std::move(writer.newWindowLinks);
            return;
        }
    }
    notes.plainText = textOf(output);
}

} // namespace

qsizetype scriptChanges(const QString& text, QChar::Script& current)
{
    qsizetype changes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Script script = QChar::script(code);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == current)
            continue;
        current = script;
        ++changes;
    }
    return changes;
}

QList<QChar::Script> scriptsNeedingTables(const QString& text)
{
    QList<QChar::Script> scripts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        // The letters of these scripts begin at U+0700 (Syriac).
        if (code < 0x0700)
            continue;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Script script = QChar::script(code);
        if (((script >= QChar::Script_Syriac && script <= QChar::Script_Sinhala) || script == QChar::Script_Khmer
                || script == QChar::Script_Nko)
            && !scripts.contains(script))
            scripts.append(script);
    }
    return scripts;
}

bool isPictograph(char32_t code)
{
    // The first of them is the copyright sign; the digits and signs of keycaps before it are in
    // every font of text. The joiners, variation selectors and tags of emoji sequences take no
    // glyph of their own.
    if (code < 0xA9)
        return false;
    const auto c = UChar32(code);
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return false;
    return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)
        || u_hasBinaryProperty(c, UCHAR_EMOJI_COMPONENT) || u_charType(c) == U_PRIVATE_USE_CHAR;
}

Notes rebuild(const QString& html)
{
    Notes notes;
    rebuildWithin(html, notes);
    if (!notes.fits)
        notes.plainText = shownPlainText(notes.plainText);
    return notes;
}

} // namespace ReleaseNotesMarkup
