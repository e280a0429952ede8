// libcurl is opened when a request, or the start's preparation, first needs it: a program that
// links the network library does not wait for libcurl and its libraries as it starts.

#include "curllibrary.h"
#include "httpclient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstring>
#include <link.h>
#include <string>

namespace {

const char* const kChildVariable = "QUORVEL_CURL_LOADING_CHILD";

// Runs one test of this program in a fresh process, where libcurl has not been opened yet, with
// the variable set to the value given; the child's output when it failed.
void expectPassesInAFreshProcess(const char* test, const QString& value = QStringLiteral("1"))
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + QLatin1String(test) });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

bool libcurlLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libcurl.so"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(CurlLibraryTest, IsOpenedOnlyWhenFirstNeeded)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        // A fresh process that has run nothing else.
        EXPECT_FALSE(libcurlLoaded()) << "libcurl was loaded with the program";
        HttpClient::prepare();
        EXPECT_TRUE(libcurlLoaded());
        HttpClient::prepare();
        // A request still works once prepared (it fails to connect, as nothing listens there).
        HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:1/");
        request.connectTimeoutMs = 2000;
        const HttpResponse response = HttpClient::send(request);
        EXPECT_EQ(response.failure, HttpFailure::Connect) << response.error.toStdString();
        return;
    }
    expectPassesInAFreshProcess("CurlLibraryTest.IsOpenedOnlyWhenFirstNeeded");
}

// A libcurl that cannot be opened fails every request with the loader's reason beside the
// user's message, instead of the message alone.
TEST(CurlLibraryTest, ALibraryThatCannotBeOpenedGivesTheLoadersReason)
{
    struct Case {
        const char* what;
        const char* library;
        const char* reason;
    };
    const Case cases[] = {
        { "no such library", "libquorvel-absent.so.0",
            "libquorvel-absent.so.0: cannot open shared object file: No such file or directory" },
        { "a library that is not libcurl", "libz.so.1", "curl_global_init is missing from the library" },
    };
    const QString child = qEnvironmentVariable(kChildVariable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!child.isEmpty()) {
            if (child != QLatin1String(c.what))
                continue;
            const ScopedOverride other(CurlLibrary::libraryFile, c.library);
            EXPECT_FALSE(CurlLibrary::load());
            EXPECT_EQ(CurlLibrary::loadFailure(), c.reason);
            HttpRequest request;
            request.url = QStringLiteral("http://127.0.0.1:1/");
            const HttpResponse response = HttpClient::send(request);
            EXPECT_EQ(response.failure, HttpFailure::Other);
            EXPECT_EQ(response.error.toStdString(),
                std::string("The HTTP client could not be initialised: ") + c.reason);
            return;
        }
        expectPassesInAFreshProcess(
            "CurlLibraryTest.ALibraryThatCannotBeOpenedGivesTheLoadersReason", QLatin1String(c.what));
    }
}

} // namespace
