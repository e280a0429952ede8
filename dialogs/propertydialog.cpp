#include "propertydialog.h"

#include "colorpicker.h"
#include "colortext.h"
#include "datetimepicker.h"
#include "dialogfetch.h"
#include "fontname.h"
#include "layoutfont.h"
#include "marloxapi.h"
#include "marloxapirows.h"
#include "popupmenu.h"
#include "qvapi.h"
#include "segmentedbutton.h"
#include "updownarrows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The font-size arrows step down no further than this.
constexpr qint64 smallestSteppedSize = 6;

SegmentedButton* addSegments(
    SegmentedButton* button, SegmentedButton::SelectionStyles style, const QStringList& captions)
{
    button->SetSelectionStyle(style);
    for (const QString& caption : captions)
        button->AddSegment(caption);
    return button;
}

// The first selected segment, -1 when none is.
int selectedSegment(const SegmentedButton& button)
{
    for (int i = 0; i < button.SegmentCount(); ++i) {
        if (button.SegmentAt(i).Selected())
            return i;
    }
    return -1;
}

// Seven characters "0" or "1", Sunday first: a mask the weekday row shows whole.
bool isWeekdayMask(const QString& mask)
{
    return mask.size() == 7
        && std::all_of(mask.cbegin(), mask.cend(), [](QChar c) { return c == u'0' || c == u'1'; });
}

qint64 minutesOf(const DateTimePicker& picker)
{
    const QTime time = picker.SelectedDate().time();
    return qint64(time.hour()) * 60 + time.minute();
}

// 1 January 2020 plus `minutes`, added as hours and then the rest (which takes the sign of
// `minutes`); nothing when that leaves the dates the platform holds.
std::optional<QDateTime> fromNewYear2020(qint64 minutes)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
    const qint64 remainder = minutes % 60;
    const qint64 hours = qint64(std::trunc(double(minutes - remainder) / 60.0));
    // The checks that MarloxApi makes, made first, so that no stored number makes it throw.
    qint64 seconds = 0;
    if (qMulOverflow(hours, qint64(3600), &seconds) || !start.addSecs(seconds).isValid()
        || !start.addSecs(seconds).addSecs(remainder * 60).isValid())
        return std::nullopt;
    return MarloxApi::AddMinutes(MarloxApi::AddHours(start, hours), remainder);
}

} // namespace

PropertyDialog::PropertyDialog(const Frame& frame, QWidget* parent)
    : ModalDialog(450, frame.windowHeight, parent)
    , dayControlsFollowBoxAtOpening_(frame.dayControlsFollowBoxAtOpening)
    , nameRedrawsPreview_(frame.nameRedrawsPreview)
{
    setWindowTitle(frame.title);
    fetcher_ = new DialogFetch(this);
    // Nothing fetched for the dialog reaches it once it closes.
    connect(this, &ModalDialog::Closing, fetcher_, &DialogFetch::cancel);

    pb_save_ = place<QPushButton>("pb_save", frame.save, QStringLiteral("Save"));
    pb_cancel_ = place<QPushButton>("pb_cancel", frame.cancel, QStringLiteral("Cancel"));
    cb_control_visible_ = place<QCheckBox>("cb_control_visible", frame.visible, QStringLiteral("Visible"));
    if (!frame.name.isNull()) {
        nameLabel_ = place<QLabel>(frame.labelNames.name, frame.nameLabel, QStringLiteral("Name :"));
        tf_control_name_ = place<QLineEdit>("tf_control_name", frame.name);
    }

    TabPanel1_ = place<QTabWidget>("TabPanel1", frame.tabPanel);
    for (const QString& caption : frame.pages)
        TabPanel1_->addTab(new QWidget(TabPanel1_), caption);
    // Pages are laid out once they have their place in the panel.
    TabPanel1_->resize(frame.tabPanel.size());
    createPositionPage(frame);
    if (frame.fontPage >= 0)
        createFontPage(frame);
    createDayPage(frame);
    TabPanel1_->setCurrentIndex(0);

    setDefaultButton(pb_save_);
    setCancelButton(pb_cancel_);
    Event_Open();
}

QWidget* PropertyDialog::page(int index) const
{
    return TabPanel1_->widget(index);
}

void PropertyDialog::createPositionPage(const Frame& frame)
{
    QWidget* p = page(frame.positionPage);
    l_left_ = place<QLabel>(p, "l_left", frame.leftLabel, QStringLiteral("Left :"));
    l_top_ = place<QLabel>(p, "l_top", frame.topLabel, QStringLiteral("Top :"));
    l_width_ = place<QLabel>(p, "l_width", frame.widthLabel, QStringLiteral("Width :"));
    l_height_ = place<QLabel>(p, "l_height", frame.heightLabel, QStringLiteral("Height :"));
    tf_left_ = place<QLineEdit>(p, "tf_left", frame.leftField);
    tf_top_ = place<QLineEdit>(p, "tf_top", frame.topField);
    tf_width_ = place<QLineEdit>(p, "tf_width", frame.widthField);
    tf_height_ = place<QLineEdit>(p, "tf_height", frame.heightField);
}

void PropertyDialog::createFontPage(const Frame& frame)
{
    QWidget* p = page(frame.fontPage);
    fontNameLabel_
        = place<QLabel>(p, frame.labelNames.fontName, frame.fontNameLabel, QStringLiteral("Font Name :"));
    fontSizeLabel_
        = place<QLabel>(p, frame.labelNames.fontSize, frame.fontSizeLabel, QStringLiteral("Font Size :"));
    styleLabel_ = place<QLabel>(p, frame.labelNames.style, frame.styleLabel, QStringLiteral("Style :"));
    alignLabel_ = place<QLabel>(p, frame.labelNames.align, frame.alignLabel, QStringLiteral("Align :"));
    colorLabel_ = place<QLabel>(p, frame.labelNames.color, frame.colorLabel, QStringLiteral("Color :"));
    pm_control_fontname_ = place<PopupMenu>(p, "pm_control_fontname", frame.fontName);
    // The arrows lie a pixel under the field's right edge; the field stays on top.
    if (!frame.fontSizeArrows.isNull())
        uda_control_fontsize_ = place<UpDownArrows>(p, "uda_control_fontsize", frame.fontSizeArrows);
    tf_control_fontsize_ = place<QLineEdit>(p, "tf_control_fontsize", frame.fontSize);
    sb_fontstyle_ = addSegments(place<SegmentedButton>(p, "sb_fontstyle", frame.style),
        SegmentedButton::SelectionStyles::Multiple,
        { QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Underline") });
    sb_control_align_ = addSegments(place<SegmentedButton>(p, "sb_control_align", frame.align),
        SegmentedButton::SelectionStyles::Single,
        { QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right") });
    tf_control_fontcolor_ = place<QLineEdit>(p, "tf_control_fontcolor", frame.color);
    pb_color_ = place<QPushButton>(p, "pb_color", frame.pick, QStringLiteral("Pick"));
}

void PropertyDialog::createDayPage(const Frame& frame)
{
    QWidget* p = page(frame.dayPage);
    cb_control_datetime_visible_ = place<QCheckBox>(
        p, "cb_control_datetime_visible", frame.weeklyVisible, QStringLiteral("Visible only on Date/Time"));
    dayLabel_ = place<QLabel>(p, frame.labelNames.day, frame.dayLabel, QStringLiteral("Day :"));
    sb_control_datetime_day_ = addSegments(place<SegmentedButton>(p, "sb_control_datetime_day", frame.day),
        SegmentedButton::SelectionStyles::Multiple,
        { QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
            QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S") });
    timeStartLabel_
        = place<QLabel>(p, frame.labelNames.timeStart, frame.timeStartLabel, QStringLiteral("Time start :"));
    timeStopLabel_
        = place<QLabel>(p, frame.labelNames.timeStop, frame.timeStopLabel, QStringLiteral("Time stop :"));
    dt_control_datetime_timestart_
        = place<DateTimePicker>(p, "dt_control_datetime_timestart", frame.timeStart);
    dt_control_datetime_timestop_ = place<DateTimePicker>(p, "dt_control_datetime_timestop", frame.timeStop);
}

void PropertyDialog::finishBuilding()
{
    connect(pb_save_, &QPushButton::clicked, this, &PropertyDialog::pb_save_Action);
    connect(pb_cancel_, &QPushButton::clicked, this, &PropertyDialog::pb_cancel_Action);
    if (tf_control_name_ && nameRedrawsPreview_)
        connect(tf_control_name_, &QLineEdit::textChanged, this, &PropertyDialog::previewChanged);
    if (uda_control_fontsize_) {
        connect(uda_control_fontsize_, &UpDownArrows::Up, this, &PropertyDialog::uda_control_fontsize_Up);
        connect(uda_control_fontsize_, &UpDownArrows::Down, this, &PropertyDialog::uda_control_fontsize_Down);
    }
    if (tf_control_fontsize_) {
        connect(tf_control_fontsize_, &QLineEdit::textChanged, this, &PropertyDialog::previewChanged);
        connect(sb_control_align_, &SegmentedButton::Pressed, this, &PropertyDialog::previewChanged);
        connect(sb_fontstyle_, &SegmentedButton::Pressed, this, &PropertyDialog::previewChanged);
        connect(pm_control_fontname_, &PopupMenu::currentIndexChanged, this, &PropertyDialog::previewChanged);
        connect(pb_color_, &QPushButton::clicked, this, &PropertyDialog::pb_color_Action);
    }
    connect(cb_control_datetime_visible_, &QCheckBox::toggled, this,
        &PropertyDialog::cb_control_datetime_visible_Action);
    connect(sb_control_datetime_day_, &SegmentedButton::Pressed, this, [this] { dayPressed_ = true; });
}

void PropertyDialog::previewChanged()
{
    Update();
}

void PropertyDialog::Event_Open()
{
    if (pm_control_fontname_)
        fillFontMenu(FontName::installed());
}

void PropertyDialog::fillFontMenu(const QList<FontName::MenuRow>& rows)
{
    for (const FontName::MenuRow& row : rows) {
        pm_control_fontname_->AddRow(row.text);
        pm_control_fontname_->SetRowTagAt(pm_control_fontname_->RowCount() - 1, row.family);
    }
}

QString PropertyDialog::chosenFontFamily() const
{
    const int row = pm_control_fontname_->SelectedRowIndex();
    return row >= 0 ? pm_control_fontname_->RowTagAt(row) : QString();
}

void PropertyDialog::Fill()
{
    const QVControl& record = *element_;
    if (tf_control_name_)
        tf_control_name_->setText(record.name);
    fillOwnFields();
    cb_control_visible_->setChecked(record.visible);
    tf_top_->setText(QString::number(record.top));
    tf_left_->setText(QString::number(record.left));
    tf_width_->setText(QString::number(record.width));
    tf_height_->setText(QString::number(record.height));
    if (pm_control_fontname_) {
        // The row that reads as stored: a family, or a family with its foundry as older records
        // hold it ("Nimbus Sans [urw]"). Otherwise the first row of the stored family, whether
        // the menu tags that family's rows with their foundries or not.
        pm_control_fontname_->SelectRowWithText(record.fontname);
        if (pm_control_fontname_->SelectedRowIndex() < 0)
            pm_control_fontname_->SelectRowWithTag(FontName::withoutFoundry(record.fontname));
        tf_control_fontsize_->setText(QString::number(record.fontsize));
        sb_fontstyle_->SegmentAt(0).SetSelected(record.fontbold);
        sb_fontstyle_->SegmentAt(1).SetSelected(record.fontitalic);
        sb_fontstyle_->SegmentAt(2).SetSelected(record.fontunderline);
        // An alignment that the row cannot show selects nothing; "Save" then keeps it.
        if (record.fontalign >= 0 && record.fontalign < sb_control_align_->SegmentCount())
            sb_control_align_->SegmentAt(int(record.fontalign)).SetSelected(true);
        tf_control_fontcolor_->setText(record.fontcolor);
    }
    dayPressed_ = false;
    SetConditionDay(*sb_control_datetime_day_, record.datetime_day);
    SetConditionTime(*dt_control_datetime_timestart_, record.datetime_timestart);
    SetConditionTime(*dt_control_datetime_timestop_, record.datetime_timestop);
    cb_control_datetime_visible_->setChecked(record.datetime_visible);
    // The box raises its handler only when it changes: a dialog whose day controls follow it
    // from the opening on is told once here, for a box that stays off.
    if (dayControlsFollowBoxAtOpening_)
        cb_control_datetime_visible_Action();
    fillAfterDayWindow();
    // Segments selected by the program raise nothing: draw the preview once it is all filled.
    drawOpeningPreview();
}

void PropertyDialog::SetConditionDay(SegmentedButton& button, const QString& mask)
{
    if (mask.size() != 7)
        return;
    for (int i = 0; i < 7; ++i) {
        const QChar day = mask.at(i);
        if (day == QLatin1Char('0'))
            button.SegmentAt(i).SetSelected(false);
        else if (day == QLatin1Char('1'))
            button.SegmentAt(i).SetSelected(true);
    }
}

void PropertyDialog::SetConditionTime(DateTimePicker& picker, qint64 minutes)
{
    // Whatever number a record holds, the picker shows its time within the day (1500 shows
    // 01:00, -30 shows 23:30). Counted on from New Year, a number far enough from it lands on no
    // date, or across a daylight-saving change on another time: the time within the day is then
    // counted from New Year itself.
    constexpr qint64 minutesPerDay = 24 * 60;
    const qint64 withinDay = (minutes % minutesPerDay + minutesPerDay) % minutesPerDay;
    const QTime shown = QTime(0, 0).addSecs(int(withinDay) * 60);
    std::optional<QDateTime> moment = fromNewYear2020(minutes);
    if (!moment || moment->time() != shown)
        moment = fromNewYear2020(withinDay);
    if (moment)
        picker.SetSelectedDate(*moment);
}

void PropertyDialog::InitDelay(PopupMenu& menu)
{
    MarloxApi::AddRowTag(&menu, QStringLiteral("0"), QStringLiteral("No refresh"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("1"), QStringLiteral("Every 1 minute"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("5"), QStringLiteral("Every 5 minutes"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("15"), QStringLiteral("Every 15 minutes"));
    MarloxApi::AddRowTag(&menu, QStringLiteral("60"), QStringLiteral("Every 1 hour"));
}

void PropertyDialog::pb_save_Action()
{
    QVControl& record = *element_;
    if (tf_control_name_)
        record.name = tf_control_name_->text();
    saveOwnFields();
    record.visible = cb_control_visible_->isChecked();

    QVApi api;
    const auto takePosition = [&api](const QLineEdit* field, qint64& value) {
        if (api.IsNumericPositive(field->text()))
            value = MarloxApi::valInt64(field->text());
    };
    takePosition(tf_top_, record.top);
    takePosition(tf_left_, record.left);
    takePosition(tf_width_, record.width);
    takePosition(tf_height_, record.height);

    if (pm_control_fontname_) {
        // A record font that is not installed selects no row: unless the user chose one, the
        // record keeps its font.
        if (pm_control_fontname_->SelectedRowIndex() >= 0)
            record.fontname = chosenFontFamily();
        if (MarloxApi::IsNumeric(tf_control_fontsize_->text()))
            record.fontsize = MarloxApi::valInt64(tf_control_fontsize_->text());
        record.fontbold = sb_fontstyle_->SegmentAt(0).Selected();
        record.fontitalic = sb_fontstyle_->SegmentAt(1).Selected();
        record.fontunderline = sb_fontstyle_->SegmentAt(2).Selected();
        // No alignment selected: the record's own, which the row could not show, stays.
        if (const int align = selectedSegment(*sb_control_align_); align >= 0)
            record.fontalign = align;
        record.fontcolor = tf_control_fontcolor_->text();
    }

    record.datetime_visible = cb_control_datetime_visible_->isChecked();
    if (record.datetime_visible) {
        // A stored mask that the row could not show (another length, other characters) stays
        // until the user presses a day.
        if (dayPressed_ || record.datetime_day.isEmpty() || isWeekdayMask(record.datetime_day)) {
            record.datetime_day.clear();
            for (int i = 0; i < sb_control_datetime_day_->SegmentCount(); ++i)
                record.datetime_day += sb_control_datetime_day_->SegmentAt(i).Selected() ? u'1' : u'0';
        }
        record.datetime_timestart = minutesOf(*dt_control_datetime_timestart_);
        record.datetime_timestop = minutesOf(*dt_control_datetime_timestop_);
    } else {
        record.datetime_day.clear();
        record.datetime_timestart = 0;
        record.datetime_timestop = 0;
    }
    Close();
}

void PropertyDialog::pb_cancel_Action()
{
    Close();
}

void PropertyDialog::uda_control_fontsize_Up()
{
    const QString text = tf_control_fontsize_->text();
    if (!MarloxApi::IsNumeric(text))
        return;
    // IsNumeric keeps the number within 64 bits; the very largest one stays as it is.
    const qint64 size = MarloxApi::valInt64(text);
    if (size == std::numeric_limits<qint64>::max())
        return;
    tf_control_fontsize_->setText(QString::number(size + 1));
    Update();
}

void PropertyDialog::uda_control_fontsize_Down()
{
    const QString text = tf_control_fontsize_->text();
    if (!MarloxApi::IsNumeric(text))
        return;
    const qint64 size = MarloxApi::valInt64(text);
    if (size <= smallestSteppedSize)
        return;
    tf_control_fontsize_->setText(QString::number(size - 1));
    Update();
}

void PropertyDialog::pb_color_Action()
{
    // The record's colour, not the field's: a colour typed and not saved is not where a pick
    // starts. Text that is no colour starts from opaque white.
    QColor color;
    if (!element_ || !ColorText::tryFromString(element_->fontcolor, &color))
        color = QColor(Qt::white);
    if (pickColour.Select(color, QStringLiteral("Select a Color")))
        tf_control_fontcolor_->setText(ColorText::ToString(color));
}

void PropertyDialog::cb_control_datetime_visible_Action()
{
    const bool on = cb_control_datetime_visible_->isChecked();
    sb_control_datetime_day_->setEnabled(on);
    dt_control_datetime_timestart_->setEnabled(on);
    dt_control_datetime_timestop_->setEnabled(on);
}

namespace {

// Sizes beyond this draw at it: the preview is a glimpse of the text, and a font of millions of
// points would only stall the drawing.
constexpr qint64 largestDrawnSize = 1000;

} // namespace

std::optional<qint64> PropertyDialog::showFontPageOn(QLabel* preview) const
{
    std::optional<qint64> taken;
    QFont font = preview->font();
    // The font the record gets: the row chosen or, with none, the record's own (which "Save"
    // keeps), drawn as the canvas draws it.
    const QString name = pm_control_fontname_->SelectedRowIndex() >= 0 ? chosenFontFamily()
        : element_                                                     ? element_->fontname
                                                                       : QString();
    FontName::apply(font, name);
    const QString size = tf_control_fontsize_->text();
    if (MarloxApi::IsNumeric(size)) {
        taken = MarloxApi::valInt64(size);
        font.setPointSizeF(
            LayoutFont::qtPoints(qreal(std::clamp<qint64>(*taken, 1, largestDrawnSize)), preview));
    }
    font.setBold(sb_fontstyle_->SegmentAt(0).Selected());
    font.setItalic(sb_fontstyle_->SegmentAt(1).Selected());
    font.setUnderline(sb_fontstyle_->SegmentAt(2).Selected());
    preview->setFont(font);

    static const Qt::Alignment alignments[] = { Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight };
    for (int i = 0; i < 3; ++i) {
        if (sb_control_align_->SegmentAt(i).Selected())
            preview->setAlignment(alignments[i] | Qt::AlignVCenter);
    }
    return taken;
}
