/*
 * Runs one check of the update feed, from the tests made beforehand to the offer of newer
 * versions. ExecuteAsync and Execute both pass Precheck, fetch a signed packet and hand it to
 * ProcessRaw, which lets only verified data on to ProcessUpdateData. That step filters the entries
 * and calls chooseUpdate. Failures of the packet or its data go to HandleError, whose NextStep
 * either starts another fetch (through Continue, or the loop in FetchAndProcess) or ends the
 * check. mResult carries the outcome across all these steps.
 */
#include "updatechecker.h"

#include "updateinitiater.h"

#include "httpsocketasync.h"
#include "httpssocket.h"
#include "nuvoexception.h"
#include "nuvolocale.h"
#include "nuvosupport.h"
#include "nuvoversion.h"
#include "pendingchecks.h"
#include "updatepacket.h"

#include <QDir>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <cxxabi.h>
#include <syslog.h>

#include <cstdlib>
#include <typeinfo>

namespace Nuvo {

namespace {

constexpr int kSyncTimeoutSeconds = 5;
// The asynchronous request starts from a timer, so ExecuteAsync returns to its caller before
// anything is sent.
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

// Returns 0 when the shell found every tool, 1 with the first missing tool named in the output,
// and -1 when the shell gave no exit code of its own.
int runToolCheck(QString* output)
{
    QProcess shell;
    // Merging the channels puts the shell's own error messages into the output beside the script's
    // echo lines.
    shell.setProcessChannelMode(QProcess::MergedChannels);
    // After -c and the script, the next argument becomes $0. The extra "sh" fills that place,
    // otherwise the first tool would land there and "$@" would pass over it.
    shell.start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), kToolCheck, QStringLiteral("sh") }
            + UpdateInitiater::scriptTools());
    if (!shell.waitForFinished(kToolTimeoutMs)) {
        shell.kill();
        // The kill takes effect asynchronously, so this second wait collects the ended child
        // before the QProcess goes out of scope.
        shell.waitForFinished();
        *output = QStringLiteral("no answer within %1 ms").arg(kToolTimeoutMs);
        return -1;
    }
    *output = QString::fromLocal8Bit(shell.readAll());
    // The exit code has a meaning only after a normal exit. A shell ended by a signal is reported
    // as -1.
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

void writeSystemLog(int level, const QString& line)
{
    // The updater's level 1002 is a failure that stops the update: an error to the system.
    const int priority = level <= kToolLogLevel ? LOG_ERR : LOG_NOTICE;
    // The line is passed as an argument of "%s", so a percent sign in a tool's output is not read
    // as a format.
    syslog(LOG_USER | priority, "%s", line.toUtf8().constData());
}

Q_LOGGING_CATEGORY(updateLog, "quorvel.update", QtInfoMsg)

void writeDebugLog(const QString& line)
{
    qCDebug(updateLog).noquote() << line;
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
    // With a null buffer the function allocates the result with malloc, so it must go to std::free
    // and not delete. On failure it returns null, which std::free accepts, and the mangled name is
    // used.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : mangled);
    std::free(readable);
    return name;
}

// Called from the constructor's initialiser list, so an empty folder throws before skipped_ is
// built. QDir would otherwise take the empty path as the current directory.
QString preferenceFile(const QString& folder, const QString& preferenceFileName)
{
    if (folder.isEmpty())
        throw NilObjectException(QStringLiteral("The folder of the update preferences is missing."));
    return QDir(folder).filePath(preferenceFileName);
}

} // namespace

// The hooks are filled by position, so their order here must follow the order of the fields in
// SystemHooks.
UpdateChecker::SystemHooks UpdateChecker::systemHooks()
{
    return SystemHooks { runToolCheck, writeSystemLog, writeDebugLog, defaultExecutableFile };
}

UpdateChecker::UpdateChecker(const QString& folder, const QString& preferenceFileName)
    : skipped_(preferenceFile(folder, preferenceFileName))
{
}

// Skipped versions are written first, then the socket and the timer are detached. The timer has no
// QObject parent, so it is deleted by hand.
UpdateChecker::~UpdateChecker()
{
    skipped_.SavePrefs();
    TeardownAsyncHTTP();
    if (FetchAsyncTimer) {
        FetchAsyncTimer->stop();
        FetchAsyncTimer->disconnect(this);
        delete FetchAsyncTimer;
        FetchAsyncTimer = nullptr;
    }
}

bool UpdateChecker::UpdateWindowIsOpen() const
{
    return updateWindowOpen && updateWindowOpen();
}

// Each failed attempt writes its own log line, so a tool that stays missing leaves two. Any code
// but 0 counts as a failure, -1 included.
bool UpdateChecker::OSIsSupported() const
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString output;
        const int code = hooks.runToolCheck(&output);
        if (code == 0)
            return true;
        QString line
            = QStringLiteral("Nuvo.UpdateChecker.OSIsSupported: Tool not available, code %1").arg(code);
        if (!output.trimmed().isEmpty())
            line += QStringLiteral(": ") + output.trimmed();
        hooks.systemLog(kToolLogLevel, line);
    }
    return false;
}

// The tests run in a fixed order and the first that fails sets the result. An open window is
// tested first, so LastError and mDryRun stay untouched while one is shown.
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
    if (!IsWriteableRecursive(QFileInfo(hooks.executableFile()).absolutePath())) {
        mResult = ResultType::FolderLocked;
        return false;
    }
    // Clears what an earlier TestUpdate left set, so that entries are compared with the real
    // program version again.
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

// At most one socket is connected to the checker: the previous one is detached first, so a late
// answer to an old request is not handled.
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

// Runs twice for a normal check: with false it arms the timer, and the timer calls it with true,
// which makes a fresh socket and sends. A retry enters with true at once.
void UpdateChecker::FetchAsync(bool sendNow)
{
    GetNewAsyncHTTPSocket();
    mResult = ResultType::Fetching;
    // Comes before the wait as well as before the request, so the list holds the checker during
    // the delay too.
    StoreInstance();
    if (sendNow) {
        AsyncHTTP->Get(UpdateURL, AllowRedirection);
        return;
    }
    if (!FetchAsyncTimer) {
        FetchAsyncTimer = new QTimer;
        FetchAsyncTimer->setInterval(kFetchDelayMs);
        connect(FetchAsyncTimer, &QTimer::timeout, this, &UpdateChecker::FetchAsyncTimer_Action);
    }
    // A QTimer repeats by default. Without this, a new request would replace the running one every
    // 10 ms.
    FetchAsyncTimer->setSingleShot(true);
    FetchAsyncTimer->start();
}

void UpdateChecker::FetchAsyncTimer_Action()
{
    FetchAsync(true);
}

void UpdateChecker::StoreInstance()
{
    if (!AsyncCheckers)
        return;
    // The lock gives null when no shared_ptr owns the checker, and then nothing is put into the
    // list.
    if (const std::shared_ptr<UpdateChecker> self = weak_from_this().lock())
        AsyncCheckers->hold(self);
}

void UpdateChecker::RemoveInstance()
{
    if (AsyncCheckers)
        AsyncCheckers->release(this);
}

// A retry puts the checker back into the list through FetchAsync and emits nothing. The signal
// comes only when the check is over.
void UpdateChecker::Continue(NextStep next)
{
    if (next == NextStep::FetchAgain)
        FetchAsync(true);
    else
        emit ExecuteAsyncComplete();
}

void UpdateChecker::AsyncHTTP_ContentReceived(
    HTTPSocketAsync*, const QString&, int httpStatus, const QByteArray& content)
{
    // The running handler holds the checker: the list lets it go first.
    const std::shared_ptr<UpdateChecker> self = weak_from_this().lock();
    RemoveInstance();
    // The whole 4xx range counts as not found, so 403 gives the same result as 404. A status
    // outside 3xx and 4xx goes on, and the packet's signature decides.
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
    Continue(ProcessRaw(content));
}

void UpdateChecker::AsyncHTTP_Error(HTTPSocketAsync*, std::shared_ptr<RuntimeException> error)
{
    // RemoveInstance may drop the list's reference, so the checker is held here until the handler
    // returns.
    const std::shared_ptr<UpdateChecker> self = weak_from_this().lock();
    RemoveInstance();
    const QString text = error ? error->Message() : QString();
    if (error && text.isEmpty())
        error->setMessage(QStringLiteral("An exception of type %1 has occurred").arg(className(*error)));
    LastError = error;
    Continue(HandleError(text));
}

void UpdateChecker::Execute()
{
    if (Precheck())
        FetchAndProcess();
}

// Each turn makes one request with a fresh socket. The loop ends on a result and goes round again
// only on FetchAgain, so the user sets the number of attempts.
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
                if (HandleError(error.Message()) == NextStep::FetchAgain)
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
        if (ProcessRaw(content) == NextStep::Done)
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
    while (ProcessUpdateData(data) == NextStep::FetchAgain) { }
}

bool UpdateChecker::IsAllowed(quint32 mask) const
{
    // Needs its own case, since (x & 0) == 0 holds for every x. For other masks all bits must be
    // set: with AllowedInteraction 8, mask 8 passes but mask 136 fails, as 8 & 136 is 8.
    if (mask == 0)
        return AllowedInteraction == 0;
    return (AllowedInteraction & mask) == mask;
}

// The result becomes Error only when the check ends here. On FetchAgain it is left for the next
// attempt to set.
UpdateChecker::NextStep UpdateChecker::HandleError(const QString& message)
{
    if (IsAllowed(RetryDialog) && askTryAgain && askTryAgain(message))
        return NextStep::FetchAgain;
    mResult = ResultType::Error;
    return NextStep::Done;
}

void UpdateChecker::SeparatePacket(const QString& packet, QString& firstLine, QString& data)
{
    UpdatePacket::SeparatePacket(packet, firstLine, data);
}

void UpdateChecker::SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& data)
{
    UpdatePacket::SeparatePacket(packet, firstLine, data);
}

UpdateChecker::NextStep UpdateChecker::ProcessRaw(const QByteArray& packet)
{
    // The data is decoded and parsed only after the fault is None, so unverified bytes never reach
    // the JSON parser.
    const UpdatePacket checked(packet, ServerPublicRSAKey);
    switch (checked.fault()) {
    case UpdatePacket::Fault::Empty:
        return HandleError(NuvoLocale::kErrorNoUpdateData());
    case UpdatePacket::Fault::Marker:
        return HandleError(NuvoLocale::kErrorIncorrectPacketMarker());
    case UpdatePacket::Fault::Signature:
        return HandleError(NuvoLocale::kErrorIncorrectPacketSignature());
    case UpdatePacket::Fault::None:
        break;
    }
    return ProcessUpdateData(QString::fromUtf8(checked.data()));
}

UpdateChecker::NextStep UpdateChecker::ProcessUpdateData(const QString& data)
{
    // Stays as the result when the list is empty or the filters below drop every entry.
    mResult = ResultType::NoUpdate;
    QString failure;
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw RuntimeException(parseError.errorString());
        if (!document.isArray())
            throw RuntimeException(QStringLiteral("The update data is not a list of updates"));

        // A test run compares with -1, which lies below any version number of 0 or more.
        const double running = mDryRun ? -1 : VersionToDouble(AppVersionString());
        QList<UpdateInformationPtr> offered;
        bool requiredSeen = false;
        for (const QJsonValue& element : document.array()) {
            // One malformed entry rejects the whole feed, because the throw leaves the loop before
            // anything is offered.
            if (!element.isObject())
                throw RuntimeException(QStringLiteral("An update entry is not an object"));
            auto entry = std::make_shared<UpdateInformation>(element.toObject());
            if (!entry->PlatformBinarySameBitness())
                continue;
            if (entry->StageCode() < AllowedStage)
                continue;
            // Equal versions are passed over. Written as a negated comparison, the test also drops
            // a value that is not a number.
            if (!(entry->VersionAsDouble() > running))
                continue;
            // With 2.0 running, a minimum of 2.5 makes the entry required, while 1.5 leaves it
            // optional. A required entry is offered even if the user skipped it.
            const bool required = !entry->MinimumRequiredVersion.isEmpty()
                && VersionToDouble(entry->MinimumRequiredVersion) > running;
            if (required)
                requiredSeen = true;
            if (!required && HonorIgnored && skipped_.contains(entry->Version)) {
                // Stands only if no other entry is offered, as the result is set again below for a
                // list that is not empty.
                mResult = ResultType::IgnoredOnly;
                continue;
            }
            offered.append(entry);
        }
        if (offered.isEmpty())
            return NextStep::Done;
        // The window reads the result when it opens, so it is set first.
        mResult = requiredSeen ? ResultType::RequiredAvailable : ResultType::Available;
        // Without the permission or the function the result still says that an update is
        // available, but no window is asked for.
        if (IsAllowed(UpdateWindow) && chooseUpdate)
            chooseUpdate(*this, offered);
        // RuntimeException is caught first because it derives from std::exception, and the general
        // handler would otherwise take it and read what() instead of Message().
        return NextStep::Done;
    } catch (const RuntimeException& error) {
        failure = error.Message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (hooks.debugLog)
        hooks.debugLog(QStringLiteral("Update data: ") + failure);
    QString message = NuvoLocale::kErrorBadUpdateData();
    if (!failure.isEmpty())
        message += QStringLiteral(" - ") + failure;
    return HandleError(message);
}

} // namespace Nuvo
