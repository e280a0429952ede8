// The weekday row and the two time pickers as each dialog opens: the JSON-value and weather
// dialogs open them enabled whatever the record holds, and they follow "Visible only on
// Date/Time" from its first change; the others open them as the box shows.
#include "datetimepicker.h"
#include "segmentedbutton.h"
#include "w_datetime.h"
#include "w_jsondata.h"
#include "w_label.h"
#include "w_picturefile.h"
#include "w_pictureurl.h"
#include "w_weathercondition.h"
#include "w_weatherforecast.h"
#include "w_webcam.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool dayControlsEnabled(const PropertyDialog& d)
{
    const bool day = d.sb_control_datetime_day()->isEnabled();
    EXPECT_EQ(d.dt_control_datetime_timestart()->isEnabled(), day);
    EXPECT_EQ(d.dt_control_datetime_timestop()->isEnabled(), day);
    return day;
}

} // namespace

TEST(DayControls, OpenAsEachDialogsOwnRuleSaysAndThenFollowTheBox)
{
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<PropertyDialog>()> make;
        bool enabledWhileOffAtOpening;
    };
    const Case cases[] = {
        { "label", [] { return std::make_unique<W_Label>(); }, false },
        { "datetime", [] { return std::make_unique<W_DateTime>(); }, false },
        { "jsondata", [] { return std::make_unique<W_Jsondata>(); }, true },
        { "weatherforecast", [] { return std::make_unique<W_Weatherforecast>(); }, true },
        { "weathercondition", [] { return std::make_unique<W_WeatherCondition>(); }, true },
        { "pictureurl", [] { return std::make_unique<W_PictureUrl>(); }, false },
        { "picturefile", [] { return std::make_unique<W_PictureFile>(); }, false },
        { "webcam", [] { return std::make_unique<W_Webcam>(); }, false },
    };
    for (const Case& c : cases) {
        for (const bool on : { false, true }) {
            SCOPED_TRACE(std::string(c.kind) + (on ? " on" : " off"));
            auto record = std::make_shared<QVControl>();
            record->type = QString::fromLatin1(c.kind);
            record->datetime_visible = on;
            record->datetime_day = QStringLiteral("0100010");
            record->datetime_timestart = 90;
            const std::unique_ptr<PropertyDialog> d = c.make();
            d->setElement(record);
            d->Fill();
            EXPECT_EQ(d->cb_control_datetime_visible()->isChecked(), on);
            EXPECT_EQ(dayControlsEnabled(*d), on || c.enabledWhileOffAtOpening);
            // From the first change on they follow the box, and keep what they show.
            d->cb_control_datetime_visible()->click();
            EXPECT_EQ(dayControlsEnabled(*d), !on);
            d->cb_control_datetime_visible()->click();
            EXPECT_EQ(dayControlsEnabled(*d), on);
            EXPECT_TRUE(d->sb_control_datetime_day()->SegmentAt(1).Selected());
            EXPECT_EQ(d->dt_control_datetime_timestart()->SelectedDate().time(), QTime(1, 30));
        }
    }
}
