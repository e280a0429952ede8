#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

// The bytes of `image` in a picture file format ("PNG", "JPEG"); quality -1 is the format's
// default.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

// A JPEG of one colour, as a stored picture.
QByteArray jpegOf(const QColor& colour, int width = 40, int height = 30);
