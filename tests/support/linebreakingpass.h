#pragma once

#include "processortime.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextDocument>

// What Qt's own line breaker takes over a text in this build and on this machine: a baseline for
// bounds on the time that showing the text may take, measured in the same run.
//
// The processor time, in milliseconds, of one pass of Qt's line breaker over the text, given a
// place to break (a zero-width space) every 250 code units, as the notes' rebuild gives long runs
// of letters: what Qt's own code costs over the text whatever the rebuild does, so that a fault of
// the rebuild never lengthens it. A show makes a few such passes (the rebuild's and the layout's).
// In a plain build one pass over 259,000 Thai letters takes some tens of milliseconds; under
// AddressSanitizer a tenth of them take a few hundred: libthai, which Qt's line breaker calls for
// Thai, grows a buffer a little at a time, and the sanitizer's allocator copies the whole buffer at
// each step, so that its work grows with the square of the text handed to it. The first such pass
// in a process takes seconds more there, while the sanitizer's heap grows page by page; measured
// just before the work it bounds, it takes that growth on itself.
// The text with a place to break (a zero-width space) after every 250 code units.
inline QString withPlacesToBreakEvery250(QStringView text)
{
    constexpr qsizetype kRun = 250;
    QString cut;
    cut.reserve(text.size() + text.size() / kRun + 1);
    for (qsizetype at = 0; at < text.size(); at += kRun) {
        cut += text.mid(at, kRun);
        cut += QChar(0x200B);
    }
    return cut;
}

inline double lineBreakingPassMs(const QString& text)
{
    const QString cut = withPlacesToBreakEvery250(text);
    const double startMs = threadProcessorMs();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, cut);
    while (finder.toNextBoundary() > 0) { }
    return threadProcessorMs() - startMs;
}

// The processor time, in milliseconds, of Qt's layout of the first `most` code units of the text,
// given places to break as above, as the plain text of a document laid out whole at `width`: a
// show of the text lays it out so once, shaping every character, and more, so that a bound
// made of such layouts grows as the show does when other work shares the processor's caches and
// memory, which a pass of the line breaker alone hardly feels.
inline double layoutPassMs(const QString& text, qsizetype most, qreal width)
{
    const QString cut = withPlacesToBreakEvery250(QStringView(text).first(qMin(text.size(), most)));
    const double startMs = threadProcessorMs();
    QTextDocument document;
    document.setPlainText(cut);
    document.setTextWidth(width);
    document.size();
    return threadProcessorMs() - startMs;
}
