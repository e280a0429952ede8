#pragma once

#include <QString>

class QWidget;

// The one way the program tells the user something in a box of its own: a modal question or
// message with an icon (or none), a message, a smaller explanation below it, an action button
// and optionally a cancel button with its usual caption. Texts are shown as plain text. Return
// presses the action button, Escape the cancel button.
class MessageDialog {
public:
    enum class Icon { None, Note, Caution, Stop };

    Icon icon = Icon::Note;
    QString message;
    QString explanation;
    QString actionCaption = QStringLiteral("OK");
    bool cancelVisible = false;
    // Caption of the cancel button; empty for the usual one.
    QString cancelCaption;

    // Shows the dialog over `parent` (the active window when none) and waits for the answer:
    // true when the action button was pressed, false for cancel or any other way out.
    bool ShowModal(QWidget* parent = nullptr) const;

    // The caution dialog that confirms a removal: "Delete" or Cancel.
    static bool confirmRemoval(const QString& message, QWidget* parent = nullptr);
};
