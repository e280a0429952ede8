// libcurl is opened when a request, or the start's preparation, first needs it: a program that
// links the network library does not wait for libcurl and its libraries as it starts.

#include "httpclient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstring>
#include <link.h>

namespace {

const char* const kChildVariable = "QUORVEL_CURL_LOADING_CHILD";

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
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=CurlLibraryTest.IsOpenedOnlyWhenFirstNeeded") });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
