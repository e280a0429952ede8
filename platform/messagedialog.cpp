/*
 * Builds a message box from the fields on each call, runs it and reduces the answer to whether the
 * action button was clicked. Showing only reads the fields, so one object can be shown again.
 * confirmRemoval() takes the same path with a local dialog that it fills in first.
 */
#include "messagedialog.h"

#include "windowplacement.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool MessageDialog::ShowModal(QWidget* parent) const
{
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setWindowModality(Qt::ApplicationModal);
    // Has to come before exec(), which shows the box and returns only after the answer.
    WindowPlacement::keepOnScreenWhenShown(&box);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Note:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Caution:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // Messages carry server and file texts: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(explanation);
    QPushButton* action = box.addButton(actionCaption, QMessageBox::AcceptRole);
    box.setDefaultButton(action);
    if (cancelVisible) {
        // Qt supplies the wording of its standard Cancel button; a caption of its own needs the
        // reject role spelled out.
        box.setEscapeButton(cancelCaption.isEmpty() ? box.addButton(QMessageBox::Cancel)
                                                    : box.addButton(cancelCaption, QMessageBox::RejectRole));
    }
    box.exec();
    return box.clickedButton() == action;
}

bool MessageDialog::confirmRemoval(const QString& message, QWidget* parent)
{
    MessageDialog dialog;
    dialog.icon = Icon::Caution;
    dialog.message = message;
    dialog.explanation = QStringLiteral("This action can't be redo ");
    dialog.actionCaption = QStringLiteral("Delete");
    dialog.cancelVisible = true;
    return dialog.ShowModal(parent);
}
