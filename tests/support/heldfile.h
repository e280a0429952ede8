#pragma once

#include "picture.h"
#include "readingbudget.h"

#include <QByteArray>
#include <QImage>

// A picture held as its file, made as the program makes one of a file it fetched or chose: read
// by the decoder, whole or no side longer than `maxSide`, within its share of the reading budget.
// No picture when the file does not read.
inline Picture heldFile(const QByteArray& file, int maxSide = 0)
{
    PictureDecoder::Header header;
    const QImage pixels = ReadingBudget::readFile(file, maxSide, nullptr, &header).image;
    return Picture::fromFile(file, header, pixels);
}
