/*
 * Builds the webcam dialog on the shared URL dialog, changing only the common frame's title,
 * height, buttons and visibility box.
 */
#include "w_webcam.h"

PropertyDialog::Frame W_Webcam::frame()
{
    Frame f = commonFrame();
    f.title = QStringLiteral("Webcam IP");
    f.windowHeight = 681;
    f.save = { 20, 607, 410, 22 };
    f.cancel = { 20, 639, 410, 22 };
    f.visible = { 21, 575, 211, 20 };
    return f;
}

W_Webcam::W_Webcam(QWidget* parent)
    : UrlPictureDialog(frame(), { QStringLiteral("Webcam URL : (Snapshot URL)"), 317, 38, false }, parent)
{
    finishBuilding();
}
