#include "appfixture.h"

#include "cipherfile.h"
#include "pendingchecks.h"
#include "programupdates.h"
#include "settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

void AppFixture::SetUp()
{
    StandinFixture::SetUp();
    dataHome_ = std::make_unique<TemporaryDataHome>();
    workFolder_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dataHome_->isValid() && workFolder_->isValid());
    // The start-up's update check asks the stand-in's feed, signed with the test key, which
    // offers nothing newer by default.
    qputenv("QUORVEL_UPDATE_URL",
        (server().baseUrl() + QStringLiteral("update/desktop/UpdateInformation.json")).toUtf8());
    QFile key(fixturePath(QStringLiteral("update/feed-key.pub.hex")));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    qputenv("QUORVEL_UPDATE_KEY", key.readAll().trimmed());
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(workFolder_->path());
    app().LocalDB.reset();
    app().UpdateInitiater.reset();
    app().UserID = 0;
    app().WeatherApi.clear();
}

void AppFixture::TearDown()
{
    // A check still waiting for the feed must not meet the next test's server.
    EXPECT_TRUE(waitForUpdateChecks());
    closeAllWindows();
    app().LocalDB.reset();
    QDir::setCurrent(previousFolder_);
    dataHome_.reset();
    qunsetenv("QUORVEL_UPDATE_URL");
    qunsetenv("QUORVEL_UPDATE_KEY");
    StandinFixture::TearDown();
}

bool AppFixture::waitForUpdateChecks()
{
    const ProgramUpdates* updates = ProgramUpdates::of(*App::instance());
    if (!updates)
        return true; // nothing starts update checks in this run
    const QDeadlineTimer deadline(15000);
    while (!updates->pendingChecks().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return updates->pendingChecks().isEmpty();
}

QList<QVariantList> AppFixture::clientRows() const
{
    const auto result = cipherfile::run(databaseFile(), Settings::databaseKey(),
        QStringLiteral("SELECT id, nom, prenom, email, password FROM client ORDER BY rowid;"));
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    return result.rows;
}

int AppFixture::runStartup()
{
    // Reached only when the sequence did not end the loop; gone with this run otherwise.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    // The program goes on after this loop: leaving it must not count as the end of the run,
    // whose close event would release the local database.
    QObject::connect(&stillRunning, &QTimer::timeout, [this] {
        app().blockSignals(true);
        QCoreApplication::exit(kStillRunning);
    });
    QTimer::singleShot(0, &app(), [this, &stillRunning] {
        app().Event_Open();
        stillRunning.start(0);
    });
    const int code = app().exec();
    app().blockSignals(false);
    return code;
}

QWidget* AppFixture::shownWindow(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    }
    return nullptr;
}

void AppFixture::closeAllWindows()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
        widget->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
