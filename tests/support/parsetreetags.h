#pragma once

#include "markupscanner.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <gumbo.h>

#include <cctype>
#include <map>

// The start tags of the parse tree: where each one's "<" stands in the UTF-8 of the notes, and the
// attributes it holds (none counted of <html> and <body>, which take those of later such tags).
inline void startTagsOf(const GumboNode* node, const char* utf8, std::map<qsizetype, unsigned int>& tags)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE
        && node->type != GUMBO_NODE_DOCUMENT)
        return;
    const GumboVector& children
        = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    if (node->type != GUMBO_NODE_DOCUMENT && node->v.element.original_tag.length > 0) {
        const GumboElement& element = node->v.element;
        // The parser's text of a tag holds what was read since the last token, "</>" (which makes
        // none) too: the tag begins at its first "<" followed by a letter.
        const QByteArray text(element.original_tag.data, qsizetype(element.original_tag.length));
        qsizetype at = 0;
        while (at + 1 < text.size() && !(text.at(at) == '<' && std::isalpha(uchar(text.at(at + 1)))))
            ++at;
        // An element made for an end tag (a "</p>" with no paragraph open) has none.
        if (at + 1 < text.size()) {
            const bool merged = element.tag == GUMBO_TAG_HTML || element.tag == GUMBO_TAG_BODY;
            tags[element.original_tag.data - utf8 + at] = merged ? 0 : element.attributes.length;
        }
    }
    for (unsigned int i = 0; i < children.length; ++i)
        startTagsOf(static_cast<const GumboNode*>(children.data[i]), utf8, tags);
}

// The first start tag of the parse tree (the place of its "<" in the UTF-8 of the notes) that the
// count made before the parse (MarkupScanner) did not read, or read with fewer attributes than the
// parse gave it; -1 when it read them all.
inline qsizetype firstTagTheCountMisses(const QString& notes)
{
    const QByteArray utf8 = notes.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    std::map<qsizetype, unsigned int> parsed;
    startTagsOf(output->document, utf8.constData(), parsed);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Each tag's "<" as a place in the UTF-8.
    std::map<qsizetype, qsizetype> read;
    ReleaseNotesMarkup::MarkupScanner scanner(notes);
    ReleaseNotesMarkup::MarkupScanner::Tag tag;
    qsizetype unit = 0;
    qsizetype byte = 0;
    while (scanner.next(tag)) {
        if (tag.end)
            continue;
        byte += QStringView(notes).sliced(unit, tag.at - unit).toUtf8().size();
        unit = tag.at;
        read[byte] = tag.attributes;
    }
    for (const auto& [at, attributes] : parsed) {
        const auto found = read.find(at);
        if (found == read.end() || found->second < qsizetype(attributes))
            return at;
    }
    return -1;
}
