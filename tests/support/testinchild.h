#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts this test program again in `child`, running the one disabled case `test` ("Group.Case"):
// a program whose end is what a test looks at. Its errors go to this program's.
inline void startTestInChild(QProcess& child, const QString& test)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test });
}

// Reads what the child prints until it has printed `line` or ended; what it printed.
inline QByteArray childSaid(QProcess& child, const QByteArray& line)
{
    QByteArray said;
    while (!said.contains(line) && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    return said;
}

// How the child ended: whether it ended on its own within the time given (it is killed where it
// has not), and all it printed, from `said` on.
struct ChildEnd {
    bool ended = false;
    QByteArray output;
};

inline ChildEnd childEnded(QProcess& child, const QByteArray& said, int withinMs)
{
    ChildEnd end;
    end.ended = child.waitForFinished(withinMs);
    if (!end.ended)
        child.kill();
    end.output = said + child.readAllStandardOutput();
    return end;
}
