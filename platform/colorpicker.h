#pragma once

#include <QColor>
#include <QString>

#include <functional>

// The colour-picker dialog, behind a hook that tests can put in its place.
namespace ColorPicker {

// Shows the colour picker titled `prompt`, preset to `color`, and waits for the user. True when
// the user confirmed: `color` then holds the chosen colour. False when the user cancelled, and
// `color` is left as it was.
bool Select(QColor& color, const QString& prompt);

// Answers Select in place of the dialog, with the same contract.
using Hook = std::function<bool(QColor&, const QString&)>;
// Installs `hook`; an empty hook brings the dialog back.
void setHook(Hook hook);

} // namespace ColorPicker
