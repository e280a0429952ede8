#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

// The bytes of `image` in a picture file format ("PNG", "JPEG"); quality -1 is the format's
// default.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

// What Qt's plain reader gives for `bytes`, as `format` (none: the format it finds), asked for
// `size` (an invalid size: as it is); and the size its header gives.
QImage readerImage(const QByteArray& bytes, const QSize& size = {}, const QByteArray& format = {});
QSize readerSize(const QByteArray& bytes, const QByteArray& format = {});

// The picture as a JPEG from Qt's writer, progressive or baseline, at `quality` (-1: the writer's
// default).
QByteArray jpegWritten(const QImage& picture, bool progressive, int quality = -1);

// A picture with detail, as a camera gives one, of its own for each seed: a gradient and a few
// shapes.
QImage detailed(int width, int height, int seed = 0, QImage::Format format = QImage::Format_RGB32);

// Pictures of few colours, as flat as a JPEG ever holds beside photographs: a window's screenshot
// (panels, lines of text), a diagram (boxes joined by lines on white), a logo (a ring on white).
enum class FlatPicture { Screenshot, Diagram, Logo };
QImage flatPicture(FlatPicture kind, const QSize& size);

// A picture of `size` in RGB32: a linear gradient from `from` at its top left corner to `to` at
// `end` (its bottom right corner when null), then, when `ellipse` is not empty, an ellipse filled
// with `ellipseColour` and drawn with QPainter's default pen.
QImage gradientPicture(const QSize& size, const QColor& from, const QColor& to, const QPointF& end = {},
    const QRectF& ellipse = {}, const QColor& ellipseColour = {});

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

// Pictures a server could send to hold a reader: small files whose reading costs seconds of
// processor time or far more memory than their size. Made here at run time, so that no test
// ships a file that would hold a tool that opens it.

// A GIF of one frame of `frame` pixels (a checkerboard of two colours) at the top left of a
// logical screen of `screen` pixels: a reader's size is the frame's, its reading allocates and
// fills the screen. A 1 x 1 frame on a 4000 x 4000 screen takes 35 bytes; a frame as large as its
// screen is an honest GIF.
QByteArray gifOnScreen(const QSize& frame, const QSize& screen);

// A 16 x 16 PNG in which `chunks` compressed text chunks stand between its header and its pixels
// (`afterPixels`: after its pixels, before its end), each inflating to `inflatedBytes` bytes of
// text (a zTXt chunk of some 8 KB inflates to the 8,000,000 bytes that libpng lets one chunk take).
// A reader inflates every one of them to read the header (or its pixels): about 7.8 KB and tens of
// milliseconds a chunk.
QByteArray pngWithTextChunks(int chunks, int inflatedBytes = 7'900'000, bool afterPixels = false);

// A progressive JPEG of `width` x `height` pixels of one colour whose last scan, a refinement of
// every block, is repeated `scans` more times before its end: each repetition takes a dozen bytes
// and a pass over every block of the picture, whatever size it is read at.
QByteArray progressiveJpeg(int width, int height, int scans);

// A PNG of 64 x 64 whose compressed pixels are damaged: its header reads, its pixels do not.
QByteArray damagedPng();
// A PNG of 64 x 64 cut right after its header chunk: its header reads, it has no pixels.
QByteArray cutPng();

// A small PNG whose header claims `width` x `height` pixels of 32 bits each, its CRC made right:
// read whole, as a PNG always is, it would take width x height x 4 bytes.
QByteArray smallPngClaiming(int width, int height);

// A progressive JPEG of a few hundred bytes whose frame claims `width` x `height` pixels of
// `components` components (one: grey; three: colour, all sampled alike), holding only the first
// scan of a small picture: a reader keeps the coefficients of the whole claimed picture, two bytes
// each, and passes over every one of them, whatever size it is read at.
QByteArray claimingProgressiveJpeg(int width, int height, int components = 1);

// The same frame read as a sequential JPEG whose first scan holds one component of three: the
// others come in later scans, so a reader keeps the coefficients of the whole picture too.
QByteArray claimingMultiScanJpeg(int width, int height);

// An icon file whose one directory entry claims `claimed` pixels and holds `picture` (a PNG, as
// icons of 256 pixels and more hold them): a reader reads the picture at its own size.
QByteArray iconHolding(const QByteArray& picture, const QSize& claimed);

// An honest GIF of `picture`: its colours brought to a table of 256 at most (a cube of 6 levels a
// channel where it has more), one frame as large as its screen.
QByteArray gifOf(const QImage& picture);

// A baseline grey JPEG of a few hundred bytes whose frame claims `width` x `height` pixels and
// whose one scan holds the blocks of a 16 x 16 picture: a reader decodes the rest of the claimed
// picture from nothing, once it has every byte of the file.
QByteArray claimingBaselineJpeg(int width, int height);

// claimingProgressiveJpeg's file (grey) followed by `scans` scans of 10 bytes that hold no data,
// each refining every block of the claimed picture; `arithmetic`: its frame says arithmetic coding,
// which needs no Huffman table, where the other is given one for the empty scans.
QByteArray progressiveJpegOfEmptyScans(int width, int height, int scans, bool arithmetic = false);

// What stands before the empty scans of progressiveJpegOfEmptyScans: a restart interval of one
// block (each block of each scan is then a segment of its own, which libjpeg takes far longer
// over than the block), and a comment whose length word says `commentLength` (-1: none; 0 or 1
// is less than the length word itself, which libjpeg reads past as if it were 2).
struct EmptyScansBefore {
    bool restartEachBlock = false;
    int commentLength = -1;
};
QByteArray progressiveJpegOfEmptyScans(
    int width, int height, int scans, bool arithmetic, const EmptyScansBefore& before);

// claimingProgressiveJpeg's frame in three components (colour), arithmetic-coded, followed by
// `scans` scans of 10 bytes that hold nothing, each over every block of one component in turn.
QByteArray colourJpegOfEmptyScans(int width, int height, int scans);

// What a grey arithmetic progressive file of empty scans repeats after its first scan: the first
// AC coefficients (1 to 63), the DC coefficient, or a refinement of the AC coefficients.
enum class RepeatedScan { FirstAc, Dc, AcRefinement };
// claimingProgressiveJpeg's grey file, arithmetic-coded, followed by `scans` scans of `kind`, each
// a pass over every block of the claimed picture: a header of 10 bytes and `dataBytes` of random
// data (none: the scan holds nothing).
QByteArray greyJpegOfRepeatedScans(int width, int height, int scans, RepeatedScan kind, int dataBytes = 0);

// Segments and bytes that carry nothing of a JPEG's pictures: comments, application segments, the
// same Huffman or quantization table again, fill bytes (0xFF) before a marker.
enum class JpegPadding { Comment, Application, HuffmanTable, QuantizationTable, FillBytes };
// `jpeg` with about `bytes` of `padding` more: all of it after its start, before its frame, or
// shared out before each of its scans.
QByteArray jpegPadded(const QByteArray& jpeg, JpegPadding padding, qsizetype bytes, bool betweenScans);

// A grey sequential arithmetic-coded JPEG of about 120 bytes whose frame claims `width` x `height`
// and whose one scan holds no data at all: a reader decodes every block from nothing.
QByteArray jpegOfOneEmptyScan(int width, int height);

// `jpeg` (a baseline JPEG) with its frame rewritten to claim `width` x `height`: its one scan holds
// the blocks of its own picture, and a reader decodes the rest from nothing.
QByteArray jpegClaiming(const QByteArray& jpeg, int width, int height);

// `jpeg` with `segments` APP2 segments of `segmentBytes` each after its start, as a colour profile
// split across segments is carried (their data is no profile).
QByteArray jpegWithProfileSegments(const QByteArray& jpeg, int segments, int segmentBytes = 65519);

// `jpeg` with `bytes` of empty colour profile segments (APP2 of no payload, four bytes each) after
// its start.
QByteArray jpegAfterEmptyProfileSegments(const QByteArray& jpeg, qsizetype bytes);

// What follows the data of a JPEG's last scan in jpegWithScanTail.
enum class ScanTail { RestartMarkers, ZeroBytes, StuffedZeros };
// `jpeg`, whose last scan ends its file, with `bytes` of `tail` at the end of that scan's data.
QByteArray jpegWithScanTail(const QByteArray& jpeg, ScanTail tail, qsizetype bytes);

// A bitmap file of `size` whose pixels are `runs`, compressed by runs of `bits` (4 or 8) a pixel,
// in the palette `colours`.
QByteArray bitmapOfRuns(const QSize& size, int bits, const QList<QRgb>& colours, const QByteArray& runs);

// An 8-bit bitmap of `size` pixels compressed by runs (RLE8) in a palette of 256 greys; `withRuns`:
// every row given as runs of one grey each, as an encoder writes a page of bands; otherwise the
// compressed pixels end at once, and a reader fills the whole picture from nothing.
QByteArray rleBitmap(const QSize& size, bool withRuns);

// `picture` (of Format_Indexed8, its indexes below 1 << bits) as an encoder writes it compressed
// by runs of `bits` (4: RLE4, 8: RLE8) a pixel: runs of one colour, stretches of changing pixels
// given as they are, each row ended. `skipsFirstColour`: pixels of the first colour are left to
// the reader, which gives them that colour, by jumps (deltas) within rows and over blank rows, by
// a row's end where they end it, and by the picture's end over the blank rows at its top.
QByteArray rleBitmapOf(const QImage& picture, int bits, bool skipsFirstColour);

// A bitmap `fileBytes` long claiming `size`, compressed by runs of `bits` (4 or 8) a pixel: every
// row ends, in its two bytes, and the bytes left hold runs of 255 pixels spread over the rows, so
// that its rows are all there but its bytes give a few hundred thousand pixels at most.
QByteArray rleBitmapOfFewBytes(const QSize& size, int bits, int fileBytes);

// A GIF whose one frame, as large as its screen, claims `size` pixels and whose compressed pixels
// end at once: a reader fills the whole screen from nothing.
QByteArray gifFrameClaiming(const QSize& size);
// The codes of a GIF frame's compressed pixels, packed from the least significant bit up as LZW
// writes them.
class GifCodes {
public:
    void put(int code, int bits);
    // The codes put, in blocks of 255 bytes at most, then the empty block that ends them.
    QByteArray blocks() const;

private:
    QByteArray data_;
    quint32 held_ = 0;
    int heldBits_ = 0;
};
// A GIF's bytes up to its first frame's compressed pixels: its header, a screen of `size` whose
// packed field is `packed` and global colour table `colours`, a frame over the whole screen, and
// the frame's least code size `codeBits`.
QByteArray gifUpToItsPixels(const QSize& size, char packed, const QByteArray& colours, int codeBits);

// `picture` as a JPEG of four components, as a print shop writes one: Adobe's inverted CMYK
// (`ycck`: coded as YCCK), each colour the product of its ink and the black.
QByteArray jpegOfInks(const QImage& picture, bool ycck);

// How a JPEG's coefficients are laid out in scans: one sequential scan; libjpeg's own progressive
// script (10 scans for colour, 6 for grey); one scan for the DC of all components, then one for
// each AC coefficient of each component (190 scans for colour: 64 passes over the picture); the
// same, each coefficient first at half its precision and then refined (380 scans, 128 passes).
enum class JpegScans { Sequential, LibjpegProgressive, OneCoefficientEach, OneCoefficientEachRefined };

// `jpeg` written again by libjpeg with the same coefficients (nothing of the picture changes) in
// `scans`, arithmetic-coded or Huffman-coded, as jpegtran writes it, with a restart marker after
// every `restartInterval` MCUs (0: none); empty when `jpeg` does not read.
QByteArray jpegRewritten(const QByteArray& jpeg, JpegScans scans, bool arithmetic, int restartInterval = 0);

// How jpegOfRows writes a JPEG, as cjpeg writes one from a plain picture: grey or colour (YCbCr,
// its colours sampled at half its size each way, or at its own with `fullChroma`, as cjpeg's
// `-sample 1x1`), Huffman-coded (its tables made for the picture) or arithmetic-coded, in one
// sequential scan or libjpeg's progressive script, at `quality`.
struct JpegCoding {
    bool grey = false;
    bool fullChroma = false;
    bool arithmetic = false;
    bool progressive = false;
    int quality = 75;
};
// A JPEG of `size` written by libjpeg in `coding`, its rows made one at a time by `row` (given the
// row's index and its samples to fill: one byte a pixel for grey, three, red, green and blue, for
// colour), so that no picture of the whole is held: frames of a hundred megapixels are made in
// about a second. Empty where libjpeg fails.
QByteArray jpegOfRows(const QSize& size, const JpegCoding& coding, const std::function<void(int, uchar*)>& row);
// A picture of one colour (grey: its red) in `coding`.
QByteArray oneColourJpeg(const QSize& size, const QColor& colour, const JpegCoding& coding);
// A photograph, as far as a JPEG's bytes go: gradients, a checker of large squares and a grain of
// noise in every pixel (about 3 bits a pixel at quality 90 with full colour); from the fraction
// `plainFrom` of its height down, one colour, as a photograph of a clear sky upside down.
QByteArray photographJpeg(const QSize& size, const JpegCoding& coding, double plainFrom = 1);

// A picture of `size` tiled with one `tile` x `tile` square of random pixels (grey levels, or
// colours, each channel of `levels` steps from black to white, drawn from `seed`) in `coding`:
// where `tile` is 8, every block of the picture is the same, and an arithmetic coder learns it
// within a few blocks. Its rows are made one at a time, as jpegOfRows makes them.
QByteArray tiledJpeg(const QSize& size, int tile, const JpegCoding& coding, int levels = 256, int seed = 0);

// `jpeg` with each of its progressive scans that refines a bit of its coefficients given `times`
// over in a row, header and data, as a file that passes again what was passed (libjpeg decodes
// each all the same); empty where `jpeg` holds no such scan.
QByteArray jpegWithRefinementsRepeated(const QByteArray& jpeg, int times);

// Where the comment stands in jpegWithBytesAfterAScan: none, after the bytes left after the scan's
// data, or before that scan.
enum class CommentBeside { None, AfterTheBytes, BeforeTheScan };
// One colour of `size` in grey, in libjpeg's progressive script, Huffman-coded, whose last scan's
// data is followed by `bytes` that hold no marker (libjpeg's decoding has every block it needs
// before them, and skips them), a comment of as many bytes where `comment` puts it, then `scans`
// refinements of every block's AC coefficients that hold no data, then its end.
QByteArray jpegWithBytesAfterAScan(const QSize& size, qsizetype bytes, CommentBeside comment, int scans);
