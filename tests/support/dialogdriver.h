#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the program's own modal dialogs as they show: each one that is not a message box is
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
            // Answered from a fresh turn of the event loop: an answer that opens the next dialog
            // (the palette opens the new control's properties) must not run inside this timer's
            // slot, which would keep the timer from seeing that dialog.
            QTimer::singleShot(0, this, [this, shownDialog = QPointer<QDialog>(dialog)] {
                if (shownDialog)
                    answer_(shownDialog);
            });
        });
        timer_.start();
    }

    QStringList shown; // class names, in order

private:
    std::function<void(QDialog*)> answer_;
    QTimer timer_;
    QPointer<QDialog> last_;
};
