#pragma once

#include "picture.h"
#include "picturememory.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;
class QTextLayout;

// A drawing context with the settings of a desktop toolkit's graphics object: a current drawing
// colour, pen size, line dash and font that stay as the last call left them, rectangles given as
// left, top, width and height whose outline covers exactly width x height pixels, and text drawn
// from its first baseline with an optional wrap width. It draws through a QPainter that the caller
// has begun on a widget, an image or a pixmap. The drawing operations are virtual so that a
// recording context can stand in for it.
//
// A context lives for one paint, but what it works out lasts: text layouts (by text, font, wrap
// width and resolution) and pictures scaled to a target size are kept for the paints after it,
// so that a canvas repainted unchanged lays out and scales nothing again.
class Graphics {
public:
    // The side of the caution icon in pixels.
    static constexpr int kCautionIconSize = 32;
    // The largest font size drawn, in layout points (pixels): the font engine's metrics overflow
    // a little above it, and a glyph this high already outgrows any canvas.
    static constexpr double kMaximumFontSize = 16384;

    explicit Graphics(QPainter& painter);
    virtual ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The drawable area in device-independent pixels.
    int Width() const;
    int Height() const;

    QColor DrawingColor() const { return color_; }
    void SetDrawingColor(const QColor& color) { color_ = color; }
    int PenSize() const { return penSize_; }
    void SetPenSize(int size) { penSize_ = size; }
    // Lengths of dashes and gaps in pixels, repeated; empty draws solid lines. One value means
    // dashes and gaps of that length.
    QList<double> LineDash() const { return dash_; }
    void SetLineDash(const QList<double>& dash) { dash_ = dash; }

    QString FontName() const { return font_.family(); }
    // An empty name or "System" gives the desktop's user-interface font.
    void SetFontName(const QString& name);
    // In layout points (one per pixel, see LayoutFont); 0 or less means the default size; a
    // larger size than kMaximumFontSize draws at that size.
    double FontSize() const { return fontSize_; }
    void SetFontSize(double points);
    bool Bold() const { return font_.bold(); }
    void SetBold(bool bold) { font_.setBold(bold); }
    bool Italic() const { return font_.italic(); }
    void SetItalic(bool italic) { font_.setItalic(italic); }
    bool Underline() const { return font_.underline(); }
    void SetUnderline(bool underline) { font_.setUnderline(underline); }
    QFont font() const { return font_; }

    virtual void FillRectangle(double x, double y, double width, double height);
    // Outline of width x height pixels from (x, y); nothing when either is 0 or less.
    virtual void DrawRectangle(double x, double y, double width, double height);
    virtual void DrawLine(double x1, double y1, double x2, double y2);

    // Text with its first line's baseline at y. Lines break at line ends and, when wrapWidth is
    // above 0, at words (or anywhere in a word longer than the width). `condense` is accepted for
    // callers that pass it and changes nothing.
    virtual void DrawText(
        const QString& text, double x, double y, double wrapWidth = 0, bool condense = false);
    // Width of the text without wrapping (its widest line).
    virtual double TextWidth(const QString& text) const;
    // Height of the whole block as DrawText would lay it out at that wrap width.
    virtual double TextHeight(const QString& text, double wrapWidth) const;

    // The source rectangle of the picture scaled into the destination rectangle. A picture held
    // as its file is read at the size it is drawn at (at most its own), once for that size: on
    // the application's thread beside the paint (PictureMemory), which draws meanwhile the copy
    // read last at another size, scaled, or nothing; on any other thread at once.
    virtual void DrawPicture(const Picture& picture, double x, double y, double width, double height,
        double sourceX, double sourceY, double sourceWidth, double sourceHeight);
    // The whole picture at its own size.
    virtual void DrawPicture(const QImage& picture, double x, double y);

    // A picture that a paint is about to draw with DrawPicture.
    struct PictureDraw {
        Picture picture;
        QRectF target;
        QRectF source;
    };
    // Makes beforehand, side by side on the machine's cores, the scaled copies that drawing these
    // pictures with the painter as it is now would make one after the other, so that the paint
    // that shows a project's pictures for the first time waits for its busiest core rather than
    // for all of them. Draws nothing.
    void prepareScaledPictures(const QList<PictureDraw>& draws);
    // The platform's warning icon, kCautionIconSize square, top-left corner at (x, y); it adds
    // to the extent but draws nothing until the context has been given the icon.
    virtual void DrawCautionIcon(double x, double y);
    // The picture of the warning icon. Drawing knows no widget style: whoever begins the paint
    // hands in the style's icon (a Canvas gives its own, Canvas::cautionIcon()).
    void setCautionIcon(const QImage& icon) { cautionIcon_ = icon; }
    // Whether the picture's size is known, so that it can be placed and drawn: false for no
    // picture, and for a picture held as its file whose header is still to be read (beside the
    // paint on the application's thread, which repaints what shows it once it is read).
    bool pictureKnown(const Picture& picture);

    QPainter& painter() { return painter_; }

    // The bounds, in the painter's coordinates, of every drawing call since the last reset,
    // shown or not (a call outside the drawable area counts too): where a paint would draw when
    // nothing cut it. Empty after a reset.
    QRectF extent() const { return extent_; }
    void resetExtent() { extent_ = QRectF(); }
    // While measuring, the drawing calls only add to the extent and draw nothing. A paint that
    // measured is never what a screen shows, however its painter is set: it tells nothing of the
    // copies a screen needs kept.
    void setMeasuring(bool measuring)
    {
        measuring_ = measuring;
        measured_ = measured_ || measuring;
    }
    // Whether this paint draws all that shows of the canvas: what it draws from kept copies is
    // then a screen's worth, which the paints after it keep. A painter without a clip draws all
    // of it; one clipped to what shows of a canvas larger than its window (in a scroll area) does
    // too, but only whoever knows the window can tell (Canvas does).
    void setPaintsAllShown(bool all) { allShown_ = all; }

    // How many text layouts and scaled pictures all contexts on this thread have made so far:
    // what a paint adds to them is the work that the kept ones did not save.
    static quint64 layoutsMade();
    static quint64 picturesScaled();
    // Lets go of the layouts and scaled pictures kept on this thread, as a program just started
    // has none: what a freshly opened project's first paint costs.
    static void forgetKept();
    // What the scaled copies and the pictures read beside the paints kept on this thread take
    // now, in kilobytes.
    static qsizetype keptPicturesKilobytes();

private:
    void applyPen(double dashStart = 0);
    // The part of the painter's coordinates that can show anything, a pixel wider all round;
    // empty when nothing can show.
    QRectF drawableArea() const;
    // Fills what lies of the rectangle within the area.
    void fillWithin(const QRectF& rect, const QRectF& area);
    const QTextLayout& layoutFor(const QString& text, double wrapWidth) const;
    // Draws the picture from its kept copy scaled to the target, making that copy first when
    // there is none; false when the painter's state calls for drawing it directly.
    bool drawScaledCopy(const Picture& picture, const QRectF& target, const QRectF& source);
    // A picture held as its file: drawn from its copy read at the size it is drawn at.
    void drawRead(const Picture& picture, const QRectF& target, const QRectF& source);
    // A picture at its own size on whole device pixels, copied as it is; false when it is not.
    bool drawOneToOne(const QImage& picture, const QRectF& target, const QRectF& source);
    void blitOneToOne(const QPoint& at, const QImage& picture, const QRect& source);
    void note(const QRectF& bounds);

    QPainter& painter_;
    QColor color_ = Qt::black;
    int penSize_ = 1;
    QList<double> dash_;
    QFont font_;
    QImage cautionIcon_;
    double fontSize_ = 0;
    QRectF extent_;
    bool measuring_ = false;
    bool measured_ = false;
    // What keeps this thread's copies, and this paint's serial there.
    PictureMemory& memory_;
    quint64 paint_ = 0;
    // Whether the paint draws all that shows of the canvas; at first, whether the painter was
    // set to draw all of it when the paint started (a clip set for a while within the paint is
    // lifted again before it ends).
    bool allShown_ = false;
};
