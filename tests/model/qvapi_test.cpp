/*
 * Checks text results of QVApi: dates and times worded per locale, values picked out of JSON
 * fetched over HTTP, and a test for non-negative whole numbers. The date tests pass in their own
 * Clock, so the expected text is exact. The JSON tests send real requests to a local server, whose
 * echo route hands the request headers back through fixture fields guarded by a mutex.
 */
#include "clock.h"
#include "qvapi.h"
#include "testhttpserver.h"

#include <QMutex>

#include <gtest/gtest.h>

namespace {

// Hour and second are single digits, so the cases show which styles pad them: 17:05:09 reads
// 5:05:09 in English. The time is local, so the GMT+1 and UTC+1 texts hold only where the process
// runs one hour ahead of UTC in December.
QDateTime mondayEvening()
{
    return QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9), Qt::LocalTime);
}

} // namespace

TEST(DateTimeStyleTest, WordsChooseTheDateAndTimeStyles)
{
    QVApi api(Clock::stoppedAt(mondayEvening()));
    // English puts this narrow no-break space before AM or PM; a plain space in the expected text
    // would not compare equal.
    const QString nnbsp = QString(QChar(0x202f));
    struct Case {
        const char* style;
        QString en, fr;
    };
    // Unknown words leave the default or the style already set: "long-soon" gets a long time,
    // hence the zone, while "soon-medium" keeps the short date. In "short-long-none" the middle
    // word has no effect on the result.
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
    // The date takes the first reading, 23:59:59 on the 14th, and the time takes the second,
    // midnight on the 15th. The text therefore pairs the old day with 12:00:00 AM; swapping the
    // two readings would change it.
    EXPECT_EQ(api.GetDateTimeStyle("long-medium", "en_US"),
        "December 14, 2026 12:00:00" + QString(QChar(0x202f)) + "AM");
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(api.GetDateTimeStyle("none-none", "en_US"), "");
    EXPECT_EQ(readings, 2) << "nothing shown, nothing read";
    // The third reading is 00:00:01 on the 15th, so the day has moved on to Tuesday.
    EXPECT_EQ(api.GetDateTimeStyle("full-none", "en_US"), "Tuesday, December 15, 2026");
    EXPECT_EQ(readings, 3);
}

// Each test gets a fresh server with its routes set before it starts. The echo handler runs on a
// server thread, so the header fields it writes are touched only under mutex_.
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
    // For "o" the value found is {"o":"x"}, and looking up "o" in that gives x; "p" holds only
    // "b", so its second lookup finds nothing. "big" exceeds 32 bits and must come back digit for
    // digit.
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
    // The key 0 does not act as an index: a document whose top level is an array gives nothing.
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
    // A login without a password still encodes its colon, as "ann:". An empty expected value means
    // that the header was absent or empty.
    const Case cases[] = {
        { "", "", "" }, { "ann", "", "Basic " + QByteArray("ann:").toBase64().toStdString() },
        { "ann", "secret", "Basic " + QByteArray("ann:secret").toBase64().toStdString() },
        { "", "secret", "" }, // a password alone sends no credentials
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login) + "/" + c.password);
        EXPECT_EQ(QVApi().GetJsonValue(url("/echo"), "ok", c.login, c.password), "yes");
        // Locked only after the call returns: the handler needs the same mutex to answer, so
        // holding it during the request would leave both sides waiting.
        QMutexLocker lock(&mutex_);
        EXPECT_EQ(contentType_, "application/json");
        EXPECT_EQ(authorization_, c.authorization);
    }
}

TEST(FieldHelpersTest, NumericPositive)
{
    for (const char* text : { "12", "0", "007", "+5", "-0" })
        EXPECT_TRUE(QVApi().IsNumericPositive(text)) << text;
    // The last text has twenty digits and exceeds even an unsigned 64-bit integer, so overflow
    // counts as not numeric.
    for (const char* text : { "-1", "abc", "", " ", "1e3", "12px", "99999999999999999999" })
        EXPECT_FALSE(QVApi().IsNumericPositive(text)) << text;
}
