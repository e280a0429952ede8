#pragma once

#include "dialogdriver.h"
#include "quorvel.h"
#include "standinfixture.h"
#include "w_ide.h"

#include <memory>

// An editor window that does not load its project when it is shown: the tests give it its
// editor object themselves.
class BareEditorWindow : public W_IDE {
public:
    using W_IDE::W_IDE;
    void Event_Open() override { }
};

// An editor window with its editor object on a project of the stand-in, the window not shown.
class EditorFixture : public StandinFixture {
protected:
    void TearDown() override
    {
        window.reset();
        StandinFixture::TearDown();
    }

    // Opens project `id` (0: a new one) as the program does: the window, then its editor object.
    Quorvel& open(qint64 id)
    {
        window = std::make_unique<BareEditorWindow>(QString::number(id));
        window->qv = std::make_unique<Quorvel>(id, window.get());
        return *window->qv;
    }

    // A control added straight to the open editor.
    QVControl& add(const QString& type, qint64 left, qint64 top, qint64 width, qint64 height)
    {
        auto c = std::make_shared<QVControl>();
        c->type = type;
        c->name = type + QString::number(window->qv->liste.size());
        c->left = left;
        c->top = top;
        c->width = width;
        c->height = height;
        window->qv->liste.append(c);
        return *c;
    }

    std::unique_ptr<W_IDE> window;
};
