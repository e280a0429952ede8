#pragma once

#include "picture.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// One control on a project's canvas. The renderer's list owns the records; the editor and the
// property dialogs work on the same objects through shared pointers, never on copies.
//
// Kinds (`type`, compared without regard to letter case) and what `value` and `param` hold:
//   "label"            the text (empty: `name` is drawn)        -
//   "datetime"         date-time style text, e.g. "short-none"   -
//   "jsondata"         URL of a JSON document                    key path, e.g. "main->temp"
//   "weathercondition" weather-service key                       city + "^^" + measure index 0-7
//   "weatherforecast"  weather-service key                       city
//   "pictureurl"       URL of a picture                          -
//   "webcam"           URL of a snapshot                         -
//   "picturefile"      id of the stored picture, "0" for none    -
// Colours are colour text (ColorText). `datetime_day` is seven "0"/"1" characters from Sunday;
// `datetime_timestart` and `datetime_timestop` are minutes after midnight.
// A record finds its own shared pointer (weak_from_this), so that a fetch started for it can
// follow it without a search of the list.
struct QVControl : std::enable_shared_from_this<QVControl> {
    bool active = false; // editor: shown in the inspector
    qint64 fontalign = 0; // 0 left, 1 centre, 2 right
    bool fontbold = false;
    bool fontitalic = false;
    QString fontname;
    qint64 fontsize = 0; // points at zoom 100
    bool fontunderline = false;
    qint64 height = 0;
    qint64 left = 0;
    QString name;
    bool selected = false; // editor: under the pointer
    qint64 top = 0;
    QString type = QStringLiteral("0");
    QString value;
    qint64 width = 0;
    // Null: no picture. Pictures read from files (stored, fetched) are held as their files.
    Picture image;
    bool image_check = false; // renderer: `image` was fetched or drawn and is reused
    qint64 image_zoom = 0; // renderer: the zoom at which a forecast's `image` was drawn
    bool resize = false; // pictures: fit keeping proportions (true) or stretch (false)
    bool autorefresh = false;
    bool control_move = false; // editor: being moved
    bool control_resize = false; // editor: being resized
    qint64 delay = 0; // refresh delay in minutes
    QString prefix;
    QString sufix;
    QString param;
    QString jsonvalue; // renderer: last fetched live value
    bool json_check = false; // renderer: `jsonvalue` is current
    QString username;
    QString password;
    bool enabled = true;
    bool visible = true;
    bool datetime_visible = false;
    QString datetime_day;
    qint64 datetime_timestart = 0;
    qint64 datetime_timestop = 0;
    QString fontcolor;
    qint64 id = 0; // 0 until the server numbers it
    bool do_refresh = false; // renderer: fetch again in this paint
    qint64 delay_refresh = 0; // renderer: paints counted since the last refresh

    // Whether the control is of that kind, without regard to letter case.
    bool isKind(const char* kind) const
    {
        return type.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
    }
};

using QVControlRef = std::shared_ptr<QVControl>;
