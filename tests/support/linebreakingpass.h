#pragma once

#include "processortime.h"

#include <QString>
#include <QTextBoundaryFinder>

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
inline double lineBreakingPassMs(const QString& text)
{
    constexpr qsizetype kRun = 250;
    QString cut;
    cut.reserve(text.size() + text.size() / kRun + 1);
    for (qsizetype at = 0; at < text.size(); at += kRun) {
        cut += QStringView(text).mid(at, kRun);
        cut += QChar(0x200B);
    }
    const double startMs = threadProcessorMs();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, cut);
    while (finder.toNextBoundary() > 0) { }
    return threadProcessorMs() - startMs;
}
