#pragma once

#include "canvas.h"
#include "quorvel.h"

#include <QMainWindow>
#include <QString>
#include <QtGlobal>

#include <memory>

class EdgeLocks;
class Graphics;
class MarloxListBox;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class W_Load;

// The editor window of one project: the canvas on the right, on which the editor object draws and
// edits the project, and on the left a tab panel with the zoom, the grid switch, the project's
// fields and screens ("Window"), the control list ("Control") and the selected control's fields
// ("Inspector").
//
// Positions are given in the content area below the menu bar, also for the controls on the tab
// panel; Width() and Height() are that area's size. The user cannot resize the window; the program
// does, through SetWidth and SetHeight.
class W_IDE : public QMainWindow {
    Q_OBJECT
public:
    // The project's id is the integer value of the text, 0 when it is no number.
    explicit W_IDE(const QString& projectId, QWidget* parent = nullptr);
    ~W_IDE() override;

    // The content area's size, each from 64 to 32000.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width);
    void SetHeight(int height);

    // Hands the zoom slider's value to the editor object, sizes the window to the zoomed project
    // and redraws the canvas.
    void Update();

    Canvas* c_visu() const { return c_visu_; }
    QTabWidget* tb_menu() const { return tb_menu_; }
    QLabel* l_name() const { return l_name_; }
    QLineEdit* tf_name() const { return tf_name_; }
    QLabel* l_left() const { return l_left_; }
    QLabel* l_width() const { return l_width_; }
    QLabel* l_height() const { return l_height_; }
    QLineEdit* tf_left() const { return tf_left_; }
    QLineEdit* tf_width() const { return tf_width_; }
    QLineEdit* tf_height() const { return tf_height_; }
    QPushButton* pb_update() const { return pb_update_; }
    QLabel* l_name1() const { return l_name1_; }
    QSlider* s_zoom() const { return s_zoom_; }
    QLabel* l_name2() const { return l_name2_; }
    QLineEdit* tf_control_name() const { return tf_control_name_; }
    QLabel* l_top1() const { return l_top1_; }
    QLabel* l_width1() const { return l_width1_; }
    QLabel* l_height1() const { return l_height1_; }
    QLineEdit* tf_control_top() const { return tf_control_top_; }
    QLineEdit* tf_control_width() const { return tf_control_width_; }
    QLineEdit* tf_control_height() const { return tf_control_height_; }
    QPushButton* pb_control_more() const { return pb_control_more_; }
    QPushButton* pb_control_update() const { return pb_control_update_; }
    QPushButton* PushButton1() const { return PushButton1_; }
    MarloxListBox* lb_control() const { return lb_control_; }
    QPushButton* pb_control_delete() const { return pb_control_delete_; }
    QCheckBox* cb_gridview() const { return cb_gridview_; }
    QLabel* l_name3() const { return l_name3_; }
    MarloxListBox* lb_screen() const { return lb_screen_; }
    QPushButton* pb_update2() const { return pb_update2_; }
    QPushButton* pb_control_more1() const { return pb_control_more1_; }
    QFrame* Separator1() const { return Separator1_; }
    QPushButton* pb_list_control_delete() const { return pb_list_control_delete_; }
    QPushButton* pb_screen_delete() const { return pb_screen_delete_; }
    QLineEdit* tf_top() const { return tf_top_; }
    QLabel* l_top() const { return l_top_; }
    QLabel* l_left1() const { return l_left1_; }
    QLineEdit* tf_control_left() const { return tf_control_left_; }

    // Canvas: drawing, and the mouse handed to the editor object.
    void c_visu_Paint(Graphics& g);
    void c_visu_MouseMove(int x, int y);
    bool c_visu_MouseDown(int x, int y);
    void c_visu_DoubleClick(int x, int y);
    void c_visu_MouseDrag(int x, int y);
    void c_visu_MouseUp(int x, int y);
    void s_zoom_ValueChanged();
    // Makes the control of the clicked row the active one; the list then selects the row.
    bool lb_control_CellClick(int row, int column, int x, int y);
    void cb_gridview_Action();
    // The window closes: the editor object's closing step, which may offer to save. False when a
    // save was asked for and failed: the window then stays open with its changes.
    bool Event_Close();

    std::unique_ptr<Quorvel> qv;
    qint64 qv_selection = -1;
    qint64 id = -1;
    W_Load* ww_load = nullptr; // owned

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    void applySize();

    int width_ = 880;
    int height_ = 540;

    Canvas* c_visu_ = nullptr;
    QTabWidget* tb_menu_ = nullptr;
    QLabel* l_name_ = nullptr;
    QLineEdit* tf_name_ = nullptr;
    QLabel* l_left_ = nullptr;
    QLabel* l_width_ = nullptr;
    QLabel* l_height_ = nullptr;
    QLineEdit* tf_left_ = nullptr;
    QLineEdit* tf_width_ = nullptr;
    QLineEdit* tf_height_ = nullptr;
    QPushButton* pb_update_ = nullptr;
    QLabel* l_name1_ = nullptr;
    QSlider* s_zoom_ = nullptr;
    QLabel* l_name2_ = nullptr;
    QLineEdit* tf_control_name_ = nullptr;
    QLabel* l_top1_ = nullptr;
    QLabel* l_width1_ = nullptr;
    QLabel* l_height1_ = nullptr;
    QLineEdit* tf_control_top_ = nullptr;
    QLineEdit* tf_control_width_ = nullptr;
    QLineEdit* tf_control_height_ = nullptr;
    QPushButton* pb_control_more_ = nullptr;
    QPushButton* pb_control_update_ = nullptr;
    QPushButton* PushButton1_ = nullptr;
    MarloxListBox* lb_control_ = nullptr;
    QPushButton* pb_control_delete_ = nullptr;
    QCheckBox* cb_gridview_ = nullptr;
    QLabel* l_name3_ = nullptr;
    MarloxListBox* lb_screen_ = nullptr;
    QPushButton* pb_update2_ = nullptr;
    QPushButton* pb_control_more1_ = nullptr;
    QFrame* Separator1_ = nullptr;
    QPushButton* pb_list_control_delete_ = nullptr;
    QPushButton* pb_screen_delete_ = nullptr;
    QLineEdit* tf_top_ = nullptr;
    QLabel* l_top_ = nullptr;
    QLabel* l_left1_ = nullptr;
    QLineEdit* tf_control_left_ = nullptr;
};
