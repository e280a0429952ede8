#include "w_control.h"

#include "bevelbutton.h"
#include "quorvel.h"
#include "qvcontrol.h"

#include <QPushButton>
#include <QRect>

#include <iterator>
#include <memory>

namespace {

// What a new control of one kind gets besides the values every kind shares.
struct NewControl {
    const char* type;
    const char* name;
    const char* value;
    bool clearsParam; // the weather kinds start without city or measure
    qint64 width;
    qint64 height;
    const char* fontname;
    qint64 fontsize;
    bool pictureOptions; // the picture file starts without refresh and stretched
};

constexpr NewControl kLabel { "label", "Label", "", false, 100, 40, "Arial", 16, false };
constexpr NewControl kDateTime { "datetime", "DateTime", "short-short", false, 100, 40, "Arial", 16, false };
constexpr NewControl kJsonData { "jsondata", "Json", "", false, 100, 40, "Arial", 16, false };
constexpr NewControl kPictureUrl { "pictureurl", "picture from url", "", false, 200, 200, "", 0, false };
constexpr NewControl kWeatherForecast { "weatherforecast", "Weather forecast", "", true, 200, 200, "", 0,
    false };
constexpr NewControl kPictureFile { "picturefile", "Picture from file", "0", false, 200, 200, "", 0, true };
constexpr NewControl kWebcam { "webcam", "webcam", "", false, 200, 200, "", 0, false };
constexpr NewControl kWeatherCondition { "weathercondition", "Weather current", "", true, 200, 200, "Arial",
    16, false };

// Appends a control of `kind` to the palette's editor and makes it the active one, closes the
// palette, then opens the control's property dialog. The control stays in the project whatever
// happens in that dialog.
void addControl(W_Control& palette, const NewControl& kind)
{
    Quorvel* source = palette.source;
    if (!source)
        return;
    auto c = std::make_shared<QVControl>();
    c->name = QString::fromUtf8(kind.name);
    c->value = QString::fromUtf8(kind.value);
    if (kind.clearsParam)
        c->param.clear();
    c->type = QString::fromUtf8(kind.type);
    c->top = 20;
    c->left = 20;
    c->width = kind.width;
    c->height = kind.height;
    c->fontname = QString::fromUtf8(kind.fontname);
    c->fontsize = kind.fontsize;
    c->fontbold = false;
    c->fontitalic = false;
    c->fontunderline = false;
    c->fontalign = 0;
    c->fontcolor = QStringLiteral("&h00ffffff");
    if (kind.pictureOptions) {
        c->autorefresh = false;
        c->resize = false;
    }
    source->liste.append(c);
    source->UpdateListControl();
    source->Click(qint64(source->liste.size()) - 1);
    palette.Close();
    source->ControlMore();
}

} // namespace

W_Control::W_Control(QWidget* parent) : ModalDialog(532, 278, parent)
{
    setWindowTitle(QStringLiteral("Control"));

    pb_close_ = place<QPushButton>("pb_close", { 20, 238, 492, 22 }, QStringLiteral("Cancel"));
    setCancelButton(pb_close_);
    // Cancel adds nothing and undoes nothing (the project counts as modified from the opening):
    // a close asked for from outside, where the window manager offers one, ends the palette as
    // Cancel does.
    setOutsideCloseCancels(true);
    connect(pb_close_, &QPushButton::clicked, this, &W_Control::pb_close_Action);

    // The grid: columns at 20, 188 and 356, rows at 20, 92 and 164.
    bb_addlabel_ = place<BevelButton>("bb_addlabel", { 20, 20, 156, 60 }, QString::fromUtf8("Label"));
    connect(bb_addlabel_, &QPushButton::clicked, this, &W_Control::bb_addlabel_Action);

    bb_adddatetime_
        = place<BevelButton>("bb_adddatetime", { 188, 20, 156, 60 }, QString::fromUtf8("Date && time"));
    connect(bb_adddatetime_, &QPushButton::clicked, this, &W_Control::bb_adddatetime_Action);

    bb_addjason_ = place<BevelButton>("bb_addjason", { 356, 20, 156, 60 }, QString::fromUtf8("Json data"));
    connect(bb_addjason_, &QPushButton::clicked, this, &W_Control::bb_addjason_Action);

    bb_addpictureurl_
        = place<BevelButton>("bb_addpictureurl", { 188, 92, 156, 60 }, QString::fromUtf8("Image URL"));
    connect(bb_addpictureurl_, &QPushButton::clicked, this, &W_Control::bb_addpictureurl_Action);

    bb_addweatherforcast_ = place<BevelButton>(
        "bb_addweatherforcast", { 20, 164, 156, 60 }, QString::fromUtf8("Weather 3 days forecast"));
    connect(bb_addweatherforcast_, &QPushButton::clicked, this, &W_Control::bb_addweatherforcast_Action);

    bb_addpicture_ = place<BevelButton>("bb_addpicture", { 20, 92, 156, 60 }, QString::fromUtf8("Picture"));
    connect(bb_addpicture_, &QPushButton::clicked, this, &W_Control::bb_addpicture_Action);

    bb_addwebcam_ = place<BevelButton>("bb_addwebcam", { 356, 92, 156, 60 }, QString::fromUtf8("Webcam"));
    connect(bb_addwebcam_, &QPushButton::clicked, this, &W_Control::bb_addwebcam_Action);

    // Two pixels below its row.
    bb_addweathercondition_ = place<BevelButton>(
        "bb_addweathercondition", { 188, 166, 156, 60 }, QString::fromUtf8("Current Weather"));
    connect(bb_addweathercondition_, &QPushButton::clicked, this, &W_Control::bb_addweathercondition_Action);

    bb_addwebcam1_
        = place<BevelButton>("bb_addwebcam1", { 356, 164, 156, 60 }, QString::fromUtf8("Slideshow (soon)"));
    bb_addwebcam1_->setEnabled(false);
    connect(bb_addwebcam1_, &QPushButton::clicked, this, &W_Control::bb_addwebcam1_Action);

    // Tab runs down the columns, with "Cancel" after the first one.
    QWidget* const tabOrder[]
        = { bb_addlabel_, bb_addpicture_, bb_addweatherforcast_, pb_close_, bb_adddatetime_,
              bb_addpictureurl_, bb_addweathercondition_, bb_addjason_, bb_addwebcam_, bb_addwebcam1_ };
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void W_Control::pb_close_Action()
{
    Close();
}

void W_Control::bb_addlabel_Action()
{
    addControl(*this, kLabel);
}

void W_Control::bb_adddatetime_Action()
{
    addControl(*this, kDateTime);
}

void W_Control::bb_addjason_Action()
{
    addControl(*this, kJsonData);
}

void W_Control::bb_addpictureurl_Action()
{
    addControl(*this, kPictureUrl);
}

void W_Control::bb_addweatherforcast_Action()
{
    addControl(*this, kWeatherForecast);
}

void W_Control::bb_addpicture_Action()
{
    addControl(*this, kPictureFile);
}

void W_Control::bb_addwebcam_Action()
{
    addControl(*this, kWebcam);
}

void W_Control::bb_addweathercondition_Action()
{
    addControl(*this, kWeatherCondition);
}

void W_Control::bb_addwebcam1_Action() { }
