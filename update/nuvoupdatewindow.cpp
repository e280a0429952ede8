#include "nuvoupdatewindow.h"

#include "edgelocks.h"
#include "httpsocketasync.h"
#include "mainmenubar.h"
#include "messagedialog.h"
#include "nuvolocale.h"
#include "nuvosupport.h"
#include "nuvoversion.h"
#include "popupmenu.h"
#include "releasenotesmarkup.h"
#include "removalthread.h"
#include "runtimeexception.h"
#include "updatechecker.h"
#include "updateinformation.h"
#include "updateinitiater.h"
#include "zipshell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace {

QPointer<NuvoUpdateWindow>& sharedWindow()
{
    static QPointer<NuvoUpdateWindow> window;
    return window;
}

// The platform's small system font: the default font, a step smaller.
QFont smallSystemFont()
{
    QFont font = QGuiApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(1, font.pixelSize() * 85 / 100));
    return font;
}

// The role of a pumUpdates row that holds its feed entry.
constexpr int kEntryRole = Qt::UserRole + 1;

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

// Whether the font database names a font for the script's writing system: Qt then finds the
// script's font among the first it looks at.
bool hasFontFor(QChar::Script script)
{
    static const QHash<QChar::Script, QFontDatabase::WritingSystem> systems {
        { QChar::Script_Syriac, QFontDatabase::Syriac },
        { QChar::Script_Thaana, QFontDatabase::Thaana },
        { QChar::Script_Devanagari, QFontDatabase::Devanagari },
        { QChar::Script_Bengali, QFontDatabase::Bengali },
        { QChar::Script_Gurmukhi, QFontDatabase::Gurmukhi },
        { QChar::Script_Gujarati, QFontDatabase::Gujarati },
        { QChar::Script_Oriya, QFontDatabase::Oriya },
        { QChar::Script_Tamil, QFontDatabase::Tamil },
        { QChar::Script_Telugu, QFontDatabase::Telugu },
        { QChar::Script_Kannada, QFontDatabase::Kannada },
        { QChar::Script_Malayalam, QFontDatabase::Malayalam },
        { QChar::Script_Sinhala, QFontDatabase::Sinhala },
        { QChar::Script_Khmer, QFontDatabase::Khmer },
        { QChar::Script_Nko, QFontDatabase::Nko },
    };
    const auto system = systems.constFind(script);
    return system != systems.constEnd() && !QFontDatabase::families(*system).isEmpty();
}

} // namespace

NuvoNotesViewer::NuvoNotesViewer(QWidget* parent) : QTextBrowser(parent)
{
    // Links are never followed by the viewer itself: doSetSource asks the window first.
    setOpenLinks(true);
    setOpenExternalLinks(false);
    setReadOnly(true);
    // Qt's layout of a paragraph throws its glyphs away once done, and the cursor and each paint
    // then shape again the whole of the text they touch, as far as Qt's runs of up to 4,096
    // characters go: with a font of coloured pictures, whose every glyph Qt decodes anew each time
    // it shapes it, a view of flags took a fifth of a second at every paint. So each paragraph
    // keeps its glyphs from its layout on (the document tells of new text just before its layout).
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        for (QTextBlock block = document()->findBlock(from);
             block.isValid() && block.position() <= from + added; block = block.next())
            block.layout()->setCacheEnabled(true);
    });
}

QVariant NuvoNotesViewer::loadResource(int type, const QUrl& name)
{
    // The notes are the feed's text: whatever they name (pictures, style sheets, other pages,
    // local files) stays where it is.
    Q_UNUSED(type)
    emit Error(kResourceRefused, name.toString());
    return {};
}

void NuvoNotesViewer::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    Q_UNUSED(type)
    if (CancelLoad && CancelLoad(name)) {
        // A refused page is not the end of the road for a link that asks for a window of its
        // own: that one goes to the viewer the window hands out.
        if (NewWindow && opensNewWindow(name)) {
            if (NuvoNotesViewer* viewer = NewWindow())
                viewer->requestLoad(name);
        }
        return;
    }
    // The one page let through is put in place by the window (setHtml); nothing is fetched.
}

void NuvoNotesViewer::requestLoad(const QUrl& url)
{
    // The viewer fetches no page itself: asking is all that happens (the hidden viewer's answer
    // opens the address in the browser).
    if (CancelLoad)
        CancelLoad(url);
}

void NuvoNotesViewer::setNotes(const QString& html)
{
    ReleaseNotesMarkup::Notes notes = ReleaseNotesMarkup::rebuild(html);
    newWindowLinks_ = std::move(notes.newWindowLinks);
    // Before the layout looks for the notes' fonts (see keepFontsOpen).
    if (!fontsKeptOpen_) {
        for (const QChar::Script script :
            ReleaseNotesMarkup::scriptsNeedingTables(notes.fits ? notes.html : notes.plainText)) {
            if (!hasFontFor(script)) {
                keepFontsOpen();
                break;
            }
        }
    }
    // Notes are laid out at the width the view gives them, and again when a scroll bar then
    // narrows it: long notes, which need the bar, were laid out twice. So the bar stands while
    // they are set, and goes again (the notes then laid out at the whole width) only when they fit.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (notes.fits)
        setHtml(notes.html);
    else
        setPlainText(notes.plainText);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void NuvoNotesViewer::keepFontsOpen()
{
    // Where no installed font has the tables that a script of the notes needs, Qt's layout opens
    // every installed font for each size and style of the notes, and closes each again: with the
    // Chinese, Japanese and Korean font collections of a desktop, a few such letters in a few
    // styles took the window's thread one to three seconds, most of it opening font files. A font
    // open here stays open while the view lives, and Qt's search then finds it open: each is
    // opened once, which costs less than one of Qt's searches that it spares.
    fontsKeptOpen_ = true;
    for (const QString& family : QFontDatabase::families()) {
        for (const QString& style : QFontDatabase::styles(family)) {
            QFont font(family);
            font.setStyleName(style);
            font.setStyleStrategy(QFont::NoFontMerging);
            const QRawFont open = QRawFont::fromFont(font);
            if (open.isValid())
                openFonts_.append(open);
        }
    }
}

bool NuvoNotesViewer::opensNewWindow(const QUrl& url) const
{
    return newWindowLinks_.contains(url.toString());
}

NuvoUpdateWindow::Hooks NuvoUpdateWindow::systemHooks()
{
    Hooks hooks;
    hooks.showURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    hooks.quit = [](int code) {
        // Every window is asked to close first; one that refuses keeps the program running, and
        // an armed installer then waits for the program's end.
        Q_UNUSED(code)
        MainMenuBar::quitApplication();
    };
    // The same program that the checker finds writable.
    hooks.executableFile = [] { return Nuvo::TrueExecutableFile(); };
    return hooks;
}

void NuvoUpdateWindow::setHooks(const Hooks& hooks)
{
    const Hooks system = systemHooks();
    hooks_.showURL = hooks.showURL ? hooks.showURL : system.showURL;
    hooks_.quit = hooks.quit ? hooks.quit : system.quit;
    hooks_.executableFile = hooks.executableFile ? hooks.executableFile : system.executableFile;
    hooks_.installerSlot = hooks.installerSlot;
    installation_->setInstallerSlot(hooks.installerSlot);
}

void NuvoUpdateWindow::ShowURL(const QUrl& url) const
{
    hooks_.showURL(url);
}

void NuvoUpdateWindow::Quit(int code) const
{
    hooks_.quit(code);
}

QString NuvoUpdateWindow::ExecutableFile() const
{
    return hooks_.executableFile();
}

NuvoUpdateWindow* NuvoUpdateWindow::instance(const Hooks& hooks)
{
    NuvoUpdateWindow* window = instance();
    window->setHooks(hooks);
    return window;
}

NuvoUpdateWindow* NuvoUpdateWindow::instance()
{
    QPointer<NuvoUpdateWindow>& window = sharedWindow();
    if (!window) {
        window = new NuvoUpdateWindow();
        // The check answers whenever the feed does, also while a window that holds the whole
        // application's input is up (the sign-in window on a machine where nobody has signed
        // in yet). The update window is none of the windows that such a window keeps the user
        // from: it stands in front of it and answers at once, while that window goes on
        // answering too.
        QWindow* holding = QGuiApplication::modalWindow();
        if (holding && holding->modality() == Qt::ApplicationModal) {
            window->winId();
            window->windowHandle()->setTransientParent(holding);
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
    return window;
}

NuvoUpdateWindow* NuvoUpdateWindow::openWindow()
{
    return sharedWindow();
}

NuvoUpdateWindow::NuvoUpdateWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("NuvoUpdateWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // A program that ends with the window still open (a quit that closed no window) leaves
    // nothing either: the window closes as the program goes, which waits for the removals.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (!closing_)
            close();
        Nuvo::FinishRemovals();
    });
}

NuvoUpdateWindow::~NuvoUpdateWindow()
{
    // A window that goes without closing must not stay hooked to its entry, nor hear from its
    // installation or the three parts whose events it answers: they go after the window's own
    // part, and the installation stops them as it goes.
    setCurrentUpdate(nullptr);
    for (QObject* part : std::initializer_list<QObject*> { shZipper(), tmrTimeout(), hsSocket() })
        disconnect(part, nullptr, this, nullptr);
    disconnect(installation_, nullptr, this, nullptr);
    if (sharedWindow() == this)
        sharedWindow() = nullptr;
}

void NuvoUpdateWindow::Layout()
{
    setWindowTitle(NuvoLocale::kWindowTitle());
    // A document window that cannot be resized and has no buttons of its own in the title bar:
    // it is left through its own buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(kWidth / 2, kHeight / 2));
    }
}

void NuvoUpdateWindow::CreateControls()
{
    locks_ = new EdgeLocks(this, QSize(kWidth, kHeight));
    constexpr int kLocks = EdgeLocks::Left | EdgeLocks::Top;
    const QFont small = bold(smallSystemFont());

    btnOK_
        = locks_->place<QPushButton>("btnOK", QRect(630, 555, 150, 20), kLocks, NuvoLocale::kInstallButton());
    connect(btnOK_, &QPushButton::clicked, this, [this] { btnOK_Action(); });

    btnCancel_ = locks_->place<QPushButton>(
        "btnCancel", QRect(468, 555, 150, 20), kLocks, NuvoLocale::kRemindMeLaterButton());
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancel_Action(); });

    btnSkipVersion_ = locks_->place<QPushButton>(
        "btnSkipVersion", QRect(149, 555, 150, 20), kLocks, NuvoLocale::kSkipVersionButton());
    connect(btnSkipVersion_, &QPushButton::clicked, this, [this] { btnSkipVersion_Action(); });

    // Every label shows plain text: the versions and names in them come from the feed.
    lblMain_ = locks_->place<QLabel>("lblMain", QRect(149, 14, 631, 20), kLocks, QStringLiteral("Untitled"));
    lblMain_->setTextFormat(Qt::PlainText);
    lblMain_->setFont(bold(QGuiApplication::font()));

    lblSecondary_
        = locks_->place<QLabel>("lblSecondary", QRect(149, 39, 631, 25), kLocks, QStringLiteral("Untitled"));
    lblSecondary_->setTextFormat(Qt::PlainText);
    lblSecondary_->setWordWrap(true);
    lblSecondary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1_
        = locks_->place<QLabel>("Label1", QRect(149, 64, 631, 20), kLocks, NuvoLocale::kReleaseNotesLabel());
    Label1_->setTextFormat(Qt::PlainText);
    Label1_->setFont(small);

    lblInstallMessage_ = locks_->place<QLabel>(
        "lblInstallMessage", QRect(149, 555, 294, 30), kLocks, NuvoLocale::kDownloadingMessage());
    lblInstallMessage_->setTextFormat(Qt::PlainText);
    lblInstallMessage_->setWordWrap(true);
    lblInstallMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInstallMessage_->hide();

    pbProgress_ = locks_->place<QProgressBar>("pbProgress", QRect(20, 555, 117, 20), kLocks);
    pbProgress_->setRange(0, 100);
    pbProgress_->setValue(0);
    pbProgress_->setTextVisible(false);
    pbProgress_->hide();

    // The installation runs the unpacker, the watchdog and the download; their events come to
    // the window's handlers, which hand them on.
    installation_ = Nuvo::UpdateInstallation::answeredBy(this);
    installation_->setObjectName(QStringLiteral("installation"));
    connect(installation_, &Nuvo::UpdateInstallation::StageChanged, this,
        [this](Nuvo::UpdateInstallation::Stage stage) { installation_StageChanged(stage); });
    connect(installation_, &Nuvo::UpdateInstallation::Progressed, this,
        [this](qint64 received, qint64 total) { showProgress(received, total); });

    hvNewWindow_ = locks_->place<NuvoNotesViewer>("hvNewWindow", QRect(-345, 119, 300, 200), kLocks);
    hvNewWindow_->CancelLoad = [this](const QUrl& url) { return hvNewWindow_CancelLoad(url); };
    hvNewWindow_->hide();

    lblVersions_
        = locks_->place<QLabel>("lblVersions", QRect(20, 64, 117, 20), kLocks, NuvoLocale::kVersionsLabel());
    lblVersions_->setTextFormat(Qt::PlainText);
    lblVersions_->setFont(small);

    pumUpdates_ = locks_->place<PopupMenu>("pumUpdates", QRect(36, 87, 101, 20), kLocks);
    pumUpdates_->AddRow(QStringLiteral("updates"));
    pumUpdates_->SetSelectedRowIndex(0);
    connect(pumUpdates_, &QComboBox::currentIndexChanged, this, [this] { pumUpdates_Change(); });

    hvNotes_ = locks_->place<NuvoNotesViewer>("hvNotes", QRect(149, 84, 631, 445), kLocks);
    hvNotes_->CancelLoad = [this](const QUrl& url) { return hvNotes_CancelLoad(url); };
    hvNotes_->NewWindow = [this] { return hvNotes_NewWindow(); };
    connect(hvNotes_, &NuvoNotesViewer::Error, this,
        [this](int number, const QString& message) { hvNotes_Error(number, message); });

    setTabOrder(hvNotes_, btnOK_);
    setTabOrder(btnOK_, btnCancel_);
    setTabOrder(btnCancel_, btnSkipVersion_);
    setTabOrder(btnSkipVersion_, pumUpdates_);
}

void NuvoUpdateWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!opened_) {
        opened_ = true;
        if (QWindow* handle = windowHandle())
            handle->installEventFilter(this);
        Event_Open();
    }
}

bool NuvoUpdateWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!exposed_ && event->type() == QEvent::Expose && watched == windowHandle()
        && windowHandle()->isExposed()) {
        // The exposure's handling paints the whole window and puts it on screen; the notes that
        // waited for it go in once it has.
        exposed_ = true;
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (pendingNotes_)
                loadReleaseNotes(*std::exchange(pendingNotes_, std::nullopt));
        });
    }
    return QWidget::eventFilter(watched, event);
}

void NuvoUpdateWindow::Event_Open()
{
    // OK and Cancel trade places, and the bottom row and the popup grow to the platform's
    // usual height.
    const int cancelLeft = btnCancel_->x();
    btnCancel_->move(btnOK_->x(), btnCancel_->y());
    btnOK_->move(cancelLeft, btnOK_->y());
    for (QWidget* control : { static_cast<QWidget*>(btnCancel_), static_cast<QWidget*>(btnOK_),
             static_cast<QWidget*>(btnSkipVersion_), static_cast<QWidget*>(pumUpdates_) })
        control->resize(control->width(), control->height() + 10);
    setFixedSize(width(), height() + 10);
}

QString NuvoUpdateWindow::AppName()
{
    if (mAppName.isEmpty())
        mAppName = NuvoLocale::kThisApplication();
    return mAppName;
}

void NuvoUpdateWindow::setBackgroundImage(const QPixmap& picture)
{
    mBackgroundImage = picture;
    scaledBackground_ = QPixmap();
    update();
}

QSize NuvoUpdateWindow::backgroundPixels() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void NuvoUpdateWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    if (!mBackgroundImage.isNull()) {
        // Stretched once per picture and window size, not at every paint, to the window's
        // pixels whatever the picture's own ratio.
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = backgroundPixels();
        if (scaledBackground_.size() != pixels) {
            scaledBackground_
                = mBackgroundImage.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaledBackground_.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(0, 0, scaledBackground_);
    }
    // A one-pixel black line just outside the release notes.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const QRect notes = hvNotes_->geometry();
    painter.drawRect(notes.x() - 1, notes.y() - 1, notes.width() + 1, notes.height() + 1);
}

void NuvoUpdateWindow::keyPressEvent(QKeyEvent* event)
{
    // OK is the default button and Cancel the cancel button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (btnOK_->isVisible() && btnOK_->isEnabled())
            btnOK_->click();
        return;
    case Qt::Key_Escape:
        if (btnCancel_->isVisible() && btnCancel_->isEnabled())
            btnCancel_->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void NuvoUpdateWindow::ShowError(const QString& message)
{
    lblInstallMessage_->setText(message.trimmed().isEmpty() ? NuvoLocale::kGenericErrorMessage() : message);
    lblInstallMessage_->show();
    pbProgress_->hide();
    btnOK_->setEnabled(false);
    btnCancel_->setText(NuvoLocale::kTryLaterButton());
    btnSkipVersion_->hide();
    CurrentStage_ = Stage::Failed;
}

void NuvoUpdateWindow::showProgress(qint64 bytesReceived, qint64 totalBytes)
{
    // Scaled so that the bar's range stays small (1000 to 1999) whatever the package's size.
    if (totalBytes > 1000) {
        const qint64 divisor = totalBytes / 1000;
        totalBytes /= divisor;
        bytesReceived /= divisor;
    }
    setProgress(bytesReceived, totalBytes);
}

void NuvoUpdateWindow::setProgress(qint64 value, qint64 maximum)
{
    if (maximum <= 0) {
        // Nothing to measure against: a busy bar.
        pbProgress_->setRange(0, 0);
        return;
    }
    const int top = static_cast<int>(qMin<qint64>(maximum, std::numeric_limits<int>::max()));
    pbProgress_->setRange(0, top);
    pbProgress_->setValue(static_cast<int>(qBound(qint64(0), value, qint64(top))));
}

Nuvo::ZipShell* NuvoUpdateWindow::shZipper() const
{
    return installation_->shZipper();
}

QTimer* NuvoUpdateWindow::tmrTimeout() const
{
    return installation_->tmrTimeout();
}

Nuvo::HTTPSocketAsync* NuvoUpdateWindow::hsSocket() const
{
    return installation_->hsSocket();
}

void NuvoUpdateWindow::shZipper_DecompressCompleted(const QString& zipFile, const QString& containingFolder)
{
    installation_->shZipper_DecompressCompleted(zipFile, containingFolder);
}

void NuvoUpdateWindow::shZipper_Error()
{
    installation_->shZipper_Error();
}

void NuvoUpdateWindow::tmrTimeout_Action()
{
    installation_->tmrTimeout_Action();
}

void NuvoUpdateWindow::hsSocket_Error(const std::shared_ptr<RuntimeException>& error)
{
    installation_->hsSocket_Error(error ? error->Message() : QString(), error ? error->ErrorNumber() : 0);
}

void NuvoUpdateWindow::hsSocket_FileReceived(const QString& url, int httpStatus, const QString& file)
{
    installation_->hsSocket_FileReceived(url, httpStatus, file);
}

void NuvoUpdateWindow::hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes)
{
    installation_->hsSocket_ReceivingProgressed(bytesReceived, totalBytes);
}

void NuvoUpdateWindow::hvNotes_Error(int errorNumber, const QString& errorMessage)
{
    Q_UNUSED(errorNumber)
    Q_UNUSED(errorMessage)
}

bool NuvoUpdateWindow::hvNotes_CancelLoad(const QUrl& url)
{
    Q_UNUSED(url)
    const bool cancel = !Loading;
    Loading = false;
    return cancel;
}

NuvoNotesViewer* NuvoUpdateWindow::hvNotes_NewWindow()
{
    return hvNewWindow_;
}

bool NuvoUpdateWindow::hvNewWindow_CancelLoad(const QUrl& url)
{
    // Only web pages go to the browser: a link in the notes must not open a local file or start
    // whatever program claims some other scheme.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")))
        ShowURL(url);
    return true;
}

void NuvoUpdateWindow::loadReleaseNotes(const QString& html)
{
    if (isVisible() && !exposed_) {
        pendingNotes_ = html;
        return;
    }
    pendingNotes_.reset();
    Loading = true;
    // The page the window itself loads is the one that the viewer lets through.
    if (!hvNotes_CancelLoad(QUrl()))
        hvNotes_->setNotes(html);
}

void NuvoUpdateWindow::closeEvent(QCloseEvent* event)
{
    // There is no close box: a close that the window system asks for (Alt+F4, or a window manager
    // that offers a close all the same) is refused and changes nothing, as the program's other
    // windows without one refuse it. The window is left through its buttons, or with the program.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    if (!closing_) {
        closing_ = true;
        Event_Close();
    }
    event->accept();
    if (sharedWindow() == this)
        sharedWindow() = nullptr;
}

NuvoUpdateWindow::Entry NuvoUpdateWindow::rowEntry(int row) const
{
    if (row < 0 || row >= pumUpdates_->RowCount())
        return nullptr;
    return pumUpdates_->itemData(row, kEntryRole).value<Entry>();
}

void NuvoUpdateWindow::ChooseUpdate(std::shared_ptr<Nuvo::UpdateChecker> checker, const QList<Entry>& updates)
{
    Checker_ = std::move(checker);
    CurrentStage_ = Stage::Choosing;

    // Ascending, then reversed: the newest first, and a final release before its betas (its
    // number is the larger). A version that cannot be read counts as 0.
    QList<QPair<double, Entry>> sorted;
    for (const Entry& entry : updates) {
        if (!entry)
            continue;
        double number = 0;
        try {
            number = entry->VersionAsDouble();
        } catch (const std::exception&) {
        }
        sorted.append({ number, entry });
    }
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::reverse(sorted.begin(), sorted.end());

    {
        // The rows are filled before one is chosen: the change handler runs once, for row 0.
        const QSignalBlocker quiet(pumUpdates_);
        pumUpdates_->RemoveAllRows();
        for (const auto& [number, entry] : sorted) {
            pumUpdates_->AddRow(entry->Version);
            pumUpdates_->setItemData(pumUpdates_->RowCount() - 1, QVariant::fromValue(entry), kEntryRole);
        }
        pumUpdates_->SetSelectedRowIndex(-1);
    }
    pumUpdates_->SetSelectedRowIndex(0);

    if (updates.size() == 1) {
        lblVersions_->hide();
        pumUpdates_->hide();
    }
}

void NuvoUpdateWindow::pumUpdates_Change()
{
    setCurrentUpdate(nullptr);
    if (pumUpdates_->SelectedRowIndex() < 0) {
        if (pumUpdates_->RowCount() > 0)
            pumUpdates_->SetSelectedRowIndex(0);
        return;
    }
    const Entry entry = rowEntry(pumUpdates_->SelectedRowIndex());
    if (!entry)
        return;
    DisplayVersionInfo(entry);
    setCurrentUpdate(entry);
}

void NuvoUpdateWindow::setCurrentUpdate(const Entry& entry)
{
    if (mCurrentUpdate) {
        mCurrentUpdate->ImageReceived = nullptr;
        mCurrentUpdate->ReleaseNotesReceived = nullptr;
    }
    mCurrentUpdate = entry;
    if (mCurrentUpdate) {
        // The entry outlives no window it calls: the close detaches it.
        mCurrentUpdate->ImageReceived
            = [this](Nuvo::UpdateInformation& sender) { CurrentUpdate_ImageReceived(sender); };
        mCurrentUpdate->ReleaseNotesReceived
            = [this](Nuvo::UpdateInformation& sender) { CurrentUpdate_ReleaseNotesReceived(sender); };
    }
}

void NuvoUpdateWindow::DisplayVersionInfo(const Entry& entry)
{
    Loading = true;
    setAppName(entry->AppName);

    // Every value goes in as it stands, and the labels show plain text.
    QString secondary;
    if (pumUpdates_->RowCount() == 1) {
        secondary = NuvoLocale::kSecondaryNoticeOne();
        secondary.replace(QStringLiteral("<<NewVersion>>"), entry->Version);
    } else {
        secondary = NuvoLocale::kSecondaryNoticeMultiple();
    }
    lblSecondary_->setText(secondary);
    lblMain_->setText(NuvoLocale::kMainNotice().replace(QStringLiteral("<<AppName>>"), AppName()));
    lblSecondary_->setText(
        lblSecondary_->text().replace(QStringLiteral("<<ThisVersion>>"), Nuvo::AppVersionString()));

    ChangeBackgroudImage(entry);
    loadReleaseNotes(entry->DisplayReleaseNotes());
}

void NuvoUpdateWindow::ChangeBackgroudImage(const Entry& entry)
{
    // The picture is stretched over the whole window (paintEvent): it is read no larger than that,
    // in the screen's pixels.
    entry->setShownPixels(backgroundPixels());
    QImage picture = entry->Image();
    QSize measure = entry->ImageSize();
    bool transparent = entry->UseTransparency;
    if (picture.isNull() && Checker_) {
        picture = Checker_->DefaultImage;
        measure = picture.deviceIndependentSize().toSize();
        transparent = Checker_->DefaultUseTransparency;
    }
    if (picture.isNull() || measure.isEmpty()) {
        setBackgroundImage(QPixmap());
        return;
    }
    // The picture at what it measures in points, its bitmap at full resolution behind that.
    const qreal ratio = picture.devicePixelRatio();
    const QSize pixels = (QSizeF(measure) * ratio).toSize();
    if (!transparent && pixels == picture.size()) {
        setBackgroundImage(QPixmap::fromImage(picture));
        return;
    }
    QPixmap shown(pixels);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(transparent ? 0.5 : 1.0);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(measure)), picture);
    painter.end();
    setBackgroundImage(shown);
}

void NuvoUpdateWindow::CurrentUpdate_ImageReceived(Nuvo::UpdateInformation& sender)
{
    if (mCurrentUpdate.get() == &sender)
        ChangeBackgroudImage(mCurrentUpdate);
}

void NuvoUpdateWindow::CurrentUpdate_ReleaseNotesReceived(Nuvo::UpdateInformation& sender)
{
    if (mCurrentUpdate.get() == &sender)
        DisplayVersionInfo(mCurrentUpdate);
}

void NuvoUpdateWindow::btnSkipVersion_Action()
{
    const Entry entry = rowEntry(pumUpdates_->SelectedRowIndex());
    if (!entry)
        return;
    double minimum = 0;
    double running = 0;
    try {
        minimum = Nuvo::VersionToDouble(entry->MinimumRequiredVersion);
        running = Nuvo::VersionToDouble(Nuvo::AppVersionString());
    } catch (const std::exception&) {
        // A minimum that cannot be read requires nothing.
        minimum = 0;
    }
    if (!entry->MinimumRequiredVersion.isEmpty() && minimum > running) {
        MessageDialog box;
        box.icon = MessageDialog::Icon::None;
        box.message = NuvoLocale::kCannotSkipVersionsMessage().replace(
            QStringLiteral("<<Version>>"), entry->MinimumRequiredVersion);
        box.ShowModal(this);
        return;
    }
    if (Checker_)
        Checker_->IgnoreVersion(entry->Version);
    if (pumUpdates_->RowCount() == 1) {
        SelectedUpdate_.reset();
        Nuvo::CancelUpdate(hooks_.installerSlot);
        close();
        return;
    }
    pumUpdates_->RemoveRowAt(pumUpdates_->SelectedRowIndex());
    pumUpdates_->SetSelectedRowIndex(0);
}

std::shared_ptr<Nuvo::BinaryInformation> NuvoUpdateWindow::UserSelectsBinary(const Entry& entry)
{
    return entry ? entry->PlatformBinarySameBitness() : nullptr;
}

bool NuvoUpdateWindow::UserConfirmsRequiredPayment(const Entry& entry)
{
    if (!entry->RequiresPayment)
        return true;
    MessageDialog box;
    box.actionCaption = NuvoLocale::kProceedButton();
    box.cancelVisible = true;
    box.message = NuvoLocale::kPaymentRequiredMessage();
    return box.ShowModal(this);
}

void NuvoUpdateWindow::btnOK_Action()
{
    HandleOKButton();
}

void NuvoUpdateWindow::btnCancel_Action()
{
    Cancel();
}

void NuvoUpdateWindow::HandleOKButton()
{
    if (CurrentStage_ == Stage::Choosing) {
        SelectedUpdate_.reset();
        SelectedBinary_.reset();
        const Entry entry = rowEntry(pumUpdates_->SelectedRowIndex());
        if (!entry)
            return;
        const std::shared_ptr<Nuvo::BinaryInformation> binary = UserSelectsBinary(entry);
        if (!binary || !UserConfirmsRequiredPayment(entry))
            return;
        SelectedUpdate_ = entry;
        SelectedBinary_ = binary;

        btnOK_->setEnabled(false);
        btnCancel_->setText(NuvoLocale::kStopButton());
        btnSkipVersion_->hide();
        pbProgress_->show();
        lblInstallMessage_->show();
        pumUpdates_->setEnabled(false);
        CurrentStage_ = Stage::Downloading;

        if (Checker_ && Checker_->DryRun()) {
            lblInstallMessage_->setText(NuvoLocale::kDryRunMessage());
            return;
        }
        installation_->Start(entry, binary, ExecutableFile());
        return;
    }
    if (CurrentStage_ == Stage::ReadyToInstall) {
        installation_->ArmInstaller();
        // The program's other windows come forward before it quits, the backmost first.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (window != this && window->isWindow() && window->isVisible()) {
                window->show();
                window->raise();
            }
        }
        close();
        Quit(0);
    }
}

void NuvoUpdateWindow::installation_StageChanged(Nuvo::UpdateInstallation::Stage stage)
{
    using InstallationStage = Nuvo::UpdateInstallation::Stage;
    switch (stage) {
    case InstallationStage::Downloading:
        lblInstallMessage_->setText(NuvoLocale::kDownloadingMessage());
        break;
    case InstallationStage::Checking:
        // The digest and the unpacking have no measure: a busy bar.
        setProgress(0, -1);
        break;
    case InstallationStage::Unpacking:
        lblInstallMessage_->setText(NuvoLocale::kProcessingFileMessage());
        break;
    case InstallationStage::ReadyToInstall:
        btnOK_->setEnabled(true);
        btnOK_->setText(NuvoLocale::kQuitButton());
        btnCancel_->show();
        btnCancel_->setText(NuvoLocale::kCancelButton());
        pbProgress_->hide();
        lblInstallMessage_->setText(NuvoLocale::kReadyMessage());
        lblInstallMessage_->show();
        CurrentStage_ = Stage::ReadyToInstall;
        break;
    case InstallationStage::Failed:
        ShowError(installation_->failureMessage());
        break;
    case InstallationStage::Idle:
    case InstallationStage::Cancelled:
        // Cancelled only by this window, which does the rest itself.
        break;
    }
}

bool NuvoUpdateWindow::stopForCancel()
{
    CurrentStage_ = Stage::Cancelled;
    SelectedUpdate_.reset();
    installation_->Cancel();
    return Checker_ && Checker_->QuitOnCancelIfRequired && !Checker_->DryRun()
        && Checker_->Result() == Nuvo::UpdateChecker::ResultType::RequiredAvailable;
}

void NuvoUpdateWindow::Cancel()
{
    const bool quit = stopForCancel();
    close();
    if (quit)
        Quit(0);
}

void NuvoUpdateWindow::Event_Close()
{
    installation_->DeleteLeftovers();
    setCurrentUpdate(nullptr);
}
