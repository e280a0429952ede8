#pragma once

#include "propertydialog.h"

// What the two weather dialogs share: the weather-service key (masked: it is a credential), the
// line that says where to get one, the city, and "Test", which checks that neither field is
// empty before it asks the service anything.
class WeatherKeyDialog : public PropertyDialog {
    Q_OBJECT
public:
    QLabel* Label1() const { return Label1_; }
    QLabel* Label2() const { return Label2_; }
    QLabel* Label3() const { return Label3_; }
    QLineEdit* tf_control_apikey() const { return tf_control_apikey_; }
    QLineEdit* tf_control_city() const { return tf_control_city_; }
    QPushButton* PushButton1() const { return PushButton1_; }

    // "Test": runs Update().
    void PushButton1_Action();

protected:
    // The key row's caption stands at `keyTop`; the hint and the city row follow below it. The
    // dialog that builds on these controls calls finishBuilding() once it has added its own.
    WeatherKeyDialog(const Frame& frame, int keyTop, QWidget* parent);

    // Hides `message`, then shows on it the message of the first empty field, key before city;
    // true when both hold text. Only the empty text fails: blanks are sent as typed.
    bool keyAndCityGiven(QLabel* message) const;

private:
    QLabel* Label1_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLineEdit* tf_control_apikey_ = nullptr;
    QLineEdit* tf_control_city_ = nullptr;
    QLabel* Label3_ = nullptr;
    QPushButton* PushButton1_ = nullptr;
};
