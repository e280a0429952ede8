#pragma once

#include "httptask.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

// A transfer to a server that accepts and never answers: it has no data by which to notice a
// cancel, so it shows whether a cancel or the application's close really stops it long before
// its own time-out.
struct SilentTransfer {
    SilentListener silent;
    HttpTask task;
    QSignalSpy progress { &task, &HttpTask::progress };
    QSignalSpy finished { &task, &HttpTask::finished };

    bool start()
    {
        HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
        request.totalTimeoutMs = 20000;
        return task.start(request);
    }

    // Once stopped, nothing more reaches the task: no result, no further progress.
    void expectNothingDelivered()
    {
        const qsizetype progressBefore = progress.count();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(progress.count(), progressBefore);
    }
};
