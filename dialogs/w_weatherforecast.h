#pragma once

#include "weatherkeydialog.h"

#include <QImage>

class Canvas;

// The property dialog of a weather-forecast control: the weather-service key and the city, a
// "Test" that draws the three-day forecast into the preview area, and the frame's position, size
// and weekly window. Only "Test" fetches: opening and typing draw nothing, and what a test drew
// lives in the dialog alone, never in the record.
class W_Weatherforecast : public WeatherKeyDialog {
    Q_OBJECT
public:
    explicit W_Weatherforecast(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    Canvas* c_control_picture() const { return c_control_picture_; }
    QLabel* l_message() const { return l_message_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name8() const { return dayLabel(); }
    QLabel* l_name9() const { return timeStartLabel(); }
    QLabel* l_name10() const { return timeStopLabel(); }

    // What the preview area shows: the picture of the last test that passed its checks, the
    // canvas's size; null before the first.
    const QImage& preview() const { return preview_; }

    // Checks the key, then the city (a message over the preview for the first that is empty),
    // then draws their forecast into a new picture that becomes the preview; a forecast that
    // cannot be had leaves that picture empty.
    void Update() override;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    // Opening never fetches: the forecast is drawn by "Test" alone.
    void drawOpeningPreview() override { }

private:
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QImage preview_;
};
