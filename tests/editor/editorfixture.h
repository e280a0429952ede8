#pragma once

#include "quorvel.h"
#include "standinfixture.h"
#include "w_ide.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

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
        window = std::make_unique<W_IDE>(QString::number(id));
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

// Answers the editor's own modal dialogs as they show: each one that is not a message box is
// handed to `answer` once.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::function<void(QDialog*)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || qobject_cast<QMessageBox*>(dialog) || !dialog->isVisible() || dialog == last_)
                return;
            last_ = dialog;
            shown << QString::fromLatin1(dialog->metaObject()->className());
            answer_(dialog);
        });
        timer_.start();
    }

    QStringList shown; // class names, in order

private:
    std::function<void(QDialog*)> answer_;
    QTimer timer_;
    QPointer<QDialog> last_;
};
