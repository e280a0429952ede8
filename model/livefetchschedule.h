#pragma once

#include "qvcontrol.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

class LiveFetcher;

// When the live values of a renderer's controls are due, and their fetch: the paint asks for a
// control's value as it draws it, and the value is fetched by the renderer's own workers, never
// waited on. A fetched value is stored in its record on the UI thread, provided the record is
// still in the renderer's list with the same source; then the renderer hears that the control's
// look may have changed. It hears the same when a picture held as its file has been read at the
// size a paint drew it at.
//
// The fetched and forecast pictures of a project hold at most MemoryBudgets::livePicturesBytes
// together, as pixels: one that would go beyond is kept smaller.
class LiveFetchSchedule {
public:
    // What of the paint under way decides which values are due.
    struct When {
        bool modeClient = true; // display mode: values refresh by themselves
        int hour = 0;
        int minute = 0;
        int second = 0;
        qint64 zoom = 100; // percent
    };
    // Runs on the UI thread, outside any paint: what the control shows may differ from its last
    // paint.
    using Arrived = std::function<void(QVControl&)>;

    // The longest side of a forecast picture, in pixels.
    static constexpr qint64 kMaxForecastSide = 4096;

    // `controls` is the renderer's list, which outlives the schedule; only what is in it gets a
    // value.
    LiveFetchSchedule(const QList<QVControlRef>& controls, Arrived arrived);
    // The workers stop; nothing they fetched is delivered afterwards.
    ~LiveFetchSchedule();
    LiveFetchSchedule(const LiveFetchSchedule&) = delete;
    LiveFetchSchedule& operator=(const LiveFetchSchedule&) = delete;

    // Whether the control's next ask would fetch its value, by kind: a control whose value is
    // due is drawn at every paint, so that it asks as it always has.
    static bool jsonDataDue(const QVControl& control) { return control.do_refresh || !control.json_check; }
    static bool weatherConditionDue(const QVControl& control, const When& when)
    {
        return (when.modeClient && when.second == 0) || !control.json_check;
    }
    static bool pictureUrlDue(const QVControl& control) { return control.do_refresh || !control.image_check; }
    static bool webcamDue(const QVControl& control, const When& when)
    {
        return when.modeClient || !control.image_check;
    }
    static bool forecastDue(const QVControl& control, const When& when)
    {
        return control.image.isNull() || isForecastHour(when);
    }

    // Each asks for the control's value when it is due. A source that cannot be asked settles
    // the value at once (empty, no picture); otherwise the last value shows until the new one
    // arrives. A control whose fetch is under way asks nothing more.
    void askJsonData(QVControl& control);
    void askWeatherCondition(QVControl& control, const When& when);
    // A picture from a URL, or a webcam.
    void askPicture(QVControl& control, const When& when);
    // The forecast is drawn for the zoom of the paint, at the control's size or its zoomed size
    // where that is larger.
    void askForecast(QVControl& control, const When& when, qint64 zoomedWidth, qint64 zoomedHeight);

    // Values asked for and not yet stored (or dropped).
    int pendingCount() const;
    // The bytes that the live pictures of the list take as pixels, whether they are held as
    // pixels or as their files.
    qint64 livePictureBytes() const;

private:
    // Stores a fetched value into its record (UI thread).
    using Apply = std::function<void(QVControl&)>;

    // The forecast is fetched again once a day.
    static bool isForecastHour(const When& when)
    {
        return when.hour == 18 && when.minute == 0 && when.second == 0;
    }
    // Fetches on a worker what `fetch` gets, unless the control's fetch is already under way.
    void fetchLive(QVControl& control, std::function<Apply()> fetch);
    // A fetched or forecast picture within what the live pictures may still hold, as pixels: one
    // that fits stays as it is (a fetched one held as its file), one that does not is kept
    // smaller, as pixels.
    Picture withinBudget(const QVControl& control, const Picture& picture, bool cut) const;
    QVControlRef refOf(const QVControl& control) const;
    void pictureRead(qint64 picture);

    const QList<QVControlRef>& controls_;
    Arrived arrived_;
    // Destroyed first: its workers end before anything they could deliver to.
    std::unique_ptr<LiveFetcher> fetcher_;
};
