/*
 * Builds a fixed-size panel of three text lines and fills two of them from App's version
 * constants. The constructor places and styles the labels, then calls Event_Open, which sets the
 * texts through versionText and stageText and widens any line that needs more room.
 */
#include "wc_logo.h"

#include "app.h"
#include "edgelocks.h"
#include "layoutfont.h"

#include <QLabel>

#include <algorithm>

WC_Logo::WC_Logo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WCC_Logo"));
    setFixedSize(230, 400);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);

    // The panel never changes size: its lines are placed once, and Event_Open may widen them.
    auto* locks = new EdgeLocks(this, size());
    Label1_ = locks->place<QLabel>(
        "Label1", { 34, 121, 154, 20 }, EdgeLocks::None, QStringLiteral("Welcome to Quorvel"));
    L_Version_ = locks->place<QLabel>("L_Version", { 34, 145, 141, 20 }, EdgeLocks::None);
    L_VersionStage_ = locks->place<QLabel>("L_VersionStage", { 32, 217, 166, 31 }, EdgeLocks::None);
    for (QLabel* label : { Label1_, L_Version_, L_VersionStage_ })
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QPalette black = Label1_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label1_->setPalette(black);
    L_Version_->setPalette(black);

    // The size is set before font() is read, so the bold copy made below keeps it.
    LayoutFont::setSize(L_VersionStage_, 20);
    QFont stageFont = L_VersionStage_->font();
    stageFont.setBold(true);
    L_VersionStage_->setFont(stageFont);
    QPalette red = L_VersionStage_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 38, 0));
    L_VersionStage_->setPalette(red);

    // Comes last because it measures the labels, and their widths depend on the fonts set above.
    Event_Open();
}

QString WC_Logo::versionText(int major, int minor, int bug, int nonRelease)
{
    return QStringLiteral("Vesrion %1.%2.%3.%4").arg(major).arg(minor).arg(bug).arg(nonRelease);
}

QString WC_Logo::stageText(int stageCode)
{
    switch (stageCode) {
    case App::Development:
        return QStringLiteral("Developpement");
    case App::Alpha:
        return QStringLiteral("Alpha");
    case App::Beta:
        return QStringLiteral("Beta");
    default:
        return QString();
    }
}

void WC_Logo::Event_Open()
{
    L_Version_->setText(
        versionText(App::MajorVersion, App::MinorVersion, App::BugVersion, App::NonReleaseVersion));
    L_VersionStage_->setText(stageText(App::StageCode));
    // A font wider than the one the panel was laid out with widens a line, within the panel,
    // rather than cut it off.
    for (QLabel* label : { Label1_, L_Version_, L_VersionStage_ }) {
        // The limit is the room from the label's left edge to the panel's right edge. L_Version_
        // at x 34 has 230 - 34 = 196: a text needing 160 widens it from 141 to 160, one needing
        // 250 stops at 196, and one needing 120 leaves it at 141. Lines are never narrowed.
        const int fitting = std::min(label->sizeHint().width(), width() - label->x());
        if (fitting > label->width())
            label->resize(fitting, label->height());
    }
}
