#pragma once

#include "propertydialog.h"

#include <QtGlobal>

#include <optional>

// The property dialog of a text label: the frame, the label's text and a live preview that
// shows the text in the font, size, style and alignment chosen in the dialog.
class W_Label : public PropertyDialog {
    Q_OBJECT
public:
    explicit W_Label(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    QLabel* l_name2() const { return l_name2_; }
    QLineEdit* tf_control_value() const { return tf_control_value_; }
    QLabel* l_preview() const { return l_preview_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name7() const { return nameLabel(); }
    QLabel* l_name3() const { return fontNameLabel(); }
    QLabel* l_name4() const { return fontSizeLabel(); }
    QLabel* l_name6() const { return styleLabel(); }
    QLabel* l_name5() const { return alignLabel(); }
    QLabel* l_name11() const { return colorLabel(); }
    QLabel* l_name8() const { return dayLabel(); }
    QLabel* l_name9() const { return timeStartLabel(); }
    QLabel* l_name10() const { return timeStopLabel(); }

    // Redraws the preview from the dialog's controls; never from the record.
    void Update() override;

    // The size, in points, that the preview was last given from a numeric size text; none
    // before any. The preview draws sizes below 1 point at 1 point.
    std::optional<qint64> previewSize() const { return previewSize_; }

protected:
    void fillOwnFields() override;
    void saveOwnFields() override;

private:
    QLabel* l_name2_ = nullptr;
    QLineEdit* tf_control_value_ = nullptr;
    QLabel* l_preview_ = nullptr;
    std::optional<qint64> previewSize_;
};
