#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// A display screen that a project is shown on, found on the server by its device key.
struct QVScreen {
    QString name;
    QString uniquekey;
    qint64 project = 0; // 0 when detached
    qint64 width = 0;
    qint64 height = 0;
    qint64 id = 0;

    // Not stored: attached in the editor while the project had no id yet. The project's first
    // save gives the screen the id the server answers.
    bool attachOnSave = false;
};

using QVScreenRef = std::shared_ptr<QVScreen>;
