/*
 * Lays out the controls the weather dialogs share and turns a press of "Test" into the derived
 * dialog's Update(). That override passes its own message label to keyAndCityGiven() and fetches
 * only on true. The base constructor runs first, so derived controls come after these.
 */
#include "weatherkeydialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

WeatherKeyDialog::WeatherKeyDialog(const Frame& frame, int keyTop, QWidget* parent)
    : PropertyDialog(frame, parent)
{
    // All rows follow from keyTop: at 205 the hint stands at 237 and the city caption at 270, its
    // field at 269.
    const int cityTop = keyTop + 65;
    Label1_ = place<QLabel>("Label1", { 20, keyTop, 77, 20 }, QStringLiteral("Api Key :"));
    Label2_ = place<QLabel>("Label2", { 20, cityTop, 92, 20 }, QStringLiteral("City :"));
    tf_control_apikey_ = place<QLineEdit>("tf_control_apikey", { 109, keyTop - 1, 321, 22 });
    // The key is a credential: it is not shown to whoever looks at the screen.
    tf_control_apikey_->setEchoMode(QLineEdit::Password);
    tf_control_city_ = place<QLineEdit>("tf_control_city", { 109, cityTop - 1, 229, 22 });
    Label3_ = place<QLabel>("Label3", { 20, keyTop + 32, 410, 20 },
        QStringLiteral("You can have your own ApiKey from weather.quorvel.example"));
    setPointSize(Label3_, 12);
    PushButton1_ = place<QPushButton>("PushButton1", { 350, cityTop - 1, 80, 20 }, QStringLiteral("Test"));
    // Return belongs to "Save", also while the focus is on this button.
    PushButton1_->setAutoDefault(false);

    // A derived dialog continues this chain from PushButton1.
    setTabOrder(tf_control_apikey_, tf_control_city_);
    setTabOrder(tf_control_city_, PushButton1_);
    connect(PushButton1_, &QPushButton::clicked, this, &WeatherKeyDialog::PushButton1_Action);
}

void WeatherKeyDialog::PushButton1_Action()
{
    Update();
}

bool WeatherKeyDialog::keyAndCityGiven(QLabel* message) const
{
    // Hidden first, so that an earlier test's message disappears once both fields are filled.
    message->hide();
    QString missing;
    if (tf_control_apikey_->text().isEmpty())
        missing = QStringLiteral("Please enter Api Key");
    else if (tf_control_city_->text().isEmpty())
        missing = QStringLiteral("Please enter the city");
    if (missing.isEmpty())
        return true;
    message->setText(missing);
    message->show();
    return false;
}
