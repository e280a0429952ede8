#pragma once

#include "clock.h"
#include "livefetchschedule.h"
#include "qvcontrol.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class Graphics;
class QPaintDevice;

// The renderer of one project: its geometry, background colour, name, server id and controls,
// loaded from the server and drawn at a zoom.
//
// In display mode (`mode_client` true) the renderer keeps the screen current by itself while it is
// painted about once a second: it reloads the project at second 0 of minute `random_15` every
// hour, counts paints towards each control's refresh, and hides controls by their visible and
// enabled flags and their weekly time window. In editor mode every control is drawn and nothing is
// reloaded or counted.
//
// A paint never waits on the network: the live values (JSON values, current weather, pictures from
// a URL, webcams, forecasts) are fetched by the renderer's own workers when a paint finds them due
// (LiveFetchSchedule). Until a value arrives the control shows its last value, or its fallback;
// liveValueArrived() tells that the control's look changed. So for the pictures held as their
// files (stored pictures, fetched ones): each is read at the size it is drawn at beside the paint,
// which draws the copy read last, or nothing, until then; liveValueArrived() follows.
class QuorvelPaint {
public:
    // What the constructor does before it returns.
    enum class Loading {
        FromServer, // load the project from the server (the program's only use)
        None, // start empty, for callers that fill the renderer themselves
    };

    // The default side of the move and resize squares, in screen pixels.
    static constexpr qint64 kBoxSize = 12;

    QuorvelPaint(qint64 idProject, bool modeClient, Loading loading = Loading::FromServer);
    virtual ~QuorvelPaint();
    QuorvelPaint(const QuorvelPaint&) = delete;
    QuorvelPaint& operator=(const QuorvelPaint&) = delete;

    // Draws the whole screen into g. A colour text that cannot be read never stops the paint: a
    // bad background colour fills nothing, a bad font colour leaves the drawing colour as it was.
    // Where the painter keeps to a part of its device (a clip), a control whose last drawing
    // cannot reach that part and that looks as it did then, with no live value due, is passed
    // over: it would lay nothing down there. Every paint reads the clock once: its date/time
    // controls show that one moment.
    virtual void Paint(Graphics& g);
    // Loads the project, its controls and their stored pictures from the server (ProjectLoad).
    virtual void Update();

    // One project length at a zoom: the product divided by 100 and truncated toward zero; a
    // product beyond the 64-bit range saturates.
    static qint64 scaled(qint64 value, qint64 zoom);

    // Where the control's content and frames reached when it was last drawn, in the painter's
    // coordinates, whatever of that paint's area cut off; empty when no paint drew it, or the last
    // paint hid it (display mode). A paint of part of the canvas passes over a control that
    // cannot reach that part and looks as it did when drawn: its extent stays, and holds still.
    QRectF lastExtent(const QVControl& control) const;
    // The same, found at once when the control is still at that place in the list.
    QRectF lastExtent(const QVControl& control, qsizetype place) const;
    // Where they would reach if the control were painted now on `device` (for its resolution).
    // Draws nothing, but fetches what the control's next paint would fetch.
    QRectF extentNow(QVControl& control, const QPaintDevice& device);

    // Live values asked for and not yet stored (or dropped).
    int pendingFetches() const;
    // The bytes that the project's live pictures (fetched and forecast pictures) take as pixels,
    // whether they are held as pixels or as their files.
    qint64 livePictureBytes() const;

    qint64 left = 0;
    qint64 height = 0;
    qint64 top = 0;
    qint64 width = 0;
    QString backcolor; // colour text; empty: no background fill
    QList<QVControlRef> liste; // drawing order
    QString name;
    qint64 zoom = 100; // percent
    qint64 box_size = kBoxSize; // never zoomed
    bool mode_client = true;
    qint64 id_project = 0; // 0 until the project is first saved
    qint64 random_15 = 0; // the minute of the hourly reload, 0 to 59
    // Where the paints read the date and time: the hidden controls, the reload and the refreshes
    // that fall due, and what date/time controls show. The system clock unless the owner hands
    // the renderer another.
    Clock clock;

    // What the last Update could not read, for the editor to tell and to keep safe. Why the
    // project's list of controls was not read whole (its answer failed, or its rows ended before
    // its "count"); empty when it was, and for a project never saved, which has no controls.
    QString controlsUnread;
    // Why the project's own record (name, size, background colour) was not read, for a project
    // already saved; empty when it was. The renderer then draws the default geometry.
    QString projectUnread;
    // Each picture-file control with a stored picture that could not be read: its name, and why.
    QList<QPair<QString, QString>> picturesUnread;

protected:
    // The clock read once at the start of a paint, with what the time tests use.
    struct Moment {
        int dayIndex = 0; // 0 Sunday .. 6 Saturday
        int minuteOfDay = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };
    // A control's rectangle at the current zoom.
    struct ZoomedRect {
        qint64 left = 0;
        qint64 top = 0;
        qint64 width = 0;
        qint64 height = 0;
    };

    // The clock read now.
    Moment momentNow() const;
    // Whether the control is drawn in this paint (display-mode rules; always in editor mode).
    bool isShown(const QVControl& control, const Moment& now) const;
    // The control's content and then its frames, in its zoomed rectangle.
    void paintControl(Graphics& g, QVControl& control, const Moment& now);
    void paintText(Graphics& g, QVControl& control, const ZoomedRect& r, const Moment& now);
    void paintPicture(Graphics& g, QVControl& control, const ZoomedRect& r, const Moment& now);
    void paintForecast(Graphics& g, QVControl& control, const ZoomedRect& r, const Moment& now);
    void paintFrames(Graphics& g, const QVControl& control, const ZoomedRect& r);
    ZoomedRect zoomedRect(const QVControl& control) const;
    // Where a picture control's picture is drawn: its whole rectangle, or fitted into it.
    static QRectF pictureTarget(const QVControl& control, const ZoomedRect& r);
    // Scales beforehand, side by side, the pictures this paint will show and has no copy of.
    void preparePictures(Graphics& g, const Moment& now);

    // A live value of the control was stored in it, or a result was dropped because its source
    // changed meanwhile: what the control shows may differ from the last paint. Runs on the UI
    // thread, outside any paint; the editor repaints the control there.
    virtual void liveValueArrived(QVControl& control);

private:
    // What of the paint's moment decides which live values are due.
    LiveFetchSchedule::When liveWhen(const Moment& now) const;

    // The text of a date/time style at the moment of the paint under way.
    const QString& dateTimeText(const QString& style) const;

    // How a paint lays its controls out: what a control's extent holds for besides the control.
    struct Setting {
        qint64 zoom = 0;
        qint64 box_size = 0;
        int dpiX = 0;
        int dpiY = 0;
        qreal pixelRatio = 0;
        bool operator==(const Setting&) const = default;
    };
    // The kinds that a control's paint tells apart.
    enum class Kind : quint8 {
        Other,
        Label,
        DateTime,
        JsonData,
        WeatherCondition,
        PictureUrl,
        PictureFile,
        Webcam,
        WeatherForecast,
    };
    // A control as it was last drawn: what decides where its paint reaches and the drawing colour
    // it leaves (its look), where it reached, and the drawing colour before and after it.
    struct Drawn {
        const QVControl* control = nullptr; // none: nothing is kept of that place
        QRectF extent;
        QColor colourIn;
        QColor colourOut;
        bool setsColour = false; // it left another colour than it found: it set that one
        qint64 picture = 0; // QImage::cacheKey: which picture, and its changes
        qint64 left = 0, top = 0, width = 0, height = 0, fontsize = 0, fontalign = 0;
        QString type, value, name, prefix, jsonvalue, sufix, fontname, fontcolor;
        QString shown; // what a date/time control showed
        Kind kind = Kind::Other;
        bool resize = false, bold = false, italic = false, underline = false, selected = false, active = false;
    };
    // Where a paint of part of the canvas can lay anything down, in the painter's coordinates.
    struct Reach {
        QRectF bounds;
        QList<QRectF> parts;
        bool reaches(const QRectF& extent) const;
    };

    static Kind kindOf(const QVControl& control);
    const QString& shownText(const QVControl& control, Kind kind) const;
    // Whether the control's paint would ask for its live value now (see paintText, paintPicture,
    // paintForecast): such a control is always painted, so that it asks as it always has.
    bool liveValueDue(const QVControl& control, Kind kind, const Moment& now) const;
    // Whether the control, as it was last drawn, looks the same now.
    static bool looksAsDrawn(const Drawn& drawn, const QVControl& control, const QString& shown);
    // Whether this paint may pass over the control: see Paint.
    bool passesOver(Graphics& g, qsizetype place, const QVControl& control, const Reach& reach,
        const Moment& now) const;
    // Keeps nothing of the place in the list: its control was not drawn.
    void forget(qsizetype place);
    void remember(qsizetype place, const QVControl& control, const QRectF& extent, const QColor& colourIn,
        const QColor& colourOut);

    // Each control as it was last drawn (see lastExtent), by its place in the list then.
    std::vector<Drawn> drawn_;
    Setting drawnWith_;
    // The date/time texts of the paint under way, by style: every control of a style shows the
    // same text, formatted once.
    mutable QHash<QString, QString> dateTimeTexts_;
    // Destroyed first: its workers end before anything they could deliver to.
    std::unique_ptr<LiveFetchSchedule> live_;
};
