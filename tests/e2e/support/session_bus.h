#pragma once
// A D-Bus session bus of the test's own, as a desktop session has one. Without it the toolkit
// would find no bus, or (with dbus-x11 installed) start one by itself and note it under the
// test's HOME; the window's engine and the accessibility bus need one too.

#include <memory>

#include "e2e/support/program.h"

namespace vakr::e2e {

class SessionBus {
  public:
    // Starts the bus with `session`'s environment (so that what it starts, such as the
    // accessibility bus, sees DISPLAY when that is set already) and gives `session` its address.
    // Throws when it does not start.
    explicit SessionBus(Session& session);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

  private:
    std::unique_ptr<Program> bus_;
};

}  // namespace vakr::e2e
