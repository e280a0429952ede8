#pragma once

#include "weatherkeydialog.h"

#include <QList>

#include <optional>

class QRadioButton;

// The property dialog of a current-weather control: the weather-service key, the city and one of
// eight measures, the text around the value, the font, and a preview of prefix, the value fetched
// now and suffix. The record's `param` holds the city and the measure index joined by the
// application's separator. Nothing is written into the record but by "Save", which also marks
// the control's cached value stale so that the editor fetches it again.
class W_WeatherCondition : public WeatherKeyDialog {
    Q_OBJECT
public:
    // The eight measures, in the order of their index.
    static constexpr int kMeasures = 8;

    explicit W_WeatherCondition(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    // A weather selection text split into the city (the text before the first separator, or
    // the whole text) and the measure index; no index when the second part is missing or is
    // not a whole number from 0 to 7. Parts after the second are not read.
    struct Selection {
        QString city;
        std::optional<int> measure;
    };
    static Selection splitSelection(const QString& param, const QString& separator);

    // The measure buttons, one radio group: member `index` 0 to 7, null for another index.
    QRadioButton* rb_control_selection(int index) const;
    QLabel* l_message() const { return l_message_; }
    QLabel* l_preview() const { return l_preview_; }
    QLabel* l_name6() const { return l_name6_; }
    QLineEdit* tf_control_prefix() const { return tf_control_prefix_; }
    QLabel* l_name7() const { return l_name7_; }
    QLineEdit* tf_control_sufix() const { return tf_control_sufix_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name3() const { return fontNameLabel(); }
    QLabel* l_name4() const { return fontSizeLabel(); }
    QLabel* l_name11() const { return styleLabel(); }
    QLabel* l_name5() const { return alignLabel(); }
    QLabel* l_name12() const { return colorLabel(); }
    QLabel* l_name8() const { return dayLabel(); }
    QLabel* l_name9() const { return timeStartLabel(); }
    QLabel* l_name10() const { return timeStopLabel(); }

    // The locale of the preview's numbers (a name such as "fr_FR"); empty, the user's.
    void setPreviewLocale(const QString& locale) { previewLocale_ = locale; }

    // Checks the key, then the city (a message for the first that is empty, and the preview
    // stays as it was); then fetches the pressed measure (the first one, when none is) and shows
    // prefix, value and suffix in the font page's font. A value that cannot be had is empty.
    void Update() override;

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;
    void fillAfterDayWindow() override;

private:
    // The index of the first pressed measure button; none when no button is pressed.
    std::optional<int> pressedMeasure() const;

    QList<QRadioButton*> rb_control_selection_;
    QLabel* l_message_ = nullptr;
    QLabel* l_preview_ = nullptr;
    QLabel* l_name6_ = nullptr;
    QLineEdit* tf_control_prefix_ = nullptr;
    QLabel* l_name7_ = nullptr;
    QLineEdit* tf_control_sufix_ = nullptr;
    QString previewLocale_;
    // While the fields are being filled their change handlers draw nothing: the preview is
    // fetched once, when every field holds the record.
    bool filling_ = false;
};
