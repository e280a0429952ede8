#include "picturedecoder.h"
#include "readingbudget.h"
#include "processmemory.h"
#include "processortime.h"
#include "testpictures.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>

#include <iterator>
#include <thread>
#include <vector>

namespace {

// The files a server could send to hold a reader, and honest large ones beside them, each asked
// for at a size (an invalid one: its own).
struct File {
    QByteArray bytes;
    QSize size;
};

// A 16-bit PNG of 5000 x 5000 with alpha, opaque grey: 200 MB read whole.
QByteArray deepPng()
{
    QImage deep(5000, 5000, QImage::Format_RGBA64);
    deep.fill(QColor(128, 128, 128));
    return encodedImage(deep, "PNG");
}

// A scanned page of 10,000 x 14,000 pixels of one bit: lines of text as bands.
QByteArray scannedPage()
{
    QImage page(10000, 14000, QImage::Format_Mono);
    page.fill(1);
    for (int y = 0; y < page.height(); y += 40)
        std::memset(page.scanLine(y), 0, size_t(page.bytesPerLine()));
    return encodedImage(page, "PNG");
}

const File& fileOf(int which)
{
    static const QByteArray baseline48 = jpegWritten(detailed(8000, 6000, 11), false, 85);
    static const QByteArray progressive48 = jpegWritten(detailed(8000, 6000, 11), true, 85);
    static const File files[] = {
        { gifOnScreen(QSize(1, 1), QSize(4000, 4000)), {} },
        { gifOnScreen(QSize(100, 100), QSize(5790, 5790)), QSize(100, 100) },
        { pngWithTextChunks(30), {} },
        { progressiveJpeg(512, 512, 100000), {} },
        { progressiveJpeg(4000, 4000, 20000), QSize(400, 400) },
        // Small files whose decode keeps far more than their pixels: the coefficients of the
        // whole picture a progressive frame claims, the picture an icon's directory hides.
        { claimingProgressiveJpeg(16000, 16000, 1), QSize(200, 150) },
        { claimingProgressiveJpeg(24000, 24000, 1), QSize(200, 150) },
        { claimingProgressiveJpeg(8000, 8000, 3), QSize(200, 150) },
        { iconHolding(encodedImage(detailed(5790, 5790, 2), "PNG"), QSize(16, 16)), QSize(16, 16) },
        { bigCameraJpeg(0), {} },
        { bigCameraJpeg(0), QSize(625, 625) },
        { encodedImage(detailed(3000, 2000, 1), "PNG"), {} },
        // Honest photographs of 48 megapixels, baseline and progressive, whole and small.
        { baseline48, {} },
        { baseline48, QSize(1000, 750) },
        { progressive48, {} },
        { progressive48, QSize(1000, 750) },
        // Files whose reading took seconds, hundreds of megabytes, or gave no picture where one
        // fits: scans by the thousand, texts never shown, pictures read whole within the bound but
        // not at a smaller size, files of a hundred bytes claiming hundreds of megapixels.
        { progressiveJpegOfEmptyScans(12800, 12800, 4000), QSize(200, 150) },
        { progressiveJpegOfEmptyScans(13000, 13000, 2000, true), QSize(200, 150) },
        { progressiveJpeg(4000, 4000, 3000), QSize(400, 400) },
        { pngWithTextChunks(14), {} },
        { pngWithTextChunks(14, 7'900'000, true), {} },
        { deepPng(), QSize(1000, 1000) },
        { encodedImage(detailed(8000, 6000, 3, QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32),
              "PNG"),
            QSize(800, 600) },
        { scannedPage(), QSize(1000, 1400) },
        { rleBitmap(QSize(16384, 16384), true), QSize(1024, 1024) },
        { claimingBaselineJpeg(16384, 16384), QSize(400, 400) },
        { gifFrameClaiming(QSize(9000, 9000)), QSize(400, 400) },
        { rleBitmap(QSize(16384, 16384), false), QSize(400, 400) },
        // Run-length bitmaps of 2,280 bytes claiming 851,968 x 200, each of their rows ended.
        { rleBitmapOfFewBytes(QSize(851968, 200), 8, 2280), {} },
        { rleBitmapOfFewBytes(QSize(851968, 200), 4, 2280), QSize(400, 300) },
    };
    return files[which];
}

const char* const kFileNames[] = { "gif1x1on4000", "gif100on5790", "png30texts", "jpeg512x100000scans",
    "jpeg4000x20000scans_at400", "jpeg16000progressive_at200", "jpeg24000progressive_at200",
    "jpeg8000x3progressive_at200", "ico16holding5790png_at16", "jpeg5000", "jpeg5000_at625", "png3000x2000",
    "jpeg48mp", "jpeg48mp_at1000", "jpeg48mpProgressive", "jpeg48mpProgressive_at1000",
    "jpeg12800x4000emptyScans_at200", "jpeg13000arithmeticx2000emptyScans_at200", "jpeg4000x3000scans_at400",
    "png14texts", "png14textsAfterPixels", "png5000rgba16_at1000", "png8000x6000alpha_at800", "png10000x14000mono_at1000",
    "bmpRle16384_at1024", "jpeg148bytesClaiming16384_at400", "gifClaiming9000_at400", "bmpRleClaiming16384_at400",
    "bmpRle8of2280bytesClaiming851968x200", "bmpRle4of2280bytesClaiming851968x200_at400" };

constexpr int kHostileFiles = 9;
constexpr int kHonestEnd = 16;
constexpr int kFiles = int(std::size(kFileNames));

// The processor time of one reading of a file, header and pixels, on the thread that reads, and
// the most memory the process took beyond what it held before: QImageReader alone (as the program
// read pictures before), or the decoder within its bounds.
void ReadPictureFile(benchmark::State& state, bool bounded)
{
    const File& file = fileOf(int(state.range(0)));
    state.SetLabel(kFileNames[state.range(0)]);
    bool read = false;
    qint64 peakKilobytes = 0;
    for (auto _ : state) {
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        resetPeakMemory();
        const double before = threadProcessorMs();
        if (bounded) {
            const PictureDecoder decoder;
            const PictureDecoder::Header header = decoder.header(file.bytes);
            read = header.outcome == PictureDecoder::Outcome::Read
                && decoder.read(file.bytes, file.size).outcome == PictureDecoder::Outcome::Read;
        } else {
            QBuffer buffer;
            buffer.setData(file.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            if (file.size.isValid())
                reader.setScaledSize(file.size);
            read = !reader.read().isNull();
        }
        state.SetIterationTime((threadProcessorMs() - before) / 1000.0);
        peakKilobytes = std::max(peakKilobytes, statusKilobytes("VmHWM:") - heldKilobytes);
    }
    state.counters["bytes"] = double(file.bytes.size());
    state.counters["read"] = read ? 1 : 0;
    state.counters["peakMB"] = double(peakKilobytes) / 1024;
}

// JPEGs libjpeg wrote, of every coding and scan layout, beside hostile ones of a few hundred bytes
// to 50 KB whose frames claim 10,800 x 10,800 or 12,800 x 12,800 grey pixels: empty scans, each
// block a restart segment of its own, a comment whose length word is less than itself.
struct NamedJpeg {
    const char* name;
    QByteArray bytes;
    QSize size;
};

constexpr size_t kJpegsRead = 123;

const std::vector<NamedJpeg>& jpegs()
{
    static const std::vector<NamedJpeg> files = [] {
        std::vector<NamedJpeg> list;
        for (const QSize& own : { QSize(4000, 3000), QSize(8000, 6000) }) {
            const QByteArray baseline = jpegWritten(detailed(own.width(), own.height(), 11), false, 85);
            const QString at = QStringLiteral("%1x%2").arg(own.width()).arg(own.height());
            const struct {
                const char* kind;
                QByteArray bytes;
            } kinds[] = {
                { "baseline", baseline },
                { "progressive", jpegRewritten(baseline, JpegScans::LibjpegProgressive, false) },
                { "arithmetic", jpegRewritten(baseline, JpegScans::Sequential, true) },
                { "arithmeticProgressive", jpegRewritten(baseline, JpegScans::LibjpegProgressive, true) },
                { "refined390", jpegRewritten(baseline, JpegScans::OneCoefficientEachRefined, false) },
                { "refined390arithmetic", jpegRewritten(baseline, JpegScans::OneCoefficientEachRefined, true) },
            };
            for (const auto& kind : kinds) {
                for (const QSize& size : { QSize(), own / 8 }) {
                    const QString name = at + QLatin1Char('_') + QLatin1String(kind.kind)
                        + (size.isValid() ? QStringLiteral("_at%1").arg(size.width()) : QString());
                    list.push_back({ qstrdup(name.toUtf8().constData()), kind.bytes, size });
                }
            }
        }
        QImage grey(10800, 10800, QImage::Format_Grayscale8);
        grey.fill(QColor(120, 120, 120));
        const QByteArray greyJpeg = jpegWritten(grey, false, 85);
        const QByteArray greyProgressive = jpegWritten(grey, true, 85);
        grey = QImage(12800, 12800, QImage::Format_Grayscale8);
        grey.fill(QColor(120, 120, 120));
        const QByteArray largerGreyProgressive = jpegWritten(grey, true, 85);
        grey = QImage();
        EmptyScansBefore restarts;
        restarts.restartEachBlock = true;
        EmptyScansBefore shortComment;
        shortComment.commentLength = 0;
        const struct {
            const char* name;
            QByteArray bytes;
        } claiming[] = {
            { "grey10800_oneColour", greyJpeg },
            { "grey10800_oneColourProgressive", greyProgressive },
            { "grey12800_oneColourProgressive", largerGreyProgressive },
            { "grey10800_arithmetic40restartedScans", progressiveJpegOfEmptyScans(10800, 10800, 40, true, restarts) },
            { "grey10800_arithmetic260restartedScans", progressiveJpegOfEmptyScans(10800, 10800, 260, true, restarts) },
            { "grey10800_huffman80restartedScans", progressiveJpegOfEmptyScans(10800, 10800, 80, false, restarts) },
            { "grey12800_5000scansAfterAShortComment",
                progressiveJpegOfEmptyScans(12800, 12800, 5000, false, shortComment) },
        };
        for (const auto& file : claiming) {
            for (const QSize& size : { QSize(), QSize(1350, 1350) })
                list.push_back({ qstrdup((QByteArray(file.name) + (size.isValid() ? "_at1350" : "")).constData()),
                    file.bytes, size });
        }
        // Files under a megabyte claiming far more than their bytes hold, at an eighth and whole (or
        // the largest size a read may take), beside honest flat pictures whose blocks take few bytes
        // and a photograph with a byte gone wrong.
        const struct {
            const char* name;
            QByteArray bytes;
            QSize own;
        } small[] = {
            { "grey12800_500emptyArithmeticScans", progressiveJpegOfEmptyScans(12800, 12800, 500, true),
                QSize(12800, 12800) },
            { "grey12800_5000emptyArithmeticScans", progressiveJpegOfEmptyScans(12800, 12800, 5000, true),
                QSize(12800, 12800) },
            { "colour6000x4000_500emptyArithmeticScans", colourJpegOfEmptyScans(6000, 4000, 500),
                QSize(6000, 4000) },
            { "colour6000x4000_5000emptyArithmeticScans", colourJpegOfEmptyScans(6000, 4000, 5000),
                QSize(6000, 4000) },
            { "grey13000_2000emptyArithmeticScans", progressiveJpegOfEmptyScans(13000, 13000, 2000, true),
                QSize(13000, 13000) },
            { "baseline64claiming65000",
                jpegClaiming(jpegWritten(detailed(64, 64, 3), false, 85), 65000, 65000),
                QSize(65000, 65000) },
            { "oneEmptyArithmeticScan65500x4096", jpegOfOneEmptyScan(65500, 4096), QSize(65500, 4096) },
            { "screenshot2560_baseline",
                jpegWritten(flatPicture(FlatPicture::Screenshot, QSize(2560, 1440)), false, 90),
                QSize(2560, 1440) },
            { "diagram4000_arithmetic",
                jpegRewritten(jpegWritten(flatPicture(FlatPicture::Diagram, QSize(4000, 3000)), false, 90),
                    JpegScans::Sequential, true),
                QSize(4000, 3000) },
            { "logo4000_arithmeticProgressive",
                jpegRewritten(jpegWritten(flatPicture(FlatPicture::Logo, QSize(4000, 4000)), false, 90),
                    JpegScans::LibjpegProgressive, true),
                QSize(4000, 4000) },
        };
        // The same kinds of file with padding that holds nothing of the picture (comments,
        // application segments, tables again, fill bytes), as many empty scans as that padding
        // once earned; a frame of several scans of random data; honest pictures of one colour, whose
        // scans hold next to nothing, but for the refinement of their DC coefficients.
        QImage lightGrey(8000, 6000, QImage::Format_RGB32);
        lightGrey.fill(QColor(226, 226, 226));
        const QByteArray slide = jpegWritten(lightGrey, false, 90);
        lightGrey = QImage();
        QImage oneGrey(12800, 12800, QImage::Format_Grayscale8);
        oneGrey.fill(QColor(120, 120, 120));
        const QByteArray oneGreyJpeg = jpegWritten(oneGrey, false, 90);
        oneGrey = QImage();
        const QSize grey12800(12800, 12800);
        const struct {
            const char* name;
            QByteArray bytes;
            QSize own;
        } padded[] = {
            { "grey12800_5emptyScans_5KBcommentBefore",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 5, RepeatedScan::FirstAc), JpegPadding::Comment,
                    5000, false),
                grey12800 },
            { "grey12800_50emptyScans_50KBcommentBefore",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc), JpegPadding::Comment,
                    50'000, false),
                grey12800 },
            { "grey12800_500dcScans_500KBcommentsBetween",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 500, RepeatedScan::Dc), JpegPadding::Comment,
                    500'000, true),
                grey12800 },
            { "grey12800_5000refinements_5MBcommentsBefore",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 5000, RepeatedScan::AcRefinement),
                    JpegPadding::Comment, 5'000'000, false),
                grey12800 },
            { "grey12800_50emptyScans_50KBapplicationBetween",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc),
                    JpegPadding::Application, 50'000, true),
                grey12800 },
            { "grey12800_50emptyScans_50KBhuffmanTablesBetween",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc),
                    JpegPadding::HuffmanTable, 50'000, true),
                grey12800 },
            { "grey12800_50emptyScans_50KBquantizationTablesBefore",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc),
                    JpegPadding::QuantizationTable, 50'000, false),
                grey12800 },
            { "grey12800_50emptyScans_50KBfillBytesBetween",
                jpegPadded(greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc), JpegPadding::FillBytes,
                    50'000, true),
                grey12800 },
            { "grey65496_oneEmptyScan_500KBcommentBefore",
                jpegPadded(jpegOfOneEmptyScan(65496, 65496), JpegPadding::Comment, 500'000, false),
                QSize(65496, 65496) },
            { "grey12800_32scansOf6000randomBytes",
                greyJpegOfRepeatedScans(12800, 12800, 32, RepeatedScan::FirstAc, 6000), grey12800 },
            { "slide8000x6000_lightGrey_arithmeticProgressive",
                jpegRewritten(slide, JpegScans::LibjpegProgressive, true), QSize(8000, 6000) },
            { "colour8000x6000_oneColour_arithmetic", jpegRewritten(slide, JpegScans::Sequential, true),
                QSize(8000, 6000) },
            { "grey12800_oneColour_arithmetic", jpegRewritten(oneGreyJpeg, JpegScans::Sequential, true),
                grey12800 },
            { "grey12800_oneColour_baseline", oneGreyJpeg, grey12800 },
            { "grey12800_oneColour_arithmeticProgressive",
                jpegRewritten(oneGreyJpeg, JpegScans::LibjpegProgressive, true), grey12800 },
        };
        for (const auto& file : padded) {
            for (const QSize& size : { file.own / 8, file.own / 2 }) {
                list.push_back({ qstrdup(QStringLiteral("%1_at%2")
                                             .arg(QLatin1String(file.name))
                                             .arg(size.width())
                                             .toUtf8()
                                             .constData()),
                    file.bytes, size });
            }
        }
        // Markers by the hundred thousand before a small picture (empty colour profile segments,
        // restart markers), read whole; frames of 65,496 x 65,496 whose one scan holds a small
        // picture's bytes (baseline) or nothing (arithmetic), then bytes libjpeg never decodes, or
        // decodes and then runs out; a progressive 12,800 x 12,800 whose first scan ends in restart
        // markers: each at an eighth.
        const QByteArray eight = jpegWritten(detailed(8, 8, 3), false, 90);
        for (const qsizetype bytes : { 80'000, 400'000, 1'000'000 }) {
            list.push_back({ qstrdup(QStringLiteral("small_%1KBemptyProfileSegments").arg(bytes / 1000).toUtf8().constData()),
                jpegAfterEmptyProfileSegments(eight, bytes), QSize() });
        }
        list.push_back({ "small_50MBrestartMarkersBefore",
            eight.left(2)
                + jpegWithScanTail(QByteArray("\xFF\xD9", 2), ScanTail::RestartMarkers, 50'000'000).chopped(2)
                + eight.mid(2),
            QSize() });
        const QByteArray hugeBaseline = jpegClaiming(
            jpegWritten(detailed(64, 64, 5).convertToFormat(QImage::Format_Grayscale8), false, 75), 65496, 65496);
        const QByteArray hugeArithmetic = jpegOfOneEmptyScan(65496, 65496);
        const struct {
            const char* name;
            ScanTail tail;
        } tails[] = { { "restartMarkers", ScanTail::RestartMarkers }, { "zeroBytes", ScanTail::ZeroBytes },
            { "stuffedZeros", ScanTail::StuffedZeros } };
        for (const auto& tail : tails) {
            for (const qsizetype bytes : { 5'000, 100'000, 5'000'000 }) {
                for (const bool arithmetic : { false, true }) {
                    list.push_back({ qstrdup(QStringLiteral("grey65496_%1_%2KB%3_at8187")
                                                 .arg(QLatin1String(arithmetic ? "arithmetic" : "baseline"))
                                                 .arg(bytes / 1000)
                                                 .arg(QLatin1String(tail.name))
                                                 .toUtf8()
                                                 .constData()),
                        jpegWithScanTail(arithmetic ? hugeArithmetic : hugeBaseline, tail.tail, bytes),
                        QSize(8187, 8187) });
                }
            }
        }
        const QByteArray progressive = claimingProgressiveJpeg(12800, 12800, 1);
        list.push_back({ "grey12800_progressive_firstScanEndsIn50KBrestartMarkers_at1600",
            jpegWithScanTail(progressive.left(progressive.lastIndexOf(QByteArray("\xFF\xD9", 2)) + 2),
                ScanTail::RestartMarkers, 50'000),
            QSize(1600, 1600) });
        // Honest pictures whose data runs out long before their blocks do, as cjpeg writes them from
        // plain pictures, at an eighth: photographs cut short by a download (full colour, and a
        // frame of 16,000 x 12,000), a photograph whose lower part is one colour in arithmetic
        // coding, one colour in arithmetic coding (sequential, its colours at half size or, over 16,000
        // x 12,000, at full size, as cjpeg's `-sample 1x1` writes them, and so in Huffman coding; and
        // grey in libjpeg's progressive script), one colour read whole and brought a pixel smaller; then a progressive grey of
        // 4000 x 4000 whose last scan's data is followed by 50 KB of bytes its decoding leaves, then
        // refinements that hold nothing, with a comment of 50 KB after those bytes, before the scan,
        // or none.
        JpegCoding fullColour;
        fullColour.fullChroma = true;
        fullColour.quality = 90;
        JpegCoding photograph;
        photograph.quality = 90;
        JpegCoding arithmetic;
        arithmetic.arithmetic = true;
        JpegCoding fullArithmetic = arithmetic;
        fullArithmetic.fullChroma = true;
        JpegCoding fullHuffman;
        fullHuffman.fullChroma = true;
        JpegCoding greyArithmeticProgressive = arithmetic;
        greyArithmeticProgressive.grey = true;
        greyArithmeticProgressive.progressive = true;
        const QByteArray cutFullColour = photographJpeg(QSize(12000, 8000), fullColour);
        const QByteArray cutLarge = photographJpeg(QSize(16000, 12000), photograph);
        const QColor sky(90, 140, 200);
        const struct {
            const char* name;
            QByteArray bytes;
            QSize size;
        } runOut[] = {
            { "colour12000x8000_fullColour_cutAt30percent_at1500", cutFullColour.left(cutFullColour.size() * 3 / 10),
                QSize(1500, 1000) },
            { "colour16000x12000_cutAt25percent_at2000", cutLarge.left(cutLarge.size() / 4), QSize(2000, 1500) },
            { "colour12000x9000_lower80percentOneColour_arithmetic_at1500",
                photographJpeg(QSize(12000, 9000), arithmetic, 0.2), QSize(1500, 1125) },
            { "colour12000x8000_oneColour_arithmetic_at1500", oneColourJpeg(QSize(12000, 8000), sky, arithmetic),
                QSize(1500, 1000) },
            { "colour16000x12000_oneColour_arithmetic_at2000", oneColourJpeg(QSize(16000, 12000), sky, arithmetic),
                QSize(2000, 1500) },
            { "colour16000x12000_oneColour_fullColour_arithmetic_at2000",
                oneColourJpeg(QSize(16000, 12000), sky, fullArithmetic), QSize(2000, 1500) },
            { "colour16000x12000_oneColour_fullColour_at2000", oneColourJpeg(QSize(16000, 12000), sky, fullHuffman),
                QSize(2000, 1500) },
            { "grey12800_oneColour_cjpegArithmeticProgressive_at1600",
                oneColourJpeg(QSize(12800, 12800), QColor(120, 120, 120), greyArithmeticProgressive),
                QSize(1600, 1600) },
            { "colour8000x6000_oneColour_arithmetic_at7999", oneColourJpeg(QSize(8000, 6000), sky, arithmetic),
                QSize(7999, 5999) },
            { "grey4000_50KBleftAfterAScan_50KBcommentAfter_at500",
                jpegWithBytesAfterAScan(QSize(4000, 4000), 50'000, CommentBeside::AfterTheBytes, 220), QSize(500, 500) },
            { "grey4000_50KBleftAfterAScan_at500",
                jpegWithBytesAfterAScan(QSize(4000, 4000), 50'000, CommentBeside::None, 220), QSize(500, 500) },
            { "grey4000_50KBleftAfterAScan_50KBcommentBefore_at500",
                jpegWithBytesAfterAScan(QSize(4000, 4000), 50'000, CommentBeside::BeforeTheScan, 220), QSize(500, 500) },
        };
        for (const auto& file : runOut)
            list.push_back({ file.name, file.bytes, file.size });
        for (const auto& file : small) {
            for (const QSize& size : { file.own / 8, file.own / 2 }) {
                list.push_back({ qstrdup(QStringLiteral("%1_at%2")
                                             .arg(QLatin1String(file.name))
                                             .arg(size.width())
                                             .toUtf8()
                                             .constData()),
                    file.bytes, size });
            }
        }
        // As many as the families below read.
        if (list.size() != kJpegsRead)
            qFatal("ReadJpeg: %d files made, the families read %d", int(list.size()), int(kJpegsRead));
        return list;
    }();
    return files;
}

// One read of each, its thread's processor time and the process's peak memory over its start.
// The files come in families of fewer than a hundred (Google Benchmark warns of more), each from
// `first` on.
void ReadJpeg(benchmark::State& state, int first)
{
    const NamedJpeg& file = jpegs()[size_t(first + state.range(0))];
    state.SetLabel(file.name);
    bool read = false;
    qint64 peakKilobytes = 0;
    qint64 work = 0;
    for (auto _ : state) {
        const qint64 heldKilobytes = statusKilobytes("VmRSS:");
        resetPeakMemory();
        // On a thread beside the window's, as pictures are read. With QUORVEL_DECODE_UNBOUNDED set,
        // a thousand times the bound: what libjpeg takes over each file whole, as the constants of
        // a JPEG's bound are measured.
        double readMs = 0;
        std::thread([&] {
            const int bound = PictureDecoder::processorBoundMs.get();
            const ScopedOverride unbounded(
                PictureDecoder::processorBoundMs, qEnvironmentVariableIsSet("QUORVEL_DECODE_UNBOUNDED") ? 1000 * bound : bound);
            const double before = threadProcessorMs();
            const PictureDecoder::Pixels pixels = PictureDecoder().read(file.bytes, file.size);
            readMs = threadProcessorMs() - before;
            read = pixels.outcome == PictureDecoder::Outcome::Read;
            work = pixels.work;
        }).join();
        state.SetIterationTime(readMs / 1000.0);
        peakKilobytes = std::max(peakKilobytes, statusKilobytes("VmHWM:") - heldKilobytes);
    }
    state.counters["bytes"] = double(file.bytes.size());
    state.counters["read"] = read ? 1 : 0;
    state.counters["peakMB"] = double(peakKilobytes) / 1024;
    // The work the decoder counted, in milliseconds of libjpeg's time: beside the time it took.
    state.counters["workMs"] = double(work) / 1e6;
}

// Seven hostile JPEGs read at once, each on a thread of its own through the reading budget, as the
// canvas reads a project's pictures: the wall time until the last has settled, and the reading
// threads' processor time. Seven of the kinds above (a few hundred bytes to 50 KB each), or seven
// stored copies of one small file claiming a large picture.
std::vector<QByteArray> sevenHostileJpegs(int which)
{
    EmptyScansBefore restarts;
    restarts.restartEachBlock = true;
    EmptyScansBefore shortComment;
    shortComment.commentLength = 0;
    const auto copies = [](const QByteArray& file) { return std::vector<QByteArray>(7, file); };
    switch (which) {
    case 1:
        return copies(progressiveJpegOfEmptyScans(10800, 10800, 260, true, restarts));
    case 2:
        return copies(progressiveJpegOfEmptyScans(12800, 12800, 500, true));
    case 3:
        return copies(colourJpegOfEmptyScans(6000, 4000, 5000));
    case 4:
        return copies(jpegClaiming(jpegWritten(detailed(64, 64, 3), false, 85), 65000, 65000));
    case 5:
        return copies(jpegOfOneEmptyScan(65500, 4096));
    case 6:
        return copies(jpegPadded(
            greyJpegOfRepeatedScans(12800, 12800, 50, RepeatedScan::FirstAc), JpegPadding::Comment, 50'000, false));
    case 7:
        return copies(jpegAfterEmptyProfileSegments(jpegWritten(detailed(8, 8, 3), false, 90), 400'000));
    case 8:
        return copies(jpegWithScanTail(jpegOfOneEmptyScan(65496, 65496), ScanTail::RestartMarkers, 100'000));
    case 9:
        return copies(jpegWithScanTail(
            jpegClaiming(jpegWritten(detailed(64, 64, 5).convertToFormat(QImage::Format_Grayscale8), false, 75),
                65496, 65496),
            ScanTail::RestartMarkers, 500'000));
    default:
        return {
            progressiveJpegOfEmptyScans(10800, 10800, 40, true, restarts),
            progressiveJpegOfEmptyScans(10800, 10800, 260, true, restarts),
            progressiveJpegOfEmptyScans(10800, 10800, 80, false, restarts),
            progressiveJpegOfEmptyScans(12800, 12800, 5000, false, shortComment),
            progressiveJpegOfEmptyScans(10800, 10800, 260, true, restarts),
            progressiveJpegOfEmptyScans(10800, 10800, 80, false, restarts),
            progressiveJpegOfEmptyScans(12800, 12800, 5000, false, shortComment),
        };
    }
}

const char* const kSevenNames[] = { "sevenKinds", "sevenCopiesOf2700bytesArithmetic10800",
    "sevenCopiesOf500emptyScans12800", "sevenCopiesOf5000emptyScans6000x4000",
    "sevenCopiesOfBaseline64claiming65000", "sevenCopiesOfOneEmptyScan65500x4096",
    "sevenCopiesOf50emptyScans12800after50KBofComment", "sevenCopiesOf400KBemptyProfileSegments",
    "sevenCopiesOfArithmetic65496with100KBrestartMarkers", "sevenCopiesOfBaseline65496with500KBrestartMarkers" };

void SevenHostileJpegsAtAnEighth(benchmark::State& state)
{
    const std::vector<QByteArray> files = sevenHostileJpegs(int(state.range(0)));
    state.SetLabel(kSevenNames[state.range(0)]);
    int read = 0;
    double processorMs = 0;
    for (auto _ : state) {
        std::vector<double> spent(files.size());
        std::vector<int> gave(files.size());
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> readers;
        for (size_t i = 0; i < files.size(); ++i) {
            readers.emplace_back([&, i] {
                const double before = threadProcessorMs();
                gave[i] = ReadingBudget::readFile(files[i], 1600).image.isNull() ? 0 : 1;
                spent[i] = threadProcessorMs() - before;
            });
        }
        for (std::thread& reader : readers)
            reader.join();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        read = 0;
        processorMs = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            read += gave[i];
            processorMs += spent[i];
        }
    }
    state.counters["read"] = read;
    state.counters["processorMs"] = processorMs;
}

// A GIF of `size` pixels of 256 colours whose every code follows a clear code: each code a
// pixel, 18 bits (2.3 MB at 1000 x 1000).
QByteArray gifClearedBeforeEveryCode(const QSize& size)
{
    QByteArray colours;
    for (int i = 0; i < 256; ++i)
        colours += QByteArray(1, char(i)) + char(255 - i) + char(i * 7);
    QByteArray gif = gifUpToItsPixels(size, char(0xF7), colours, 8);
    GifCodes codes;
    const qint64 pixels = qint64(size.width()) * size.height();
    for (qint64 i = 0; i < pixels; ++i) {
        codes.put(256, 9);
        codes.put(int((i % size.width() + i / size.width() * 3) & 255), 9);
    }
    codes.put(257, 9);
    gif += codes.blocks();
    gif.append(char(0x3B));
    return gif;
}

// The processor time of a read of that GIF, whole: by Qt's reader (0) and by the decoder (1),
// side by side in the same run.
void ReadGifClearedBeforeEveryCode(benchmark::State& state)
{
    static const QByteArray gif = gifClearedBeforeEveryCode(QSize(1000, 1000));
    const bool bounded = state.range(0) == 1;
    state.SetLabel(bounded ? "decoder" : "Qt's reader");
    bool read = false;
    for (auto _ : state) {
        const double before = threadProcessorMs();
        if (bounded) {
            read = PictureDecoder().read(gif, QSize()).outcome == PictureDecoder::Outcome::Read;
        } else {
            QBuffer buffer;
            buffer.setData(gif);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "gif");
            read = !reader.read().isNull();
        }
        state.SetIterationTime((threadProcessorMs() - before) / 1000.0);
    }
    state.counters["bytes"] = double(gif.size());
    state.counters["read"] = read ? 1 : 0;
}

} // namespace

// A GIF whose every code follows a clear code, read by Qt's reader and by the decoder in turn.
BENCHMARK(ReadGifClearedBeforeEveryCode)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Honest JPEGs of every coding read within their bound, hostile ones end within about three times
// what an honest file of their pixels takes: one reading each (unbounded before, the hostile ones
// took seconds to minutes).
// The files above in families, in their order (a filter of "ReadJpeg" finds them all): honest
// files of every coding, and large ones of one colour or of empty scans (38); files of empty scans
// with padding, and honest ones of one colour (30); markers by the hundred thousand and frames of
// 65,496 x 65,496 whose scans end in bytes libjpeg leaves (23); honest files whose data runs out
// long before their blocks, and a scan's bytes left beside comments (12); small files claiming far
// more than their bytes hold, and flat honest ones (20).
BENCHMARK_CAPTURE(ReadJpeg, codings, 0)->DenseRange(0, 37)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ReadJpeg, padded, 38)->DenseRange(0, 29)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ReadJpeg, markers, 68)->DenseRange(0, 22)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ReadJpeg, runOut, 91)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ReadJpeg, small, 103)->DenseRange(0, 19)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(SevenHostileJpegsAtAnEighth)
    ->DenseRange(0, 9)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Hostile files take up to minutes unbounded: one reading each, and the files of a few hundred
// bytes that claim gigabytes only bounded. Honest files a few.
BENCHMARK_CAPTURE(ReadPictureFile, unbounded, false)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ReadPictureFile, bounded, true)
    ->DenseRange(0, kHostileFiles - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ReadPictureFile, honestUnbounded, false)
    ->DenseRange(kHostileFiles, kHonestEnd - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(ReadPictureFile, honestBounded, true)
    ->DenseRange(kHostileFiles, kHonestEnd - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// Scans, texts, pictures that read whole, short files claiming huge pictures: bounded only, once
// each (before the reads were bounded by what their bytes make the decoder do, the first two took
// 17 and 31 s).
BENCHMARK_CAPTURE(ReadPictureFile, boundedByTheBytes, true)
    ->DenseRange(kHonestEnd, kFiles - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
