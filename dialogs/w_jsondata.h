#pragma once

#include "propertydialog.h"

// The property dialog of a JSON-value control: the frame, the document's URL, the key path of
// the value, the text around it, the periodic refresh, and a preview of prefix, the value last
// fetched and suffix. "Test URL" is the only control that writes into the record before "Save":
// it stores the value it fetched, and "Cancel" leaves it there.
class W_Jsondata : public PropertyDialog {
    Q_OBJECT
public:
    explicit W_Jsondata(QWidget* parent = nullptr);

    // The frame of this dialog: title, size, pages and the place of every frame control.
    static Frame frame();

    QLineEdit* tf_control_value() const { return tf_control_value_; }
    QLabel* l_preview() const { return l_preview_; }
    QLineEdit* tf_control_prefix() const { return tf_control_prefix_; }
    QLineEdit* tf_control_sufix() const { return tf_control_sufix_; }
    QLineEdit* tf_control_jsonpath() const { return tf_control_jsonpath_; }
    QPushButton* PushButton1() const { return PushButton1_; }
    QCheckBox* cb_control_autorefresh() const { return cb_control_autorefresh_; }
    PopupMenu* pm_control_delay() const { return pm_control_delay_; }
    QLabel* l_name2() const { return l_name2_; }
    QLabel* l_name6() const { return l_name6_; }
    QLabel* l_name7() const { return l_name7_; }
    QLabel* l_name8() const { return l_name8_; }
    QLabel* l_name9() const { return l_name9_; }
    // The frame's captions under this dialog's names.
    QLabel* l_name15() const { return nameLabel(); }
    QLabel* l_name3() const { return fontNameLabel(); }
    QLabel* l_name4() const { return fontSizeLabel(); }
    QLabel* l_name10() const { return styleLabel(); }
    QLabel* l_name5() const { return alignLabel(); }
    QLabel* l_name14() const { return colorLabel(); }
    QLabel* l_name11() const { return dayLabel(); }
    QLabel* l_name12() const { return timeStartLabel(); }
    QLabel* l_name13() const { return timeStopLabel(); }

    // "Test URL": fetches the value at the key path now in the fields, stores it into the
    // record's cached value at once (empty when anything fails) and redraws the preview.
    void PushButton1_Action();

    // Redraws the preview from the dialog's controls and the record's cached value; never fetches.
    void Update() override;

protected:
    void fillOwnFields() override;
    void fillAfterDayWindow() override;
    void saveOwnFields() override;

private:
    QLabel* l_preview_ = nullptr;
    QLabel* l_name2_ = nullptr;
    QLineEdit* tf_control_value_ = nullptr;
    QLabel* l_name6_ = nullptr;
    QLineEdit* tf_control_prefix_ = nullptr;
    QLabel* l_name7_ = nullptr;
    QLineEdit* tf_control_sufix_ = nullptr;
    QLabel* l_name8_ = nullptr;
    QLineEdit* tf_control_jsonpath_ = nullptr;
    QPushButton* PushButton1_ = nullptr;
    QCheckBox* cb_control_autorefresh_ = nullptr;
    QLabel* l_name9_ = nullptr;
    PopupMenu* pm_control_delay_ = nullptr;
};
