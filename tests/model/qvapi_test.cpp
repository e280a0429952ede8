#include "clock.h"
#include "datetimepicker.h"
#include "popupmenu.h"
#include "qvapi.h"
#include "segmentedbutton.h"
#include "testhttpserver.h"

#include <QMutex>

#include <gtest/gtest.h>

#include <limits>

namespace {

QDateTime mondayEvening()
{
    return QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9), Qt::LocalTime);
}

} // namespace

TEST(DateTimeStyleTest, WordsChooseTheDateAndTimeStyles)
{
    QVApi api(Clock::stoppedAt(mondayEvening()));
    const QString nnbsp = QString(QChar(0x202f));
    struct Case {
        const char* style;
        QString en, fr;
    };
    const Case cases[] = {
        { "short-none", "12/14/26", "14/12/2026" },
        { "medium-none", "Dec 14, 2026", "14 Déc. 2026" },
        { "long-none", "December 14, 2026", "14 Décembre 2026" },
        { "full-none", "Monday, December 14, 2026", "Lundi 14 Décembre 2026" },
        { "none-short", "5:05" + nnbsp + "PM", "17:05" },
        { "none-medium", "5:05:09" + nnbsp + "PM", "17:05:09" },
        { "none-none", "", "" },
        { "short-short", "12/14/26 5:05" + nnbsp + "PM", "14/12/2026 17:05" },
        // One word: that date style with the short time.
        { "long", "December 14, 2026 5:05" + nnbsp + "PM", "14 Décembre 2026 17:05" },
        // An unknown word keeps the style before it; the last word is the time style.
        { "long-soon", "December 14, 2026 5:05:09" + nnbsp + "PM GMT+1", "14 Décembre 2026 17:05:09 UTC+1" },
        { "soon-medium", "12/14/26 5:05:09" + nnbsp + "PM", "14/12/2026 17:05:09" },
        { "", "12/14/26 5:05" + nnbsp + "PM", "14/12/2026 17:05" },
        { "short-long-none", "12/14/26", "14/12/2026" },
        { "FULL-NONE", "Monday, December 14, 2026", "Lundi 14 Décembre 2026" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(api.GetDateTimeStyle(QString::fromLatin1(c.style), "en_US"), c.en);
        EXPECT_EQ(api.GetDateTimeStyle(QString::fromLatin1(c.style), "fr_FR"), c.fr);
    }
    // The user's locale by default (the tests run in en_US).
    EXPECT_EQ(api.GetDateTimeStyle("long-none"), "December 14, 2026");
}

TEST(DateTimeStyleTest, TheDateAndTheTimeAreEachReadFromTheClock)
{
    // A clock that moves on by a second at every reading, across midnight.
    QDateTime next(QDate(2026, 12, 14), QTime(23, 59, 59), Qt::LocalTime);
    int readings = 0;
    QVApi api(Clock([&] {
        ++readings;
        const QDateTime read = next;
        next = next.addSecs(1);
        return read;
    }));
    EXPECT_EQ(api.GetDateTimeStyle("long-medium", "en_US"),
        "December 14, 2026 12:00:00" + QString(QChar(0x202f)) + "AM");
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(api.GetDateTimeStyle("none-none", "en_US"), "");
    EXPECT_EQ(readings, 2) << "nothing shown, nothing read";
    EXPECT_EQ(api.GetDateTimeStyle("full-none", "en_US"), "Tuesday, December 15, 2026");
    EXPECT_EQ(readings, 3);
}

class JsonValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"({"main":{"temp":21.5,"hum":null,"deep":{"x":{"y":"z"}}},"a":"t","o":{"o":"x"},)"
                R"("p":{"b":"x"},"n":82,"big":12345678901234,"b":true,"arr":[1,2],)"
                R"("two words":{"k":"v"},"é":"accent"})",
                "application/json");
        });
        server_.routes().Get("/array", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("[1,2,3]", "application/json");
        });
        server_.routes().Get("/html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>not json</html>", "text/html");
        });
        server_.routes().Get("/empty",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/json"); });
        server_.routes().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            QMutexLocker lock(&mutex_);
            contentType_ = req.get_header_value("Content-type");
            authorization_ = req.get_header_value("Authorization");
            res.set_content(R"({"ok":"yes"})", "application/json");
        });
        server_.start();
    }

    QString url(const char* path) const { return QString::fromStdString(server_.url(path)); }

    TestHttpServer server_;
    QMutex mutex_;
    std::string contentType_;
    std::string authorization_;
};

TEST_F(JsonValueTest, KeyPathsWalkNestedObjects)
{
    struct Case {
        const char* path;
        const char* value;
    };
    const Case cases[] = {
        { "main->temp", "21.5" }, { "main->hum", "" }, // null
        { "main->missing", "" }, { "main->deep->x->y", "z" }, { "a", "t" },
        { "a->b->c", "t" }, // the walk stops at the first value that is not an object
        { "o", "x" }, // one key: looked up again inside the object
        { "p", "" }, { "o->", "" }, { "", "" }, { "->a", "" }, { "n", "82" }, { "big", "12345678901234" },
        { "b", "true" }, { "arr", "[1,2]" }, { "two words->k", "v" }, { "é", "accent" },
        { "MAIN->temp", "" }, // names match with their letter case
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            QVApi().GetJsonValue(url("/doc"), QString::fromUtf8(c.path), "", ""), QString::fromUtf8(c.value))
            << c.path;
}

TEST_F(JsonValueTest, AnythingThatFailsGivesEmptyText)
{
    EXPECT_EQ(QVApi().GetJsonValue(url("/array"), "0", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue(url("/html"), "html", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue(url("/empty"), "a", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue(url("/missing"), "a", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue(QString("http://127.0.0.1:%1/doc").arg(closedPort()), "a", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue("not a url", "a", "", ""), "");
    EXPECT_EQ(QVApi().GetJsonValue("file:///etc/passwd", "a", "", ""), "");
}

TEST_F(JsonValueTest, HeaderAndCredentials)
{
    struct Case {
        const char* login;
        const char* password;
        std::string authorization;
    };
    const Case cases[] = {
        { "", "", "" }, { "ann", "", "Basic " + QByteArray("ann:").toBase64().toStdString() },
        { "ann", "secret", "Basic " + QByteArray("ann:secret").toBase64().toStdString() },
        { "", "secret", "" }, // a password alone sends no credentials
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login) + "/" + c.password);
        EXPECT_EQ(QVApi().GetJsonValue(url("/echo"), "ok", c.login, c.password), "yes");
        QMutexLocker lock(&mutex_);
        EXPECT_EQ(contentType_, "application/json");
        EXPECT_EQ(authorization_, c.authorization);
    }
}

TEST(FieldHelpersTest, ConditionDaySetsSegmentsFromAMaskOfSeven)
{
    struct Case {
        const char* mask;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        { "0100001", "1111111", "0100001" }, // Monday and Saturday
        { "111111", "0101010", "0101010" }, // six characters: unchanged
        { "11111111", "0101010", "0101010" }, // eight
        { "", "0101010", "0101010" }, { "1x0x1x0", "0101010", "1101110" }, // another character keeps that day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SegmentedButton button;
        for (const char* day : { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" })
            button.AddSegment(day);
        for (int i = 0; i < 7; ++i)
            button.SegmentAt(i).SetSelected(c.before[i] == '1');
        QVApi().SetConditionDay(button, QString::fromLatin1(c.mask));
        QString state;
        for (int i = 0; i < 7; ++i)
            state += button.SegmentAt(i).Selected() ? '1' : '0';
        EXPECT_EQ(state, QString::fromLatin1(c.after));
    }

    SegmentedButton tooFew;
    tooFew.AddSegment("Sun");
    EXPECT_THROW(QVApi().SetConditionDay(tooFew, "1111111"), std::out_of_range);
}

TEST(FieldHelpersTest, ConditionTimeCountsMinutesFromNewYear2020)
{
    struct Case {
        qint64 minutes;
        QDateTime expected;
    };
    const Case cases[] = {
        { 0, QDateTime(QDate(2020, 1, 1), QTime(0, 0)) },
        { 90, QDateTime(QDate(2020, 1, 1), QTime(1, 30)) },
        { 1439, QDateTime(QDate(2020, 1, 1), QTime(23, 59)) },
        { 1440, QDateTime(QDate(2020, 1, 2), QTime(0, 0)) },
        { 480, QDateTime(QDate(2020, 1, 1), QTime(8, 0)) },
    };
    for (const Case& c : cases) {
        DateTimePicker picker;
        QVApi().SetConditionTime(picker, c.minutes);
        EXPECT_EQ(picker.SelectedDate(), c.expected) << c.minutes;
    }
}

// Whatever number a record holds, the picker shows its time within the day; none ends the
// program.
TEST(FieldHelpersTest, ConditionTimeShowsAnyNumberAsItsTimeWithinTheDay)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 minutes;
        QTime shown;
    };
    const Case cases[] = {
        { 1500, QTime(1, 0) },
        { -30, QTime(23, 30) },
        { -1, QTime(23, 59) },
        { -1440, QTime(0, 0) },
        { 150000000000000, QTime(16, 0) },
        { 150000000000059, QTime(16, 59) },
        { -150000000000001, QTime(7, 59) },
        { 1000000000000, QTime(10, 40) },
        { kMax, QTime(kMax % 1440 / 60, kMax % 1440 % 60) },
        { kMin, QTime((kMin % 1440 + 1440) / 60, (kMin % 1440 + 1440) % 60) },
        { kMin + 1, QTime((kMin % 1440 + 1441) / 60, (kMin % 1440 + 1441) % 60) },
        { kMax - 1, QTime((kMax - 1) % 1440 / 60, (kMax - 1) % 1440 % 60) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        DateTimePicker picker;
        picker.SetSelectedDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        EXPECT_NO_THROW(QVApi().SetConditionTime(picker, c.minutes));
        EXPECT_EQ(picker.SelectedDate().time(), c.shown);
    }
}

TEST(FieldHelpersTest, NumericPositive)
{
    for (const char* text : { "12", "0", "007", "+5", "-0" })
        EXPECT_TRUE(QVApi().IsNumericPositive(text)) << text;
    for (const char* text : { "-1", "abc", "", " ", "1e3", "12px", "99999999999999999999" })
        EXPECT_FALSE(QVApi().IsNumericPositive(text)) << text;
}

TEST(FieldHelpersTest, DelayMenuRowsAndTags)
{
    PopupMenu menu;
    menu.AddRow("Keep me");
    QVApi().InitDelay(menu);
    const QStringList texts = { "Keep me", "No refresh", "Every 1 minute", "Every 5 minutes",
        "Every 15 minutes", "Every 1 hour" };
    const QStringList tags = { "", "0", "1", "5", "15", "60" };
    ASSERT_EQ(menu.RowCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(menu.RowTextAt(i), texts[i]);
        EXPECT_EQ(menu.RowTagAt(i), tags[i]);
    }
    QVApi().InitDelay(menu);
    EXPECT_EQ(menu.RowCount(), 11);
}
