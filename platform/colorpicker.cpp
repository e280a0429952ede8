/*
 * Takes a colour from the stored answer, or else from a modal dialog, and writes the caller's only
 * once a valid one is confirmed.
 */
#include "colorpicker.h"

#include "windowplacement.h"

#include <QApplication>
#include <QColorDialog>

bool ColorPicker::Select(QColor& color, const QString& prompt) const
{
    if (answer_) {
        // A copy, as an answer may change it and still return false.
        QColor answer = color;
        if (!answer_(answer, prompt) || !answer.isValid())
            return false;
        color = answer;
        return true;
    }
    QColorDialog dialog(color, QApplication::activeWindow());
    dialog.setWindowTitle(prompt);
    WindowPlacement::keepOnScreenWhenShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}
