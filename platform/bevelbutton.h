#pragma once

#include <QPushButton>

// A large push button with a caption and no icon or menu. The caption keeps the toolkit's
// escape: "&&" shows as one "&", and a single "&" before a letter marks the access key.
//
// A press by mouse or keyboard (Space) reports clicked(). The button takes the keyboard focus
// (by Tab or by a click) while it is enabled, but never becomes a dialog's default button:
// Return does not press it, even when it has the focus.
class BevelButton : public QPushButton {
    Q_OBJECT
public:
    explicit BevelButton(const QString& caption = QString(), QWidget* parent = nullptr);

    // The caption as stored, with its escapes.
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
};
