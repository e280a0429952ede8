#pragma once

#include "canvas.h"
#include "graphics.h"
#include "quorvelpaint.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// A renderer with nothing loaded, that the test fills, in editor mode unless asked for display
// mode; its hourly reload never falls due unless the test sets random_15.
struct TestRenderer : QuorvelPaint {
    explicit TestRenderer(bool display = false) : QuorvelPaint(0, display, Loading::None) { random_15 = -1; }

    QVControl& add(const QString& type, qint64 left, qint64 top, qint64 width, qint64 height)
    {
        auto c = std::make_shared<QVControl>();
        c->type = type;
        c->left = left;
        c->top = top;
        c->width = width;
        c->height = height;
        liste.append(c);
        return *c;
    }

    // Handles the deliveries until every live value asked for has been stored (or dropped); false
    // when that takes longer than the time given.
    bool settle(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return pendingFetches() == 0; }, timeoutMs);
    }

    // A paint onto a transparent image of that size.
    QImage render(int width = 200, int height = 200)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        Paint(g);
        painter.end();
        return image;
    }
};
