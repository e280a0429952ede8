#include "testhttpserver.h"

#include <gtest/gtest.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TestHttpServer::TestHttpServer()
{
    // One request per connection: the client keeps connections open, and a stop would otherwise
    // wait for each kept one to time out.
    server_.set_keep_alive_max_count(1);
}

TestHttpServer::~TestHttpServer()
{
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void TestHttpServer::start()
{
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("cannot bind the test HTTP server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string TestHttpServer::url(const std::string& path, const std::string& host) const
{
    return "http://" + host + ":" + std::to_string(port_) + path;
}

namespace {

int bindLoopback(int socketFd)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    socklen_t length = sizeof address;
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

SilentListener::SilentListener()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    port_ = socket_ >= 0 ? bindLoopback(socket_) : 0;
    if (port_ == 0 || ::listen(socket_, 16) != 0)
        throw std::runtime_error("cannot open the silent listener");
}

SilentListener::~SilentListener()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool SilentListener::waitForConnection(int timeoutMs) const
{
    // A listening socket reads as ready while a connection waits in its queue.
    pollfd ready { socket_, POLLIN, 0 };
    return ::poll(&ready, 1, timeoutMs) == 1 && (ready.revents & POLLIN) != 0;
}

int closedPort()
{
    // A port bound without listening refuses every connection. Released, it could be taken by the
    // next server to ask for any free port, here or in another test's process (the suite runs
    // them side by side), and a request meant to find nothing would reach that server. So the
    // socket is kept until the process ends: a test asks for a few such ports at most. It sets
    // no address reuse, so that no socket can share its port.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int port = socketFd >= 0 ? bindLoopback(socketFd) : 0;
    if (socketFd >= 0 && port == 0)
        ::close(socketFd);
    return port;
}
