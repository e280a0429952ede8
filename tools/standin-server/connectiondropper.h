#pragma once

#include <vector>

namespace httplib {
struct Request;
}

namespace standin {

// Cuts the connection that carried a request before any byte of an answer goes out, so the
// client sees a transport failure (connection reset) rather than an HTTP status.
//
// cpp-httplib does not hand the socket to a handler. For TLS the socket comes from the request's
// SSL object; for plain HTTP it is the process's descriptor whose local port is the server's and
// whose peer is the request's remote address and port. The socket is reset (SO_LINGER 0) by
// putting /dev/null in place of its descriptor with dup3: the TCP connection closes at once,
// while the descriptor number stays valid for cpp-httplib, whose remaining writes go nowhere
// and which closes it as usual.
//
// The same search finds every connection the server keeps open, for stop() and for tests.
class ConnectionDropper {
public:
    // Returns false if the socket could not be found; nothing was changed then.
    static bool drop(const httplib::Request& request, int serverPort);
    // The sockets of the connections that the server on `serverPort` accepted and has not closed.
    static std::vector<int> openConnections(int serverPort);
    // Ends every open connection of the server on `serverPort` in both directions: a handler
    // waiting on its kept connection for the next request sees the end at once and closes it.
    // Returns how many there were.
    static int shutDownAll(int serverPort);

private:
    static int findSocket(const httplib::Request& request, int serverPort);
    static bool isConnection(int fd, const httplib::Request& request, int serverPort);
    static bool isAcceptedBy(int fd, int serverPort);
    template <typename Match> static std::vector<int> socketsWhere(Match match);
};

} // namespace standin
