#pragma once

#include "propertydialog.h"

class Canvas;
class QPlainTextEdit;

// What the picture-from-URL and webcam dialogs share: the frame without a font page, a preview
// canvas, the picture's URL with its user name and (masked) password, "Test" and "Resize", and
// the optional refresh setting. The preview shows the record's picture when the dialog opens
// and the picture last fetched by "Test" (or by a change of the name) afterwards; a fetched
// picture never reaches the record. "Save" drops the record's cached picture, so that the editor
// fetches it again with what was saved.
class UrlPictureDialog : public PropertyDialog {
    Q_OBJECT
public:
    // The places of the controls that differ between the two dialogs.
    struct Form {
        QString urlCaption;
        int urlCaptionWidth = 0;
        int urlHeight = 0;
        bool refresh = false; // the refresh check box and delay menu
    };

    // The frame's places common to both dialogs; each dialog sets its title, height and the
    // places of "Visible", "Save" and "Cancel".
    static Frame commonFrame();

    QLabel* l_name2() const { return l_name2_; }
    QCheckBox* cb_control_resize() const { return cb_control_resize_; }
    Canvas* c_control_picture() const { return c_control_picture_; }
    // Over the preview, hidden until a fetch gives no picture: says why.
    QLabel* l_message() const { return l_message_; }
    QPushButton* PushButton1() const { return PushButton1_; }
    QPlainTextEdit* tf_control_value() const { return tf_control_value_; }
    QLabel* l_name11() const { return l_name11_; }
    QLineEdit* tf_control_user() const { return tf_control_user_; }
    QLabel* l_name12() const { return l_name12_; }
    QLineEdit* tf_control_password() const { return tf_control_password_; }
    // The frame's captions under these dialogs' names.
    QLabel* l_name7() const { return nameLabel(); }
    QLabel* l_name8() const { return dayLabel(); }
    QLabel* l_name9() const { return timeStartLabel(); }
    QLabel* l_name10() const { return timeStopLabel(); }

    // "Test", and every change of the name: runs Update().
    void PushButton1_Action();
    // Fetches the picture that the URL, user and password fields name, as they stand, and shows
    // it in the preview; an empty URL fetches nothing. A fetch that gives no picture shows the
    // caution icon and why (kNoPicture, then the reason), never an earlier picture. The record is
    // never touched.
    void Update() override;

    // Begins what the preview says when a fetch gives no picture; the reason follows.
    static const QString kNoPicture;

protected:
    // The dialog that builds on these controls calls finishBuilding() once it has added its own.
    UrlPictureDialog(const Frame& frame, const Form& form, QWidget* parent = nullptr);

    void fillOwnFields() override;
    void saveOwnFields() override;
    void drawOpeningPreview() override;

    // The refresh controls, null in a dialog without them.
    QCheckBox* refreshBox() const { return cb_control_autorefresh_; }
    PopupMenu* delayMenu() const { return pm_control_delay_; }
    QLabel* delayLabel() const { return l_name3_; }

private:
    QLabel* l_name2_ = nullptr;
    QCheckBox* cb_control_resize_ = nullptr;
    Canvas* c_control_picture_ = nullptr;
    QLabel* l_message_ = nullptr;
    QCheckBox* cb_control_autorefresh_ = nullptr;
    QPushButton* PushButton1_ = nullptr;
    QLabel* l_name3_ = nullptr;
    PopupMenu* pm_control_delay_ = nullptr;
    QPlainTextEdit* tf_control_value_ = nullptr;
    QLabel* l_name11_ = nullptr;
    QLineEdit* tf_control_user_ = nullptr;
    QLabel* l_name12_ = nullptr;
    QLineEdit* tf_control_password_ = nullptr;
};
