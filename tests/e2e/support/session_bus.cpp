#include "e2e/support/session_bus.h"

#include <signal.h>

#include <stdexcept>

namespace vakr::e2e {

SessionBus::SessionBus(Session& session) {
    bus_ = std::make_unique<Program>(
        "/usr/bin/dbus-daemon", session,
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=1"});
    const auto address = bus_->read_line(20s);
    if (!address || address->empty())
        throw std::runtime_error("the D-Bus session bus did not start");
    session.extra["DBUS_SESSION_BUS_ADDRESS"] = *address;
}

SessionBus::~SessionBus() {
    // What it started (the accessibility bus and its registry) ends with it.
    bus_->signal(SIGTERM);
    bus_->wait(10s);
}

}  // namespace vakr::e2e
