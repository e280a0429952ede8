#pragma once

#include <QThread>
#include <QThreadPool>

#include <algorithm>

// A new pool of threads for work beside the calling thread: one for each of the machine's other
// cores, one at least. Never destroyed, as work may still be handed to it while the program ends.
inline QThreadPool& newThreadsBeside()
{
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    return *threads;
}
