#pragma once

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
class ConnectionDropper {
public:
    // Returns false if the socket could not be found; nothing was changed then.
    static bool drop(const httplib::Request& request, int serverPort);

private:
    static int findSocket(const httplib::Request& request, int serverPort);
    static bool isConnection(int fd, const httplib::Request& request, int serverPort);
};

} // namespace standin
