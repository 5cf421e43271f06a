#pragma once
// Watches what the X server shows: a thread grabs the screen as fast as the server answers and
// keeps the latest changed frames with the time each change was first seen. The benchmark asks
// it when a box first showed a colour, which is the moment the user saw it, whatever the engine
// believes about its own painting.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vakr::bench {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 1)" as getComputedStyle writes it.
std::optional<Rgb> parse_css_colour(const std::string& text);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class ScreenWatcher {
  public:
    using Clock = std::chrono::system_clock;

    // Opens the display `name`; throws when it cannot.
    explicit ScreenWatcher(const std::string& name);
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    // Starts keeping frames (and forgets the ones of a previous program).
    void start();
    void stop();

    // The screen position of the largest mapped top-level window: where the view begins.
    std::optional<Box> top_level() const;

    // When the screen first showed the `colour` over the top edge of `box` (screen pixels) in a
    // frame that changed after `after`, the moment the page had that box; none yet.
    std::optional<Clock::time_point> shown(const Box& box, Rgb colour, Clock::time_point after);

  private:
    struct Frame {
        Clock::time_point seen;
        std::uint64_t hash = 0;
        std::vector<std::uint32_t> pixels;
    };

    void run();
    // The screen now; valid until the next grab.
    XImage* grab();

    Display* display_ = nullptr;
    int width_ = 0, height_ = 0;
    struct Shm;
    Shm* shm_ = nullptr;
    XImage* image_ = nullptr;  // without shared memory: the last grab

    std::mutex mutex_;
    std::deque<Frame> frames_;  // newest last
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace vakr::bench
