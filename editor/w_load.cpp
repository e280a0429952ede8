#include "w_load.h"

#include "messagedialog.h"
#include "w_ide.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <exception>

W_Load::W_Load(W_IDE* source) : ModalDialog(600, 118, source), mysource(source)
{
    setWindowTitle(QStringLiteral("Untitled"));
    // Only its editor window waits for the project: the project list and the other editors
    // stay usable meanwhile.
    setWindowModality(Qt::WindowModal);

    l_action_ = place<QLabel>("l_action", { 20, 20, 560, 46 }, QStringLiteral("Initializing"));
    l_action_->setWordWrap(true);
    l_action_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l_action_->setTextInteractionFlags(Qt::NoTextInteraction);

    pb_action_ = place<QProgressBar>("pb_action", { 20, 78, 560, 20 });
    pb_action_->setRange(0, 100);
    pb_action_->setValue(0);
    pb_action_->installEventFilter(this);

    t_work_.setObjectName(QStringLiteral("t_work"));
    t_work_.setInterval(workDelayMs.get());
    t_work_.setSingleShot(true);
    connect(&t_work_, &QTimer::timeout, this, &W_Load::t_work_Action);
}

void W_Load::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // The work runs once, a second after the window first shows.
    if (!started_) {
        started_ = true;
        t_work_.start();
    }
}

bool W_Load::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pb_action_ && event->type() == QEvent::Paint)
        paintedBar_ = pb_action_->text();
    return ModalDialog::eventFilter(watched, event);
}

void W_Load::paintNow()
{
    // Before its first exposure the window has nothing on screen to bring up to date.
    if (!isVisible() || !testAttribute(Qt::WA_Mapped))
        return;
    if (!barHeld_) {
        // The bar's own paints wait while the load holds the thread; they come back with the
        // event loop, which the load returns to only as it ends, and the bar then shows what it
        // holds by then.
        barHeld_ = true;
        pb_action_->setUpdatesEnabled(false);
        QTimer::singleShot(0, this, [this] {
            barHeld_ = false;
            pb_action_->setUpdatesEnabled(true);
        });
    }
    if (!painted_ || l_action_->text() != paintedLabel_) {
        painted_ = true;
        paintedLabel_ = l_action_->text();
        paintPart(rect());
        return;
    }
    // The clock first: the bar's text is worked out anew at each call, which a load of thousands
    // of records would feel.
    if (sincePainted_.elapsed() >= barFrameMs.get() && pb_action_->text() != paintedBar_)
        paintPart(pb_action_->geometry());
}

void W_Load::paintPart(const QRect& part)
{
    // A paint leaves out a control whose updates are off: the bar's are on for this one.
    pb_action_->setUpdatesEnabled(true);
    // repaint() paints and flushes at once, without the event loop, so that nothing else
    // (input, timers, other windows' paints) runs in the middle of the load.
    repaint(part);
    pb_action_->setUpdatesEnabled(false);
    sincePainted_.start();
}

void W_Load::t_work_Action()
{
    QString failure;
    try {
        if (mysource)
            mysource->Init();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    QPointer<W_IDE> window(mysource);
    Close();
    if (failure.isNull()) {
        // Told once the loading window is gone, over the editor that shows what was read.
        if (window && window->qv)
            window->qv->reportUnread();
        return;
    }
    MessageDialog message;
    message.icon = MessageDialog::Icon::Stop;
    message.message = QStringLiteral("The project could not be loaded.");
    message.explanation = failure;
    message.ShowModal(window);
}
