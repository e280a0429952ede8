#include "quorvel.h"

#include "app.h"
#include "canvas.h"
#include "graphics.h"
#include "jsonapi.h"
#include "marloxapi.h"
#include "marloxapirows.h"
#include "marloxlistbox.h"
#include "messagedialog.h"
#include "projectsave.h"
#include "propertydialog.h"
#include "readahead.h"
#include "remoteapi.h"
#include "saturating.h"
#include "w_addscreen.h"
#include "w_control.h"
#include "w_datetime.h"
#include "w_ide.h"
#include "w_jsondata.h"
#include "w_label.h"
#include "w_load.h"
#include "w_more.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_save.h"
#include "w_updatescreen.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"
#include "w_webcam.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace {

// Tabs of the window's side panel.
constexpr int kWindowTab = 0;
constexpr int kInspectorTab = 2;
// Distance between grid crosses, in project pixels.
constexpr qint64 kGridStep = 50;

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

using Saturating::truncated;

// Snaps a position to the 5-pixel grid: remainders up to 3 are dropped, 4 rounds up; negative
// positions always move toward zero.
qint64 snapped(qint64 value)
{
    const qint64 r = value % 5;
    return r <= 3 ? value - r : value + 1;
}

// Asks for the place and marks of the control some places ahead in the list: the passes of a
// pointer step read only those of every control.
void readMarksAhead(const QList<QVControlRef>& list, qsizetype place)
{
    if (place + kReadAheadRecords >= list.size())
        return;
    if (const QVControl* c = list.at(place + kReadAheadRecords).get())
        readAhead(&c->left, &c->top, &c->width, &c->height, &c->selected, &c->active);
}

// A control's rectangle on the canvas.
struct CanvasRect {
    qint64 left, top, right, bottom;

    // Strictly inside: the drawn edges are outside.
    bool contains(qint64 x, qint64 y) const { return left < x && x < right && top < y && y < bottom; }
};

CanvasRect canvasRect(const QVControl& c, qint64 zoom)
{
    const qint64 left = QuorvelPaint::scaled(c.left, zoom);
    const qint64 top = QuorvelPaint::scaled(c.top, zoom);
    return { left, top, Saturating::sum(left, QuorvelPaint::scaled(c.width, zoom)),
        Saturating::sum(top, QuorvelPaint::scaled(c.height, zoom)) };
}

// Whether the canvas point lies on the project as Paint draws it: from the canvas's top-left
// corner over the project's size at the zoom. The canvas can reach below the project (the window
// keeps its side panel's height) and a control's record beyond both; only what is drawn is hit.
bool onProject(const QuorvelPaint& project, qint64 x, qint64 y)
{
    return 0 <= x && x < QuorvelPaint::scaled(project.width, project.zoom) && 0 <= y
        && y < QuorvelPaint::scaled(project.height, project.zoom);
}

// The square of side `side` inside the top-left or the bottom-right corner of the rectangle.
bool inTopLeft(const CanvasRect& r, qint64 x, qint64 y, qint64 side)
{
    return r.left < x && x < Saturating::sum(r.left, side) && r.top < y && y < Saturating::sum(r.top, side);
}

bool inBottomRight(const CanvasRect& r, qint64 x, qint64 y, qint64 side)
{
    return Saturating::sum(r.right, -side) < x && x < r.right && Saturating::sum(r.bottom, -side) < y
        && y < r.bottom;
}

// Writes "Connect to server" into the loading window before the project loads.
qint64 announceLoading(W_IDE* window, qint64 idProject)
{
    if (window && window->ww_load) {
        window->ww_load->l_action()->setText(QStringLiteral("Connect to server"));
        window->ww_load->paintNow();
    }
    return idProject;
}

// The property dialog of a control's kind. The kinds are tested in a fixed order (label,
// datetime, pictureurl, picturefile, jsondata, weatherforecast, weathercondition, webcam); a
// kind whose dialog is not there, or any other kind text, gets none.
std::unique_ptr<PropertyDialog> propertyDialogFor(const QString& type, QWidget* parent)
{
    if (type == QLatin1String("label"))
        return std::make_unique<W_Label>(parent);
    if (type == QLatin1String("datetime"))
        return std::make_unique<W_DateTime>(parent);
    if (type == QLatin1String("pictureurl"))
        return std::make_unique<W_PictureUrl>(parent);
    if (type == QLatin1String("picturefile"))
        return std::make_unique<W_PictureFile>(parent);
    if (type == QLatin1String("jsondata"))
        return std::make_unique<W_Jsondata>(parent);
    if (type == QLatin1String("weatherforecast"))
        return std::make_unique<W_Weatherforecast>(parent);
    if (type == QLatin1String("weathercondition"))
        return std::make_unique<W_WeatherCondition>(parent);
    if (type == QLatin1String("webcam"))
        return std::make_unique<W_Webcam>(parent);
    return nullptr;
}

} // namespace

Quorvel::Quorvel(qint64 idProject, W_IDE* window, Surroundings around)
    : QuorvelPaint(announceLoading(window, idProject), false)
{
    clock = std::move(around.clock);
    pickColour = std::move(around.pickColour);
    chooseFile = std::move(around.chooseFile);
    screen.clear();
    ecran = window;
    if (!ecran)
        return;
    ecran->tf_top()->setText(QString::number(top));
    ecran->tf_left()->setText(QString::number(left));
    ecran->tf_width()->setText(QString::number(width));
    ecran->tf_height()->setText(QString::number(height));
    ecran->tf_name()->setText(name);

    Dictionary request { { QStringLiteral("project"), idProject } };
    const RemoteAnswer listed = RemoteApi().Call(QStringLiteral("ListScreen"), request);
    W_Load* load = ecran->ww_load;
    if (load) {
        load->l_action()->setText(QStringLiteral("Load controls"));
        load->paintNow();
    }
    if (listed.Success()) {
        const qint64 count = listed.answer.ValInt(QStringLiteral("count"));
        if (load) {
            load->pb_action()->setMaximum(int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max())));
            load->paintNow();
        }
        int read = 0;
        for (const JSONApi& row : listed.answer.Rows()) {
            auto record = std::make_shared<QVScreen>();
            record->id = row.ValInt(QStringLiteral("id"));
            record->uniquekey = row.ValString(QStringLiteral("uniquekey"));
            record->name = row.ValString(QStringLiteral("name"));
            record->project = row.ValInt(QStringLiteral("project"));
            record->width = row.ValInt(QStringLiteral("width"));
            record->height = row.ValInt(QStringLiteral("height"));
            screen.append(record);
            if (load) {
                load->pb_action()->setValue(++read);
                load->paintNow();
            }
        }
    }
    UpdateListControl();
    UpdateListScreen();
    if (load) {
        load->l_action()->setText(QString());
        load->paintNow();
    }
}

Quorvel::~Quorvel() = default;

void Quorvel::Paint(Graphics& g)
{
    // The canvas can be higher than the project (the window keeps its side panel's height):
    // nothing is drawn below the project. A paint of part of the canvas keeps its part.
    const qint64 projectHeight = scaled(height, zoom);
    const bool clipped = projectHeight < g.Height();
    QPainter& painter = g.painter();
    const bool hadClip = painter.hasClipping();
    const QRegion partOnly = hadClip ? painter.clipRegion() : QRegion();
    if (clipped)
        painter.setClipRect(QRectF(0, 0, g.Width(), double(std::max<qint64>(projectHeight, 0))),
            hadClip ? Qt::IntersectClip : Qt::ReplaceClip);
    QuorvelPaint::Paint(g);
    paintGrid(g);
    if (clipped) {
        if (hadClip)
            painter.setClipRegion(partOnly);
        else
            painter.setClipping(false);
    }
}

void Quorvel::liveValueArrived(QVControl& control)
{
    Canvas* canvas = ecran ? ecran->c_visu() : nullptr;
    if (!canvas)
        return;
    // A pixel more all round: what a paint lays down at fractions reaches into it.
    const QRectF whole(0, 0, canvas->width(), canvas->height());
    const QRectF area
        = lastExtent(control).united(extentNow(control, *canvas)).adjusted(-1, -1, 1, 1) & whole;
    if (!area.isEmpty())
        canvas->Refresh(QRegion(area.toAlignedRect()));
}

Quorvel::CanvasState Quorvel::canvasState() const
{
    CanvasState state;
    state.zoom = zoom;
    state.records = liste;
    state.controls.resize(liste.size());
    CanvasState::Control* into = state.controls.data();
    for (qsizetype i = 0; i < liste.size(); ++i) {
        readMarksAhead(liste, i);
        const QVControl& c = *liste.at(i);
        into[i] = { c.left, c.top, c.width, c.height, c.selected, c.active };
    }
    return state;
}

QRegion Quorvel::changedSince(const CanvasState& before, const QPaintDevice& canvas)
{
    const QRectF whole(0, 0, canvas.width(), canvas.height());
    const auto pixels = [&whole](const QRectF& area) {
        // A pixel more all round: what a paint lays down at fractions reaches into it.
        const QRectF shown = area.adjusted(-1, -1, 1, 1) & whole;
        return shown.isEmpty() ? QRegion() : QRegion(shown.toAlignedRect());
    };
    if (before.zoom != zoom || before.records.size() != liste.size()
        || before.controls.size() != liste.size())
        return pixels(whole);
    // The list is most often the very one the state shares: then so are its records.
    const bool sameRecords = before.records.constData() == liste.constData();
    QRegion changed;
    for (qsizetype i = 0; i < liste.size(); ++i) {
        readMarksAhead(liste, i);
        const CanvasState::Control& was = before.controls.at(i);
        if (!sameRecords && before.records.at(i) != liste.at(i))
            return pixels(whole);
        QVControl& c = *liste.at(i);
        const bool moved
            = was.left != c.left || was.top != c.top || was.width != c.width || was.height != c.height;
        if (!moved && was.selected == c.selected && was.active == c.active)
            continue;
        const QRectF last = lastExtent(c, i);
        if (last.isNull())
            return pixels(whole);
        if (moved) {
            // Its content follows it: the old place and the new one.
            changed += pixels(last);
            changed += pixels(extentNow(c, canvas));
            continue;
        }
        // Only the marks changed: the frames' outline and the move and resize squares.
        const double L = double(scaled(c.left, zoom)), T = double(scaled(c.top, zoom));
        const double W = double(scaled(c.width, zoom)), H = double(scaled(c.height, zoom));
        const double b = double(box_size);
        changed += pixels(QRectF(L, T, W, 1));
        changed += pixels(QRectF(L, T + H - 1, W, 1));
        changed += pixels(QRectF(L, T, 1, H));
        changed += pixels(QRectF(L + W - 1, T, 1, H));
        changed += pixels(QRectF(L, T, b + 1, b + 1));
        changed += pixels(QRectF(L + W - b, T + H - b, b, b));
    }
    return changed;
}

void Quorvel::paintGrid(Graphics& g)
{
    if (!ecran || !ecran->cb_gridview()->isChecked() || zoom < 0)
        return;
    g.SetLineDash({ 1, 2 });
    const qint64 arm = truncated(double(zoom) * 5.0 / 100.0);
    // The last grid line, in project pixels, whose cross can still reach a canvas side.
    const auto lastLine = [this, arm](int canvasSide, qint64 projectSide) {
        if (zoom == 0)
            return qint64(0);
        const qint64 reach = Saturating::product(Saturating::sum(canvasSide, arm), 100) / zoom;
        return std::min(projectSide, Saturating::sum(reach, kGridStep));
    };
    const qint64 lastX = lastLine(g.Width(), width);
    const qint64 lastY = lastLine(g.Height(), height);
    // Only the crosses that can reach the canvas are drawn, and each canvas point's once: below
    // zoom 2 grid lines fall on the same canvas line (at zoom 0 all on (0, 0)), so that a huge
    // project at a small zoom costs no more than the canvas it covers.
    qint64 previousX = -1;
    for (qint64 X = 0; X <= lastX; X += kGridStep) {
        const qint64 sx = scaled(X, zoom);
        if (sx == previousX)
            continue;
        previousX = sx;
        qint64 previousY = -1;
        for (qint64 Y = 0; Y <= lastY; Y += kGridStep) {
            const qint64 sy = scaled(Y, zoom);
            if (sy == previousY)
                continue;
            previousY = sy;
            g.DrawLine(double(sx - arm), double(sy), double(sx + arm), double(sy));
            g.DrawLine(double(sx), double(sy - arm), double(sx), double(sy + arm));
        }
    }
    g.SetLineDash({});
}

void Quorvel::AddControl()
{
    W_Control palette;
    palette.source = this;
    modified = true;
    palette.ShowModal();
}

void Quorvel::AddScreen()
{
    W_AddScreen dialog;
    dialog.source = this;
    modified = true;
    dialog.ShowModal();
}

void Quorvel::Click(qint64 index)
{
    if (index < 0 || index >= liste.size())
        return;
    for (const QVControlRef& c : liste)
        c->active = false;
    QVControl& c = *liste.at(index);
    c.active = true;
    if (!ecran)
        return;
    const auto fill = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        field->setEnabled(true);
    };
    fill(ecran->tf_control_name(), c.name);
    fill(ecran->tf_control_top(), QString::number(c.top));
    fill(ecran->tf_control_left(), QString::number(c.left));
    fill(ecran->tf_control_width(), QString::number(c.width));
    fill(ecran->tf_control_height(), QString::number(c.height));
    ecran->pb_control_more()->setEnabled(true);
    ecran->pb_control_update()->setEnabled(true);
    ecran->pb_control_delete()->setEnabled(true);
    ecran->lb_control()->SetSelectedRowIndex(int(index));
}

void Quorvel::Click(qint64 x, qint64 y)
{
    drag = true;
    if (ecran) {
        QLineEdit* fields[] = { ecran->tf_control_name(), ecran->tf_control_top(), ecran->tf_control_left(),
            ecran->tf_control_width(), ecran->tf_control_height() };
        for (QLineEdit* field : fields)
            field->clear();
        for (QLineEdit* field : fields)
            field->setEnabled(false);
        ecran->pb_control_more()->setEnabled(false);
        ecran->pb_control_update()->setEnabled(false);
        ecran->pb_control_delete()->setEnabled(false);
    }
    bool hit = false;
    const bool drawn = onProject(*this, x, y);
    for (qsizetype i = 0; i < liste.size(); ++i) {
        QVControl& c = *liste.at(i);
        c.active = false;
        if (!drawn || !canvasRect(c, zoom).contains(x, y))
            continue;
        Click(qint64(i));
        // A control contains no point at zoom 0, so the zoom is never 0 here.
        LastX = truncated(double(x) / double(zoom) * 100.0 - double(c.left));
        LastY = truncated(double(y) / double(zoom) * 100.0 - double(c.top));
        LastWidth = Saturating::sum(c.width, LastX == std::numeric_limits<qint64>::min() ? 0 : -LastX);
        LastHeight = Saturating::sum(c.height, LastY == std::numeric_limits<qint64>::min() ? 0 : -LastY);
        hit = true;
    }
    if (ecran)
        ecran->tb_menu()->setCurrentIndex(hit ? kInspectorTab : kWindowTab);
}

bool Quorvel::Close()
{
    if (!modified)
        return true;
    if (!canSave()) {
        // No prompt: there is no save to offer. The window closes, as after "No".
        tellUnread(QStringLiteral("Your changes to this project were not saved: its controls could not "
                                  "be loaded when it opened, and saving would have removed them from "
                                  "the server."),
            QStringLiteral("Your changes to this project were not saved: it could not be loaded "
                           "when it opened, and saving would have overwritten what the server "
                           "keeps of it."));
        return true;
    }
    W_Save prompt;
    bool saved = true;
    QObject::connect(&prompt, &ModalDialog::Closing, [this, &prompt, &saved] { saved = Save(prompt); });
    if (ecran)
        prompt.tf_name()->setText(ecran->tf_name()->text());
    prompt.ShowModal();
    return saved;
}

void Quorvel::DeleteControl(qint64 index)
{
    if (index == -1) {
        for (qsizetype i = 0; i < liste.size(); ++i) {
            if (liste.at(i)->active)
                index = i;
        }
    }
    if (index < 0 || index >= liste.size())
        return;
    const QVControl& c = *liste.at(index);
    // The stored picture goes only when the project is saved without it.
    if (c.isKind("picturefile") && !c.value.isEmpty() && c.value != QLatin1String("0"))
        removedPictures_.append(c.value);
    liste.removeAt(index);
    modified = true;
}

bool Quorvel::Save(W_Save& prompt)
{
    if (!prompt.save)
        return true;
    // What the user typed and did not apply yet is saved as well: the prompt offered to save it.
    if (ecran)
        ecran->applyTypedFields();
    // The project stays marked modified when the save stops, so that closing again offers the
    // save again.
    const ProjectSave::Outcome outcome
        = ProjectSave(*this, screen, removedPictures_).run(prompt.tf_name()->text(), App::instance()->UserID);
    if (outcome.saved())
        return true;
    MessageDialog message;
    message.icon = MessageDialog::Icon::Caution;
    message.message = outcome.message;
    message.explanation = outcome.explanation;
    message.ShowModal(ecran);
    return false;
}

QString Quorvel::unreadDetail() const
{
    return ProjectSave::unreadDetail(*this);
}

void Quorvel::tellUnread(const QString& controlsText, const QString& projectText) const
{
    MessageDialog message;
    message.icon = MessageDialog::Icon::Caution;
    message.message = projectUnread.isEmpty() ? controlsText : projectText;
    message.explanation = unreadDetail();
    message.ShowModal(ecran);
}

void Quorvel::reportUnread() const
{
    if (!canSave()) {
        tellUnread(QStringLiteral("The controls of this project could not be loaded. You can look at "
                                  "the project, but this editor will not save it, so that the server "
                                  "keeps every control. Open the project again later to edit it."),
            QStringLiteral("This project could not be loaded. You can look at what was read, "
                           "but this editor will not save it, so that the server keeps the "
                           "project as it is. Open the project again later to edit it."));
        return;
    }
    if (picturesUnread.isEmpty())
        return;
    QStringList names;
    QStringList reasons;
    for (const auto& [control, reason] : picturesUnread) {
        names.append(QStringLiteral("\"%1\"").arg(control));
        reasons.append(QStringLiteral("%1: %2").arg(control, reason));
    }
    MessageDialog message;
    message.icon = MessageDialog::Icon::Caution;
    message.message = picturesUnread.size() == 1
        ? QStringLiteral("The stored picture of %1 could not be loaded. It stays on the server as it is; "
                         "choose a picture in the control's properties to replace it.")
              .arg(names.first())
        : QStringLiteral("The stored pictures of %1 could not be loaded. They stay on the server as they "
                         "are; choose a picture in a control's properties to replace its own.")
              .arg(names.join(QStringLiteral(", ")));
    message.explanation = reasons.join(QLatin1Char('\n'));
    message.ShowModal(ecran);
}

void Quorvel::Selection(qint64 x, qint64 y)
{
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const bool drawn = onProject(*this, x, y);
    // The list is not changed here: it stays shared with a canvas state taken before.
    for (qsizetype i = 0; i < liste.size(); ++i) {
        readMarksAhead(liste, i);
        QVControl& c = *liste.at(i);
        const CanvasRect r = canvasRect(c, zoom);
        const bool hovered = drawn && r.contains(x, y);
        if (c.selected != hovered)
            c.selected = hovered;
        if (!hovered)
            continue;
        if (c.active) {
            if (inTopLeft(r, x, y, kCursorCorner))
                cursor = Qt::SizeAllCursor;
            if (inBottomRight(r, x, y, kCursorCorner))
                cursor = Qt::PointingHandCursor;
        }
    }
    if (ecran)
        ecran->setCursor(cursor);
}

void Quorvel::UpdateActiveControl()
{
    if (!ecran)
        return;
    // A field that is not a number shows the record's value again.
    const auto apply = [](QLineEdit* field, qint64& value) {
        const QString text = field->text();
        if (MarloxApi::IsNumeric(text))
            value = MarloxApi::valInt64(text);
        else
            field->setText(QString::number(value));
    };
    for (const QVControlRef& record : liste) {
        QVControl& c = *record;
        if (!c.active)
            continue;
        modified = true;
        c.name = ecran->tf_control_name()->text();
        apply(ecran->tf_control_top(), c.top);
        apply(ecran->tf_control_left(), c.left);
        apply(ecran->tf_control_height(), c.height);
        apply(ecran->tf_control_width(), c.width);
    }
}

void Quorvel::UpdateListControl()
{
    if (!ecran)
        return;
    MarloxListBox* list = ecran->lb_control();
    list->RemoveAllRows();
    for (qsizetype i = 0; i < liste.size(); ++i)
        MarloxApi::AddRowTag(list, QString::number(i), liste.at(i)->name, liste.at(i)->type);
    list->SetSelectedRowIndex(-1);
}

void Quorvel::UpdateListScreen()
{
    if (!ecran)
        return;
    MarloxListBox* list = ecran->lb_screen();
    list->RemoveAllRows();
    for (const QVScreenRef& s : screen) {
        if (s->project != 0 || s->attachOnSave)
            MarloxApi::AddRowTag(list, s->uniquekey, s->uniquekey, s->name);
    }
    list->SetSelectedRowIndex(-1);
}

void Quorvel::UpdateResolution()
{
    if (!ecran)
        return;
    const auto toInt = [](qint64 value) {
        return int(
            std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    const qint64 product = truncated(double(width) * double(zoom));
    const qint64 w = truncated(double(product) / 100.0 + double(ecran->canvasLeft()));
    const qint64 h = truncated(double(truncated(double(height) * double(zoom))) / 100.0);
    ecran->SetWidth(toInt(w));
    // A window lower than its side panel would hide the panel's lower controls: it keeps the
    // panel's height, and the canvas shows the project at its top (see Paint).
    ecran->SetHeight(toInt(std::max<qint64>(h, W_IDE::kSidePanelHeight)));
}

void Quorvel::UpdateScreen()
{
    // Top and left are taken only above 0; a text that is not a number shows the project's value.
    const auto position = [this](QLineEdit* field, qint64& value) {
        const QString text = field->text();
        if (!MarloxApi::IsNumeric(text)) {
            field->setText(QString::number(value));
            return;
        }
        const qint64 typed = MarloxApi::valInt64(text);
        if (typed > 0) {
            value = typed;
            modified = true;
        }
    };
    // Width and height below their minimum are raised to it, in the field too.
    const auto size = [this](QLineEdit* field, qint64& value, qint64 minimum) {
        if (!MarloxApi::IsNumeric(field->text())) {
            field->setText(QString::number(value));
            return;
        }
        if (MarloxApi::valInt64(field->text()) < minimum)
            field->setText(QString::number(minimum));
        const qint64 typed = MarloxApi::valInt64(field->text());
        if (typed > 0) {
            value = typed;
            modified = true;
        }
    };
    position(ecran->tf_top(), top);
    position(ecran->tf_left(), left);
    size(ecran->tf_height(), height, kMinimumHeight);
    size(ecran->tf_width(), width, kMinimumWidth);
}

void Quorvel::More()
{
    W_More dialog;
    dialog.source = this;
    dialog.pickColour = pickColour;
    dialog.tf_backcolor()->setText(backcolor);
    modified = true;
    dialog.ShowModal();
}

void Quorvel::Drop()
{
    drag = false;
    for (const QVControlRef& c : std::as_const(liste)) {
        if (c->selected) {
            c->control_move = false;
            c->control_resize = false;
        }
    }
}

void Quorvel::Move(qint64 x, qint64 y)
{
    // Canvas positions become project positions by dividing by the zoom; at zoom 0 nothing can
    // follow the pointer.
    if (zoom != 0) {
        const double px = double(x) / double(zoom) * 100.0;
        const double py = double(y) / double(zoom) * 100.0;
        for (const QVControlRef& record : std::as_const(liste)) {
            QVControl& c = *record;
            if (!c.selected)
                continue;
            const CanvasRect r = canvasRect(c, zoom);
            if (inTopLeft(r, x, y, box_size))
                c.control_move = true;
            if (c.control_move) {
                c.left = snapped(truncated(px - double(LastX)));
                c.top = snapped(truncated(py - double(LastY)));
                if (ecran) {
                    ecran->tf_control_left()->setText(QString::number(c.left));
                    ecran->tf_control_top()->setText(QString::number(c.top));
                }
            }
            if (inBottomRight(r, x, y, box_size))
                c.control_resize = true;
            if (c.control_resize) {
                c.width = truncated(px - double(c.left) + double(LastWidth));
                c.height = truncated(py - double(c.top) + double(LastHeight));
                if (ecran) {
                    ecran->tf_control_width()->setText(QString::number(c.width));
                    ecran->tf_control_height()->setText(QString::number(c.height));
                }
            }
        }
    }
    modified = true;
}

void Quorvel::ControlMore()
{
    // Every active control gets the dialog of its kind, one after the other in list order; a
    // kind without a dialog is passed over without any effect. The list is measured again before
    // every pass.
    for (qsizetype i = 0; i <= liste.size() - 1; ++i) {
        const QVControlRef record = liste.at(i);
        if (!record->active)
            continue;
        const std::unique_ptr<PropertyDialog> dialog = propertyDialogFor(record->type, ecran);
        if (!dialog)
            continue;
        dialog->pickColour = pickColour;
        if (auto* dateTime = qobject_cast<W_DateTime*>(dialog.get()))
            dateTime->clock = clock;
        if (auto* pictureFile = qobject_cast<W_PictureFile*>(dialog.get())) {
            pictureFile->chooseFile = chooseFile;
            // A picture chosen in the dialog is in the record once the dialog has closed: "Save"
            // and "Cancel" wait for its read. Nothing of the dialog arrives later.
        }
        dialog->setElement(record);
        dialog->Fill();
        dialog->ShowModal();

        // The record is the only channel back: after "Save" it holds what was saved, after
        // "Cancel" what it held before.
        const QVControl& c = *liste.at(i);
        if (ecran) {
            ecran->tf_control_name()->setText(c.name);
            ecran->tf_control_left()->setText(QString::number(c.left));
            ecran->tf_control_top()->setText(QString::number(c.top));
            ecran->tf_control_width()->setText(QString::number(c.width));
            ecran->tf_control_height()->setText(QString::number(c.height));
        }
        if (!c.isKind("pictureurl") && !c.isKind("webcam"))
            UpdateListControl();
        modified = true;
    }
}

void Quorvel::DeleteScreen(const QString& key)
{
    for (const QVScreenRef& s : screen) {
        if (sameText(s->uniquekey, key)) {
            s->project = 0;
            s->name.clear();
            s->attachOnSave = false;
        }
    }
    modified = true;
}

void Quorvel::ScreenMore(const QString& key)
{
    for (qsizetype i = 0; i < screen.size(); ++i) {
        const QVScreenRef s = screen.at(i);
        if (!sameText(s->uniquekey, key))
            continue;
        W_UpdateScreen dialog;
        dialog.element = s;
        dialog.source = this;
        dialog.tf_uniquekey()->setText(s->uniquekey);
        dialog.tf_name()->setText(s->name);
        dialog.l_wih()->setText(QStringLiteral("Size : ") + QString::number(s->width)
            + QStringLiteral("px x ") + QString::number(s->height) + QStringLiteral("px"));
        modified = true;
        dialog.ShowModal();
    }
}
