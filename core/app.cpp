#include "app.h"

#include "apppaths.h"
#include "connectorapi.h"
#include "dataapi.h"
#include "datetimeformat.h"
#include "httpclient.h"
#include "messagedialog.h"
#include "programend.h"
#include "remoteapi.h"
#include "runtimeexception.h"
#include "settings.h"
#include "workerthread.h"

#include <QDateTime>
#include <QFile>
#include <QFontDatabase>
#include <QTimer>

#include <cmath>
#include <limits>

const QString App::ShortVersion = QStringLiteral("1.0.0");
const QString App::LongVersion = QStringLiteral("Quorvel, by Marlox");
const QString App::LocalDbErrorText = QStringLiteral("Quorvel\r\nLocal DB error");
const QString App::ConnectionErrorText = QStringLiteral("Quorvel\r\nDatabase connection Error");

namespace {

const QString kDatabaseFolder = QStringLiteral("Quorvel");
const QString kDatabaseName = QStringLiteral("marlox_quorvel");
const QString kClientTable = QStringLiteral("client");
const QString kCreateClientTable = QStringLiteral(
    "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), email VARCHAR(100), "
    "password IMAGE, PRIMARY KEY(id));");
const QString kPreferenceFile = QStringLiteral("Nuvo_Preferences");
const QString kLocalDbNotOpen = QStringLiteral("The local database is not open.");

// The whole number of a row id read as a double: truncated, and 0 (nobody) when it is not a
// positive number that fits.
quint64 userIdFrom(double value)
{
    if (!std::isfinite(value) || value < 1.0 || value >= 18446744073709551616.0)
        return 0;
    return static_cast<quint64>(value);
}

} // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    setApplicationVersion(QStringLiteral("%1.%2.%3").arg(MajorVersion).arg(MinorVersion).arg(BugVersion));
    setOrganizationName(QStringLiteral("Marlox"));
    connect(this, &QCoreApplication::aboutToQuit, this, &App::Event_Close);
}

App::~App()
{
    Event_Close();
}

App* App::instance()
{
    return qobject_cast<App*>(QCoreApplication::instance());
}

int App::Run()
{
    QTimer::singleShot(0, this, &App::Event_Open);
    return exec();
}

void App::Quit()
{
    QCoreApplication::exit(0);
}

void App::showMessage(const QString& text)
{
    MessageDialog box;
    box.icon = MessageDialog::Icon::None;
    box.message = text;
    box.ShowModal();
}

void App::Event_Open()
{
    bool localDbOpen = false;
    {
        // The local database's key derivation keeps this thread busy for about as long as loading
        // libcurl and its libraries takes, which the server check right after needs, and reading
        // the system's fonts, which the first window needs: all at once. The worker ends with this
        // scope, before this thread touches a font.
        WorkerThread preparation;
        preparation.start([](const WorkerThread::CancelFlag&) {
            HttpClient::prepare();
            QFontDatabase::families();
        });
        localDbOpen = ConnexionLocalDB();
    }
    if (!localDbOpen) {
        showMessage(LocalDbErrorText);
        Quit();
        return;
    }
    if (!ConnexionRemoteDB()) {
        showMessage(ConnectionErrorText);
        Quit();
        return;
    }

    {
        // The remembered user. A failed read, or a row whose id names nobody, leaves the user
        // to sign in again.
        DataApi reader(LocalDB);
        reader.InitSelect(kClientTable);
        reader.ExecuteSelect();
        const quint64 remembered
            = reader.NoError && reader.Count != 0 ? userIdFrom(reader.ValInt(QStringLiteral("id"))) : 0;
        if (remembered != 0) {
            UserID = remembered;
            if (services_.showProjectList)
                services_.showProjectList();
        } else if (services_.showSignIn) {
            services_.showSignIn();
        }
    }

    const QString folder = AppPaths::appDataFolder();
    AppPaths::ensurePrivateFolder(folder);
    if (services_.startUpdateCheck)
        services_.startUpdateCheck(folder);
}

void App::Event_Close()
{
    // Every read and transfer still running (a download the user quit during, a picture read for
    // a window) is asked to stop at once, before anything waits for one of them; the transfers
    // end first: no worker outlives the application object, and none still writes while an
    // installer runs. The reads are joined once the application object goes, within the same
    // deadline.
    ProgramEnd::begin();
    WorkerThread::cancelAndJoinAll();
    // The connector goes first (closing the file), then a pending installer may run.
    LocalDB.reset();
    UpdateInitiater.reset();
}

bool App::Event_UnhandledException(const std::exception&)
{
    return false;
}

bool App::notify(QObject* receiver, QEvent* event)
{
    QString what;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (Event_UnhandledException(error))
            return false;
        what = QString::fromUtf8(error.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    // Exceptions never cross the event dispatch: tell the user and end the run.
    MessageDialog box;
    box.icon = MessageDialog::Icon::Stop;
    box.message = QStringLiteral("An unexpected error occurred and Quorvel must close.\n\n%1").arg(what);
    box.ShowModal();
    QCoreApplication::exit(1);
    return false;
}

bool App::ConnexionLocalDB()
{
    LocalDB = std::make_shared<ConnectorAPI>(
        ConnectorAPI::ModeSQL::SQLite, kDatabaseFolder, 0, kDatabaseName, QString(), Settings::databaseKey());
    if (!LocalDB->Open)
        return false;
    try {
        VersionControl();
    } catch (const RuntimeException&) {
        // A file that cannot hold the version table is as unusable as one that does not open.
        return false;
    }
    return LocalDB->Open;
}

void App::VersionControl()
{
    DataApi data(LocalDB);
    qint64 version = LocalDB->VersionControl();
    if (version == 0) {
        data.CreateAlter(kCreateClientTable);
        version = 1;
    } else if (version == 1) {
        // A version-1 file whose client table went missing (removed by hand or by a tool) could
        // never remember a sign-in again: the table comes back, empty.
        data.InitSelect(QStringLiteral("sqlite_master"));
        data.AddConditionEqual(QStringLiteral("type"), QStringLiteral("table"));
        data.AddConditionEqual(QStringLiteral("name"), kClientTable);
        data.ExecuteSelect();
        if (data.NoError && data.Count == 0)
            data.CreateAlter(kCreateClientTable);
    }
    data.InitAction(QStringLiteral("versioncontrol"));
    data.AddValue(QStringLiteral("version"), version);
    data.AddConditionEqual(QStringLiteral("id"), qint64(1));
    data.ExecuteUpdate();
}

bool App::ConnexionRemoteDB()
{
    return RemoteApi().GetPIng();
}

bool App::ConnectUser(const QString& email, const QString& password)
{
    Dictionary params;
    params.insert(QStringLiteral("email"), email);
    params.insert(QStringLiteral("password"), password);
    const RemoteAnswer profile = RemoteApi().Call(QStringLiteral("GetProfil"), params);
    const JSONApi& answer = profile.answer;
    // An answer that names no user (no id, 0, a negative number, text that reads as no number) is
    // a refused sign-in: taken as success it would sign in, and remember, user 0 or a stranger.
    const qint64 id = answer.ValInt(QStringLiteral("id"));
    if (!profile.Success() || id <= 0)
        return false;

    UserID = static_cast<quint64>(id);
    WeatherApi = answer.ValString(QStringLiteral("weatherapi"));

    if (!LocalDB)
        return true;
    // Remember the user: the table ends up holding exactly this row, or is left as it was.
    // The password is not kept on this machine: nothing reads it back.
    DataApi writer(LocalDB);
    writer.CreateAlter(QStringLiteral("BEGIN IMMEDIATE;"));
    if (!writer.NoError)
        return true;
    writer.InitAction(kClientTable);
    writer.ExecuteDelete();
    bool stored = writer.NoError;
    if (stored) {
        writer.InitAction(kClientTable);
        writer.AddValue(QStringLiteral("id"), static_cast<qint64>(UserID));
        for (const char* member : { "nom", "prenom", "email" }) {
            const QString name = QString::fromLatin1(member);
            writer.AddValue(name, answer.ValString(name));
        }
        writer.AddValue(QStringLiteral("password"), QString());
        writer.ExecuteInsert();
        stored = writer.NoError;
    }
    writer.CreateAlter(stored ? QStringLiteral("COMMIT;") : QStringLiteral("ROLLBACK;"));
    return true;
}

bool App::CreateUser(const QString& email)
{
    Dictionary params;
    params.insert(QStringLiteral("email"), email);
    params.insert(QStringLiteral("mode"), QStringLiteral("create"));
    return RemoteApi().Call(QStringLiteral("SetProfil"), params).Success();
}

bool App::ExistUser(const QString& email)
{
    Dictionary params;
    params.insert(QStringLiteral("email"), email);
    const RemoteAnswer found = RemoteApi().Call(QStringLiteral("ExistProfil"), params);
    return found.Success() && found.answer.ValInt(QStringLiteral("id")) != 0;
}

bool App::DisconnectUser(QString* error)
{
    QString reason;
    if (!LocalDB) {
        reason = kLocalDbNotOpen;
    } else {
        DataApi data(LocalDB);
        data.InitAction(kClientTable);
        data.ExecuteDelete();
        if (!data.NoError)
            reason = data.ErrorMessage.isEmpty() ? kLocalDbNotOpen : data.ErrorMessage;
    }
    // Signed out of this run in any case: the user asked for it.
    UserID = 0;
    if (error)
        *error = reason;
    return reason.isEmpty();
}

void App::Log(const QString& message)
{
    const QDateTime now = QDateTime::currentDateTime();
    QFile file(QStringLiteral("quorvel.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw IOException(QStringLiteral("cannot open quorvel.log: %1").arg(file.errorString()));
    const QString line
        = DateTimeFormat::format(now, DateTimeFormat::Style::Medium, DateTimeFormat::Style::Medium)
        + QLatin1Char(' ') + message + QLatin1Char('\n');
    if (file.write(line.toUtf8()) < 0 || !file.flush())
        throw IOException(QStringLiteral("cannot write quorvel.log: %1").arg(file.errorString()));
}
