/*
 * Runs a fixed-size modal dialog that is left through its buttons. Return clicks the default
 * button, while Escape, reject() and, where allowed, an outside close request click the cancel
 * button through pressCancel(); a missing, hidden or disabled button leaves the dialog open.
 * Close() is what ends exec(): it emits Closing() and then calls done().
 */
#include "modaldialog.h"

#include "layoutfont.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

ModalDialog::ModalDialog(int width, int height, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      locks_(new EdgeLocks(this, QSize(width, height)))
{
    setFixedSize(width, height);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
}

void ModalDialog::setPointSize(QWidget* control, int points)
{
    LayoutFont::setSize(control, points);
}

void ModalDialog::setDefaultButton(QPushButton* button)
{
    if (defaultButton_ && defaultButton_ != button)
        defaultButton_->setDefault(false);
    // Stored before the clean-up below, which spares the button held here.
    defaultButton_ = button;
    clearAutoDefaults();
    if (button)
        button->setDefault(true);
}

void ModalDialog::setCancelButton(QPushButton* button)
{
    cancelButton_ = button;
}

void ModalDialog::clearAutoDefaults()
{
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        if (button != defaultButton_)
            button->setDefault(false);
    }
}

void ModalDialog::ShowModal()
{
    exec();
}

void ModalDialog::Close()
{
    // Ignores a repeated call, such as one from a Closing() slot, until showEvent() clears
    // closed_.
    if (closing_ || closed_)
        return;
    closing_ = true;
    // A slot may delete the dialog; the guarded pointer is then null and no member is touched
    // again.
    QPointer<ModalDialog> alive(this);
    emit Closing();
    if (!alive)
        return;
    closed_ = true;
    // closing_ is still set here, so a close event arriving during done() does not click Cancel.
    done(QDialog::Rejected);
    closing_ = false;
}

// QDialog's own version would end the dialog at once, without Closing().
void ModalDialog::reject()
{
    pressCancel();
}

void ModalDialog::showEvent(QShowEvent* event)
{
    closed_ = false;
    // Buttons made after setDefaultButton would otherwise answer Return when focused.
    clearAutoDefaults();
    QDialog::showEvent(event);
    WindowPlacement::keepOnScreen(this);
}

void ModalDialog::pressCancel()
{
    if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled())
        cancelButton_->click();
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag are not tested, so Shift+Return and keypad Enter count as plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (defaultButton_ && defaultButton_->isVisible() && defaultButton_->isEnabled())
            defaultButton_->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        pressCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalDialog::closeEvent(QCloseEvent* event)
{
    // Only Close() closes the dialog. A close from outside is refused, whether the window system
    // or the program asks: the dialog's buttons are its only ways out.
    event->ignore();
    if (!closing_ && outsideCloseCancels_)
        pressCancel();
}
