#include "openfiledialog.h"

#include "windowplacement.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace OpenFileDialog {

namespace {

Hook& installedHook()
{
    static Hook hook;
    return hook;
}

} // namespace

QString Show(const QString& mimeType)
{
    if (const Hook& hook = installedHook())
        return hook(mimeType);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setMimeTypeFilters({ mimeType });
    WindowPlacement::keepOnScreenWhenShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void setHook(Hook hook)
{
    installedHook() = std::move(hook);
}

} // namespace OpenFileDialog
