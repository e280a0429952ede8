/*
 * Builds a dialog that shows one value fetched from a JSON address between a prefix and a suffix.
 * Typing and fetching are separate paths that meet in Update(): a change in a text field only
 * redraws with the value already held in the record's jsonvalue, while the test button fetches a
 * new value, stores it there and then redraws. The record has to be set before either path does
 * anything. Filling is split over two methods, one for the text fields and one for the refresh
 * controls, and saving reads them all back.
 */
#include "w_jsondata.h"

#include "dialogfetch.h"
#include "layoutfont.h"
#include "marloxapi.h"
#include "popupmenu.h"
#include "qvapi.h"
#include "segmentedbutton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

// Places are in window coordinates, and the pages reuse the same area below the tab bar. The
// dialog's own controls, placed in the constructor, have to fit the gaps left here.
PropertyDialog::Frame W_Jsondata::frame()
{
    Frame f;
    f.title = QStringLiteral("Json data");
    f.windowHeight = 674;
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Font"),
        QStringLiteral("Day time condition") };
    f.positionPage = 0;
    f.fontPage = 1;
    f.dayPage = 2;

    f.save = { 20, 602, 410, 22 };
    f.cancel = { 20, 634, 410, 22 };
    // The tab panel ends at 294 + 226 = 520, so the space up to 570 is left for the refresh box
    // and delay menu, which the constructor puts at 538.
    f.visible = { 20, 570, 211, 20 };
    f.nameLabel = { 20, 129, 54, 20 };
    f.name = { 78, 128, 352, 22 };
    f.tabPanel = { 20, 294, 410, 226 };

    f.leftLabel = { 40, 343, 83, 20 };
    f.topLabel = { 40, 375, 83, 20 };
    f.widthLabel = { 40, 407, 83, 20 };
    f.heightLabel = { 40, 439, 83, 20 };
    f.leftField = { 138, 342, 277, 22 };
    f.topField = { 138, 375, 277, 22 };
    f.widthField = { 138, 407, 277, 22 };
    f.heightField = { 138, 439, 277, 22 };

    f.fontNameLabel = { 40, 343, 181, 17 };
    f.fontName = { 40, 375, 265, 20 };
    f.fontSizeLabel = { 317, 344, 92, 15 };
    f.fontSize = { 317, 375, 80, 21 };
    f.fontSizeArrows = { 396, 375, 13, 22 };
    f.styleLabel = { 40, 407, 63, 20 };
    f.style = { 107, 407, 270, 24 };
    f.alignLabel = { 41, 439, 66, 20 };
    f.align = { 107, 439, 270, 24 };
    f.colorLabel = { 40, 471, 61, 20 };
    f.color = { 107, 470, 139, 22 };
    f.pick = { 330, 471, 80, 20 };

    f.weeklyVisible = { 40, 342, 194, 20 };
    f.dayLabel = { 40, 374, 181, 17 };
    f.day = { 40, 403, 350, 24 };
    f.timeStartLabel = { 40, 438, 115, 17 };
    f.timeStopLabel = { 178, 438, 115, 17 };
    f.timeStart = { 40, 470, 100, 22 };
    f.timeStop = { 179, 470, 100, 22 };
    // The day row and the time pickers open enabled and follow the box from its first change.
    f.dayControlsFollowBoxAtOpening = false;

    // These match the header-style numbering of the captions; the numbers left out, such as
    // l_name2 and l_name6 to l_name9, are used by the constructor for its own labels.
    f.labelNames.name = "l_name15";
    f.labelNames.style = "l_name10";
    f.labelNames.color = "l_name14";
    f.labelNames.day = "l_name11";
    f.labelNames.timeStart = "l_name12";
    f.labelNames.timeStop = "l_name13";
    return f;
}

W_Jsondata::W_Jsondata(QWidget* parent) : PropertyDialog(frame(), parent)
{
    l_name2_ = place<QLabel>("l_name2", { 20, 161, 274, 20 }, QStringLiteral("JSON Url :"));
    tf_control_value_ = place<QLineEdit>("tf_control_value", { 20, 193, 410, 22 });
    l_preview_ = place<QLabel>("l_preview", { 20, 9, 410, 107 });
    // The fetched value and the texts around it are shown as they are: markup stays text.
    l_preview_->setTextFormat(Qt::PlainText);
    // Long values stay on one line instead of wrapping within the preview.
    l_preview_->setWordWrap(false);
    l_name6_ = place<QLabel>("l_name6", { 20, 261, 88, 20 }, QStringLiteral("Prefix :"));
    tf_control_prefix_ = place<QLineEdit>("tf_control_prefix", { 124, 260, 116, 22 });
    l_name7_ = place<QLabel>("l_name7", { 252, 262, 67, 20 }, QStringLiteral("Sufixe :"));
    tf_control_sufix_ = place<QLineEdit>("tf_control_sufix", { 337, 261, 93, 22 });
    l_name8_ = place<QLabel>("l_name8", { 20, 229, 118, 19 }, QStringLiteral("JSON key :"));
    tf_control_jsonpath_ = place<QLineEdit>("tf_control_jsonpath", { 124, 227, 306, 22 });
    PushButton1_ = place<QPushButton>("PushButton1", { 308, 161, 122, 20 }, QStringLiteral("Test URL"));
    // Return belongs to "Save", also while the focus is on this button.
    PushButton1_->setAutoDefault(false);
    cb_control_autorefresh_
        = place<QCheckBox>("cb_control_autorefresh", { 20, 538, 109, 20 }, QStringLiteral("Auro refresh"));
    l_name9_ = place<QLabel>("l_name9", { 179, 538, 70, 20 }, QStringLiteral("Delay :"));
    pm_control_delay_ = place<PopupMenu>("pm_control_delay", { 245, 538, 185, 20 });
    // Fills the menu before the record is read: fillAfterDayWindow() selects a row by its tag, so
    // the rows have to exist by then.
    InitDelay(*pm_control_delay_);
    // No row is chosen until the record's delay chooses one.
    pm_control_delay_->SetSelectedRowIndex(-1);

    // Each call puts its second control right after its first. The order follows the use of the
    // dialog rather than the order of creation, so a new control needs its own link in this chain.
    setTabOrder(tf_control_name(), PushButton1_);
    setTabOrder(PushButton1_, tf_control_value_);
    setTabOrder(tf_control_value_, tf_control_jsonpath_);
    setTabOrder(tf_control_jsonpath_, tf_control_prefix_);
    setTabOrder(tf_control_prefix_, tf_control_sufix_);
    setTabOrder(tf_control_sufix_, TabPanel1());
    setTabOrder(TabPanel1(), cb_control_autorefresh_);
    setTabOrder(cb_control_autorefresh_, pm_control_delay_);
    setTabOrder(pm_control_delay_, cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    // All four fields redraw, but none of them fetches. After a change of the URL or key the
    // preview goes on showing the last value until the test button is pressed.
    for (QLineEdit* field :
        { tf_control_value_, tf_control_prefix_, tf_control_sufix_, tf_control_jsonpath_ })
        connect(field, &QLineEdit::textChanged, this, &W_Jsondata::Update);
    connect(PushButton1_, &QPushButton::clicked, this, &W_Jsondata::PushButton1_Action);
    // Comes last, when the dialog's own controls and connections exist.
    finishBuilding();
}

void W_Jsondata::fillOwnFields()
{
    const QVControl& record = *element();
    // Setting a text that differs from the field's present one emits textChanged and so runs
    // Update(). The preview may therefore be redrawn several times here, with the later fields not
    // yet filled; the last change leaves it complete.
    tf_control_value_->setText(record.value);
    tf_control_jsonpath_->setText(record.param);
    tf_control_prefix_->setText(record.prefix);
    tf_control_sufix_->setText(record.sufix);
}

// The refresh controls are not connected to Update(), so filling them redraws nothing.
void W_Jsondata::fillAfterDayWindow()
{
    const QVControl& record = *element();
    cb_control_autorefresh_->setChecked(record.autorefresh);
    // A delay of no row selects none; "Save" then keeps it.
    pm_control_delay_->SelectRowWithTag(QString::number(record.delay));
}

// Texts are stored as typed, empty ones included. The fetched jsonvalue is not touched here, as
// the test has already written it to the record.
void W_Jsondata::saveOwnFields()
{
    QVControl& record = *element();
    record.value = tf_control_value_->text();
    record.param = tf_control_jsonpath_->text();
    record.prefix = tf_control_prefix_->text();
    record.sufix = tf_control_sufix_->text();
    // Both are stored as chosen, independently of each other.
    record.autorefresh = cb_control_autorefresh_->isChecked();
    // The index is negative when no row is selected, and the record's delay then stays as it was.
    // Otherwise the row's tag, a text such as "60", is turned back into a number, the reverse of
    // the lookup in fillAfterDayWindow().
    if (const int row = pm_control_delay_->SelectedRowIndex(); row >= 0)
        record.delay = MarloxApi::valInt64(pm_control_delay_->RowTagAt(row));
}

// Fetches with the fields as they stand, saved or not, and puts the result into the record at
// once, without waiting for "Save".
void W_Jsondata::PushButton1_Action()
{
    if (!element())
        return;
    // Both texts are read before the fetch starts and captured by value, so the work beside the
    // window uses no controls and later typing does not alter a fetch under way.
    const QString url = tf_control_value_->text();
    const QString path = tf_control_jsonpath_->text();
    fetcher()->run([this, url, path] {
        // A failed fetch is an empty value: the preview then shows the prefix and suffix alone.
        const QString value = QVApi().GetJsonValue(url, path, {}, {});
        // Touching the record and the label is left to this returned step, apart from the slow
        // fetch.
        return DialogFetch::Apply([this, value] {
            element()->jsonvalue = value;
            // Needed because storing the value emits no signal that would redraw the preview.
            Update();
        });
    });
}

void W_Jsondata::Update()
{
    // The fields can change before a record is set: there is no value to show yet.
    if (!element())
        return;
    // The three parts are joined without a separator, so spaces have to be typed: prefix "T: ",
    // value "21" and suffix " C" give "T: 21 C".
    l_preview_->setText(tf_control_prefix_->text() + element()->jsonvalue + tf_control_sufix_->text());

    showFontPageOn(l_preview_);
}
