/*
 * Builds a GNOME-like desktop in a session: an X display, a session bus, gsd-xsettings and a GTK
 * probe, started in that order. Each one adds its variables to session.extra, so every program
 * started later inherits them. The constructor restarts the probe until it reports that the daemon
 * owned the display's settings at its start. After that, next_report reads the probe's output,
 * appends every line to log_ and records the last families and their time in shown_ and shown_at_.
 * wait_for, keeps_showing and wait_for_bump are built on it. Built without VAKR_E2E_PANGO_PROBE,
 * the desktop is never available and construction throws.
 */
#include "e2e/support/settings_desktop.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace vakr::e2e {
namespace {

constexpr const char* kDaemon = "/usr/libexec/gsd-xsettings";
constexpr const char* kBus = "/usr/bin/dbus-daemon";

}  // namespace

bool settings_desktop_available() {
#ifdef VAKR_E2E_PANGO_PROBE
    // Both must be executable; whether the probe exists is settled at build time by the macro.
    return ::access(kDaemon, X_OK) == 0 && ::access(kBus, X_OK) == 0;
#else
    return false;
#endif
}

SettingsDesktop::SettingsDesktop(Session& session, const std::string& prefix) {
#ifndef VAKR_E2E_PANGO_PROBE
    (void)session;
    (void)prefix;
    throw std::runtime_error("this test was built without the Pango probe (no GTK 3)");
#else
    display_ = std::make_unique<Display>(session);
    // DISPLAY is set before the bus starts so that what the bus launches sees it.
    session.extra["DISPLAY"] = display_->name();
    // Neither the daemon's nor the probe's toolkit asks for the accessibility bus, which the
    // session bus would start and leave running; the settings stay in memory.
    session.extra["NO_AT_BRIDGE"] = "1";
    session.extra["GSETTINGS_BACKEND"] = "memory";

    bus_ = std::make_unique<SessionBus>(session);

    // The daemon inherits DISPLAY, the bus address and the memory settings backend.
    daemon_ = std::make_unique<Program>(kDaemon, session);
    // A toolkit that started before the daemon took over the display's settings does not hear
    // of them: the probe starts again until the daemon was there at its start.
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        probe_ = std::make_unique<Program>(VAKR_E2E_PANGO_PROBE, session,
                                           std::vector<std::string>{prefix});
        // The probe first writes a stamp line and then a families line; each read waits up to 10s.
        auto stamp = probe_->read_line(10s);
        auto families = probe_->read_line(10s);
        said = (stamp ? *stamp : "(nothing)") + "\n" + (families ? *families : "(nothing)");
        if (stamp && stamp->starts_with("xsettings ") && stamp->ends_with(" 1") && families &&
            families->starts_with("families ")) {
            // "families <ms> <names>": the names follow the second space, found after the
            // 9-character prefix. "families 1500 A|B" gives "A|B", and a line with no names gives
            // "".
            const auto space = families->find(' ', 9);
            shown_ = space == std::string::npos ? "" : families->substr(space + 1);
            // The daemon starts watching fontconfig's folders as it takes over the settings.
            std::this_thread::sleep_for(500ms);
            return;
        }
        // The probe is dropped and started again every 200ms until 30s have passed.
        probe_.reset();
        std::this_thread::sleep_for(200ms);
    }
    // The message holds the probe's last two lines and the daemon's standard error.
    throw std::runtime_error("the settings daemon or the probe did not start; the probe said:\n" +
                             said + "\n" + daemon_->standard_error());
#endif
}

SettingsDesktop::~SettingsDesktop() {
    // The probe ends before the daemon, and the bus after both. display_ is destroyed last, with
    // the other members.
    for (Program* p : {probe_.get(), daemon_.get()}) {
        if (p != nullptr) {
            p->signal(SIGTERM);
            p->wait(5s);
        }
    }
    bus_.reset();
}

// Every line goes into log_. A families line always updates shown_ and shown_at_, even while
// waiting for a timestamp.
bool SettingsDesktop::next_report(std::chrono::milliseconds limit, std::string_view kind) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        auto line = probe_->read_line(left);
        if (!line)
            return false;
        log_ += *line + "\n";
        if (line->starts_with("timestamp ") && kind == "timestamp")
            return true;
        if (!line->starts_with("families "))
            continue;
        // "families <ms> <names>"
        const auto space = line->find(' ', 9);
        // "families 1500 A" gives ms = 1500, taken as milliseconds after the system clock's epoch.
        const long long ms = std::stoll(line->substr(9, space - 9));
        shown_ = space == std::string::npos ? "" : line->substr(space + 1);
        shown_at_ = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        if (kind == "families")
            return true;
    }
}

bool SettingsDesktop::wait_for_bump(std::chrono::milliseconds limit) {
    return next_report(limit, "timestamp");
}

std::optional<std::chrono::system_clock::time_point> SettingsDesktop::wait_for(
    const std::string& families, std::chrono::milliseconds limit) {
    if (shown_ == families)
        return shown_at_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Reads the next families report; only families lines end a next_report call here.
        if (!next_report(left))
            return std::nullopt;
        if (shown_ == families)
            return shown_at_;
    }
}

bool SettingsDesktop::keeps_showing(const std::string& families, std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    for (;;) {
        // Checked before each read, so one report of other families ends the watch with false.
        if (shown_ != families)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // When the span ends or no report comes, the families still shown decide the result.
        if (left.count() <= 0 || !next_report(left))
            return shown_ == families;
    }
}

}  // namespace vakr::e2e
