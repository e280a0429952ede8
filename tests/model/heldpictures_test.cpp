// Pictures read from files (stored pictures, fetched pictures and webcam snapshots) are held as
// their files: they draw, save and count exactly as the pixels they were read as.

#include "canvas.h"
#include "clock.h"
#include "files.h"
#include "graphics.h"
#include "heldfile.h"
#include "jsonapi.h"
#include "memorybudgets.h"
#include "picturedecoder.h"
#include "processortime.h"
#include "projects.h"
#include "projectsave.h"
#include "quorvelpaint.h"
#include "qvapi.h"
#include "readingbudget.h"
#include "standinfixture.h"
#include "testpictures.h"
#include "testrenderer.h"
#include "waitforpicturereads.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <time.h>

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

// Paints the renderer on the canvas, waits for what that paint asked to read beside it (the
// headers of stored pictures, then their pixels at the size drawn), and paints again, until a
// paint asks for nothing more; false when the reads did not all end.
bool paintOnceRead(QuorvelPaint& renderer, QImage& canvas)
{
    const auto paint = [&] {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        Graphics g(painter);
        g.setCautionIcon(Canvas::cautionIcon());
        renderer.Paint(g);
    };
    for (int round = 0; round < 4; ++round) {
        paint();
        if (PictureMemory::instance().pendingCount() == 0)
            return true;
        if (!waitForPictureReads())
            return false;
    }
    paint();
    return PictureMemory::instance().pendingCount() == 0;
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
    EXPECT_TRUE(paintOnceRead(renderer, canvas));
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
            for (const int diff :
                { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q) }) {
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
                    ASSERT_EQ(qAlpha(drawn.pixel(x, y)) == 0, qAlpha(expected.pixel(x, y)) == 0)
                        << x << "," << y;
            }
            if (zoom == 100) {
                // The first control shows its picture at its own size: read whole, the same.
                EXPECT_EQ(drawn.copy(0, 0, 320, 240), expected.copy(0, 0, 320, 240));
            }
        }
    }
}

// A renderer that notes the controls whose look changed beside the paints.
struct NotingRenderer : TestRenderer {
    QList<const QVControl*> arrived;
    void liveValueArrived(QVControl& control) override { arrived.append(&control); }
};

// The sizes in order of width then height: reads running side by side come in any order.
QList<QSize> sorted(QList<QSize> sizes)
{
    std::sort(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
        return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height();
    });
    return sizes;
}

// The rectangle of the image, as opaque RGB.
QImage partOf(const QImage& image, const QRect& rect)
{
    return image.copy(rect).convertToFormat(QImage::Format_RGB32);
}

// A JPEG whose frame header is made to claim `side` x `side` pixels.
QByteArray jpegClaiming(int side)
{
    QByteArray claiming = encodedImage(detailed(64, 64, 14), "JPEG", 50);
    const qsizetype frame = claiming.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(frame, 0);
    for (const int at : { 5, 7 }) {
        claiming[frame + at] = char(side >> 8);
        claiming[frame + at + 1] = char(side & 0xFF);
    }
    return claiming;
}

// A PNG whose header is whole and whose pixel data is cut off: the header reads, the pixels do not.
QByteArray pngWithoutItsPixels(int width, int height)
{
    const QByteArray png = encodedImage(detailed(width, height, 15), "PNG");
    const qsizetype data = png.indexOf("IDAT");
    EXPECT_GT(data, 0);
    return png.left(data + 12);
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
        EXPECT_FALSE(picture.known()) << "nothing of it was read at the opening";
        ASSERT_TRUE(picture.readHeader());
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

// A stored picture is held as its file when the project opens, nothing of it read but the few
// bytes that name its format: only a file that names none is noted as one that could not be
// decoded. Its header, then its pixels, are read beside the paints; one whose header or pixels
// turn out unreadable (cut off, damaged, past the reader's allocation limit) is no picture from
// then on, which the paint shows as the caution icon, and nothing else tells of it.
TEST_F(HeldPicturesTest, StoredPicturesAreReadBesideThePaintsAndThoseThatDoNotReadShowTheCautionIcon)
{
    const QByteArray jpeg = encodedImage(detailed(640, 480, 16), "JPEG", 80);
    QByteArray damaged = encodedImage(detailed(300, 200, 19), "PNG");
    // Its compressed pixels, past the header and the first block of data, turned to noise.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() - 40; i += 7)
        damaged[i] = char(damaged.at(i) ^ 0x5A);
    QImage huge(6000, 6000, QImage::Format_RGB32);
    huge.fill(QColor(90, 140, 30));
    const QByteArray pastTheLimit = encodedImage(huge, "PNG");
    huge = QImage();
    struct Case {
        const char* what;
        QByteArray bytes;
        bool notedAtOpening;
        QSize header; // empty: the header does not read
        bool draws;
    };
    const Case cases[] = {
        { "a JPEG", jpeg, false, { 640, 480 }, true },
        { "a GIF claiming 63233 x 48", claimingGif(), false, { 63233, 48 }, true },
        // Its frame claims a picture its few bytes do not hold, far beyond what the largest honest
        // frame costs (a frame that costs no more than that reads, as a download cut short does):
        // its scans would pass blocks its bytes never paid for, so its pixels never read, at any size.
        { "a JPEG claiming 40000 x 40000", jpegClaiming(40000), false, { 40000, 40000 }, false },
        { "a small PNG", encodedImage(detailed(2, 2, 17), "PNG"), false, { 2, 2 }, true },
        { "a PNG whose pixels are cut off", pngWithoutItsPixels(300, 200), false, { 300, 200 }, false },
        { "a small PNG whose pixels are cut off", pngWithoutItsPixels(2, 2), false, { 2, 2 }, false },
        // As its reader reads it: the rows before the damage, or nothing.
        { "a PNG whose pixels are damaged", damaged, false, { 300, 200 },
            !JSONApi::ReadImageFile(damaged).isNull() },
        // Past the reader's allocation limit whole, it reads at the size drawn all the same.
        { "a 6000 x 6000 PNG", pastTheLimit, false, { 6000, 6000 }, true },
        { "a JPEG cut off before its frame header", jpeg.left(20), false, {}, false },
        { "a PNG signature alone", QByteArray("\x89PNG\r\n\x1A\n", 8), false, {}, false },
        { "bytes of no picture", QByteArray(3000, 'q'), true, {}, false },
    };
    QList<QByteArray> files;
    for (const Case& c : cases)
        files.append(c.bytes);
    const qint64 id = Projects::addProject(server().store(), 42, "Unreadable", 1200, 400);
    for (qsizetype i = 0; i < files.size(); ++i) {
        Projects::addControl(server().store(), id,
            { { "name", QStringLiteral("Picture %1").arg(i) }, { "type", "picturefile" },
                { "value", QString::number(Projects::addPicture(server().store(), files.at(i))) },
                { "left", 100 * i }, { "top", 10 }, { "width", 90 }, { "height", 120 } });
    }

    QuorvelPaint loaded(id, false);
    ASSERT_EQ(loaded.liste.size(), qsizetype(std::size(cases)));
    QStringList noted;
    for (const auto& [control, why] : std::as_const(loaded.picturesUnread)) {
        EXPECT_EQ(why, "The stored picture could not be decoded.") << control.toStdString();
        noted << control;
    }
    for (qsizetype i = 0; i < loaded.liste.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QVControl& control = *loaded.liste.at(i);
        EXPECT_EQ(noted.contains(control.name), c.notedAtOpening);
        EXPECT_EQ(control.image.isNull(), c.notedAtOpening);
        EXPECT_FALSE(control.image.known()) << "no header read at the opening";
    }
    EXPECT_EQ(Picture::keptPixelsBytes(), 0) << "no stored picture's pixels were read whole";

    QImage canvas(1200, 400, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(paintOnceRead(loaded, canvas));
    const QSize icon = Canvas::cautionIcon().size();
    ASSERT_FALSE(icon.isEmpty());
    // The project's background, where no control lies.
    const QRgb background = canvas.pixel(5, 300);
    const auto painted = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (canvas.pixel(x, y) != background)
                    return true;
            }
        }
        return false;
    };
    for (qsizetype i = 0; i < loaded.liste.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QVControl& control = *loaded.liste.at(i);
        if (!c.header.isEmpty() && c.draws) {
            EXPECT_EQ(control.image.size(), c.header);
        }
        EXPECT_EQ(control.image.isNull(), !c.draws);
        // The picture over the whole control, or the caution icon at its middle and nothing else.
        const int left = int(100 * i);
        // (The GIF's one colour is the project's black.)
        if (c.bytes != claimingGif()) {
            EXPECT_EQ(painted(QRect(left + 2, 12, 1, 1)), c.draws) << "the picture shows";
        }
        if (!c.draws) {
            EXPECT_TRUE(painted(QRect(QPoint(left + 45, 70), icon))) << "the caution icon";
            EXPECT_FALSE(painted(QRect(left, 10, 45, 60))) << "and nothing else";
        }
    }
    EXPECT_TRUE(loaded.picturesUnread.size() == 1) << "nothing more is told after the opening";
}

// A stored picture of one pixel, its file filled out after its end to the length of `file`:
// opening a project asks for it and holds it as it does `file`, but reading it costs nothing.
QByteArray onePixelAsLongAs(const QByteArray& file)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    QByteArray png = encodedImage(pixel, "PNG");
    if (png.size() < file.size())
        png.append(QByteArray(file.size() - png.size(), '\0'));
    return png;
}

// The processor time, in milliseconds, that the calling thread takes to open the project `id`.
double openingMs(qint64 id)
{
    const double before = threadProcessorMs();
    const QuorvelPaint opened(id, false);
    return threadProcessorMs() - before;
}

// Opening a project of large stored pictures reads none of them whole on the loading thread: eight
// JPEGs of 5000 x 5000 pixels (each within the picture dialog's 512 KB) and forty small GIFs that
// claim 63233 x 48. Their whole readings took seconds of the thread's processor time, one after
// the other; now the thread only asks for them. The paints then show every one, read at the size
// drawn beside them.
TEST_F(HeldPicturesTest, OpeningAProjectOfLargeStoredPicturesReadsNoneOfThemWhole)
{
    QImage large = gradientPicture(QSize(5000, 5000), QColor(20, 60, 220), QColor(40, 90, 180));
    const QByteArray jpeg = encodedImage(large, "JPEG", 20);
    large = QImage();
    ASSERT_LT(jpeg.size(), 512 * 1024);
    const QByteArray gif = claimingGif();
    ASSERT_EQ(gif.size(), 57);

    const int controls = 48;
    // The project, or one alike whose pictures are files of one pixel as long as these.
    const auto addProject = [&](const QByteArray& jpegFile, const QByteArray& gifFile) {
        const qint64 id = Projects::addProject(server().store(), 42, "Large", 1920, 1080);
        const qint64 jpegId = Projects::addPicture(server().store(), jpegFile);
        const qint64 gifId = Projects::addPicture(server().store(), gifFile);
        for (int i = 0; i < controls; ++i) {
            Projects::addControl(server().store(), id,
                { { "name", QStringLiteral("Picture %1").arg(i) }, { "type", "picturefile" },
                    { "value", QString::number(i < 8 ? jpegId : gifId) }, { "left", (i % 8) * 240 },
                    { "top", (i / 8) * 180 }, { "width", 230 }, { "height", 170 } });
        }
        return std::pair(id, jpegId);
    };
    const qint64 alikeId = addProject(onePixelAsLongAs(jpeg), onePixelAsLongAs(gif)).first;
    const auto [id, jpegId] = addProject(jpeg, gif);

    // What the same requests and answers take the loading thread, in this run.
    const double alikeMs = openingMs(alikeId);
    RecordProperty("alikeProcessorMs", int(alikeMs));
    server().clearRequests();
    const double before = threadProcessorMs();
    QuorvelPaint loaded(id, false);
    const double loadingMs = threadProcessorMs() - before;
    RecordProperty("loadingProcessorMs", int(loadingMs));
    ASSERT_EQ(loaded.liste.size(), controls);
    EXPECT_TRUE(loaded.picturesUnread.isEmpty());
    EXPECT_EQ(requestsFor("GetPicture").size(), controls);
    for (const QVControlRef& control : std::as_const(loaded.liste)) {
        SCOPED_TRACE(control->name.toStdString());
        EXPECT_TRUE(control->image.heldAsFile());
        EXPECT_FALSE(control->image.known());
        ASSERT_TRUE(control->image.readHeader());
        EXPECT_EQ(control->image.size(),
            control->value == QString::number(jpegId) ? QSize(5000, 5000) : QSize(63233, 48));
    }
    EXPECT_EQ(Picture::keptPixelsBytes(), 0) << "no pixels were read with the pictures";
    // Reading the pictures whole took over 5 s, ten times what the requests and their answers (8
    // of 880 KB of text) take: a few hundred milliseconds, about a second under the sanitizers or
    // beside busy loops that share the core. Measured beside those of a project alike, whose
    // pictures cost nothing to read, the two are told apart at any load.
    EXPECT_LT(loadingMs, 3 * alikeMs + 100) << "the loading thread's processor time, in ms";

    // Painted: every picture shows once read beside the paint, the JPEGs in their blue.
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(paintOnceRead(loaded, canvas));
    for (int i = 0; i < controls; ++i) {
        SCOPED_TRACE(i);
        const QColor centre = canvas.pixelColor((i % 8) * 240 + 115, (i / 8) * 180 + 85);
        EXPECT_EQ(centre.alpha(), 255) << "the picture shows";
        if (i < 8) {
            EXPECT_GT(centre.blue(), 150);
            EXPECT_LT(centre.red(), 60);
        }
    }
}

// Opening a project of pictures that a server could send to hold a reader reads nothing of them
// on the loading thread: a GIF whose one pixel stands on a 4000 x 4000 screen, a PNG whose header
// follows a hundred compressed texts (seconds to read the header alone), a progressive JPEG of a
// hundred thousand scans. Each of their readings took seconds of the loading thread's processor
// time. Beside the paints, each read ends within its bounds: the GIF shows, and the PNG, whose
// texts are never read; the JPEG is no picture, which the paint shows as such.
TEST_F(HeldPicturesTest, OpeningAProjectOfPicturesThatHoldAReaderReadsNothingOfThemOnTheLoadingThread)
{
    struct Kind {
        const char* what;
        QByteArray bytes;
        bool draws;
    };
    const Kind kinds[] = {
        { "a 1 x 1 GIF on a 4000 x 4000 screen", gifOnScreen({ 1, 1 }, { 4000, 4000 }), true },
        { "a PNG of a hundred compressed texts", pngWithTextChunks(100), true },
        { "a progressive JPEG of 100,000 scans", progressiveJpeg(512, 512, 100000), false },
    };
    constexpr int kEach = 3;
    // The project, or one alike whose pictures are files of one pixel as long as these.
    const auto addProject = [&](bool alike) {
        const qint64 id = Projects::addProject(server().store(), 42, "Holding", 1200, 600);
        for (int k = 0; k < int(std::size(kinds)); ++k) {
            const qint64 picture = Projects::addPicture(
                server().store(), alike ? onePixelAsLongAs(kinds[k].bytes) : kinds[k].bytes);
            for (int i = 0; i < kEach; ++i) {
                Projects::addControl(server().store(), id,
                    { { "name", QStringLiteral("%1 %2").arg(k).arg(i) }, { "type", "picturefile" },
                        { "value", QString::number(picture) }, { "left", 110 * i }, { "top", 110 * k },
                        { "width", 100 }, { "height", 100 } });
            }
        }
        return id;
    };
    const qint64 alikeId = addProject(true);
    const qint64 id = addProject(false);
    // The processor bound of a read, lowered so that the test takes no longer than it must:
    // honest pictures of this size read in milliseconds.
    const ScopedOverride bound(PictureDecoder::processorBoundMs, 1000);

    // What the same requests and answers take the loading thread, in this run.
    const double alikeMs = openingMs(alikeId);
    RecordProperty("alikeProcessorMs", int(alikeMs));
    server().clearRequests();
    const double before = threadProcessorMs();
    QuorvelPaint loaded(id, false);
    const double loadingMs = threadProcessorMs() - before;
    RecordProperty("loadingProcessorMs", int(loadingMs));
    ASSERT_EQ(loaded.liste.size(), qsizetype(std::size(kinds)) * kEach);
    EXPECT_TRUE(loaded.picturesUnread.isEmpty());
    // Each of these readings took a second or more, nine seconds together; their requests (some
    // 5 MB of text) take a tenth of that, and one and a half seconds under the sanitizers.
    // Measured beside those of a project alike, whose pictures cost nothing to read, the two are
    // told apart at any load.
    EXPECT_LT(loadingMs, 3 * alikeMs + 100) << "the loading thread's processor time, in ms";

    QImage canvas(1200, 600, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(paintOnceRead(loaded, canvas));
    for (const QVControlRef& control : std::as_const(loaded.liste)) {
        const Kind& kind = kinds[control->top / 110];
        SCOPED_TRACE(testing::Message() << kind.what << ", " << control->name.toStdString());
        EXPECT_EQ(control->image.isNull(), !kind.draws);
    }
}

// A save sends each stored picture again as its pixels give it; one whose header read but whose
// pixels do not is not sent (nothing could be), and the picture the server keeps stays.
TEST_F(HeldPicturesTest, ASaveKeepsTheStoredPictureWhosePixelsDoNotRead)
{
    const QList<QByteArray> files
        = { encodedImage(detailed(320, 240, 18), "JPEG", 90), pngWithoutItsPixels(300, 200) };
    const qint64 id = storedProject(files);
    QuorvelPaint loaded(id, false);
    ASSERT_EQ(loaded.liste.size(), 2);
    ASSERT_FALSE(loaded.liste.at(1)->image.isNull());
    const QString keptPicture = loaded.liste.at(1)->value;

    server().clearRequests();
    QList<QVScreenRef> screens;
    QStringList unshown;
    const ProjectSave::Outcome outcome = ProjectSave(loaded, screens, unshown).run("Pictures", 42);
    ASSERT_TRUE(outcome.saved()) << outcome.explanation.toStdString();
    const auto sent = requestsFor("SetPicture");
    ASSERT_EQ(sent.size(), 1) << "only the picture whose pixels read";
    EXPECT_FALSE(sent.at(0).body.value("data").toString().isEmpty());
    EXPECT_EQ(loaded.liste.at(1)->value, keptPicture);
    for (const auto& deleted : requestsFor("DeletePicture"))
        EXPECT_NE(deleted.body.value("id").toVariant().toString(), keptPicture);
}

TEST_F(HeldPicturesTest, TheLivePicturesBudgetDecidesAsForPixels)
{
    // A fetched picture of 400 x 300 (480,000 bytes as pixels, a few thousand as its file) arrives
    // while the project's other live pictures take `others` bytes of a budget of 4 MiB.
    const ScopedOverride small(MemoryBudgets::livePicturesBytes, 4 << 20);
    const QByteArray file = encodedImage(detailed(400, 300, 11), "JPEG", 85);
    const QImage pixels = QVApi::readPicture(file, QVApi::kMaxPictureSide);
    ASSERT_TRUE(standin::Files::publish(server().store(), "/files/budget.jpg", file, "image/jpeg"));
    const qint64 budget = MemoryBudgets::livePicturesBytes.get();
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

// Pictures stored far larger than they are shown (as cameras give them) are read at the size
// they are drawn at, beside the paint: the paint goes on while they are read, draws them once
// read, draws the copy read last while a zoom step reads them at the new size, and reads
// nothing again while nothing changes.
TEST_F(HeldPicturesTest, LargeStoredPicturesAreReadAtTheirDrawnSizeBesideThePaint)
{
    const QList<QByteArray> files = { encodedImage(detailed(1600, 1200, 12), "JPEG", 60),
        encodedImage(detailed(1200, 1600, 13), "JPEG", 60) };
    NotingRenderer r;
    QVControl& stretched = r.add("picturefile", 0, 0, 400, 300);
    QVControl& fitted = r.add("picturefile", 410, 0, 150, 400);
    fitted.resize = true;
    // Held as the loader holds them; nothing of their pixels is at hand for the paint.
    stretched.image = heldFile(files.at(0));
    fitted.image = heldFile(files.at(1));
    ASSERT_TRUE(stretched.image.heldAsFile());
    ASSERT_TRUE(fitted.image.heldAsFile());
    Picture::forgetKeptPixels();
    Graphics::forgetKept();

    ReadGate gate;
    gate.hold();
    const QImage whileReading = r.render(640, 480);
    // The paint has returned while both reads are held: it did not wait for them.
    EXPECT_EQ(PictureMemory::instance().pendingCount(), 2);
    EXPECT_EQ(qAlpha(whileReading.pixel(200, 150)), 0) << "nothing to draw yet";
    // The first read holds the gate; the other waits for it there, or, on a machine of two
    // cores (one reading thread), for the first to end.
    ASSERT_TRUE(gate.reached(1));
    EXPECT_TRUE(r.arrived.isEmpty());
    gate.release();
    ASSERT_TRUE(waitForPictureReads());
    EXPECT_EQ(sorted(gate.sizesAsked()), (QList<QSize> { QSize(150, 200), QSize(400, 300) }))
        << "read at the size drawn, never whole";
    EXPECT_EQ(r.arrived.size(), 2);
    EXPECT_TRUE(r.arrived.contains(&stretched) && r.arrived.contains(&fitted)) << "each is due a repaint";

    const QImage read = r.render(640, 480);
    EXPECT_EQ(partOf(read, { 0, 0, 400, 300 }),
        PictureDecoder().read(files.at(0), QSize(400, 300)).image.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(partOf(read, { 410, 0, 150, 200 }),
        PictureDecoder().read(files.at(1), QSize(150, 200)).image.convertToFormat(QImage::Format_RGB32));

    // A zoom step: read at the new size beside the paint, the copy read before drawn meanwhile.
    r.zoom = 50;
    gate.hold();
    const QImage stepping = r.render(640, 480);
    EXPECT_EQ(PictureMemory::instance().pendingCount(), 2);
    ASSERT_TRUE(gate.reached(3));
    const QImage expectedNow = PictureDecoder().read(files.at(0), QSize(200, 150)).image.convertToFormat(QImage::Format_RGB32);
    const QImage earlierScaled = partOf(stepping, { 0, 0, 200, 150 });
    EXPECT_EQ(qAlpha(stepping.pixel(100, 75)), 255) << "the earlier copy shows meanwhile";
    EXPECT_NE(earlierScaled, expectedNow) << "scaled from the earlier copy, not yet read anew";
    for (const QPoint at : { QPoint(20, 20), QPoint(100, 75), QPoint(180, 130) }) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        const QRgb was = earlierScaled.pixel(at), now = expectedNow.pixel(at);
        EXPECT_LT(std::abs(qRed(was) - qRed(now)) + std::abs(qGreen(was) - qGreen(now))
                + std::abs(qBlue(was) - qBlue(now)),
            60);
    }
    gate.release();
    ASSERT_TRUE(waitForPictureReads());
    EXPECT_EQ(sorted(gate.sizesAsked().mid(2)), (QList<QSize> { QSize(75, 100), QSize(200, 150) }));
    const QImage stepped = r.render(640, 480);
    EXPECT_EQ(partOf(stepped, { 0, 0, 200, 150 }), expectedNow);
    EXPECT_EQ(partOf(stepped, { 205, 0, 75, 100 }),
        PictureDecoder().read(files.at(1), QSize(75, 100)).image.convertToFormat(QImage::Format_RGB32));

    // Paints with nothing changed read nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.render(640, 480), stepped);
    EXPECT_EQ(PictureMemory::instance().pendingCount(), 0);
    EXPECT_EQ(gate.sizesAsked().size(), 4);
    EXPECT_FALSE(gate.readOnTheApplicationsThread());
}

namespace {

// A renderer that measures where a control reaches once its look changed, as the editor does to
// repaint it there: a paint of its own, on a picture of one pixel, that draws nothing.
struct MeasuringRenderer : TestRenderer {
    QImage device { 1, 1, QImage::Format_ARGB32_Premultiplied };
    int measured = 0;
    void liveValueArrived(QVControl& control) override
    {
        extentNow(control, device);
        ++measured;
    }
};

} // namespace

// Photographs shown large fill the copies' budget together, and each read that arrives has its
// control measured, as the editor measures it. Measuring draws nothing: the copies the screen
// shows stay held, so repaints of the unchanged screen read nothing again and never draw a
// picture blank while it is read again.
TEST_F(HeldPicturesTest, RepaintsOfAnUnchangedScreenReadNothingAndDrawNothingBlank)
{
    struct Case {
        const char* what;
        QSize photograph;
        QSize control; // at zoom 100
        qint64 budgetKilobytes; // 0: the program's
    };
    // At zoom 150 each copy read takes 37 MiB (380 KB with small budgets): the two together pass
    // the copies' budget, and stay far within their ceiling.
    const Case cases[] = {
        { "two photographs of 4000 x 3000 in controls of 2400 x 1800", { 4000, 3000 }, { 2400, 1800 }, 0 },
        { "two photographs of 400 x 300 in controls of 240 x 180, small budgets", { 400, 300 }, { 240, 180 },
            600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedOverride<qint64>> budget;
        if (c.budgetKilobytes > 0)
            budget.emplace(MemoryBudgets::scaledCopiesKilobytes, c.budgetKilobytes);
        Picture::forgetKeptPixels();
        Graphics::forgetKept();
        MeasuringRenderer r;
        r.zoom = 150;
        // One over the lower part of the other: the canvas shows the top of each.
        const int below = c.control.height() / 3;
        for (int i = 0; i < 2; ++i) {
            QVControl& control = r.add("picturefile", 0, i * below, c.control.width(), c.control.height());
            // Held as the loader holds a stored picture: nothing of it read.
            control.image = Picture::fromFileUnread(
                encodedImage(detailed(c.photograph.width(), c.photograph.height(), 30 + i), "JPEG", 80));
        }
        const int secondTop = below * 3 / 2;
        const QList<QPoint> places = { QPoint(100, secondTop / 2), QPoint(100, secondTop + 40) };

        ReadGate gate;
        // Shown: the headers, then the pixels, read beside the paints.
        for (int round = 0; round < 6; ++round) {
            r.render(200, secondTop + 80);
            if (PictureMemory::instance().pendingCount() == 0)
                break;
            ASSERT_TRUE(waitForPictureReads());
        }
        const int readsShown = int(gate.sizesAsked().size());
        EXPECT_GT(r.measured, 0) << "the arrivals were measured";

        int blank = 0;
        for (int repaint = 0; repaint < 12; ++repaint) {
            const QImage shown = r.render(200, secondTop + 80);
            for (const QPoint& at : places)
                blank += qAlpha(shown.pixel(at)) == 0 ? 1 : 0;
            // What the repaint set going, and what its arrival sets going, runs before the next.
            ASSERT_TRUE(waitForPictureReads());
        }
        EXPECT_EQ(blank, 0) << "pictures drawn blank";
        EXPECT_EQ(gate.sizesAsked().size(), readsShown) << "reads asked again";
        EXPECT_EQ(readsShown, 4) << "each header and each picture read once";
    }
}

namespace {

// Paints the renderer until what its paints asked to read beside them is read and drawn; the last
// paint. Each refusal asks for another size, so a few more rounds than the reads of one size.
QImage paintUntilRead(TestRenderer& r, const QSize& canvas)
{
    QImage shown;
    for (int round = 0; round < 20; ++round) {
        shown = r.render(canvas.width(), canvas.height());
        if (PictureMemory::instance().pendingCount() == 0)
            break;
        EXPECT_TRUE(waitForPictureReads());
    }
    return shown;
}

// Whether two colours are near: a picture scaled from another read of it, or read at another
// size, differs only as two samplings of it do.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 60;
}

} // namespace

// A phone photograph that shows small is shown large too, however large: where its decode at the
// size drawn would pass what a read may take, it is read at the largest size that fits and drawn
// scaled from that, and back at the small size it shows as before; never the caution icon.
TEST_F(HeldPicturesTest, APictureRefusedAtOneSizeShowsScaledFromTheLargestSizeThatFits)
{
    struct Step {
        qint64 zoom;
        QSize control;
    };
    struct Case {
        const char* what;
        QSize photograph;
        int decodeLimitMiB; // 0: the program's
        QList<Step> steps;
    };
    const QList<Step> smallLargeSmall
        = { { 100, { 400, 300 } }, { 150, { 4100, 3075 } }, { 100, { 400, 300 } } };
    const Case cases[] = {
        { "8000 x 6000, at 400 x 300, 6150 wide, 400 x 300", { 8000, 6000 }, 0, smallLargeSmall },
        { "8000 x 6000, 6150 wide first", { 8000, 6000 }, 0,
            { { 150, { 4100, 3075 } }, { 100, { 400, 300 } } } },
        { "800 x 600 within 1 MiB of decoding, at 400 x 300, 615 wide, 400 x 300", { 800, 600 }, 1,
            { { 100, { 400, 300 } }, { 150, { 410, 307 } }, { 100, { 400, 300 } } } },
    };
    static const QByteArray large = encodedImage(detailed(8000, 6000, 44), "JPEG", 70);
    const QByteArray small = encodedImage(detailed(800, 600, 44), "JPEG", 70);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedOverride<int>> limit;
        if (c.decodeLimitMiB > 0)
            limit.emplace(MemoryBudgets::decodeLimitMiB, c.decodeLimitMiB);
        Picture::forgetKeptPixels();
        Graphics::forgetKept();
        TestRenderer r;
        QVControl& shown = r.add("picturefile", 0, 0, 400, 300);
        const QByteArray& file = c.photograph.width() == 8000 ? large : small;
        shown.image = Picture::fromFileUnread(file);
        ASSERT_TRUE(shown.image.readHeader());
        ASSERT_EQ(shown.image.size(), c.photograph);
        const QImage whole = shown.image.toImage(QSize(400, 300));
        ASSERT_FALSE(whole.isNull());
        ReadGate gate;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(
                testing::Message() << "zoom " << step.zoom << ", " << step.control.width() << " wide");
            r.zoom = step.zoom;
            shown.width = step.control.width();
            shown.height = step.control.height();
            const qsizetype asked = gate.sizesAsked().size();
            const QImage canvas = paintUntilRead(r, QSize(400, 300));
            ASSERT_FALSE(shown.image.isNull()) << "the caution icon";
            // The point at a third of what the canvas shows, where the photograph's gradient is.
            const QPoint at(133, 100);
            EXPECT_EQ(qAlpha(canvas.pixel(at)), 255) << "the photograph shows";
            const double scale = double(QuorvelPaint::scaled(step.control.width(), step.zoom)) / 400;
            EXPECT_TRUE(near(canvas.pixel(at), whole.pixel(int(at.x() / scale), int(at.y() / scale))))
                << "as the photograph is there";
            const QList<QSize> sizes = gate.sizesAsked().mid(asked);
            if (!sizes.isEmpty()) {
                // A picture decoded within the limit may be brought smaller past it (its scaling's
                // result and its sums): the decoder's rule, by which every read is counted.
                const QSize at = ReadingBudget::sizeOfRead(shown.image.size(), sizes.last());
                const PictureDecoder::Header header = PictureDecoder::examine(file);
                EXPECT_TRUE(PictureDecoder::fitsAt(header, at)) << "read last at a size that fits";
            }
        }
    }
}

// A read that passes its processor bound at one size (a busy machine) leaves the picture as it
// was read at another: it is drawn scaled from that copy, and shows again at that size.
TEST_F(HeldPicturesTest, AReadPastItsProcessorBoundAtOneSizeLeavesThePictureAsReadAtAnother)
{
    TestRenderer r;
    QVControl& shown = r.add("picturefile", 0, 0, 400, 300);
    shown.image = Picture::fromFileUnread(
        encodedImage(detailed(4000, 3000, 45), "JPEG", 80));
    Graphics::forgetKept();
    const QImage small = paintUntilRead(r, QSize(400, 300));
    ASSERT_FALSE(shown.image.isNull());
    ASSERT_EQ(qAlpha(small.pixel(200, 150)), 255);
    {
        // Every read past its first millisecond of processor time passes the bound.
        const ScopedOverride busy(PictureDecoder::processorBoundMs, 1);
        r.zoom = 500;
        const QImage large = paintUntilRead(r, QSize(400, 300));
        EXPECT_FALSE(shown.image.isNull()) << "the caution icon";
        EXPECT_EQ(qAlpha(large.pixel(200, 150)), 255) << "drawn from the copy read before, scaled";
        EXPECT_TRUE(near(large.pixel(200, 150), small.pixel(40, 30)));
    }
    r.zoom = 100;
    EXPECT_EQ(paintUntilRead(r, QSize(400, 300)), small) << "at its size again, as read there";
    EXPECT_FALSE(shown.image.isNull());
}

// A file whose reading is costly (a JPEG larger than a fetched picture is kept, a small PNG that
// inflates to many megabytes) is read once, at the size it is drawn at, beside the paint,
// and what it gave is drawn by every paint after.
TEST_F(HeldPicturesTest, PicturesCostlyToReadAreReadOnceAtTheirDrawnSizeBesideThePaint)
{
    // An honest JPEG larger than a fetched picture is kept: held as its file, read at 4096 a side.
    const QByteArray large = encodedImage(detailed(4400, 4400, 14), "JPEG", 50);
    QImage black(2000, 2000, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QByteArray bomb = encodedImage(black, "PNG");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[]
        = { { "a JPEG of 4400 x 4400", large }, { "a PNG that inflates to 16 MB", bomb } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NotingRenderer r;
        QVControl& shown = r.add("pictureurl", 10, 10, 200, 200);
        shown.image_check = true; // fetched already, as a fetch holds it
        shown.image = heldFileReadBeside(c.bytes, QVApi::kMaxPictureSide);
        ASSERT_TRUE(shown.image.heldAsFile());
        Picture::forgetKeptPixels();
        Graphics::forgetKept();

        ReadGate gate;
        gate.hold();
        r.render(300, 300);
        EXPECT_EQ(PictureMemory::instance().pendingCount(), 1) << "the paint returned while it is read";
        ASSERT_TRUE(gate.reached(1));
        gate.release();
        ASSERT_TRUE(waitForPictureReads());
        EXPECT_EQ(r.arrived.size(), 1);
        const QImage first = r.render(300, 300);
        EXPECT_EQ(qAlpha(first.pixel(110, 110)), 255) << "drawn once read";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.render(300, 300), first);
        EXPECT_EQ(PictureMemory::instance().pendingCount(), 0);
        EXPECT_EQ(gate.sizesAsked(), QList<QSize> { QSize(200, 200) }) << "read once, at the size drawn";
        EXPECT_FALSE(gate.readOnTheApplicationsThread());
    }
}

// Pictures read outside the reads beside the paints (a fetched picture's reading, a stored
// picture's pixels asked for whole or at a size on any thread) take their share of the one reading
// budget too: while it is full, they wait for room, and read once a share is given back.
TEST_F(HeldPicturesTest, EveryReadOfAPictureTakesItsShareOfTheReadingBudget)
{
    const ScopedOverride reading(MemoryBudgets::readingBytes, 4 << 20);
    const ScopedOverride small(MemoryBudgets::smallReadingBytes, 0);
    const QByteArray jpeg = jpegOf(QColor(200, 40, 40), 400, 300);
    struct Case {
        const char* what;
        std::function<QImage()> read;
        QSize size;
    };
    const Case cases[] = {
        { "a fetched picture", [&] { return QVApi::readPicture(jpeg, QVApi::kMaxPictureSide); }, { 400, 300 } },
        { "a stored picture whole",
            [&] {
                const Picture stored = Picture::fromFileUnread(jpeg);
                return stored.readHeader() ? stored.toImage() : QImage();
            },
            { 400, 300 } },
        { "a stored picture at a size",
            [&] {
                const Picture stored = Picture::fromFileUnread(jpeg);
                return stored.readHeader() ? stored.toImage(QSize(100, 75)) : QImage();
            },
            { 100, 75 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture::forgetKeptPixels();
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        QImage read;
        ReadingBudget::Share whole = ReadingBudget::take(4 << 20);
        ASSERT_TRUE(whole.held());
        std::thread reading([&] {
            QImage pixels = c.read();
            std::lock_guard guard(lock);
            read = std::move(pixels);
            done = true;
            changed.notify_all();
        });
        {
            // No room while the whole budget is held here: however long it is given, it waits.
            std::unique_lock guard(lock);
            EXPECT_FALSE(changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return done; }))
                << "it read with no room in the budget";
        }
        whole.release();
        reading.join();
        EXPECT_EQ(read.size(), c.size);
        EXPECT_EQ(ReadingBudget::heldBytes(), 0);
    }
    Picture::forgetKeptPixels();
}
