#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

// A GIF's first frame drawn on its logical screen as Qt's GIF reader draws it (the same screen,
// form, colours, background and transparency, rows of interlaced and clipped frames, and what a
// file cut in its pixels leaves), decoded by giflib a line at a time and given a band of the
// screen's rows at a time, so that a read never holds the screen whole. The file's blocks up to
// the frame's pixels are followed here as Qt's reader follows them; giflib decodes the frame's
// compressed pixels alone, only once a count of its codes made as Qt's reader reads them has
// shown that the two decode them alike.
class GifScreen {
public:
    enum class Start {
        // Its rows can be had.
        Ready,
        // Qt's reader gives a picture that giflib's decode cannot match: codes that no encoder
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
    // `goOn` every few thousand codes), then opens giflib's decode of them.
    Start start(const std::function<bool()>& goOn);

    // Once started: the screen, and the form of its pixels (RGB32, or ARGB32 where the frame has
    // a transparent colour), as Qt's reader gives them.
    QSize size() const;
    QImage::Format format() const;

    // The screen's rows `top` to `top + count - 1` into `bits` (`bytesPerLine` apart), asked for
    // from the top down, each row once. `goOn` is looked at between the frame's lines. False when
    // it said no, or giflib failed.
    bool rows(int top, int count, uchar* bits, qsizetype bytesPerLine, const std::function<bool()>& goOn);

    // What a read holds beside the rows it gives, for a frame `frameWidth` wide of which an
    // interlaced frame keeps `interlacedArea` pixels in `interlacedRows` (one byte each, with four
    // a row): giflib's decoder and the blocks it is handed, a line of the frame, the kept pixels.
    // (Counting its codes, before, takes 8 KiB.)
    static qsizetype ownBytes(int frameWidth, qint64 interlacedArea, int interlacedRows);

    // What a read holds, giflib's decode among it (which hands it back to the function that gives
    // giflib its bytes).
    struct State;

private:
    std::unique_ptr<State> state_;
};
