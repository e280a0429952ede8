#include "w_weathercondition.h"

#include "appconstants.h"
#include "dialogfetch.h"
#include "qvapi.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

struct MeasureButton {
    const char* caption;
    QRect place;
};

// The measure buttons by index: the left column holds 0 to 4, the right one 5 to 7.
const MeasureButton kMeasureButtons[W_WeatherCondition::kMeasures] = {
    { "Temperature in C", { 40, 362, 185, 20 } },
    { "Temperature in F", { 40, 394, 185, 20 } },
    { "Humidity", { 40, 426, 185, 20 } },
    { "Pressure in millibars", { 40, 458, 185, 20 } },
    { "Pressure in inches", { 40, 490, 185, 20 } },
    { "Precipitation iin millimeters", { 227, 362, 193, 20 } },
    { "Precipitation in inches", { 227, 394, 185, 20 } },
    { "UV", { 227, 426, 185, 20 } },
};

// Focus takes the measures row by row, left before right.
constexpr int kMeasureFocusOrder[W_WeatherCondition::kMeasures] = { 0, 5, 1, 6, 2, 7, 3, 4 };

// Sets a radio button of an exclusive group on or off; off too when it is the group's pressed one.
void setPressed(QRadioButton* button, bool pressed)
{
    button->setAutoExclusive(false);
    button->setChecked(pressed);
    button->setAutoExclusive(true);
}

} // namespace

PropertyDialog::Frame W_WeatherCondition::frame()
{
    Frame f;
    f.title = QStringLiteral("Current Weather");
    f.windowHeight = 645;
    f.pages = { QStringLiteral("Selection"), QStringLiteral("Position && size"), QStringLiteral("Font"),
        QStringLiteral("Day time condition") };
    f.positionPage = 1;
    f.fontPage = 2;
    f.dayPage = 3;

    f.save = { 20, 571, 410, 22 };
    f.cancel = { 20, 603, 410, 22 };
    f.visible = { 20, 539, 211, 20 };
    f.tabPanel = { 20, 305, 410, 222 };

    f.leftLabel = { 40, 354, 83, 20 };
    f.topLabel = { 40, 386, 83, 20 };
    f.widthLabel = { 40, 418, 83, 20 };
    f.heightLabel = { 40, 450, 83, 20 };
    f.leftField = { 138, 353, 277, 22 };
    f.topField = { 138, 386, 277, 22 };
    f.widthField = { 138, 418, 277, 22 };
    f.heightField = { 138, 450, 277, 22 };

    f.fontNameLabel = { 40, 350, 181, 17 };
    f.fontName = { 40, 382, 271, 20 };
    f.fontSizeLabel = { 324, 350, 92, 15 };
    f.fontSize = { 324, 382, 80, 21 };
    f.styleLabel = { 40, 414, 61, 20 };
    f.style = { 107, 414, 270, 24 };
    f.alignLabel = { 40, 446, 61, 20 };
    f.align = { 107, 446, 270, 24 };
    f.colorLabel = { 40, 478, 61, 20 };
    f.color = { 107, 478, 121, 22 };
    f.pick = { 336, 478, 80, 20 };

    f.weeklyVisible = { 40, 354, 194, 20 };
    f.dayLabel = { 40, 386, 181, 17 };
    f.day = { 40, 418, 350, 24 };
    f.timeStartLabel = { 40, 450, 115, 17 };
    f.timeStopLabel = { 181, 450, 115, 17 };
    f.timeStart = { 40, 482, 100, 22 };
    f.timeStop = { 181, 482, 100, 22 };
    // The day row and the time pickers open enabled and follow the box from its first change.
    f.dayControlsFollowBoxAtOpening = false;

    f.labelNames.style = "l_name11";
    f.labelNames.color = "l_name12";
    return f;
}

W_WeatherCondition::W_WeatherCondition(QWidget* parent) : WeatherKeyDialog(frame(), 173, parent)
{

    // One name for the eight, told apart by their index: one radio group on the first page.
    QWidget* selection = page(0);
    for (int index = 0; index < kMeasures; ++index) {
        const MeasureButton& row = kMeasureButtons[index];
        auto* button = place<QRadioButton>(
            selection, "rb_control_selection", row.place, QString::fromUtf8(row.caption));
        button->setProperty("controlIndex", index);
        rb_control_selection_.append(button);
    }
    rb_control_selection_.first()->setChecked(true);

    l_message_ = place<QLabel>("l_message", { 20, 124, 410, 41 });
    l_message_->setWordWrap(true);
    l_message_->hide();
    l_preview_ = place<QLabel>("l_preview", { 20, 20, 410, 87 });
    // The fetched value and the texts around it are shown as they are: markup stays text.
    l_preview_->setTextFormat(Qt::PlainText);
    l_preview_->setWordWrap(false);
    l_name6_ = place<QLabel>("l_name6", { 20, 271, 88, 20 }, QStringLiteral("Prefix :"));
    tf_control_prefix_ = place<QLineEdit>("tf_control_prefix", { 124, 270, 116, 22 });
    l_name7_ = place<QLabel>("l_name7", { 252, 272, 67, 20 }, QStringLiteral("Sufixe :"));
    tf_control_sufix_ = place<QLineEdit>("tf_control_sufix", { 337, 271, 93, 22 });

    setTabOrder(PushButton1(), tf_control_prefix_);
    setTabOrder(tf_control_prefix_, tf_control_sufix_);
    setTabOrder(tf_control_sufix_, TabPanel1());
    QWidget* previous = TabPanel1();
    for (int index : kMeasureFocusOrder) {
        setTabOrder(previous, rb_control_selection_.at(index));
        previous = rb_control_selection_.at(index);
    }
    setTabOrder(TabPanel1(), cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    for (QLineEdit* field : { tf_control_prefix_, tf_control_sufix_ })
        connect(field, &QLineEdit::textChanged, this, &W_WeatherCondition::Update);
    finishBuilding();
}

QRadioButton* W_WeatherCondition::rb_control_selection(int index) const
{
    return rb_control_selection_.value(index, nullptr);
}

W_WeatherCondition::Selection W_WeatherCondition::splitSelection(
    const QString& param, const QString& separator)
{
    const QStringList parts = param.split(separator);
    Selection selection { parts.first(), std::nullopt };
    if (parts.size() < 2)
        return selection;
    bool whole = false;
    const qint64 index = parts.at(1).trimmed().toLongLong(&whole);
    if (whole && index >= 0 && index < kMeasures)
        selection.measure = int(index);
    return selection;
}

std::optional<int> W_WeatherCondition::pressedMeasure() const
{
    for (int index = 0; index < kMeasures; ++index) {
        if (rb_control_selection_.at(index)->isChecked())
            return index;
    }
    return std::nullopt;
}

void W_WeatherCondition::fillOwnFields()
{
    filling_ = true;
    const QVControl& record = *element();
    tf_control_apikey()->setText(record.value);
    if (record.param.isEmpty()) {
        // A new control: no city yet, and the first measure.
        tf_control_city()->clear();
        rb_control_selection_.first()->setChecked(true);
    } else {
        const Selection selection = splitSelection(record.param, AppConstants::separator);
        tf_control_city()->setText(selection.city);
        // A measure this dialog cannot show selects none; "Save" then keeps the record's text.
        for (QRadioButton* button : rb_control_selection_)
            setPressed(button, false);
        if (selection.measure)
            rb_control_selection_.at(*selection.measure)->setChecked(true);
    }
    tf_control_prefix_->setText(record.prefix);
    tf_control_sufix_->setText(record.sufix);
}

void W_WeatherCondition::fillAfterDayWindow()
{
    filling_ = false;
}

void W_WeatherCondition::saveOwnFields()
{
    QVControl& record = *element();
    record.value = tf_control_apikey()->text();
    // With no measure pressed the record's selection stays whole: the city alone would lose its
    // measure.
    if (const std::optional<int> measure = pressedMeasure())
        record.param = tf_control_city()->text() + AppConstants::separator + QString::number(*measure);
    record.prefix = tf_control_prefix_->text();
    record.sufix = tf_control_sufix_->text();
    // The value shown in the editor is fetched again, for what was saved.
    record.json_check = false;
}

void W_WeatherCondition::Update()
{
    // Nothing to ask before a record is set, nor while its fields are filled in one by one.
    if (!element() || filling_)
        return;
    if (!keyAndCityGiven(l_message_)) {
        // A value asked for with the fields as they were would no longer be theirs.
        fetcher()->cancel();
        return;
    }
    const QString key = tf_control_apikey()->text();
    const QString city = tf_control_city()->text();
    const int measure = pressedMeasure().value_or(0);
    const QString locale = previewLocale_;
    fetcher()->run([this, key, city, measure, locale] {
        const QString value = QVApi().GetCurrentCondition(key, city, measure, locale);
        return DialogFetch::Apply([this, value] {
            l_preview_->setText(tf_control_prefix_->text() + value + tf_control_sufix_->text());
            showFontPageOn(l_preview_);
        });
    });
}
