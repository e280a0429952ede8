#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRectF>
#include <QTextItem>
#include <QTransform>

// A paint device that draws nothing: its engine notes, for every primitive that a painter hands
// it, the area the primitive covers in device pixels. It shows what a paint asks to draw and
// where, before any clipping of the painter's own, so that a test can tell a paint that stays
// within the canvas from one that leaves the painter to cut away a huge shape.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height) : width_(width), height_(height) { }
    ~RecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return &engine_; }

    // The areas covered, in drawing order.
    const QList<QRectF>& drawn() const { return engine_.drawn; }
    QRect rect() const { return QRect(0, 0, width_, height_); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return width_ * 254 / 960;
        case PdmHeightMM:
            return height_ * 254 / 960;
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                transform_ = state.transform();
        }
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                note(rects[i]);
        }
        void drawLines(const QLineF* lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                note(QRectF(lines[i].p1(), lines[i].p2()).normalized());
        }
        void drawPath(const QPainterPath& path) override { note(path.boundingRect()); }
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
        {
            QPolygonF polygon;
            for (int i = 0; i < count; ++i)
                polygon << points[i];
            note(polygon.boundingRect());
        }
        void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { note(r); }
        void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
            note(r);
        }
        void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { note(r); }
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            note(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        }

        QList<QRectF> drawn;

    private:
        void note(const QRectF& area) { drawn.append(transform_.mapRect(area)); }

        QTransform transform_;
    };

    int width_, height_;
    mutable Engine engine_;
};
