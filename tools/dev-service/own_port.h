#pragma once
// cpp-httplib's default socket options set SO_REUSEPORT on Linux: a second server on a port that
// one already holds then binds without an error, and the kernel splits the new connections
// between the two. Each build has a throwaway CA of its own, so whatever reaches the other
// service fails its certificate check.

#include <httplib.h>

#include <string>

namespace vakr::devservice {

// Binds with SO_REUSEADDR only (a new service may still bind over the connections of one that
// just stopped, in TIME_WAIT), so that a port another listener holds fails at once.
void own_port(httplib::Server& server);

// Why a bind of `server` to `port` (0: any) failed, from the errno it left: "the port is taken"
// for a port in use, with what holds it, else the system's text.
std::string bind_failure(int error, int port);

}  // namespace vakr::devservice
