// scripts/with-standin.sh, the part of scripts/run.sh that starts the stand-in once both programs
// are built: it opens the program against the stand-in it started, and against nothing else.

#include "childprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kScript = QUORVEL_SCRIPTS_DIR "/with-standin.sh";
const std::string kStandin = QUORVEL_STANDIN_EXECUTABLE;

// A port of 127.0.0.1 that the system chose, held by a socket of this test for its life:
// listening (another server answers there) or only bound (nothing answers, yet no one may bind it).
class HeldPort {
public:
    explicit HeldPort(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || (listening && ::listen(fd_, 16) != 0)
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What the script opens in place of Quorvel: a bash script that writes down the server it was
// given, whether that server answered while it ran, and its arguments, then ends with status 3.
// It runs as an argument of bash, as the temporary folder may forbid running what it holds.
class RecordingProgram {
public:
    explicit RecordingProgram(const QTemporaryDir& dir)
        : path_(dir.filePath(QStringLiteral("program"))), record_(dir.filePath(QStringLiteral("started")))
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("#!/usr/bin/env bash\n"
                                  "port=${QUORVEL_SERVER##*:}; port=${port%/}\n"
                                  "answers=no\n"
                                  "(exec 3<>\"/dev/tcp/127.0.0.1/$port\") 2>/dev/null && answers=yes\n"
                                  "printf '%s\\n' \"$QUORVEL_SERVER\" \"$QUORVEL_WEATHER_URL\" "
                                  "\"$QUORVEL_UPDATE_URL\" \"$QUORVEL_CA_FILE\" \"$answers\" \"$@\" > '%1'\n"
                                  "exit 3\n")
                       .arg(record_)
                       .toUtf8());
    }

    std::string path() const { return path_.toStdString(); }
    bool started() const { return QFileInfo::exists(record_); }
    // The lines it wrote: server, weather address, update feed, CA file, "yes"/"no", arguments.
    QStringList record() const
    {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString path_;
    QString record_;
};

// The script run as scripts/run.sh runs it, with the stand-in on the given port.
std::vector<std::string> scriptArguments(int port, const QTemporaryDir& dir, const RecordingProgram& program)
{
    return { "-u", "QUORVEL_OFFER_UPDATE", "QUORVEL_STANDIN_PORT=" + std::to_string(port), kScript, kStandin,
        dir.filePath(QStringLiteral("standin")).toStdString(), "/bin/bash", program.path(), "--first",
        "two words" };
}

TEST(WithStandinScriptTest, StopsWithoutTheProgramWhenTheStandinCannotHaveItsPort)
{
    for (const bool listening : { true, false }) {
        SCOPED_TRACE(listening ? "another server listens on the port" : "a socket holds the port unheard");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const HeldPort held(listening);
        ASSERT_NE(held.port(), 0);
        const RecordingProgram program(dir);

        ChildProcess script("/usr/bin/env", scriptArguments(held.port(), dir, program));
        ASSERT_TRUE(script.started());
        const std::string errors = script.readStderr(kChildAnswersWithinMs);
        const std::optional<int> status = script.wait(kChildAnswersWithinMs);
        ASSERT_TRUE(status.has_value()) << errors;
        EXPECT_NE(*status, 0) << errors;
        EXPECT_NE(errors.find("the stand-in server did not start"), std::string::npos) << errors;
        EXPECT_NE(errors.find("Address already in use"), std::string::npos) << "the stand-in's own reason\n"
                                                                            << errors;
        EXPECT_FALSE(program.started()) << program.record().join(QLatin1Char(' ')).toStdString();
    }
}

TEST(WithStandinScriptTest, OpensTheProgramAgainstTheStandinItStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const RecordingProgram program(dir);

    // Port 0: the stand-in takes a free port and says which, so no other test can take it first.
    ChildProcess script("/usr/bin/env", scriptArguments(0, dir, program));
    ASSERT_TRUE(script.started());
    const std::optional<std::string> banner = script.readLine(kChildAnswersWithinMs);
    ASSERT_TRUE(banner) << script.readStderr(1000);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        *banner, match, std::regex(R"(quorvel-standin listening on (https://127\.0\.0\.1:\d+/))")))
        << *banner;
    const QString server = QString::fromStdString(match[1]);

    const std::string errors = script.readStderr(kChildAnswersWithinMs);
    EXPECT_EQ(script.wait(kChildAnswersWithinMs), std::optional<int>(3)) << "the program's own status\n"
                                                                         << errors;
    ASSERT_TRUE(program.started()) << errors;
    const QStringList expected { server, server.chopped(1),
        server + QStringLiteral("update/desktop/UpdateInformation.json"),
        QDir::cleanPath(QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem")), QStringLiteral("yes"),
        QStringLiteral("--first"), QStringLiteral("two words") };
    EXPECT_EQ(program.record(), expected);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("standin/standin.sqlite"))));
}

} // namespace
