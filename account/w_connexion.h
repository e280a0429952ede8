#pragma once

#include <QDialog>

// The sign-in window: a movable modal window through which the user gets into the program.
class W_Connexion : public QDialog {
    Q_OBJECT
public:
    // The one sign-in window: the open one, or a new one when none is open. The caller shows it.
    static W_Connexion* Instance();

private:
    W_Connexion();
};
