#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

// A GIF's first frame drawn on its logical screen as Qt's GIF reader draws it (the same screen,
// form, colours, background and transparency, rows of interlaced and clipped frames, and what a
// file cut in its pixels leaves), decoded a line at a time and given a band of the screen's rows
// at a time, so that a read never holds the screen whole. The file's blocks up to the frame's
// pixels are followed here as Qt's reader follows them, and its compressed pixels decoded here
// (LZW, whose clear codes cost nothing), only once a count of its codes made as Qt's reader reads
// them has shown that they are codes an encoder writes, which the two decode alike.
class GifScreen {
public:
    enum class Start {
        // Its rows can be had.
        Ready,
        // Qt's reader gives a picture that the decode here does not match: codes that no encoder
        // writes (one past the table, a first code that is no colour), a code size past 8 bits or
        // below 2, pixels past the frame that Qt's reader draws below it.
        Irregular,
        // Qt's reader gives no picture: no frame, or a file that ends before its pixels.
        Unreadable,
        // `goOn` said no.
        Ended,
    };

    // `bytes` must outlive it.
    explicit GifScreen(const QByteArray& bytes);
    ~GifScreen();
    GifScreen(const GifScreen&) = delete;
    GifScreen& operator=(const GifScreen&) = delete;

    // Follows the file to its first frame's pixels and counts their codes (the count looked at
    // `goOn` every few thousand codes), then begins the decode of them.
    Start start(const std::function<bool()>& goOn);

    // Once started: the screen, and the form of its pixels (RGB32, or ARGB32 where the frame has
    // a transparent colour), as Qt's reader gives them.
    QSize size() const;
    QImage::Format format() const;

    // The screen's rows `top` to `top + count - 1` into `bits` (`bytesPerLine` apart), asked for
    // from the top down, each row once. `goOn` is looked at between the frame's lines. False when
    // it said no, or the codes failed.
    bool rows(int top, int count, uchar* bits, qsizetype bytesPerLine, const std::function<bool()>& goOn);

    // What a read holds beside the rows it gives, for a frame `frameWidth` wide of which an
    // interlaced frame keeps `interlacedArea` pixels in `interlacedRows` (one byte each, with four
    // a row): the decode's table, a line of the frame, the kept pixels.
    // (Counting its codes, before, takes 8 KiB.)
    static qsizetype ownBytes(int frameWidth, qint64 interlacedArea, int interlacedRows);

    // What a read holds, the decode among it.
    struct State;

private:
    std::unique_ptr<State> state_;
};
