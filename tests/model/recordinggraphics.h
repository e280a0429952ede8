#pragma once

#include "canvas.h"
#include "graphics.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

#include <optional>

// The image and painter a RecordingGraphics draws on, made before its Graphics base.
struct RecordingSurface {
    RecordingSurface(int width, int height) : image(width, height, QImage::Format_ARGB32)
    {
        image.fill(Qt::transparent);
        painter.begin(&image);
    }
    QImage image;
    QPainter painter;
};

// A drawing context on a transparent image that also records the text, line, picture and icon calls,
// with the drawing colour and font size in force at each. TextWidth can be fixed so that text
// positions are exact.
class RecordingGraphics : private RecordingSurface, public Graphics {
public:
    struct Text {
        QString text;
        double x, y, wrap;
        QColor colour;
        double fontSize;
    };
    struct Line {
        double x1, y1, x2, y2;
        QList<double> dash;
    };
    struct Picture {
        QSize size;
        double x, y, width, height;
        double sourceX, sourceY, sourceWidth, sourceHeight;
    };

    explicit RecordingGraphics(int width = 400, int height = 300)
        : RecordingSurface(width, height), Graphics(RecordingSurface::painter)
    {
        // The icon a canvas gives its paints.
        setCautionIcon(Canvas::cautionIcon());
    }

    void DrawText(const QString& text, double x, double y, double wrapWidth, bool condense) override
    {
        texts.append({ text, x, y, wrapWidth, DrawingColor(), FontSize() });
        Graphics::DrawText(text, x, y, wrapWidth, condense);
    }
    void DrawLine(double x1, double y1, double x2, double y2) override
    {
        lines.append({ x1, y1, x2, y2, LineDash() });
        Graphics::DrawLine(x1, y1, x2, y2);
    }
    double TextWidth(const QString& text) const override
    {
        return fixedTextWidth ? *fixedTextWidth : Graphics::TextWidth(text);
    }
    using Graphics::DrawPicture;
    void DrawPicture(const ::Picture& picture, double x, double y, double width, double height, double sourceX,
        double sourceY, double sourceWidth, double sourceHeight) override
    {
        pictures.append({ picture.size(), x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight });
        Graphics::DrawPicture(picture, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
    }
    void DrawCautionIcon(double x, double y) override
    {
        icons.append(QPointF(x, y));
        Graphics::DrawCautionIcon(x, y);
    }

    // The picture drawn so far.
    QImage image() const { return RecordingSurface::image.copy(); }

    QList<Text> texts;
    QList<Picture> pictures;
    QList<Line> lines;
    QList<QPointF> icons;
    std::optional<double> fixedTextWidth;
};
