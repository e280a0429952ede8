#include "w_weatherforecast.h"

#include "canvas.h"
#include "dialogfetch.h"
#include "graphics.h"
#include "qvapi.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// The forecast is drawn at its natural size: three 120-pixel day columns from the left edge.
constexpr qint64 kNaturalZoom = 100;

} // namespace

PropertyDialog::Frame W_Weatherforecast::frame()
{
    Frame f;
    f.title = QStringLiteral("Weather Forecast");
    f.windowHeight = 640;
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Day time condition") };
    f.positionPage = 0;
    f.fontPage = -1;
    f.dayPage = 1;
    f.save = { 20, 568, 410, 22 };
    f.cancel = { 20, 600, 410, 22 };
    f.visible = { 20, 536, 211, 20 };
    f.tabPanel = { 20, 302, 410, 222 };

    f.leftLabel = { 40, 351, 83, 20 };
    f.topLabel = { 40, 383, 83, 20 };
    f.widthLabel = { 40, 415, 83, 20 };
    f.heightLabel = { 40, 447, 83, 20 };
    f.leftField = { 138, 350, 277, 22 };
    f.topField = { 138, 383, 277, 22 };
    f.widthField = { 138, 415, 277, 22 };
    f.heightField = { 138, 447, 277, 22 };

    f.weeklyVisible = { 40, 351, 194, 20 };
    f.dayLabel = { 40, 383, 181, 17 };
    f.day = { 40, 415, 350, 24 };
    f.timeStartLabel = { 40, 447, 115, 17 };
    f.timeStopLabel = { 181, 447, 115, 17 };
    f.timeStart = { 40, 479, 100, 22 };
    f.timeStop = { 181, 479, 100, 22 };
    // The day row and the time pickers open enabled and follow the box from its first change.
    f.dayControlsFollowBoxAtOpening = false;
    return f;
}

W_Weatherforecast::W_Weatherforecast(QWidget* parent) : WeatherKeyDialog(frame(), 205, parent)
{
    c_control_picture_ = place<Canvas>("c_control_picture", { 20, 20, 410, 173 });
    l_message_ = place<QLabel>(c_control_picture_, "l_message", { 28, 32, 394, 41 });
    l_message_->setWordWrap(true);
    l_message_->hide();

    setTabOrder(PushButton1(), TabPanel1());
    setTabOrder(TabPanel1(), cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());
    finishBuilding();
}

void W_Weatherforecast::fillOwnFields()
{
    const QVControl& record = *element();
    tf_control_apikey()->setText(record.value);
    // The city whole, as stored: a forecast's city is never split.
    tf_control_city()->setText(record.param);
}

void W_Weatherforecast::saveOwnFields()
{
    QVControl& record = *element();
    const QString key = tf_control_apikey()->text();
    const QString city = tf_control_city()->text();
    // The forecast the editor keeps was drawn for the key and city saved before: another key or
    // city drops it, so that the editor draws the forecast of what is set now.
    if (key != record.value || city != record.param) {
        record.image = Picture();
        record.image_check = false;
    }
    record.value = key;
    record.param = city;
}

void W_Weatherforecast::Update()
{
    if (!keyAndCityGiven(l_message_)) {
        // A forecast asked for with the fields as they were would no longer be theirs.
        fetcher()->cancel();
        return;
    }
    const QSize size = c_control_picture_->size();
    const QString key = tf_control_apikey()->text();
    const QString city = tf_control_city()->text();
    fetcher()->run([this, size, key, city] {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        if (!picture.isNull())
            picture.fill(Qt::transparent);
        QVApi().GetForecast(picture, key, city, kNaturalZoom);
        return DialogFetch::Apply([this, picture] {
            preview_ = picture;
            // The picture has the canvas's size: shown as it is, neither scaled nor fitted.
            c_control_picture_->onPaint = [this](Graphics& g) {
                if (!preview_.isNull())
                    g.DrawPicture(preview_, 0, 0);
            };
            c_control_picture_->Refresh();
        });
    });
}
