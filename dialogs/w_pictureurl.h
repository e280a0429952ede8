#pragma once

#include "urlpicturedialog.h"

// The property dialog of a picture-from-URL control: the URL dialog with its refresh setting,
// "Auro refresh" and the delay menu, whose rows are there from the dialog's creation on.
class W_PictureUrl : public UrlPictureDialog {
    Q_OBJECT
public:
    explicit W_PictureUrl(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    QCheckBox* cb_control_autorefresh() const { return refreshBox(); }
    QLabel* l_name3() const { return delayLabel(); }
    PopupMenu* pm_control_delay() const { return delayMenu(); }
};
