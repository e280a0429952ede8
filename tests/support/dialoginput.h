#pragma once

#include "colorpicker.h"

#include <QLineEdit>
#include <QTest>

#include <utility>

// Types into a field as the user does, replacing what it holds.
inline void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

// Puts `hook` in place of the colour-picker dialog for one test.
class PickerHook {
public:
    explicit PickerHook(ColorPicker::Hook hook) { ColorPicker::setHook(std::move(hook)); }
    ~PickerHook() { ColorPicker::setHook({}); }
};
