/*
 * Exercises the running application object through its public face: its constants, the log file it
 * appends to in the current folder, the order in which closing lets go of shared objects, and what
 * its event loop does with an exception from a handler. The log tests work on a relative file
 * name, so they depend on the current folder, and one helper reads that file back as lines.
 */
#include "appconstants.h"
#include "appfixture.h"
#include "connectorapi.h"
#include "modalanswerer.h"
#include "runtimeexception.h"
#include "updateinitiater.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using AppTest = AppFixture;

TEST_F(AppTest, ConstantsAndVersionData)
{
    EXPECT_EQ(AppConstants::separator, QStringLiteral("^^"));
    EXPECT_EQ(AppConstants::picture_max, 512);
    EXPECT_EQ(App::MajorVersion, 1);
    EXPECT_EQ(App::MinorVersion, 0);
    EXPECT_EQ(App::BugVersion, 2);
    EXPECT_EQ(App::StageCode, App::Development);
    EXPECT_EQ(App::NonReleaseVersion, 0);
    EXPECT_EQ(App::ShortVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(App::instance(), &app());
}

// Gives an empty list when the file cannot be opened. Text that ends in a newline yields one extra
// empty string at the end, because split keeps empty parts.
QStringList logLines()
{
    QFile file(QStringLiteral("quorvel.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

TEST_F(AppTest, LogAppendsOneDatedLinePerCallToTheFileInTheCurrentFolder)
{
    {
        // The inner scope closes the file, which flushes the earlier line to disk before Log
        // appends after it.
        QFile existing(QStringLiteral("quorvel.log"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier line\n");
    }
    app().Log(QStringLiteral("first message"));
    app().Log(QString::fromUtf8("second — message"));

    const QStringList lines = logLines();
    // One earlier line, two logged ones and the empty string after the last newline make 4.
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("earlier line"));
    EXPECT_EQ(lines[3], QString());
    // The medium date and time styles of the user's locale (en_US here), then the message.
    const QRegularExpression dated(
        QStringLiteral(R"(^[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M (.*)$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // With Unicode properties on, \s also matches spaces outside ASCII, such as the narrow one
    // some locale data puts before AM or PM.
    const auto first = dated.match(lines[1]);
    const auto second = dated.match(lines[2]);
    ASSERT_TRUE(first.hasMatch()) << lines[1].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(first.captured(1), QStringLiteral("first message"));
    EXPECT_EQ(second.captured(1), QString::fromUtf8("second — message"));
}

TEST_F(AppTest, LogRaisesWhenTheFileCannotBeWritten)
{
    // A folder of the same name cannot be opened for writing, so Log has to fail.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("quorvel.log")));
    EXPECT_THROW(app().Log(QStringLiteral("lost")), IOException);
}

TEST_F(AppTest, ClosingReleasesTheDatabaseThenThePendingInstaller)
{
    QStringList released;
    // The deleters record the moment each object goes. They hold `released` by reference, so both
    // must have run before this test returns.
    app().LocalDB = std::shared_ptr<ConnectorAPI>(
        new ConnectorAPI(ConnectorAPI::ModeSQL::MySQL, QString(), 0, QString(), QString(), QString()),
        [&released](ConnectorAPI* connector) {
            released.append(QStringLiteral("LocalDB"));
            delete connector;
        });
    app().UpdateInitiater = std::shared_ptr<Nuvo::UpdateInitiater>(
        new Nuvo::UpdateInitiater, [&released](Nuvo::UpdateInitiater* installer) {
            released.append(QStringLiteral("UpdateInitiater"));
            delete installer;
        });
    app().Event_Close();
    EXPECT_EQ(released, (QStringList { "LocalDB", "UpdateInitiater" }));
    EXPECT_EQ(app().LocalDB, nullptr);
    EXPECT_EQ(app().UpdateInitiater, nullptr);
}

class Thrower : public QObject {
public:
    bool event(QEvent* event) override
    {
        // Other event types keep QObject's normal handling; only the event sent by the test
        // throws.
        if (event->type() == QEvent::User)
            throw std::runtime_error("broken handler");
        return QObject::event(event);
    }
};

TEST_F(AppTest, AnExceptionThatEscapesAHandlerIsReportedAndEndsTheRun)
{
    Thrower thrower;
    ModalAnswerer answerer;
    // The zero timer fires once exec() is running, and sendEvent calls the handler synchronously,
    // so the exception unwinds through the application's event delivery.
    QTimer::singleShot(0, &app(), [&thrower] {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
    });
    // Owned by the test, so that it cannot end a later test's loop.
    QTimer stillRunning;
    // If the exception does not end the loop, this ends it after 5 seconds with another code, so
    // the test fails instead of hanging.
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    stillRunning.start(5000);
    EXPECT_EQ(app().exec(), 1);
    ASSERT_EQ(answerer.texts().size(), 1);
    EXPECT_TRUE(answerer.texts().first().contains(QStringLiteral("broken handler")));
}

} // namespace
