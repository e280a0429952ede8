#include "nuvoupdatewindow.h"

#include "edgelocks.h"
#include "nuvolocale.h"
#include "popupmenu.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <limits>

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

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

NuvoNotesViewer::NuvoNotesViewer(QWidget* parent) : QTextBrowser(parent)
{
    // Links are never followed by the viewer itself: doSetSource asks the window first.
    setOpenLinks(true);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant NuvoNotesViewer::loadResource(int type, const QUrl& name)
{
    // The notes are the feed's text: whatever they name (pictures, style sheets, other pages,
    // local files) stays where it is.
    Q_UNUSED(type)
    Q_UNUSED(name)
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
    if (CancelLoad && CancelLoad(url))
        return;
}

void NuvoNotesViewer::setNotes(const QString& html)
{
    newWindowLinks_ = linksWithTarget(html);
    setHtml(html);
}

bool NuvoNotesViewer::opensNewWindow(const QUrl& url) const
{
    return newWindowLinks_.contains(url.toString());
}

QStringList NuvoNotesViewer::linksWithTarget(const QString& html)
{
    // Qt's rich text keeps a link's address but not its target, so the links that ask for a
    // window of their own are picked out of the page's source before it is shown.
    static const QRegularExpression anchor(
        QStringLiteral("<a\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("\\b(href|target)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    for (auto tags = anchor.globalMatch(html); tags.hasNext();) {
        const QString attributes = tags.next().captured(1);
        QString href;
        QString target;
        bool hasHref = false;
        for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            QString value = match.captured(2) + match.captured(3) + match.captured(4);
            if (match.captured(1).compare(QStringLiteral("href"), Qt::CaseInsensitive) == 0) {
                href = value;
                hasHref = true;
            } else {
                target = value.trimmed().toLower();
            }
        }
        const bool inPlace = target.isEmpty() || target == QStringLiteral("_self")
            || target == QStringLiteral("_parent") || target == QStringLiteral("_top");
        if (hasHref && !inPlace)
            links << QUrl(href).toString();
    }
    return links;
}

std::function<void(const QUrl&)>& NuvoUpdateWindow::ShowURL()
{
    static std::function<void(const QUrl&)> show = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return show;
}

NuvoUpdateWindow* NuvoUpdateWindow::instance()
{
    QPointer<NuvoUpdateWindow>& window = sharedWindow();
    if (!window) {
        window = new NuvoUpdateWindow();
        window->show();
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
}

NuvoUpdateWindow::~NuvoUpdateWindow()
{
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

    // The download's watchdog: off until the download starts it.
    tmrTimeout_ = new QTimer(this);
    tmrTimeout_->setObjectName(QStringLiteral("tmrTimeout"));
    tmrTimeout_->setInterval(kTimeoutMs);
    tmrTimeout_->setSingleShot(true);
    connect(tmrTimeout_, &QTimer::timeout, this, [this] { tmrTimeout_Action(); });

    hvNotes_ = locks_->place<NuvoNotesViewer>("hvNotes", QRect(149, 84, 631, 445), kLocks);
    hvNotes_->CancelLoad = [this](const QUrl& url) { return hvNotes_CancelLoad(url); };
    hvNotes_->NewWindow = [this] { return hvNotes_NewWindow(); };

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
        Event_Open();
    }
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
    update();
}

void NuvoUpdateWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    if (!mBackgroundImage.isNull())
        painter.drawPixmap(rect(), mBackgroundImage);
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

void NuvoUpdateWindow::tmrTimeout_Action()
{
    stopDownload();
    ShowError(NuvoLocale::kTimedOutMessage());
}

void NuvoUpdateWindow::hsSocket_Error(const QString& message, int errorNumber)
{
    tmrTimeout_->stop();
    const QString text = message.isEmpty() ? NuvoLocale::kGenericErrorMessage() : message;
    ShowError(text + QStringLiteral("  (") + QString::number(errorNumber) + QLatin1Char(')'));
}

void NuvoUpdateWindow::hsSocket_ReceivingProgressed(qint64 bytesReceived, qint64 totalBytes)
{
    if (CurrentStage_ == Stage::Cancelled)
        return;
    // Scaled so that the bar's range stays small (1000 to 1999) whatever the package's size.
    if (totalBytes > 1000) {
        const qint64 divisor = totalBytes / 1000;
        totalBytes /= divisor;
        bytesReceived /= divisor;
    }
    setProgress(bytesReceived, totalBytes);
    tmrTimeout_->start();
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

void NuvoUpdateWindow::hvNotes_Error(int errorNumber, const QString& errorMessage)
{
    Q_UNUSED(errorNumber)
    Q_UNUSED(errorMessage)
}

bool NuvoUpdateWindow::hvNewWindow_CancelLoad(const QUrl& url)
{
    // Only web pages go to the browser: a link in the notes must not open a local file or start
    // whatever program claims some other scheme.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && ShowURL())
        ShowURL()(url);
    return true;
}

void NuvoUpdateWindow::loadReleaseNotes(const QString& html)
{
    Loading = true;
    // The page the window itself loads is the one that the viewer lets through.
    if (!hvNotes_CancelLoad(QUrl()))
        hvNotes_->setNotes(html);
}

void NuvoUpdateWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous() && CurrentStage_ != Stage::Cancelled && !closing_) {
        // The window manager's close is the Cancel button's.
        event->ignore();
        btnCancel_->click();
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

void NuvoUpdateWindow::btnOK_Action() { }

void NuvoUpdateWindow::btnCancel_Action()
{
    Cancel();
}

void NuvoUpdateWindow::btnSkipVersion_Action() { }

void NuvoUpdateWindow::pumUpdates_Change() { }

void NuvoUpdateWindow::stopDownload()
{
    tmrTimeout_->stop();
}

void NuvoUpdateWindow::Cancel()
{
    CurrentStage_ = Stage::Cancelled;
    stopDownload();
    close();
}

void NuvoUpdateWindow::Event_Close() { }
