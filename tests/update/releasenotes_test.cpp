#include "testhttpserver.h"
#include "updateinformation.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString kNoInformation = QStringLiteral("<b>NO UPDATE INFORMATION</b>");

QJsonObject entryWithNotes(const QString& notes)
{
    return QJsonObject { { "AppName", "Q" }, { "Version", "1.2" }, { "ReleaseNotes", notes } };
}

TEST(ReleaseNotes, InlineNotesWithoutAnAddress)
{
    struct Case {
        const char* name;
        QString notes;
        QString display;
    };
    const Case cases[] = {
        { "plain HTML", "<p>Faster.</p>", "<p>Faster.</p>" },
        { "blanks only", "   ", kNoInformation },
        { "empty", "", kNoInformation },
        { "an address without a line break after it", "https://notes.example/1.2",
            "https://notes.example/1.2" },
        { "an address after a tab", "\thttps://notes.example/1.2\n<p>x</p>",
            "\thttps://notes.example/1.2\n<p>x</p>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nuvo::UpdateInformation record(entryWithNotes(c.notes));
        EXPECT_EQ(record.DisplayReleaseNotes(), c.display);
        EXPECT_EQ(record.ReleaseNotesFromURL(), QString());
    }
    Nuvo::UpdateInformation withoutNotes(QJsonObject { { "Version", "1.2" } });
    EXPECT_EQ(withoutNotes.DisplayReleaseNotes(), QString());
}

// A feed's web server: notes pages in several character sets, an error page and pictures.
class NotesServer {
public:
    NotesServer()
    {
        auto& routes = server.routes();
        routes.Get("/notes.html", [this](const httplib::Request&, httplib::Response& response) {
            ++hits;
            response.set_content("<p>Fetched \xc3\xa9t\xc3\xa9</p>", "text/html");
        });
        routes.Get("/latin.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<meta charset = 'ISO-8859-1'><p>\xe9t\xe9</p>", "text/html");
        });
        routes.Get("/unquoted.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<meta charset=iso-8859-1><p>\xc3\xa9</p>", "text/html");
        });
        routes.Get("/error.html", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("<p>Server error</p>", "text/html");
        });
        routes.Get("/picture.png", [](const httplib::Request&, httplib::Response& response) {
            QImage picture(401, 300, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            response.set_content(png.toStdString(), "image/png");
        });
        server.start();
    }

    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

    TestHttpServer server;
    std::atomic<int> hits { 0 };
};

TEST(ReleaseNotes, NotesFetchedFromTheAddressOnTheirFirstLine)
{
    NotesServer server;
    struct Case {
        const char* name;
        QString notes;
        QString inline_;
        QString fetched;
    };
    const Case cases[] = {
        { "a bare address and a paragraph", "  " + server.url("/notes.html") + "  \r\n <p>Soon.</p> ",
            "<p>Soon.</p>", "<p>Fetched \u00e9t\u00e9</p>" },
        { "only a bare address", server.url("/notes.html") + "\n", kNoInformation,
            "<p>Fetched \u00e9t\u00e9</p>" },
        { "an address in a comment, notes on the same line",
            "<!-- " + server.url("/notes.html") + " --><p>Inline</p>", "<p>Inline</p>",
            "<p>Fetched \u00e9t\u00e9</p>" },
        { "an address in capitals", server.url("/notes.html").replace("http", "HTTP") + "\n<p>x</p>",
            "<p>x</p>", "<p>Fetched \u00e9t\u00e9</p>" },
        { "a page in ISO-8859-1", server.url("/latin.html") + "\n", kNoInformation,
            "<meta charset = 'ISO-8859-1'><p>\u00e9t\u00e9</p>" },
        { "an unquoted declaration is not seen", server.url("/unquoted.html") + "\n", kNoInformation,
            "<meta charset=iso-8859-1><p>\u00e9</p>" },
        { "an error page", server.url("/error.html") + "\n", kNoInformation, "<p>Server error</p>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nuvo::UpdateInformation record(entryWithNotes(c.notes));
        int received = 0;
        record.ReleaseNotesReceived = [&](Nuvo::UpdateInformation& sender) {
            EXPECT_EQ(&sender, &record);
            ++received;
        };
        EXPECT_EQ(record.ReleaseNotes(), c.inline_);
        EXPECT_EQ(record.DisplayReleaseNotes(), c.inline_);
        EXPECT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 10000));
        EXPECT_EQ(record.ReleaseNotesFromURL(), c.fetched);
        EXPECT_EQ(record.DisplayReleaseNotes(), c.fetched);
        EXPECT_EQ(record.ReleaseNotes(), c.inline_);
    }
}

TEST(ReleaseNotes, PictureFetchedOnFirstRead)
{
    NotesServer server;
    Nuvo::UpdateInformation blank;
    blank.ImageURL = "   ";
    EXPECT_TRUE(blank.Image().isNull());

    Nuvo::UpdateInformation record(QJsonObject {
        { "Version", "1.2" }, { "ImageURL", server.url("/picture.png") }, { "ImageScale", 2 } });
    int received = 0;
    record.ImageReceived = [&](Nuvo::UpdateInformation&) { ++received; };
    EXPECT_TRUE(record.Image().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 10000));
    const QImage picture = record.Image();
    EXPECT_EQ(picture.size(), QSize(401, 300));
    EXPECT_EQ(picture.devicePixelRatio(), 2);
    EXPECT_EQ(received, 1);
}

TEST(ReleaseNotes, ARecordGoingAwayStopsItsDownloads)
{
    NotesServer server;
    // Nothing may arrive at a record that is gone.
    {
        Nuvo::UpdateInformation record(entryWithNotes(server.url("/notes.html") + "\n"));
        record.ReleaseNotesReceived
            = [](Nuvo::UpdateInformation&) { ADD_FAILURE() << "delivered to a dead record"; };
    }
    Nuvo::UpdateInformation later(entryWithNotes(server.url("/notes.html") + "\n"));
    bool received = false;
    later.ReleaseNotesReceived = [&](Nuvo::UpdateInformation&) { received = true; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return received; }, 10000));
}

} // namespace
