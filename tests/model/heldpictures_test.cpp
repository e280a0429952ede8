// Pictures read from files (stored pictures, fetched pictures and webcam snapshots) are held as
// their files: they draw, save and count exactly as the pixels they were read as.

#include "canvas.h"
#include "clock.h"
#include "files.h"
#include "graphics.h"
#include "jsonapi.h"
#include "picturereads.h"
#include "projects.h"
#include "projectsave.h"
#include "quorvelpaint.h"
#include "qvapi.h"
#include "standinfixture.h"
#include "testpictures.h"
#include "testrenderer.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

using standin::Projects;

namespace {


// The project of `from` again, each picture control holding `pixels(i)` as pixels instead.
template <typename Pixels> std::unique_ptr<TestRenderer> heldAsPixels(const QuorvelPaint& from, Pixels pixels)
{
    auto twin = std::make_unique<TestRenderer>();
    twin->backcolor = from.backcolor;
    twin->width = from.width;
    twin->height = from.height;
    for (qsizetype i = 0; i < from.liste.size(); ++i) {
        auto c = std::make_shared<QVControl>(*from.liste.at(i));
        c->image = Picture(pixels(i));
        twin->liste.append(c);
    }
    return twin;
}

// A paint of the whole renderer at a zoom on a canvas of that form, every picture read anew: no
// pixels kept, no scaled copy. Pictures held as their files are read beside the first paint; the
// paint once they have arrived is the one returned.
QImage paintedAnew(QuorvelPaint& renderer, qint64 zoom, QImage::Format format)
{
    Picture::forgetKeptPixels();
    Graphics::forgetKept();
    renderer.zoom = zoom;
    QImage canvas(640, 480, format);
    const auto paint = [&] {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        renderer.Paint(g);
    };
    paint();
    EXPECT_TRUE(waitForPictureReads());
    paint();
    return canvas;
}

// The mean difference over all channels of all pixels, and the share of pixels of which a
// channel differs by more than a fifth of its range.
struct Difference {
    double mean = 0;
    double farShare = 0;
};
Difference differenceOf(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size())
        return { 255, 1 };
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            int largest = 0;
            for (const int diff : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q) }) {
                largest = std::max(largest, std::abs(diff));
                sum += std::abs(diff);
            }
            far += largest > 51 ? 1 : 0;
        }
    }
    d.mean = sum / (4.0 * a.width() * a.height());
    d.farShare = double(far) / (double(a.width()) * a.height());
    return d;
}

// Paints both at every zoom and on both canvases (one drawn from kept scaled copies, one drawn
// directly). A picture drawn at its own size is the very pixels it was read as; one drawn
// smaller is read at that size, so it differs from the whole picture scaled down only as two
// ways of sampling it do: little on average, and never in its place or shape.
void expectSamePaints(QuorvelPaint& files, QuorvelPaint& pixels)
{
    for (const QImage::Format format : { QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32 }) {
        for (const qint64 zoom : { 100, 73, 140 }) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " format " << int(format));
            const QImage drawn = paintedAnew(files, zoom, format);
            const QImage expected = paintedAnew(pixels, zoom, format);
            const Difference d = differenceOf(drawn, expected);
            EXPECT_LT(d.mean, 1.0);
            EXPECT_LT(d.farShare, 0.002);
            EXPECT_EQ(qAlpha(drawn.pixel(5, 5)), 255) << "the first picture was drawn";
            // Places left unpainted stay so, and painted ones are painted.
            for (int y = 0; y < drawn.height(); y += 3) {
                for (int x = 0; x < drawn.width(); x += 3)
                    ASSERT_EQ(qAlpha(drawn.pixel(x, y)) == 0, qAlpha(expected.pixel(x, y)) == 0) << x << "," << y;
            }
            if (zoom == 100) {
                // The first control shows its picture at its own size: read whole, the same.
                EXPECT_EQ(drawn.copy(0, 0, 320, 240), expected.copy(0, 0, 320, 240));
            }
        }
    }
}

class HeldPicturesTest : public StandinFixture {
protected:
    void TearDown() override
    {
        Picture::forgetKeptPixels();
        Graphics::forgetKept();
        StandinFixture::TearDown();
    }

    // A project of the picture-file controls, each with its stored picture.
    qint64 storedProject(const QList<QByteArray>& files)
    {
        const qint64 id = Projects::addProject(server().store(), 42, "Pictures", 640, 480);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const qint64 picture = Projects::addPicture(server().store(), files.at(i));
            const auto at = kPlaces[i % 4];
            Projects::addControl(server().store(), id,
                { { "name", QStringLiteral("Picture %1").arg(i) }, { "type", "picturefile" },
                    { "value", QString::number(picture) }, { "left", at.left }, { "top", at.top },
                    { "width", at.width }, { "height", at.height }, { "resize", at.resize } });
        }
        return id;
    }

    struct Place {
        int left, top, width, height;
        bool resize;
    };
    // At its own size, stretched, fitted, and shrunk far.
    static constexpr Place kPlaces[] = { { 0, 0, 320, 240, false }, { 330, 0, 200, 90, false },
        { 0, 250, 150, 150, true }, { 330, 250, 30, 20, false } };
};

} // namespace

TEST_F(HeldPicturesTest, StoredPicturesAreHeldAsTheirFilesAndPaintAsTheirPixels)
{
    const QList<QByteArray> files = { encodedImage(detailed(320, 240, 1), "JPEG", 85),
        encodedImage(detailed(320, 240, 2, QImage::Format_Grayscale8), "JPEG", 80),
        encodedImage(detailed(300, 200, 3, QImage::Format_ARGB32), "PNG"),
        encodedImage(detailed(640, 480, 4), "JPEG", 95) };
    const qint64 id = storedProject(files);

    QuorvelPaint loaded(id, false);
    ASSERT_EQ(loaded.liste.size(), files.size());
    EXPECT_TRUE(loaded.picturesUnread.isEmpty());
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const Picture& picture = loaded.liste.at(i)->image;
        const QImage pixels = JSONApi::ReadImageFile(files.at(i));
        EXPECT_TRUE(picture.heldAsFile());
        EXPECT_EQ(picture.heldBytes(), files.at(i).size());
        EXPECT_EQ(picture.sizeInBytes(), pixels.sizeInBytes());
        Picture::forgetKeptPixels();
        EXPECT_EQ(picture.toImage(), pixels) << "read again, the same pixels";
    }

    const auto twin = heldAsPixels(loaded, [&](qsizetype i) { return JSONApi::ReadImageFile(files.at(i)); });
    expectSamePaints(loaded, *twin);
}

TEST_F(HeldPicturesTest, FetchedPicturesAndSnapshotsAreHeldAsTheirFilesAndPaintAsTheirPixels)
{
    struct Case {
        const char* type;
        const char* path;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "pictureurl", "/files/held/photo.jpg", encodedImage(detailed(320, 240, 5), "JPEG", 85) },
        { "webcam", "/files/held/cam.jpg", encodedImage(detailed(400, 300, 6), "JPEG", 70) },
        { "pictureurl", "/files/held/clear.png",
            encodedImage(detailed(120, 90, 7, QImage::Format_ARGB32), "PNG") },
        // Read scaled down to 4096 pixels wide, and held as the file all the same.
        { "pictureurl", "/files/held/wide.png", encodedImage(detailed(5000, 40, 8), "PNG") },
    };
    TestRenderer fetched;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(standin::Files::publish(server().store(), c.path, c.bytes, "image/jpeg"));
        const auto at = kPlaces[i % 4];
        QVControl& control = fetched.add(c.type, at.left, at.top, at.width, at.height);
        control.resize = at.resize;
        control.value = server().baseUrl() + QString::fromLatin1(c.path + 1);
    }
    paintedAnew(fetched, 100, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(fetched.settle());

    qint64 pixelBytes = 0;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].path);
        const Picture& picture = fetched.liste.at(i)->image;
        const QImage pixels = QVApi::readPicture(cases[i].bytes, QVApi::kMaxPictureSide);
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.heldAsFile());
        EXPECT_EQ(picture.heldBytes(), cases[i].bytes.size());
        EXPECT_EQ(picture.size(), pixels.size());
        Picture::forgetKeptPixels();
        EXPECT_EQ(picture.toImage(), pixels) << "read again, the same pixels";
        pixelBytes += pixels.sizeInBytes();
    }
    EXPECT_EQ(fetched.livePictureBytes(), pixelBytes) << "live pictures count as their pixels";

    const auto twin = heldAsPixels(
        fetched, [&](qsizetype i) { return QVApi::readPicture(cases[i].bytes, QVApi::kMaxPictureSide); });
    expectSamePaints(fetched, *twin);
}

TEST_F(HeldPicturesTest, ASaveSendsTheStoredPictureAsItsPixelsGiveIt)
{
    const QList<QByteArray> files = { encodedImage(detailed(320, 240, 9), "JPEG", 92),
        encodedImage(detailed(200, 150, 10, QImage::Format_ARGB32), "PNG") };
    const qint64 id = storedProject(files);
    QuorvelPaint loaded(id, false);
    ASSERT_EQ(loaded.liste.size(), files.size());
    ASSERT_TRUE(loaded.liste.at(0)->image.heldAsFile());
    // What a save sent when the pictures were held as their pixels.
    QStringList expected;
    for (const QByteArray& file : files)
        expected << QString::fromLatin1(ProjectSave::storedPicture(JSONApi::ReadImageFile(file)).toHex());

    Picture::forgetKeptPixels();
    server().clearRequests();
    QList<QVScreenRef> screens;
    QStringList unshown;
    const ProjectSave::Outcome outcome = ProjectSave(loaded, screens, unshown).run("Pictures", 42);
    ASSERT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    const auto sent = requestsFor("SetPicture");
    ASSERT_EQ(sent.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(sent.at(i).body.value("data").toString(), expected.at(i)) << i;
}

TEST_F(HeldPicturesTest, TheLivePicturesBudgetDecidesAsForPixels)
{
    // A fetched picture of 400 x 300 (480,000 bytes as pixels, a few thousand as its file) arrives
    // while the project's other live pictures take `others` bytes of the budget.
    const QByteArray file = encodedImage(detailed(400, 300, 11), "JPEG", 85);
    const QImage pixels = QVApi::readPicture(file, QVApi::kMaxPictureSide);
    ASSERT_TRUE(standin::Files::publish(server().store(), "/files/budget.jpg", file, "image/jpeg"));
    const qint64 budget = QuorvelPaint::kLivePictureBudgetBytes;
    const qint64 bytes = pixels.sizeInBytes();
    struct Case {
        const char* what;
        qint64 others;
        bool whole;
        QSize size;
    };
    const Case cases[] = {
        { "nothing else", 0, true, QSize(400, 300) },
        { "room for exactly it", budget - bytes, true, QSize(400, 300) },
        { "four bytes short", budget - bytes + 4, false, QSize(398, 299) },
        { "a quarter of it left", budget - bytes / 4, false, QSize(200, 150) },
        { "nothing left", budget, false, QSize(1, 1) },
        { "more than the budget", budget + 4096, false, QSize(1, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRenderer r;
        // Never 18:00, when forecasts are drawn again.
        r.clock = Clock::stoppedAt(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        if (c.others > 0) {
            // A forecast drawn at no size, whose picture takes those bytes and is never drawn.
            QVControl& forecast = r.add("weatherforecast", 0, 0, 0, 0);
            forecast.value = "key";
            forecast.param = "Paris";
            ASSERT_EQ(c.others % 4, 0);
            const QImage taken(1, int(c.others / 4), QImage::Format_Grayscale8);
            ASSERT_EQ(taken.sizeInBytes(), c.others);
            forecast.image = taken;
        }
        QVControl& arriving = r.add("pictureurl", 0, 0, 400, 300);
        arriving.value = server().baseUrl() + "files/budget.jpg";
        paintedAnew(r, 100, QImage::Format_ARGB32_Premultiplied);
        ASSERT_TRUE(r.settle());

        // The old reckoning, on the picture's pixels.
        const qint64 left = std::max<qint64>(budget - c.others, 0);
        QImage expected = pixels;
        if (bytes > left) {
            const double factor = std::sqrt(double(left) / double(bytes));
            expected = pixels.scaled(
                QSize(std::max(1, int(pixels.width() * factor)), std::max(1, int(pixels.height() * factor))),
                Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        ASSERT_EQ(expected.size(), c.size);
        EXPECT_EQ(arriving.image.heldAsFile(), c.whole) << "a picture kept smaller is held as its pixels";
        EXPECT_EQ(arriving.image.size(), c.size);
        EXPECT_EQ(arriving.image.toImage(), expected);
        EXPECT_EQ(r.livePictureBytes(), c.others + expected.sizeInBytes());
    }
}
