#pragma once

#include "clock.h"
#include "propertydialog.h"

#include <QString>

// The property dialog of a date/time control: the frame, two rows of style buttons (date and
// time) that make the control's style text, and a live preview of the current date and time in
// the chosen styles and font.
class W_DateTime : public PropertyDialog {
    Q_OBJECT
public:
    explicit W_DateTime(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    QLabel* l_name6() const { return l_name6_; }
    SegmentedButton* sb_control_date() const { return sb_control_date_; }
    QLabel* l_name7() const { return l_name7_; }
    SegmentedButton* sb_control_time() const { return sb_control_time_; }
    QLabel* l_preview() const { return l_preview_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name13() const { return nameLabel(); }
    QLabel* l_name3() const { return fontNameLabel(); }
    QLabel* l_name4() const { return fontSizeLabel(); }
    QLabel* l_name8() const { return styleLabel(); }
    QLabel* l_name5() const { return alignLabel(); }
    QLabel* l_name12() const { return colorLabel(); }
    QLabel* l_name9() const { return dayLabel(); }
    QLabel* l_name10() const { return timeStartLabel(); }
    QLabel* l_name11() const { return timeStopLabel(); }

    // The style text that the two rows make: date word, "-", time word, in lower case. A row
    // without a selected segment adds no word, so a stored text of one word comes back as it was.
    QString styleText() const;

    // Redraws the preview from the dialog's controls and the clock; never from the record.
    void Update() override;

    // The locale the preview formats in; empty, the default, means the user's.
    void setPreviewLocale(const QString& locale) { previewLocale_ = locale; }

    // Where the preview reads the date and time: the system clock unless whoever opens the
    // dialog hands it another.
    Clock clock;

protected:
    // Selects the date and time segments from the record's style text: a word that is no style
    // word keeps the style of the word before it, a first such word counts as "short", and every
    // word after the first selects in the time row, so the last decides.
    void fillOwnFields() override;
    void saveOwnFields() override;

private:
    QLabel* l_name6_ = nullptr;
    SegmentedButton* sb_control_date_ = nullptr;
    QLabel* l_name7_ = nullptr;
    SegmentedButton* sb_control_time_ = nullptr;
    QLabel* l_preview_ = nullptr;
    QString previewLocale_;
};
