#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// The bytes of `image` in a picture file format ("PNG", "JPEG"); quality -1 is the format's
// default.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

// A picture with detail, as a camera gives one, of its own for each seed: a gradient and a few
// shapes.
QImage detailed(int width, int height, int seed = 0, QImage::Format format = QImage::Format_RGB32);

// A 5000 x 5000 JPEG of its own for picture i, as a camera gives one, about 400 KB (within the
// picture dialog's 512 KB): a gradient, a shape and a line in colours of its own.
QByteArray bigCameraJpeg(int i);

// A GIF of 57 bytes whose header claims 63233 x 48 pixels: reading it whole takes a tenth of a
// second or more, for nothing its file holds.
QByteArray claimingGif();

// A JPEG of one colour, as a stored picture.
QByteArray jpegOf(const QColor& colour, int width = 40, int height = 30);

// Writes `bytes` into a new file at `path`; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);
