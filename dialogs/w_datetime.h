#pragma once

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

    QLabel* l_dateformat() const { return l_dateformat_; }
    SegmentedButton* sb_control_date() const { return sb_control_date_; }
    QLabel* l_timeformat() const { return l_timeformat_; }
    SegmentedButton* sb_control_time() const { return sb_control_time_; }
    QLabel* l_preview() const { return l_preview_; }

    // The style text that the two rows make: date word, "-", time word, in lower case. A row
    // without a selected segment adds no word, so a stored text of one word comes back as it was.
    QString styleText() const;

    // Redraws the preview from the dialog's controls and the clock; never from the record.
    void Update() override;

    // The locale the preview formats in; empty, the default, means the user's.
    void setPreviewLocale(const QString& locale) { previewLocale_ = locale; }

protected:
    // Selects the date and time segments from the record's style text: a word that is no style
    // word keeps the style of the word before it, a first such word counts as "short", and every
    // word after the first selects in the time row, so the last decides.
    void fillOwnFields() override;
    void saveOwnFields() override;

private:
    QLabel* l_dateformat_ = nullptr;
    SegmentedButton* sb_control_date_ = nullptr;
    QLabel* l_timeformat_ = nullptr;
    SegmentedButton* sb_control_time_ = nullptr;
    QLabel* l_preview_ = nullptr;
    QString previewLocale_;
};
