#pragma once
// The desktop that the window program runs on in a test: a private X display, a session bus of
// its own and, where a test needs them, the accessibility bus (at-spi2-core, which the session
// bus starts on a screen reader's first request) and a window manager (openbox).

#include <memory>
#include <string>

#include "e2e/support/display.h"
#include "e2e/support/program.h"
#include "e2e/support/session_bus.h"

namespace vakr::e2e {

struct DesktopParts {
    // The toolkit talks to the accessibility bus; without it the window leaves it alone.
    bool accessibility = false;
    bool window_manager = false;
};

// Whether this machine has the window manager.
bool window_manager_available();

class Desktop {
  public:
    // Starts the parts and sets `session`'s DISPLAY, GDK_BACKEND and bus address for the
    // programs started in it afterwards. Throws when a part does not start.
    explicit Desktop(Session& session, DesktopParts parts = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_->name(); }

    // A session for the test's own tools on this display (no bus, a HOME of its own).
    std::unique_ptr<Session> tool_session() const;

  private:
    std::unique_ptr<Display> display_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Session> manager_session_;
    std::unique_ptr<Program> manager_;
};

}  // namespace vakr::e2e
