#pragma once

#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>

// Brings decoded pixels to a smaller size by exact area averaging: each pixel of the result is the
// average of the source pixels its area covers, weighted by how much of each it covers, of
// premultiplied colours (a transparent pixel's hidden colour counts for nothing), in exact integer
// sums (16 bits a channel kept whole for deep pictures). QImage's smooth scaling keeps 1-bit and
// palette pictures in their own format and gets the colours and alpha of 16-bit pictures with
// transparency wrong; scaled a band of rows at a time, it also moves fine lines at the bands' edges.
//
// The source is read a band of rows at a time (at most 16 rows, and fewer than 2 x 65536 pixels
// unless a row holds more), each brought to a working form of 8 or 16 bits a channel as needed, so
// that what a scaling allocates stays small whatever the source's format and size, and is known
// before it starts (bytesFor). It runs on the calling thread alone, Qt's conversions of the bands
// included, so that the caller's thread processor time is its whole work.
class AreaScaler {
public:
    // `source` brought to `size`: ARGB32_Premultiplied where the source has an alpha channel (a
    // colour table with alpha too), RGB32 otherwise. A side larger than the source's takes, for
    // each pixel, the source pixels under it: the same average. The source itself where `size` is
    // its own; a null picture for a null source, an empty size, or memory that could not be had.
    // `goOn`, when given, is asked before the first band of source rows and between bands (at
    // least every 16 source or result rows); once it answers false the scaling ends at once and
    // gives a null picture.
    static QImage scaled(const QImage& source, const QSize& size, const std::function<bool()>& goOn = {});

    // A source whose rows are had a band at a time, from the top down, as a decoder gives them:
    // only the band being summed is held, never the whole source.
    struct Rows {
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        // Whether its pixels have alpha (for a colour table: whether one of its colours has).
        bool alpha = false;
        // Its rows `top` to `top + count - 1` as a picture of that many rows in `format` (with its
        // colour table, if any); asked for bands further down each time. A null picture when they
        // could not be had, which ends the scaling.
        std::function<QImage(int top, int count)> band;
    };
    // `source` brought to `size`, as scaled() brings a picture of its rows: the same pixels, in
    // the same form. What the picture carries beyond its pixels is the caller's to set.
    static QImage scaled(const Rows& source, const QSize& size, const std::function<bool()>& goOn = {});
    // The rows scaled() asks a source `width` pixels wide for at a time, at most.
    static int bandRowsOf(int width);

    // What `from` carries beyond its pixels, set on `to` as QImage's own scaling carries it:
    // density, device pixel ratio, colour space and texts (not its colour table or offset).
    static void carryBeyondPixels(const QImage& from, QImage& to);

    // What `scaled` allocates at most, in bytes, bringing a source of `format` from `from` to
    // `to`: the result, a band of rows in working form with what converting it takes, the sums.
    // Scaling Rows takes the same, beside the bands the source gives.
    // Saturates rather than overflows for sizes too large to allocate.
    static qsizetype bytesFor(QImage::Format format, const QSize& from, const QSize& to);
};
