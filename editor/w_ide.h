#pragma once

#include "canvas.h"
#include "quorvel.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

class Graphics;
class MarloxListBox;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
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

    // The content height that the side panel needs to show all its controls.
    static constexpr int kSidePanelHeight = 540;

    // The content area's size, each from 64 to 32000: the side panel and the whole canvas. The
    // window itself never grows past the screen's available area, its frame included: where the
    // canvas is larger than the room left for it, it scrolls (scroll bars and the wheel), and its
    // mouse handlers still get canvas pixels. A shown window that grows past the edge of the
    // available area moves back into it.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width);
    void SetHeight(int height);

    // Loads the project into the window: the editor object, the title and the zoom that fits
    // the project into the screen. Run once by the loading window.
    virtual void Init();
    // Hands the zoom slider's value to the editor object, sizes the window to the zoomed project
    // and redraws the canvas.
    void Update();

    // The zoom, in percent, at which a project fits into the screen's available area beside the
    // side panel: 100 when it fits as it is, else the zoom that fits its height and, if the
    // width then overflows, its width. `left`, `top`, `width` and `height` are the project's
    // fields; `projectWidth` and `projectHeight` the size the server gave.
    struct FitArea {
        QSize available;
        qint64 canvasLeft;
        qint64 left, top, width, height;
        qint64 projectWidth, projectHeight;
    };
    static qint64 fitZoom(const FitArea& area);

    // Applies what the user typed into the Window tab's position and size fields, or into the
    // Inspector, and did not apply with their "Update" buttons, as those buttons do: a save then
    // stores what the user sees. Nothing when nothing was typed since.
    void applyTypedFields();

    // Closes every open editor window, each through its save prompt; false as soon as one stays
    // open (its save failed), leaving the others that were not asked yet open too.
    static bool closeAll();
    // The desktop session ends (a logout, a shut-down): the session manager asks the program to
    // keep what it holds, and `mayAsk` tells whether it lets the program ask the user. True when
    // the session may end; false when the program asks it to stay (see the definition).
    static bool sessionEnds(bool mayAsk);

    // The canvas's left edge in the content area, beside the side panel.
    int canvasLeft() const;
    // What scrolls the canvas when the window cannot show all of it.
    QScrollArea* canvasArea() const { return canvasArea_; }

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
    void pb_update_Action();
    void s_zoom_ValueChanged();
    void pb_control_more_Action();
    void pb_control_update_Action();
    void PushButton1_Action();
    // Makes the control of the clicked row the active one; the list then selects the row.
    bool lb_control_CellClick(int row, int column, int x, int y);
    void lb_control_DoubleClick();
    void pb_control_delete_Action();
    void cb_gridview_Action();
    void lb_screen_DoubleClick();
    void pb_update2_Action();
    void pb_control_more1_Action();
    void pb_list_control_delete_Action();
    void pb_screen_delete_Action();
    // The window closes: the editor object's closing step, which may offer to save, then the
    // project list reloads. False when a save was asked for and failed: the window then stays
    // open with its changes and the list is not reloaded.
    bool Event_Close();
    // The window opens: placed at 100, 100 and sized to the screen's available area less 200
    // pixels each way, then the loading window runs Init. Returns when the loading window has
    // closed. Runs once, soon after the window is first shown.
    virtual void Event_Open();

    // What the editor object takes from the program around it, handed to it by Init: set it
    // before the window opens.
    Quorvel::Surroundings surroundings;
    std::unique_ptr<Quorvel> qv;
    qint64 qv_selection = -1;
    qint64 id = -1;
    // Owned; cleared if something else deletes the loading window first.
    QPointer<W_Load> ww_load;

signals:
    // The window has closed, after its save if the user asked for one: the project list
    // reloads.
    void UpdateProjectList();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The window's controls, in the order of their creation: the canvas and the tab panel, the
    // panel's pages, the controls on the pages; then the lists' columns, the focus order and the
    // controls' starting states.
    void CreateControls();
    struct FocusStop;
    void placeWindowControls(QWidget* content, std::vector<FocusStop>& stops);
    std::array<QWidget*, 3> addPages();
    void placePanelControls(const std::array<QWidget*, 3>& pages, std::vector<FocusStop>& stops);
    void setUpLists();
    void orderFocus(std::vector<FocusStop> stops);
    void setStartingStates();
    void connectHandlers();
    void applySize();
    // The content area's size as the window shows it: Width() x Height(), less what would take
    // its frame past the screen's available area. `menuHeight` is the menu bar's, above it.
    QSize shownContentSize(int menuHeight) const;
    // What the window's frame adds to its size, as far as the window system has told.
    QSize frameExtra() const;
    // Redraws the whole window.
    void refreshWindow();

    int width_ = 880;
    int height_ = 540;
    bool opened_ = false;
    // The user typed into the project's position and size fields, or into the Inspector, since
    // they were last applied.
    bool projectFieldsTyped_ = false;
    bool inspectorFieldsTyped_ = false;
    // The frame's size when the window was last sized: when the window system tells it later, the
    // window is sized again.
    QSize sizedWithFrame_;

    QScrollArea* canvasArea_ = nullptr;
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
