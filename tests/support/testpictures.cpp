#include "testpictures.h"

#include <QBuffer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

QByteArray encodedImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray jpegOf(const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, "JPEG", 90);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage detailed(int width, int height, int seed, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 230, 255));
    gradient.setColorAt(1, QColor::fromHsv((seed * 91 + 120) % 360, 220, 80, 140));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((seed * 53) % 360, 255, 255));
    painter.drawEllipse(QRectF(width / 5.0, height / 4.0, width / 2.0, height / 3.0));
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(0, height - 1, width - 1, 0);
    painter.end();
    return image;
}

QByteArray bigCameraJpeg(int i)
{
    QImage picture(5000, 5000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 5000, 5000);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 91 + 120) % 360, 200, 70));
    painter.fillRect(picture.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((i * 53) % 360, 220, 240));
    painter.drawEllipse(QPointF(1200 + i * 300, 1500 + i * 200), 900, 700);
    painter.setPen(QPen(QColor::fromHsv((i * 11) % 360, 90, 250), 40));
    painter.drawLine(QPointF(0, 600 * i), QPointF(5000, 5000 - 400 * i));
    painter.end();
    return encodedImage(picture, "JPEG", 80);
}

QByteArray claimingGif()
{
    QByteArray gif("GIF89a", 6);
    const auto twoBytes = [&](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char(value >> 8));
    };
    twoBytes(63233);
    twoBytes(48);
    gif.append("\x80\x00\x00", 3); // a table of two colours follows
    gif.append("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif.append(char(0x2C)); // the one image, as large as the screen
    twoBytes(0);
    twoBytes(0);
    twoBytes(63233);
    twoBytes(48);
    gif.append(char(0));
    gif.append("\x02\x02\x4C\x01\x00", 5);
    while (gif.size() < 56)
        gif.append(char(0));
    gif.append(char(0x3B));
    return gif;
}
