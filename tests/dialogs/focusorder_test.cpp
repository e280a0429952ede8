// The Tab key's walk through each property dialog, page by page of its tab panel.

#include "controltable.h"
#include "w_datetime.h"
#include "w_jsondata.h"
#include "w_label.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QStringList positionFields = { "tf_left", "tf_top", "tf_width", "tf_height" };
const QStringList fontFields
    = { "pm_control_fontname", "tf_control_fontsize", "tf_control_fontcolor", "pb_color" };
const QStringList dayFields
    = { "cb_control_datetime_visible", "dt_control_datetime_timestart", "dt_control_datetime_timestop" };
// Indexed by the tab page's number: 0 holds the position fields, 1 the font fields and 2 the day
// and time fields, so the order here must follow the order of the tabs.
const QStringList pageFields[] = { positionFields, fontFields, dayFields };

struct Dialog {
    const char* name;
    // A factory rather than a ready dialog, so that each window is built when its row is reached
    // and destroyed before the next one opens.
    std::function<std::unique_ptr<PropertyDialog>()> make;
    // The fields before the tab panel's page and after it, from the name field on.
    QStringList before, after;
};

} // namespace

TEST(PropertyDialogFocus, TabWalksTheWindowAndTheShownPageInOrder)
{
    const Dialog dialogs[] = {
        { "label", [] { return std::make_unique<W_Label>(); }, { "tf_control_name", "tf_control_value" },
            { "cb_control_visible", "pb_save", "pb_cancel" } },
        { "datetime", [] { return std::make_unique<W_DateTime>(); }, { "tf_control_name" },
            { "cb_control_visible", "pb_save", "pb_cancel" } },
        { "jsondata", [] { return std::make_unique<W_Jsondata>(); },
            { "tf_control_name", "PushButton1", "tf_control_value", "tf_control_jsonpath",
                "tf_control_prefix", "tf_control_sufix" },
            { "cb_control_autorefresh", "pm_control_delay", "cb_control_visible", "pb_save", "pb_cancel" } },
    };
    for (const Dialog& row : dialogs) {
        std::unique_ptr<PropertyDialog> d = row.make();
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(std::string(row.name) + " page " + std::to_string(page));
            // The page is switched first and the pending events are run, so that the walk is read
            // with this page's fields showing and those of the page before hidden.
            d->TabPanel1()->setCurrentIndex(page);
            QCoreApplication::processEvents();
            // For the label dialog on page 0 this gives tf_control_name, tf_control_value,
            // TabPanel1, tf_left, tf_top, tf_width, tf_height, cb_control_visible, pb_save,
            // pb_cancel.
            const QStringList expected
                = row.before + QStringList { "TabPanel1" } + pageFields[page] + row.after;
            // Joined into one string each, so that a failure prints both walks whole instead of
            // one differing entry.
            EXPECT_EQ(
                tabOrder(d->tf_control_name()).join(' ').toStdString(), expected.join(' ').toStdString());
        }
    }
}
