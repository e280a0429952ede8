// Paints of part of the canvas: what they lay down there is what a paint of the whole canvas lays
// down, whatever changed since the controls were drawn, though they pass over the controls that
// cannot reach the part; the live values that fall due are asked for as in a whole paint.

#include "canvas.h"
#include "clock.h"
#include "graphics.h"
#include "manykindscanvas.h"
#include "quorvelpaint.h"
#include "recordinggraphics.h"
#include "testrenderer.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

using manykinds::firstDifference;

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// A picture of its own for each control, so that no two share pixels.

// A canvas of many controls of every kind on a grid of 40 x 40 (controls 36 x 32), with what
// makes a paint's extent hard to foresee: texts longer than their control in every alignment (a
// right-aligned one runs out to the left, a wrapped one runs below), date/time texts to the
// second, fitted and stretched pictures, caution icons larger than their control, labels that
// draw in the colour the control before them left (their own colour cannot be read), and hover
// and active frames. The clock is the test's own.
struct Board : TestRenderer {
    static constexpr int kColumns = 16;
    static constexpr int kRows = 12;
    static constexpr int kWidth = kColumns * 40;
    static constexpr int kHeight = kRows * 40;

    explicit Board(const QDateTime* moment, bool display = false) : TestRenderer(display)
    {
        clock = Clock([moment] { return *moment; });
        backcolor = QStringLiteral("&h00203040");
    }

    void fill()
    {
        manykinds::Look look;
        look.fontSizes = 6;
        look.forecast = QSize(36, 32);
        for (int i = 0; i < kColumns * kRows; ++i) {
            QVControl& c = add(
                QString::fromLatin1(manykinds::kKinds[i % 10]), (i % kColumns) * 40, (i / kColumns) * 40, 36, 32);
            c.name = QStringLiteral("Control %1").arg(i);
            manykinds::giveLook(c, i, look);
            c.selected = i % 17 == 0;
            c.active = i % 29 == 0;
        }
    }

    QVControl& nth(int i) { return *liste.at(i); }
};

// A paint onto the canvas image, of the part only when one is given, as a window's canvas paints.
void paintOnto(QuorvelPaint& renderer, QImage& image, const QRegion& part = {})
{
    QPainter painter(&image);
    if (!part.isEmpty())
        painter.setClipRegion(part);
    Graphics g(painter);
    g.setCautionIcon(Canvas::cautionIcon());
    renderer.Paint(g);
}

QImage blank()
{
    QImage image(Board::kWidth, Board::kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
}

// The pixels in which the two images differ.
QRegion differences(const QImage& a, const QImage& b)
{
    QRegion all;
    for (int y = 0; y < a.height(); ++y) {
        QList<QRect> runs;
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            if (!runs.isEmpty() && runs.last().right() == x - 1)
                runs.last().setRight(x);
            else
                runs.append(QRect(x, y, 1, 1));
        }
        if (!runs.isEmpty()) {
            QRegion row;
            row.setRects(runs.constData(), int(runs.size()));
            all += row;
        }
    }
    return all;
}

// The cell of control i of the grid, a pixel more all round.
QRegion cellOf(int i)
{
    return QRegion((i % Board::kColumns) * 40 - 1, (i / Board::kColumns) * 40 - 1, 38, 34);
}

} // namespace

TEST(PartPaintTest, APartShowsWhatAWholePaintShowsWhateverChangedSinceTheControlsWereDrawn)
{
    QDateTime moment = at(2026, 5, 1, 9, 5, 9);
    Board canvas(&moment);
    canvas.fill();
    // The controls that the steps change, as each step needs them before.
    const auto set = [&canvas](int i, const char* type, std::function<void(QVControl&)> more = {}) {
        QVControl& c = canvas.nth(i);
        ASSERT_EQ(c.type, QString::fromLatin1(type)) << i;
        c.selected = false;
        c.active = false;
        if (more)
            more(c);
    };
    set(59, "0");
    set(69, "0");
    set(10, "label", [](QVControl& c) { c.fontalign = 0; });
    set(50, "label", [](QVControl& c) { c.fontalign = 2; });
    set(130, "label", [](QVControl& c) {
        c.fontalign = 0;
        c.value = QStringLiteral("Departures to platform 130");
    });
    set(40, "label");
    set(60, "label");
    set(80, "label", [](QVControl& c) {
        c.fontalign = 0;
        c.value = QStringLiteral("iiiiiiiiii iiiiiiiiii iiiiiiiiii iiiiiiiiii");
    });
    set(20, "label", [](QVControl& c) { c.fontalign = 0; });
    set(100, "label", [](QVControl& c) { c.value.clear(); });
    set(72, "jsondata", [](QVControl& c) { c.fontalign = 0; });
    set(93, "weathercondition", [](QVControl& c) { c.fontalign = 0; });
    set(63, "weathercondition", [](QVControl& c) { c.fontalign = 0; });
    set(112, "jsondata", [](QVControl& c) {
        c.fontalign = 0;
        c.value = QStringLiteral("full-full");
    });
    set(26, "picturefile", [](QVControl& c) {
        c.image = manykinds::picture(26, QSize(90, 20));
        c.resize = true;
    });
    set(46, "picturefile", [](QVControl& c) {
        c.image = manykinds::picture(46, QSize(90, 20));
        c.resize = true;
    });
    set(85, "pictureurl", [](QVControl& c) {
        c.width = 8;
        c.height = 8;
    });
    ASSERT_FALSE(canvas.nth(85).image.isNull());
    // Label 8 cannot read its colour: it draws in the one that control 3 leaves, which controls 4
    // to 7 (a forecast and pictures) leave as they find it.
    set(3, "weathercondition");
    for (int i = 4; i < 8; ++i)
        set(i, canvas.nth(i).type.toLatin1().constData());
    set(8, "label", [](QVControl& c) { c.fontcolor = QStringLiteral("not a colour"); });
    set(11, "datetime", [](QVControl& c) {
        c.value = QStringLiteral("long-none");
        c.fontalign = 2;
        c.fontsize = 12;
    });

    // The whole paints that each part is held against, by a renderer of the same controls that
    // keeps nothing of the parts.
    Board whole(&moment);
    whole.liste = canvas.liste;
    QImage screen = blank();
    paintOnto(canvas, screen);
    QImage shown = blank();
    paintOnto(whole, shown);
    ASSERT_EQ(screen, shown);

    QList<int> dateTimes;
    for (int i = 0; i < canvas.liste.size(); ++i) {
        if (canvas.nth(i).type == QStringLiteral("datetime"))
            dateTimes.append(i);
    }
    const QString longText = QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e");
    struct Step {
        const char* what;
        std::function<void()> change;
        QList<int> changed; // the controls whose look the step changes
        // Whether the step makes a control lay pixels down beyond where it was drawn: the test
        // paints those, which a stale record would pass over.
        bool beyond = true;
        QRegion also = {}; // more of the canvas to paint
    };
    const Step steps[] = {
        { "nothing changed", [] {}, {}, false, QRegion(200, 150, 90, 60) },
        { "a control is hovered: its frame", [&] { canvas.nth(59).selected = true; }, { 59 } },
        { "a control is made active: its frame and squares", [&] { canvas.nth(69).active = true; }, { 69 } },
        { "a control moves",
            [&] {
                canvas.nth(191).left = 200;
                canvas.nth(191).top = 205;
            },
            { 191 } },
        { "it grows",
            [&] {
                canvas.nth(191).width = 90;
                canvas.nth(191).height = 70;
            },
            { 191 } },
        { "a label's text grows and runs down below it", [&] { canvas.nth(10).value = longText; }, { 10 } },
        { "a right-aligned label's text grows and runs out to its left",
            [&] { canvas.nth(50).value = QStringLiteral("Departures to every platform"); }, { 50 } },
        { "a long text's font grows", [&] { canvas.nth(20).fontsize = 20; }, { 20 } },
        { "a long text is aligned to the right", [&] { canvas.nth(130).fontalign = 2; }, { 130 } },
        { "a long text turns bold", [&] { canvas.nth(40).fontbold = true; }, { 40 } },
        { "a long text turns italic", [&] { canvas.nth(60).fontitalic = true; }, { 60 }, false },
        { "a long text is underlined", [&] { canvas.nth(60).fontunderline = true; }, { 60 }, false },
        { "a text of narrow letters changes to a fixed-width font", [&] { canvas.nth(80).fontname = QStringLiteral("DejaVu Sans Mono"); },
            { 80 } },
        { "a label without a text shows a longer name", [&] { canvas.nth(100).name = longText; }, { 100 } },
        { "a live value arrives, longer than its control", [&] { canvas.nth(72).jsonvalue = longText; }, { 72 } },
        { "a longer prefix", [&] { canvas.nth(93).prefix = longText; }, { 93 } },
        { "a longer suffix", [&] { canvas.nth(63).sufix = longText; }, { 63 } },
        { "a control changes its kind", [&] { canvas.nth(112).type = QStringLiteral("datetime"); }, { 112 } },
        { "a fitted picture is replaced by one of another shape",
            [&] { canvas.nth(26).image = manykinds::picture(1026, QSize(20, 90)); }, { 26 } },
        { "a fitted picture is stretched", [&] { canvas.nth(46).resize = false; }, { 46 } },
        { "a picture's pixels are drawn over",
            [&] {
                QImage pixels = canvas.nth(46).image.toImage();
                pixels.fill(Qt::red);
                canvas.nth(46).image = pixels;
            },
            { 46 }, false },
        { "a picture goes: its caution icon outgrows its control", [&] { canvas.nth(85).image = QImage(); }, { 85 } },
        { "a control changes the colour that a later label draws in",
            [&] { canvas.nth(3).fontcolor = QStringLiteral("&h0000ff00"); }, { 3 } },
        { "it turns hovered: its frame leaves white", [&] { canvas.nth(3).selected = true; }, { 3 } },
        { "it no longer sets a colour: the one before it goes on",
            [&] {
                canvas.nth(3).selected = false;
                canvas.nth(3).fontcolor.clear();
            },
            { 3 } },
        { "the time moves on, to a longer date", [&] { moment = at(2026, 9, 30, 21, 55, 58); }, dateTimes },
        { "the time moves on by a second", [&] { moment = moment.addSecs(1); }, dateTimes, false },
        { "the zoom changes",
            [&] {
                canvas.zoom = 150;
                whole.zoom = 150;
            },
            {} },
        { "and back",
            [&] {
                canvas.zoom = 100;
                whole.zoom = 100;
            },
            {} },
        { "the squares grow",
            [&] {
                canvas.box_size = 20;
                whole.box_size = 20;
            },
            {} },
        { "two controls change places in the list",
            [&] {
                std::swap(canvas.liste[41], canvas.liste[42]);
                whole.liste = canvas.liste;
            },
            {}, false, cellOf(41) + cellOf(42) },
        { "a control is removed",
            [&] {
                canvas.liste.removeAt(0);
                whole.liste = canvas.liste;
            },
            {}, true, QRegion(0, 0, 300, 120) },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Where the changed controls were drawn, as the renderer keeps it: what reaches only
        // there is drawn anyway.
        QRegion drawnBefore;
        for (int i : s.changed)
            drawnBefore += canvas.lastExtent(canvas.nth(i)).toAlignedRect().adjusted(-2, -2, 2, 2);
        s.change();
        QImage expected = blank();
        paintOnto(whole, expected);
        const QRegion beyond = differences(shown, expected) - drawnBefore;
        EXPECT_EQ(!beyond.isEmpty(), s.beyond) << "the step lays pixels down beyond where it was drawn";
        // (A paint without a part would be a whole one.)
        const QRegion part = beyond + s.also;
        if (!part.isEmpty()) {
            paintOnto(canvas, screen, part);
            const std::optional<QPoint> differs = firstDifference(screen, expected, part);
            ASSERT_FALSE(differs) << "differs at " << differs->x() << ", " << differs->y();
        }
        // Then the rest of what changed, as the window repaints the places that a step left.
        const QRegion rest = differences(screen, expected);
        if (!rest.isEmpty())
            paintOnto(canvas, screen, rest);
        ASSERT_EQ(screen, expected);
        shown = expected;
    }
}

TEST(PartPaintTest, APartDrawsOnlyTheControlsThatCanReachItAndTheChangedOnes)
{
    QDateTime moment = at(2026, 12, 14, 17, 5, 9);
    Board canvas(&moment);
    canvas.fill();
    RecordingGraphics first(Board::kWidth, Board::kHeight);
    canvas.Paint(first);
    // A paint of the whole canvas draws every text.
    const qsizetype allTexts = first.texts.size();
    ASSERT_GT(allTexts, 90);

    const auto partPaint = [&canvas](const QRegion& part) {
        auto g = std::make_unique<RecordingGraphics>(Board::kWidth, Board::kHeight);
        g->Graphics::painter().setClipRegion(part);
        canvas.Paint(*g);
        return g;
    };
    // Label 0 lies in the part, and the date/time text beside it runs into it: only they, and
    // nothing of the rest, are drawn.
    const QRegion part = cellOf(0);
    auto g = partPaint(part);
    EXPECT_LE(g->texts.size(), 3);
    EXPECT_TRUE(std::any_of(g->texts.cbegin(), g->texts.cend(),
        [](const RecordingGraphics::Text& t) { return t.text == QStringLiteral("Departures to platform 0 now boarding"); }));

    // A control far from the part is drawn again once its look changed, and then passed over.
    QVControl& far = canvas.nth(170);
    far.value = QStringLiteral("Changed");
    g = partPaint(part);
    EXPECT_TRUE(std::any_of(g->texts.cbegin(), g->texts.cend(),
        [](const RecordingGraphics::Text& t) { return t.text == QStringLiteral("Changed"); }));
    g = partPaint(part);
    EXPECT_FALSE(std::any_of(g->texts.cbegin(), g->texts.cend(),
        [](const RecordingGraphics::Text& t) { return t.text == QStringLiteral("Changed"); }));

    // Every date/time text that shows the time is drawn again when the time moves on.
    const auto showingTime = std::count_if(canvas.liste.cbegin(), canvas.liste.cend(), [](const QVControlRef& c) {
        return c->type == QStringLiteral("datetime") && !c->value.endsWith(QStringLiteral("none"));
    });
    ASSERT_GT(showingTime, 10);
    moment = moment.addSecs(61);
    g = partPaint(part);
    EXPECT_GE(g->texts.size(), showingTime);
    EXPECT_LE(g->texts.size(), showingTime + 3);

    // A paint of the whole canvas, or at another zoom, draws every control again.
    RecordingGraphics again(Board::kWidth, Board::kHeight);
    canvas.Paint(again);
    EXPECT_EQ(again.texts.size(), allTexts);
    canvas.zoom = 90;
    g = partPaint(part);
    EXPECT_EQ(g->texts.size(), allTexts);
}

TEST(PartPaintTest, AControlPassedOverKeepsWhereItReached)
{
    QDateTime moment = at(2026, 12, 14, 17, 5, 9);
    Board canvas(&moment);
    canvas.fill();
    QImage screen = blank();
    paintOnto(canvas, screen);
    QList<QRectF> drawn;
    for (const QVControlRef& c : canvas.liste)
        drawn.append(canvas.lastExtent(*c));
    for (int turn = 0; turn < 3; ++turn)
        paintOnto(canvas, screen, cellOf(turn * 17));
    for (qsizetype i = 0; i < canvas.liste.size(); ++i) {
        SCOPED_TRACE(i);
        const QVControl& c = *canvas.liste.at(i);
        EXPECT_EQ(canvas.lastExtent(c), drawn.at(i));
        EXPECT_EQ(canvas.lastExtent(c, i), drawn.at(i)) << "found at its place";
        EXPECT_EQ(canvas.extentNow(*canvas.liste.at(i), screen), drawn.at(i)) << "where it reaches now";
    }

    // A control hidden by its weekly window (display mode) reached nothing in the last paint.
    Board display(&moment, true);
    display.fill();
    display.random_15 = -1;
    paintOnto(display, screen);
    QVControl& hidden = *display.liste.at(0);
    ASSERT_FALSE(display.lastExtent(hidden).isEmpty());
    hidden.datetime_visible = true;
    hidden.datetime_day = QStringLiteral("0000000");
    paintOnto(display, screen, QRegion(600, 400, 10, 10));
    EXPECT_TRUE(display.lastExtent(hidden).isEmpty());
}

TEST(PartPaintTest, LiveValuesThatFallDueAreAskedForOutsideThePart)
{
    // Each control lies far from the part and has its value at hand; then its value falls due,
    // and the next paint of the part settles it at once (nothing can be asked at its source) as a
    // paint of the whole canvas would.
    QImage photo(16, 16, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    const struct {
        const char* what;
        const char* type;
        bool display;
        std::function<void(QVControl&)> due;
        std::function<bool(const QVControl&)> settled;
        QDateTime moment;
    } cases[] = {
        { "a JSON value asked for again", "jsondata", false, [](QVControl& c) { c.json_check = false; },
            [](const QVControl& c) { return c.json_check && c.jsonvalue.isEmpty(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a JSON value whose refresh falls due", "jsondata", true,
            [](QVControl& c) {
                c.autorefresh = true;
                c.delay = 0;
            },
            [](const QVControl& c) { return c.jsonvalue.isEmpty(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a weather value asked for again", "weathercondition", false,
            [](QVControl& c) { c.json_check = false; },
            [](const QVControl& c) { return c.json_check && c.jsonvalue.isEmpty(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a weather value at second 0 (display mode)", "weathercondition", true, [](QVControl&) {},
            [](const QVControl& c) { return c.jsonvalue.isEmpty(); }, at(2026, 12, 14, 17, 5, 0) },
        { "a picture from a URL asked for again", "pictureurl", false,
            [](QVControl& c) { c.image_check = false; },
            [](const QVControl& c) { return c.image_check && c.image.isNull(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a picture from a URL whose refresh falls due", "pictureurl", true,
            [](QVControl& c) {
                c.autorefresh = true;
                c.delay = 0;
            },
            [](const QVControl& c) { return c.image.isNull(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a webcam asked for again", "webcam", false, [](QVControl& c) { c.image_check = false; },
            [](const QVControl& c) { return c.image_check && c.image.isNull(); }, at(2026, 12, 14, 17, 5, 9) },
        { "a forecast not fetched yet", "weatherforecast", false, [](QVControl& c) { c.image = QImage(); },
            [](const QVControl& c) { return c.image.size() == QSize(1, 1); }, at(2026, 12, 14, 17, 5, 9) },
        { "a forecast at 18:00:00", "weatherforecast", false, [](QVControl&) {},
            [](const QVControl& c) { return c.image.size() == QSize(1, 1); }, at(2026, 12, 14, 18, 0, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDateTime moment = at(2026, 12, 14, 17, 5, 9);
        Board canvas(&moment, c.display);
        QVControl& live = canvas.add(QString::fromLatin1(c.type), 500, 400, 60, 40);
        // Its source cannot be asked: no web address, no key or city.
        live.value = QStringLiteral("no address");
        live.param = QString();
        live.prefix = QStringLiteral("T ");
        live.jsonvalue = QStringLiteral("21.5");
        live.json_check = true;
        live.image = photo;
        live.image_check = true;
        live.fontcolor = QStringLiteral("&h00ffffff");
        if (live.type == QStringLiteral("weatherforecast"))
            live.value.clear();
        QImage screen = blank();
        paintOnto(canvas, screen);
        // Not due: the part passes it over, and it keeps its value.
        paintOnto(canvas, screen, QRegion(0, 0, 50, 50));
        ASSERT_FALSE(c.settled(live));

        c.due(live);
        moment = c.moment;
        paintOnto(canvas, screen, QRegion(0, 0, 50, 50));
        EXPECT_TRUE(c.settled(live));
        EXPECT_EQ(canvas.pendingFetches(), 0);
    }
}
