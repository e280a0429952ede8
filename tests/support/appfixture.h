#pragma once

#include "app.h"
#include "standinfixture.h"
#include "temporarydatahome.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// A run of the application object against the stand-in server, with a fresh application-data
// folder and a fresh current folder for each test.
class AppFixture : public StandinFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    App& app() { return *App::instance(); }
    QString dataHome() const { return dataHome_->path(); }
    QString programFolder() const { return dataHome() + QStringLiteral("/Quorvel"); }
    QString databaseFile() const { return programFolder() + QStringLiteral("/marlox_quorvel.sql"); }
    QString workFolder() const { return workFolder_->path(); }
    // The rows of the local table of the remembered user: id, nom, prenom, email, password.
    QList<QVariantList> clientRows() const;

    // Runs the start-up sequence inside the event loop, as a real run does; gives the loop's
    // exit code, or kStillRunning when the sequence left the program running.
    static constexpr int kStillRunning = 77;
    int runStartup();

    // Waits until no update check started by the start-up is still waiting for the feed (the
    // stand-in's, see SetUp). False when one is still waiting after 15 seconds.
    static bool waitForUpdateChecks();

    // The visible top-level window with this object name, or null.
    static QWidget* shownWindow(const QString& objectName);
    // Closes and deletes every top-level window.
    static void closeAllWindows();

private:
    std::unique_ptr<TemporaryDataHome> dataHome_;
    std::unique_ptr<QTemporaryDir> workFolder_;
    QString previousFolder_;
};
