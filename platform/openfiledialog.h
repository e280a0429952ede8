#pragma once

#include <QString>

#include <functional>

// The platform's open-file dialog, behind a hook that tests can put in its place.
namespace OpenFileDialog {

// Shows the open-file dialog, offering the files of one MIME type ("image/jpeg"), and waits for
// the user. The path of the chosen file, or empty text when the user cancelled.
QString Show(const QString& mimeType);

// Answers Show in place of the dialog, with the same contract.
using Hook = std::function<QString(const QString& mimeType)>;
// Installs `hook`; an empty hook brings the dialog back.
void setHook(Hook hook);

} // namespace OpenFileDialog
