#pragma once

#include "edgelocks.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRect>

#include <utility>

// A fixed-size, movable dialog that holds the whole application's input while it is shown. Its
// title bar has no close, minimise or maximise button: it is left through its own buttons.
//
// Return presses the default button and no other; Escape presses the cancel button, and does
// nothing when there is none. Close() raises Closing() while the dialog is still there, then hides
// it and ends ShowModal(); nothing else closes it. A close asked for from outside the dialog (the
// window manager's close box or Alt+F4, where the window manager offers one all the same, or the
// program's end asking every window) is refused and changes nothing: the dialog stays as the user
// left it, and a quit stops there. A dialog whose cancel loses nothing may let such a close press
// its cancel button instead (setOutsideCloseCancels).
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    ModalDialog(int width, int height, QWidget* parent = nullptr);

    // The button that Return presses (none: Return presses nothing).
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const { return defaultButton_; }
    // The button that Escape presses.
    void setCancelButton(QPushButton* button);
    QPushButton* cancelButton() const { return cancelButton_; }
    // Whether a close asked for from outside presses the cancel button (when there is one), rather
    // than being refused with nothing pressed; off unless set.
    void setOutsideCloseCancels(bool cancels) { outsideCloseCancels_ = cancels; }

    // Shows the dialog and returns when it has closed.
    void ShowModal();
    // Raises Closing(), then hides the dialog and ends ShowModal(). Closing a dialog that is
    // already closing, or closed and not shown again since, does nothing.
    void Close();
    // Presses the cancel button, as Escape does (QDialog's own way to cancel).
    void reject() override;

signals:
    // The dialog is about to close: it is still shown, with everything as the user left it.
    void Closing();

protected:
    // A new control of the dialog, named and placed (see EdgeLocks::place): the arguments go
    // to its constructor before the parent (a caption, a text). The dialog never changes size,
    // so nothing is locked to an edge.
    template <typename Control, typename... Args>
    Control* place(const char* name, const QRect& geometry, Args&&... args)
    {
        return locks_->place<Control>(name, geometry, EdgeLocks::None, std::forward<Args>(args)...);
    }
    // A new control on a panel of the dialog, its place given in the dialog's coordinates.
    template <typename Control, typename... Args>
    Control* place(QWidget* panel, const char* name, const QRect& geometry, Args&&... args)
    {
        return locks_->place<Control>(panel, name, geometry, EdgeLocks::None, std::forward<Args>(args)...);
    }
    // Sets the size of a control's font in layout points (see LayoutFont), keeping the rest of it.
    static void setPointSize(QWidget* control, int points);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // No button but the default one answers Return, also when it has the focus.
    void clearAutoDefaults();
    void pressCancel();

    EdgeLocks* locks_;
    QPointer<QPushButton> defaultButton_;
    QPointer<QPushButton> cancelButton_;
    bool closing_ = false;
    bool closed_ = false;
    bool outsideCloseCancels_ = false;
};
