#pragma once

#include "urlpicturedialog.h"

// The property dialog of a webcam control: the URL dialog of a snapshot, without a refresh
// setting. Its "Save" stores no refresh (auto refresh off, delay 0), whatever the record held.
class W_Webcam : public UrlPictureDialog {
    Q_OBJECT
public:
    explicit W_Webcam(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();
};
