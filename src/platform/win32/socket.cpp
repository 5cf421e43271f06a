/*
 * Per-socket Winsock settings: keeping the handle out of child processes, and the TCP keepalive
 * probe count.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16  // Windows 10 1703 and later; older systems refuse it
#endif

namespace vakr::platform {

void keep_socket_from_children(NativeSocket socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

void set_keepalive_probe_count(NativeSocket socket, int probes) {
    // The result is ignored, so where the option is refused the system's default count stays.
    const DWORD count = static_cast<DWORD>(probes);
    setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_KEEPCNT,
               reinterpret_cast<const char*>(&count), sizeof count);
}

}  // namespace vakr::platform
