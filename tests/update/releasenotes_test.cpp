#include "linebreakingpass.h"
#include "nuvoexception.h"
#include "nuvoupdatewindow.h"
#include "processortime.h"
#include "releasenotesmarkup.h"
#include "releasenotesshapes.h"
#include "sharedprocessor.h"
#include "testhttpserver.h"
#include "updateinformation.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

// Font files opened, counted where Qt opens them (FreeType's FT_New_Face): the program's own
// definition stands before the library's, and hands each call on to it.
std::atomic<int> fontFilesOpened { 0 };

// The faces of every installed font, as the font database tells them.
int installedFontFaces()
{
    int faces = 0;
    for (const QString& family : QFontDatabase::families())
        faces += int(QFontDatabase::styles(family).size());
    return faces;
}

const QString kNoInformation = QStringLiteral("<b>NO UPDATE INFORMATION</b>");

QJsonObject entryWithNotes(const QString& notes)
{
    return QJsonObject { { "AppName", "Q" }, { "Version", "1.2" }, { "ReleaseNotes", notes } };
}

TEST(ReleaseNotes, InlineNotesWithoutAnAddress)
{
    struct Case {
        const char* name;
        QString notes;
        QString display;
    };
    const Case cases[] = {
        { "plain HTML", "<p>Faster.</p>", "<p>Faster.</p>" },
        { "blanks only", "   ", kNoInformation },
        { "empty", "", kNoInformation },
        { "an address without a line break after it", "https://notes.example/1.2",
            "https://notes.example/1.2" },
        { "an address after a tab", "\thttps://notes.example/1.2\n<p>x</p>",
            "\thttps://notes.example/1.2\n<p>x</p>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nuvo::UpdateInformation record(entryWithNotes(c.notes));
        EXPECT_EQ(record.DisplayReleaseNotes(), c.display);
        EXPECT_EQ(record.ReleaseNotesFromURL(), QString());
    }
    Nuvo::UpdateInformation withoutNotes(QJsonObject { { "Version", "1.2" } });
    EXPECT_EQ(withoutNotes.DisplayReleaseNotes(), QString());
}

// A feed's web server: notes pages in several character sets, an error page and pictures.
class NotesServer {
public:
    NotesServer()
    {
        auto& routes = server.routes();
        routes.Get("/notes.html", [this](const httplib::Request&, httplib::Response& response) {
            ++hits;
            response.set_content("<p>Fetched \xc3\xa9t\xc3\xa9</p>", "text/html");
        });
        routes.Get("/latin.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<meta charset = 'ISO-8859-1'><p>\xe9t\xe9</p>", "text/html");
        });
        routes.Get("/unquoted.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<meta charset=iso-8859-1><p>\xc3\xa9</p>", "text/html");
        });
        routes.Get("/error.html", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("<p>Server error</p>", "text/html");
        });
        routes.Get("/asked.html", [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard<std::mutex> lock(askedLock);
                askedBy << QString::fromStdString(request.get_param_value("who"));
            }
            response.set_content("<p>Asked</p>", "text/html");
        });
        // A page of 60 MiB (the download's own bound is 64 MiB) in UTF-8, of letters with
        // accents, and one of a few MiB that declares ISO-8859-1 at its start.
        routes.Get("/big.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                bigPage("<p>\xc3\x89t\xc3\xa9 \xc3\xa0 No\xc3\xabl</p>\n", 60 * 1024 * 1024), "text/html");
        });
        routes.Get("/big-latin.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<meta charset='ISO-8859-1'>" + bigPage("<p>\xc9t\xe9 \xe0 No\xebl</p>\n", 3 * 1024 * 1024),
                "text/html");
        });
        routes.Get("/picture.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(png(401, 300).toStdString(), "image/png");
        });
        // A red picture of the size in the path.
        routes.Get(
            R"(/picture-(\d+)x(\d+)\.png)", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content(
                    png(std::stoi(request.matches[1]), std::stoi(request.matches[2])).toStdString(),
                    "image/png");
            });
        server.start();
    }

    static std::string bigPage(const std::string& line, std::size_t bytes)
    {
        std::string page;
        page.reserve(bytes + line.size());
        while (page.size() < bytes)
            page += line;
        return page;
    }

    static QByteArray png(int width, int height)
    {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }
    QStringList asked()
    {
        const std::lock_guard<std::mutex> lock(askedLock);
        return askedBy;
    }

    TestHttpServer server;
    std::atomic<int> hits { 0 };
    std::mutex askedLock;
    QStringList askedBy;
};

TEST(ReleaseNotes, NotesFetchedFromTheAddressOnTheirFirstLine)
{
    NotesServer server;
    struct Case {
        const char* name;
        QString notes;
        QString inline_;
        QString fetched;
    };
    const Case cases[] = {
        { "a bare address and a paragraph", "  " + server.url("/notes.html") + "  \r\n <p>Soon.</p> ",
            "<p>Soon.</p>", "<p>Fetched \u00e9t\u00e9</p>" },
        { "only a bare address", server.url("/notes.html") + "\n", kNoInformation,
            "<p>Fetched \u00e9t\u00e9</p>" },
        { "an address in a comment, notes on the same line",
            "<!-- " + server.url("/notes.html") + " --><p>Inline</p>", "<p>Inline</p>",
            "<p>Fetched \u00e9t\u00e9</p>" },
        { "an address in capitals", server.url("/notes.html").replace("http", "HTTP") + "\n<p>x</p>",
            "<p>x</p>", "<p>Fetched \u00e9t\u00e9</p>" },
        { "a page in ISO-8859-1", server.url("/latin.html") + "\n", kNoInformation,
            "<meta charset = 'ISO-8859-1'><p>\u00e9t\u00e9</p>" },
        { "an unquoted declaration is not seen", server.url("/unquoted.html") + "\n", kNoInformation,
            "<meta charset=iso-8859-1><p>\u00e9</p>" },
        { "an error page", server.url("/error.html") + "\n", kNoInformation, "<p>Server error</p>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nuvo::UpdateInformation record(entryWithNotes(c.notes));
        int received = 0;
        record.ReleaseNotesReceived = [&](Nuvo::UpdateInformation& sender) {
            EXPECT_EQ(&sender, &record);
            ++received;
        };
        EXPECT_EQ(record.ReleaseNotes(), c.inline_);
        EXPECT_EQ(record.DisplayReleaseNotes(), c.inline_);
        EXPECT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 10000));
        EXPECT_EQ(record.ReleaseNotesFromURL(), c.fetched);
        EXPECT_EQ(record.DisplayReleaseNotes(), c.fetched);
        EXPECT_EQ(record.ReleaseNotes(), c.inline_);
    }
}

TEST(ReleaseNotes, PictureFetchedOnFirstRead)
{
    NotesServer server;
    Nuvo::UpdateInformation blank;
    blank.ImageURL = "   ";
    EXPECT_TRUE(blank.Image().isNull());

    Nuvo::UpdateInformation record(QJsonObject {
        { "Version", "1.2" }, { "ImageURL", server.url("/picture.png") }, { "ImageScale", 2 } });
    int received = 0;
    record.ImageReceived = [&](Nuvo::UpdateInformation&) { ++received; };
    EXPECT_TRUE(record.Image().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 10000));
    const QImage picture = record.Image();
    EXPECT_EQ(picture.size(), QSize(401, 300));
    EXPECT_EQ(picture.devicePixelRatio(), 2);
    EXPECT_EQ(record.ImageSize(), QSize(200, 150));
    EXPECT_EQ(received, 1);
}

TEST(ReleaseNotes, APictureMeasuresItsPixelsDividedByItsScaleInWholeNumbers)
{
    NotesServer server;
    struct Case {
        int width;
        int height;
        qint64 scale;
        QSize measure;
    };
    const Case cases[] = {
        { 401, 300, 1, { 401, 300 } },
        { 401, 300, 2, { 200, 150 } },
        { 401, 301, 2, { 200, 150 } },
        { 401, 301, 3, { 133, 100 } },
        { 5, 7, 3, { 1, 2 } },
        { 300, 299, 3, { 100, 99 } },
        { 401, 300, 0, { 401, 300 } }, // zero and below count as 1
        { 401, 300, -2, { 401, 300 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at scale "
            + std::to_string(c.scale));
        Nuvo::UpdateInformation record(QJsonObject { { "Version", "1.2" },
            { "ImageURL",
                QStringLiteral("%1/picture-%2x%3.png").arg(server.url("")).arg(c.width).arg(c.height) },
            { "ImageScale", c.scale } });
        EXPECT_EQ(record.ImageSize(), QSize()) << "nothing measured before the picture is there";
        bool received = false;
        record.ImageReceived = [&](Nuvo::UpdateInformation&) { received = true; };
        record.Image();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received; }, 10000));
        EXPECT_EQ(record.ImageSize(), c.measure);
        EXPECT_EQ(record.Image().size(), QSize(c.width, c.height)) << "the bitmap at full resolution";
    }
}

TEST(ReleaseNotes, ARecordThatCannotBeBuiltStartsNoDownload)
{
    NotesServer server;
    // Entries whose notes name an address and that then fail on a binary of the wrong kind.
    const QJsonValue wrongKinds[] = { QJsonValue(QJsonValue::Null),
        QJsonValue(QStringLiteral("https://x/q.zip")), QJsonValue(3), QJsonValue(QJsonArray {}) };
    for (const QJsonValue& wrong : wrongKinds) {
        QJsonObject entry = entryWithNotes(server.url("/asked.html?who=broken") + "\n<p>Soon.</p>");
        entry.insert(QStringLiteral("MacBinary"), wrong);
        EXPECT_THROW(Nuvo::UpdateInformation { entry }, RuntimeException);
    }

    // A clone that fails half-way (a source with a picture download under way cannot be
    // copied) must not fetch the notes that its copy named either.
    Nuvo::UpdateInformation source(entryWithNotes(
        server.url("/asked.html?who=source") + "\n" + server.url("/asked.html?who=clone") + "\n<p>x</p>"));
    bool sourceReceived = false;
    source.ReleaseNotesReceived = [&](Nuvo::UpdateInformation&) { sourceReceived = true; };
    source.ImageURL = server.url("/picture.png");
    source.Image();
    EXPECT_THROW(
        Nuvo::UpdateInformation { static_cast<const Nuvo::Information&>(source) }, Nuvo::NuvoException);

    // A whole record built afterwards fetches its notes; by the time they and the source's
    // have arrived, the server has been asked by these two only.
    Nuvo::UpdateInformation whole(entryWithNotes(server.url("/asked.html?who=whole") + "\n"));
    bool received = false;
    whole.ReleaseNotesReceived = [&](Nuvo::UpdateInformation&) { received = true; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return received && sourceReceived; }, 10000));
    QStringList asked = server.asked();
    asked.sort();
    EXPECT_EQ(asked, (QStringList { "source", "whole" }));
}

// The bound of a show: a second, as the window may be held at most; three under the sanitizers,
// whose instrumentation makes the same work two to three times slower (the shapes the bound
// tells apart took 2 to 8 seconds before, and several times that under the sanitizers).
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kShowBoundMs = 3000;
#else
constexpr qint64 kShowBoundMs = 1000;
#endif
// A show makes a few passes of Qt's line breaker over the notes. Where one pass alone takes a
// tenth of the bound and more in this build (Thai under AddressSanitizer), the bound of a show
// is this many passes, measured in the same run.
constexpr double kPassesPerShow = 10;
// A show lays out the start of the notes once and finds its places to break twice more (the
// rebuild's, and the cursor's line once the layout is done). Where other work shares the
// processor, a layout of as much plain text, measured just before, takes the same share as the
// show it bounds; the shapes shown take up to fifteen such layouts (Thai, which Qt's line breaker
// reads from a dictionary, and letters of many marks): the bound of a show is twice that many
// where that is more than kShowBoundMs. The plain text holds none of the shapes' faults, which a
// layout of the notes' own text would share with the show.
constexpr double kLayoutsPerShow = 30;
// The view of the update window's notes.
constexpr int kViewWidth = 631;
constexpr int kViewHeight = 445;

// The bound of a show of the notes, from the work of the same kind measured just before.
double showBoundMs(const QString& notes, QString& baselines)
{
    const double passMs = lineBreakingPassMs(notes);
    const double layoutMs = layoutPassMs(ReleaseNotesMarkup::kMaxShownCharacters, kViewWidth);
    baselines = QStringLiteral("beside a pass of Qt's line breaker of %1 ms and a layout of plain text of %2 ms")
                    .arg(passMs, 0, 'f', 1)
                    .arg(layoutMs, 0, 'f', 1);
    return qMax(double(kShowBoundMs), qMax(kPassesPerShow * passMs, kLayoutsPerShow * layoutMs));
}

// The characters of the notes' text that the view holds: places to break (zero-width spaces, and
// the Mongolian vowel separators after them in Thai), the bases of marks that follow no letter and
// line ends aside.
qsizetype shownCharacters(const NuvoNotesViewer& viewer)
{
    return viewer.toPlainText()
        .remove(QChar(0x200B))
        .remove(QChar(0x180E))
        .remove(QChar(0x25CC))
        .remove(QLatin1Char('\n'))
        .size();
}

// The longest the event loop went without a turn while waiting for a condition, less the time
// the UI thread waited for a processor meanwhile: what the program held it for, its own work or
// a wait, whatever else the machine runs.
qint64 longestHoldUntil(const std::function<bool()>& condition, int timeoutMs, bool& met)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastMs = 0;
    qint64 lastDelayMs = threadRunDelayNs() / 1'000'000;
    qint64 longest = 0;
    const auto turn = [&] {
        const qint64 now = clock.elapsed();
        const qint64 delayMs = threadRunDelayNs() / 1'000'000;
        longest = qMax(longest, (now - lastMs) - (delayMs - lastDelayMs));
        lastMs = now;
        lastDelayMs = delayMs;
    };
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, turn);
    turns.start();
    met = QTest::qWaitFor(condition, timeoutMs);
    turn();
    return longest;
}

// Processor time of the calling thread, in milliseconds.
qint64 threadMs()
{
    return qint64(threadProcessorMs());
}

struct ShowTime {
    qint64 onClockMs;
    // The same less the turns of other programs: the UI thread does all the work of a show, so
    // on an idle machine the two are the same, and on a busy one this is what tells a slow show.
    qint64 processorMs;
};

// The time to show notes in a view of the update window's: set, laid out whole and painted.
ShowTime timeToShow(NuvoNotesViewer& viewer, const QString& notes)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 startMs = threadMs();
    viewer.setNotes(notes);
    viewer.document()->size();
    viewer.grab();
    return { clock.elapsed(), threadMs() - startMs };
}

TEST(ReleaseNotes, OfAHugeFetchedPageOnlyWhatCanBeShownIsRead)
{
    NotesServer server;
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    struct Case {
        const char* path;
        QString start; // how the fetched notes begin
    };
    const Case cases[] = {
        { "/big.html", QStringLiteral("<p>\u00c9t\u00e9 \u00e0 No\u00ebl</p>\n<p>") },
        { "/big-latin.html",
            QStringLiteral("<meta charset='ISO-8859-1'><p>\u00c9t\u00e9 \u00e0 No\u00ebl</p>") },
    };
    const QString paragraph = QStringLiteral("\u00c9t\u00e9 \u00e0 No\u00ebl\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Nuvo::UpdateInformation record(entryWithNotes(server.url(c.path) + "\n"));
        bool received = false;
        record.ReleaseNotesReceived = [&](Nuvo::UpdateInformation&) { received = true; };
        bool met = false;
        // Decoding the whole page took seconds; the part that can be shown, milliseconds.
        EXPECT_LT(longestHoldUntil([&] { return received; }, 30000, met), kShowBoundMs);
        ASSERT_TRUE(met);
        const QString fetched = record.ReleaseNotesFromURL();
        EXPECT_TRUE(fetched.startsWith(c.start)) << fetched.left(100).toStdString();
        EXPECT_GT(fetched.size(), ReleaseNotesMarkup::kMaxCharacters) << "more than the view shows as HTML";
        EXPECT_LE(fetched.size(), Nuvo::UpdateInformation::kMaxReleaseNotesBytes);
        EXPECT_LT(timeToShow(viewer, record.DisplayReleaseNotes()).processorMs, kShowBoundMs);
        const QString shown = viewer.toPlainText();
        EXPECT_TRUE(shown.startsWith(paragraph.repeated(3)))
            << "shown as the start of its text, without tags: " << shown.left(100).toStdString();
        EXPECT_EQ(shown.size(), ReleaseNotesMarkup::kMaxPlainCharacters);
    }
}

// Notes of one tag with 28,000 attributes, around one letter: the parse's own slowest shape.
QString tagOf28000Attributes()
{
    QString notes = QStringLiteral("<b");
    for (int i = 0; i < 28000; ++i)
        notes += QStringLiteral(" a%1=1").arg(i);
    return notes + QStringLiteral(">x");
}

// The largest shapes took 4 to 8 seconds of processor time, Thai letters without a space 1 to 3
// seconds, accents that follow no letter 2.5 seconds, and a Thai letter followed by digits among
// which the direction changes at every character 1.7 to 3 seconds; now a tenth of a second or two.
TEST(ReleaseNotesShown, NotesQtCannotLayOutQuicklyAreShownWithinASecond)
{
    NuvoNotesViewer viewer;
    viewer.resize(kViewWidth, kViewHeight);
    viewer.show();
    const QList<NotesShape> shapes = layoutNotesShapes() + bidiNotesShapes() + dictionaryNotesShapes()
        << NotesShape { QStringLiteral("a tag of 28,000 attributes"), tagOf28000Attributes(), false,
               QString() };
    for (const NotesShape& shape : shapes) {
        SCOPED_TRACE(shape.name.toStdString());
        QString baselines;
        const double boundMs = showBoundMs(shape.notes, baselines);
        EXPECT_LT(timeToShow(viewer, shape.notes).processorMs, boundMs) << baselines.toStdString();
        EXPECT_EQ(ReleaseNotesMarkup::rebuild(shape.notes).fits, shape.asHtml);
        // Qt lays out and shapes all that the view holds, and a user reads its start.
        EXPECT_LE(shownCharacters(viewer), ReleaseNotesMarkup::kMaxShownCharacters + 1) << "and an ellipsis";
        const QString shown = viewer.toPlainText().trimmed();
        if (shape.shownStart.isEmpty())
            EXPECT_EQ(shown, QString()) << "the start of the notes holds no text";
        else
            EXPECT_TRUE(shown.startsWith(shape.shownStart)) << shown.left(20).toStdString();
    }
}

// Whether the view draws emoji from a font of coloured pictures (a flag of two letters as one
// glyph of a font whose glyphs are pictures): only such a font shows what emoji cost Qt.
bool drawsEmojiInColour(const NuvoNotesViewer& viewer)
{
    QTextLayout layout(QStringLiteral("\U0001F1EB\U0001F1F7"), viewer.document()->defaultFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.size() == 1 && runs.first().glyphIndexes().size() == 1
        && !runs.first().rawFont().fontTable("CBDT").isEmpty();
}

// The processor time, in milliseconds, of ten paints of the view as it stands.
double tenPaintsMs(NuvoNotesViewer& viewer)
{
    const double startMs = threadProcessorMs();
    for (int i = 0; i < 10; ++i)
        viewer.grab();
    return threadProcessorMs() - startMs;
}

// Notes of plain English text of the given length.
QString lettersOf(qsizetype length)
{
    const QString sentence = QStringLiteral("Fixed many faults and made the program faster. ");
    return sentence.repeated(length / sentence.size() + 1).left(length);
}

// Emoji in bulk, drawn from a font of coloured pictures: their show and the paints after it take
// a few times at most what a show and paints of as many letters take, measured just before (now
// about as long, or less). Qt decodes the picture of each such glyph each time it shapes it:
// 44,000 flags took two to four seconds to show, fifty times as long as letters, and every paint
// after it a tenth of a second and more, where letters take a millisecond.
TEST(ReleaseNotesShown, EmojiInBulkAreShownAndPaintedAlmostAsQuicklyAsLetters)
{
    constexpr double kTimesLetters = 5;
    NuvoNotesViewer viewer;
    viewer.resize(kViewWidth, kViewHeight);
    viewer.show();
    ASSERT_TRUE(drawsEmojiInColour(viewer))
        << "no font of coloured emoji, which these shapes need to show their cost: install "
           "fonts-noto-color-emoji";
    // The fonts are read at their first use.
    timeToShow(viewer, lettersOf(100) + QStringLiteral("\U0001F1EB\U0001F1F7\U0001F980 1\uFE0F\u20E3"));
    for (const NotesShape& shape : emojiNotesShapes()) {
        SCOPED_TRACE(shape.name.toStdString());
        // The least of three of each, which the work of other programs on the machine moves least.
        double lettersShownMs = std::numeric_limits<double>::max();
        double lettersPaintedMs = std::numeric_limits<double>::max();
        double shownMs = std::numeric_limits<double>::max();
        double paintedMs = std::numeric_limits<double>::max();
        for (int i = 0; i < 3; ++i) {
            lettersShownMs
                = qMin(lettersShownMs, double(timeToShow(viewer, lettersOf(shape.notes.size())).processorMs));
            lettersPaintedMs = qMin(lettersPaintedMs, tenPaintsMs(viewer));
            shownMs = qMin(shownMs, double(timeToShow(viewer, shape.notes).processorMs));
            paintedMs = qMin(paintedMs, tenPaintsMs(viewer));
        }
        EXPECT_LT(shownMs, kTimesLetters * qMax(lettersShownMs, 1.0))
            << "beside a show of as many letters of " << lettersShownMs << " ms";
        EXPECT_LT(paintedMs, kTimesLetters * qMax(lettersPaintedMs, 1.0))
            << "beside ten paints of letters of " << lettersPaintedMs << " ms";
        const QString shown = viewer.toPlainText();
        EXPECT_TRUE(shown.startsWith(shape.shownStart)) << shown.left(20).toStdString();
    }
}

struct Glyph {
    quint32 index;
    QByteArray font;
    QPointF position; // from the left of the glyphs and the line's baseline
};

// The glyphs of a line that show the characters in the ranges [from, to), in the order of their
// positions: runs of glyphs split otherwise show the same.
QList<Glyph> glyphsOf(const QTextLine& line, const QList<QPair<qsizetype, qsizetype>>& ranges)
{
    QList<Glyph> glyphs;
    for (const auto& [from, to] : ranges) {
        for (const QGlyphRun& run : line.glyphRuns(int(from), int(to - from))) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            // The font told by its names; the font that draws boxes for the characters no font
            // has has none (and no family name that can be read).
            const QByteArray font = run.rawFont().fontTable("name");
            for (qsizetype i = 0; i < indexes.size(); ++i)
                glyphs.append({ indexes.at(i), font, positions.at(i) });
        }
    }
    qreal left = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        left = i == 0 ? glyphs.at(i).position.x() : qMin(left, glyphs.at(i).position.x());
    for (Glyph& glyph : glyphs)
        glyph.position -= QPointF(left, line.y() + line.ascent());
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
        return std::tuple(a.position.x(), a.position.y(), a.index)
            < std::tuple(b.position.x(), b.position.y(), b.index);
    });
    return glyphs;
}

std::string describe(const QList<Glyph>& glyphs)
{
    std::string text;
    for (const Glyph& glyph : glyphs)
        text += std::to_string(glyph.index) + "@" + std::to_string(glyph.position.x()) + " ";
    return text;
}

std::string codeUnits(const QString& text)
{
    std::string units;
    for (const QChar c : text)
        units += QString::number(c.unicode(), 16).toStdString() + " ";
    return units;
}

// Real text of every script is shown as Qt shows it without the rebuild: the view's document
// holds the text as it stands, but for the places to break the rebuild gives a long run, each
// where a character begins, and lays it out glyph for glyph as a plain layout of the same text in
// the same font. A dotted circle the rebuild gave a mark after a joiner (Bengali) or a bidi mark
// (Arabic), or after a place to break that it put before a mark (Burmese), shows as a glyph more
// and a character more.
void expectShownAsQtShowsIt(NuvoNotesViewer& viewer, const QString& text)
{
    const QChar placeToBreak(0x200B);
    viewer.setNotes(QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
    viewer.document()->size();
    ASSERT_EQ(viewer.document()->blockCount(), 1);
    const QTextBlock block = viewer.document()->firstBlock();
    const QString shown = block.text();
    // The ranges of the shown text that hold the notes' text, between the places to break, and
    // the same in the notes' text.
    QList<QPair<qsizetype, qsizetype>> shownRanges;
    QList<QPair<qsizetype, qsizetype>> textRanges;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    qsizetype rangeStart = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (at < text.size() && shown.at(i) == text.at(at)) {
            ++at;
            continue;
        }
        ASSERT_EQ(shown.at(i), placeToBreak)
            << "a character more at " << i << ": " << codeUnits(shown.mid(qMax(i - 4, qsizetype(0)), 8));
        characters.setPosition(at);
        EXPECT_TRUE(characters.isAtBoundary() && !text.at(at).isMark())
            << "a place to break where no character begins, at " << at;
        shownRanges.append({ rangeStart + shownRanges.size(), i });
        textRanges.append({ rangeStart, at });
        rangeStart = at;
    }
    ASSERT_EQ(at, text.size()) << "shown: " << codeUnits(shown.left(40));
    shownRanges.append({ rangeStart + shownRanges.size(), shown.size() });
    textRanges.append({ rangeStart, text.size() });
    EXPECT_EQ(shownRanges.size() > 1, text.size() > ReleaseNotesMarkup::kMaxUnbrokenRun)
        << "places to break in the long runs only";

    QTextLayout* const layout = block.layout();
    ASSERT_EQ(layout->lineCount(), 1);
    QTextLayout plain(text, viewer.document()->defaultFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(block.textDirection());
    plain.setTextOption(option);
    plain.beginLayout();
    plain.createLine();
    plain.endLayout();
    const QList<Glyph> shownGlyphs = glyphsOf(layout->lineAt(0), shownRanges);
    const QList<Glyph> plainGlyphs = glyphsOf(plain.lineAt(0), textRanges);
    ASSERT_GE(plainGlyphs.size(), text.toUcs4().size() / 4) << "the text laid out whole";
    ASSERT_EQ(shownGlyphs.size(), plainGlyphs.size())
        << "shown: " << describe(shownGlyphs) << "\nplain: " << describe(plainGlyphs);
    for (qsizetype i = 0; i < shownGlyphs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "glyph " << i);
        EXPECT_EQ(shownGlyphs.at(i).index, plainGlyphs.at(i).index);
        EXPECT_TRUE(shownGlyphs.at(i).font == plainGlyphs.at(i).font) << "the same font";
        EXPECT_NEAR(shownGlyphs.at(i).position.x(), plainGlyphs.at(i).position.x(), 0.01);
        EXPECT_NEAR(shownGlyphs.at(i).position.y(), plainGlyphs.at(i).position.y(), 0.01);
    }
}

TEST(ReleaseNotesShown, RealTextOfEveryScriptIsShownAsQtShowsIt)
{
    NuvoNotesViewer viewer;
    viewer.resize(kViewWidth, kViewHeight);
    viewer.setLineWrapMode(QTextEdit::NoWrap);
    viewer.show();
    for (const RealText& row : realTexts()) {
        SCOPED_TRACE(row.name.toStdString());
        expectShownAsQtShowsIt(viewer, row.text);
    }
}

// A tag of 28,000 attributes is beyond the comparisons of attributes' names the parser may make, and
// its notes are shown as the text of their start without a parse of the tag, however little of a
// processor the window's thread gets: a quarter of one here. Shown the same as on an idle machine,
// for the same processor time.
TEST(ReleaseNotesShown, AParseThatGetsLittleOfTheProcessorSpendsNoMoreOfIt)
{
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    const QString attributes = QStringLiteral("<p>Before the tag.</p>") + tagOf28000Attributes();
    const QString notes = QStringLiteral("<h1>Q 1.2</h1><ul><li>Faster<li>Smaller</ul>")
        + QStringLiteral("<p>Fixed <b>many</b> things.</p>").repeated(300);
    const ReleaseNotesMarkup::Notes idle = ReleaseNotesMarkup::rebuild(notes);
    ASSERT_TRUE(idle.fits);

    const SharedProcessor shared(3);
    // The read of the notes' start, and the view's layout of a line of text.
    EXPECT_LT(timeToShow(viewer, attributes).processorMs, kShowBoundMs);
    EXPECT_EQ(viewer.toPlainText().trimmed(), QStringLiteral("Before the tag.")) << "its text, no tag";
    const ReleaseNotesMarkup::Notes busy = ReleaseNotesMarkup::rebuild(notes);
    EXPECT_TRUE(busy.fits);
    EXPECT_EQ(busy.html, idle.html);
}

// Of notes beyond the bounds, the start that is read for their text was read again in a
// thirty-second of its length once its read took a tenth of a second on the clock, and later
// once it took half a second: on a machine that gave the window's thread a small share of a
// processor, 627 characters were shown in place of 8,192. Read on a thread of low priority that
// shares its processor with busy threads, at a share where that read takes a second and more on
// the clock, the notes give what an idle thread gives. What else runs on the machine only makes
// the share smaller.
TEST(ReleaseNotesShown, WhatIsShownOfNotesBeyondTheBoundsDoesNotDependOnTheMachinesLoad)
{
    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    const QString page = QStringLiteral("<p>\u00c9t\u00e9 \u00e0 No\u00ebl</p>\n").repeated(80000);
    ASSERT_GT(page.size(), ReleaseNotesMarkup::kMaxCharacters);
    const double startMs = threadProcessorMs();
    const ReleaseNotesMarkup::Notes idle = ReleaseNotesMarkup::rebuild(page);
    const double readMs = threadProcessorMs() - startMs;
    ASSERT_FALSE(idle.fits);
    // A start read past the parser's counts is read again a thirty-second as long; its time
    // tells a failure here from one of the load, which its last resort alone would see.
    ASSERT_EQ(idle.plainText.size(), ReleaseNotesMarkup::kMaxPlainCharacters)
        << "read in " << readMs << " ms of processor time, against a last resort of "
        << ReleaseNotesMarkup::kParserBackstopMs;
    viewer.setNotes(page);
    EXPECT_TRUE(viewer.toPlainText().trimmed() == idle.plainText.trimmed()) << "the view shows the text given";

    // A thread of nice 10 weighs 110 against a busy thread's 1,024: beside n busy threads it gets
    // 110 turns in 110 + 1,024 n.
    constexpr double kLowWeight = 110;
    constexpr double kBusyWeight = 1024;
    const int threads
        = std::clamp(int(std::ceil((1500 / qMax(readMs, 1.0) - 1) * kLowWeight / kBusyWeight)), 1, 63);
    ReleaseNotesMarkup::Notes busy;
    qint64 busyOnClockMs = 0;
    double busyMs = 0;
    std::thread reader([&] {
        const SharedProcessor shared(threads);
        // After the busy threads start: they would take the lower priority with them.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        QElapsedTimer clock;
        clock.start();
        const double busyStartMs = threadProcessorMs();
        busy = ReleaseNotesMarkup::rebuild(page);
        busyMs = threadProcessorMs() - busyStartMs;
        busyOnClockMs = clock.elapsed();
    });
    reader.join();
    SCOPED_TRACE(testing::Message() << "read in " << readMs << " ms idle; beside " << threads
                                    << " busy threads in " << busyMs << " ms, " << busyOnClockMs
                                    << " ms on the clock");
    EXPECT_EQ(busy.plainText.size(), ReleaseNotesMarkup::kMaxPlainCharacters);
    EXPECT_TRUE(busy.plainText == idle.plainText) << "the same text";
}

// Where no installed font has the tables that Devanagari, Bengali, Khmer or Sinhala need, Qt's
// layout opened every installed font file again for each size and style of the notes: with the
// Chinese, Japanese and Korean font collections of a desktop installed, a few such letters in a
// few styles took the window's thread one to four seconds at their first show, most of it opening
// font files (1,015 opened for 85 faces). A view opens each at most once. The notes are shown at
// a size that no other text of this process is laid out in, so that Qt looks for their fonts anew.
TEST(ReleaseNotesShown, LettersNoFontHasTheTablesOfOpenEachFontOnce)
{
    const QString styled = QStringLiteral(
        "<h1>%1</h1><h2>%1</h2><p>%1 <b>%1</b> <i>%1</i> <code>%1</code> <small>%1</small></p>");
    const QString letters = QStringLiteral("a\u093F\u0915 \u09BF\u0995 \u1780\u17D2\u1781 \u0DC3");
    ASSERT_EQ(ReleaseNotesMarkup::scriptsNeedingTables(letters),
        (QList<QChar::Script> { QChar::Script_Devanagari, QChar::Script_Bengali, QChar::Script_Khmer,
            QChar::Script_Sinhala }));
    ASSERT_TRUE(ReleaseNotesMarkup::scriptsNeedingTables(QStringLiteral("<p>caf\u00e9 \u4e2d\u6587</p>")).isEmpty());

    NuvoNotesViewer viewer;
    viewer.resize(631, 445);
    viewer.show();
    QFont font = viewer.document()->defaultFont();
    font.setPixelSize(23);
    viewer.document()->setDefaultFont(font);
    fontFilesOpened = 0;
    viewer.setNotes(styled.arg(letters));
    viewer.document()->size();
    viewer.grab();
    EXPECT_LE(fontFilesOpened.load(), installedFontFaces());
}

TEST(ReleaseNotes, ARecordGoingAwayStopsItsDownloads)
{
    NotesServer server;
    // Nothing may arrive at a record that is gone.
    {
        Nuvo::UpdateInformation record(entryWithNotes(server.url("/notes.html") + "\n"));
        record.ReleaseNotesReceived
            = [](Nuvo::UpdateInformation&) { ADD_FAILURE() << "delivered to a dead record"; };
    }
    Nuvo::UpdateInformation later(entryWithNotes(server.url("/notes.html") + "\n"));
    bool received = false;
    later.ReleaseNotesReceived = [&](Nuvo::UpdateInformation&) { received = true; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return received; }, 10000));
}

} // namespace

extern "C" FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index, FT_Face* face)
{
    using Open = FT_Error (*)(FT_Library, const char*, FT_Long, FT_Face*);
    static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "FT_New_Face"));
    ++fontFilesOpened;
    return open(library, path, index, face);
}
