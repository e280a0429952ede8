#include "bevelbutton.h"

BevelButton::BevelButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Explicitly off: a push button in a dialog is otherwise auto-default.
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}
