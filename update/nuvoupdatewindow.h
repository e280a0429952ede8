#pragma once

#include "updateinstallation.h"

#include <QPixmap>
#include <QPointer>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class EdgeLocks;
class PopupMenu;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class RuntimeException;

namespace Nuvo {
class BinaryInformation;
class HTTPSocketAsync;
class InstallerSlot;
class UpdateChecker;
class UpdateInformation;
class UpdateInitiater;
class ZipShell;
} // namespace Nuvo

// The release-notes view of the update window. Notes come from the update feed, so the view
// fetches nothing on its own: no picture, style sheet or page named in them is loaded, from the
// network or from disk. A page that the user asks for (a clicked link) goes to the window, which
// decides.
class NuvoNotesViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit NuvoNotesViewer(QWidget* parent = nullptr);

    // Asked before the viewer goes to another page: true refuses it.
    std::function<bool(const QUrl& url)> CancelLoad;
    // A link that would open a page elsewhere: the viewer that is to take it (none: nothing).
    std::function<NuvoNotesViewer*()> NewWindow;

    // Fetches nothing: every resource that the notes name is refused, and reported as Error.
    QVariant loadResource(int type, const QUrl& name) override;

    // Shows release notes as the viewer's page: the subset of their markup that the viewer is
    // given (releasenotesmarkup.h), after noting which of their links ask for a window of their
    // own; notes beyond its bounds as the plain text that it gives for them.
    void setNotes(const QString& html);

    // Asks the viewer to load a page (a link meant for a new window): CancelLoad decides.
    void requestLoad(const QUrl& url);
    // True when the link was written to open in a window of its own (an anchor with a target).
    bool opensNewWindow(const QUrl& url) const;

    // The number that Error gives for a resource of the notes that was not loaded.
    static constexpr int kResourceRefused = 1;

signals:
    // A page or resource that the viewer did not load: its number and what it was.
    void Error(int errorNumber, const QString& errorMessage);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    // Opens every installed font once and keeps it open (see setNotes).
    void keepFontsOpen();

    QStringList newWindowLinks_;
    QList<QRawFont> openFonts_;
    bool fontsKeptOpen_ = false;
};

// The update window: offers the updates that the update checker found, shows their release
// notes, and shows the download, the check and the unpacking of the chosen one (which its
// installation runs) until the program quits to install it. There is at most one: the checker
// reaches it through instance().
class NuvoUpdateWindow : public QWidget {
    Q_OBJECT
public:
    // The window's stage; a window holds one installation attempt and never returns to an
    // earlier stage.
    enum class Stage : qint64 {
        Choosing = 0,
        Downloading = 1,
        ReadyToInstall = 2,
        Failed = 3,
        Cancelled = 4
    };

    // What the window asks of the system, handed in by its owner; tests hand in their own.
    struct Hooks {
        // Opens a link from the release notes in the user's browser.
        std::function<void(const QUrl&)> showURL;
        // Ends the program with the code (every window closes first).
        std::function<void(int code)> quit;
        // The running program's executable file, beside which the new version is unpacked.
        std::function<QString()> executableFile;
        // Where "Quit && Install" arms the installer, and whose message box it tells the user
        // through; it outlives the window. None: nothing is armed.
        Nuvo::InstallerSlot* installerSlot = nullptr;
    };
    // The system's own: the desktop's browser, the application's quit, the running executable;
    // no installer slot, which only the program's owner of it can hand in.
    static Hooks systemHooks();

    // The open update window, or a new one with the system's hooks, built and shown, when none
    // is open.
    static NuvoUpdateWindow* instance();
    // The same, and the window then uses these hooks (a missing function: the system's).
    static NuvoUpdateWindow* instance(const Hooks& hooks);
    // The open update window; none when no update window is open.
    static NuvoUpdateWindow* openWindow();

    void setHooks(const Hooks& hooks);
    // Where the window arms the installer; none: nowhere.
    Nuvo::InstallerSlot* installerSlot() const { return hooks_.installerSlot; }

    using Entry = std::shared_ptr<Nuvo::UpdateInformation>;

    // Offers the updates (at least one) that the checker found: newest first, the newest shown.
    void ChooseUpdate(std::shared_ptr<Nuvo::UpdateChecker> checker, const QList<Entry>& updates);

    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnSkipVersion() const { return btnSkipVersion_; }
    QLabel* lblMain() const { return lblMain_; }
    QLabel* lblSecondary() const { return lblSecondary_; }
    QLabel* Label1() const { return Label1_; }
    QLabel* lblInstallMessage() const { return lblInstallMessage_; }
    QProgressBar* pbProgress() const { return pbProgress_; }
    NuvoNotesViewer* hvNewWindow() const { return hvNewWindow_; }
    QLabel* lblVersions() const { return lblVersions_; }
    PopupMenu* pumUpdates() const { return pumUpdates_; }
    // The unpacker, the download's watchdog and the download: the installation runs them, and
    // their events reach the window's handlers below.
    Nuvo::ZipShell* shZipper() const;
    QTimer* tmrTimeout() const;
    Nuvo::HTTPSocketAsync* hsSocket() const;
    NuvoNotesViewer* hvNotes() const { return hvNotes_; }

    Stage CurrentStage() const { return CurrentStage_; }
    std::shared_ptr<Nuvo::UpdateChecker> Checker() const { return Checker_; }
    // The entry shown, and the entry being installed.
    Entry CurrentUpdate() const { return mCurrentUpdate; }
    Entry SelectedUpdate() const { return SelectedUpdate_; }
    std::shared_ptr<Nuvo::BinaryInformation> SelectedBinary() const { return SelectedBinary_; }
    QString DownloadFile() const { return installation_->DownloadFile(); }
    // The prepared installer, until it is cancelled.
    std::shared_ptr<Nuvo::UpdateInitiater> Initiater() const { return installation_->Initiater(); }
    // The entry of a row of pumUpdates; none for a row without one.
    Entry rowEntry(int row) const;

    // The name that stands for "<<AppName>>": "this application" until an entry names one.
    QString AppName();
    void setAppName(const QString& name) { mAppName = name; }

    QPixmap BackgroundImage() const { return mBackgroundImage; }
    // The pixels over which the background picture is stretched: the whole window, in its screen's
    // pixels.
    QSize backgroundPixels() const;
    // Stores the picture and repaints the whole window with it.
    void setBackgroundImage(const QPixmap& picture);

    // What closing the window deletes: after a cancel, and always.
    QStringList DeleteOnCancel() const { return installation_->DeleteOnCancel(); }
    QStringList DeleteOnClose() const { return installation_->DeleteOnClose(); }

    // Shows the message (the generic one when it holds nothing but blanks) in place of the
    // progress, and leaves only the Cancel button, captioned "Try Later", to go on with.
    void ShowError(const QString& message);

    // Stops whatever runs and closes the window (or quits, for a required update).
    void Cancel();

    // Control event handlers, in the order of the controls' wiring. Those of the unpacker, the
    // watchdog and the download hand the event on to the installation, which does the work (and
    // ignores what arrives after a cancel); the window then shows the stage it enters.
    void btnOK_Action();
    void btnCancel_Action();
    void btnSkipVersion_Action();
    void shZipper_DecompressCompleted(const QString& zipFile, const QString& containingFolder);
    void shZipper_Error();
    bool hvNewWindow_CancelLoad(const QUrl& url);
    void pumUpdates_Change();
    void tmrTimeout_Action();
    // A transport failure of the download: its message (or the generic one) and its number.
    void hsSocket_Error(const std::shared_ptr<RuntimeException>& error);
    void hsSocket_FileReceived(const QString& url, int httpStatus, const QString& file);
    void hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes);
    NuvoNotesViewer* hvNotes_NewWindow();
    bool hvNotes_CancelLoad(const QUrl& url);
    // A page or resource of the notes that was not loaded: nothing to do, the notes stand as
    // they are.
    void hvNotes_Error(int errorNumber, const QString& errorMessage);

    // Loads release notes into hvNotes as the one page it lets through. A window shown and not
    // yet on screen takes them after its first frame: a long page of notes takes Qt up to a
    // second to lay out, and the window would stand unpainted meanwhile, showing whatever was
    // under it.
    void loadReleaseNotes(const QString& html);
    // Whether notes wait for the window's first frame.
    bool releaseNotesPending() const { return pendingNotes_.has_value(); }

    // The window's nominal settings (size after opening: 800 x 610).
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    // Silence on the download after which it is given up, in milliseconds.
    static constexpr int kTimeoutMs = Nuvo::UpdateInstallation::kTimeoutMs;

protected:
    NuvoUpdateWindow();
    ~NuvoUpdateWindow() override;

    void Layout();
    void CreateControls();
    void Event_Open();
    void Event_Close();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Notes the window's first exposure, whose handling draws its first frame.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    Stage CurrentStage_ = Stage::Choosing;
    bool Loading = false;
    QString mAppName;
    QPixmap mBackgroundImage;

    void setCurrentUpdate(const Entry& entry);
    void DisplayVersionInfo(const Entry& entry);
    void ChangeBackgroudImage(const Entry& entry);
    void CurrentUpdate_ImageReceived(Nuvo::UpdateInformation& sender);
    void CurrentUpdate_ReleaseNotesReceived(Nuvo::UpdateInformation& sender);
    void HandleOKButton();
    std::shared_ptr<Nuvo::BinaryInformation> UserSelectsBinary(const Entry& entry);
    bool UserConfirmsRequiredPayment(const Entry& entry);

    std::shared_ptr<Nuvo::UpdateChecker> Checker_;
    Entry mCurrentUpdate;
    Entry SelectedUpdate_;
    std::shared_ptr<Nuvo::BinaryInformation> SelectedBinary_;

private:
    // The bar's range and value; a maximum of 0 or less shows a busy bar.
    void setProgress(qint64 value, qint64 maximum);
    // The download's progress on the bar.
    void showProgress(qint64 bytesReceived, qint64 totalBytes);
    void installation_StageChanged(Nuvo::UpdateInstallation::Stage stage);
    // Cancel's stop: the stage, the installer, the work. True when the program is then to quit
    // (a required update).
    bool stopForCancel();

    void ShowURL(const QUrl& url) const;
    void Quit(int code) const;
    QString ExecutableFile() const;

    Hooks hooks_ = systemHooks();
    Nuvo::UpdateInstallation* installation_ = nullptr;

    bool closing_ = false;
    QPixmap scaledBackground_;
    EdgeLocks* locks_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnSkipVersion_ = nullptr;
    QLabel* lblMain_ = nullptr;
    QLabel* lblSecondary_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLabel* lblInstallMessage_ = nullptr;
    QProgressBar* pbProgress_ = nullptr;
    NuvoNotesViewer* hvNewWindow_ = nullptr;
    QLabel* lblVersions_ = nullptr;
    PopupMenu* pumUpdates_ = nullptr;
    NuvoNotesViewer* hvNotes_ = nullptr;
    bool opened_ = false;
    // The window has been on screen: notes go in at once.
    bool exposed_ = false;
    std::optional<QString> pendingNotes_;
};
