#include "wc_logo.h"

#include "app.h"
#include "layoutfont.h"

#include <QLabel>

#include <algorithm>

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

WC_Logo::WC_Logo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WCC_Logo"));
    setFixedSize(230, 400);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);

    Label1_ = makeLabel(this, "Label1", { 34, 121, 154, 20 }, QStringLiteral("Welcome to Quorvel"));
    L_Version_ = makeLabel(this, "L_Version", { 34, 145, 141, 20 });
    L_VersionStage_ = makeLabel(this, "L_VersionStage", { 32, 217, 166, 31 });

    QPalette black = Label1_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label1_->setPalette(black);
    L_Version_->setPalette(black);

    LayoutFont::SetSize(L_VersionStage_, 20);
    QFont stageFont = L_VersionStage_->font();
    stageFont.setBold(true);
    L_VersionStage_->setFont(stageFont);
    QPalette red = L_VersionStage_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 38, 0));
    L_VersionStage_->setPalette(red);

    Event_Open();
}

QString WC_Logo::VersionText(int major, int minor, int bug, int nonRelease)
{
    return QStringLiteral("Vesrion %1.%2.%3.%4").arg(major).arg(minor).arg(bug).arg(nonRelease);
}

QString WC_Logo::StageText(int stageCode)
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
        VersionText(App::MajorVersion, App::MinorVersion, App::BugVersion, App::NonReleaseVersion));
    L_VersionStage_->setText(StageText(App::StageCode));
    // A font wider than the one the panel was laid out with widens a line, within the panel,
    // rather than cut it off.
    for (QLabel* label : { Label1_, L_Version_, L_VersionStage_ }) {
        const int fitting = std::min(label->sizeHint().width(), width() - label->x());
        if (fitting > label->width())
            label->resize(fitting, label->height());
    }
}
