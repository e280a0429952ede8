#pragma once

#include "picturedecoder.h"
#include "readingbudget.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <memory>

class PictureMemory;

// A picture as a control holds it: either its pixels, or the file it was read from and what its
// header tells. A picture read from a file (a stored picture, one fetched from a URL) keeps only
// the file: its pixels take ten to fifty times the room, and once a paint has had it read at the
// size it shows at, nothing needs them until that size changes. Whoever needs the pixels of a
// picture held as its file asks PictureMemory, the one owner of the pixels read from files: it
// keeps the pixels read whole last (for the paints and dialogs that ask for them in turn), reads
// them when they are not kept, and is the one place that finds a picture unreadable.
//
// A picture held as its file is read by the decoder at its size: its file's own size, or the
// smaller size it was read at first (a fetched picture, no larger than a canvas shows). Reading
// the same bytes at the same size gives the same pixels, so a picture held as its file draws,
// saves and compares exactly as the picture it was read as.
//
// A Picture is a value: copies share what they hold, and nothing changes it once made, but for
// what reading its file finds out (its header, or that it cannot be read), which its copies share.
class Picture {
public:
    // No picture.
    Picture() = default;
    // A picture held as its pixels (drawn ones, pictures scaled or cut, pictures the user chose).
    Picture(const QImage& pixels); // NOLINT: a QImage is a picture
    // A picture held as its file: `pixels` is what the decoder read of `bytes` (its header
    // `header`, read with them), whose size is the picture's from now on. A null `pixels` gives no
    // picture; a file that takes as much room as its pixels, or more, is held as its pixels.
    static Picture fromFile(const QByteArray& bytes, const PictureDecoder::Header& header, const QImage& pixels);
    // A picture held as its file, of which nothing is read yet: not even its header, which walks
    // the file (a JPEG's scans). Its size is known once readHeader() has read it (a paint has it
    // read beside itself: PictureMemory::known); until then it is 0 x 0 and draws nothing. Once
    // its header turns out unreadable, or its pixels at every size, it is no picture. Empty bytes
    // give no picture.
    static Picture fromFileUnread(const QByteArray& bytes);

    // No picture: never one, or one held as its file whose header, or whose pixels at every size,
    // could not be read.
    bool isNull() const;
    // Whether its size is known: a picture made by fromFileUnread once its header is read.
    bool known() const;
    // Reads its header when it is not known yet, on any thread, within the bounds of a decode
    // (PictureMemory::readHeader); false when it cannot be read, which makes it no picture. Also
    // false, with nothing noted, when the read was stopped.
    bool readHeader() const;

    int width() const;
    int height() const;
    QSize size() const;
    QImage::Format format() const;
    bool hasAlphaChannel() const;
    // The room its pixels take when read, as QImage::sizeInBytes gives it.
    qsizetype sizeInBytes() const;
    // What this picture holds now: its pixels, or its file's bytes.
    qsizetype heldBytes() const;
    // Whether it is held as its file.
    bool heldAsFile() const;
    // The same for a picture and its copies, whether or not its pixels are at hand; no other
    // picture has it. 0 for no picture.
    qint64 cacheKey() const;
    // The file's bytes of a picture held as its file; empty otherwise.
    QByteArray fileBytes() const;

    // Its pixels (PictureMemory::wholePixels): those it holds, or those of its file, kept or read;
    // a null image for no picture, or for a file that cannot be read.
    QImage toImage() const;
    // Its pixels at `size`, for drawing it that large (PictureMemory::pixelsAt). A picture held as
    // its file and asked for smaller than its own size is read at that size, never whole first:
    // formats that can decode smaller (JPEG at a half, a quarter, an eighth) decode no more than
    // they must, and what is read is never larger than `size`. Pixels kept already are scaled
    // instead. Otherwise, as toImage(). May run on any thread; a read within a PictureDecoder stop
    // scope ends when it is stopped.
    QImage toImage(const QSize& size) const;
    // Whether reading it at `size` reads its file at a smaller size than its own.
    bool readsSmallerAt(const QSize& size) const;
    // What reading it at `size` counts for the reading budget, as every read of it counts it
    // (PictureMemory): its decode there, the copy of its pixels kept when it is read whole, and
    // whether its file's bytes earn them. A picture held as its pixels, which reads nothing, counts
    // them. Nothing while its header is not known.
    ReadingBudget::Count readingCountAt(const QSize& size) const;

    // Lets go of the pixels kept for pictures held as files (what a project just opened finds):
    // PictureMemory::forgetWholePixels.
    static void forgetKeptPixels();
    // What the pixels kept for pictures held as files take now, in bytes:
    // PictureMemory::wholePixelsBytes.
    static qsizetype keptPixelsBytes();

private:
    // What reading the file finds out is noted by the one that reads it, and by no other.
    friend class PictureMemory;
    // What its header told, as the decoder gave it, at the picture's size; Unreadable while it is
    // not known.
    PictureDecoder::Header header() const;
    // Its header read: its size is known from now on.
    void noteHeader(const PictureDecoder::Header& header) const;
    // Its pixels cannot be read at any size: no picture from now on, for every copy of it.
    void noteUnreadable() const;
    // Its pixels read at some size: a read refused at another size leaves it a picture.
    void notePixelsRead() const;
    bool pixelsReadOnce() const;

    struct Data;
    std::shared_ptr<const Data> d_;
};
