#include "w_load.h"

#include "w_ide.h"

#include <QLabel>
#include <QProgressBar>

W_Load::W_Load(W_IDE* source)
    : QDialog(source, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mysource(source)
{
    setFixedSize(600, 118);
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowModality(Qt::WindowModal);

    l_action_ = new QLabel(QStringLiteral("Initializing"), this);
    l_action_->setObjectName(QStringLiteral("l_action"));
    l_action_->setGeometry(20, 20, 560, 46);
    l_action_->setWordWrap(true);
    l_action_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pb_action_ = new QProgressBar(this);
    pb_action_->setObjectName(QStringLiteral("pb_action"));
    pb_action_->setGeometry(20, 78, 560, 20);
    pb_action_->setRange(0, 100);
    pb_action_->setValue(0);
}
