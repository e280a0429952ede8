#include "appfixture.h"

#include "cipherfile.h"
#include "settings.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

void AppFixture::SetUp()
{
    StandinFixture::SetUp();
    dataHome_ = std::make_unique<TemporaryDataHome>();
    workFolder_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dataHome_->isValid() && workFolder_->isValid());
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(workFolder_->path());
    app().LocalDB.reset();
    app().UpdateInitiater.reset();
    app().UserID = 0;
    app().WeatherApi.clear();
}

void AppFixture::TearDown()
{
    closeAllWindows();
    app().LocalDB.reset();
    QDir::setCurrent(previousFolder_);
    dataHome_.reset();
    StandinFixture::TearDown();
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
