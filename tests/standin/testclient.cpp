#include "testclient.h"

#include <gtest/gtest.h>

#include "standinserver.h"

#include <QJsonDocument>

namespace {

TestClient::Reply toReply(const httplib::Result& result)
{
    TestClient::Reply reply;
    reply.error = result.error();
    // Without a response, result-> has nothing to point at, so only the error is filled in and the
    // status stays 0.
    if (result) {
        reply.status = result->status;
        reply.body = result->body;
        reply.contentType = result->get_header_value("Content-Type");
        reply.headers = result->headers;
    }
    return reply;
}

} // namespace

QJsonObject TestClient::Reply::json() const
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

TestClient::TestClient(const standin::StandinServer& server)
{
    QString url = server.baseUrl();
    url.chop(1); // httplib wants scheme://host:port without the trailing slash
    client_ = std::make_unique<httplib::Client>(url.toStdString());
    client_->set_connection_timeout(2);
    client_->set_read_timeout(5);
    // A request's headers and body go out in separate writes; with Nagle's algorithm on, the body
    // would wait for the server's delayed acknowledgement, some 40 ms per request.
    client_->set_tcp_nodelay(true);
    client_->set_ca_cert_path(caFile());
    client_->enable_server_certificate_verification(true);
}

TestClient::~TestClient() = default;

TestClient::Reply TestClient::post(const QByteArray& body, const std::string& contentType,
    const std::string& path, const httplib::Headers& headers)
{
    return toReply(client_->Post(
        path.c_str(), headers, body.constData(), static_cast<size_t>(body.size()), contentType.c_str()));
}

TestClient::Reply TestClient::call(
    const QString& action, QJsonObject params, const QString& guid, const httplib::Headers& headers)
{
    // insert() replaces an existing member, so a "guid" or "action" already in params loses to the
    // arguments.
    params.insert(QStringLiteral("guid"), guid);
    params.insert(QStringLiteral("action"), action);
    return post(QJsonDocument(params).toJson(QJsonDocument::Compact), "application/x-www-form-urlencoded",
        "/", headers);
}

TestClient::Reply TestClient::get(const std::string& pathAndQuery, const httplib::Headers& headers)
{
    return toReply(client_->Get(pathAndQuery.c_str(), headers));
}

QString TestClient::defaultToken()
{
    return standin::StandinServer::Options {}.clientToken;
}

std::string TestClient::caFile()
{
    return QUORVEL_FIXTURES_DIR "/test-ca.pem";
}

QJsonObject TestClient::answer(const QString& action, const QJsonObject& params)
{
    const Reply reply = call(action, params);
    // ASSERT_ macros return without a value and cannot be used here, so after a failure the caller
    // still gets an object, perhaps an empty one.
    EXPECT_TRUE(reply.answered());
    EXPECT_EQ(reply.status, 200);
    return reply.json();
}
