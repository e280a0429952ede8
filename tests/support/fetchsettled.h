#pragma once

#include "dialogfetch.h"

#include <QTest>
#include <QWidget>

// Waits, handling events, until what the dialog fetches beside its window has been applied (or
// it fetches nothing); false when that takes longer than `timeoutMs`.
inline bool fetchSettled(const QWidget* dialog, int timeoutMs = 15000)
{
    const auto* fetch = dialog->findChild<DialogFetch*>();
    return fetch && QTest::qWaitFor([fetch] { return !fetch->busy(); }, timeoutMs);
}
