#include "w_project.h"

#include "app.h"
#include "edgelocks.h"
#include "layoutfont.h"
#include "mainmenubar.h"
#include "marloxapirows.h"
#include "marloxlistbox.h"
#include "messagedialog.h"
#include "remoteapi.h"
#include "w_connexion.h"
#include "w_ide.h"
#include "wc_logo.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace {

QPointer<W_Project>& openWindow()
{
    static QPointer<W_Project> window;
    return window;
}

constexpr QSize kDesigned(700, 400);

} // namespace

const QString W_Project::kDeleteQuestion = QStringLiteral("Do you want to remove this project ?");
const QString W_Project::kNotForgotten = QStringLiteral(
    "You are signed out, but Quorvel could not forget you on this computer: its next start will open "
    "your projects again without asking for your password.");

const QString W_Project::kListNotLoaded = QStringLiteral("Your projects could not be loaded: ");

W_Project* W_Project::instance()
{
    QPointer<W_Project>& window = openWindow();
    if (!window)
        window = new W_Project();
    return window;
}

W_Project::W_Project()
    : QMainWindow(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("W_Project"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvel"));
    MainMenuBar::create(this);
    CreateControls();
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(kDesigned.width(), kDesigned.height() + menuHeight());

    Event_Open();
}

W_Project::~W_Project()
{
    if (openWindow() == this)
        openWindow() = nullptr;
}

void W_Project::CreateControls()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    setCentralWidget(content);
    content->resize(kDesigned);

    QFont font = content->font();
    font.setPointSizeF(LayoutFont::qtPoints(16, content));

    // Everything keeps its place and size as the window grows or shrinks, but Exit, which
    // follows the right edge.
    constexpr int LT = EdgeLocks::Left | EdgeLocks::Top;
    auto* locks = new EdgeLocks(content, kDesigned);
    WCC_Logo_ = locks->place<WC_Logo>("WCC_Logo", { 0, 0, 230, 400 }, LT);

    lb_project_ = locks->place<MarloxListBox>("lb_project", { 235, 33, 460, 328 }, LT);
    lb_project_->SetColumnCount(1);
    lb_project_->SetHasHeading(false);
    lb_project_->setSelectionMode(QAbstractItemView::SingleSelection);
    lb_project_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb_project_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb_project_->setAttribute(Qt::WA_MacShowFocusRect, false);
    lb_project_->setFont(font);

    pb_create_ = locks->place<QPushButton>(
        "pb_create", { 235, 4, 184, 22 }, LT, QStringLiteral("Create new project..."));
    pb_delete_
        = locks->place<QPushButton>("pb_delete", { 546, 4, 147, 22 }, LT, QStringLiteral("Delete project"));
    pb_disconnet_
        = locks->place<QPushButton>("pb_disconnet", { 235, 366, 147, 22 }, LT, QStringLiteral("Disconnect"));
    pb_exit_ = locks->place<QPushButton>(
        "pb_exit", { 546, 366, 147, 22 }, EdgeLocks::Right | EdgeLocks::Top, QStringLiteral("Exit"));
    // Over the empty list, until the list loads.
    l_message_ = locks->place<QLabel>("l_message", { 245, 43, 440, 130 }, LT);
    l_message_->setWordWrap(true);
    l_message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l_message_->setFont(font);
    l_message_->hide();
    pb_retry_ = locks->place<QPushButton>("pb_retry", { 245, 181, 147, 22 }, LT, QStringLiteral("Try again"));
    pb_retry_->hide();

    for (QPushButton* button : { pb_create_, pb_delete_, pb_disconnet_, pb_exit_, pb_retry_ }) {
        button->setFont(font);
        button->setAutoDefault(false);
    }
    pb_create_->setToolTip(QStringLiteral("Create new project..."));
    pb_disconnet_->setToolTip(QStringLiteral("Logout"));
    pb_exit_->setToolTip(QStringLiteral("Exit application"));

    setTabOrder(lb_project_, pb_retry_);
    setTabOrder(pb_retry_, pb_create_);
    setTabOrder(pb_create_, pb_disconnet_);
    setTabOrder(pb_disconnet_, pb_exit_);
    setTabOrder(pb_exit_, pb_delete_);

    // Disconnect and Exit are both cancel buttons; Escape presses Exit, which loses nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, pb_exit_, &QPushButton::click);

    connect(pb_create_, &QPushButton::clicked, this, &W_Project::pb_create_Action);
    connect(pb_exit_, &QPushButton::clicked, this, &W_Project::pb_exit_Action);
    connect(pb_disconnet_, &QPushButton::clicked, this, &W_Project::pb_disconnet_Action);
    connect(pb_delete_, &QPushButton::clicked, this, &W_Project::pb_delete_Action);
    connect(pb_retry_, &QPushButton::clicked, this, &W_Project::Update);
    connect(lb_project_, &Listbox::cellDoubleClicked, this, &W_Project::lb_project_DoubleClick);
}

int W_Project::menuHeight() const
{
    return menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
}

void W_Project::Event_Open()
{
    // The window's size is that of its content, below the menu bar.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        const QSize size(width(), height() - menuHeight());
        const int left = int(available.width() / 2.0 - size.width() / 2.0);
        const int top = int(available.height() / 2.0 - size.height() / 2.0);
        move(left, top);
        WindowPlacement::keepOnScreen(this);
    }
    Update();
}

void W_Project::Update()
{
    lb_project_->RemoveAllRows();
    Dictionary params { { QStringLiteral("userid"), static_cast<qint64>(App::instance()->UserID) } };
    const RemoteAnswer listed = RemoteApi().Call(QStringLiteral("ListProject"), params);
    const bool failed = !listed.Success();
    if (failed) {
        const RemoteFailureWording wording = listed.wording();
        l_message_->setText(
            kListNotLoaded + wording.reason + QStringLiteral("\n\nDetails: ") + wording.detail);
    }
    l_message_->setVisible(failed);
    pb_retry_->setVisible(failed);
    if (failed)
        return;
    for (const JSONApi& project : listed.answer.Rows()) {
        MarloxApi::AddRowTag(
            lb_project_, project.ValString(QStringLiteral("id")), project.ValString(QStringLiteral("name")));
    }
}

void W_Project::updateLater()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        updatePending_ = false;
        if (openWindow() == this)
            Update();
    });
}

void W_Project::openEditor(const QString& projectId)
{
    auto* editor = new W_IDE(projectId);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &W_IDE::UpdateProjectList, editor, &W_Project::editorClosed);
    editor->show();
}

void W_Project::editorClosed()
{
    // The list open now, which after a sign-out and a new sign-in is not the one that opened
    // the editor; none comes back once the user has signed out.
    W_Project* list = openWindow();
    if (!list || !App::instance() || App::instance()->UserID == 0)
        return;
    // On the way out of the program the editors close one after the other: the list reloads
    // once afterwards, should the program stay (an editor did not close).
    if (list->closingEditors_ || MainMenuBar::isQuitting())
        list->updateLater();
    else
        list->Update();
}

void W_Project::pb_create_Action()
{
    openEditor(QStringLiteral("0"));
}

void W_Project::lb_project_DoubleClick()
{
    lb_project_->setEnabled(false);
    openEditor(lb_project_->RowTag);
    lb_project_->setEnabled(true);
}

void W_Project::pb_delete_Action()
{
    const int row = lb_project_->SelectedRowIndex();
    if (row < 0)
        return;
    // The project of the selected row, however it was selected.
    const QString id = lb_project_->RowTagAt(row);
    if (!MessageDialog::confirmRemoval(kDeleteQuestion, this))
        return;
    Dictionary params { { QStringLiteral("id"), id } };
    // Whatever the server answers, the list shows what it keeps now.
    RemoteApi().Call(QStringLiteral("DeleteProject"), params);
    Update();
}

void W_Project::pb_disconnet_Action()
{
    QString error;
    if (!App::instance()->DisconnectUser(&error)) {
        // On a shared computer the user must not believe they are gone when the next start
        // would open their projects again.
        MessageDialog box;
        box.icon = MessageDialog::Icon::Caution;
        box.message = kNotForgotten;
        box.explanation = QStringLiteral("The local database said: %1").arg(error);
        box.ShowModal(this);
    }
    signingOut_ = true;
    close();
    W_Connexion::instance()->show();
}

void W_Project::pb_exit_Action()
{
    MainMenuBar::quitApplication();
}

void W_Project::closeEvent(QCloseEvent* event)
{
    // There is no close box. Signing out leaves the editors open; the program's way out first
    // lets each editor offer to save, and stays when one of them does not close.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    if (!signingOut_) {
        closingEditors_ = true;
        const bool closed = W_IDE::closeAll();
        closingEditors_ = false;
        if (!closed) {
            event->ignore();
            return;
        }
    }
    if (openWindow() == this)
        openWindow() = nullptr;
    QMainWindow::closeEvent(event);
}
