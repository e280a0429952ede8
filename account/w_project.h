#pragma once

#include <QMainWindow>

// The project list window of the signed-in user.
class W_Project : public QMainWindow {
    Q_OBJECT
public:
    // The one project list window: the open one, or a new one when none is open. The caller
    // shows it.
    static W_Project* Instance();

private:
    W_Project();
};
