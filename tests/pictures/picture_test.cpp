#include "picture.h"
#include "heldfile.h"
#include "memorybudgets.h"
#include "picturememory.h"
#include "testpictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// How many times the pixels of a picture held as its file were read from it.
std::atomic<int> reads { 0 };

// The pixels as the program reads them from a file.
QImage decoded(const QByteArray& bytes)
{
    return PictureDecoder().read(bytes).image;
}

QByteArray fileOf(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}


// Everything a picture read from a file carries beyond its pixels, as drawing and saving use it.
void expectSamePicture(const QImage& got, const QImage& expected)
{
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.format(), expected.format());
    EXPECT_EQ(got.colorTable(), expected.colorTable());
    EXPECT_EQ(got.dotsPerMeterX(), expected.dotsPerMeterX());
    EXPECT_EQ(got.dotsPerMeterY(), expected.dotsPerMeterY());
    EXPECT_EQ(got.devicePixelRatio(), expected.devicePixelRatio());
    EXPECT_EQ(got.offset(), expected.offset());
    EXPECT_EQ(got.colorSpace(), expected.colorSpace());
    EXPECT_EQ(got.textKeys(), expected.textKeys());
    for (const QString& key : expected.textKeys())
        EXPECT_EQ(got.text(key), expected.text(key));
}

// The memory the process holds in the system now, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

class HeldPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Picture::forgetKeptPixels();
        PictureMemory::setGate([](qint64, const QSize& size) {
            if (size.isValid())
                ++reads;
        });
    }
    void TearDown() override
    {
        PictureMemory::setGate({});
        Picture::forgetKeptPixels();
    }
};

} // namespace

TEST_F(HeldPictureTest, APictureHeldAsItsFileGivesTheSamePixelsEveryTime)
{
    QImage marked = detailed(120, 80, 0, QImage::Format_ARGB32);
    marked.setDotsPerMeterX(5905);
    marked.setDotsPerMeterY(2953);
    marked.setText(QStringLiteral("Description"), QStringLiteral("Platform 9"));
    const QImage indexed = detailed(64, 48, 0, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a colour JPEG", fileOf(detailed(320, 240, 0, QImage::Format_RGB32), "JPEG", 85) },
        { "a grey JPEG", fileOf(detailed(160, 90, 0, QImage::Format_Grayscale8), "JPEG", 80) },
        { "a PNG with transparency, resolution and text", fileOf(marked, "PNG") },
        { "a PNG with a colour table", fileOf(indexed, "PNG") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage pixels = decoded(c.bytes);
        ASSERT_FALSE(pixels.isNull());
        const Picture picture = heldFile(c.bytes);
        EXPECT_TRUE(picture.heldAsFile());
        EXPECT_EQ(picture.heldBytes(), c.bytes.size());
        // Told as its pixels are: the budgets that count pictures count them the same.
        EXPECT_EQ(picture.sizeInBytes(), pixels.sizeInBytes());
        EXPECT_EQ(picture.size(), pixels.size());
        EXPECT_EQ(picture.width(), pixels.width());
        EXPECT_EQ(picture.height(), pixels.height());
        EXPECT_EQ(picture.format(), pixels.format());
        EXPECT_EQ(picture.hasAlphaChannel(), pixels.hasAlphaChannel());

        // Kept from the first reading, then read again once they were let go.
        const int before = reads;
        expectSamePicture(picture.toImage(), pixels);
        EXPECT_EQ(reads, before) << "the pixels read with the picture are at hand";
        Picture::forgetKeptPixels();
        expectSamePicture(picture.toImage(), pixels);
        EXPECT_EQ(reads, before + 1);
        expectSamePicture(picture.toImage(), pixels);
        EXPECT_EQ(reads, before + 1) << "read once, kept for the next asking";
    }
}

TEST_F(HeldPictureTest, CopiesShareTheKeyAndNoOtherPictureHasIt)
{
    const QByteArray bytes = fileOf(detailed(100, 60, 0, QImage::Format_RGB32), "JPEG", 90);
    const QImage pixels = decoded(bytes);
    const Picture first = heldFile(bytes);
    const Picture copy = first;
    Picture assigned;
    assigned = copy;
    EXPECT_NE(first.cacheKey(), 0);
    EXPECT_EQ(copy.cacheKey(), first.cacheKey());
    EXPECT_EQ(assigned.cacheKey(), first.cacheKey());
    Picture::forgetKeptPixels();
    EXPECT_EQ(copy.cacheKey(), first.cacheKey()) << "whether or not its pixels are at hand";

    // The same file read into another picture, and the same pixels held as pixels, are others.
    const Picture second = heldFile(bytes);
    const Picture asPixels(pixels);
    EXPECT_NE(second.cacheKey(), first.cacheKey());
    EXPECT_NE(asPixels.cacheKey(), first.cacheKey());
    EXPECT_NE(asPixels.cacheKey(), second.cacheKey());
    EXPECT_EQ(asPixels.cacheKey(), pixels.cacheKey());
    EXPECT_EQ(Picture().cacheKey(), 0);
}

TEST_F(HeldPictureTest, WhatGainsNothingAsAFileIsHeldAsPixels)
{
    const QImage pixels = detailed(40, 30, 0, QImage::Format_RGB32);
    const QByteArray small = fileOf(pixels, "JPEG", 80);
    // A file that is larger than its pixels: a PNG written without compression.
    const QByteArray large = fileOf(detailed(40, 30, 0, QImage::Format_ARGB32), "PNG", 100);
    ASSERT_GE(large.size(), decoded(large).sizeInBytes());
    struct Case {
        const char* what;
        Picture picture;
        bool null, asFile;
    };
    const Case cases[] = {
        { "a small file", heldFile(small), false, true },
        { "a file larger than its pixels", heldFile(large), false,
            false },
        { "no header", Picture::fromFile(small, PictureDecoder::Header(), pixels), false, false },
        { "no bytes", Picture::fromFile(QByteArray(), PictureDecoder().header(small), pixels), false, false },
        { "no pixels", Picture::fromFile(small, PictureDecoder().header(small), QImage()), true, false },
        { "pixels", Picture(pixels), false, false },
        { "a null image", Picture(QImage()), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.picture.isNull(), c.null);
        EXPECT_EQ(c.picture.heldAsFile(), c.asFile);
        if (c.null) {
            EXPECT_TRUE(c.picture.toImage().isNull());
            EXPECT_EQ(c.picture.size(), QImage().size());
            EXPECT_EQ(c.picture.sizeInBytes(), 0);
            EXPECT_EQ(c.picture.heldBytes(), 0);
        } else if (!c.asFile) {
            EXPECT_EQ(c.picture.heldBytes(), c.picture.sizeInBytes());
        }
    }
}

TEST_F(HeldPictureTest, PicturesReadTogetherBeyondTheBudgetAreReadAgainOnlyPastIt)
{
    // Pictures of 256 KiB each in a budget of 4 MiB: it keeps 16 of them.
    const ScopedOverride small(MemoryBudgets::keptPixelsBytes, 4 << 20);
    constexpr int kPictures = 20;
    const qsizetype each = 256 * 1024;
    const int fit = 16;
    ASSERT_EQ(MemoryBudgets::keptPixelsBytes.get(), fit * each);
    std::vector<Picture> project;
    std::vector<QImage> expected;
    for (int i = 0; i < kPictures; ++i) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 11, 200, 200));
        const QByteArray bytes = fileOf(image, "JPEG", 50);
        const QImage pixels = decoded(bytes);
        ASSERT_EQ(pixels.sizeInBytes(), each);
        project.push_back(heldFile(bytes));
        expected.push_back(pixels);
        EXPECT_LE(Picture::keptPixelsBytes(), MemoryBudgets::keptPixelsBytes.get());
    }
    EXPECT_EQ(Picture::keptPixelsBytes(), MemoryBudgets::keptPixelsBytes.get());

    // The first paint asks for each in turn: those kept while the project was read are at hand,
    // and only those beyond the budget are read again.
    const int before = reads;
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(project[i].toImage(), expected[i]);
        EXPECT_LE(Picture::keptPixelsBytes(), MemoryBudgets::keptPixelsBytes.get());
    }
    EXPECT_EQ(reads - before, kPictures - fit);

    // Pixels asked for make way for the next asked for, least recently asked first.
    const int again = reads;
    for (int i = kPictures - fit; i < kPictures; ++i)
        EXPECT_EQ(project[i].toImage(), expected[i]);
    EXPECT_EQ(reads, again) << "the last ones asked for are kept";
    EXPECT_EQ(project[0].toImage(), expected[0]);
    EXPECT_EQ(reads, again + 1);
}

TEST_F(HeldPictureTest, PixelsReadWithAPictureMakeWayOnlyForPixelsAskedFor)
{
    // Pictures of 256 KiB each in a budget of 4 MiB.
    const ScopedOverride small(MemoryBudgets::keptPixelsBytes, 4 << 20);
    const int fit = 16;
    std::vector<Picture> waiting;
    for (int i = 0; i < fit + 1; ++i) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7, 100, 250));
        const QByteArray bytes = fileOf(image, "JPEG", 50);
        waiting.push_back(heldFile(bytes));
    }
    ASSERT_EQ(Picture::keptPixelsBytes(), MemoryBudgets::keptPixelsBytes.get());
    // The last one found no room beside those that wait; asked for, it takes the place of the
    // one that has waited longest.
    int before = reads;
    waiting.back().toImage();
    EXPECT_EQ(reads, before + 1);
    before = reads;
    for (int i = 0; i < fit; ++i)
        waiting[i].toImage();
    EXPECT_EQ(reads, before + 1) << "only the first is read again";
}

TEST_F(HeldPictureTest, TheLastCopyTakesItsKeptPixelsAlong)
{
    const QByteArray bytes = fileOf(detailed(200, 100, 0, QImage::Format_RGB32), "JPEG", 90);
    const QImage pixels = decoded(bytes);
    auto picture = std::make_unique<Picture>(heldFile(bytes));
    EXPECT_EQ(Picture::keptPixelsBytes(), pixels.sizeInBytes());
    auto copy = std::make_unique<Picture>(*picture);
    picture.reset();
    EXPECT_EQ(Picture::keptPixelsBytes(), pixels.sizeInBytes()) << "a copy may still ask for them";
    EXPECT_EQ(copy->toImage(), pixels);
    copy.reset();
    EXPECT_EQ(Picture::keptPixelsBytes(), 0);
}

TEST_F(HeldPictureTest, PicturesAreAskedForOnManyThreadsAtOnce)
{
    // Pictures are read on the fetch workers and drawn on the UI thread at the same time, while
    // pictures are made and dropped; pictures large enough that the budget lets some go (14 of
    // 469 KiB each in 4 MiB).
    const ScopedOverride small(MemoryBudgets::keptPixelsBytes, 4 << 20);
    std::vector<Picture> pictures;
    std::vector<QImage> expected;
    for (int i = 0; i < 14; ++i) {
        const QByteArray bytes = fileOf(detailed(400, 300, i, QImage::Format_RGB32), "JPEG", 70);
        const QImage pixels = decoded(bytes);
        pictures.push_back(heldFile(bytes));
        expected.push_back(pixels);
    }
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t i = size_t(t * 5 + round * 7) % pictures.size();
                if (pictures[i].toImage() != expected[i])
                    ++wrong;
                if (round % 10 == t % 10)
                    Picture::forgetKeptPixels();
                // A picture made and dropped on this thread, as a fetch that was replaced.
                const QByteArray bytes = fileOf(expected[i].copy(0, 0, 300, 200), "JPEG", 60);
                const Picture passing = heldFile(bytes);
                if (passing.toImage().size() != QSize(300, 200))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(Picture::keptPixelsBytes(), MemoryBudgets::keptPixelsBytes.get());
    pictures.clear();
    EXPECT_EQ(Picture::keptPixelsBytes(), 0) << "every picture gone, nothing kept";
}

TEST_F(HeldPictureTest, PixelsLetGoGoBackToTheSystem)
{
    // A project's pictures of 1 MiB each, read on a worker as fetched pictures are; what stays of
    // each (its file) lies beside its pixels. A little of what is let go may wait for the next
    // pixels of its size; the rest goes back.
    constexpr int kPictures = 40;
    const ScopedOverride budget(MemoryBudgets::keptPixelsBytes, kPictures << 20);
    std::vector<Picture> project;
    std::thread reader([&] {
        for (int i = 0; i < kPictures; ++i) {
            QImage image(512, 512, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 9, 200, 200));
            const QByteArray bytes = fileOf(image, "JPEG", 50);
            project.push_back(heldFile(bytes));
        }
    });
    reader.join();
    ASSERT_EQ(Picture::keptPixelsBytes(), kPictures << 20);
    const qint64 holding = residentBytes();
    ASSERT_GT(holding, 0);

    // Let go while the project stays open, as when other pictures are asked for.
    Picture::forgetKeptPixels();
    EXPECT_GE(holding - residentBytes(), 16 << 20) << "of the 40 MiB let go";
    // Asked for again on this thread, then the project closes.
    for (const Picture& picture : project)
        EXPECT_EQ(picture.toImage().size(), QSize(512, 512));
    EXPECT_EQ(Picture::keptPixelsBytes(), kPictures << 20);
    const qint64 open = residentBytes();
    project.clear();
    EXPECT_EQ(Picture::keptPixelsBytes(), 0);
    EXPECT_GE(open - residentBytes(), 16 << 20) << "of the 40 MiB the closed project kept";
}
