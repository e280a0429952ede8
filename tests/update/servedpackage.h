#pragma once

#include "testhttpserver.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// The update package that a test serves at "/Quorvel 1.1.zip" (the server matches the decoded
// path): its bytes and the status it is served with may change while the server runs.
class ServedPackage {
public:
    void serveOn(TestHttpServer& server)
    {
        server.routes().Get(
            R"(/Quorvel 1\.1\.zip)", [this](const httplib::Request&, httplib::Response& response) {
                const std::lock_guard<std::mutex> lock(lock_);
                response.status = status_;
                response.set_content(bytes_.toStdString(), "application/zip");
            });
    }
    static QString url(const TestHttpServer& server)
    {
        return QString::fromStdString(server.url("/Quorvel%201.1.zip"));
    }

    // A package that trickles in at slowUrl() (1 MB in 20 s), so that a download is still
    // running when a test stops it.
    static void serveSlowlyOn(TestHttpServer& server)
    {
        server.routes().Get("/slow.zip", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                1000000, "application/zip", [](size_t offset, size_t, httplib::DataSink& sink) {
                    const std::string chunk(1000, 'x');
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return offset < 1000000 && sink.write(chunk.data(), chunk.size());
                });
        });
    }
    // Its URL once the server has started.
    static QString slowUrl(const TestHttpServer& server)
    {
        return QString::fromStdString(server.url("/slow.zip"));
    }

    void set(const QByteArray& bytes)
    {
        const std::lock_guard<std::mutex> lock(lock_);
        bytes_ = bytes;
    }
    QByteArray bytes() const
    {
        const std::lock_guard<std::mutex> lock(lock_);
        return bytes_;
    }
    // Its MD5 digest in hexadecimal, as the feed gives it.
    QString hash() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes(), QCryptographicHash::Md5).toHex());
    }
    void setStatus(int status) { status_ = status; }

private:
    mutable std::mutex lock_;
    QByteArray bytes_;
    std::atomic<int> status_ { 200 };
};
