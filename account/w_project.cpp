#include "w_project.h"

#include "mainmenubar.h"

#include <QPointer>

W_Project* W_Project::Instance()
{
    static QPointer<W_Project> window;
    if (!window)
        window = new W_Project();
    return window;
}

W_Project::W_Project()
{
    setObjectName(QStringLiteral("W_Project"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvel"));
    setMenuBar(MainMenuBar::create(this));
    setMinimumSize(64, 64);
    resize(700, 400);
}
