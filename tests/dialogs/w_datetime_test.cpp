#include "clock.h"
#include "popupmenu.h"
#include "segmentedbutton.h"
#include "w_datetime.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QVControlRef dateTimeRecord(const QString& style)
{
    auto record = std::make_shared<QVControl>();
    record->type = QStringLiteral("datetime");
    record->name = QStringLiteral("Clock");
    record->value = style;
    record->left = 10;
    record->top = 20;
    record->width = 200;
    record->height = 30;
    record->fontname = QFontDatabase::families().value(0);
    record->fontsize = 16;
    return record;
}

// The captions of the selected segments of a row, joined; "" when none is selected.
QString selected(const SegmentedButton& row)
{
    QStringList captions;
    for (int i = 0; i < row.SegmentCount(); ++i) {
        if (row.SegmentAt(i).Selected())
            captions << row.SegmentAt(i).Caption();
    }
    return captions.join('+');
}

// A moment in the local zone: Thursday 5 March 2026, 14:30.
const QDateTime fixedMoment(QDate(2026, 3, 5), QTime(14, 30));

TEST(W_DateTimeFilling, EachStyleTextSelectsItsSegmentsAndSavesAsTheRowsShow)
{
    struct Case {
        const char* value;
        const char* date;
        const char* time;
        const char* saved; // after "Save" without changes
    };
    const Case cases[] = {
        { "short-short", "Short", "Short", "short-short" },
        { "medium-long", "Medium", "Long", "medium-long" },
        { "FULL-None", "Full", "None", "full-none" },
        // An unknown word keeps the style of the word before it; a first one counts as short.
        { "long-banner", "Long", "Long", "long-long" },
        { "banner-full", "Short", "Full", "short-full" },
        // An empty half is a word that is no style word.
        { "medium-", "Medium", "Medium", "medium-medium" },
        { "-long", "Short", "Long", "short-long" },
        { "", "Short", "", "short" },
        // One word chooses the date alone; the time row stays without a selection and the saved
        // text keeps its single word, which readers take as a short time, as they did before.
        { "long", "Long", "", "long" },
        // Every later word selects again in the time row: the last decides.
        { "full--none", "Full", "None", "full-none" },
        { "medium-long-short", "Medium", "Short", "medium-short" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QVControlRef record = dateTimeRecord(QString::fromLatin1(c.value));
        W_DateTime d;
        d.setElement(record);
        d.Fill();
        EXPECT_EQ(selected(*d.sb_control_date()), c.date);
        EXPECT_EQ(selected(*d.sb_control_time()), c.time);
        d.pb_save()->click();
        EXPECT_EQ(record->value, c.saved);
    }
}

TEST(W_DateTimePreview, ShowsTheFixedClockInTheChosenStyles)
{
    ScopedClock clock(fixedMoment);
    struct Case {
        const char* value;
        const char* locale;
        const char* preview;
    };
    const Case cases[] = {
        { "none-none", "fr_FR", "" },
        // The date alone, title-cased word by word, with no blank after it.
        { "full-none", "fr_FR", "Jeudi 5 Mars 2026" },
        // The time alone, with no blank before it.
        { "none-short", "fr_FR", "14:30" },
        { "short-short", "fr_FR", "05/03/2026 14:30" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QVControlRef record = dateTimeRecord(QString::fromLatin1(c.value));
        W_DateTime d;
        d.setPreviewLocale(QString::fromLatin1(c.locale));
        d.setElement(record);
        d.Fill();
        EXPECT_EQ(d.l_preview()->text(), QString::fromUtf8(c.preview));
        d.pb_save()->click();
        EXPECT_EQ(record->value, c.value);
    }
}

TEST(W_DateTimePreview, FollowsThePressedRowsAndNotTheNameOrTheRecord)
{
    ScopedClock clock(fixedMoment);
    const QVControlRef record = dateTimeRecord(QStringLiteral("none-none"));
    W_DateTime d;
    d.setPreviewLocale(QStringLiteral("fr_FR"));
    d.setElement(record);
    d.Fill();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.l_preview()->text(), "");

    QTest::mouseClick(d.sb_control_time()->findChildren<QWidget*>().value(0), Qt::LeftButton);
    EXPECT_EQ(d.sb_control_time()->SegmentAt(0).Selected(), true);
    EXPECT_EQ(d.l_preview()->text(), "14:30");

    // Editing the name leaves the preview as it was, even as the clock moves on.
    ScopedClock later(fixedMoment.addSecs(3600));
    d.tf_control_name()->setText(QStringLiteral("Other"));
    EXPECT_EQ(d.l_preview()->text(), "14:30");
    EXPECT_EQ(record->value, "none-none") << "nothing is written before Save";
    d.pb_cancel()->click();
    EXPECT_EQ(record->value, "none-none");
    EXPECT_EQ(record->name, "Clock");
}

TEST(W_DateTimeWindow, OwnControlsByNameAndPlace)
{
    W_DateTime d;
    EXPECT_EQ(d.windowTitle(), "DateTime");
    EXPECT_EQ(d.size(), QSize(450, 598));
    struct Row {
        const char* name;
        QRect place;
        const char* caption;
    };
    const Row rows[] = {
        { "pb_save", { 20, 526, 410, 22 }, "Save" },
        { "pb_cancel", { 20, 558, 410, 22 }, "Cancel" },
        { "l_dateformat", { 20, 124, 410, 20 }, "Date format :" },
        { "sb_control_date", { 20, 156, 398, 24 }, nullptr },
        { "l_timeformat", { 27, 192, 208, 20 }, "Time format :" },
        { "sb_control_time", { 20, 224, 398, 24 }, nullptr },
        { "l_preview", { 20, 20, 410, 59 }, "" },
        { "TabPanel1", { 20, 260, 410, 222 }, nullptr },
        { "cb_control_visible", { 20, 494, 211, 20 }, "Visible" },
        { "tf_control_name", { 86, 92, 344, 22 }, "" },
        { "tf_left", { 138, 309, 277, 22 }, "" },
        { "tf_height", { 138, 405, 277, 22 }, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* control = d.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(QRect(control->mapTo(&d, QPoint(0, 0)), control->size()), row.place);
        if (!row.caption)
            continue;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), row.caption);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_EQ(button->text(), row.caption);
        } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(field->text(), row.caption);
        }
    }
    for (SegmentedButton* row : { d.sb_control_date(), d.sb_control_time() }) {
        ASSERT_EQ(row->SegmentCount(), 5);
        EXPECT_EQ(row->SelectionStyle(), SegmentedButton::SelectionStyles::Single);
        QStringList captions;
        for (int i = 0; i < 5; ++i) {
            captions << row->SegmentAt(i).Caption();
            EXPECT_FALSE(row->SegmentAt(i).Selected()) << "nothing pressed before filling";
        }
        EXPECT_EQ(captions.join(','), "Short,Medium,Long,Full,None");
    }
}

} // namespace
