#include "nuvoupdatewindow.h"

#include "nuvoversion.h"
#include "updatechecker.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

NuvoUpdateWindow* NuvoUpdateWindow::instance()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* open = qobject_cast<NuvoUpdateWindow*>(window))
            return open;
    }
    return new NuvoUpdateWindow;
}

NuvoUpdateWindow::NuvoUpdateWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("NuvoUpdateWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Software Update"));

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    lblVersions = new QLabel(QStringLiteral("Version:"), this);
    lblVersions->setObjectName(QStringLiteral("lblVersions"));
    pumVersions = new QComboBox(this);
    pumVersions->setObjectName(QStringLiteral("pumVersions"));
    hvReleaseNotes = new QTextBrowser(this);
    hvReleaseNotes->setObjectName(QStringLiteral("hvReleaseNotes"));
    // Release notes come from the feed: nothing in them may reach out or run.
    hvReleaseNotes->setOpenLinks(false);
    hvReleaseNotes->setOpenExternalLinks(false);
    btnCancel = new QPushButton(QStringLiteral("&Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* versions = new QHBoxLayout;
    versions->addWidget(lblVersions);
    versions->addWidget(pumVersions, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(versions);
    layout->addWidget(hvReleaseNotes, 1);
    layout->addLayout(buttons);
    resize(560, 400);

    connect(pumVersions, &QComboBox::currentIndexChanged, this, &NuvoUpdateWindow::showCurrent);
    connect(btnCancel, &QPushButton::clicked, this, &NuvoUpdateWindow::Cancel);
}

void NuvoUpdateWindow::ChooseUpdate(
    std::shared_ptr<Nuvo::UpdateChecker> checker, const QList<Nuvo::UpdateInformationPtr>& updates)
{
    Checker = std::move(checker);
    updates_ = updates;
    std::stable_sort(updates_.begin(), updates_.end(),
        [](const Nuvo::UpdateInformationPtr& a, const Nuvo::UpdateInformationPtr& b) {
            return a->VersionAsDouble() > b->VersionAsDouble();
        });
    const QSignalBlocker quiet(pumVersions);
    pumVersions->clear();
    for (const Nuvo::UpdateInformationPtr& update : std::as_const(updates_))
        pumVersions->addItem(update->Version);
    pumVersions->setCurrentIndex(updates_.isEmpty() ? -1 : 0);
    const bool several = updates_.size() > 1;
    pumVersions->setVisible(several);
    lblVersions->setVisible(several);
    showCurrent();
    show();
    raise();
}

Nuvo::UpdateInformationPtr NuvoUpdateWindow::CurrentUpdate() const
{
    const int row = pumVersions->currentIndex();
    return row >= 0 && row < updates_.size() ? updates_.at(row) : nullptr;
}

void NuvoUpdateWindow::showCurrent()
{
    const Nuvo::UpdateInformationPtr update = CurrentUpdate();
    if (!update)
        return;
    const QString name = update->AppName.trimmed().isEmpty() ? QStringLiteral("Quorvel") : update->AppName;
    lblMessage->setText(QStringLiteral("%1 %2 is available. You are running %3.")
                            .arg(name, update->Version, Nuvo::AppVersionString()));
    hvReleaseNotes->setHtml(update->DisplayReleaseNotes());
}

void NuvoUpdateWindow::Cancel()
{
    if (Checker && Checker->QuitOnCancelIfRequired && !Checker->DryRun()
        && Checker->Result() == Nuvo::UpdateChecker::ResultType::RequiredAvailable) {
        QApplication::quit();
        return;
    }
    close();
}
