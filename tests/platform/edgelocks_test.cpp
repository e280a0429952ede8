#include "edgelocks.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr QSize kDesigned(200, 100);

// A container shown at its designed size, so that its size changes reach the locks at once.
class EdgeLocksTest : public ::testing::Test {
protected:
    EdgeLocksTest() : locks(new EdgeLocks(&container, kDesigned)) { container.resize(kDesigned); }

    void show()
    {
        container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    }

    QWidget container;
    EdgeLocks* locks;
};

TEST_F(EdgeLocksTest, PlaceMakesANamedControlOnItsParentInCreationOrder)
{
    auto* panel = locks->place<QWidget>("panel", { 40, 20, 120, 60 }, EdgeLocks::None);
    auto* button = locks->place<QPushButton>(
        panel, "button", { 50, 30, 40, 20 }, EdgeLocks::None, QStringLiteral("Caption"));
    auto* label = locks->place<QLabel>("label", { 10, 70, 80, 20 }, EdgeLocks::Left, QStringLiteral("Text"));

    EXPECT_EQ(button->parentWidget(), panel);
    EXPECT_EQ(button->objectName(), "button");
    EXPECT_EQ(button->text(), "Caption");
    // Given in the container's coordinates, placed in its panel's.
    EXPECT_EQ(button->geometry(), QRect(10, 10, 40, 20));
    EXPECT_EQ(label->parentWidget(), &container);
    EXPECT_EQ(label->text(), "Text");
    EXPECT_EQ(label->geometry(), QRect(10, 70, 80, 20));
    // Siblings stack in the order they were made.
    EXPECT_EQ(
        container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>({ panel, label }));
}

TEST_F(EdgeLocksTest, EachLockedEdgeKeepsItsDistanceToTheContainersSameEdge)
{
    // Designed 20 from the left, 130 from the right, 10 from the top and 60 from the bottom.
    constexpr QRect designed(20, 10, 50, 30);
    constexpr int L = EdgeLocks::Left, T = EdgeLocks::Top, R = EdgeLocks::Right, B = EdgeLocks::Bottom;
    struct Case {
        const char* what;
        int locks;
        QRect grown; // in a 300 x 160 container
        QRect shrunk; // in a 100 x 50 one: a stretched side stops at nothing
    };
    const Case cases[] = {
        { "none", EdgeLocks::None, designed, designed },
        { "left and top", L | T, designed, designed },
        { "right", R, { 120, 10, 50, 30 }, { -80, 10, 50, 30 } },
        { "left and right", L | R, { 20, 10, 150, 30 }, { 20, 10, 0, 30 } },
        { "bottom", B, { 20, 70, 50, 30 }, { 20, -40, 50, 30 } },
        { "top and bottom", T | B, { 20, 10, 50, 90 }, { 20, 10, 50, 0 } },
        { "all four", L | T | R | B, { 20, 10, 150, 90 }, { 20, 10, 0, 0 } },
    };
    QList<QWidget*> controls;
    for (const Case& c : cases)
        controls << locks->place<QWidget>(c.what, designed, c.locks);
    show();

    for (const QSize size : { QSize(300, 160), QSize(100, 50) }) {
        container.resize(size);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << c.what << " in " << size.width() << " x " << size.height());
            EXPECT_EQ(controls[i]->geometry(), size.width() == 300 ? c.grown : c.shrunk);
        }
    }
    container.resize(kDesigned);
    for (QWidget* control : controls)
        EXPECT_EQ(control->geometry(), designed) << control->objectName().toStdString();
}

TEST_F(EdgeLocksTest, AControlOnAPanelIsLockedToTheContainerWhereverThePanelGoes)
{
    // The panel and its control both follow the bottom right corner.
    const int corner = EdgeLocks::Right | EdgeLocks::Bottom;
    auto* panel = locks->place<QWidget>("panel", { 40, 20, 120, 60 }, corner);
    auto* onPanel = locks->place<QWidget>(panel, "onPanel", { 50, 30, 40, 20 }, corner);
    // One that keeps its place in the container while the panel moves away under it.
    auto* still = locks->place<QWidget>(panel, "still", { 60, 40, 20, 10 }, EdgeLocks::None);
    show();

    container.resize(300, 160);
    EXPECT_EQ(panel->geometry(), QRect(140, 80, 120, 60));
    EXPECT_EQ(onPanel->geometry(), QRect(10, 10, 40, 20));
    EXPECT_EQ(still->geometry(), QRect(-80, -40, 20, 10));
}

TEST_F(EdgeLocksTest, AControlThatCannotMoveIsLeftToItsWindowOnceItIsPlaced)
{
    auto* label = locks->place<QLabel>("label", { 10, 10, 50, 20 }, EdgeLocks::Left | EdgeLocks::Top);
    auto* fixed = locks->place<QLabel>("fixed", { 10, 40, 50, 20 }, EdgeLocks::None);
    auto* follows = locks->place<QLabel>("follows", { 10, 70, 50, 20 }, EdgeLocks::Right);
    show();
    // The window widens two lines to their text, and moves the third.
    label->resize(80, 20);
    fixed->resize(90, 20);
    follows->move(0, 0);

    container.resize(300, 160);
    EXPECT_EQ(label->geometry(), QRect(10, 10, 80, 20));
    EXPECT_EQ(fixed->geometry(), QRect(10, 40, 90, 20));
    // Locked to an edge that moved: placed again.
    EXPECT_EQ(follows->geometry(), QRect(110, 70, 50, 20));
}

} // namespace
