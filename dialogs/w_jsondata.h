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
    QLabel* l_url_ = nullptr;
    QLineEdit* tf_control_value_ = nullptr;
    QLabel* l_prefix_ = nullptr;
    QLineEdit* tf_control_prefix_ = nullptr;
    QLabel* l_sufix_ = nullptr;
    QLineEdit* tf_control_sufix_ = nullptr;
    QLabel* l_jsonkey_ = nullptr;
    QLineEdit* tf_control_jsonpath_ = nullptr;
    QPushButton* PushButton1_ = nullptr;
    QCheckBox* cb_control_autorefresh_ = nullptr;
    QLabel* l_delay_ = nullptr;
    PopupMenu* pm_control_delay_ = nullptr;
};
