// Pictures held as their files are read at their drawn size on threads beside the paints of the
// application's thread: a canvas that shows only a part of itself still has every zoom step read
// within the copies' budget, and the reads go on while the application's thread is busy.

#include "canvas.h"
#include "graphics.h"
#include "memorybudgets.h"
#include "testpictures.h"
#include "waitforpicturereads.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

QImage readPng(const QByteArray& bytes)
{
    return QImage::fromData(bytes, "PNG");
}

// A picture of its own, held as its file.
Picture heldPicture(int width, int height, int seed)
{
    const QByteArray png = encodedImage(detailed(width, height, seed), "PNG");
    return Picture::fromFile(png, &readPng, readPng(png));
}

} // namespace

// A canvas larger than its window is painted only in parts, the part in view at most: each zoom
// step still has the pictures in view read at their new size, and the copies stay within their
// budget, as when the whole canvas shows.
TEST(PictureReadsTest, AScrolledCanvasPaintedInPartsReadsEveryZoomStepWithinTheBudget)
{
    // A screen's worth (a dozen pictures at most in part in view, 60 KB each at most) fits the
    // budget twice over; a few steps' worth passes the ceiling.
    const ScopedOverride budget(MemoryBudgets::scaledCopiesKilobytes, 2048);
    const ScopedOverride ceiling(MemoryBudgets::scaledCopiesCeilingKilobytes, 4096);
    Picture::forgetKeptPixels();
    Graphics::forgetKept();

    constexpr int kColumns = 6;
    QList<Picture> pictures;
    for (int i = 0; i < kColumns * kColumns; ++i)
        pictures.append(heldPicture(160, 120, i));
    ASSERT_TRUE(pictures.first().heldAsFile());
    int zoom = 100;
    const auto placeOf = [&zoom](int i) {
        return QRect((i % kColumns) * 170 * zoom / 100, (i / kColumns) * 130 * zoom / 100, 160 * zoom / 100,
            120 * zoom / 100);
    };

    QScrollArea area;
    area.resize(340, 260);
    auto* canvas = new Canvas;
    int paints = 0;
    canvas->onPaint = [&](Graphics& g) {
        ++paints;
        for (int i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures.at(i);
            const QRect at = placeOf(i);
            g.DrawPicture(p, at.x(), at.y(), at.width(), at.height(), 0, 0, p.width(), p.height());
        }
    };
    area.setWidget(canvas);
    // Each picture read is repainted where it shows, as the editor repaints its control.
    QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, canvas, [&](qint64 key) {
        for (int i = 0; i < pictures.size(); ++i) {
            if (pictures.at(i).cacheKey() == key)
                canvas->Refresh(QRegion(placeOf(i)) & canvas->visibleRegion());
        }
    });
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    for (int step = 0; step < 20; ++step) {
        zoom = 43 + 3 * step;
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        const QSize size = placeOf(0).size();
        canvas->resize(placeOf(kColumns * kColumns - 1).bottomRight().x() + 1,
            placeOf(kColumns * kColumns - 1).bottomRight().y() + 1);
        area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 2);
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
        const int before = paints;
        canvas->Refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints > before; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return PictureMemory::instance().pendingCount() == 0 && canvas->pendingRefresh().isEmpty();
            },
            60000));
        const QRect shown = canvas->visibleRegion().boundingRect();
        ASSERT_LT(shown.width(), canvas->width());
        ASSERT_LT(shown.height(), canvas->height());

        const QImage seen = area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int inView = 0;
        for (int i = 0; i < pictures.size(); ++i) {
            const QRect part = placeOf(i) & shown;
            if (part.isEmpty())
                continue;
            SCOPED_TRACE(testing::Message() << "picture " << i);
            ++inView;
            const QImage expected = pictures.at(i)
                                        .toImage(size)
                                        .convertToFormat(QImage::Format_RGB32)
                                        .copy(part.translated(-placeOf(i).topLeft()));
            ASSERT_EQ(seen.copy(QRect(canvas->mapTo(area.viewport(), part.topLeft()), part.size())), expected)
                << "shown as read at " << size.width() << " x " << size.height();
        }
        EXPECT_GE(inView, 4);
        EXPECT_LE(Graphics::keptPicturesKilobytes(), MemoryBudgets::scaledCopiesKilobytes.get());
    }
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
}

// A reading thread that ends a read starts the next at once: reads one after the other (the
// budget lets only one run at a time) all come to their turn while the application's thread
// handles no event, and are delivered once it does.
TEST(PictureReadsTest, TheNextReadStartsWithoutWaitingForTheApplicationsThread)
{
    const ScopedOverride oneAtATime(MemoryBudgets::keptPixelsBytes, 1);
    Graphics::forgetKept();
    QList<Picture> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.append(heldPicture(90, 60, 40 + i));
    QList<qint64> delivered;
    QObject context;
    QObject::connect(&PictureMemory::instance(), &PictureMemory::pictureRead, &context,
        [&](qint64 key) { delivered.append(key); });
    {
        ReadGate gate;
        for (const Picture& p : pictures)
            PictureMemory::instance().ask(p, QSize(45, 30));
        ASSERT_EQ(PictureMemory::instance().pendingCount(), 4);
        EXPECT_TRUE(gate.reached(4)) << "each read came to its turn with no event handled";
        EXPECT_EQ(PictureMemory::instance().pendingCount(), 4) << "none delivered before its event";
        ASSERT_TRUE(waitForPictureReads());
    }
    EXPECT_EQ(delivered.size(), 4);
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.cacheKey());
        EXPECT_TRUE(delivered.contains(p.cacheKey()));
    }
    Graphics::forgetKept();
}
