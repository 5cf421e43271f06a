#include "dev-service/own_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vakr::devservice {

namespace {

bool accepts_connections(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted =
        ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return accepted;
}

}  // namespace

void own_port(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

std::string bind_failure(int error, int port) {
    if (error != EADDRINUSE)
        return std::generic_category().message(error);
    if (port == 0 || accepts_connections(port))
        return "the port is taken (by another dev service?)";
    // The connections of a listener without SO_REUSEADDR (a build that still shared its port)
    // keep the port for the minute of TIME_WAIT after it stopped.
    return "the port is taken by the closing connections of a listener that stopped just now "
           "(TIME_WAIT): try again in a minute";
}

}  // namespace vakr::devservice
