#include "dev-service/own_port.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace vakr::devservice {

void own_port(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

std::string bind_failure(int error) {
    if (error == EADDRINUSE)
        return "the port is taken (by another dev service?)";
    return std::generic_category().message(error);
}

}  // namespace vakr::devservice
