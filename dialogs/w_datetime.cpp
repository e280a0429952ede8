/*
 * Builds a dialog in which two rows of segments stand for one style text, such as "medium-long".
 * Opening splits the record's text at "-" and selects a segment in each row it has a word for;
 * saving joins the selected captions again. The rows themselves hold the choice in between: a
 * press runs Update(), which derives the text afresh and formats the clock's time with it, and the
 * record changes only in saveOwnFields(). Both rows are built from one caption list, so a position
 * in that list is also a segment index.
 */
#include "w_datetime.h"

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

namespace {

// The order is relied on: fillOwnFields() uses a caption's position here as the segment index in
// either row. Lower-cased, the captions are also the words stored in the record, so renaming one
// changes the stored format.
const QStringList& styleCaptions()
{
    // One static list returned by reference, so that iterators taken from separate calls belong to
    // the same container and can be compared and subtracted.
    static const QStringList captions = { QStringLiteral("Short"), QStringLiteral("Medium"),
        QStringLiteral("Long"), QStringLiteral("Full"), QStringLiteral("None") };
    return captions;
}

// Returns the button it was given, so the constructor can wrap the call that places it.
SegmentedButton* styleRow(SegmentedButton* button)
{
    button->SetSelectionStyle(SegmentedButton::SelectionStyles::Single);
    for (const QString& caption : styleCaptions())
        button->AddSegment(caption);
    return button;
}

// The lower-cased caption of the selected segment; empty when none is.
QString selectedWord(const SegmentedButton& button)
{
    // A row allows a single selection, so the first selected segment found is the one that counts.
    for (int i = 0; i < button.SegmentCount(); ++i) {
        if (button.SegmentAt(i).Selected())
            return button.SegmentAt(i).Caption().toLower();
    }
    return {};
}

} // namespace

// Places are in window coordinates, not relative to the tab panel: the panel starts at 260 and its
// first row at 309. Controls of different pages share the same places, since one page shows at a
// time.
PropertyDialog::Frame W_DateTime::frame()
{
    Frame f;
    f.title = QStringLiteral("DateTime");
    f.windowHeight = 598;
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut. The
    // page numbers below are positions in this list.
    f.pages = { QStringLiteral("Position && size"), QStringLiteral("Font"),
        QStringLiteral("Day time condition") };
    f.positionPage = 0;
    f.fontPage = 1;
    f.dayPage = 2;

    f.save = { 20, 526, 410, 22 };
    f.cancel = { 20, 558, 410, 22 };
    f.visible = { 20, 494, 211, 20 };
    f.nameLabel = { 20, 92, 54, 20 };
    f.name = { 86, 92, 344, 22 };
    f.tabPanel = { 20, 260, 410, 222 };

    f.leftLabel = { 40, 309, 83, 20 };
    f.topLabel = { 40, 340, 83, 20 };
    f.widthLabel = { 40, 373, 83, 20 };
    f.heightLabel = { 40, 406, 83, 20 };
    f.leftField = { 138, 309, 277, 22 };
    f.topField = { 138, 341, 277, 22 };
    f.widthField = { 138, 373, 277, 22 };
    f.heightField = { 138, 405, 277, 22 };

    f.fontNameLabel = { 40, 309, 181, 17 };
    f.fontName = { 40, 341, 271, 20 };
    f.fontSizeLabel = { 324, 310, 92, 15 };
    f.fontSize = { 324, 341, 80, 21 };
    f.fontSizeArrows = { 403, 341, 13, 22 };
    f.styleLabel = { 40, 373, 67, 20 };
    f.style = { 107, 373, 270, 24 };
    f.alignLabel = { 40, 405, 54, 20 };
    f.align = { 107, 405, 270, 24 };
    f.colorLabel = { 40, 437, 61, 20 };
    f.color = { 107, 437, 121, 22 };
    f.pick = { 336, 437, 80, 20 };

    f.weeklyVisible = { 40, 309, 194, 20 };
    f.dayLabel = { 40, 341, 181, 17 };
    f.day = { 40, 373, 350, 24 };
    f.timeStartLabel = { 40, 405, 115, 17 };
    f.timeStopLabel = { 188, 405, 115, 17 };
    f.timeStart = { 40, 437, 100, 22 };
    f.timeStop = { 188, 437, 100, 22 };

    // The preview shows no name: editing it leaves the clock in the preview where it was.
    f.nameRedrawsPreview = false;

    // These match the accessors in the header, which give the frame's captions this dialog's own
    // numbering.
    f.labelNames.name = "l_name13";
    f.labelNames.style = "l_name8";
    f.labelNames.color = "l_name12";
    f.labelNames.day = "l_name9";
    f.labelNames.timeStart = "l_name10";
    f.labelNames.timeStop = "l_name11";
    return f;
}

W_DateTime::W_DateTime(QWidget* parent) : PropertyDialog(frame(), parent)
{
    l_name6_ = place<QLabel>("l_name6", { 20, 124, 410, 20 }, QStringLiteral("Date format :"));
    sb_control_date_ = styleRow(place<SegmentedButton>("sb_control_date", { 20, 156, 398, 24 }));
    l_name7_ = place<QLabel>("l_name7", { 27, 192, 208, 20 }, QStringLiteral("Time format :"));
    sb_control_time_ = styleRow(place<SegmentedButton>("sb_control_time", { 20, 224, 398, 24 }));
    l_preview_ = place<QLabel>("l_preview", { 20, 20, 410, 59 });
    l_preview_->setTextFormat(Qt::PlainText);
    l_preview_->setWordWrap(false);

    // Each call puts its second control right after its first, so the chain has to start each link
    // where the last one ended.
    setTabOrder(tf_control_name(), sb_control_date_);
    setTabOrder(sb_control_date_, sb_control_time_);
    setTabOrder(sb_control_time_, TabPanel1());
    setTabOrder(TabPanel1(), cb_control_visible());
    setTabOrder(cb_control_visible(), pb_save());
    setTabOrder(pb_save(), pb_cancel());

    connect(sb_control_date_, &SegmentedButton::Pressed, this, &W_DateTime::Update);
    connect(sb_control_time_, &SegmentedButton::Pressed, this, &W_DateTime::Update);
    // Comes last, when the dialog's own controls and connections exist.
    finishBuilding();
}

QString W_DateTime::styleText() const
{
    QString text = selectedWord(*sb_control_date_);
    const QString time = selectedWord(*sb_control_time_);
    // The dash belongs to the time word: with only Medium selected in the date row the text is
    // "medium", not "medium-".
    if (!time.isEmpty())
        text += QLatin1Char('-') + time;
    return text;
}

void W_DateTime::fillOwnFields()
{
    // Kept across the loop, so an unknown word reuses the previous word's index. "full-xyz"
    // selects Full in both rows; "xyz-long" selects Short, then Long. An empty text still gives
    // one empty word, which selects Short for the date and leaves the time row alone.
    int index = 0;
    bool dateChosen = false;
    for (const QString& word : element()->value.split(QLatin1Char('-'))) {
        const auto found = std::find_if(styleCaptions().cbegin(), styleCaptions().cend(),
            [&word](const QString& caption) { return caption.compare(word, Qt::CaseInsensitive) == 0; });
        if (found != styleCaptions().cend())
            index = int(found - styleCaptions().cbegin());
        SegmentedButton* row = dateChosen ? sb_control_time_ : sb_control_date_;
        // Selecting from code releases nothing by itself: the row allows one segment.
        for (int i = 0; i < row->SegmentCount(); ++i)
            row->SegmentAt(i).SetSelected(i == index);
        dateChosen = true;
    }
}

// Stores what the rows show, not the text that was read: "short-medium-full" opens as Short and
// Full and is saved as "short-full".
void W_DateTime::saveOwnFields()
{
    element()->value = styleText();
}

void W_DateTime::Update()
{
    // The API object is made anew for each redraw, so a clock or locale set after construction
    // counts from the next Update().
    l_preview_->setText(QVApi(clock).GetDateTimeStyle(styleText(), previewLocale_));

    showFontPageOn(l_preview_);
}
