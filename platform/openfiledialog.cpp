/*
 * Answers from the stored function when one is set, otherwise runs a modal file dialog over the
 * active window.
 */
#include "openfiledialog.h"

#include "windowplacement.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

QString OpenFileDialog::Show(const QString& mimeType) const
{
    if (answer_)
        return answer_(mimeType);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setMimeTypeFilters({ mimeType });
    WindowPlacement::keepOnScreenWhenShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // An empty selection gives empty text here, as a cancel does.
    return dialog.selectedFiles().value(0);
}
