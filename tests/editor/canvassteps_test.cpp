// The editor window's pointer steps on a project of many controls: each repaints only the part
// of the canvas that it changed, and what the canvas then shows is what a paint of the whole
// canvas shows.

#include "canvas.h"
#include "clock.h"
#include "editorfixture.h"
#include "manykindscanvas.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using manykinds::firstDifference;

// Cells of 40 x 30, 20 to a row, continued below the project's 500 pixels (the window keeps its
// side panel's height, so the canvas reaches below the project).
constexpr int kColumns = 20;
constexpr int kRows = 24;
constexpr int kProjectWidth = kColumns * 40;
constexpr int kProjectHeight = 500;


class CanvasSteps : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        Quorvel& qv = open(0);
        prepare(qv);
        fill();
        qv.UpdateListControl();
        window->cb_gridview()->setChecked(true);
        window->s_zoom()->setValue(100);
        ASSERT_EQ(qv.zoom, 100);

        // The whole paints that the canvas is held against: another window's editor on the same
        // controls, which keeps nothing of this one's paints.
        reference = std::make_unique<BareEditorWindow>(QStringLiteral("0"));
        reference->qv = std::make_unique<Quorvel>(0, reference.get());
        prepare(*reference->qv);
        reference->qv->liste = qv.liste;
        reference->cb_gridview()->setChecked(true);
        reference->s_zoom()->setValue(100);
        ASSERT_EQ(reference->c_visu()->size(), window->c_visu()->size());
        ASSERT_GT(window->c_visu()->height(), kProjectHeight);
    }
    void TearDown() override
    {
        reference.reset();
        EditorFixture::TearDown();
    }

    void prepare(Quorvel& qv)
    {
        qv.clock = Clock([this] { return moment; });
        qv.width = kProjectWidth;
        qv.height = kProjectHeight;
        qv.backcolor = QStringLiteral("&h00203040");
    }

    // Every kind, with texts that run out of their controls (below them, and to their left when
    // aligned to the right), date/time texts to the second, fitted and stretched pictures,
    // caution icons, and labels that draw in the colour the control before them left.
    void fill()
    {
        manykinds::Look look;
        look.forecast = QSize(36, 26);
        // (Not where the steps hover: a hover frame changes the colour that such a label draws
        // in, which no step repaints.)
        look.borrowsColour = [](int i) { return i % 10 == 8 && i >= 200; };
        for (int i = 0; i < kColumns * kRows; ++i) {
            QVControl& c = add(
                QString::fromLatin1(manykinds::kKinds[i % 10]), (i % kColumns) * 40, (i / kColumns) * 30, 36, 26);
            manykinds::giveLook(c, i, look);
        }
    }

    QVControl& nth(int i) { return *window->qv->liste.at(i); }

    void send(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(at), window->c_visu()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(window->c_visu(), &event);
    }

    // What the canvas asked to repaint, painted now onto the screen as the canvas paints it.
    QRegion repaint()
    {
        const QRegion part = window->c_visu()->pendingRefresh();
        // The part lands where it lies on the canvas.
        if (!part.isEmpty())
            window->c_visu()->render(&screen, part.boundingRect().topLeft(), part, QWidget::RenderFlags());
        return part;
    }
    QImage wholePaint()
    {
        QImage image(screen.size(), screen.format());
        image.fill(Qt::gray);
        reference->c_visu()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    QDateTime moment = QDateTime(QDate(2026, 5, 1), QTime(9, 5, 9));
    std::unique_ptr<W_IDE> reference;
    QImage screen;
};

} // namespace

TEST_F(CanvasSteps, HoverAndDragStepsShowWhatAWholePaintShows)
{
    screen = QImage(window->c_visu()->size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::gray);
    window->c_visu()->render(&screen, QPoint(), QRegion(), QWidget::RenderFlags());
    ASSERT_EQ(screen, wholePaint());

    const auto move = [this](QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton); };
    const auto press = [this](QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); };
    const auto drag = [this](QPoint at) { send(QEvent::MouseMove, at, Qt::LeftButton); };
    const auto release = [this](QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); };
    // Control 42 is a jsondata value at 80, 60; control 110 a label at 400, 150 whose long text
    // runs below it; control 33 a weather value at 520, 30.
    const struct {
        const char* what;
        std::function<void()> step;
        // Whether all that changed on the canvas lies in what the step repaints: otherwise only
        // that part is held against the whole paint.
        bool all = true;
    } steps[] = {
        { "hover onto a control", [&] { move({ 85, 65 }); } },
        { "hover onto the next one", [&] { move({ 125, 65 }); } },
        { "hover where no control lies", [&] { move({ 118, 88 }); } },
        { "hover onto a label whose text runs below it", [&] { move({ 405, 155 }); } },
        { "hover below the project", [&] { move({ 405, kProjectHeight + 20 }); } },
        { "press a control's move square", [&] {
             move({ 83, 63 });
             press({ 83, 63 });
         } },
        { "drag it", [&] { drag({ 88, 68 }); } },
        { "drag it farther", [&] { drag({ 203, 158 }); } },
        { "drag it over the label's text", [&] { drag({ 404, 183 }); } },
        { "drag it below the project", [&] { drag({ 404, kProjectHeight - 5 }); } },
        { "drag it back", [&] { drag({ 300, 100 }); } },
        { "release it", [&] { release({ 300, 100 }); } },
        { "a live value far away grows long enough to run into the next step's part",
            [&] {
                QVControl& weather = nth(33);
                ASSERT_EQ(weather.type, QStringLiteral("weathercondition"));
                weather.fontalign = 0;
                weather.jsonvalue = QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z");
                move({ 525, 95 });
            },
            false },
        { "the time moves on, and the pointer with it",
            [&] {
                moment = QDateTime(QDate(2026, 9, 30), QTime(21, 55, 58));
                move({ 565, 95 });
            },
            false },
        { "hover onto a label's resize square", [&] { move({ 432, 172 }); } },
        { "press it", [&] { press({ 432, 172 }); } },
        { "resize the label", [&] { drag({ 460, 190 }); } },
        { "resize it narrower", [&] { drag({ 415, 200 }); } },
        { "release it", [&] { release({ 415, 200 }); } },
        { "hover away", [&] { move({ 590, 265 }); } },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        const QRegion part = repaint();
        const QImage expected = wholePaint();
        const std::optional<QPoint> differs = firstDifference(screen, expected, part);
        ASSERT_FALSE(differs) << "differs at " << differs->x() << ", " << differs->y();
        if (!s.all) {
            // The rest is brought up to date as a whole repaint would, for the next steps.
            window->c_visu()->Refresh();
            repaint();
        }
        ASSERT_EQ(screen, expected);
    }
}
