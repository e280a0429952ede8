#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <utility>

// How the user picks a colour: the colour-picker dialog, or an answer that the owner of the
// window asking puts in its place (tests do).
class ColorPicker {
public:
    // Answers Select in place of the dialog, with the same contract.
    using Answer = std::function<bool(QColor&, const QString&)>;

    // The colour-picker dialog.
    ColorPicker() = default;
    // `answer` in place of the dialog; an empty answer is the dialog.
    explicit ColorPicker(Answer answer) : answer_(std::move(answer)) { }

    // Shows the colour picker titled `prompt`, preset to `color`, and waits for the user. True
    // when the user confirmed: `color` then holds the chosen colour. False when the user
    // cancelled, and `color` is left as it was.
    bool Select(QColor& color, const QString& prompt) const;

private:
    Answer answer_;
};
