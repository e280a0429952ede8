/*
 * Adapts the shared URL picture frame with its own title, height and bottom controls.
 */
#include "w_pictureurl.h"

PropertyDialog::Frame W_PictureUrl::frame()
{
    // Fields not set below keep their commonFrame() values.
    Frame f = commonFrame();
    f.title = QStringLiteral("PictureURL");
    f.windowHeight = 713;
    f.save = { 20, 639, 410, 22 };
    f.cancel = { 20, 671, 410, 22 };
    f.visible = { 21, 607, 211, 20 };
    return f;
}

W_PictureUrl::W_PictureUrl(QWidget* parent)
    : UrlPictureDialog(frame(), { QStringLiteral("Image URL :"), 137, 37, true }, parent)
{
    finishBuilding();
}
