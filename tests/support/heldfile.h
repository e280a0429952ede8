#pragma once

#include "picture.h"
#include "readingbudget.h"

#include <QByteArray>
#include <QImage>

#include <thread>

// What the program reads of a file it chose (whole: `maxSide` 0) or fetched (no side longer than
// `maxSide`, or smaller where that is refused), within its share of the reading budget.
inline QImage readAsHeld(const QByteArray& file, int maxSide, PictureDecoder::Header* header)
{
    return maxSide > 0 ? ReadingBudget::readFileOrSmaller(file, maxSide, nullptr, header).image
                       : ReadingBudget::readFile(file, 0, nullptr, header).image;
}

// A picture held as its file, made as the program makes one of a file it fetched or chose (see
// readAsHeld). No picture when the file does not read.
inline Picture heldFile(const QByteArray& file, int maxSide = 0)
{
    PictureDecoder::Header header;
    const QImage pixels = readAsHeld(file, maxSide, &header);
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
    std::thread reading([&] { pixels = readAsHeld(file, maxSide, &header); });
    reading.join();
    return Picture::fromFile(file, header, pixels);
}
