#include "w_connexion.h"

#include <QPointer>

W_Connexion* W_Connexion::Instance()
{
    static QPointer<W_Connexion> window;
    if (!window)
        window = new W_Connexion();
    return window;
}

W_Connexion::W_Connexion()
{
    setObjectName(QStringLiteral("W_Connexion"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(700, 400);
}
