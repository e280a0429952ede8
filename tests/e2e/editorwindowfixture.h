#pragma once

#include "app.h"
#include "projects.h"
#include "quorvel.h"
#include "standinfixture.h"
#include "w_ide.h"
#include "w_load.h"

#include <QTest>

#include <memory>

// A signed-in user (id 42) with one project on the stand-in, and the editor window that opens it,
// with the surroundings that a road gives it (its colour picker, file chooser and clock).
class EditorWindowFixture : public StandinFixture {
protected:
    // Signs the user in and stores the project the window opens.
    void addProject(const QString& name, qint64 width, qint64 height, const QString& backcolor)
    {
        App::instance()->UserID = 42;
        id = standin::Projects::addProject(server().store(), 42, name, width, height, backcolor);
    }

    void TearDown() override
    {
        window.reset();
        App::instance()->UserID = 0;
        StandinFixture::TearDown();
    }

    // Opens the project in a new editor window, as the project list does, and waits until the
    // loading window has closed.
    void openWindow()
    {
        window = std::make_unique<W_IDE>(QString::number(id));
        window->surroundings = surroundings;
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window->ww_load && !window->ww_load->isVisible() && window->qv, 10000);
    }

    qint64 id = 0;
    // Handed to each window that openWindow opens.
    Quorvel::Surroundings surroundings;
    std::unique_ptr<W_IDE> window;

private:
    // The loading window's second before it loads is the editor tests' to check; here it would
    // only add up over the windows a road opens.
    const ScopedOverride<int> loadDelay_ { W_Load::workDelayMs, 10 };
};
