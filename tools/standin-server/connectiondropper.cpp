/*
 * Finds the process's own TCP sockets by walking its open descriptors, then resets or shuts down
 * those that belong to the server. Each search hands a predicate to one walk of /proc/self/fd: the
 * server port alone lists connections, while port and peer together pick out one request's
 * connection. A result is only a descriptor number, so it must still be open when the caller acts
 * on it.
 */
#include "connectiondropper.h"

#include <httplib.h>

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace standin {

namespace {

// Other address families, such as Unix sockets, give -1, which equals no real port.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// The same numeric form cpp-httplib puts into Request::remote_addr.
std::string hostOf(const sockaddr_storage& address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
            NI_NUMERICHOST)
        != 0) {
        return {};
    }
    return host;
}

} // namespace

bool ConnectionDropper::drop(const httplib::Request& request, int serverPort)
{
    const int fd = findSocket(request, serverPort);
    if (fd < 0) {
        return false;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        return false;
    }
    // Linger must be set while fd still names the socket: on with zero seconds, it makes the close
    // inside dup3 send a reset. dup3 swaps in one step, so no other thread can be given the number
    // in between.
    const linger reset { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const bool replaced = ::dup3(devNull, fd, O_CLOEXEC) == fd;
    ::close(devNull);
    return replaced;
}

std::vector<int> ConnectionDropper::openConnections(int serverPort)
{
    return socketsWhere([serverPort](int fd) { return isAcceptedBy(fd, serverPort); });
}

int ConnectionDropper::shutDownAll(int serverPort)
{
    const std::vector<int> sockets = openConnections(serverPort);
    for (const int fd : sockets) {
        ::shutdown(fd, SHUT_RDWR);
    }
    return static_cast<int>(sockets.size());
}

template <typename Match> std::vector<int> ConnectionDropper::socketsWhere(Match match)
{
    std::vector<int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." hold no digits to parse. The walk's own descriptor is listed too and is
        // skipped, as it ends with closedir.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) {
            continue;
        }
        if (match(static_cast<int>(fd))) {
            found.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    return found;
}

int ConnectionDropper::findSocket(const httplib::Request& request, int serverPort)
{
    if (request.ssl) {
        return SSL_get_fd(request.ssl);
    }
    const std::vector<int> found
        = socketsWhere([&](int fd) { return isConnection(fd, request, serverPort); });
    return found.empty() ? -1 : found.front();
}

bool ConnectionDropper::isAcceptedBy(int fd, int serverPort)
{
    // The listening socket has no peer; the program's own connections to the server have the
    // server's port at the far end, not at this one.
    sockaddr_storage local {};
    sockaddr_storage peer {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    // Both calls fail for files and pipes. With the server on port 8080, an accepted socket has
    // 8080 as its local port, while a client socket in this process has it as the peer's.
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
        && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0
        && portOf(local) == serverPort;
}

bool ConnectionDropper::isConnection(int fd, const httplib::Request& request, int serverPort)
{
    sockaddr_storage local {};
    sockaddr_storage peer {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        return false;
    }
    // The ports are compared first, so the address is turned into text only when both fit.
    return portOf(local) == serverPort && portOf(peer) == request.remote_port
        && hostOf(peer, peerLength) == request.remote_addr;
}

} // namespace standin
