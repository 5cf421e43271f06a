/*
 * Builds a test desktop in order. First comes an Xvfb display, whose name goes into the session's
 * environment along with toolkit and accessibility variables. Then comes a session bus.
 * Optionally, openbox follows, run in a separate tool session and polled until it owns the root
 * window. Destruction stops the window manager first, and the members then go in reverse order,
 * the bus before the display.
 */
#include "e2e/support/desktop.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace vakr::e2e {
namespace {

constexpr const char* k_window_manager = "/usr/bin/openbox";

// Whether a window manager has taken the display (EWMH's check window on the root).
bool managed(const Session& tools) {
    Program xprop("/usr/bin/xprop", tools, {"-root", "_NET_SUPPORTING_WM_CHECK"});
    const auto line = xprop.read_line(10s);
    xprop.wait(10s);
    // The display counts as managed only when xprop prints a line containing "window id", meaning
    // the root property is set; no line within 10 s means not yet.
    return line && line->find("window id") != std::string::npos;
}

}  // namespace

bool window_manager_available() {
    return ::access(k_window_manager, X_OK) == 0;
}

Desktop::Desktop(Session& session, DesktopParts parts) {
    display_ = std::make_unique<Display>(session);
    // Programs started in `session` from here on get this display, including those the bus and
    // window manager parts start.
    session.extra["DISPLAY"] = display_->name();
    session.extra["GDK_BACKEND"] = "x11";
    if (!parts.accessibility)
        session.extra["NO_AT_BRIDGE"] = "1";
    bus_ = std::make_unique<SessionBus>(session);
    if (parts.window_manager) {
        manager_session_ = tool_session();
        manager_ = std::make_unique<Program>(k_window_manager, *manager_session_,
                                             std::vector<std::string>{"--sm-disable"});
        // Polls every 100 ms for up to 30 s. On timeout, openbox's standard error so far goes into
        // the exception's message.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!managed(*manager_session_)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the window manager did not start: " +
                                         manager_->standard_error());
            std::this_thread::sleep_for(100ms);
        }
    }
}

Desktop::~Desktop() {
    if (manager_) {
        manager_->signal(SIGTERM);
        // Waits at most 10 s; if openbox is still running then, the Program destructor kills and
        // reaps it.
        manager_->wait(10s);
    }
}

// Always a native-target session whose only extra variable is DISPLAY, so its programs get no bus
// address from this desktop.
std::unique_ptr<Session> Desktop::tool_session() const {
    auto tools = std::make_unique<Session>(Target::native);
    tools->extra["DISPLAY"] = display_->name();
    return tools;
}

}  // namespace vakr::e2e
