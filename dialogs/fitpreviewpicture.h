#pragma once

class Canvas;
class DialogFetch;
class Picture;
class QImage;
class QSize;

// Shows a picture in a preview canvas the one way every picture dialog does: scaled with its
// proportions to the canvas's full width, or to its full height when the full width would make it
// as tall as the canvas or taller, anchored at the top-left corner and never centred. A null
// picture (the control holds none) shows the caution icon with its top-left corner at the
// canvas's centre instead.
//
// Every call makes a new backdrop of exactly the canvas's size, transparent wherever nothing is
// drawn, and the canvas paints only that from then on; the picture is read, not kept. The canvas
// must have its final size first.
void FitPreviewPicture(Canvas& canvas, const QImage& picture);
// The same for a picture that may be held as its file, what `reading` (the dialog's fetch) last
// asked to show replacing any read it had under way. A picture held as its pixels shows at once.
// One held as its file is read on the fetch's worker: its header first when its size is not known
// yet (a stored picture no paint has drawn), then its pixels at the size it is shown, never whole
// first where its format can decode smaller, both within the decoder's bounds; it is scaled to
// the canvas there too. The canvas shows nothing until it is read; a file whose header or pixels
// do not read shows the caution icon then. Closing the dialog stops the read.
void FitPreviewPicture(Canvas& canvas, const Picture& picture, DialogFetch& reading);

// The size a picture of `picture` pixels is shown at in a canvas of `canvas`: the canvas's full
// width, or its full height when the full width would make it as tall as the canvas or taller,
// each side a product exact in 64 bits divided as a real number and truncated toward zero. A
// picture or a canvas without pixels is shown at no size.
QSize fittedSize(const QSize& canvas, const QSize& picture);

// The two halves of FitPreviewPicture, for a dialog that has the picture made beside its window
// (read from a file, fetched): scaling a picture of thousands of pixels a side takes a good part
// of a second, which the window must not wait for.
//
// The backdrop that FitPreviewPicture gives a canvas of `canvasSize`; runs on any thread.
// `cautionIcon` is Canvas::cautionIcon(), taken on the application's thread (the widget style
// that draws it lives there).
QImage fittedPreview(const QSize& canvasSize, const QImage& picture, const QImage& cautionIcon);
// Shows a backdrop made by fittedPreview for this canvas's size; only that from then on.
void showFittedPreview(Canvas& canvas, const QImage& backdrop);
