#pragma once

#include "colorpicker.h"
#include "fontname.h"
#include "modaldialog.h"
#include "qvcontrol.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class DateTimePicker;
class DialogFetch;
class PopupMenu;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class SegmentedButton;
class UpDownArrows;

// The frame that every control's property dialog shares: a fixed-size window 450 wide that edits
// one control record in place, with the name field, "Visible", "Save" and "Cancel", and a tab
// panel whose pages hold the position and size, the font and the weekly visibility window.
//
// The dialogs differ only in what PropertyDialog::Frame describes, and in their own fields: a
// dialog adds its controls in its constructor and then calls finishBuilding(), fills them in
// fillOwnFields(), writes them in saveOwnFields() and redraws its preview in Update(). "Save" and
// "Cancel" are written here once.
//
// Nothing is written into the record but by "Save"; until then the edits live in the controls.
class PropertyDialog : public ModalDialog {
    Q_OBJECT
public:
    // What differs from one dialog to the next. Rectangles are in the window's coordinates, also
    // for the controls on the tab panel's pages; a null rectangle leaves that control out.
    struct Frame {
        QString title;
        int windowHeight = 0;
        // Page captions in order, as stored ("Position && size"), and the index of each
        // frame page among them; fontPage is -1 in a dialog without font settings.
        QStringList pages;
        int positionPage = 0;
        int fontPage = -1;
        int dayPage = 0;

        QRect save, cancel, visible;
        QRect nameLabel, name; // null: the dialog has no name field
        QRect tabPanel;

        QRect leftLabel, topLabel, widthLabel, heightLabel;
        QRect leftField, topField, widthField, heightField;

        QRect fontNameLabel, fontName, fontSizeLabel, fontSize;
        QRect fontSizeArrows; // null: no arrows beside the size field
        QRect styleLabel, style, alignLabel, align, colorLabel, color, pick;

        QRect weeklyVisible, dayLabel, day, timeStartLabel, timeStopLabel, timeStart, timeStop;
        // Whether the weekday row and the time pickers open enabled or disabled as the "Visible
        // only on Date/Time" box opens. False: they open enabled, whatever the box shows, and
        // follow it from its first change on.
        bool dayControlsFollowBoxAtOpening = true;
        // Whether editing the name redraws the preview; a preview that shows no name (the
        // date-time dialog's clock) stays as it was.
        bool nameRedrawsPreview = true;

        // The object names of the frame's captions, which differ from one dialog to the next.
        struct LabelNames {
            const char* name = "l_name7";
            const char* fontName = "l_name3";
            const char* fontSize = "l_name4";
            const char* style = "l_name6";
            const char* align = "l_name5";
            const char* color = "l_name11";
            const char* day = "l_name8";
            const char* timeStart = "l_name9";
            const char* timeStop = "l_name10";
        } labelNames;
    };

    explicit PropertyDialog(const Frame& frame, QWidget* parent = nullptr);

    // The record edited: the editor's own, never a copy. Set it before filling the controls.
    QVControlRef element() const { return element_; }
    void setElement(QVControlRef element) { element_ = std::move(element); }

    // How "Pick" asks the user for the font colour: the colour-picker dialog unless whoever
    // opens the dialog hands it another.
    ColorPicker pickColour;

    // Fills every control from `element`, in the order in which the editor fills a dialog: the
    // name, the dialog's own fields, "Visible", top, left, width, height, the font settings, the
    // weekly window; then the preview is drawn once (unless the Frame says otherwise), so the
    // dialog opens showing the record.
    void Fill();

    // The frame's controls; null for one that the dialog's Frame leaves out. The captions are
    // named by the dialog (Frame::labelNames); each dialog gives them accessors of those names.
    QPushButton* pb_save() const { return pb_save_; }
    QPushButton* pb_cancel() const { return pb_cancel_; }
    QCheckBox* cb_control_visible() const { return cb_control_visible_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLineEdit* tf_control_name() const { return tf_control_name_; }
    QTabWidget* TabPanel1() const { return TabPanel1_; }
    UpDownArrows* uda_control_fontsize() const { return uda_control_fontsize_; }
    QLabel* styleLabel() const { return styleLabel_; }
    QLineEdit* tf_control_fontsize() const { return tf_control_fontsize_; }
    SegmentedButton* sb_control_align() const { return sb_control_align_; }
    QLabel* alignLabel() const { return alignLabel_; }
    SegmentedButton* sb_fontstyle() const { return sb_fontstyle_; }
    QLabel* fontSizeLabel() const { return fontSizeLabel_; }
    PopupMenu* pm_control_fontname() const { return pm_control_fontname_; }
    QLabel* fontNameLabel() const { return fontNameLabel_; }
    QLabel* dayLabel() const { return dayLabel_; }
    SegmentedButton* sb_control_datetime_day() const { return sb_control_datetime_day_; }
    QLabel* timeStartLabel() const { return timeStartLabel_; }
    QLabel* timeStopLabel() const { return timeStopLabel_; }
    QCheckBox* cb_control_datetime_visible() const { return cb_control_datetime_visible_; }
    DateTimePicker* dt_control_datetime_timestop() const { return dt_control_datetime_timestop_; }
    DateTimePicker* dt_control_datetime_timestart() const { return dt_control_datetime_timestart_; }
    QPushButton* pb_color() const { return pb_color_; }
    QLineEdit* tf_control_fontcolor() const { return tf_control_fontcolor_; }
    QLabel* colorLabel() const { return colorLabel_; }
    QLabel* l_left() const { return l_left_; }
    QLabel* l_top() const { return l_top_; }
    QLabel* l_width() const { return l_width_; }
    QLabel* l_height() const { return l_height_; }
    QLineEdit* tf_left() const { return tf_left_; }
    QLineEdit* tf_top() const { return tf_top_; }
    QLineEdit* tf_width() const { return tf_width_; }
    QLineEdit* tf_height() const { return tf_height_; }

    // Writes the controls into `element` and closes the dialog. A position, size or font size
    // that is not a fitting number leaves its field of the record as it was. A dialog that must
    // first wait for something of its own (a chosen picture still being read) does so, then
    // calls these.
    virtual void pb_save_Action();
    // Closes the dialog; writes nothing.
    virtual void pb_cancel_Action();
    // Steps the font size by one: up without limit, down never below 6; the preview follows.
    // A size that is not numeric stays as it is.
    void uda_control_fontsize_Up();
    void uda_control_fontsize_Down();
    // The colour picker, starting from the record's colour; a chosen colour goes into the colour
    // field, a cancelled pick changes nothing.
    void pb_color_Action();
    // The weekday row and the two time pickers follow the "Visible only on Date/Time" box.
    void cb_control_datetime_visible_Action();
    // Fills the font menu with the installed fonts, in the system's order, none selected.
    void Event_Open();
    // Appends these rows to the font menu: each reads its text and carries its family as its
    // tag, which is what "Save" stores.
    void fillFontMenu(const QList<FontName::MenuRow>& rows);

    // Redraws the dialog's preview from its controls; a dialog without one has nothing to do.
    virtual void Update() { }

    // The helpers with which the dialogs fill their fields.
    // Selects the seven day segments (Sunday first) from a weekday mask of exactly 7 characters;
    // other lengths change nothing, and a character other than "0"/"1" leaves its day as it was.
    static void SetConditionDay(SegmentedButton& button, const QString& mask);
    // Sets the picker to 1 January 2020, local time, plus `minutes`; any number shows its time
    // within the day (a number that lands on no date, the time within the day from New Year).
    static void SetConditionTime(DateTimePicker& picker, qint64 minutes);
    // Appends the refresh-delay rows, tagged with their minutes.
    static void InitDelay(PopupMenu& menu);

protected:
    // Connects the frame's controls to the dialog's handlers. Each dialog calls it last in its
    // constructor, once its own controls exist: until then no change of a frame control reaches
    // the dialog (its preview, its save steps).
    void finishBuilding();

    // The dialog's own fields, filled after the name and written after it (the second step).
    virtual void fillOwnFields() { }
    virtual void saveOwnFields() { }
    // Fields of the dialog's own that are filled after the weekly window, before the preview.
    virtual void fillAfterDayWindow() { }
    // The preview the dialog opens with, drawn once it is filled: by default what Update() draws
    // from the controls. A dialog whose Update() fetches draws from the record instead, so that
    // opening it makes no request.
    virtual void drawOpeningPreview() { Update(); }

    // The dialog's fetches ("Test", a fetching preview), run beside the window; closing the
    // dialog cancels the one under way.
    DialogFetch* fetcher() const { return fetcher_; }

    // A page of the tab panel by its index, to place a dialog's own controls on.
    QWidget* page(int index) const;
    // Gives a preview the font page's settings: the family, the size (a size that is not numeric
    // leaves the preview's own), the style, and the alignment whose segment is pressed. Gives the
    // size taken, if any.
    std::optional<qint64> showFontPageOn(QLabel* preview) const;

private:
    void createPositionPage(const Frame& frame);
    void createFontPage(const Frame& frame);
    void createDayPage(const Frame& frame);
    // The change handlers that only redraw the preview.
    void previewChanged();
    // The family of the font menu's selected row; empty when none is selected.
    QString chosenFontFamily() const;

    QVControlRef element_;
    bool dayControlsFollowBoxAtOpening_ = true;
    bool nameRedrawsPreview_ = true;
    // A day pressed by the user since the dialog was filled: the row then holds the user's mask.
    bool dayPressed_ = false;
    DialogFetch* fetcher_ = nullptr;

    QPushButton* pb_save_ = nullptr;
    QPushButton* pb_cancel_ = nullptr;
    QCheckBox* cb_control_visible_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* tf_control_name_ = nullptr;
    QTabWidget* TabPanel1_ = nullptr;
    UpDownArrows* uda_control_fontsize_ = nullptr;
    QLabel* styleLabel_ = nullptr;
    QLineEdit* tf_control_fontsize_ = nullptr;
    SegmentedButton* sb_control_align_ = nullptr;
    QLabel* alignLabel_ = nullptr;
    SegmentedButton* sb_fontstyle_ = nullptr;
    QLabel* fontSizeLabel_ = nullptr;
    PopupMenu* pm_control_fontname_ = nullptr;
    QLabel* fontNameLabel_ = nullptr;
    QLabel* dayLabel_ = nullptr;
    SegmentedButton* sb_control_datetime_day_ = nullptr;
    QLabel* timeStartLabel_ = nullptr;
    QLabel* timeStopLabel_ = nullptr;
    QCheckBox* cb_control_datetime_visible_ = nullptr;
    DateTimePicker* dt_control_datetime_timestop_ = nullptr;
    DateTimePicker* dt_control_datetime_timestart_ = nullptr;
    QPushButton* pb_color_ = nullptr;
    QLineEdit* tf_control_fontcolor_ = nullptr;
    QLabel* colorLabel_ = nullptr;
    QLabel* l_left_ = nullptr;
    QLabel* l_top_ = nullptr;
    QLabel* l_width_ = nullptr;
    QLabel* l_height_ = nullptr;
    QLineEdit* tf_left_ = nullptr;
    QLineEdit* tf_top_ = nullptr;
    QLineEdit* tf_width_ = nullptr;
    QLineEdit* tf_height_ = nullptr;
};
