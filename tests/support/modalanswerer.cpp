/*
 * Polls by timer for the active modal message box, whose own event loop keeps the timer firing,
 * notes what it shows in parallel lists, one entry a box, then answers it.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ModalAnswerer::ModalAnswerer()
{
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    texts_.append(box->text());
    titles_.append(box->windowTitle());
    explanations_.append(box->informativeText());
    icons_.append(int(box->icon()));
    QStringList captions;
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        captions.append(button->text());
        // The match is exact, mnemonic mark included: "Yes" does not find a button whose text is
        // "&Yes".
        if (!caption_.isEmpty() && button->text() == caption_)
            chosen = button;
    }
    buttons_.append(captions.join(QLatin1Char('|')));
    // A caption that no button carries falls back to the default button; with neither, accept()
    // closes the box without a click.
    if (chosen)
        chosen->click();
    else if (QAbstractButton* preset = box->defaultButton())
        preset->click();
    else
        box->accept();
}
