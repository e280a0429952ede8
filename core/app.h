#pragma once

#include "appversion.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class ConnectorAPI;
namespace Nuvo {
class UpdateInitiater;
}

// The one application object. It owns the local database connector from start-up to the end
// of the run and the armed update installer, knows who is signed in, and runs the start-up
// sequence when the event loop starts.
class App : public QApplication {
    Q_OBJECT
public:
    // Version data handed to the platform.
    enum StageCodes : int { Development = 0, Alpha = 1, Beta = 2, Final = 3 };
    static constexpr int MajorVersion = AppVersion::Major;
    static constexpr int MinorVersion = AppVersion::Minor;
    static constexpr int BugVersion = AppVersion::Bug;
    static constexpr int StageCode = AppVersion::Stage;
    static constexpr int NonReleaseVersion = AppVersion::NonRelease;
    static const QString ShortVersion;
    static const QString LongVersion;

    // What the start-up sequence opens and starts. Windows and the updater live above this
    // library, so the executable hands them in; a missing one is skipped.
    struct StartupServices {
        std::function<void()> showSignIn; // the sign-in window
        std::function<void()> showProjectList; // the project list of App::UserID
        std::function<void(const QString& folder)> startUpdateCheck; // the program's folder
    };

    App(int& argc, char** argv);
    ~App() override;

    // The application object of this run (null before one is made).
    static App* instance();

    // The local database connector: set by ConnexionLocalDB, released by Event_Close.
    std::shared_ptr<ConnectorAPI> LocalDB;
    // The installer armed when the user chose to install an update; released by Event_Close.
    std::shared_ptr<Nuvo::UpdateInitiater> UpdateInitiater;
    // Id of the signed-in user; 0 while nobody is signed in.
    quint64 UserID = 0;
    // The signed-in user's weather-service key.
    QString WeatherApi;

    void setStartupServices(StartupServices services) { services_ = std::move(services); }

    // Raises the Open event once the event loop runs, runs the loop, and gives its exit code.
    int Run();

    void Event_Close();
    void Event_Open();
    // The last guard: gives true when the error was handled here.
    bool Event_UnhandledException(const std::exception& error);
    bool ConnectUser(const QString& email, const QString& password);
    bool ConnexionLocalDB();
    bool ConnexionRemoteDB();
    bool CreateUser(const QString& email);
    // Signs out: nobody is signed in afterwards, whatever happens to the file. Gives false, with
    // the database's reason in *error, when the remembered user could not be forgotten, so that
    // the next start would sign the same user in again.
    bool DisconnectUser(QString* error = nullptr);
    bool ExistUser(const QString& email);
    // Appends "<date and time> <message>" to "quorvel.log" in the current folder; raises
    // IOException when the file cannot be written.
    void Log(const QString& message);
    void VersionControl();

    // Ends the event loop with exit code 0 (the Close event follows).
    void Quit();

    // Texts of the start-up failures.
    static const QString LocalDbErrorText;
    static const QString ConnectionErrorText;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void showMessage(const QString& text);

    StartupServices services_;
};
