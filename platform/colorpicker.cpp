#include "colorpicker.h"

#include "windowplacement.h"

#include <QApplication>
#include <QColorDialog>

namespace ColorPicker {

namespace {

Hook& installedHook()
{
    static Hook hook;
    return hook;
}

} // namespace

bool Select(QColor& color, const QString& prompt)
{
    if (const Hook& hook = installedHook()) {
        QColor answer = color;
        if (!hook(answer, prompt) || !answer.isValid())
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

void setHook(Hook hook)
{
    installedHook() = std::move(hook);
}

} // namespace ColorPicker
