#include "graphics.h"
#include "memorybudgets.h"
#include "picturedecoder.h"
#include "processortime.h"
#include "quorvelpaint.h"
#include "qvapi.h"
#include "recordinggraphics.h"
#include "testhttpserver.h"
#include "testpictures.h"
#include "testrenderer.h"

#include <QElapsedTimer>
#include <QImage>

#include <atomic>

#include <gtest/gtest.h>

namespace {

QImage filled(int width, int height, QColor colour = QColor(200, 30, 30))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string pngBytes(const QImage& image)
{
    return encodedImage(image, "PNG").toStdString();
}

using Renderer = TestRenderer;

// Serves a picture, bytes that are not a picture, and counts the requests of each.
class PictureServer {
public:
    PictureServer()
    {
        server_.routes().Get("/picture.png", [this](const httplib::Request&, httplib::Response& res) {
            ++pictures;
            res.set_content(pngBytes(filled(40, 30)), "image/png");
        });
        server_.routes().Get("/garbage", [this](const httplib::Request&, httplib::Response& res) {
            ++garbage;
            res.set_content("this is not a picture", "image/png");
        });
        server_.start();
    }
    QString url(const char* path) const { return QString::fromStdString(server_.url(path)); }

    std::atomic<int> pictures { 0 };
    std::atomic<int> garbage { 0 };

private:
    TestHttpServer server_;
};

} // namespace

TEST(PictureTest, FitOrStretchIntoTheRectangle)
{
    struct Case {
        int pictureWidth, pictureHeight;
        qint64 width, height;
        bool resize;
        double drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        { 400, 300, 200, 200, false, 200, 200 }, // stretched, proportions lost
        { 400, 300, 200, 200, true, 200, 150 }, // anchored top-left, not centred
        { 300, 400, 200, 200, true, 150, 200 },
        { 640, 480, 320, 100, true, 133, 100 },
        { 3, 7, 10, 23, true, 9, 23 }, // a tie takes the height branch
        { 100, 100, 50, 50, true, 50, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictureWidth << "x" << c.pictureHeight << " in " << c.width
                                        << "x" << c.height << (c.resize ? " fit" : " stretch"));
        Renderer r;
        QVControl& control = r.add("picturefile", 12, 8, c.width, c.height);
        control.image = filled(c.pictureWidth, c.pictureHeight);
        control.resize = c.resize;
        RecordingGraphics g(700, 500);
        r.Paint(g);
        ASSERT_EQ(g.pictures.size(), 1);
        const RecordingGraphics::Picture& drawn = g.pictures[0];
        EXPECT_EQ(drawn.x, 12);
        EXPECT_EQ(drawn.y, 8);
        EXPECT_EQ(drawn.width, c.drawnWidth);
        EXPECT_EQ(drawn.height, c.drawnHeight);
        EXPECT_EQ(QRectF(drawn.sourceX, drawn.sourceY, drawn.sourceWidth, drawn.sourceHeight),
            QRectF(0, 0, c.pictureWidth, c.pictureHeight));
        EXPECT_TRUE(g.icons.isEmpty());
    }
}

TEST(PictureTest, FittedPictureLeavesTheRestUnpainted)
{
    Renderer r;
    QVControl& control = r.add("picturefile", 0, 0, 200, 200);
    control.image = filled(400, 300);
    control.resize = true;
    RecordingGraphics g(220, 220);
    r.Paint(g);
    const QImage image = g.image();
    EXPECT_EQ(image.pixelColor(100, 140), QColor(200, 30, 30));
    EXPECT_EQ(image.pixel(100, 160), 0u);
}

TEST(PictureTest, CautionIconWhereThereIsNoPicture)
{
    // Zoomed rectangle left 100, top 50, width 101, height 60.
    struct Case {
        const char* type;
        QPointF corner;
    };
    const Case cases[] = {
        { "picturefile", { 150.5, 80 } },
        { "pictureurl", { 130.5, 60 } },
        { "webcam", { 130.5, 60 } },
        { "PictureURL", { 130.5, 60 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Renderer r;
        QVControl& control = r.add(QString::fromLatin1(c.type), 100, 50, 101, 60);
        control.value = control.type == "picturefile" ? QStringLiteral("0") : QString();
        control.autorefresh = true;
        RecordingGraphics g;
        r.Paint(g);
        ASSERT_EQ(g.icons.size(), 1);
        EXPECT_EQ(g.icons[0], c.corner);
        EXPECT_TRUE(g.pictures.isEmpty());
        if (control.type != "picturefile") {
            // No URL: no request, and the control counts as fetched with auto refresh off.
            EXPECT_TRUE(control.image_check);
            EXPECT_FALSE(control.autorefresh);
        } else {
            EXPECT_FALSE(control.image_check);
            EXPECT_TRUE(control.autorefresh);
        }
    }
}

TEST(PictureTest, PictureUrlIsFetchedOnceAndCached)
{
    PictureServer server;
    Renderer r;
    QVControl& good = r.add("pictureurl", 0, 0, 40, 30);
    good.value = server.url("/picture.png");
    QVControl& bad = r.add("pictureurl", 50, 0, 40, 30);
    bad.value = server.url("/garbage");
    bad.autorefresh = true;
    bad.delay = 0;
    QVControl& unreachable = r.add("pictureurl", 100, 0, 40, 30);
    unreachable.value = QString("http://127.0.0.1:%1/picture.png").arg(closedPort());

    {
        // Asked for: nothing has arrived yet, so the first paint shows the caution icons.
        RecordingGraphics g;
        r.Paint(g);
        EXPECT_EQ(g.pictures.size(), 0);
        EXPECT_EQ(g.icons.size(), 3);
        ASSERT_TRUE(r.settle());
    }
    for (int paint = 0; paint < 3; ++paint) {
        RecordingGraphics g;
        r.Paint(g);
        EXPECT_EQ(g.pictures.size(), 1);
        EXPECT_EQ(g.icons.size(), 2);
        ASSERT_TRUE(r.settle());
    }
    EXPECT_EQ(server.pictures, 1);
    EXPECT_EQ(server.garbage, 1);
    EXPECT_EQ(good.image.size(), QSize(40, 30));
    EXPECT_TRUE(good.image_check);
    EXPECT_TRUE(bad.image.isNull());
    EXPECT_TRUE(bad.image_check);
    EXPECT_FALSE(bad.autorefresh); // a fetch without a picture switches refreshing off
    EXPECT_TRUE(unreachable.image_check);

    // Clearing the cache (as a saved dialog does) fetches again at the next paint.
    good.image = QImage();
    good.image_check = false;
    RecordingGraphics g;
    r.Paint(g);
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(server.pictures, 2);
}

TEST(PictureTest, DisplayModeRefreshesAndWebcams)
{
    PictureServer server;
    Renderer r(true);
    QVControl& refreshed = r.add("pictureurl", 0, 0, 40, 30);
    refreshed.value = server.url("/picture.png");
    refreshed.autorefresh = true;
    refreshed.delay = 0; // due at every paint
    QVControl& webcam = r.add("webcam", 50, 0, 40, 30);
    webcam.value = server.url("/garbage"); // a failing webcam is asked again at every paint
    QVControl& stored = r.add("picturefile", 100, 0, 40, 30);
    stored.value = server.url("/picture.png"); // never fetched, whatever it holds
    stored.autorefresh = true;

    for (int paint = 0; paint < 3; ++paint) {
        RecordingGraphics g;
        r.Paint(g);
        ASSERT_TRUE(r.settle());
    }
    EXPECT_EQ(server.pictures, 3);
    EXPECT_EQ(server.garbage, 3);

    // The editor fetches a webcam once.
    Renderer editor(false);
    QVControl& cam = editor.add("webcam", 0, 0, 40, 30);
    cam.value = server.url("/picture.png");
    for (int paint = 0; paint < 3; ++paint) {
        RecordingGraphics g;
        editor.Paint(g);
        ASSERT_TRUE(editor.settle());
    }
    EXPECT_EQ(server.pictures, 4);
}

namespace {

// The bytes of a PNG file whose header claims that size and whose data is a few bytes only.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    const auto crc = [](const QByteArray& bytes) {
        quint32 value = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            value ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
        }
        return value ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc(type + data));
    };
    QByteArray header = be32(width) + be32(height);
    header += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {});
}

} // namespace

TEST(PictureTest, APictureIsReadNoLargerThanACanvasShowsOrRefused)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize read; // invalid: no picture
    };
    const Case cases[] = {
        { "an ordinary picture, as it is", encodedImage(filled(640, 480), "PNG"), QSize(640, 480) },
        { "a wide PNG, scaled down", encodedImage(filled(5000, 10), "PNG"), QSize(4096, 8) },
        { "a high JPEG, read at a smaller size", encodedImage(filled(100, 8192), "JPEG"), QSize(50, 4096) },
        { "a header claiming 100000 x 100000", pngClaiming(100000, 100000), QSize() },
        // Its reader gives the screen.
        { "a GIF whose frame lies on a far larger screen, read at its frame",
            gifOnScreen(QSize(100, 100), QSize(2500, 2500)), QSize(100, 100) },
        { "no picture", QByteArray("not a picture"), QSize() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        const QImage picture = QVApi::readPicture(c.bytes, QVApi::kMaxPictureSide);
        EXPECT_LT(clock.elapsed(), 5000);
        if (!c.read.isValid()) {
            EXPECT_TRUE(picture.isNull());
        } else {
            EXPECT_EQ(picture.size(), c.read);
        }
    }
}

// A fetched picture whose read at the largest size a canvas shows is refused (its decode would not
// fit) is read at the smaller size the refusal names, not dropped.
TEST(PictureTest, AFetchedPictureRefusedAtItsSizeIsReadAtTheSmallerSizeNamed)
{
    const ScopedOverride limit(MemoryBudgets::decodeLimitMiB, 16);
    const QByteArray jpeg = encodedImage(filled(4000, 3000), "JPEG");
    const PictureDecoder::Pixels whole = PictureDecoder().read(jpeg, QSize(4000, 3000));
    ASSERT_EQ(whole.outcome, PictureDecoder::Outcome::Refused);
    ASSERT_FALSE(whole.smaller.isEmpty());
    EXPECT_EQ(QVApi::readPicture(jpeg, QVApi::kMaxPictureSide).size(), whole.smaller);
}

// A fetched picture whose reading takes tens of seconds (a progressive JPEG of 20,000 scans) is cut
// at the processor bound, and the stop in force on the thread ends the reading of any picture.
TEST(PictureTest, AFetchedPictureIsReadWithinItsBoundAndCanBeStopped)
{
    {
        ScopedOverride bound(PictureDecoder::processorBoundMs, 100);
        const QByteArray jpeg = progressiveJpeg(4000, 4000, 20000);
        const double before = threadProcessorMs();
        EXPECT_TRUE(QVApi::readPicture(jpeg, QVApi::kMaxPictureSide).isNull());
        const double ms = threadProcessorMs() - before;
        EXPECT_LT(ms, 3000.0) << "milliseconds of processor time";
    }
    const QByteArray png = encodedImage(filled(64, 48), "PNG");
    PictureDecoder::Stop stop;
    PictureDecoder::StopInForce scope(stop);
    EXPECT_EQ(QVApi::readPicture(png, QVApi::kMaxPictureSide).size(), QSize(64, 48));
    stop.request();
    EXPECT_TRUE(QVApi::readPicture(png, QVApi::kMaxPictureSide).isNull());
}

TEST(PictureTest, ManyHugeFetchedPicturesStayWithinTheProjectsBudget)
{
    // A budget of 8 MiB, and pictures of 3.8 MiB each: eight of them would take 30.5 MiB.
    const ScopedOverride small(MemoryBudgets::livePicturesBytes, 8 << 20);
    TestHttpServer server;
    // A JPEG decodes to the same 32-bit picture as a PNG would, several times faster.
    const std::string huge = encodedImage(filled(1000, 1000), "JPEG", 90).toStdString();
    std::atomic<int> served { 0 };
    server.routes().Get("/huge.png", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(huge, "image/jpeg");
    });
    server.start();
    Renderer r;
    constexpr int kControls = 8;
    for (int i = 0; i < kControls; ++i) {
        QVControl& c = r.add("pictureurl", 0, 0, 400, 400);
        c.value = QString::fromStdString(server.url("/huge.png"));
    }
    RecordingGraphics g;
    r.Paint(g);
    ASSERT_TRUE(r.settle(120000));
    EXPECT_EQ(served, kControls);
    EXPECT_LE(r.livePictureBytes(), MemoryBudgets::livePicturesBytes.get());
    for (const QVControlRef& c : r.liste) {
        EXPECT_FALSE(c->image.isNull()) << "a picture kept smaller is still a picture";
        EXPECT_TRUE(c->image_check);
        EXPECT_EQ(c->image.width(), c->image.height());
    }
}
