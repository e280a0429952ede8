/*
 * Checks the logo panel in three settings: the static functions that build its version and stage
 * lines, a panel standing on its own, and the panels inside the sign-in and project windows. The
 * stand-alone panel needs a QApplication to exist already, since it creates widgets and compares
 * their fonts with the system font. The window test runs on the application fixture instead,
 * because it fetches the real windows and later closes them through closeAllWindows.
 */
#include "app.h"
#include "appfixture.h"
#include "w_connexion.h"
#include "w_project.h"
#include "wc_logo.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

TEST(WcLogoTextTest, VersionAndStageLinesWriteEveryNumberAndNameTheStage)
{
    struct Case {
        int major, minor, bug, nonRelease, stage;
        const char* version;
        const char* stageLine;
    };
    // The 1204 is there for the locales below: a conversion that followed the default locale could
    // write it as 1,204 in English, 1.204 in German, or with other digits for Egypt. The all-zero
    // row shows that zero parts are still written out.
    const Case cases[] = {
        { 1, 0, 2, 0, App::Development, "Vesrion 1.0.2.0", "Developpement" },
        { 2, 0, 0, 0, App::Final, "Vesrion 2.0.0.0", "" },
        { 0, 0, 0, 0, App::Alpha, "Vesrion 0.0.0.0", "Alpha" },
        { 3, 12, 7, 1204, App::Beta, "Vesrion 3.12.7.1204", "Beta" },
    };
    // Plain digits whatever the user's locale: no grouping, no other digit forms.
    const QLocale previous;
    for (const QLocale& locale :
        { QLocale(QLocale::English), QLocale(QLocale::German), QLocale(QLocale::Arabic, QLocale::Egypt) }) {
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(locale.name().toStdString() + " " + c.version);
            EXPECT_EQ(
                WC_Logo::versionText(c.major, c.minor, c.bug, c.nonRelease), QString::fromUtf8(c.version));
            EXPECT_EQ(WC_Logo::stageText(c.stage), QString::fromUtf8(c.stageLine));
        }
    }
    // The default locale belongs to the whole process, so later tests would inherit the Egyptian
    // one without this. The loop uses EXPECT checks, which carry on after a failure, so this line
    // is still reached.
    QLocale::setDefault(previous);
}

TEST(WcLogoPanelTest, ThreeFixedLabelsOnATransparentPanelThatTakesNoFocus)
{
    WC_Logo panel;
    EXPECT_EQ(panel.objectName(), QStringLiteral("WCC_Logo"));
    EXPECT_EQ(panel.size(), QSize(230, 400));
    EXPECT_EQ(panel.minimumSize(), QSize(230, 400));
    EXPECT_EQ(panel.maximumSize(), QSize(230, 400));
    EXPECT_FALSE(panel.autoFillBackground());
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);

    // This release's version data, as the panel reads it when it opens.
    EXPECT_EQ(panel.L_Version()->text(), QStringLiteral("Vesrion 1.0.2.0"));
    EXPECT_EQ(panel.L_VersionStage()->text(), QStringLiteral("Developpement"));

    struct Case {
        QLabel* label;
        const char* name;
        QString text;
        QRect geometry;
    };
    const Case cases[] = {
        { panel.Label1(), "Label1", QStringLiteral("Welcome to Quorvel"), { 34, 121, 154, 20 } },
        { panel.L_Version(), "L_Version", QStringLiteral("Vesrion 1.0.2.0"), { 34, 145, 141, 20 } },
        { panel.L_VersionStage(), "L_VersionStage", QStringLiteral("Developpement"), { 32, 217, 166, 31 } },
    };
    const QFont systemFont = QApplication::font();
    QList<QLabel*> labels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE(c.label, nullptr);
        labels.append(c.label);
        EXPECT_EQ(c.label->parentWidget(), &panel);
        EXPECT_EQ(panel.findChild<QLabel*>(QString::fromLatin1(c.name)), c.label);
        EXPECT_EQ(c.label->text(), c.text);
        // At its place and height; at least as wide as laid out, wider (within the panel) when
        // this machine's font needs it to show the whole line.
        EXPECT_EQ(c.label->pos(), c.geometry.topLeft());
        EXPECT_EQ(c.label->height(), c.geometry.height());
        EXPECT_GE(c.label->width(), c.geometry.width());
        // QRect::right() is x + width - 1, so it is 229 for a panel 230 wide. Label1 starts at x =
        // 34 and may therefore grow from 154 to at most 196 pixels.
        EXPECT_LE(c.label->geometry().right(), panel.rect().right());
        EXPECT_LE(QFontMetrics(c.label->font()).horizontalAdvance(c.text), c.label->width());
        // Tests the one flag, so a vertical alignment may be combined with it.
        EXPECT_TRUE(c.label->alignment() & Qt::AlignLeft);
        EXPECT_FALSE(c.label->wordWrap());
        EXPECT_EQ(c.label->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(c.label->toolTip().isEmpty());
        // Compares the family alone, because the stage label differs from the system font in size
        // and weight.
        EXPECT_EQ(c.label->font().family(), systemFont.family());
    }
    // The panel holds these three labels and nothing else (no picture).
    EXPECT_EQ(panel.findChildren<QWidget*>().size(), 3);
    // List equality depends on order, so the labels must also be found in the order of the table
    // above.
    EXPECT_EQ(panel.findChildren<QLabel*>(), labels);

    for (QLabel* plain : { panel.Label1(), panel.L_Version() }) {
        SCOPED_TRACE(plain->objectName().toStdString());
        EXPECT_EQ(plain->font().pointSize(), systemFont.pointSize());
        EXPECT_FALSE(plain->font().bold());
        EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    const QLabel* stage = panel.L_VersionStage();
    // QFontInfo describes the font actually in use, so the height can be read in pixels however
    // the size was set.
    EXPECT_EQ(QFontInfo(stage->font()).pixelSize(), 20); // layout points: pixels
    EXPECT_TRUE(stage->font().bold());
    EXPECT_EQ(stage->palette().color(QPalette::WindowText), QColor(255, 38, 0, 255));
}

using WcLogoWindowsTest = AppFixture;

TEST_F(WcLogoWindowsTest, SignInAndProjectListShowTheSamePanelAndReleaseIt)
{
    W_Connexion* signIn = W_Connexion::instance();
    W_Project* projects = W_Project::instance();
    ASSERT_NE(signIn->WCC_Logo(), nullptr);
    ASSERT_NE(projects->WCC_Logo(), nullptr);
    // Each window has its own panel, placed at its left edge.
    EXPECT_NE(signIn->WCC_Logo(), projects->WCC_Logo());
    for (QWidget* window : { static_cast<QWidget*>(signIn), static_cast<QWidget*>(projects) }) {
        SCOPED_TRACE(window->objectName().toStdString());
        WC_Logo* panel = window->findChild<WC_Logo*>(QStringLiteral("WCC_Logo"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->size(), QSize(230, 400));
        EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(panel->autoFillBackground());
        EXPECT_EQ(panel->Label1()->text(), QStringLiteral("Welcome to Quorvel"));
        EXPECT_EQ(panel->L_Version()->text(), QStringLiteral("Vesrion 1.0.2.0"));
        EXPECT_EQ(panel->L_VersionStage()->text(), QStringLiteral("Developpement"));
    }

    // The panel goes with its window.
    const QPointer<WC_Logo> panel = signIn->WCC_Logo();
    // The QPointer was taken before this call and becomes null when its panel is destroyed. The
    // plain pointers to the windows must not be used from here on.
    closeAllWindows();
    EXPECT_TRUE(panel.isNull());
}

} // namespace
