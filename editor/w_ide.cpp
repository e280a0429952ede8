#include "w_ide.h"

#include "canvas.h"
#include "edgelocks.h"
#include "jsonapi.h"
#include "mainmenubar.h"
#include "marloxapi.h"
#include "marloxlistbox.h"
#include "messagedialog.h"
#include "remoteapi.h"
#include "saturating.h"
#include "w_load.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

constexpr int kMinimumSide = 64;
constexpr int kMaximumSide = 32000;

// Where the tab panel lies in the content area at the designed size; its controls are given in
// content coordinates.
constexpr QRect kTabPanel(12, 0, 236, 530);
constexpr QSize kDesigned(880, 540);

enum Page { WindowPage = 0, ControlPage = 1, InspectorPage = 2, NoPage = -1 };

constexpr int L = EdgeLocks::Left;
constexpr int T = EdgeLocks::Top;
constexpr int R = EdgeLocks::Right;
constexpr int B = EdgeLocks::Bottom;

// A row's control: made by the placement helper on the row's parent and kept in `member`.
using MakeControl = std::function<QWidget*(
    EdgeLocks& locks, QWidget* parent, const char* name, const QRect& rect, int edges)>;

// The arguments go to the control's constructor before the parent (a caption, a text).
template <typename Control, typename... Args> MakeControl make(Control*& member, Args... args)
{
    return [&member, args...](
               EdgeLocks& locks, QWidget* parent, const char* name, const QRect& rect, int edges) {
        member = locks.place<Control>(parent, name, rect, edges, args...);
        return member;
    };
}

// A control of the window: how it is made, its page, its place in that page's focus order, its
// frame in content coordinates at the designed size, and the edges it keeps its distance to.
// Tables of placements are in creation order, which is also the stacking order.
struct Placement {
    MakeControl create;
    const char* name;
    int page;
    int focus;
    QRect rect;
    int locks;
};

void setUpList(MarloxListBox* list, const QString& first, const QString& second)
{
    list->SetColumnCount(2);
    list->setHeaderLabels({ first, second });
    list->SetHasHeading(true);
    list->header()->setSectionResizeMode(QHeaderView::Stretch);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionsClickable(false);
    list->setSortingEnabled(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->RowClick = 0;
    list->RowTag = QString();
}

// The whole-number value of a field's text, 0 when it holds no number.
qint64 fieldValue(const QLineEdit* field)
{
    const QString text = field->text();
    return MarloxApi::IsNumeric(text) ? MarloxApi::valInt64(text) : 0;
}

} // namespace

// A control in the window's focus order: its page (NoPage for the window's own controls) and its
// place among that page's controls.
struct W_IDE::FocusStop {
    QWidget* control;
    int page;
    int focus;
};

W_IDE::W_IDE(const QString& projectId, QWidget* parent)
    : QMainWindow(
        parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    bool numeric = false;
    const qint64 value = projectId.trimmed().toLongLong(&numeric);
    id = numeric ? value : 0;

    setObjectName(QStringLiteral("W_IDE"));
    setWindowTitle(QStringLiteral("Project"));
    MainMenuBar::create(this);
    CreateControls();
    applySize();
    connectHandlers();
}

W_IDE::~W_IDE()
{
    qv.reset();
    delete ww_load;
    ww_load = nullptr;
}

void W_IDE::CreateControls()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    setCentralWidget(content);
    content->resize(kDesigned);

    std::vector<FocusStop> stops;
    placeWindowControls(content, stops);
    const std::array<QWidget*, 3> pages = addPages();
    placePanelControls(pages, stops);
    setUpLists();
    orderFocus(std::move(stops));
    setStartingStates();
}

void W_IDE::placeWindowControls(QWidget* content, std::vector<FocusStop>& stops)
{
    const Placement windowControls[] = {
        { make(canvasArea_), "canvasArea", NoPage, 1, QRect(260, 0, 620, 540), L | T | R | B },
        { make(tb_menu_), "tb_menu", NoPage, 0, kTabPanel, L | T | B },
    };
    auto* windowLocks = new EdgeLocks(content, kDesigned);
    for (const Placement& placement : windowControls) {
        QWidget* control
            = placement.create(*windowLocks, content, placement.name, placement.rect, placement.locks);
        control->setToolTip(QString());
        stops.push_back({ control, placement.page, placement.focus });
    }
    // The canvas lies in an area that scrolls it where the window cannot show all of it; the
    // canvas keeps its whole size, so that its mouse events come in canvas pixels at every scroll
    // position. Like the canvas, the area never takes the focus; where the canvas draws nothing,
    // the window's background shows.
    canvasArea_->setFrameShape(QFrame::NoFrame);
    canvasArea_->setFocusPolicy(Qt::NoFocus);
    canvasArea_->setWidgetResizable(false);
    canvasArea_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    canvasArea_->viewport()->setBackgroundRole(QPalette::Window);
    canvasArea_->viewport()->setAutoFillBackground(true);
    canvasArea_->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    canvasArea_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    c_visu_ = new Canvas;
    c_visu_->setObjectName(QStringLiteral("c_visu"));
    c_visu_->resize(kDesigned.width() - canvasLeft(), kDesigned.height());
    canvasArea_->setWidget(c_visu_);
    // The area gives what it holds a background of its own: the canvas has none.
    c_visu_->setAutoFillBackground(false);
}

std::array<QWidget*, 3> W_IDE::addPages()
{
    std::array<QWidget*, 3> pages {};
    const char* tabs[3] = { "Window", "Control", "Inspector" };
    for (int page = 0; page < 3; ++page) {
        pages[page] = new QWidget;
        tb_menu_->addTab(pages[page], QString::fromUtf8(tabs[page]));
    }
    tb_menu_->setCurrentIndex(WindowPage);
    return pages;
}

void W_IDE::placePanelControls(const std::array<QWidget*, 3>& pages, std::vector<FocusStop>& stops)
{
    // Captions that several controls share.
    const QString nameText = QStringLiteral("Name :");
    const QString leftText = QStringLiteral("Left :");
    const QString topText = QStringLiteral("Top :");
    const QString widthText = QStringLiteral("Width :");
    const QString heightText = QStringLiteral("Height :");
    const QString updateText = QStringLiteral("Update");
    const QString moreText = QStringLiteral("More");
    const QString deleteText = QStringLiteral("Delete");
    const Placement panelControls[] = {
        { make(l_name_, nameText), "l_name", WindowPage, 3, QRect(32, 124, 196, 20), L | T | R },
        { make(tf_name_), "tf_name", WindowPage, 4, QRect(32, 156, 196, 22), L | T | R },
        { make(l_left_, leftText), "l_left", WindowPage, 5, QRect(29, 191, 83, 20), L | T },
        { make(l_width_, widthText), "l_width", WindowPage, 9, QRect(32, 244, 83, 20), L | T },
        { make(l_height_, heightText), "l_height", WindowPage, 11, QRect(32, 271, 83, 20), L | T },
        { make(tf_left_), "tf_left", WindowPage, 6, QRect(127, 190, 101, 22), L | T | R },
        { make(tf_width_), "tf_width", WindowPage, 10, QRect(127, 243, 101, 22), L | T | R },
        { make(tf_height_), "tf_height", WindowPage, 12, QRect(127, 270, 101, 22), L | T | R },
        { make(pb_update_, updateText), "pb_update", WindowPage, 14, QRect(148, 303, 80, 20), T | R },
        { make(l_name1_, QStringLiteral("Zoom preview :")), "l_name1", WindowPage, 0, QRect(32, 38, 196, 20),
            L | T | R },
        { make(s_zoom_, Qt::Horizontal), "s_zoom", WindowPage, 1, QRect(32, 67, 196, 23), L | T | R },
        { make(l_name2_, nameText), "l_name2", InspectorPage, 0, QRect(32, 38, 111, 20), L | T | R },
        { make(tf_control_name_), "tf_control_name", InspectorPage, 2, QRect(32, 70, 196, 22), L | T | R },
        { make(l_top1_, topText), "l_top1", InspectorPage, 5, QRect(32, 130, 83, 20), L | T },
        { make(l_width1_, widthText), "l_width1", InspectorPage, 7, QRect(32, 158, 83, 20), L | T },
        { make(l_height1_, heightText), "l_height1", InspectorPage, 9, QRect(32, 185, 83, 20), L | T },
        { make(tf_control_top_), "tf_control_top", InspectorPage, 6, QRect(127, 130, 101, 22), L | T | R },
        { make(tf_control_width_), "tf_control_width", InspectorPage, 8, QRect(127, 157, 101, 22),
            L | T | R },
        { make(tf_control_height_), "tf_control_height", InspectorPage, 10, QRect(127, 184, 101, 22),
            L | T | R },
        { make(pb_control_more_, moreText), "pb_control_more", InspectorPage, 11, QRect(32, 218, 80, 20),
            L | T },
        { make(pb_control_update_, updateText), "pb_control_update", InspectorPage, 12,
            QRect(148, 218, 80, 20), T | R },
        { make(PushButton1_, QStringLiteral("Add Control")), "PushButton1", ControlPage, 0,
            QRect(32, 38, 196, 20), L | T | R },
        { make(lb_control_), "lb_control", ControlPage, 1, QRect(32, 70, 196, 424), L | T | R | B },
        { make(pb_control_delete_, deleteText), "pb_control_delete", InspectorPage, 1, QRect(148, 38, 80, 20),
            T | R },
        { make(cb_gridview_, QStringLiteral("Grid view")), "cb_gridview", WindowPage, 2,
            QRect(32, 92, 220, 20), L | T },
        { make(l_name3_, QStringLiteral("Screen :")), "l_name3", WindowPage, 17, QRect(32, 379, 220, 20),
            L | T },
        { make(lb_screen_), "lb_screen", WindowPage, 18, QRect(32, 404, 196, 90), L | T | R | B },
        { make(pb_update2_, QStringLiteral("Add screen")), "pb_update2", WindowPage, 16,
            QRect(32, 350, 196, 20), L | T | R },
        { make(pb_control_more1_, moreText), "pb_control_more1", WindowPage, 13, QRect(32, 303, 80, 20),
            L | T },
        { make(Separator1_), "Separator1", WindowPage, 15, QRect(32, 335, 200, 4), L | T | R },
        { make(pb_list_control_delete_, deleteText), "pb_list_control_delete", ControlPage, 2,
            QRect(148, 499, 80, 20), R | B },
        { make(pb_screen_delete_, deleteText), "pb_screen_delete", WindowPage, 19, QRect(148, 498, 80, 20),
            R | B },
        { make(tf_top_), "tf_top", WindowPage, 8, QRect(127, 216, 101, 22), L | T | R },
        { make(l_top_, topText), "l_top", WindowPage, 7, QRect(32, 217, 83, 20), L | T },
        { make(l_left1_, leftText), "l_left1", InspectorPage, 3, QRect(32, 103, 83, 20), L | T },
        { make(tf_control_left_), "tf_control_left", InspectorPage, 4, QRect(127, 102, 101, 22), L | T | R },
    };

    // The panel's controls follow the tab panel's edges, not the window's.
    auto* panelLocks = new EdgeLocks(tb_menu_, kTabPanel.size());
    for (const Placement& placement : panelControls) {
        QWidget* control = placement.create(*panelLocks, pages[placement.page], placement.name,
            placement.rect.translated(-kTabPanel.topLeft()), placement.locks);
        control->setToolTip(QString());
        stops.push_back({ control, placement.page, placement.focus });
    }
}

void W_IDE::setUpLists()
{
    setUpList(lb_control_, QStringLiteral("Name"), QStringLiteral("Type"));
    setUpList(lb_screen_, QStringLiteral("UniqueKey"), QStringLiteral("Name"));
}

void W_IDE::orderFocus(std::vector<FocusStop> stops)
{
    // Keyboard focus: the tab panel, then each page's controls in their order.
    std::stable_sort(stops.begin(), stops.end(), [](const FocusStop& a, const FocusStop& b) {
        return a.page != b.page ? a.page < b.page : a.focus < b.focus;
    });
    QWidget* previous = nullptr;
    for (const FocusStop& entry : stops) {
        if (entry.control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            setTabOrder(previous, entry.control);
        previous = entry.control;
    }
}

void W_IDE::setStartingStates()
{
    Separator1_->setFrameShape(QFrame::HLine);
    Separator1_->setFrameShadow(QFrame::Sunken);

    s_zoom_->setRange(0, 150);
    s_zoom_->setSingleStep(1);
    s_zoom_->setPageStep(10);
    s_zoom_->setValue(0);
    s_zoom_->setTickPosition(QSlider::TicksBelow);
    s_zoom_->setTracking(false);

    cb_gridview_->setChecked(false);

    for (QWidget* inspector :
        std::initializer_list<QWidget*> { tf_control_name_, tf_control_top_, tf_control_width_,
            tf_control_height_, tf_control_left_, pb_control_more_, pb_control_update_, pb_control_delete_ })
        inspector->setEnabled(false);

    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void W_IDE::connectHandlers()
{
    c_visu_->onPaint = [this](Graphics& g) { c_visu_Paint(g); };
    c_visu_->onMouseMove = [this](int x, int y) { c_visu_MouseMove(x, y); };
    c_visu_->onMouseDown = [this](int x, int y) { return c_visu_MouseDown(x, y); };
    c_visu_->onDoubleClick = [this](int x, int y) { c_visu_DoubleClick(x, y); };
    c_visu_->onMouseDrag = [this](int x, int y) { c_visu_MouseDrag(x, y); };
    c_visu_->onMouseUp = [this](int x, int y) { c_visu_MouseUp(x, y); };
    connect(pb_update_, &QPushButton::clicked, this, &W_IDE::pb_update_Action);
    connect(s_zoom_, &QSlider::valueChanged, this, &W_IDE::s_zoom_ValueChanged);
    connect(pb_control_more_, &QPushButton::clicked, this, &W_IDE::pb_control_more_Action);
    connect(pb_control_update_, &QPushButton::clicked, this, &W_IDE::pb_control_update_Action);
    connect(PushButton1_, &QPushButton::clicked, this, &W_IDE::PushButton1_Action);
    lb_control_->CellClick
        = [this](int row, int column, int x, int y) { return lb_control_CellClick(row, column, x, y); };
    connect(lb_control_, &Listbox::cellDoubleClicked, this, &W_IDE::lb_control_DoubleClick);
    connect(pb_control_delete_, &QPushButton::clicked, this, &W_IDE::pb_control_delete_Action);
    connect(cb_gridview_, &QCheckBox::toggled, this, &W_IDE::cb_gridview_Action);
    connect(lb_screen_, &Listbox::cellDoubleClicked, this, &W_IDE::lb_screen_DoubleClick);
    connect(pb_update2_, &QPushButton::clicked, this, &W_IDE::pb_update2_Action);
    connect(pb_control_more1_, &QPushButton::clicked, this, &W_IDE::pb_control_more1_Action);
    connect(pb_list_control_delete_, &QPushButton::clicked, this, &W_IDE::pb_list_control_delete_Action);
    connect(pb_screen_delete_, &QPushButton::clicked, this, &W_IDE::pb_screen_delete_Action);
    // What the user types into the project's fields or the Inspector is a change to the project:
    // closing then offers to save it, so that a new project's name is never lost without a word.
    // The program's own writes into the fields change nothing.
    const auto typed = [this](bool* applyLater) {
        return [this, applyLater] {
            if (qv)
                qv->modified = true;
            if (applyLater)
                *applyLater = true;
        };
    };
    // The name goes to the server through the save prompt, which starts with it.
    connect(tf_name_, &QLineEdit::textEdited, this, typed(nullptr));
    for (QLineEdit* field : { tf_left_, tf_top_, tf_width_, tf_height_ })
        connect(field, &QLineEdit::textEdited, this, typed(&projectFieldsTyped_));
    for (QLineEdit* field :
        { tf_control_name_, tf_control_top_, tf_control_left_, tf_control_width_, tf_control_height_ })
        connect(field, &QLineEdit::textEdited, this, typed(&inspectorFieldsTyped_));
}

int W_IDE::canvasLeft() const
{
    return canvasArea_->x();
}

QSize W_IDE::frameExtra() const
{
    if (!isVisible())
        return { 0, 0 };
    const QSize extra = frameGeometry().size() - geometry().size();
    return extra.expandedTo(QSize(0, 0));
}

QSize W_IDE::shownContentSize(int menuHeight) const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return { width_, height_ };
    const QSize room = screen->availableGeometry().size() - frameExtra() - QSize(0, menuHeight);
    // On a screen too small even for the side panel and a sliver of canvas, the window keeps them
    // and the title bar stays on the screen.
    const int shownWidth
        = std::min(width_, std::max(room.width(), std::min(width_, canvasLeft() + kMinimumSide)));
    const int shownHeight = std::min(height_, std::max(room.height(), std::min(height_, kSidePanelHeight)));
    return { shownWidth, shownHeight };
}

void W_IDE::applySize()
{
    int menuHeight = 0;
    if (QMenuBar* bar = menuBar(); bar && !bar->isNativeMenuBar()) {
        menuHeight = bar->heightForWidth(qMax(width_, bar->minimumWidth()));
        if (menuHeight < 0)
            menuHeight = bar->sizeHint().height();
        menuHeight = qBound(bar->minimumSizeHint().height(), menuHeight, bar->maximumHeight());
    }
    sizedWithFrame_ = frameExtra();
    const QSize shown = shownContentSize(menuHeight);
    setFixedSize(shown.width(), shown.height() + menuHeight);
    if (QWidget* content = centralWidget(); content && !isVisible())
        content->resize(shown);
    // The canvas keeps the whole size; the area around it scrolls what the window leaves out.
    c_visu_->resize(std::max(width_ - canvasLeft(), 0), height_);
    // A window that grows past the screen's edge moves back, its title bar first.
    if (isVisible())
        WindowPlacement::keepOnScreen(this);
}

void W_IDE::SetWidth(int width)
{
    width_ = qBound(kMinimumSide, width, kMaximumSide);
    applySize();
}

void W_IDE::SetHeight(int height)
{
    height_ = qBound(kMinimumSide, height, kMaximumSide);
    applySize();
}

void W_IDE::Event_Open()
{
    const QRect available = QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->availableGeometry()
        : QRect(0, 0, kDesigned.width() + 200, kDesigned.height() + 200);
    constexpr int kPlace = 100;
    move(kPlace, kPlace);
    SetWidth(available.width() - 2 * kPlace);
    SetHeight(available.height() - 2 * kPlace);

    delete ww_load;
    ww_load = new W_Load(this);
    ww_load->ShowModal();
}

void W_IDE::Init()
{
    RemoteApi api;
    Dictionary request;
    qv = std::make_unique<Quorvel>(id, this, surroundings);

    request.insert(QStringLiteral("id"), id);
    const RemoteAnswer project = api.Call(QStringLiteral("GetProject"), request);
    const JSONApi& answer = project.answer;
    qint64 zoom = 100;
    if (!project.Success()) {
        tf_top_->setText(QStringLiteral("0"));
        tf_left_->setText(QStringLiteral("0"));
        tf_name_->setText(QStringLiteral("New project"));
    } else {
        setWindowTitle(answer.ValString(QStringLiteral("name")));
        const QScreen* main = QGuiApplication::primaryScreen();
        zoom = fitZoom({ main ? main->availableGeometry().size() : QSize(), canvasLeft(),
            fieldValue(tf_left_), fieldValue(tf_top_), fieldValue(tf_width_), fieldValue(tf_height_),
            answer.ValInt(QStringLiteral("width")), answer.ValInt(QStringLiteral("height")) });
    }
    qv->zoom = zoom;
    // The slider applies the zoom as a user's move does. It holds 0 to 150; when it does not
    // move, its handler still runs, so that the editor always draws at the slider's zoom.
    const int before = s_zoom_->value();
    s_zoom_->setValue(int(std::clamp<qint64>(zoom, s_zoom_->minimum(), s_zoom_->maximum())));
    if (s_zoom_->value() == before)
        s_zoom_ValueChanged();
}

qint64 W_IDE::fitZoom(const FitArea& area)
{
    using Saturating::product;
    using Saturating::sum;
    using Saturating::truncated;
    const qint64 maxWidth = sum(sum(area.available.width(), -product(2, area.left)), -area.canvasLeft);
    const qint64 maxHeight = sum(sum(area.available.height(), -product(2, area.top)), -200);
    if (!(maxHeight < area.projectHeight || maxWidth < sum(area.projectWidth, area.canvasLeft)))
        return 100;
    // A project without height or width cannot be fitted by it: that step keeps the zoom.
    qint64 zoom = 100;
    if (area.height > 0)
        zoom = truncated(double(maxHeight) * 100.0 / double(area.height));
    if (area.width > 0 && double(area.width) * double(zoom) / 100.0 > double(maxWidth))
        zoom = truncated(double(maxWidth) * 100.0 / double(area.width));
    return zoom;
}

void W_IDE::Update()
{
    qv_selection = -1;
    if (qv) {
        qv->zoom = s_zoom_->value();
        qv->UpdateResolution();
    }
    c_visu_->Refresh();
}

void W_IDE::refreshWindow()
{
    update();
    c_visu_->Refresh();
}

void W_IDE::c_visu_Paint(Graphics& g)
{
    if (qv)
        qv->Paint(g);
}

void W_IDE::c_visu_MouseMove(int x, int y)
{
    if (!qv)
        return;
    // A hover step repaints the frames that it changed; a move while a drag is still under way
    // (its release went elsewhere) repaints all, as it always has.
    if (qv->drag) {
        c_visu_->Refresh();
        return;
    }
    const Quorvel::CanvasState before = qv->canvasState();
    qv->Selection(x, y);
    c_visu_->Refresh(qv->changedSince(before, *c_visu_));
}

bool W_IDE::c_visu_MouseDown(int x, int y)
{
    if (!qv)
        return false;
    qv->Click(qint64(x), qint64(y));
    c_visu_->Refresh();
    return true;
}

void W_IDE::c_visu_DoubleClick(int, int)
{
    pb_control_more_Action();
}

void W_IDE::c_visu_MouseDrag(int x, int y)
{
    if (!qv || !qv->drag)
        return;
    // A drag step repaints the old and the new place of what it moved or resized.
    const Quorvel::CanvasState before = qv->canvasState();
    qv->Move(x, y);
    c_visu_->Refresh(qv->changedSince(before, *c_visu_));
}

void W_IDE::c_visu_MouseUp(int, int)
{
    if (qv)
        qv->Drop();
}

void W_IDE::pb_update_Action()
{
    if (!qv)
        return;
    qv->UpdateScreen();
    projectFieldsTyped_ = false;
    Update();
}

void W_IDE::applyTypedFields()
{
    if (!qv || !(projectFieldsTyped_ || inspectorFieldsTyped_))
        return;
    if (projectFieldsTyped_)
        qv->UpdateScreen();
    if (inspectorFieldsTyped_)
        qv->UpdateActiveControl();
    projectFieldsTyped_ = inspectorFieldsTyped_ = false;
    Update();
}

void W_IDE::s_zoom_ValueChanged()
{
    Update();
}

void W_IDE::pb_control_more_Action()
{
    if (!qv)
        return;
    qv->ControlMore();
    Update();
}

void W_IDE::pb_control_update_Action()
{
    if (!qv)
        return;
    qv->UpdateActiveControl();
    inspectorFieldsTyped_ = false;
    Update();
}

void W_IDE::PushButton1_Action()
{
    if (!qv)
        return;
    qv->AddControl();
    Update();
}

bool W_IDE::lb_control_CellClick(int row, int, int, int)
{
    if (!qv)
        return false;
    qv->Click(lb_control_->RowTagAt(row).toLongLong());
    c_visu_->Refresh();
    return false;
}

void W_IDE::lb_control_DoubleClick()
{
    pb_control_more_Action();
}

void W_IDE::pb_control_delete_Action()
{
    if (!qv || !MessageDialog::confirmRemoval(QStringLiteral("Do you want to remove this control ?"), this))
        return;
    qv->DeleteControl(-1);
    qv->UpdateListControl();
    refreshWindow();
}

void W_IDE::cb_gridview_Action()
{
    s_zoom_ValueChanged();
}

void W_IDE::lb_screen_DoubleClick()
{
    if (!qv)
        return;
    qv->ScreenMore(lb_screen_->RowTag);
    qv->UpdateListScreen();
    Update();
}

void W_IDE::pb_update2_Action()
{
    if (!qv)
        return;
    qv->AddScreen();
    qv->UpdateListScreen();
    Update();
}

void W_IDE::pb_control_more1_Action()
{
    if (!qv)
        return;
    qv->More();
    Update();
}

void W_IDE::pb_list_control_delete_Action()
{
    const int row = lb_control_->SelectedRowIndex();
    if (!qv || row < 0)
        return;
    // The control is read from the row before asking: the answer cannot change the selection.
    const qint64 index = lb_control_->RowTagAt(row).toLongLong();
    if (!MessageDialog::confirmRemoval(QStringLiteral("Do you want to remove this control ?"), this))
        return;
    qv->DeleteControl(index);
    qv->UpdateListControl();
    refreshWindow();
}

void W_IDE::pb_screen_delete_Action()
{
    const int row = lb_screen_->SelectedRowIndex();
    if (!qv || row < 0)
        return;
    const QString key = lb_screen_->CellTextAt(row, 0);
    if (!MessageDialog::confirmRemoval(QStringLiteral("Do you want to remove this screen ?"), this))
        return;
    qv->DeleteScreen(key);
    qv->UpdateListScreen();
}

bool W_IDE::Event_Close()
{
    if (qv && !qv->Close())
        return false;
    emit UpdateProjectList();
    return true;
}

bool W_IDE::sessionEnds(bool mayAsk)
{
    // Without leave to ask, nothing is saved or thrown away behind the user's back, and nothing
    // waits for an answer that could hold the logout up: the windows stay as they are.
    if (!mayAsk)
        return true;
    // A dialog still open is a question the user has not answered: the session stays, with the
    // dialog and all it holds.
    if (QApplication::activeModalWidget())
        return false;
    // Each modified project's prompt is offered, as at Exit; a save that fails keeps its editor
    // open, and the session with it.
    return closeAll();
}

bool W_IDE::closeAll()
{
    QList<QPointer<W_IDE>> editors;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* editor = qobject_cast<W_IDE*>(widget); editor && editor->isVisible())
            editors.append(editor);
    }
    for (const QPointer<W_IDE>& editor : editors) {
        if (editor && editor->isVisible() && !editor->close())
            return false;
    }
    return true;
}

void W_IDE::closeEvent(QCloseEvent* event)
{
    if (!Event_Close()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void W_IDE::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The window system has told the frame since the window was sized: it is sized again, so
    // that the frame too stays within the screen's available area.
    if (isVisible() && frameExtra() != sizedWithFrame_)
        applySize();
}

void W_IDE::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (frameExtra() != sizedWithFrame_)
        applySize();
    if (opened_)
        return;
    opened_ = true;
    // The loading window is modal: it is opened from the event loop, not from within show().
    QTimer::singleShot(0, this, &W_IDE::Event_Open);
}
