#include "updatechecker.h"

#include "updateinitiater.h"

#include "httpsocketasync.h"
#include "httpssocket.h"
#include "messagedialog.h"
#include "nuvoexception.h"
#include "nuvolocale.h"
#include "nuvosupport.h"
#include "nuvoupdatewindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <cxxabi.h>
#include <syslog.h>

#include <cstdlib>
#include <typeinfo>

namespace Nuvo {

namespace {

constexpr int kSyncTimeoutSeconds = 5;
constexpr int kFetchDelayMs = 10;
constexpr int kToolTimeoutMs = 3000;
// The level at which a missing tool is logged, as the updater numbers its log levels.
constexpr int kToolLogLevel = 1002;

// The replace-and-relaunch script on this system is a POSIX shell script: the check looks for
// every tool it runs, the installer's own list, given to a constant script as its arguments.
const QString kToolCheck
    = QStringLiteral("for tool in \"$@\"; do"
                     " command -v \"$tool\" >/dev/null || { echo \"$tool not found\"; exit 1; };"
                     " done");

int runToolCheck(QString* output)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), kToolCheck, QStringLiteral("sh") }
            + UpdateInitiater::scriptTools());
    if (!shell.waitForFinished(kToolTimeoutMs)) {
        shell.kill();
        shell.waitForFinished();
        *output = QStringLiteral("no answer within %1 ms").arg(kToolTimeoutMs);
        return -1;
    }
    *output = QString::fromLocal8Bit(shell.readAll());
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

void writeSystemLog(int level, const QString& line)
{
    // The updater's level 1002 is a failure that stops the update: an error to the system.
    const int priority = level <= kToolLogLevel ? LOG_ERR : LOG_NOTICE;
    syslog(LOG_USER | priority, "%s", line.toUtf8().constData());
}

QString defaultExecutableFile()
{
    return TrueExecutableFile();
}

// The class name of an exception, as "An exception of type ..." names it.
QString className(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : mangled);
    std::free(readable);
    return name;
}

bool askTryAgainInDialog(const QString& explanation)
{
    MessageDialog dialog;
    dialog.message = NuvoLocale::kErrorOccurredMessage();
    dialog.explanation = explanation;
    dialog.actionCaption = NuvoLocale::kTryAgainButton();
    dialog.cancelVisible = true;
    dialog.cancelCaption = NuvoLocale::kLaterButton();
    return dialog.ShowModal();
}

void chooseInUpdateWindow(UpdateChecker& checker, const QList<UpdateInformationPtr>& updates)
{
    NuvoUpdateWindow::instance()->ChooseUpdate(checker.weak_from_this().lock(), updates);
}

} // namespace

QList<std::shared_ptr<UpdateChecker>> UpdateChecker::AsyncCheckers;

UpdateChecker::SystemHooks& UpdateChecker::systemHooks()
{
    static SystemHooks hooks { runToolCheck, writeSystemLog, defaultExecutableFile };
    return hooks;
}

void UpdateChecker::resetSystemHooks()
{
    systemHooks() = SystemHooks { runToolCheck, writeSystemLog, defaultExecutableFile };
}

UpdateChecker::UpdateChecker(const QString& folder, const QString& preferenceFileName)
    : chooseUpdate(chooseInUpdateWindow), askTryAgain(askTryAgainInDialog)
{
    if (folder.isEmpty())
        throw NilObjectException(QStringLiteral("The folder of the update preferences is missing."));
    PrefFile = QDir(folder).filePath(preferenceFileName);
    LoadPrefs();
}

UpdateChecker::~UpdateChecker()
{
    SavePrefs();
    TeardownAsyncHTTP();
    if (FetchAsyncTimer) {
        FetchAsyncTimer->stop();
        FetchAsyncTimer->disconnect(this);
        delete FetchAsyncTimer;
        FetchAsyncTimer = nullptr;
    }
}

bool UpdateChecker::UpdateWindowIsOpen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (qobject_cast<NuvoUpdateWindow*>(window))
            return true;
    }
    return false;
}

bool UpdateChecker::OSIsSupported()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString output;
        const int code = systemHooks().runToolCheck(&output);
        if (code == 0)
            return true;
        QString line
            = QStringLiteral("Nuvo.UpdateChecker.OSIsSupported: Tool not available, code %1").arg(code);
        if (!output.trimmed().isEmpty())
            line += QStringLiteral(": ") + output.trimmed();
        systemHooks().systemLog(kToolLogLevel, line);
    }
    return false;
}

bool UpdateChecker::Precheck()
{
    if (UpdateWindowIsOpen()) {
        mResult = ResultType::WindowOpen;
        return false;
    }
    LastError.reset();
    if (!OSIsSupported()) {
        mResult = ResultType::ToolMissing;
        return false;
    }
    if (!IsWriteableRecursive(QFileInfo(systemHooks().executableFile()).absolutePath())) {
        mResult = ResultType::FolderLocked;
        return false;
    }
    mDryRun = false;
    if (UpdateURL.trimmed().isEmpty())
        throw NuvoException(
            NuvoException::kErrorMissingUpdateURL(), QStringLiteral("Nuvo.UpdateChecker.Precheck"));
    return true;
}

void UpdateChecker::ExecuteAsync()
{
    if (Precheck())
        FetchAsync(false);
}

HTTPSocketAsync* UpdateChecker::GetNewAsyncHTTPSocket()
{
    TeardownAsyncHTTP();
    AsyncHTTP = new HTTPSocketAsync;
    // The handlers refer to the checker without keeping it alive: they go with it.
    connect(AsyncHTTP, &HTTPSocketAsync::ContentReceived, this, &UpdateChecker::AsyncHTTP_ContentReceived);
    connect(AsyncHTTP, &HTTPSocketAsync::Error, this, &UpdateChecker::AsyncHTTP_Error);
    return AsyncHTTP;
}

void UpdateChecker::TeardownAsyncHTTP()
{
    if (!AsyncHTTP)
        return;
    AsyncHTTP->disconnect(this);
    // Dropped, not stopped: it may be the sender of the event being handled, so it goes once the
    // event loop has it back (and its request with it).
    AsyncHTTP->deleteLater();
    AsyncHTTP = nullptr;
}

void UpdateChecker::FetchAsync(bool sendNow)
{
    GetNewAsyncHTTPSocket();
    mResult = ResultType::Fetching;
    if (const std::shared_ptr<UpdateChecker> self = weak_from_this().lock())
        StoreInstance(self);
    if (sendNow) {
        AsyncHTTP->Get(UpdateURL, AllowRedirection);
        return;
    }
    if (!FetchAsyncTimer) {
        FetchAsyncTimer = new QTimer;
        FetchAsyncTimer->setInterval(kFetchDelayMs);
        connect(FetchAsyncTimer, &QTimer::timeout, this, &UpdateChecker::FetchAsyncTimer_Action);
    }
    FetchAsyncTimer->setSingleShot(true);
    FetchAsyncTimer->start();
}

void UpdateChecker::FetchAsyncTimer_Action()
{
    FetchAsync(true);
}

void UpdateChecker::StoreInstance(const std::shared_ptr<UpdateChecker>& checker)
{
    if (AsyncCheckers.contains(checker))
        return;
    AsyncCheckers.append(checker);
    // A check still waiting when the program quits goes with the event loop, not after the
    // application object (its socket and timer need the loop to go).
    static const QMetaObject::Connection releaseOnQuit = QCoreApplication::instance()
        ? QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { AsyncCheckers.clear(); })
        : QMetaObject::Connection();
    Q_UNUSED(releaseOnQuit);
}

void UpdateChecker::RemoveInstance(const UpdateChecker* checker)
{
    AsyncCheckers.removeIf(
        [checker](const std::shared_ptr<UpdateChecker>& held) { return held.get() == checker; });
}

void UpdateChecker::AsyncHTTP_ContentReceived(
    HTTPSocketAsync*, const QString&, int httpStatus, const QByteArray& content)
{
    // The running handler holds the checker: the list lets it go first.
    const std::shared_ptr<UpdateChecker> self = weak_from_this().lock();
    RemoveInstance(this);
    if (httpStatus >= 400 && httpStatus <= 499) {
        mResult = ResultType::NotFound;
        emit ExecuteAsyncComplete();
        return;
    }
    if (httpStatus >= 300 && httpStatus <= 399) {
        mResult = ResultType::Redirected;
        emit ExecuteAsyncComplete();
        return;
    }
    if (ProcessRaw(content))
        FetchAsync(true);
    else
        emit ExecuteAsyncComplete();
}

void UpdateChecker::AsyncHTTP_Error(HTTPSocketAsync*, std::shared_ptr<RuntimeException> error)
{
    const std::shared_ptr<UpdateChecker> self = weak_from_this().lock();
    RemoveInstance(this);
    const QString text = error ? error->Message() : QString();
    if (error && text.isEmpty())
        error->setMessage(QStringLiteral("An exception of type %1 has occurred").arg(className(*error)));
    LastError = error;
    if (HandleError(text))
        FetchAsync(true);
    else
        emit ExecuteAsyncComplete();
}

void UpdateChecker::Execute()
{
    if (Precheck())
        FetchAndProcess();
}

void UpdateChecker::FetchAndProcess()
{
    for (;;) {
        QByteArray content;
        int status = 0;
        if (AllowRedirection) {
            HTTPSocketAsync socket;
            try {
                content = socket.GetSync(UpdateURL, kSyncTimeoutSeconds);
            } catch (const NetworkException& error) {
                // A transport failure is offered for another attempt, as on the asynchronous road.
                if (HandleError(error.Message()))
                    continue;
                return;
            }
            status = socket.HTTPStatusCode();
        } else {
            HTTPSSocket socket;
            content = socket.Get(UpdateURL, kSyncTimeoutSeconds);
            status = socket.HTTPStatusCode();
        }
        if (status == 404) {
            mResult = ResultType::NotFound;
            return;
        }
        if (status >= 300 && status <= 399) {
            mResult = ResultType::Redirected;
            return;
        }
        if (!ProcessRaw(content))
            return;
    }
}

void UpdateChecker::TestUpdate(const QString& data)
{
    if (UpdateWindowIsOpen()) {
        mResult = ResultType::WindowOpen;
        return;
    }
    mDryRun = true;
    while (!ProcessUpdateData(data)) { }
}

bool UpdateChecker::IsAllowed(quint32 mask) const
{
    if (mask == 0)
        return AllowedInteraction == 0;
    return (AllowedInteraction & mask) == mask;
}

bool UpdateChecker::HandleError(const QString& message)
{
    if (IsAllowed(8) && askTryAgain && askTryAgain(message))
        return true;
    mResult = ResultType::Error;
    return false;
}

} // namespace Nuvo
