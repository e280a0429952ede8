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

// The processor time, in milliseconds, of Qt's layout of `most` code units of plain English text
// as a document laid out whole at `width`: what a show of that much text costs at the least in
// this build, on this machine and with its fonts, whatever shape of text is shown, measured in
// the same run. A show lays out and shapes what it shows, and where other work shares the
// processor (a build beside the tests takes its caches and its memory's bandwidth) such a layout
// takes the same share as the show, which a pass of the line breaker alone hardly feels.
inline double layoutPassMs(qsizetype most, qreal width)
{
    const QString sentence = QStringLiteral("Fixed many faults and made the program faster. ");
    const QString text = sentence.repeated(most / sentence.size() + 1).left(most);
    const double startMs = threadProcessorMs();
    QTextDocument document;
    document.setPlainText(text);
    document.setTextWidth(width);
    document.size();
    return threadProcessorMs() - startMs;
}
