#pragma once
// Settings on a socket that the networking libraries leave to us.

#include <cstdint>

namespace vakr::platform {

// A socket as the networking libraries hand it out: a descriptor (POSIX) or SOCKET (Windows).
using NativeSocket = std::uintptr_t;

// Keeps the socket out of every program this process starts (the browser launcher above all):
// an inherited listener would keep the port accepting after the sign-in has closed it.
void keep_socket_from_children(NativeSocket socket);

// How many unanswered keep-alive probes end a TCP connection. Best effort: a system that cannot
// set it keeps its own count.
void set_keepalive_probe_count(NativeSocket socket, int probes);

}  // namespace vakr::platform
