#pragma once

#include "picture.h"
#include "readingbudget.h"

#include <QByteArray>
#include <QImage>

#include <thread>

// A picture held as its file, made as the program makes one of a file it fetched or chose: read
// by the decoder, whole or no side longer than `maxSide`, within its share of the reading budget.
// No picture when the file does not read.
inline Picture heldFile(const QByteArray& file, int maxSide = 0)
{
    PictureDecoder::Header header;
    const QImage pixels = ReadingBudget::readFile(file, maxSide, nullptr, &header).image;
    return Picture::fromFile(file, header, pixels);
}

// The same, read beside the window's thread as a fetch's worker reads one, so that it has a
// reading thread's bounds, not the window's (a file claiming a huge picture may take longer to
// read than the window's thread gives any read). Not while the calling thread holds room in the
// reading budget that this read may wait for.
inline Picture heldFileReadBeside(const QByteArray& file, int maxSide = 0)
{
    PictureDecoder::Header header;
    QImage pixels;
    std::thread reading([&] { pixels = ReadingBudget::readFile(file, maxSide, nullptr, &header).image; });
    reading.join();
    return Picture::fromFile(file, header, pixels);
}
