#pragma once

#include <QString>

#include <functional>
#include <utility>

// How the user chooses a file to open: the platform's open-file dialog, or an answer that the
// owner of the window asking puts in its place (tests do).
class OpenFileDialog {
public:
    // Answers Show in place of the dialog, with the same contract.
    using Answer = std::function<QString(const QString& mimeType)>;

    // The open-file dialog.
    OpenFileDialog() = default;
    // `answer` in place of the dialog; an empty answer is the dialog.
    explicit OpenFileDialog(Answer answer) : answer_(std::move(answer)) { }

    // Shows the open-file dialog, offering the files of one MIME type ("image/jpeg"), and waits
    // for the user. The path of the chosen file, or empty text when the user cancelled.
    QString Show(const QString& mimeType) const;

private:
    Answer answer_;
};
