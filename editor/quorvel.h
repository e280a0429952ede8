#pragma once

#include "colorpicker.h"
#include "openfiledialog.h"
#include "projectsave.h"
#include "quorvelpaint.h"
#include "qvscreen.h"

#include <QList>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QPaintDevice;
class W_IDE;
class W_Save;

// The editor behind one editor window: the project's renderer in editor mode, with the window it
// writes into, the project's display screens, the unsaved-changes flag and the state of a mouse
// drag on the canvas. Canvas positions are in canvas pixels; the records are in project pixels.
class Quorvel : public QuorvelPaint {
public:
    // What the editor takes from the program around it: the clock that its canvas and its
    // date/time dialog read, and how its dialogs ask the user for a colour and for a file. The
    // system clock and the platform's dialogs unless the window is handed others.
    struct Surroundings {
        Clock clock;
        ColorPicker pickColour;
        OpenFileDialog chooseFile;
    };

    // Loads the project (geometry, controls, stored pictures) and its screens, fills the window's
    // project fields and lists, and reports progress in the window's loading window if it has one.
    // The canvas paints by the clock of `around`; each dialog the editor opens gets what it uses
    // of it.
    Quorvel(qint64 idProject, W_IDE* window, Surroundings around = {});
    ~Quorvel() override;

    // The project, then the positioning grid when the window's "Grid view" is ticked.
    void Paint(Graphics& g) override;

    // Opens the add-control palette.
    void AddControl();
    // Opens the add-screen dialog.
    void AddScreen();
    // Makes control `index` the active one and shows it in the Inspector.
    void Click(qint64 index);
    // A press on the canvas: the topmost control under the point becomes active, and where it was
    // grabbed is kept for a drag.
    void Click(qint64 x, qint64 y);
    // The window closes: offers to save a modified project. Returns false when a save was asked
    // for and failed, so that the window stays open with its changes.
    bool Close();
    // Removes control `index`, or the active one for -1.
    void DeleteControl(qint64 index);
    // Runs as the save prompt closes; stores the project with a ProjectSave when the user said
    // yes. Returns false (after telling the user) when the save stopped: the project was not read
    // whole when it opened, or a request failed (what was sent stays sent).
    bool Save(W_Save& prompt);
    // The pointer moves with no button down: hover marks and the cursor.
    void Selection(qint64 x, qint64 y);
    // Applies the Inspector's fields to the active control.
    void UpdateActiveControl();
    void UpdateListControl();
    void UpdateListScreen();
    // Sizes the window so that its canvas shows the whole project at the zoom.
    void UpdateResolution();
    // Applies the Window tab's position and size fields to the project (at least 752 x 422).
    void UpdateScreen();
    // Opens the background-colour dialog.
    void More();
    // The button is released on the canvas.
    void Drop();
    // The pointer moves with the button down: moves or resizes the hovered controls.
    void Move(qint64 x, qint64 y);
    // Opens the property dialog of the active control.
    void ControlMore();
    // Detaches the screens with that unique key.
    void DeleteScreen(const QString& key);
    // Opens the screen-options dialog of each screen with that unique key.
    void ScreenMore(const QString& key);

    // Whether a save may write the project: not when its controls could not all be read at
    // opening, since the save's sweep would remove from the server those the editor never saw,
    // nor when its own record could not be read, which the save would overwrite with defaults.
    bool canSave() const { return ProjectSave::canSave(*this); }
    // Why it cannot: what could not be read, a line each.
    QString unreadDetail() const;
    // Tells the user what could not be read at opening: the controls (the editor then only
    // shows the project) or stored pictures (they stay on the server as they are). Nothing
    // when everything was read.
    void reportUnread() const;
    // A caution about what could not be read, in the words for unread controls or for an unread
    // project record, with what was missed below it.
    void tellUnread(const QString& controlsText, const QString& projectText) const;

    // What the canvas shows of the editing: the controls, each one's place and marks, and the
    // zoom. Taken before a mouse step, it tells what the step changed. The records are the list
    // itself, shared until either changes.
    struct CanvasState {
        struct Control {
            qint64 left, top, width, height;
            bool selected, active;
        };
        QList<QVControlRef> records;
        QList<Control> controls;
        qint64 zoom = 0;
    };
    CanvasState canvasState() const;
    // The part of the canvas whose pixels differ from what it showed in that state: the old and
    // new frames of each control whose marks changed, the old and new place of each control that
    // moved or changed size. The whole canvas when the controls or the zoom changed, or when the
    // last paint did not draw a control that changed. `canvas` gives the resolution.
    QRegion changedSince(const CanvasState& before, const QPaintDevice& canvas);

    // The smallest project the Window tab accepts.
    static constexpr qint64 kMinimumWidth = 752;
    static constexpr qint64 kMinimumHeight = 422;
    // Side of the squares in which the cursor shows that a control can be moved or resized.
    static constexpr qint64 kCursorCorner = 10;

    // Where the last press on a control grabbed it: the offsets from its left and top edges and
    // the distances left to its right and bottom edges, in project pixels.
    struct Grab {
        qint64 x, y, width, height;
    };
    Grab grab() const { return { LastX, LastY, LastWidth, LastHeight }; }

    W_IDE* ecran = nullptr; // not owned
    // How the dialogs the editor opens ask the user for a colour ("Pick") and a picture file.
    ColorPicker pickColour;
    OpenFileDialog chooseFile;
    bool modified = false;
    QList<QVScreenRef> screen;
    bool drag = false;

protected:
    // Repaints where the control was drawn and where it reaches now.
    void liveValueArrived(QVControl& control) override;

private:
    qint64 LastX = 0;
    qint64 LastY = 0;
    qint64 LastWidth = 0;
    qint64 LastHeight = 0;
    // Stored pictures that no control shows once the next save has written every control: those
    // of removed picture-file controls, and those uploaded by a save that stopped before their
    // control was written. That save deletes them after its sweep.
    QStringList removedPictures_;

    void paintGrid(Graphics& g);
};
