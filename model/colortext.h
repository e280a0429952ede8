#pragma once

#include <QColor>
#include <QString>

// Colour text: "&h" followed by up to eight hexadecimal digits, transparency, red, green and blue
// two digits each, transparency 00 being opaque ("&h00ffffff" is opaque white). The prefix and
// the digits are read in either letter case.
class ColorText {
public:
    // The colour of the text; InvalidArgumentException ("<text> is not a hex color value. Be sure
    // to use the &h prefix.") for anything else.
    static QColor FromString(const QString& text);
    // The colour of the text, or false when it is not colour text.
    static bool tryFromString(const QString& text, QColor* color);
    // "&h" and eight lower-case digits.
    static QString ToString(const QColor& color);
};
