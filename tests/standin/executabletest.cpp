// The quorvel-standin program: what it prints, how it stops, how it refuses bad settings.

#include "childprocess.h"
#include "standinserver.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QTemporaryDir>

#include <csignal>
#include <regex>
#include <sys/stat.h>

using standin::StandinServer;

namespace {

// Runs the built program as a child process and checks it from outside, through its output, its
// exit code and the files it leaves. The first test must read the banner before anything else,
// since that tells it the port; it then sends a request, reads the logged line, signals the child
// and waits for its end. The second test starts the program with settings it must refuse and looks
// at standard error. The program and fixture paths come from build macros.
const std::string kProgram = QUORVEL_STANDIN_EXECUTABLE;
const std::string kFixtures = QUORVEL_FIXTURES_DIR;

TEST(ExecutableTest, ServesPrintsOneLinePerRequestAndStopsOnSignal)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither "new" nor "data" exists yet, so the program has to create both levels.
    const std::string dataDir = root.filePath(QStringLiteral("new/data")).toStdString();

    // The second round starts on the directory and database left by the first, so reopening
    // existing data is covered too.
    for (const int stopSignal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
        ChildProcess child(kProgram, { "--port", "0", "--data", dataDir, "--token", "trial-token" });
        ASSERT_TRUE(child.started());

        const std::optional<std::string> banner = child.readLine(kChildAnswersWithinMs);
        ASSERT_TRUE(banner) << child.readStderr(1000);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            *banner, match, std::regex(R"(quorvel-standin listening on https://127\.0\.0\.1:(\d+)/)")))
            << *banner;
        const int port = std::stoi(match[1]);

        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path(kFixtures + "/test-ca.pem");
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(kChildAnswersWithinMs / 1000);
        const httplib::Result result
            = client.Post("/", R"({"action":"GetPing","guid":"trial-token","password":"hunter2"})",
                "application/x-www-form-urlencoded");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        // Compared as text, so the order of the members and the missing blanks count as well.
        EXPECT_EQ(result->body, R"({"GetPing":"OK","error":0})");

        // The whole line is compared, so a guid or password from the body would make it differ.
        EXPECT_EQ(child.readLine(kChildAnswersWithinMs).value_or("<nothing>"), "POST / GetPing")
            << "no body, no password";

        child.sendSignal(stopSignal);
        // The signal must lead to an ordinary exit with code 0.
        EXPECT_EQ(child.wait(kChildAnswersWithinMs), std::optional<int>(0));
    }

    struct stat info { };
    ASSERT_EQ(::stat(dataDir.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits: 040700 becomes 0700, access for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(::stat((dataDir + "/standin.sqlite").c_str(), &info), 0);
}

// One start that must fail. In the table, code 1 goes with a port or certificate that cannot be
// used, and code 2 with a faulty command line.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message; // part of what it writes to stderr
};

TEST(ExecutableTest, RefusesWhatItCannotServe)
{
    StandinServer::Options options;
    options.tls = false;
    // Holds its port until the test ends, so the child given the same port finds it taken.
    StandinServer occupant(options);
    ASSERT_TRUE(occupant.start());
    const std::string busyPort = std::to_string(occupant.port());

    const RefusalCase cases[] = {
        { "busy port", { "--http", "--port", busyPort }, 1, "cannot listen" },
        { "missing certificate",
            { "--port", "0", "--cert", kFixtures + "/none.pem", "--key", kFixtures + "/standin-key.pem" }, 1,
            "certificate" },
        { "certificate without key", { "--port", "0", "--cert", kFixtures + "/standin-cert.pem" }, 2,
            "--key" },
        { "port out of range", { "--port", "70000" }, 2, "70000" },
        { "option without value", { "--data" }, 2, "--data" },
        { "unknown option", { "--verbose" }, 2, "--verbose" },
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child(kProgram, c.args);
        ASSERT_TRUE(child.started());
        const std::string errors = child.readStderr(kChildAnswersWithinMs);
        EXPECT_EQ(child.wait(kChildAnswersWithinMs), std::optional<int>(c.exitCode)) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(child.readLine(100).has_value()) << "nothing on stdout";
    }
}

} // namespace
