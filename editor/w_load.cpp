#include "w_load.h"

#include "messagedialog.h"
#include "w_ide.h"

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

void W_Load::paintNow()
{
    // Before its first exposure the window has nothing on screen to bring up to date.
    if (!isVisible() || !testAttribute(Qt::WA_Mapped))
        return;
    const Shown now { l_action_->text(), pb_action_->text(), true };
    if (now == painted_)
        return;
    painted_ = now;
    // repaint() paints and flushes at once, without the event loop, so that nothing else
    // (input, timers, other windows' paints) runs in the middle of the load.
    repaint();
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
