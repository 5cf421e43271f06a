#pragma once
// The desktop a GNOME user has, as far as running GTK programs and fonts go: a private X display
// (Xvfb), a D-Bus session bus, GNOME's settings daemon gsd-xsettings, and a small GTK 3 program
// that is already running and reports the font families Pango knows (support/pango_probe).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/support/display.h"
#include "e2e/support/program.h"
#include "e2e/support/session_bus.h"

namespace vakr::e2e {

// Whether this machine has what the desktop needs (the daemon, the bus and the probe).
bool settings_desktop_available();

class SettingsDesktop {
  public:
    // Starts everything in `session` (which gets DISPLAY and the bus address for the programs
    // started after it); the probe reports the families whose names begin with `prefix`.
    // Throws when a part does not start.
    SettingsDesktop(Session& session, const std::string& prefix);
    ~SettingsDesktop();
    SettingsDesktop(const SettingsDesktop&) = delete;
    SettingsDesktop& operator=(const SettingsDesktop&) = delete;

    // The probe's families, "|"-joined and sorted, as it showed them last.
    const std::string& shown() const { return shown_; }

    // Waits until the probe shows exactly `families` ("" for none) and gives the wall-clock
    // instant at which it did; none after `limit`. Seen at once when it shows them already.
    std::optional<std::chrono::system_clock::time_point> wait_for(const std::string& families,
                                                                  std::chrono::milliseconds limit);

    // Every line the probe wrote since it started, for failure messages.
    const std::string& log() const { return log_; }

    // Watches the probe for `span`; false when it showed anything but `families` meanwhile.
    bool keeps_showing(const std::string& families, std::chrono::milliseconds span);

    // Waits until the daemon changes the fontconfig time stamp of the display's settings, as
    // the probe hears it; false when it did not within `limit`.
    bool wait_for_bump(std::chrono::milliseconds limit);

  private:
    // Reads the probe's reports until one of `kind` ("families" or "timestamp") within `limit`;
    // false when none came. Families reported on the way are taken as shown.
    bool next_report(std::chrono::milliseconds limit, std::string_view kind = "families");

    std::unique_ptr<Display> display_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Program> daemon_;
    std::unique_ptr<Program> probe_;
    std::string shown_;
    std::string log_;
    std::chrono::system_clock::time_point shown_at_;
};

}  // namespace vakr::e2e
