#include "standinfixture.h"

#include "testhttpserver.h"

QString fixturePath(const QString& name)
{
    return QStringLiteral(QUORVEL_FIXTURES_DIR "/") + name;
}

void StandinFixture::SetUp()
{
    server_ = std::make_unique<standin::StandinServer>();
    QString error;
    // A failed start returns from SetUp here, so the variables never name a server that is not
    // running.
    ASSERT_TRUE(server_->start(&error)) << error.toStdString();
    qputenv("QUORVEL_SERVER", server_->baseUrl().toUtf8());
    qputenv("QUORVEL_WEATHER_URL", server_->baseUrl().toUtf8());
    qputenv("QUORVEL_CA_FILE", fixturePath(QStringLiteral("test-ca.pem")).toUtf8());
}

void StandinFixture::TearDown()
{
    if (server_)
        server_->stop();
    server_.reset();
    qunsetenv("QUORVEL_SERVER");
    qunsetenv("QUORVEL_WEATHER_URL");
    qunsetenv("QUORVEL_CA_FILE");
}

QList<standin::LoggedRequest> StandinFixture::requestsFor(const QString& action) const
{
    QList<standin::LoggedRequest> matching;
    for (const standin::LoggedRequest& request : server_->requests()) {
        if (request.action == action)
            matching.append(request);
    }
    return matching;
}

QStringList StandinFixture::actions() const
{
    QStringList list;
    for (const standin::LoggedRequest& request : server_->requests()) {
        if (!request.action.isEmpty())
            list.append(request.action);
    }
    return list;
}

void StandinFixture::unplugServer()
{
    // This replaces the address SetUp stored; the server itself keeps running and its log stays
    // readable.
    qputenv("QUORVEL_SERVER", QStringLiteral("https://127.0.0.1:%1/").arg(closedPort()).toUtf8());
}
