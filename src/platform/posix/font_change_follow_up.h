#pragma once
// What running programs need after the session folder changed, and when.
//
// A GTK 3 program reloads its fonts when a settings daemon (gsd-xsettings) bumps the XSETTINGS
// key Fontconfig/Timestamp, about a second after the daemon saw a watched folder change. GTK
// then lets Pango rebuild its list from the old fontconfig configuration before it loads the new
// one, so that reload shows the state before the change; the next bump shows the current state.
// Daemon and toolkit both reload only for a time stamp in a later whole second than their last
// reload (fontconfig compares whole seconds). So after every burst of changes the folder is
// touched three times:
//   1. early, in the next whole second, so that the daemon reacts even when the change came in
//      the same second as its last reload (right after the previous change was shown, say);
//   2. in a later whole second than the toolkit's reload of 1: when the program has a toolkit
//      it says when that was (reloaded), otherwise it is assumed to be over after `settle`;
//   3. once more after `settle`, should 2 have come before that reload.
// Where the toolkit says when it reloaded, the reload that 2 causes is looked for too: the daemon
// has been seen to let a touch pass now and then, and then running programs would show the state
// before the change until the next one. When that reload does not come within `verify` of the
// last touch, the folder is touched again, at most `retries` times.
// The fontconfig cache of the folder is refreshed after every change of its time stamp, so that
// programs started afterwards read it whole.
//
// A new fontconfig fragment is announced by touching a folder that every program's configuration
// names (the user's font folder): once when it is written, and once more in the next whole
// second, since a program that loaded its configuration earlier in that same second would
// otherwise take the folder for unchanged (fontconfig compares whole seconds).

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vakr::platform::posix {

using WallClock = std::chrono::system_clock;

struct FollowUpTimes {
    // The quiet time after the last change before the cache is refreshed.
    std::chrono::milliseconds quiet{300};
    // How long after a touch the settings daemon and the toolkits have reloaded, where nobody
    // tells (gsd-xsettings waits for a second of quiet).
    std::chrono::milliseconds settle{1500};
    // How far into a whole second a touch is made, so that the file system's own clock, which
    // may lag a little behind, is in that second too.
    std::chrono::milliseconds margin{50};
    // How long after a touch the toolkit's reload is waited for (gsd-xsettings reacts after two
    // seconds of quiet), and how often the folder is touched again when it does not come.
    std::chrono::milliseconds verify{3500};
    int retries = 2;
};

// The schedule alone, driven by the times it is given.
class FollowUpPlan {
  public:
    explicit FollowUpPlan(FollowUpTimes times = {}) : times_(times) {}

    // A link was added or removed at `now`.
    void changed(WallClock::time_point now);
    // The toolkit reloaded its fonts at `now` after a bump of the settings daemon.
    void reloaded(WallClock::time_point now);
    // A fragment was written at `now` and announced.
    void announced(WallClock::time_point now);

    struct Due {
        bool touch = false;
        bool refresh = false;
        bool announce = false;  // touch the announcing folder again
    };
    // What is due at `now`; the caller does it and the plan moves on.
    Due take_due(WallClock::time_point now);
    // The next instant something falls due, none when all is done.
    std::optional<WallClock::time_point> next_due() const;

  private:
    WallClock::time_point next_second_after(WallClock::time_point instant) const;

    void touched(WallClock::time_point now);

    FollowUpTimes times_;
    enum class Next { none, early, after_reload, again };

    Next next_ = Next::none;
    // The change, or the early touch, that a reload must come after to have loaded it.
    WallClock::time_point reload_after_;
    std::optional<WallClock::time_point> touch_due_;
    std::optional<WallClock::time_point> refresh_due_;
    // The toolkit told of a reload since the change: the touch after it is checked.
    bool reload_told_ = false;
    // The touch that shows the change; a reload after it is what the check waits for.
    std::optional<WallClock::time_point> shown_by_touch_;
    std::optional<WallClock::time_point> verify_due_;
    int retries_left_ = 0;
    std::optional<WallClock::time_point> announce_due_;
};

// The plan run on a thread of its own for one session folder. The thread starts with the first
// change, is detached and ends with the process; callers only take a short lock.
class FontChangeFollowUp {
  public:
    explicit FontChangeFollowUp(FollowUpTimes times = {}) : plan_(times) {}

    void changed(const std::filesystem::path& folder);
    void reloaded();
    // `folder` was touched to announce a new fragment; it is touched again in the next second.
    void announced(const std::filesystem::path& folder);
    // Waits until nothing is due any more (tests), at most `limit`; true when idle.
    bool wait_idle(std::chrono::milliseconds limit);
    // Before the process ends: drops what is still due and waits for a touch or refresh under
    // way, so that none is cut off half done; later changes are ignored. The caller settles the
    // cache itself.
    void finish();

  private:
    void run();
    void start_locked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    FollowUpPlan plan_;
    std::filesystem::path folder_;
    std::filesystem::path announcing_;
    bool started_ = false;
    bool busy_ = false;
    bool working_ = false;  // a touch or refresh runs, outside the lock
    bool finished_ = false;
};

// The one instance of this process. Never destroyed, so that its thread may outlive main.
FontChangeFollowUp& session_follow_up();

}  // namespace vakr::platform::posix
