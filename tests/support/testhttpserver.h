#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

// A plain HTTP server on 127.0.0.1 with routes set by the test, served on a thread of its own.
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();

    httplib::Server& routes() { return server_; }
    // Binds an ephemeral port and starts serving; call after setting the routes.
    void start();
    int port() const { return port_; }
    // "http://<host>:<port>" + path; host "localhost" reaches the same server under another name.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// A TCP port on 127.0.0.1 that accepts connections (the kernel completes them) and never answers.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }
    // Waits until a connection has reached it, for `timeoutMs` at most: true once one has. A
    // transfer to it is then under way (the connections it holds are never taken from it).
    bool waitForConnection(int timeoutMs) const;

private:
    int socket_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens, for as long as the process runs: it stays bound, so
// that no server of this process or of another one running beside it can take it.
int closedPort();
