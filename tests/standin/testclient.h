#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>

namespace standin {
class StandinServer;
}

// An HTTP(S) client for a running StandinServer. Over HTTPS it trusts only the test CA and
// verifies the server's certificate, as the program does.
class TestClient {
public:
    struct Reply {
        httplib::Error error = httplib::Error::Unknown; // Success when an HTTP answer arrived
        int status = 0;
        std::string body;
        std::string contentType;
        httplib::Headers headers;

        bool answered() const { return error == httplib::Error::Success; }
        QJsonObject json() const; // the body as a JSON object; empty if it is not one
    };

    explicit TestClient(const standin::StandinServer& server);
    ~TestClient();

    Reply post(const QByteArray& body, const std::string& contentType = "application/x-www-form-urlencoded",
        const std::string& path = "/", const httplib::Headers& headers = {});
    // Sends `params` plus "action" and "guid" the way the program does.
    Reply call(const QString& action, QJsonObject params = {}, const QString& guid = defaultToken(),
        const httplib::Headers& headers = {});
    // call() for a test that expects an answer with status 200: records a failure otherwise, and
    // gives the answer's JSON object.
    QJsonObject answer(const QString& action, const QJsonObject& params = {});
    Reply get(const std::string& pathAndQuery, const httplib::Headers& headers = {});

    static QString defaultToken();
    static std::string caFile();

private:
    std::unique_ptr<httplib::Client> client_;
};
