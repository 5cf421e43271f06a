/*
 * Applies descriptor and TCP settings through fcntl and setsockopt; any failure is ignored.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vakr::platform {

void keep_socket_from_children(NativeSocket socket) {
    const int fd = static_cast<int>(socket);
    // Reads the flags first so that adding FD_CLOEXEC keeps the others; if reading fails, nothing
    // changes.
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void set_keepalive_probe_count(NativeSocket socket, int probes) {
    setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace vakr::platform
